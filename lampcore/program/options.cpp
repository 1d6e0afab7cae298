// SPDX-License-Identifier: MIT
// Parsing the command line.
#include "program/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <getopt.h>
#include <limits>

#include "beat/beat_source.h"
#include "machine/realtime.h"
#include "menu/menu.h"
#include "remote/osc_control.h"
#include "remote/osc_feedback.h"
#include "remote/web_spec.h"
#include "show/key_names.h"

namespace lampcore {

namespace {

// Turns the command line into an Options value, or throws UsageError with a German message at the
// first thing it cannot accept. parse_options walks the words with getopt_long and hands values
// that need checking to small parsers; the rules that span several options wait until the loop is
// over, so that the order of the options does not matter. The loop and optional_value share
// getopt's globals optarg and optind. The ids start at 1000 to stay clear of ':' and '?', which
// getopt_long returns for errors. help_text describes the same options to the user.
enum OptionId {
    opt_lamps = 1000,
    opt_counts,
    opt_virtual,
    opt_realtime,
    opt_help,
    opt_version,
    opt_patterns,
    opt_bpm,
    opt_no_interval_prompt,
    opt_tap,
    opt_nudge,
    opt_playlist,
    opt_control,
    opt_web,
    opt_web_token_file,
    opt_beat,
    opt_beat_steps,
    opt_midi_map,
    opt_cpu,
    opt_control_feedback
};

// A new option needs a row here, an id, a case in parse_options and a line in help_text. An
// optional_argument gets its value from getopt_long only in the form --tap=F1. Unambiguous
// beginnings such as --virt are accepted too, so a new name can make a short form ambiguous. The
// row of zeros ends the table.
constexpr option long_options[] = {
    {"lamps", required_argument, nullptr, opt_lamps},
    {"counts-per-second", required_argument, nullptr, opt_counts},
    {"virtual-time", no_argument, nullptr, opt_virtual},
    {"realtime", optional_argument, nullptr, opt_realtime},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {"patterns", required_argument, nullptr, opt_patterns},
    {"bpm", required_argument, nullptr, opt_bpm},
    {"no-interval-prompt", no_argument, nullptr, opt_no_interval_prompt},
    {"tap", optional_argument, nullptr, opt_tap},
    {"nudge", optional_argument, nullptr, opt_nudge},
    {"playlist", required_argument, nullptr, opt_playlist},
    {"control", required_argument, nullptr, opt_control},
    {"control-feedback", required_argument, nullptr, opt_control_feedback},
    {"web", required_argument, nullptr, opt_web},
    {"web-token-file", required_argument, nullptr, opt_web_token_file},
    {"beat", required_argument, nullptr, opt_beat},
    {"beat-steps", required_argument, nullptr, opt_beat_steps},
    {"midi-map", required_argument, nullptr, opt_midi_map},
    {"cpu", required_argument, nullptr, opt_cpu},
    {nullptr, 0, nullptr, 0},
};

// Reads the counts per second as a finite number above zero; the whole text must be the number, so
// '600000x' is refused.
double parse_rate(const char* text)
{
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // end == text catches text with no number at all, such as ''. strtod also reads 'inf' and
    // 'nan' without an error, and nan <= 0 is false, so isfinite has to refuse them.
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v) || v <= 0)
        throw UsageError(std::string("--counts-per-second braucht eine positive Zahl, nicht '") + text + "'");
    return v;
}

// Beats a minute: 1 to 60000 (a step of 1 ms).
double parse_bpm(const char* text)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The range is tested as a negated 'inside' because each comparison with nan is false: v < 1
    // || v > 60000 would let 'nan' through.
    if (end == text || *end != '\0' || errno != 0 || !(v >= 1 && v <= 60000))
        throw UsageError(std::string("--bpm braucht eine Zahl von 1 bis 60000, nicht '") + text + "'");
    return v;
}

