// SPDX-License-Identifier: MIT
// Tests of the --lamps specs: which are taken, which are refused and why.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "outputs/dmx_address.h"
#include "outputs/lamp_spec.h"

namespace lampcore {
namespace {

// Checks how --lamps texts are parsed, refused, opened and described in the help. Most tests parse
// against two copies of the real table: in one every kind that needs a library has this function
// as its opener, in the other it has none, so the results do not hang on the libraries of the
// build. Parsing only asks whether an opener is there, and no test opens an output through these
// copies. The DMX test calls the parser of the ola argument directly, and the opening test uses
// the real table.
std::unique_ptr<LampOutput> open_stand_in(const std::string&, const LampContext&) { return nullptr; }

// The table with the outputs that need a library (OLA, libgpiod, the port
// access of x86) built in, or left out of the build.
std::vector<LampKind> kinds_with_libraries(bool built)
{
    // Works on a copy because the real rows are constant. The texts in the rows are views of
    // string literals and stay valid in the copy.
    std::vector<LampKind> kinds(lamp_kinds().begin(), lamp_kinds().end());
    // A non-empty library marks the rows to change: ola, gpio and port. Only the opener is
    // replaced. The checker of port remains the one of this build, possibly null, which is why the
    // port rows with a value further down stand under #ifdef.
    for (LampKind& kind : kinds)
        if (!kind.library.empty())
            kind.open = built ? open_stand_in : nullptr;
    return kinds;
}

// Lives at namespace scope because each parsed spec points to a row in it; a temporary table would
// leave that pointer dangling. The table it copies is constexpr and so is ready before this
// initialiser runs.
const std::vector<LampKind> with_ola = kinds_with_libraries(true);
// Lacks gpio and port too, not only ola.
const std::vector<LampKind> without_ola = kinds_with_libraries(false);

// The argument is the text after the first colon, and "" when there is no colon.
struct Accepted {
    const char* text;
    const char* kind;
    const char* argument;
};

// Some rows sit on a limit. Channel 505 is the last that fits eight lamps into 512 slots (505 to
// 512), and 4294967295 is the largest 32-bit universe. "vcd:dir/a:b.vcd" shows that later colons
// belong to the value.
constexpr Accepted accepted[] = {
    {"panel", "panel", ""},
    {"none", "none", ""},
    {"trace:t.txt", "trace", "t.txt"},
    {"vcd:run.vcd", "vcd", "run.vcd"},
    {"vcd:dir/a:b.vcd", "vcd", "dir/a:b.vcd"},
    {"parport", "parport", ""},
    {"parport:/dev/parport1", "parport", "/dev/parport1"},
    {"ola", "ola", ""},
    {"ola:7", "ola", "7"},
    {"ola:0:505", "ola", "0:505"},
    {"ola:4294967295:1", "ola", "4294967295:1"},
    {"ola:1:1:fps=20:level=128", "ola", "1:1:fps=20:level=128"},
    {"gpio:gpiochip0:17,18,27,22,23,24,25,4", "gpio", "gpiochip0:17,18,27,22,23,24,25,4"},
    {"gpio:/dev/gpiochip1:0,1,2,3,4,5,6,7:active-low", "gpio", "/dev/gpiochip1:0,1,2,3,4,5,6,7:active-low"},
#ifdef FUNKELWERK_HAVE_PORT
    {"port", "port", ""},
    {"port:0x278", "port", "0x278"},
#endif
};

TEST(LampSpec, TakesEveryKindWithItsArgument)
{
    for (const Accepted& a : accepted) {
        SCOPED_TRACE(a.text);
        const LampSpec spec = parse_lamp_spec(a.text, with_ola);
        // ASSERT and not EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(spec.kind, nullptr);
        // The name is a string_view, so this compares the characters and not the addresses.
        EXPECT_EQ(spec.kind->name, a.kind);
        EXPECT_EQ(spec.argument, a.argument);
    }
}

// A row needs to give only the telling part of the message, not all of it.
struct Refused {
    const char* text;
    const char* message_part;
};

// Many rows lie one step past a limit: channel 506 would need slot 513, and with channel 100 the
// last lamp is in slot 107, so slots=106 is too short. "ola:repeat=41" is refused although no fps
// is given, because it is measured against the default of 40. The row for "PANEL" spells out the
// whole list of kinds, so a new kind or a changed syntax has to be entered there.
constexpr Refused refused[] = {
    {"panel:x", "--lamps panel nimmt keinen Wert"},
    {"none:", "--lamps none nimmt keinen Wert"},
    {"trace", "--lamps trace braucht einen Dateinamen: trace:DATEI"},
    {"vcd", "--lamps vcd braucht einen Dateinamen: vcd:DATEI"},
    {"vcd:", "--lamps vcd braucht einen Dateinamen: vcd:DATEI"},
    {"parport:", "braucht nach dem Doppelpunkt ein Gerät"},
    {"ola:", "Universum '' ist keine ganze Zahl von 0 bis 4294967295"},
    {"ola:eins", "Universum 'eins' ist keine ganze Zahl"},
    {"ola:-1", "Universum '-1' ist keine ganze Zahl"},
    {"ola:+1", "Universum '+1' ist keine ganze Zahl"},
    {"ola:4294967296", "Universum '4294967296' ist keine ganze Zahl"},
    {"ola:1:0", "Kanal '0' ist keine ganze Zahl von 1 bis 505"},
    {"ola:1:506", "Kanal '506' ist keine ganze Zahl von 1 bis 505"},
    {"ola:1:", "Kanal '' ist keine ganze Zahl"},
    {"ola:1:2:3", "--lamps ola:1:2:3 hat zu viele Teile (ola[:UNIVERSUM[:KANAL]][:NAME=N]...)"},
    {"ola:fps=0", "--lamps ola: fps=0: die höchste Bildrate je Sekunde ist eine ganze Zahl von 1 bis 1000"},
    {"ola:1:fps=1001", "--lamps ola: fps=1001: die höchste Bildrate je Sekunde ist eine ganze Zahl von 1 bis 1000"},
    {"ola:level=0", "--lamps ola: level=0: der DMX-Wert einer leuchtenden Lampe ist eine ganze Zahl von 1 bis 255"},
    {"ola:level=256", "--lamps ola: level=256: der DMX-Wert einer leuchtenden Lampe ist eine ganze Zahl von 1 bis "
                      "255"},
    {"ola:level=", "--lamps ola: level=: der DMX-Wert"},
    {"ola:1:rate=3", "--lamps ola: unbekannte Angabe 'rate=3' (möglich: fps=N, level=N, repeat=N, priority=N, "
                     "slots=N)"},
    {"ola:fps=20:3", "--lamps ola:fps=20:3: Universum und Kanal stehen vor den Angaben NAME=N"},
    {"ola:repeat=0", "--lamps ola: repeat=0: die Wiederholungen je Sekunde eines gleichen Stands ist eine ganze Zahl "
                     "von 1 bis 1000"},
    {"ola:fps=10:repeat=11", "--lamps ola: repeat=11 ist mehr als fps=10 (höchstens so viele Bilder je Sekunde)"},
    {"ola:repeat=41", "--lamps ola: repeat=41 ist mehr als fps=40"},
    {"ola:priority=201", "--lamps ola: priority=201: die Priorität der Quelle ist eine ganze Zahl von 0 bis 200"},
    {"ola:priority=-1", "--lamps ola: priority=-1: die Priorität der Quelle ist eine ganze Zahl von 0 bis 200"},
    {"ola:1:100:slots=106", "--lamps ola: slots=106: die Länge eines Rahmens (bis zur letzten Lampe oder mehr) ist "
                            "eine ganze Zahl von 107 bis 512"},
    {"ola:slots=7", "--lamps ola: slots=7: die Länge eines Rahmens (bis zur letzten Lampe oder mehr) ist eine "
                    "ganze Zahl von 8 bis 512"},
    {"ola:slots=513", "von 8 bis 512"},
    {"ola:slots=", "--lamps ola: slots=: die Länge eines Rahmens"},
    {"gpio", "--lamps gpio braucht einen Chip und acht Leitungen: gpio:CHIP:LEITUNGEN[:active-low]"},
    {"gpio:gpiochip0", "--lamps gpio braucht einen Chip und acht Leitungen"},
    {"gpio:gpiochip0:1,2,3", "3 Leitungen angegeben, es braucht genau acht"},
#ifdef FUNKELWERK_HAVE_PORT
    {"port:", "--lamps port: braucht nach dem Doppelpunkt eine Adresse, etwa port:0x278"},
    {"port:0x10000", "--lamps port: Adresse '0x10000' ist keine Portadresse von 0 bis 0xFFFF"},
#endif
    {"parallel:0x378", "unbekannte Lampenausgabe 'parallel:0x378'"},
    {"", "unbekannte Lampenausgabe ''"},
    {"PANEL", "unbekannte Lampenausgabe 'PANEL' (panel, trace:DATEI, vcd:DATEI, parport[:GERÄT], "
              "ola[:UNIVERSUM[:KANAL]][:NAME=N]..., gpio:CHIP:LEITUNGEN[:active-low], port[:ADRESSE], "
              "none)"},
};

TEST(LampSpec, RefusesBadSpecsWithTheReason)
{
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        try {
            parse_lamp_spec(r.text, with_ola);
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& e) {
            // Looks for the part anywhere in the message and prints the full message when it is
            // missing.
            EXPECT_NE(std::string(e.what()).find(r.message_part), std::string::npos) << e.what();
        }
    }
}

TEST(LampSpec, OlaInABuildWithoutItSaysSo)
{
    // With and without a value the answer must be the same, since the missing library is reported
    // before the value is read.
    for (const char* text : {"ola", "ola:1", "ola:1:9"}) {
        SCOPED_TRACE(text);
        try {
            parse_lamp_spec(text, without_ola);
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "--lamps ola: dieses Programm wurde ohne OLA gebaut "
                                   "(zum Bauen mit OLA libola-dev installieren)");
        }
    }
    // parport names no library, so it keeps its opener and is still accepted.
    EXPECT_EQ(parse_lamp_spec("parport", without_ola).kind->name, "parport");
    struct Unbuilt {
        const char* text;
        const char* message;
    };
    // The two rows take different branches: gpio names a package to install, while port names the
    // machines that can have it and points to other outputs.
    constexpr Unbuilt unbuilt[] = {
        {"gpio:gpiochip0:0,1,2,3,4,5,6,7", "--lamps gpio: dieses Programm wurde ohne libgpiod gebaut "
                                           "(zum Bauen mit libgpiod libgpiod-dev installieren)"},
        {"port:0x378", "--lamps port: nicht auf dieser Maschine: direkten Portzugriff gibt es nur auf x86; Lampen "
                       "an einem Parallelport über parport[:GERÄT], an GPIO-Leitungen über gpio:CHIP:LEITUNGEN"},
    };
    for (const Unbuilt& u : unbuilt) {
        SCOPED_TRACE(u.text);
        try {
            parse_lamp_spec(u.text, without_ola);
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), u.message);
        }
    }
}

