// SPDX-License-Identifier: MIT
// The one place where a failed system call becomes text.
#pragma once

#include <string>
#include <string_view>

namespace lampcore {

// "what: the system's text for saved_errno" (what alone is left out when
// empty).  Take errno into a variable right after the failing call: any
// call in between, a close() included, may change it.  Safe to call from
// any thread.
std::string system_message(std::string_view what, int saved_errno);

}  // namespace lampcore