// Takes a null text, which is what a bare --realtime delivers. The value must be joined by '=': in
// '--realtime 50' the 50 stays a separate word and parse_options refuses it as an unexpected
// argument.
int parse_priority(const char* text)
{
    if (text == nullptr)
        return realtime_default_priority;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < realtime_lowest_priority || v > realtime_highest_priority)
        throw UsageError("--realtime braucht eine Priorit\u00E4t von " + std::to_string(realtime_lowest_priority) +
                         " bis " + std::to_string(realtime_highest_priority) + ", nicht '" + text + "'");
    return static_cast<int>(v);
}

// A CPU number from 0 on; whether this process may use it is checked at the start.
int parse_cpu(const char* text)
{
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The digit test on the first character refuses what strtol would accept by itself: leading
    // blanks, '+3' and '-0'.
    if (end == text || *end != '\0' || errno != 0 || v < 0 || v > 4095 ||
        !std::isdigit(static_cast<unsigned char>(*text)))
        throw UsageError(std::string("--cpu braucht die Nummer eines Prozessors (0, 1, ...), nicht '") + text + "'");
    return static_cast<int>(v);
}

// The key text of a key name of an option; not one of the menu's commands.
std::string option_key(const char* option, std::string_view name)
{
    const std::optional<KeyText> key = key_from_name(name);
    if (!key)
        throw UsageError(std::string(option) + ": unbekannte Taste '" + std::string(name) + "'");
    // A key that is already a menu command would otherwise stand for two things at once.
    if (is_menu_key(*key))
        throw UsageError(std::string(option) + ": Taste '" + std::string(name) + "' ist ein Befehl des Menüs");
    return *key;
}

// The value of an option whose value may be left out: "--tap=F1", or
// "--tap F1" when the next word is a key name, or the default.
std::string optional_value(int argc, char** argv, const char* fallback)
{
    // optarg is null unless the value was joined with '='. '--tap=' gives an empty text, which is
    // returned as it is and not replaced by the default.
    if (optarg)
        return optarg;
    // Moving optind past the word tells getopt_long that it is used up. A word that is neither a
    // key name nor a pair stays where it is and is later refused as an unexpected argument.
    if (optind < argc && argv[optind][0] != '-' && key_from_name(argv[optind]).has_value())
        return argv[optind++];
    // A pair such as 'F1,F2' is recognised by its comma alone; the caller checks the names in it.
    if (optind < argc && argv[optind][0] != '-' && std::string_view(argv[optind]).find(',') != std::string_view::npos)
        return argv[optind++];
    return fallback;
}

// The file of an option; an empty name (--patterns '') is refused, not
// taken as no file.
std::string file_name(const char* option, const char* text)
{
    // Options marks a file that was not given by an empty name, so an empty value would silently
    // switch the option off.
    if (*text == '\0')
        throw UsageError(std::string(option) + " braucht einen Dateinamen, nicht ''");
    return text;
}

// Splits at the first comma, so anything after it, further commas included, belongs to the second
// name. The first key shortens the interval and the second lengthens it, as the help says.
std::pair<std::string, std::string> nudge_keys(std::string_view names)
{
    const std::size_t comma = names.find(',');
    if (comma == std::string_view::npos)
        throw UsageError("--nudge braucht zwei Tasten wie 'Hoch,Runter', nicht '" + std::string(names) + "'");
    std::pair<std::string, std::string> keys{option_key("--nudge", names.substr(0, comma)),
                                             option_key("--nudge", names.substr(comma + 1))};
    // Compares the key texts and not the names, so two spellings of one key are caught as well.
    if (keys.first == keys.second)
        throw UsageError("--nudge braucht zwei verschiedene Tasten");
    return keys;
}

}  // namespace

