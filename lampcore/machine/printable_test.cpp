// SPDX-License-Identifier: MIT
// Text from outside on the terminal: what a terminal would act on or hide
// is shown escaped, everything else as it was.
#include "machine/printable.h"

#include <gtest/gtest.h>

namespace lampcore {
namespace {

TEST(Printable, EscapesWhatATerminalWouldActOnOrHide)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Welle", "Welle"},
        {"Grüße ß µ ☺ \\x41", "Grüße ß µ ☺ \\x41"},  // printable, the backslash too
        {"\x1B]2;owned\x07", "\\x1B]2;owned\\x07"},  // would set the window title
        {"a\rb", "a\\x0Db"},                         // would overwrite the line
        {"a\tb\nc", "a\tb\nc"},
        {std::string_view("a\0b", 3), "a\\x00b"},
        {"\x7F", "\\x7F"},
        {"\xEF\xBB\xBFmuster", "\\uFEFFmuster"},  // the byte-order mark
        {"\xC2\x9B[31m", "\\u009B[31m"},          // CSI as one C1 character
        {"a\xE2\x80\xAEz", "a\\u202Ez"},          // right-to-left override
        {"\xFF\xC3", "\\xFF\\xC3"},               // no UTF-8, cut off at the end
        {"\xC0\xAF", "\\xC0\\xAF"},               // overlong
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(printable(text), shown) << text;
        EXPECT_EQ(printable(printable(text)), printable(text)) << text;
    }
}

}  // namespace
}  // namespace lampcore
