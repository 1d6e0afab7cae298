// SPDX-License-Identifier: MIT
// GoogleTest checks for programs run in a PtySession: how they ended and
// whether they gave the terminal back as they found it.
#pragma once

#include <gtest/gtest.h>

#include "panel_reading.h"
#include "pty_session.h"

namespace lampcore {

// The terminal's mode is the one it had before the program started.
inline void expect_modes_restored(PtySession& s)
{
    EXPECT_TRUE(same_modes(s.modes(), s.modes_at_start())) << describe_mode_difference(s.modes_at_start(), s.modes());
}

// The program ends by exit() with this code (within the wait limit).
inline void expect_exit(PtySession& s, int code)
{
    const auto status = s.wait_exit();
    ASSERT_TRUE(status) << "still running\n" << s.screen_dump();
    EXPECT_TRUE(status->exited) << "killed by signal " << status->signal;
    EXPECT_EQ(status->code, code);
}

// The lamp byte the panel shows, wherever it stands; -1 when the terminal
// shows no eight labelled lamps.
inline int panel_byte(const PtySession& s)
{
    const auto reading = read_panel(s.screen());
    return reading ? reading->byte : -1;
}

}  // namespace lampcore
