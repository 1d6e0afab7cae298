// SPDX-License-Identifier: MIT
// The terminal console in a real pseudo-terminal, through a small program
// built on it alone: keys as the kernel's terminal delivers them, the
// pause, frame coalescing, sleeping through resizes, the sizes and the
// lamp panel, and the terminal given back on every way out.
#include <csignal>
#include <string>
#include <vector>

#include "pty_expect.h"

namespace lampcore {
namespace {

const std::string probe = CONSOLE_PROBE;

// The PC colour each line of the probe's "screen" mode has.
int screen_line_colour(int line) { return line % 15 + 1; }

struct TypedKey {
    const char* what;
    std::string_view bytes;
    const char* shown;  // the key text in hex
};

const TypedKey typed_keys[] = {
    {"letter", "a", "61"},
    {"u umlaut", "\u00fc", "81"},
    {"sharp s", "\u00df", "E1"},
    {"Up", "\x1b[A", "00 48"},
    {"F1 (xterm)", "\x1bOP", "00 3B"},
    {"F1 (Linux console)", "\x1b[[A", "00 3B"},
    {"F12", "\x1b[24~", "00 86"},
    {"Delete", "\x1b[3~", "00 53"},
    {"Backspace", "\x7f", "08"},
    {"Enter", "\r", "0D"},
    {"Ctrl-C is a key, no signal", "\x03", "03"},
    {"Ctrl-Z is a key, no stop", "\x1a", "1A"},
    {"Ctrl-S is a key, output goes on", "\x13", "13"},
    {"Ctrl-Q", "\x11", "11"},
    {"Ctrl-V is a key of its own", "\x16", "16"},
    {"lone Esc", "\x1b", "1B"},
    {"euro sign is dropped, the next key follows", "\u20acb", "62"},
    {"unknown sequence is swallowed", "\x1b[99~c", "63"},
};

TEST(TerminalConsole, KeysArriveAsPcKeyTexts)
{
    PtySession s(probe, {"keys"});
    ASSERT_TRUE(s.wait_for_row(1, "Tasten")) << s.screen_dump();
    int row = 2;
    for (const TypedKey& k : typed_keys) {
        s.type(k.bytes);
        EXPECT_TRUE(s.wait_for_row(row, k.shown)) << k.what << "\n" << s.screen_dump();
        ++row;
    }
    s.type("q");
    expect_exit(s, 0);
    expect_modes_restored(s);
}

TEST(TerminalConsole, RawModeWhileRunning)
{
    PtySession s(probe, {"keys"});
    ASSERT_TRUE(s.wait_for_row(1, "Tasten"));
    const termios t = s.modes();
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    // Of the signal keys only the terminal's quit key is left.
    EXPECT_NE(t.c_lflag & ISIG, 0u);
    EXPECT_EQ(t.c_cc[VQUIT], s.modes_at_start().c_cc[VQUIT]);
    EXPECT_EQ(t.c_cc[VINTR], _POSIX_VDISABLE);
    EXPECT_EQ(t.c_cc[VSUSP], _POSIX_VDISABLE);
    s.type("q");
    expect_exit(s, 0);
}

TEST(TerminalConsole, QuitKeyEndsTheProgramLikeSigquit)
{
    struct QuitCase {
        const char* mode;
        std::vector<std::string> args;
        const char* ready;   // row 1 once the probe runs
        std::string before;  // typed before the quit key
        const char* state;   // row 2 once the state is reached ("": none)
    };
    const QuitCase cases[] = {
        {"waiting for a key", {"keys"}, "Tasten", "", ""},
        {"in a long pause", {"pause", "600000"}, "Bereit", "g", "Pause"},
        {"sleeping", {"sleeps", "100000"}, "Schlafen", "", ""},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.mode);
        PtySession s(probe, c.args);
        ASSERT_TRUE(s.wait_for_row(1, c.ready)) << s.screen_dump();
        s.type(c.before);
        if (*c.state != '\0') {
            ASSERT_TRUE(s.wait_for_row(2, c.state)) << s.screen_dump();
        }
        s.type(std::string(1, static_cast<char>(s.modes_at_start().c_cc[VQUIT])));
        expect_exit(s, 128 + SIGQUIT);
        expect_modes_restored(s);
        EXPECT_EQ(s.screen().row_text(1), c.ready) << "the screen stays";
        EXPECT_TRUE(s.screen().cursor_visible());
        EXPECT_EQ(s.unread_input(), "") << "the quit key is no key for the shell";
    }
}

TEST(TerminalConsole, KeysTypedBeforeThePauseDoNotShortenIt)
{
    {
        // "x" arrives with "g" and is read with it, before the pause begins.
        PtySession s(probe, {"pause", "1500"});
        ASSERT_TRUE(s.wait_for_row(1, "Bereit"));
        s.type("gx");
        EXPECT_TRUE(s.wait_for_row(3, "abgelaufen")) << s.screen_dump();
        EXPECT_TRUE(s.wait_for_row(4, "78")) << "the key typed before is still there\n" << s.screen_dump();
        expect_exit(s, 0);
    }
    {
        // "x" waits unread in the terminal when the pause begins.
        PtySession s(probe, {"pause", "1500", "typed"});
        ASSERT_TRUE(s.wait_for_row(1, "Bereit"));
        s.type("g");
        ASSERT_TRUE(s.wait_for_row(2, "Warten"));
        s.type("x");
        EXPECT_TRUE(s.wait_for_row(4, "abgelaufen")) << s.screen_dump();
        EXPECT_TRUE(s.wait_for_row(5, "78")) << "the key typed before is still there\n" << s.screen_dump();
        expect_exit(s, 0);
    }
}

TEST(TerminalConsole, KeyDuringThePauseEndsItAndStaysWaiting)
{
    PtySession s(probe, {"pause", "600000"});
    ASSERT_TRUE(s.wait_for_row(1, "Bereit"));
    s.type("g");
    ASSERT_TRUE(s.wait_for_row(2, "Pause"));
    s.type("y");
    EXPECT_TRUE(s.wait_for_row(3, "Taste")) << s.screen_dump();
    EXPECT_TRUE(s.wait_for_row(4, "79")) << s.screen_dump();
    expect_exit(s, 0);
}

TEST(TerminalConsole, FastChangesAreCoalescedAndTheLatestStateShows)
{
    constexpr int changes = 3000;
    PtySession s(probe, {"--panel", "frames", std::to_string(changes)}, window_of(30, 100));
    ASSERT_TRUE(s.wait_for_row(4, "fertig")) << s.screen_dump();
    EXPECT_EQ(s.screen().row_text(2), std::to_string(changes)) << s.screen_dump();
    // The lamps show the last byte, 3000 & 255 = 0xB8: lamps 4, 5, 6 and 8.
    EXPECT_TRUE(s.wait_until([&] { return panel_byte(s) == 0xB8; })) << s.screen_dump();
    s.type("q");
    expect_exit(s, 0);
    // At most one frame per 1/60 s of the run (and a few more around it),
    // whatever the speed of the machine.
    const std::string took = s.screen().row_text(3);
    ASSERT_EQ(took.rfind("Zeit ", 0), 0u) << took;
    const long ms = std::stol(took.substr(5));
    const std::size_t frames = static_cast<std::size_t>(ms * 60 / 1000 + 5);
    const std::size_t first_frame = 6000, later_frame = 400;
    EXPECT_LE(s.output_bytes(), first_frame + frames * later_frame) << changes << " changes in " << ms << " ms";
}

TEST(TerminalConsole, SleepsEndOnTimeThroughResizes)
{
    PtySession s(probe, {"--panel", "sleeps", "300"});
    ASSERT_TRUE(s.wait_for_row(1, "Schlafen"));
    for (int i = 0; i < 20 && s.running(); ++i)
        s.resize(i % 2 ? 25 : 27, i % 2 ? 80 : 90);
    expect_exit(s, 0);
    EXPECT_TRUE(s.shows("zu frueh 0")) << s.screen_dump();
    EXPECT_TRUE(s.shows("fertig"));
}

TEST(TerminalConsole, ColoursAndCursorOfTheScreen)
{
    // The sequences come from each terminal's terminfo entry: 256 colours,
    // 8 colours with bold for the bright ones, no auto-margin switch.
    for (const char* term : {"TERM=xterm-256color", "TERM=screen", "TERM=tmux-256color", "TERM=linux"}) {
        SCOPED_TRACE(term);
        PtyOptions options;
        options.env = {term};
        PtySession s(probe, {"screen"}, options);
        ASSERT_TRUE(s.wait_for_row(25, "Zeile 25")) << s.screen_dump();
        for (int line = 1; line <= 25; ++line) {
            EXPECT_EQ(s.screen().row_text(line), "Zeile " + std::to_string(line));
            EXPECT_EQ(s.screen().cell(line, 1).pc_colour(), screen_line_colour(line)) << "line " << line;
            EXPECT_EQ(s.screen().cell(line, 1).bg, 0);
        }
        EXPECT_EQ(s.screen().cursor_row(), 11);
        EXPECT_EQ(s.screen().cursor_col(), 1);
        s.type("q");
        expect_exit(s, 0);
        // Normal colours for the shell afterwards.
        s.shell_writes("$");
        s.pump(std::chrono::milliseconds{50});
        EXPECT_EQ(s.screen().cell(11, 1).fg, -1);
        EXPECT_FALSE(s.screen().cell(11, 1).bold);
    }
}

TEST(TerminalConsole, ResizesRedrawAndPlaceThePanel)
{
    // Every line of the screen holds "Zeile n"; lamps 1 and 8 are lit.
    const auto lines_shown = [](const PtySession& s, int last) {
        for (int line = 1; line <= last; ++line)
            if (s.screen().text(line, 1, 10) != "Zeile " + std::to_string(line) + (line < 10 ? "   " : "  "))
                return false;
        return true;
    };
    PtySession s(probe, {"--panel", "screen"});
    // 80 x 25: on line 25 beside its text, and in the window title.
    ASSERT_TRUE(s.wait_until([&] { return lines_shown(s, 25) && panel_byte(s) == 0x81; })) << s.screen_dump();
    EXPECT_TRUE(s.wait_until([&] { return s.screen().title().rfind("Lampen 1\u25CF 2\u25CB", 0) == 0; }))
        << s.screen().title();

    s.resize(20, 70);
    EXPECT_TRUE(s.wait_for_text("zu klein")) << s.screen_dump();
    EXPECT_FALSE(s.shows("Zeile"));

    s.resize(30, 100);
    ASSERT_TRUE(s.wait_for_row(25, "Zeile 25")) << s.screen_dump();
    EXPECT_FALSE(s.shows("zu klein"));
    for (int line = 1; line <= 25; ++line)
        EXPECT_EQ(s.screen().row_text(line), "Zeile " + std::to_string(line)) << s.screen_dump();
    EXPECT_TRUE(s.wait_until([&] { return s.screen().text(26, 1, 6) == "Lampen"; })) << s.screen_dump();
    const auto below = read_panel(s.screen());
    ASSERT_TRUE(below) << s.screen_dump();
    EXPECT_EQ(below->byte, 0x81);
    EXPECT_GT(below->smallest_lamp, 2) << "larger lamps below";

    s.resize(25, 95);
    EXPECT_TRUE(s.wait_until([&] { return s.screen().text(1, 82, 87) == "Lampen"; })) << s.screen_dump();
    EXPECT_EQ(panel_byte(s), 0x81) << s.screen_dump();

    // 80 x 24: in the blank right-hand columns.
    s.resize(24, 80);
    ASSERT_TRUE(s.wait_until([&] { return lines_shown(s, 24) && panel_byte(s) == 0x81; })) << s.screen_dump();
    EXPECT_EQ(s.screen().cursor_row(), 11);
    s.type("q");
    expect_exit(s, 0);
    expect_modes_restored(s);
    EXPECT_EQ(panel_byte(s), -1) << "the panel is taken away at the end\n" << s.screen_dump();
    EXPECT_EQ(s.screen().row_text(1), "Zeile 1");
}

TEST(TerminalConsole, SigwinchAtTheSameSizeRepaintsTheWholeScreen)
{
    PtySession s(probe, {"screen"});
    ASSERT_TRUE(s.wait_for_row(25, "Zeile 25"));
    // Another program scribbles over the terminal; the size stays.
    s.shell_writes("\x1b[H\x1b[2Jfremd");
    s.pump(std::chrono::milliseconds{50});
    ASSERT_EQ(s.screen().row_text(1), "fremd");
    s.send_signal(SIGWINCH);
    EXPECT_TRUE(s.wait_for_row(1, "Zeile 1")) << s.screen_dump();
    EXPECT_TRUE(s.wait_for_row(25, "Zeile 25")) << s.screen_dump();
    s.type("q");
    expect_exit(s, 0);
}

struct StopCase {
    const char* name;
    int signo;
};

TEST(TerminalConsole, StopSignalsRestoreTheTerminalAndLeaveTheScreen)
{
    for (StopCase c : {StopCase{"SIGTERM", SIGTERM}, StopCase{"SIGHUP", SIGHUP}, StopCase{"SIGINT", SIGINT},
                       StopCase{"SIGQUIT", SIGQUIT}}) {
        SCOPED_TRACE(c.name);
        PtySession s(probe, {"--panel", "screen"});
        // The panel stands on line 25 beside the text.
        ASSERT_TRUE(s.wait_until([&] { return s.screen().text(25, 1, 9) == "Zeile 25 "; })) << s.screen_dump();
        s.send_signal(c.signo);
        expect_exit(s, 128 + c.signo);
        expect_modes_restored(s);
        EXPECT_FALSE(s.screen().alternate_screen_used());
        EXPECT_EQ(s.screen().row_text(1), "Zeile 1");
        EXPECT_EQ(s.screen().cursor_row(), 11);
        EXPECT_EQ(s.screen().cursor_col(), 1);
        EXPECT_TRUE(s.screen().cursor_visible());
        // Normal colours for the shell: what it writes next is not coloured.
        s.shell_writes("$");
        s.pump(std::chrono::milliseconds{50});
        EXPECT_EQ(s.screen().cell(11, 1).text, "$");
        EXPECT_EQ(s.screen().cell(11, 1).fg, -1);
    }
}

// Stopped by the terminal's stop signal (SIGTSTP) the program gives the
// terminal back first; stopped from outside (SIGSTOP, which it cannot
// catch) it cannot, and the shell takes the terminal back itself.  Either
// way SIGCONT makes it take the terminal again and draw everything.
TEST(TerminalConsole, SuspendGivesTheTerminalBackAndContinueTakesItAgain)
{
    for (const int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(stop == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
        PtySession s(probe, {"screen"});
        ASSERT_TRUE(s.wait_for_row(25, "Zeile 25"));
        s.send_signal(stop);
        ASSERT_TRUE(s.wait_stopped()) << s.screen_dump();
        if (stop == SIGTSTP) {
            expect_modes_restored(s);
            EXPECT_TRUE(s.screen().cursor_visible());
        } else {
            s.set_modes(s.modes_at_start());
        }

        // The shell uses the terminal meanwhile.
        s.shell_writes("\x1b[H\x1b[2Jshell");
        s.pump(std::chrono::milliseconds{50});
        ASSERT_EQ(s.screen().row_text(1), "shell");

        s.send_signal(SIGCONT);
        EXPECT_TRUE(s.wait_for_row(1, "Zeile 1")) << s.screen_dump();
        EXPECT_TRUE(s.wait_for_row(25, "Zeile 25")) << s.screen_dump();
        EXPECT_EQ(s.modes().c_lflag & (ECHO | ICANON), 0u) << "raw mode is back";
        s.type("q");
        expect_exit(s, 0);
        expect_modes_restored(s);
    }
}

}  // namespace
}  // namespace lampcore
