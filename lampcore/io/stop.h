// SPDX-License-Identifier: MIT
// The ends of a failure stop, shared by the failure reports and the prompts.
#pragma once

namespace lampcore::detail {

// The key prompt (left out unless keyboard and screen are a terminal), after
// an empty line when asked, then the end of the program with exit code 0.
[[noreturn]] void key_prompt_and_end(bool empty_line_first);

// Ctrl-C at a prompt: "*Unterbrochen*" behind the typed text, then the key
// prompt and the end.
[[noreturn]] void break_stop();

}  // namespace lampcore::detail
