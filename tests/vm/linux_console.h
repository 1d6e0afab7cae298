// SPDX-License-Identifier: MIT
// The guest's first virtual terminal (tty1) as the tests see it: a program
// started on it with TERM=linux, keys typed as real keyboard events through
// qemu's monitor, and its screen read back from /dev/vcsa1 and /dev/vcsu1
// into a terminal emulator, so that the pty tests' readers apply.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "guest_vm.h"
#include "terminal_emulator.h"

namespace funkelwerk_test {

// Starts the command (a program and its arguments) on tty1 as its
// controlling terminal; its pid goes to /tmp/console.pid, its exit code to
// /tmp/console.rc.  "" when started, otherwise what went wrong.
std::string start_on_console(GuestVm& vm, const std::string& command);

// The screen of tty1: every cell's character and colours, and the cursor.
std::unique_ptr<lampcore::TerminalEmulator> read_console(GuestVm& vm);

// Types the keys one after another (qemu's key names).
void type_keys(GuestVm& vm, const std::vector<std::string>& keys);

// Where two screens differ first (character, colour or background), or "".
std::string screen_difference(const lampcore::TerminalEmulator& expected, const lampcore::TerminalEmulator& actual);

}  // namespace funkelwerk_test
