// SPDX-License-Identifier: MIT
// The options in a real pseudo-terminal read back by libvterm: the keys of
// own patterns and the tempo beside the lamps, a nudge by the arrow key, and
// a file pattern started by its function key.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "child_process.h"

#include "pty_expect.h"

namespace lampcore {
namespace {

using funkelwerk_test::TempDir;

const std::string program = FUNKELWERK_A;

TEST(ShowTerminal, TheKeysOfOwnPatternsAndTheTempoStandBesideTheLamps)
{
    TempDir dir;
    const std::string file = dir.file("muster.txt");
    std::ofstream(file) << "muster Welle\ntaste F1\n10000001\n";
    PtySession s(program, {"--patterns", file, "--nudge"}, window_of(30, 100));
    ASSERT_TRUE(s.wait_for_text("Abstand (ist")) << s.screen_dump();
    s.type("600\r");
    ASSERT_TRUE(s.wait_for_text("Intro ?")) << s.screen_dump();
    s.type("n\r");
    ASSERT_TRUE(s.wait_for_text("B = Beenden")) << s.screen_dump();
    // 600 x 1000 counts a step at 600000 counts a second: 60 steps a minute.
    EXPECT_TRUE(s.wait_for_text("Muster: F1 Welle")) << s.screen_dump();
    EXPECT_TRUE(s.wait_for_text("Tempo 60.0/min")) << s.screen_dump();
    // Arrow up: 5 % shorter, 60 / 0.95 steps a minute.
    s.type("\x1b[A");
    EXPECT_TRUE(s.wait_for_text("Tempo 63.2/min")) << s.screen_dump();
    // F1 runs the pattern: lamps 1 and 8.
    s.type("\x1bOP");
    EXPECT_TRUE(s.wait_until([&] { return panel_byte(s) == 129; })) << s.screen_dump();
    // The menu is as it was.
    EXPECT_TRUE(s.shows("   B = Beenden"));
    s.send_signal(SIGTERM);
    const auto status = s.wait_exit();
    ASSERT_TRUE(status);
    expect_modes_restored(s);
}

TEST(ShowTerminal, AtEightyByTwentyFiveTheTempoShowsBesideTheLampsWithTheKeysOfOwnPatterns)
{
    TempDir dir;
    const std::string file = dir.file("muster.txt");
    std::ofstream(file) << "muster Welle\ntaste F1\n10000001\nmuster Blitz\ntaste F2\n11111111\n";
    for (const std::string option : {"--tap", "--nudge"}) {
        PtySession s(program, {"--patterns", file, option}, window_of(25, 80));
        ASSERT_TRUE(s.wait_for_text("Abstand (ist")) << s.screen_dump();
        s.type("600\r");
        ASSERT_TRUE(s.wait_for_text("Intro ?")) << s.screen_dump();
        s.type("n\r");
        ASSERT_TRUE(s.wait_for_text("B = Beenden")) << s.screen_dump();
        // No room beside the screen: the lamps stand on its blank cells.
        EXPECT_TRUE(s.wait_until([&] { return panel_byte(s) == 0; })) << s.screen_dump();
        EXPECT_TRUE(s.wait_for_text("Tempo 60.0/min")) << option << "\n" << s.screen_dump();
        EXPECT_TRUE(s.wait_for_text("Muster: F1 Welle, F2 Blitz")) << option << "\n" << s.screen_dump();
        // A pattern runs: the lamps and the tempo stay in view.
        s.type("q");
        EXPECT_TRUE(s.wait_until([&] { return panel_byte(s) == 1; })) << s.screen_dump();
        EXPECT_TRUE(s.shows("Tempo 60.0/min")) << option << "\n" << s.screen_dump();
        EXPECT_TRUE(s.shows("   B = Beenden"));
        s.send_signal(SIGTERM);
        ASSERT_TRUE(s.wait_exit());
        expect_modes_restored(s);
    }
}

TEST(ShowTerminal, APatternNameReachesTheWindowTitleWithoutItsControls)
{
    // C1 controls in UTF-8: string terminator, then an OSC that would set
    // the window title anew.
    TempDir dir;
    const std::string file = dir.file("muster.txt");
    std::ofstream(file) << "muster A\u009C\u009D2;owned\u009C\ntaste F1\n10000001\n";
    PtySession s(program, {"--patterns", file}, window_of(25, 80));
    ASSERT_TRUE(s.wait_for_text("Abstand (ist")) << s.screen_dump();
    s.type("600\rn\r");
    ASSERT_TRUE(s.wait_for_text("B = Beenden")) << s.screen_dump();
    // On a screen of 80 x 25 the title shows the lamps and the keys.
    ASSERT_TRUE(s.wait_until([&] { return s.screen().title().find("F1") != std::string::npos; })) << s.screen().title();
    EXPECT_NE(s.screen().title().find("Muster: F1 A\\u009C\\u009D2;owned\\u009C"), std::string::npos)
        << s.screen().title();
    s.send_signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit());
    expect_modes_restored(s);
}

// The tempo the line beside the lamps shows, in steps a minute; -1 if none.
double shown_tempo(const PtySession& s)
{
    const std::string dump = s.screen_dump();
    const std::size_t at = dump.find("Tempo ");
    if (at == std::string::npos)
        return -1;
    return std::atof(dump.c_str() + at + 6);
}

TEST(ShowTerminal, TapsAreTimedWhenTheyArriveWhileAStepWaits)
{
    // 10 s a step: chase_up's cycle lasts 80 s, its one look at the keyboard
    // comes at its end.
    PtySession s(program, {"--tap"}, window_of(30, 100));
    ASSERT_TRUE(s.wait_for_text("Abstand (ist")) << s.screen_dump();
    s.type("6000\r");
    ASSERT_TRUE(s.wait_for_text("Intro ?")) << s.screen_dump();
    s.type("n\r");
    ASSERT_TRUE(s.wait_for_text("Tempo 6.0/min")) << s.screen_dump();
    s.type("q");
    ASSERT_TRUE(s.wait_until([&] { return panel_byte(s) == 1; })) << s.screen_dump();
    // Five taps 300 ms apart: 200 beats a minute, long before the cycle ends.
    for (int i = 0; i < 5; ++i) {
        s.type(" ");
        // pump returns when output came: read on until 300 ms are over.
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < next)
            s.pump(std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()));
    }
    // Generous bounds: the taps' own timing on a loaded machine.
    EXPECT_TRUE(s.wait_until([&] {
        const double t = shown_tempo(s);
        return t > 100 && t < 400;
    })) << s.screen_dump();
    // The blank was no command: the chase still runs.
    EXPECT_NE(panel_byte(s), 0);
    s.send_signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit());
    expect_modes_restored(s);
}

}  // namespace
}  // namespace lampcore
