// SPDX-License-Identifier: MIT
// Tests of the reply parser: number and text replies as typed at prompts,
// and a run of random byte strings through both readers.
#include "io/reply.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lampcore {
namespace {

// The reply with every byte outside printable ASCII written as \xNN.
std::string shown(std::string_view reply)
{
    std::string out = "\"";
    for (const char c : reply) {
        // Where char is signed, a byte such as 0x81 would be negative and the shift below would
        // index outside the hex digits. As unsigned it splits into 8 and 1 and is written \x81.
        const auto b = static_cast<unsigned char>(c);
        // The quote and the backslash are escaped as well, so a quote in the output can only be
        // one of the two delimiters and a backslash can only start an escape.
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            out += c;
        } else {
            constexpr char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out + "\"";
}

// Joins times copies of a part that may be longer than one character, which the count constructor
// of std::string cannot do. digits_255 takes 26 copies of ten digits, 260 in all, and cuts them to
// 255.
std::string repeated(std::string_view part, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += part;
    return out;
}

// The reply is a std::string rather than a C string so that a row can hold a NUL byte, as the
// refused "1\0" does.
struct NumberCase {
    std::string reply;
    ReplyVerdict verdict;
    float value;  // 0 for every verdict but accepted
};

constexpr auto ok = ReplyVerdict::accepted;
constexpr auto refused = ReplyVerdict::refused;
constexpr auto overflow = ReplyVerdict::overflow;
constexpr auto wrong_type = ReplyVerdict::wrong_type;

// 255 digits, the decimal point after the thirtieth.
const std::string digits_255 = std::string(repeated("1234567890", 26), 0, 255).insert(30, ".");

// Rows next to each other often sit on both sides of a limit, so a changed comparison in the
// parser shows up as one failing row. Some replies are longer than the prompt would let anyone
// type, because the parser itself sets no length limit.
std::vector<NumberCase> number_cases()
{
    // Some rows pin the order of the checks. "1E39%" fits a double, so its mark is judged first
    // and gives wrong_type, while "1E400%" fails as a double before the mark counts. "2147483647&"
    // passes the mark's range as a double and only then rounds to the single 2147483648. In "0.",
    // 999 zeros, "6E1003" there are 1000 fraction digits, so the scale is 1003 - 1000 = 3 and the
    // value 6000.
    return {
        // empty and blank replies
        {"", ok, 0.0f},
        {"   ", ok, 0.0f},
        {"\t\n ", ok, 0.0f},
        // blanks, tabs and line feeds anywhere in a decimal number
        {"  6 00  ", ok, 600.0f},
        {"\t1\n2\t", ok, 12.0f},
        {"1\tE\n3", ok, 1000.0f},
        {"\n-\t.5\n", ok, -0.5f},
        {"- 5", ok, -5.0f},
        {"1 E 3", ok, 1000.0f},
        {"1 . 5", ok, 1.5f},
        // decimal forms
        {"600", ok, 600.0f},
        {"0.6", ok, 0.6f},
        {"1E3", ok, 1000.0f},
        {"1e3", ok, 1000.0f},
        {"1d3", ok, 1000.0f},
        {"1D+3", ok, 1000.0f},
        {"1E-3", ok, 0.001f},
        {".5", ok, 0.5f},
        {"-.5", ok, -0.5f},
        {"5.", ok, 5.0f},
        {"+7", ok, 7.0f},
        {"007", ok, 7.0f},
        {"16777217", ok, 16777216.0f},
        {"0E999999999999999999", ok, 0.0f},
        // zero is +0 whatever its sign
        {"-0", ok, 0.0f},
        {"-1E-50", ok, 0.0f},
        // formed in double precision first, then rounded to single; rounded
        // straight to single, both would give 1.00000012
        {"1.0000000596046447753906250001", ok, 1.0f},
        {"1.00000017881393421514957253748434595763683319091796875", ok, 0x1.000004p+0f},
        // long replies
        {std::string(252, '0') + "600", ok, 600.0f},
        {digits_255, ok, 0x1.8ee91p+96f},
        {std::string(255, '9'), overflow, 0.0f},
        {"0." + std::string(999, '0') + "6E1003", ok, 6000.0f},
        {"1" + std::string(1000, '0') + "E-1000", ok, 1.0f},
        {"1E-99999999999999999999999", ok, 0.0f},
        // underflow is no error
        {"1E-50", ok, 0.0f},
        {"1E-400", ok, 0.0f},
        // the single-precision limit: the double of 3.4028235E38 lies above
        // the largest single 3.4028234663852886E38
        {"3.4028234E38", ok, FLT_MAX},
        {"3.4028235E38", overflow, 0.0f},
        {"-3.4028235E38", overflow, 0.0f},
        {"1E39", overflow, 0.0f},
        {"-1E39", overflow, 0.0f},
        {"1E308", overflow, 0.0f},
        {"1E400", overflow, 0.0f},
        {"1E99999999999999999999999", overflow, 0.0f},
        // exponents past the range of 64-bit integers, which would wrap there
        {"1E9223372036854775808", overflow, 0.0f},
        {"1E18446744073709551616", overflow, 0.0f},
        {"1E18446744073709551617", overflow, 0.0f},
        {"1E-18446744073709551615", ok, 0.0f},
        // hexadecimal and octal, 16-bit two's complement below 65536
        {"&HFF", ok, 255.0f},
        {"&hff", ok, 255.0f},
        {"&HFFFF", ok, -1.0f},
        {"&H8000", ok, -32768.0f},
        {"&H7FFF", ok, 32767.0f},
        {"&H10000", ok, 65536.0f},
        {"&H" + std::string(300, '0') + "FF", ok, 255.0f},
        {"&H20000000000001", ok, 9007199254740992.0f},
        {"&HFFFFFF" + std::string(26, '0'), ok, FLT_MAX},
        {"&HFFFFFF8" + std::string(25, '0'), overflow, 0.0f},
        {"&H" + std::string(300, 'F'), overflow, 0.0f},
        {"&O17", ok, 15.0f},
        {"&000", ok, 0.0f},
        {"&H000", ok, 0.0f},
        {"&o17", ok, 15.0f},
        {"&17", ok, 15.0f},
        {"&777", ok, 511.0f},
        {"&O177777", ok, -1.0f},
        {"&O200000", ok, 65536.0f},
        {"&O3777777740000000000000000000000000000000000", ok, FLT_MAX},
        {"&O3777777760000000000000000000000000000000000", overflow, 0.0f},
        {"&" + std::string(400, '7'), overflow, 0.0f},
        {"  &HFF  ", ok, 255.0f},
        {"&H", refused, 0.0f},
        {"&", refused, 0.0f},
        {"&O", refused, 0.0f},
        {"&HG", refused, 0.0f},
        {"&HFG", refused, 0.0f},
        {"&H FF", refused, 0.0f},
        {"&HF F", refused, 0.0f},
        {"& 17", refused, 0.0f},
        {"&8", refused, 0.0f},
        {"&78", refused, 0.0f},
        {"&O9", refused, 0.0f},
        {"-&HFF", refused, 0.0f},
        {"&&", refused, 0.0f},
        // type marks
        {"12!", ok, 12.0f},
        {"12#", ok, 12.0f},
        {"1E3!", ok, 1000.0f},
        {"1.5#", ok, 1.5f},
        {"12 %  ", ok, 12.0f},
        {"32767%", ok, 32767.0f},
        {"-32768%", ok, -32768.0f},
        {"32768%", wrong_type, 0.0f},
        {"-32769%", wrong_type, 0.0f},
        {"1.5%", wrong_type, 0.0f},
        {"1.%", wrong_type, 0.0f},
        {"1E3%", wrong_type, 0.0f},
        {"2147483647&", ok, 2147483648.0f},
        {"-2147483648&", ok, -2147483648.0f},
        {"2147483648&", wrong_type, 0.0f},
        {"1E3&", wrong_type, 0.0f},
        {"1E39%", wrong_type, 0.0f},
        {"1E39#", overflow, 0.0f},
        {std::string(41, '9') + "%", wrong_type, 0.0f},
        {"1E400%", overflow, 0.0f},
        {"&HFFFF%", ok, -1.0f},
        {"&H10000%", wrong_type, 0.0f},
        {"&H7FFFFFFF&", ok, 2147483648.0f},
        {"&HFFFFFFFF&", wrong_type, 0.0f},
        {"&17!", ok, 15.0f},
        {"&HFF %", refused, 0.0f},
        {"12#!", refused, 0.0f},
        {"12%%", refused, 0.0f},
        {"12&H", refused, 0.0f},
        {"%", refused, 0.0f},
        {"!", refused, 0.0f},
        // refused shapes
        {"abc", refused, 0.0f},
        {"12abc", refused, 0.0f},
        {"1,2", refused, 0.0f},
        {"+", refused, 0.0f},
        {"-", refused, 0.0f},
        {".", refused, 0.0f},
        {"-.", refused, 0.0f},
        {"E5", refused, 0.0f},
        {"1E", refused, 0.0f},
        {"1E+", refused, 0.0f},
        {"1E!", refused, 0.0f},
        {"+-5", refused, 0.0f},
        {"1.2.3", refused, 0.0f},
        {"1E3.5", refused, 0.0f},
        {"1E3E4", refused, 0.0f},
        {"1E39abc", refused, 0.0f},
        {"12\r", refused, 0.0f},
        {std::string("1\0", 2), refused, 0.0f},
        {"1\xFF", refused, 0.0f},
        {"\x81", refused, 0.0f},
    };
}

TEST(ReadNumberReply, Table)
{
    for (const NumberCase& c : number_cases()) {
        SCOPED_TRACE(shown(c.reply));
        const NumberReply r = read_number_reply(c.reply);
        // Comparing the names instead of the enum values makes a failure print words such as
        // "overflow".
        EXPECT_STREQ(verdict_name(r.verdict), verdict_name(c.verdict));
        // The bits are compared because == takes -0 and +0 as equal; a reply "-0" that came back
        // as -0 would otherwise pass.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), std::bit_cast<std::uint32_t>(c.value))
            << "got " << r.value << ", want " << c.value;
    }
}

struct TextCase {
    std::string reply;
    bool accepted;
    std::string text;  // empty when refused
};

// "Grüße" in code page 437.
const std::string greeting = "Gr\x81\xE1"
                             "e";

// Only spaces and tabs are dropped at the end of an unquoted text, so "ja\n" keeps its line feed,
// while the same blanks behind a closing quote are ignored. A missing closing quote takes the rest
// of the line, with its commas and blanks. The last row gives explicit lengths, 5 and 3, because a
// plain literal would end at the NUL.
const TextCase text_cases[] = {
    {"", true, ""},
    {"   ", true, ""},
    {"\t\n ", true, ""},
    {"  j  ", true, "j"},
    {"J", true, "J"},
    {"\t\nja\t ", true, "ja"},
    {"a b", true, "a b"},
    {"ja\n", true, "ja\n"},
    {"a\"b", true, "a\"b"},
    {greeting, true, greeting},
    {"j,n", false, ""},
    {",", false, ""},
    {" ,x", false, ""},
    {"j ,", false, ""},
    {"\"a,b\"", true, "a,b"},
    {"  \"  a  \"  ", true, "  a  "},
    {"\"abc", true, "abc"},
    {"\"ab, ", true, "ab, "},
    {"\"\"", true, ""},
    {"\"", true, ""},
    {"\"ab\"\t\n", true, "ab"},
    {"\"ab\"x", false, ""},
    {"\"ab\" ,", false, ""},
    {"\"ab\"\"", false, ""},
    {std::string("\"a\0b\"", 5), true, std::string("a\0b", 3)},
};

TEST(ReadTextReply, Table)
{
    for (const TextCase& c : text_cases) {
        SCOPED_TRACE(shown(c.reply));
        const TextReply r = read_text_reply(c.reply);
        EXPECT_EQ(r.accepted, c.accepted);
        // Both sides go through shown() so that a mismatch in a NUL or a code page 437 byte is
        // readable in the message.
        EXPECT_EQ(shown(r.text), shown(c.text));
    }
}

// A random reply: any bytes, or a few bytes of those that numbers and texts
// are made of, or a decimal or &H number, now and then with one byte changed.
std::string random_reply(std::mt19937& rng, int kind)
{
    // Has the letters, signs, marks, comma, quote and blanks that the two parsers branch on, and x
    // as a character that fits no number.
    constexpr std::string_view alphabet = "0123456789+-.eEdDhHoOfF&!#%,\" \t\nx";
    constexpr std::string_view digits = "0123456789";
    constexpr std::string_view hex_digits = "0123456789ABCDEFabcdef";
    constexpr std::string_view blanks = " \t\n";
    constexpr std::string_view marks = "!#%&";
    // The rng is captured by reference, so each pick advances the one sequence that the whole test
    // draws from.
    const auto pick = [&rng](std::string_view from) { return from[rng() % from.size()]; };
    std::string reply;
    switch (kind) {
    case 0:
        // The length may be 0, which gives an empty reply; this kind and the next return early,
        // past the mark and the byte change at the end.
        reply.resize(rng() % 300);
        for (char& c : reply)
            c = static_cast<char>(rng() % 256);
        return reply;
    case 1:
        reply.resize(rng() % 10);
        for (char& c : reply)
            c = pick(alphabet);
        return reply;
    case 2: {
        if (rng() % 2)
            reply += pick("+-");
        // Mostly 1 to 12 characters, but about one time in eight up to 400, to reach numbers
        // beyond the range of single and double precision.
        const std::size_t length = 1 + rng() % (rng() % 8 == 0 ? 400 : 12);
        // The loop places the point before character i, and i stops at length - 1, so both length
        // and length + 1 mean no point. With length 3, a draw of 0, 1 or 2 places one and 3 does
        // not.
        const std::size_t point = rng() % 2 ? rng() % (length + 1) : length + 1;
        for (std::size_t i = 0; i < length; ++i) {
            if (i == point)
                reply += '.';
            reply += rng() % 6 == 0 ? pick(blanks) : pick(digits);
        }
        if (rng() % 2) {
            reply += pick("EeDd");
            if (rng() % 2)
                reply += pick("+-");
            // One to four exponent digits reach far past what a double holds, so both overflow and
            // underflow to zero come up.
            for (std::size_t i = 1 + rng() % 4; i > 0; --i)
                reply += pick(digits);
        }
        break;
    }
    default:
        // A bare "&" starts an octal number, yet hexadecimal digits follow in either case, so many
        // of these replies are refused at the first digit that is not octal.
        reply += rng() % 2 ? "&H" : "&";
        for (std::size_t i = 1 + rng() % 40; i > 0; --i)
            reply += pick(hex_digits);
        break;
    }
    if (rng() % 3 == 0)
        reply += pick(marks);
    // The modulo needs a reply that is not empty: kind 2 has appended at least one character and
    // the default kind at least the "&". The new byte can fall anywhere, including on the sign,
    // the "&" or the mark.
    if (rng() % 4 == 0)
        reply[rng() % reply.size()] = static_cast<char>(rng() % 256);
    return reply;
}

// Blanks around a reply never change a number, blanks before it never
// change a text, an accepted number is a finite single that is not -0, and
// an accepted text is a piece of the reply.
TEST(ReplyReaders, RandomReplies)
{
    // The seed is fixed and the standard defines the output of mt19937, so a failing reply comes
    // up again on the next run.
    std::mt19937 rng(20240611);
    int accepted_numbers = 0;
    for (int round = 0; round < 40000; ++round) {
        // The four kinds take turns, 10000 replies each.
        const std::string reply = random_reply(rng, round % 4);
        SCOPED_TRACE(shown(reply));

        const NumberReply n = read_number_reply(reply);
        if (n.verdict == ReplyVerdict::accepted) {
            ++accepted_numbers;
            ASSERT_TRUE(std::isfinite(n.value));
            ASSERT_LE(std::fabs(n.value), FLT_MAX);
            // -0 == 0 holds, so the sign bit has to be asked for separately.
            ASSERT_FALSE(n.value == 0 && std::signbit(n.value));
        } else {
            // A reply that is not accepted must carry exactly +0, even when a value was formed
            // before the check that failed.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(n.value), 0u);
        }
        // Blanks go on both sides here, since the number reader skips them before the number and
        // after its mark. A reply of blanks only stays blank and is still accepted as 0.
        const NumberReply padded = read_number_reply(" \t\n" + reply + "\n\t ");
        ASSERT_EQ(padded.verdict, n.verdict);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(padded.value), std::bit_cast<std::uint32_t>(n.value));

        const TextReply t = read_text_reply(reply);
        if (t.accepted) {
            // The reader only cuts at the ends and never changes a byte inside, so the text must
            // occur in the reply as it stands; an empty text is found at position 0.
            ASSERT_NE(reply.find(t.text), std::string::npos);
        } else {
            ASSERT_TRUE(t.text.empty());
        }
        // Blanks are added in front only. Behind the reply they could change the text: "ja"
        // followed by "\n\t " would be read as "ja\n", and an unclosed quote would take them all
        // in.
        const TextReply indented = read_text_reply("\n\t " + reply);
        ASSERT_EQ(indented.accepted, t.accepted);
        ASSERT_EQ(indented.text, t.text);
    }
    // The generator reaches the accepting paths, not only the refusals.
    EXPECT_GT(accepted_numbers, 5000);
}

}  // namespace
}  // namespace lampcore
