// SPDX-License-Identifier: MIT
// Fuzz target: the number reply of the prompts.  Any bytes are a reply.
// Besides not crashing, the reading must keep these properties:
// - an accepted value is finite, within single precision, never -0;
// - blanks before and behind the reply change nothing;
// - a plain decimal number (sign, digits, point, E or D exponent, one type
//   mark) reads as the C library reads it, rounded to single precision,
//   with "Überlauf" beyond that range and the marks checked as documented;
// - &H and &O numbers of up to 15 digits read as their value, below 65536
//   as 16-bit two's complement.
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "io/reply.h"

namespace {

using lampcore::NumberReply;
using lampcore::ReplyVerdict;

std::string describe(const NumberReply& r)
{
    return std::string(verdict_name(r.verdict)) + " " + std::to_string(r.value);
}

bool same(const NumberReply& a, const NumberReply& b)
{
    // The same bits: -0 is not 0, and a NaN is the same NaN.
    return a.verdict == b.verdict && std::bit_cast<std::uint32_t>(a.value) == std::bit_cast<std::uint32_t>(b.value);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether c is one of the characters of set (never the byte 0).
bool is_one_of(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

// Takes an optional type mark at i; true when that ends the reply.
bool mark_ends_reply(std::string_view reply, std::size_t i, char& mark)
{
    mark = 0;
    if (i < reply.size() && is_one_of(reply[i], "!#%&"))
        mark = reply[i++];
    return i == reply.size();
}

// What a number that fits double precision must give with its type mark.
NumberReply expected_with_mark(double d, char mark, bool plain)
{
    if (mark == '%' && !(plain && d >= INT16_MIN && d <= INT16_MAX))
        return NumberReply{ReplyVerdict::wrong_type, 0};
    if (mark == '&' && !(plain && d >= INT32_MIN && d <= INT32_MAX))
        return NumberReply{ReplyVerdict::wrong_type, 0};
    if (std::fabs(d) > FLT_MAX)
        return NumberReply{ReplyVerdict::overflow, 0};
    float f = static_cast<float>(d);
    if (f == 0)
        f = 0;
    return NumberReply{ReplyVerdict::accepted, f};
}

// What a plain decimal reply without blanks must give, or nothing when the
// reply is not of that simple shape.
std::optional<NumberReply> expected_decimal(std::string_view reply)
{
    std::size_t i = 0;
    if (i < reply.size() && (reply[i] == '+' || reply[i] == '-'))
        ++i;
    std::size_t digits = 0;
    bool point = false;
    while (i < reply.size() && (is_digit(reply[i]) || (reply[i] == '.' && !point))) {
        if (reply[i] == '.')
            point = true;
        else
            ++digits;
        ++i;
    }
    if (digits == 0)
        return std::nullopt;
    bool exponent = false;
    std::string c_text{reply.substr(0, i)};
    if (i < reply.size() && is_one_of(reply[i], "eEdD")) {
        exponent = true;
        c_text += 'e';
        ++i;
        if (i < reply.size() && (reply[i] == '+' || reply[i] == '-'))
            c_text += reply[i++];
        std::size_t exponent_digits = 0;
        while (i < reply.size() && is_digit(reply[i])) {
            c_text += reply[i++];
            ++exponent_digits;
        }
        if (exponent_digits == 0)
            return std::nullopt;
    }
    char mark = 0;
    if (!mark_ends_reply(reply, i, mark))
        return std::nullopt;

    errno = 0;
    const double d = std::strtod(c_text.c_str(), nullptr);
    const bool too_large_for_double = std::isinf(d) || (errno == ERANGE && std::fabs(d) > 1);
    if (too_large_for_double)
        return NumberReply{ReplyVerdict::overflow, 0};
    return expected_with_mark(d, mark, !point && !exponent);
}

// What an &H, &O or & reply of at most 15 digits must give, or nothing when
// the reply is not of that shape.
std::optional<NumberReply> expected_radix(std::string_view reply)
{
    if (reply.empty() || reply[0] != '&')
        return std::nullopt;
    std::size_t i = 1;
    int base = 8;
    if (i < reply.size() && (reply[i] == 'H' || reply[i] == 'h')) {
        base = 16;
        ++i;
    } else if (i < reply.size() && (reply[i] == 'O' || reply[i] == 'o')) {
        ++i;
    }
    const std::size_t first = i;
    const char* valid = base == 16 ? "0123456789abcdefABCDEF" : "01234567";
    while (i < reply.size() && is_one_of(reply[i], valid))
        ++i;
    const std::size_t n = i - first;
    if (n == 0 || n > 15)
        return std::nullopt;
    char mark = 0;
    if (!mark_ends_reply(reply, i, mark))
        return std::nullopt;

    const std::string digits{reply.substr(first, n)};
    double d = static_cast<double>(std::strtoull(digits.c_str(), nullptr, base));
    if (d >= 32768 && d < 65536)
        d -= 65536;
    return expected_with_mark(d, mark, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const NumberReply r = lampcore::read_number_reply(reply);
    const std::string shown = fuzz::printable(reply);

    if (r.verdict == ReplyVerdict::accepted) {
        fuzz::expect(std::isfinite(r.value) && std::fabs(r.value) <= FLT_MAX, "value out of range for " + shown);
        fuzz::expect(!(r.value == 0 && std::signbit(r.value)), "-0 for " + shown);
    } else {
        fuzz::expect(r.value == 0, "refused reply with a value for " + shown);
    }

    const std::string padded = " \t" + std::string(reply) + " \n ";
    const NumberReply p = lampcore::read_number_reply(padded);
    fuzz::expect(same(r, p), "blanks around " + shown + " change " + describe(r) + " into " + describe(p));

    std::optional<NumberReply> want = expected_decimal(reply);
    if (!want)
        want = expected_radix(reply);
    if (want)
        fuzz::expect(same(r, *want), shown + " gives " + describe(r) + ", expected " + describe(*want));
    return 0;
}
