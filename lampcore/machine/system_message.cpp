// SPDX-License-Identifier: MIT
// System call failures as text.
#include "machine/system_message.h"

#include <cstring>

namespace lampcore {

std::string system_message(std::string_view what, int saved_errno)
{
    char buffer[256];
    // The GNU strerror_r: its own buffer or a static text, never shared
    // with another thread as strerror's is.
    const char* text = strerror_r(saved_errno, buffer, sizeof buffer);
    if (what.empty())
        return text;
    std::string message(what);
    message += ": ";
    message += text;
    return message;
}

}  // namespace lampcore