TEST(LampSpec, DmxDefaultsToChannelOne40FramesFourRepeatsAndFullLevel)
{
    // The defaults of the last three fields let a row stop after level when repeat, priority and
    // slots are the usual 4, 100 and 8.
    struct Case {
        const char* argument;
        std::uint32_t universe;
        unsigned channel;
        unsigned fps;
        unsigned level;
        unsigned repeat = 4;
        unsigned priority = 100;
        unsigned slots = 8;  // of a frame
    };
    // Slots follow from the channel unless given: eight lamps from channel 100 end at 107, from
    // channel 8 at 15. "007:08" shows that leading zeros are allowed and the number is read as
    // decimal. A default repeat is lowered to a smaller fps, as in "fps=3", whereas a repeat that
    // is written out and too high is refused in the table above.
    const Case cases[] = {
        {"1", 1, 1, 40, 255},
        {"0", 0, 1, 40, 255},
        {"12:100", 12, 100, 40, 255, 4, 100, 107},
        {"3:505", 3, 505, 40, 255, 4, 100, 512},
        {"007:08", 7, 8, 40, 255, 4, 100, 15},
        {"2:fps=25", 2, 1, 25, 255},
        // Fewer frames a second than the repeats' default: repeats as often as frames may come.
        {"fps=1", 1, 1, 1, 255, 1},
        {"fps=3", 1, 1, 3, 255, 3},
        {"4:9:level=128", 4, 9, 40, 128, 4, 100, 16},
        {"5:level=1:fps=1000", 5, 1, 1000, 1},
        {"repeat=10", 1, 1, 40, 255, 10},
        {"fps=5:repeat=5", 1, 1, 5, 255, 5},
        {"repeat=1", 1, 1, 40, 255, 1},
        {"priority=0", 1, 1, 40, 255, 4, 0},
        {"priority=200", 1, 1, 40, 255, 4, 200},
        {"slots=512", 1, 1, 40, 255, 4, 100, 512},
        {"1:100:slots=107", 1, 100, 40, 255, 4, 100, 107},
        {"slots=8", 1, 1, 40, 255, 4, 100, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // Takes the text after "ola:", just as the checker in the table gets it.
        const DmxSpec spec = parse_dmx_spec(c.argument);
        EXPECT_EQ(spec.address.universe, c.universe);
        EXPECT_EQ(spec.address.channel, c.channel);
        EXPECT_EQ(spec.fps, c.fps);
        EXPECT_EQ(spec.level, c.level);
        EXPECT_EQ(spec.repeat, c.repeat);
        EXPECT_EQ(spec.priority, c.priority);
        // The frame length is asked of the function, as it depends on the channel when slots is
        // not given.
        EXPECT_EQ(dmx_frame_slots(spec), c.slots);
    }
    // Plain "ola" takes the defaults as they stand.
    EXPECT_EQ(DmxSpec{}.address.universe, 1u);
    EXPECT_EQ(DmxSpec{}.address.channel, 1u);
    EXPECT_EQ(DmxSpec{}.fps, 40u);
    EXPECT_EQ(DmxSpec{}.level, 255u);
    EXPECT_EQ(DmxSpec{}.repeat, 4u);
    EXPECT_EQ(DmxSpec{}.priority, 100u);
    // Channel 1 and eight lamps make 8 slots.
    EXPECT_EQ(dmx_frame_slots(DmxSpec{}), 8u);
}

TEST(LampSpec, OpenNoneGivesNoOutputAndFileErrorsNameTheFile)
{
    // The display stays null, which is enough here: the panel is parsed but not opened.
    LampContext context;
    // For none a null pointer is the proper result and not an error.
    EXPECT_EQ(open_lamp_output(parse_lamp_spec("none"), context), nullptr);
    EXPECT_EQ(default_lamp_spec(false).kind->name, "none");
    EXPECT_EQ(default_lamp_spec(true).kind->name, "panel");
    // A directory that does not exist makes creation fail for root as well, which a matter of
    // permissions would not. Both specs parse, because trace and vcd have no checker; the error
    // comes from opening.
    for (const char* text : {"vcd:/nonexistent-dir/run.vcd", "trace:/nonexistent-dir/run.txt"}) {
        SCOPED_TRACE(text);
        try {
            open_lamp_output(parse_lamp_spec(text), context);
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            // The common start of both file names, so that one check serves both rows.
            EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/run."), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("kann nicht angelegt werden"), std::string::npos) << e.what();
        }
    }
}

TEST(LampSpec, HelpAndMessagesNameEveryKindOfTheTable)
{
    // The newline in front lets the first kind be found by the same pattern as the others: line
    // break, 31 blanks, syntax. The pattern makes sure that the syntax begins a line and is not
    // merely mentioned in some help text.
    const std::string help = "\n" + lamp_kind_help(without_ola);
    const std::string list = lamp_kind_list(without_ola);
    for (const LampKind& kind : without_ola) {
        SCOPED_TRACE(kind.name);
        EXPECT_NE(help.find("\n" + std::string(31, ' ') + std::string(kind.syntax)), std::string::npos) << help;
        EXPECT_NE(list.find(kind.syntax), std::string::npos) << list;
        // Only the first line of the help can be searched as it stands, since later ones have an
        // indent put between them. For a text of one line find gives npos and substr takes all of
        // it.
        EXPECT_NE(help.find(kind.help.substr(0, kind.help.find('\n'))), std::string::npos) << help;
    }
    // A kind left out of the build says in the help what it needs.
    EXPECT_NE(help.find("nicht eingebaut: zum Bauen libola-dev installieren"), std::string::npos) << help;
    // The counterpart: with an opener in the row the note must be gone.
    EXPECT_EQ(lamp_kind_help(with_ola).find("nicht eingebaut: zum Bauen libola-dev"), std::string::npos);
    // One that only some machines can have says so.
    EXPECT_NE(help.find("nicht auf dieser Maschine (nur x86)"), std::string::npos) << help;
}

}  // namespace
}  // namespace lampcore
