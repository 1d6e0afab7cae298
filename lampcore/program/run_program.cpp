// SPDX-License-Identifier: MIT
// The shared main: command line, machine set-up, and the ways out.
#include "program/run_program.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "beat/beat_keyboard.h"
#include "beat/beat_source.h"
#include "beat/midi_map.h"
#include "console/stream_keyboard.h"
#include "console/transcript_display.h"
#include "io/engine_state.h"
#include "io/io.h"
#include "machine/clock.h"
#include "machine/codeset.h"
#include "machine/machine.h"
#include "machine/printable.h"
#include "machine/realtime.h"
#include "machine/signals.h"
#include "machine/std_descriptors.h"
#include "machine/step_cpu.h"
#include "menu/menu.h"
#include "menu/start_dialog.h"
#include "outputs/lamp_spec.h"
#include "program/remote_buttons.h"
#include "remote/osc_control.h"
#include "remote/osc_feedback.h"
#include "remote/remote_keyboard.h"
#include "remote/state_watch.h"
#include "remote/web_server.h"
#include "show/pattern_file.h"
#include "show/playlist.h"
#include "show/playlist_time.h"
#include "show/show_keyboard.h"
#include "show/tempo.h"
#include "terminal/terminal_console.h"
#include "terminal/terminfo.h"

