// SPDX-License-Identifier: MIT
// What the program is doing, for a watcher that shows it elsewhere (a remote
// control's page): the command that runs, the prompt that waits, the
// farewell.  All calls come from the program's one thread.
#pragma once

#include <string_view>

#include "machine/keyboard.h"

namespace lampcore {

class ProgramWatch {
public:
    virtual ~ProgramWatch() = default;
    // The menu's command of this key starts (a pattern, a lamp, a prompt),
    // or the intro starts the pattern of that key.
    virtual void command(const KeyText& /*key*/) {}
    // The prompt (code page 437) waits for a reply line; refusal is the
    // answer to the reply before, "" for none.
    virtual void asking(std::string_view /*prompt*/, std::string_view /*refusal*/) {}
    // The reply line was taken; the program goes on with keys.
    virtual void answered() {}
    // The program waits for any key to go on after a failure report.
    virtual void asking_key(std::string_view /*message*/) {}
    // The farewell screen runs; the program ends after it.
    virtual void farewell() {}
};

}  // namespace lampcore
