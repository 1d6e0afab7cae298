// SPDX-License-Identifier: MIT
// A terminal that stops reading (a hung ssh link, a paused terminal
// multiplexer client) under the real funkelwerk_a: the lamps and the step
// timing must go on while the terminal takes nothing, and the screen must
// catch up with the latest state once it reads again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "pty_expect.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;

const std::string program = FUNKELWERK_A;

// The lamp writes of a trace so far (the writes of unfinished cycles may
// still be in the program's buffer).
std::vector<std::string> writes_of(const std::string& trace)
{
    std::vector<std::string> writes;
    for (const std::string& line : read_lines(trace))
        if (!line.empty() && line[0] != '#')
            writes.push_back(line);
    return writes;
}

int last_byte(const std::string& trace)
{
    const std::vector<std::string> writes = writes_of(trace);
    return writes.empty() ? -1 : std::stoi(writes.back().substr(writes.back().rfind(' ') + 1));
}

TEST(FaultsOnATerminal, ATerminalThatStopsReadingHoldsUpNeitherTheLampsNorTheDrawingAfterwards)
{
    TempDir dir;
    const std::string trace = dir.file("trace");
    lampcore::PtySession s(program, {"--lamps", "panel", "--lamps", "trace:" + trace}, lampcore::window_of(30, 100));
    ASSERT_TRUE(s.wait_for_text("Abstand")) << s.screen_dump();
    // The random pattern at 1 ms steps: the panel changes at every frame.
    s.type("0.6\rn\r");
    ASSERT_TRUE(s.wait_for_text("B = Beenden")) << s.screen_dump();
    s.type("+");
    ASSERT_TRUE(s.wait_until([&] { return writes_of(trace).size() > 100; })) << s.screen_dump();

    // From here on nobody reads the terminal until its buffer is full.
    ASSERT_TRUE(eventually([&] { return !s.takes_output(); }, 120s)) << "the terminal never filled up";
    const std::size_t stalled_at = writes_of(trace).size();
    // A second of steps at 1 ms, while the terminal stays full.
    EXPECT_TRUE(eventually([&] { return writes_of(trace).size() >= stalled_at + 1000; }, 30s))
        << "the lamps stopped with the terminal: " << writes_of(trace).size() - stalled_at << " writes since";
    EXPECT_FALSE(s.takes_output());

    // Still unread: "3" ends the pattern and lights lamp 3 alone (byte 4).
    s.type("3");
    ASSERT_TRUE(eventually([&] { return last_byte(trace) == 4; }, 30s)) << "the key was not taken";

    // The reader comes back: the screen shows the latest state, not the
    // frames that could not go out.
    EXPECT_TRUE(s.wait_until([&] { return lampcore::panel_byte(s) == 4; })) << s.screen_dump();
    EXPECT_TRUE(s.shows("B = Beenden")) << s.screen_dump();
    EXPECT_TRUE(s.shows("Lauflicht hoch")) << s.screen_dump();
    s.type("b");
    ASSERT_TRUE(s.wait_for_text("IRBA")) << s.screen_dump();
    s.type("x");
    lampcore::expect_exit(s, 0);
    lampcore::expect_modes_restored(s);
}

}  // namespace
}  // namespace funkelwerk_test