namespace lampcore {

namespace {

// Everything the program runs on, released in reverse order of creation.
struct Setup {
    std::vector<std::unique_ptr<LampOutput>> outputs;
    std::unique_ptr<TerminalConsole> terminal;
    std::unique_ptr<StreamKeyboard> stream_keyboard;
    std::unique_ptr<TranscriptDisplay> transcript;
    std::unique_ptr<PlaylistKeyboard> playlist;
    // What the remotes type (one queue for all of them) and what they show
    // (the page of --web, OSC feedback); the server; OSC control goes
    // first, since it subscribes.
    RemoteQueue remote;
    RemoteState remote_state;
    std::unique_ptr<StateWatch> watch;
    std::unique_ptr<WebServer> web;
    std::unique_ptr<OscFeedback> feedback;
    std::unique_ptr<OscControl> osc;
    BeatQueue beat_queue;
    std::unique_ptr<BeatFollower> follower;
    std::unique_ptr<BeatInput> beat_input;  // the threads end before the queue goes
    std::unique_ptr<BeatInput> midi_input;
    std::unique_ptr<BeatKeyboard> beat;
    std::unique_ptr<ShowKeyboard> show;
    std::unique_ptr<RemoteKeyboard> remote_keyboard;
    MonotonicClock monotonic;
    Machine machine;
};

// One line on standard error, behind the program's name; what came from
// files or the command line is shown escaped.
void tell(const ProgramInfo& info, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", std::string(info.name).c_str(), output_from_utf8(printable(text)).c_str());
}

// Whether standard error is systemd's journal: systemd names the stream it
// gives a service in JOURNAL_STREAM ("DEVICE:INODE").
bool stderr_is_journal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    unsigned long long device = 0, inode = 0;
    return stream && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && fstat(STDERR_FILENO, &st) == 0 &&
           device == st.st_dev && inode == st.st_ino;
}

// In the journal an output that fails during the run is told at once, and
// again when all are well, each time one line: there is no panel that shows
// it, and a show may run for days before its end tells it.
const ProgramInfo* journal_program = nullptr;
void notice_to_journal(const std::string& notice)
{
    std::string line = notice.empty() ? "Lampenausgaben wieder in Ordnung" : notice;
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    tell(*journal_program, line);
}

// Opens the outputs of the specs in order: the panels (which need the
// display) only when panels is true, the others only when it is false.
void open_outputs(std::vector<std::unique_ptr<LampOutput>>& slots, const std::vector<LampSpec>& specs,
                  const LampContext& context, bool panels)
{
    slots.resize(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i)
        if (specs[i].kind->on_display == panels)
            slots[i] = open_lamp_output(specs[i], context);
}

// What a pattern file may not bind.
KeyCheck free_key_check(const Options& options)
{
    return [&options](const KeyText& key) -> std::string {
        if (is_menu_key(key))
            return "ist ein Befehl des Menüs";
        if (options.tap_key == key)
            return "ist die Taste von --tap";
        if (options.nudge_keys && (options.nudge_keys->first == key || options.nudge_keys->second == key))
            return "ist eine Taste von --nudge";
        return {};
    };
}

// How the program meets the user.
struct Console {
    bool keys = false;    // keys come one by one from the terminal on standard input
    bool screen = false;  // the screen is drawn on the terminal on standard output
    bool echo = false;    // the transcript is shown on the terminal the keys come from
    std::string bell;     // what rings that terminal's bell
    // The terminal's key strings, and with the screen its sequences.
    TerminalCaps caps;
};

// Reads the terminal's capabilities and chooses the console.  A terminal
// that cannot place its cursor (or none named in TERM) gets the transcript,
// with a note on standard error.
Console choose_console(const ProgramInfo& info)
{
    Console c;
    c.keys = isatty(STDIN_FILENO);
    const bool out_terminal = isatty(STDOUT_FILENO);
    if (!c.keys)
        return c;
    std::string why;
    std::optional<TerminalCaps> caps = read_terminfo(nullptr, why);
    if (caps)
        c.caps.keys = caps->keys;
    if (!out_terminal)
        return c;
    if (caps && caps->can_address()) {
        c.screen = true;
        c.caps = std::move(*caps);
        return c;
    }
    c.echo = true;
    if (caps) {
        c.bell = caps->beep;
        why = "das Terminal \u201E" + caps->term + "\u201C kann den Cursor nicht setzen";
    }
    tell(info, why + "; das Programm schreibt nur Zeilen (f\u00FCr den Bildschirm TERM auf den Typ des "
                     "Terminals setzen, etwa xterm-256color).");
    return c;
}

// The commands the remotes offer, from the variant's menu.
std::vector<RemoteButton> buttons_of(const Options& options, const ProgramInfo& info)
{
    RemoteExtras extras;
    extras.tap = options.tap_key;
    if (options.nudge_keys) {
        extras.faster = options.nudge_keys->first;
        extras.slower = options.nudge_keys->second;
    }
    return info.menu ? remote_buttons(*info.menu, extras) : std::vector<RemoteButton>{};
}

// OSC control, and the state for OSC remotes: to the addresses of
// --control-feedback and to every client that subscribes.
void start_osc(Setup& setup, const Options& options, const ProgramInfo& info)
{
    const ControlSpec spec = parse_control_spec(options.control);
    std::vector<sockaddr_in> fixed;
    for (const std::string& a : options.control_feedback)
        fixed.push_back(parse_feedback_address(a));
    if (!setup.watch)
        setup.watch = std::make_unique<StateWatch>(setup.remote_state, buttons_of(options, info));
    setup.feedback = std::make_unique<OscFeedback>(setup.remote_state, std::move(fixed));
    OscFeedback* feedback = setup.feedback.get();
    setup.osc = std::make_unique<OscControl>(spec, setup.remote,
                                             [feedback](const sockaddr_in& who) { feedback->subscribe(who); });
}

// The page of --web: its buttons from the variant's menu, its secret, the
// server; the address is told once, before the terminal is taken.
void start_web(Setup& setup, const Options& options, const ProgramInfo& info)
{
    WebSettings w;
    w.spec = parse_web_spec(options.web);
    if (!options.web_token_file.empty())
        w.token = read_web_token_file(options.web_token_file);
    else if (!w.spec.loopback())
        w.token = make_web_token();
    w.title = "Funkelwerk " + std::string(info.variant);
    w.buttons = buttons_of(options, info);
    if (!setup.watch)
        setup.watch = std::make_unique<StateWatch>(setup.remote_state, w.buttons);
    setup.web = std::make_unique<WebServer>(std::move(w), setup.remote_state, setup.remote);
    std::string where = setup.web->address();
    if (options.web.starts_with("0.0.0.0:"))
        where += " (0.0.0.0 steht für jede Adresse dieses Rechners)";
    tell(info, "Seite: " + where);
}

// What --beat and --midi-map read before the program starts.
struct BeatFiles {
    std::optional<BeatSpec> spec;
    std::vector<BeatEvent> track;  // the beats of --beat file:
    std::optional<MidiMap> map;
};

// What must be refused before anything is opened, so that a refusal leaves
// nothing behind: --cpu, and the real-time priority.  The exit code of a
// refusal; nullopt when there is none.
std::optional<int> refuse_before_opening(const Options& options, const ProgramInfo& info)
{
    if (options.step_cpu >= 0) {
        try {
            check_step_cpu(options.step_cpu);
        } catch (const StepCpuRefused& e) {
            tell(info, e.what());
            return 2;
        }
    }
    if (options.realtime_priority > 0) {
        try {
            enter_realtime(options.realtime_priority);
        } catch (const RealtimeRefused& e) {
            tell(info, e.what());
            return 2;
        }
    }
    return std::nullopt;
}

// The lamp outputs that can fail to open, the remotes and the beat sources:
// all before the terminal is touched.  The exit code when one fails.
std::optional<int> open_parts(Setup& setup, const Options& options, const ProgramInfo& info, BeatFiles& beat,
                              const std::vector<LampSpec>& specs, const LampContext& context)
{
    try {
        open_outputs(setup.outputs, specs, context, false);
        if (!options.control.empty())
            start_osc(setup, options, info);
        if (!options.web.empty())
            start_web(setup, options, info);
        const bool midi_beats = beat.spec && beat.spec->kind == BeatSpec::Kind::midi;
        if (beat.spec && beat.spec->kind == BeatSpec::Kind::audio)
            setup.beat_input = open_audio_input(beat.spec->name, setup.beat_queue);
        if (midi_beats || beat.map) {
            // The map reads the port of --beat midi, or the program's own.
            const std::string port = midi_beats ? beat.spec->name : std::string();
            setup.midi_input = open_midi_input(port, midi_beats, beat.map ? &*beat.map : nullptr, setup.beat_queue);
        }
    } catch (const std::exception& e) {
        tell(info, e.what());
        return 2;
    }
    return std::nullopt;
}

// The console (the terminal, or standard input and the transcript), then
// the outputs on the display; once every output is open, the files are
// emptied.  The exit code when that fails.
std::optional<int> open_console(Setup& setup, const Console& console, const ProgramInfo& info,
                                const std::vector<LampSpec>& specs, LampContext context)
{
    Machine& m = setup.machine;
    if (console.keys) {
        TerminalSettings ts;
        ts.draw = console.screen;
        ts.caps = console.caps;
        ts.panel_ascii = !codeset_is_utf8();
        for (const LampSpec& spec : specs)
            ts.panel = ts.panel || spec.kind->on_display;
        try {
            setup.terminal = open_terminal_console(ts);
        } catch (const std::exception& e) {
            tell(info, e.what());
            return 2;
        }
        m.keyboard = setup.terminal.get();
        m.clock = setup.terminal.get();
    } else {
        setup.stream_keyboard = std::make_unique<StreamKeyboard>(STDIN_FILENO);
        m.keyboard = setup.stream_keyboard.get();
        m.clock = &setup.monotonic;
    }
    if (console.screen) {
        m.display = setup.terminal.get();
    } else {
        setup.transcript = std::make_unique<TranscriptDisplay>(stdout, console.echo, console.bell);
        release_output_on_stop(STDOUT_FILENO);
        m.display = setup.transcript.get();
    }
    context.display = m.display;
    open_outputs(setup.outputs, specs, context, true);
    try {
        for (const auto& out : setup.outputs)
            if (out)
                out->begin();
    } catch (const std::exception& e) {
        setup.terminal.reset();
        tell(info, e.what());
        return 2;
    }
    for (const auto& out : setup.outputs)
        if (out)
            m.lamps.push_back(out.get());
    return std::nullopt;
}

// The keyboards of the options, each over the one before: the playlist, the
// beat, taps and nudges, and on top the remotes' keys.
void stack_keyboards(Setup& setup, const Options& options, std::optional<Playlist> playlist, BeatFiles& beat)
{
    Machine& m = setup.machine;
    if (playlist) {
        // The show runs without the keyboard: its end ends nothing.
        setup.playlist = std::make_unique<PlaylistKeyboard>(std::move(*playlist), *m.clock);
        m.keyboard = setup.playlist.get();
        m.keys_follow_time = true;
    }
    if (setup.watch) {
        m.lamps.push_back(setup.watch.get());
        m.watch = setup.watch.get();
    }
    if (beat.spec || beat.map) {
        BeatFeed feed;
        if (beat.spec) {
            feed.name = beat_source_label(*beat.spec);
            setup.follower = std::make_unique<BeatFollower>(options.beat_steps);
            feed.follower = setup.follower.get();
            feed.track = std::move(beat.track);
            feed.track_origin_ns = m.clock->now_ns();
        } else {
            feed.name = "MIDI-Tasten";
        }
        if (setup.beat_input || setup.midi_input)
            feed.queue = &setup.beat_queue;
        setup.beat = std::make_unique<BeatKeyboard>(*m.keyboard, *m.clock, std::move(feed));
        m.keyboard = setup.beat.get();
        m.steps = setup.beat.get();
        live_tempo = true;
    }
    if (options.tap_key || options.nudge_keys || setup.osc) {
        ShowKeys keys;
        keys.tap = options.tap_key;
        if (options.nudge_keys) {
            keys.faster = options.nudge_keys->first;
            keys.slower = options.nudge_keys->second;
        }
        setup.show = std::make_unique<ShowKeyboard>(*m.keyboard, *m.clock, keys);
        m.keyboard = setup.show.get();
        m.clock = setup.show.get();
        live_tempo = true;
    }
    if (setup.web || setup.osc) {
        // On top: the remotes' keys take turns with all the others.
        RemoteKeyboardSettings r;
        r.show = setup.show.get();
        r.replies_by_key = setup.web != nullptr;
        if (StateWatch* watch = setup.watch.get())
            r.looked = [watch] { watch->look_at_tempo(); };
        setup.remote_keyboard = std::make_unique<RemoteKeyboard>(*m.keyboard, *m.clock, setup.remote, std::move(r));
        m.keyboard = setup.remote_keyboard.get();
        m.clock = setup.remote_keyboard.get();
    }
}

// Installs the machine and sets what the start dialog takes from the
// options.
void install(Setup& setup, const Options& options, const ProgramInfo& info)
{
    Machine& m = setup.machine;
    m.virtual_time = options.virtual_time;
    m.counts_per_second = options.counts_per_second;
    m.program_name = std::string(info.name);
    if (stderr_is_journal()) {
        journal_program = &info;
        m.log_notice = notice_to_journal;
    }
    install_machine(m);
    set_show_notice(show_notice_text(false));
    if (setup.beat)
        setup.beat->refresh_notice();
    start_settings = StartSettings{};
    if (options.bpm) {
        start_settings.interval = static_cast<float>(options.counts_per_second * 60.0 / *options.bpm);
        start_settings.ask_interval = !options.no_interval_prompt;
    }
    if (setup.playlist) {
        // No questions: the interval of --bpm or one second a step, no intro.
        if (!start_settings.interval)
            start_settings.interval = static_cast<float>(options.counts_per_second);
        start_settings.ask_interval = false;
        start_settings.intro_answer = "n";
    }
}

// Everything the program runs on, put together and installed: the parts
// that can fail first, then the console, the keyboards of the options and
// the machine.  The exit code when the program cannot start; nullopt when
// it is ready.
std::optional<int> assemble(Setup& setup, const Options& options, const ProgramInfo& info,
                            std::optional<Playlist> playlist, BeatFiles& beat)
{
    const Console console = choose_console(info);
    std::vector<LampSpec> specs = options.lamps;
    if (specs.empty())
        specs.push_back(default_lamp_spec(console.screen));
    LampContext context;
    context.counts_per_second = options.counts_per_second;
    if (const auto refused = open_parts(setup, options, info, beat, specs, context))
        return refused;
    install_signal_handlers();
    if (const auto refused = open_console(setup, console, info, specs, context))
        return refused;
    stack_keyboards(setup, options, std::move(playlist), beat);
    install(setup, options, info);
    return std::nullopt;
}

// How the variant's flow ended: the exit code, and the message of a fault.
struct RunEnd {
    int code = 0;
    std::string error;
};

RunEnd run_flow(const Options& options, const ProgramInfo& info)
{
    RunEnd end;
    try {
        // Last, so that the threads started for the outputs and the remote
        // control keep every CPU.
        if (options.step_cpu >= 0)
            pin_step_thread(options.step_cpu);
        info.flow();
    } catch (const ProgramEnd& e) {
        end.code = e.exit_code;
    } catch (const InputEnded&) {
        end.code = 0;
    } catch (const StopSignal& s) {
        end.code = 128 + s.signo;
    } catch (const std::exception& e) {
        end.error = e.what();
        end.code = 1;
    }
    return end;
}

// The end of the run: the pages told, the outputs and the display flushed,
// the terminal restored, and then on standard error what the outputs and
// the transcript noticed, what the remotes and the beat dropped, and a
// fault of the flow.
void report(Setup& setup, const ProgramInfo& info, const RunEnd& end)
{
    const Machine& m = setup.machine;
    // The pages say that the program ended.
    setup.remote_state.end();
    std::vector<std::string> notices;
    for (LampOutput* out : m.lamps) {
        out->flush();
        if (std::string n = out->end_notice(); !n.empty())
            notices.push_back(std::move(n));
    }
    if (setup.transcript)
        setup.transcript->end_line();
    if (m.display)
        m.display->flush();
    // A transcript that could not be written is told with them.
    if (setup.transcript)
        if (std::string n = setup.transcript->failure(); !n.empty())
            notices.push_back(std::move(n));
    setup.terminal.reset();  // restores the terminal before any message
    // A lamp output that failed during the run says so once more, where it
    // stays readable (on pipes there was no panel to show it).
    for (const std::string& n : notices)
        tell(info, n);
    if (setup.osc) {
        const RemoteQueue& r = setup.remote;
        if (const std::uint64_t dropped = r.malformed() + r.unknown() + r.overflowed() + r.not_addressed())
            tell(info, "Fernsteuerung: " + std::to_string(dropped) + " Nachrichten verworfen (" +
                           std::to_string(r.malformed()) + " fehlerhaft, " + std::to_string(r.unknown()) +
                           " mit fremder Adresse, " + std::to_string(r.overflowed()) + " verdrängt" +
                           (r.not_addressed()
                                ? ", " + std::to_string(r.not_addressed()) + " an Broadcast- oder Multicast-Adressen"
                                : std::string()) +
                           ")");
    }
    if (const std::uint64_t dropped = setup.beat_queue.overflowed())
        tell(info, "Takt: " + std::to_string(dropped) +
                       " Ereignisse verdrängt (die Quelle kam schneller, als das Programm sie nahm)");
    if (!end.error.empty())
        tell(info, end.error);
}

int run(const Options& options, const ProgramInfo& info, std::optional<Playlist> playlist, BeatFiles& beat)
{
    if (const auto refused = refuse_before_opening(options, info))
        return *refused;
    Setup setup;
    if (const auto refused = assemble(setup, options, info, std::move(playlist), beat))
        return *refused;
    const RunEnd end = run_flow(options, info);
    report(setup, info, end);
    return end.code;
}

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& info)
{
    open_closed_std_descriptors();
    use_locale_codeset();
    Options options;
    try {
        options = parse_options(argc, argv);
    } catch (const UsageError& e) {
        tell(info, std::string(e.what()) + " (Hilfe: " + std::string(info.name) + " --help)");
        return 2;
    }
    // The files of the options are read before the terminal is touched.
    std::optional<Playlist> playlist;
    BeatFiles beat;
    try {
        if (!options.patterns_file.empty())
            file_patterns = load_pattern_file(options.patterns_file, free_key_check(options));
        if (!options.playlist_file.empty()) {
            playlist = load_playlist(options.playlist_file);
            try {
                refuse_timeless_repeat(*playlist, key_runs_steps);
            } catch (const FileError& e) {
                throw file_error("Ablaufliste", options.playlist_file, e);
            }
        }
        if (!options.midi_map.empty())
            beat.map = load_midi_map(options.midi_map);
        if (!options.beat.empty() && !options.help && !options.version) {
            beat.spec = parse_beat_spec(options.beat);
            if (beat.spec->kind == BeatSpec::Kind::file)
                beat.track = read_track_beats(beat.spec->name);
        }
    } catch (const FileError& e) {
        tell(info, e.what());
        return 2;
    } catch (const BeatError& e) {
        tell(info, e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(output_from_utf8(help_text(info)).c_str(), stdout);
        if (!file_patterns.empty())
            std::fputs(output_from_utf8(printable("\nTasten der Muster aus " + options.patterns_file + ":\n" +
                                                  pattern_key_list(file_patterns)))
                           .c_str(),
                       stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s (Funkelwerk) %s\n"
                    "Copyright (c) 2026 The Funkelwerk developers\n"
                    "Lizenz: MIT <https://opensource.org/license/mit>\n",
                    std::string(info.name).c_str(), FUNKELWERK_VERSION);
        return 0;
    }
    const int code = run(options, info, std::move(playlist), beat);
    // Released on a stop signal: the output's description is shared with
    // whoever started the program.
    restore_output_modes();
    return code;
}

}  // namespace lampcore
