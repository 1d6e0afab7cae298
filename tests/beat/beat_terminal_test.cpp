// SPDX-License-Identifier: MIT
// --beat file: in a real pseudo-terminal read back by libvterm: the source,
// the tempo and the state beside the lamps and in the window title, from
// waiting to locked to freewheeling when the track ends.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "child_process.h"

#include "pty_expect.h"

namespace lampcore {
namespace {

using namespace std::chrono_literals;
using funkelwerk_test::TempDir;

TEST(BeatTerminal, TheStateOfTheBeatStandsBesideTheLampsAndInTheTitle)
{
#ifndef HAVE_SNDFILE
    GTEST_SKIP() << "built without libsndfile: no --beat file:";
#endif
    if (std::string(SOX).empty())
        GTEST_SKIP() << "sox is missing (Debian: sox): no test track";
    TempDir dir;
    // Clicks at 120 a minute for 8 s.
    const std::string track = dir.file("klick.wav");
    ASSERT_EQ(std::system((std::string(SOX) + " -D -n -r 48000 -c 1 -b 16 " + track +
                           " synth 0.02 sine 1500 fade q 0 0.02 0.018 vol 0.7 pad 0 0.48 repeat 15")
                              .c_str()),
              0);
    PtySession s(FUNKELWERK_A, {"--beat", "file:" + track, "--bpm", "100", "--no-interval-prompt"}, window_of(25, 80));
    ASSERT_TRUE(s.wait_for_text("Intro ?")) << s.screen_dump();
    s.type("n\r");
    ASSERT_TRUE(s.wait_for_text("B = Beenden")) << s.screen_dump();
    s.type("q");
    // The track plays from the start: locked after a few beats, at its tempo.
    // At 80 x 25 the lamps stand on the screen and the title says it too.
    EXPECT_TRUE(s.wait_for_text("Takt Datei: gekoppelt 120.0/min", 30s)) << s.screen_dump();
    EXPECT_TRUE(s.wait_until([&] {
        return s.screen().title().find("Takt Datei: gekoppelt 120.0/min") != std::string::npos;
    })) << s.screen().title();
    // Its end: the light goes on at the last tempo.
    EXPECT_TRUE(s.wait_for_text("Takt Datei: frei 120.0/min", 30s)) << s.screen_dump();
    s.send_signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit());
    expect_modes_restored(s);
}

}  // namespace
}  // namespace lampcore