// Reads all options and returns them checked against each other. Single values such as --bpm keep
// the last one given, while --lamps and --control-feedback collect theirs in order.
Options parse_options(int argc, char** argv)
{
    Options o;
    // Keeps getopt_long from printing its own messages; errors leave here only as UsageError.
    opterr = 0;
    // optind is global and keeps its place after a scan, so each call starts again at the first
    // word after the program name.
    optind = 1;
    for (;;) {
        // The '+' stops the scan at the first word that is no option and keeps argv in its order,
        // so that optional_value finds the word the user typed next. The ':' makes a missing value
        // come back as ':' instead of '?'.
        const int c = getopt_long(argc, argv, "+:", long_options, nullptr);
        if (c == -1)
            break;
        switch (c) {
        // The parser's std::invalid_argument becomes a UsageError, so that callers have one type
        // to catch for a bad command line.
        case opt_lamps: try { o.lamps.push_back(parse_lamp_spec(optarg));
            } catch (const std::invalid_argument& e) {
                throw UsageError(e.what());
            }
            break;
        case opt_counts: o.counts_per_second = parse_rate(optarg); break;
        case opt_virtual: o.virtual_time = true; break;
        case opt_realtime: o.realtime_priority = parse_priority(optarg); break;
        case opt_cpu: o.step_cpu = parse_cpu(optarg); break;
        // Only sets a flag: the rest of the line is still read and checked, so a wrong option
        // beside --help is still an error.
        case opt_help: o.help = true; break;
        case opt_version: o.version = true; break;
        case opt_patterns: o.patterns_file = file_name("--patterns", optarg); break;
        case opt_bpm: o.bpm = parse_bpm(optarg); break;
        case opt_no_interval_prompt: o.no_interval_prompt = true; break;
        case opt_tap: o.tap_key = option_key("--tap", optional_value(argc, argv, "Leer")); break;
        case opt_nudge: o.nudge_keys = nudge_keys(optional_value(argc, argv, "Hoch,Runter")); break;
        case opt_playlist: o.playlist_file = file_name("--playlist", optarg); break;
        // The parsed result is dropped. The call is there to refuse a bad value now, and Options
        // keeps the text; --web, --control-feedback and --beat do the same.
        case opt_control: try { parse_control_spec(optarg);
            } catch (const ControlError& e) {
                throw UsageError(e.what());
            }
            o.control = optarg;
            break;
        case opt_web: try { parse_web_spec(optarg);
            } catch (const RemoteError& e) {
                throw UsageError(e.what());
            }
            o.web = optarg;
            break;
        case opt_web_token_file: o.web_token_file = optarg; break;
        case opt_control_feedback: try { parse_feedback_address(optarg);
            } catch (const RemoteError& e) {
                throw UsageError(e.what());
            }
            // Tested before the address is added, so the list never grows past
            // osc_max_subscribers. An address given twice counts twice.
            if (o.control_feedback.size() == osc_max_subscribers)
                throw UsageError("--control-feedback: h\u00F6chstens " + std::to_string(osc_max_subscribers) +
                                 " Adressen");
            o.control_feedback.push_back(optarg);
            break;
        case opt_beat: try { parse_beat_spec(optarg);
            } catch (const BeatError& e) {
                throw UsageError(e.what());
            }
            o.beat = optarg;
            break;
        case opt_beat_steps:
            if (std::string_view(optarg) != "1" && std::string_view(optarg) != "2" && std::string_view(optarg) != "4")
                throw UsageError(std::string("--beat-steps braucht 1, 2 oder 4, nicht '") + optarg + "'");
            // The test above leaves a single digit, so '4' - '0' gives 4.
            o.beat_steps = optarg[0] - '0';
            break;
        case opt_midi_map: o.midi_map = optarg; break;
        // getopt_long has already moved past the option without a value: with --bpm as the last
        // word, optind equals argc and optind - 1 is --bpm.
        case ':': throw UsageError(std::string("Option ") + argv[optind - 1] + " braucht einen Wert");
        // Besides unknown names, this takes ambiguous short forms and a value given to an option
        // that has none, such as --help=1.
        default: throw UsageError(std::string("unbekannte Option '") + argv[optind - 1] + "'");
        }
    }
    // Only the first leftover word is named. In '--bpm 120 foo --help' that is foo, and --help is
    // never read.
    if (optind < argc)
        throw UsageError(std::string("unerwartetes Argument '") + argv[optind] + "'");
    // These checks need the complete list of outputs, since --patterns may stand before or after
    // the --lamps it clashes with.
    try {
        check_distinct_files(o.lamps);
        if (!o.patterns_file.empty())
            check_not_an_input(o.lamps, "--patterns", o.patterns_file);
        if (!o.playlist_file.empty())
            check_not_an_input(o.lamps, "--playlist", o.playlist_file);
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    // The counts of one step must fit a float. At 600000 counts per second and 120 beats a minute
    // a step has 600000 * 60 / 120 = 300000 counts; at 1e300 counts per second the result is far
    // too large. A product that overflows to infinity is refused here as well.
    if (o.bpm && o.counts_per_second * 60.0 / *o.bpm > std::numeric_limits<float>::max())
        throw UsageError("--bpm mit --counts-per-second ergibt einen zu großen Abstand");
    // nudge_keys has already made sure that its two keys differ, so with this test all three are
    // distinct.
    if (o.tap_key && o.nudge_keys && (*o.tap_key == o.nudge_keys->first || *o.tap_key == o.nudge_keys->second))
        throw UsageError("--tap und --nudge brauchen verschiedene Tasten");
    if (!o.control_feedback.empty() && o.control.empty())
        throw UsageError("--control-feedback braucht --control");
    if (!o.web_token_file.empty() && o.web.empty())
        throw UsageError("--web-token-file braucht --web");
    // Without the question the starting interval has to come from --bpm.
    if (o.no_interval_prompt && !o.bpm)
        throw UsageError("--no-interval-prompt braucht --bpm");
    // Under virtual time nothing sleeps: the program would only spin.
    if (o.virtual_time && o.realtime_priority > 0)
        throw UsageError("--realtime und --virtual-time schlie\u00DFen sich aus");
    // --beat-steps 1 passes without --beat, because one step per beat is also the default.
    if (o.beat_steps != 1 && o.beat.empty())
        throw UsageError("--beat-steps braucht --beat");
    // Sound and MIDI come in real time; only a track can follow logical time.
    if (o.virtual_time && !o.beat.empty() && parse_beat_spec(o.beat).kind != BeatSpec::Kind::file)
        throw UsageError("--beat " + o.beat +
                         " und --virtual-time schlie\u00DFen sich aus (nur --beat file: folgt der logischen Zeit)");
    if (o.virtual_time && !o.midi_map.empty())
        throw UsageError("--midi-map und --virtual-time schlie\u00DFen sich aus");
    return o;
}

// Joins fixed text with a few values filled in: the program's name and variant, the help of the
// lamp outputs and the default priority. The other numbers, such as 600000 and the range 1 to 99,
// are plain text and must be changed by hand along with the code.
std::string help_text(const ProgramInfo& info)
{
    // A std::string at the left end makes each + below join strings, which two bare literals could
    // not do.
    std::string name{info.name};
    return "Aufruf: " + name +
           " [OPTION]...\n"
           "Lauflicht für acht Lampen, Variante " +
           std::string(info.variant) +
           ".\n"
           "\n"
           "  --lamps AUSGABE            wohin das Lampenbyte geht; mehrfach möglich:\n" +
           lamp_kind_help() +
           "  --counts-per-second N      Zählschritte je Sekunde (Vorgabe 600000: 600 = 1 sec.)\n"
           "  --virtual-time             Wartezeiten vergehen sofort; jede Taste beendet genau\n"
           "                             einen Durchlauf des laufenden Musters\n"
           "  --patterns DATEI           eigene Muster aus der Datei, jedes auf einer Taste, die\n"
           "                             sonst kein Befehl ist (z.B. --patterns muster.txt;\n"
           "                             mit --help: die Tasten der Datei)\n"
           "  --bpm N                    Abstand zu Beginn: ein Schritt je Schlag bei N Schlägen\n"
           "                             je Minute; eine leere Antwort auf die Frage nach dem\n"
           "                             Abstand nimmt ihn (z.B. --bpm 120: 0,5 s je Schritt)\n"
           "  --no-interval-prompt       mit --bpm: die Frage nach dem Abstand entfällt\n"
           "  --realtime[=PRIORITÄT]     Echtzeit-Planung für genaue Schritte auf einem\n"
           "                             belasteten Rechner: SCHED_FIFO mit PRIORITÄT\n"
           "                             (1 bis 99, Vorgabe " +
           std::to_string(realtime_default_priority) +
           "), Speicher gesperrt;\n"
           "                             braucht die Rechte rtprio und memlock\n"
           "  --cpu N                    der Faden der Schritte läuft nur auf Prozessor N, etwa\n"
           "                             einem, den isolcpus frei hält (z.B. --cpu 3 --realtime)\n"
           "  --tap[=TASTE]              Tap-Tempo: jeder Druck der Taste (Vorgabe Leer) ist ein\n"
           "                             Schlag, der Abstand folgt den Schlägen ab dem nächsten\n"
           "                             Schritt (z.B. --tap oder --tap=F12)\n"
           "  --nudge[=SCHNELLER,LANGSAMER]\n"
           "                             zwei Tasten machen den Abstand um 5 % kürzer oder\n"
           "                             länger (Vorgabe Hoch,Runter: die Pfeiltasten)\n"
           "  --playlist DATEI           eine Ablaufliste statt der Tastatur: Befehle und wie\n"
           "                             lange jeder läuft (z.B. --playlist schaufenster.txt);\n"
           "                             ohne Fragen beim Start (Abstand von --bpm, sonst 1 s)\n"
           "  --control osc:[ADRESSE:]PORT\n"
           "                             Fernsteuerung über OSC auf UDP, Vorgabe nur über\n"
           "                             127.0.0.1: /funkelwerk/key s, /funkelwerk/interval f,\n"
           "                             /funkelwerk/tap (z.B. --control osc:9000); wer\n"
           "                             /funkelwerk/subscribe schickt, bekommt die Lampen, das\n"
           "                             Muster, den Abstand und das Tempo zurück\n"
           "  --control-feedback ADRESSE:PORT\n"
           "                             mit --control: die Lampen, das Muster, den Abstand und\n"
           "                             das Tempo als OSC an diese Adresse, bei jeder Änderung\n"
           "                             (z.B. --control-feedback 127.0.0.1:9001)\n"
           "  --web [ADRESSE:]PORT       eine Seite für Telefon und Browser: die Lampen, das\n"
           "                             Muster, der Abstand und jeder Befehl des Menüs;\n"
           "                             Vorgabe nur über 127.0.0.1, jede andere Adresse nur\n"
           "                             mit dem Geheimnis, das beim Start mit der Adresse\n"
           "                             ausgegeben wird (z.B. --web 8080, --web 0.0.0.0:8080)\n"
           "  --web-token-file DATEI     das Geheimnis der Seite aus der ersten Zeile der Datei\n"
           "                             statt eines neuen bei jedem Start\n"
           "  --beat QUELLE              die Schritte folgen dem Takt der Musik: audio[:GERÄT]\n"
           "                             (ALSA-Aufnahme, Vorgabe default), file:DATEI (WAV,\n"
           "                             FLAC), midi[:ANSCHLUSS] (MIDI-Clock über den ALSA-\n"
           "                             Sequencer; ohne ANSCHLUSS ein eigener)\n"
           "                             (z.B. --beat midi:20:0, --beat file:lied.wav)\n"
           "  --beat-steps N             mit --beat: N Schritte je Schlag, 1, 2 oder 4 (Vorgabe 1)\n"
           "  --midi-map DATEI           Noten und Regler eines MIDI-Geräts als Tasten und als\n"
           "                             Abstand (z.B. --midi-map pads.txt)\n"
           "  --help                     diese Hilfe\n"
           "  --version                  Version\n";
}

}  // namespace lampcore
