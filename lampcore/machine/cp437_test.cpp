// SPDX-License-Identifier: MIT
// Code page 437 and UTF-8.
#include <gtest/gtest.h>

#include "machine/cp437.h"

namespace lampcore {
namespace {

TEST(Cp437, GermanLettersHaveTheirPcBytes)
{
    constexpr auto text = cp437_text<"äöüÄÖÜß">();
    EXPECT_EQ(text.view(), "\x84\x94\x81\x8E\x99\x9A\xE1");
    EXPECT_EQ(utf8_from_cp437(text.view()), "äöüÄÖÜß");
}

TEST(Cp437, EveryUpperByteSurvivesTheRoundTrip)
{
    for (int b = 0x80; b < 0x100; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(cp437_from_utf8(utf8_from_cp437(one)), one) << "byte " << b;
    }
}

TEST(Cp437, MissingCharactersAndBrokenUtf8AreDropped)
{
    EXPECT_EQ(cp437_from_utf8("a€b"), "ab");           // the euro sign is not in the code page
    EXPECT_EQ(cp437_from_utf8("a\xC3"), "a");          // cut off in the middle
    EXPECT_EQ(cp437_from_utf8("a\xFF\x80z"), "az");    // no UTF-8 at all
    EXPECT_EQ(cp437_from_utf8("\xED\xA0\x80x"), "x");  // a surrogate
    // overlong forms: "a" in two bytes (lead bytes C0, C1), "µ" in three, "x" in four
    EXPECT_EQ(cp437_from_utf8("\xC1\xA1\xC0\xB1z"), "z");
    EXPECT_EQ(cp437_from_utf8("\xE0\x82\xB5z"), "z");
    EXPECT_EQ(cp437_from_utf8("\xF0\x80\x81\xB8z"), "z");
}

TEST(Cp437, ControlBytesShowAsPcGlyphs) { EXPECT_EQ(utf8_from_cp437("\x01\x03\x7F"), "☺♥⌂"); }

}  // namespace
}  // namespace lampcore
