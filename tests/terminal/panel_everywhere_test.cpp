// SPDX-License-Identifier: MIT
// The lamp panel as a user meets it, for each program at each common
// terminal size and kind: all eight lamps on the screen while a pattern
// runs, following the trace; every character the program writes standing
// cell for cell as in a run without the panel, never covered; and the
// panel gone at the end.
#include <string>
#include <vector>

#include "child_process.h"
#include "pty_expect.h"

namespace lampcore {
namespace {

using funkelwerk_test::TempDir;
using funkelwerk_test::trace_bytes;

struct Program {
    const char* name;
    const char* path;
    const char* interval_prompt;
};

const Program programs[] = {
    {"a", FUNKELWERK_A, "   Abstand (ist der Abstand zwischem jedem \u00DCbergang(600 = 1 sec.)):"},
    {"b", FUNKELWERK_B, "   Abstand      :"},
    {"c", FUNKELWERK_C, "   Abstand      :"},
};

struct Size {
    int rows, cols;
};

const Size sizes[] = {{24, 80}, {25, 80}, {25, 87}, {30, 100}, {40, 120}};
const char* const terms[] = {"xterm-256color", "screen", "linux"};

// The larger lamps where the room below allows them.
bool larger_lamps(Size s) { return s.rows >= 30; }

// The 80 x 25 screen of a run without the panel at one moment.
struct Snapshot {
    std::vector<std::vector<EmulatedCell>> cells;  // [row - 1][col - 1]
};

Snapshot snapshot(const PtySession& s)
{
    Snapshot shot;
    for (int row = 1; row <= 25; ++row) {
        shot.cells.emplace_back();
        for (int col = 1; col <= 80; ++col)
            shot.cells.back().push_back(s.screen().cell(row, col));
    }
    return shot;
}

// Pumps until the program writes nothing for a while.
void settle(PtySession& s)
{
    while (s.pump(std::chrono::milliseconds{300}) > 0) {
    }
}

// What differs from the run without the panel on the rows the terminal
// shows of the 80 x 25 screen: a character (with its colour, when
// colours is true) that is not there, or a blank cell that shows anything
// but the panel.  Empty when the screen is as before.
std::string difference(const PtySession& s, const Snapshot& before, const std::optional<PanelReading>& panel,
                       bool colours)
{
    const int rows = std::min(s.screen().rows(), 25);
    for (int row = 1; row <= rows; ++row)
        for (int col = 1; col <= 80; ++col) {
            const EmulatedCell& want = before.cells[row - 1][col - 1];
            const EmulatedCell got = s.screen().cell(row, col);
            const std::string at = "row " + std::to_string(row) + " column " + std::to_string(col) + ": ";
            if (want.text == " ") {
                if (got.text != " " && !(panel && panel->cells.contains({row, col})))
                    return at + "'" + got.text + "' where the screen is blank";
                continue;
            }
            if (got.text != want.text)
                return at + "'" + got.text + "' covers '" + want.text + "'";
            if (colours && got.pc_colour() != want.pc_colour())
                return at + "colour " + std::to_string(got.pc_colour()) + " instead of " +
                       std::to_string(want.pc_colour());
        }
    return {};
}

// The moments of a run: what the test types and what the screen shows then.
struct Reference {
    Snapshot prompt, menu, farewell, after;
};

const std::string farewell_mark = "IRBA";

// Waits until the farewell picture is complete: its letters and the last
// credit line of the right arm (row 23 from column 39).
bool farewell_complete(const PtySession& s)
{
    return s.screen().text(10, 40, 43) == farewell_mark && s.screen().text(23, 39, 57) == "programmed by Tavro";
}

// One run without the panel, at 80 x 25: the screen the program writes.
void run_without_panel(const Program& p, Reference& ref)
{
    PtySession s(p.path, {"--lamps", "none"}, window_of(25, 80));
    ASSERT_TRUE(s.wait_for_row(4, p.interval_prompt)) << s.screen_dump();
    settle(s);
    ref.prompt = snapshot(s);
    s.type("60\r");
    ASSERT_TRUE(s.wait_for_text("Intro")) << s.screen_dump();
    s.type("n\r");
    ASSERT_TRUE(s.wait_for_text("B = Beenden")) << s.screen_dump();
    settle(s);
    ref.menu = snapshot(s);
    s.type("b");
    ASSERT_TRUE(s.wait_until([&] { return farewell_complete(s); })) << s.screen_dump();
    settle(s);
    ref.farewell = snapshot(s);
    s.type("x");
    expect_exit(s, 0);
    ref.after = snapshot(s);
}

using Case = std::tuple<int, Size, const char*>;  // program, size, TERM

class PanelEverywhere : public ::testing::TestWithParam<Case> {};

TEST_P(PanelEverywhere, LampsOnTheScreenFollowTheTraceAndCoverNothing)
{
    const auto& [program_index, size, term] = GetParam();
    const Program& p = programs[program_index];
    Reference ref;
    ASSERT_NO_FATAL_FAILURE(run_without_panel(p, ref));

    TempDir dir;
    const std::string trace = dir.file("trace");
    PtyOptions options = window_of(size.rows, size.cols);
    options.env.push_back(std::string("TERM=") + term);
    PtySession s(p.path, {"--lamps", "panel", "--lamps", "trace:" + trace}, options);

    // Checks the screen against the run without the panel: the lamp byte
    // the eight lamps show, -1 while they are not all in sight (a frame may
    // reach the terminal in pieces), covered when the screen differs.
    constexpr int covered = -2;
    std::string last_difference;
    const auto as_before = [&](const Snapshot& before, bool colours) {
        const auto panel = read_panel(s.screen());
        last_difference = difference(s, before, panel, colours);
        if (!last_difference.empty())
            return covered;
        if (!panel)
            last_difference = "no eight lamps in sight";
        return panel ? static_cast<int>(panel->byte) : -1;
    };

    ASSERT_TRUE(s.wait_until([&] { return as_before(ref.prompt, true) == 0; })) << last_difference << "\n"
                                                                                << s.screen_dump();
    s.type("60\r");
    ASSERT_TRUE(s.wait_for_text("Intro")) << s.screen_dump();
    s.type("n\r");
    ASSERT_TRUE(s.wait_until([&] { return as_before(ref.menu, true) == 0; })) << last_difference << "\n"
                                                                              << s.screen_dump();
    if (larger_lamps(size)) {
        const auto panel = read_panel(s.screen());
        ASSERT_TRUE(panel);
        EXPECT_GT(panel->smallest_lamp, 2) << "lamps larger than one pair of cells\n" << s.screen_dump();
    }

    // The chase, 100 ms a step: every lamp lights in turn, the menu stays.
    s.type("q");
    using Clock = std::chrono::steady_clock;
    std::vector<int> shown{0};
    std::vector<Clock::time_point> shown_at{Clock::now()};
    int lit_seen = 0;
    std::string covering;
    EXPECT_TRUE(s.wait_until([&] {
        const int byte = as_before(ref.menu, true);
        if (byte == covered)
            covering = last_difference;
        if (byte < 0)
            return byte == covered;
        if (byte != shown.back()) {
            shown.push_back(byte);
            shown_at.push_back(Clock::now());
        }
        lit_seen |= byte;
        return lit_seen == 0xFF && byte == 0x80;
    })) << "lamps seen lit: "
        << lit_seen;
    ASSERT_EQ(covering, "") << s.screen_dump();

    s.type("b");
    ASSERT_TRUE(s.wait_until([&] { return farewell_complete(s) && as_before(ref.farewell, false) == 0; }))
        << last_difference << "\n"
        << s.screen_dump();
    // The farewell pause: the lamps stay off and in sight, the picture whole.
    s.pump(std::chrono::milliseconds{300});
    EXPECT_EQ(as_before(ref.farewell, false), 0) << last_difference << "\n" << s.screen_dump();
    s.type("x");
    expect_exit(s, 0);
    expect_modes_restored(s);

    // Taken away at the end: the screen as the program left it, nothing else.
    EXPECT_FALSE(read_panel(s.screen())) << s.screen_dump();
    EXPECT_EQ(difference(s, ref.after, std::nullopt, false), "") << s.screen_dump();
    for (int row = 1; row <= size.rows; ++row)
        for (int col = row > 25 ? 1 : 81; col <= size.cols; ++col)
            ASSERT_EQ(s.screen().cell(row, col).text, " ") << "row " << row << " column " << col;
    EXPECT_EQ(s.screen().cursor_row(), 11);
    EXPECT_EQ(s.screen().cursor_col(), 1);

    // The bytes shown are the trace's, in its order, each at most a few
    // steps after the one before: two, and one more for every 100 ms step
    // that passed between the two readings (a frame shows the latest byte,
    // and a loaded machine may hold the reader back).
    const std::vector<int> written = trace_bytes(trace);
    std::size_t at = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        std::size_t next = at;
        while (next < written.size() && written[next] != shown[i])
            ++next;
        ASSERT_LT(next, written.size()) << "byte " << shown[i] << " shown but not in the trace after entry " << at;
        if (i > 0) {
            const auto steps = (shown_at[i] - shown_at[i - 1]) / std::chrono::milliseconds{100};
            EXPECT_LE(next - at, 2u + static_cast<std::size_t>(steps))
                << "byte " << shown[i] << " came " << next - at << " trace entries after the one before, " << steps
                << " steps later";
        }
        at = next;
    }
}

std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    const auto& [program_index, size, term] = info.param;
    std::string name = std::string(programs[program_index].name) + "_" + std::to_string(size.cols) + "x" +
                       std::to_string(size.rows) + "_" + term;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(ProgramsSizesTerminals, PanelEverywhere,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::ValuesIn(sizes),
                                            ::testing::ValuesIn(terms)),
                         case_name);

}  // namespace
}  // namespace lampcore
