// SPDX-License-Identifier: MIT
// Reading numbers and texts out of the reply lines typed at the prompts.
//
// Choices made here where a reply could be read more than one way:
// - In a decimal number blanks are skipped everywhere, also between the
//   number and its type mark ("12 %" is 12 with the mark "%").  In the &H, &O
//   and & forms nothing may stand between "&" and the last digit, and a type
//   mark must follow the last digit directly ("&HFF%" yes, "&HFF %" no).
// - A sign belongs to the decimal form only: "-&HFF" is refused.
// - The &H, &O and & forms count as plain digits for the marks "%" and "&";
//   the value after the 16-bit two's-complement rule must lie in the mark's
//   range: "&HFFFF%" is -1, "&H10000%" and "&HFFFFFFFF&" do not fit.
// - The checks come in this order: the shape of the reply (refused), a
//   number too large for double precision (overflow), the type mark
//   (wrong_type), a number too large for single precision (overflow).
// - A zero, however it was typed ("-0", "-1E-50"), is the value +0.
// - An unquoted text keeps a double quote that stands inside it; blanks
//   dropped at its end are spaces and tabs.
#include "io/reply.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace lampcore {
namespace {

// Exponents beyond this are kept at it; the value is far out of range then.
constexpr long long exponent_limit = 1'000'000'000;

// A number of more significant hexadecimal or octal digits than this is
// beyond double precision.
constexpr std::size_t max_hex_digits = 260;
constexpr std::size_t max_octal_digits = 350;

// Blanks inside a reply line: blank, tab and line feed.
bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_octal_digit(unsigned char c) { return c >= '0' && c <= '7'; }

bool is_hex_digit(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_type_mark(unsigned char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

// The byte at pos, or 0 past the end (0 is no character of the grammar).
unsigned char byte_at(std::string_view text, std::size_t pos)
{
    return pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0;
}

// The first position at or after pos that holds no blank.
std::size_t skip_blanks(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && is_blank(static_cast<unsigned char>(text[pos])))
        ++pos;
    return pos;
}

// A number formed in double precision; too_large when it is beyond it.
struct DoubleValue {
    bool too_large = false;
    double value = 0;
};

// What the scan of one number found.
struct ScannedNumber {
    bool well_formed = false;
    std::size_t end = 0;  // position after the number and its mark
    char mark = 0;        // '!', '#', '%', '&' or 0
    bool plain = false;   // digits only: no decimal point, no exponent
    DoubleValue number;
};

// The correctly rounded double of digits * 10^scale, for digits 0-9.
DoubleValue decimal_value(std::string digits, long long scale)
{
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return {};
    digits.erase(0, first);
    const std::size_t last = digits.find_last_not_of('0');
    scale += static_cast<long long>(digits.size() - 1 - last);
    digits.erase(last + 1);

    // The decimal exponent of the leading digit settles the far cases.
    const long long leading_exponent = scale + static_cast<long long>(digits.size()) - 1;
    if (leading_exponent > 400)
        return {true, 0};
    if (leading_exponent < -400)
        return {};

    std::string text = std::move(digits);
    text += 'e';
    text += std::to_string(scale);
    double value = 0;
    const auto [ptr, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
    if (ec == std::errc::result_out_of_range) {
        if (leading_exponent > 0)
            return {true, 0};
        return {};
    }
    if (ec != std::errc() || ptr != text.data() + text.size() || std::isinf(value))
        return {true, 0};
    return {false, value};
}

// The digits without their leading zeros.
std::string_view without_leading_zeros(std::string_view digits)
{
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// The correctly rounded double of a string of hexadecimal digits.
DoubleValue hex_value(std::string_view digits)
{
    digits = without_leading_zeros(digits);
    if (digits.empty())
        return {};
    if (digits.size() > max_hex_digits)
        return {true, 0};
    double value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::hex);
    if (ec != std::errc() || ptr != digits.data() + digits.size() || std::isinf(value))
        return {true, 0};
    return {false, value};
}

// The correctly rounded double of a string of octal digits.
DoubleValue octal_value(std::string_view digits)
{
    digits = without_leading_zeros(digits);
    if (digits.size() > max_octal_digits)
        return {true, 0};

    // Regroup the bits, three to an octal digit, four to a hexadecimal one,
    // counting from the lowest bit.
    std::string bits;
    for (const char c : digits) {
        const int d = c - '0';
        bits += (d & 4) ? '1' : '0';
        bits += (d & 2) ? '1' : '0';
        bits += (d & 1) ? '1' : '0';
    }
    bits.insert(0, (4 - bits.size() % 4) % 4, '0');
    std::string hex;
    for (std::size_t i = 0; i < bits.size(); i += 4) {
        const int nibble =
            (bits[i] - '0') * 8 + (bits[i + 1] - '0') * 4 + (bits[i + 2] - '0') * 2 + (bits[i + 3] - '0');
        hex += "0123456789abcdef"[nibble];
    }
    return hex_value(hex);
}

// Scans a decimal number from pos: sign, digits and point, exponent and
// type mark, skipping blanks anywhere.
ScannedNumber scan_decimal(std::string_view reply, std::size_t pos)
{
    ScannedNumber scan;
    bool negative = false;
    if (byte_at(reply, pos) == '+' || byte_at(reply, pos) == '-') {
        negative = byte_at(reply, pos) == '-';
        ++pos;
    }

    std::string digits;
    long long fraction_digits = 0;
    bool point = false;
    for (;; ++pos) {
        const unsigned char c = byte_at(reply, pos);
        if (is_digit(c)) {
            digits += static_cast<char>(c);
            if (point)
                ++fraction_digits;
        } else if (c == '.' && !point) {
            point = true;
        } else if (!is_blank(c)) {
            break;
        }
    }
    if (digits.empty())
        return scan;

    bool exponent_part = false;
    long long exponent = 0;
    const unsigned char letter = byte_at(reply, pos);
    if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
        exponent_part = true;
        pos = skip_blanks(reply, pos + 1);
        bool exponent_negative = false;
        if (byte_at(reply, pos) == '+' || byte_at(reply, pos) == '-') {
            exponent_negative = byte_at(reply, pos) == '-';
            ++pos;
        }
        bool exponent_digit = false;
        for (;; ++pos) {
            const unsigned char c = byte_at(reply, pos);
            if (is_digit(c)) {
                exponent_digit = true;
                exponent = std::min(exponent * 10 + (c - '0'), exponent_limit);
            } else if (!is_blank(c)) {
                break;
            }
        }
        if (!exponent_digit)
            return scan;
        if (exponent_negative)
            exponent = -exponent;
    }

    pos = skip_blanks(reply, pos);
    if (is_type_mark(byte_at(reply, pos))) {
        scan.mark = static_cast<char>(reply[pos]);
        ++pos;
    }

    scan.well_formed = true;
    scan.end = pos;
    scan.plain = !point && !exponent_part;
    scan.number = decimal_value(std::move(digits), exponent - fraction_digits);
    if (negative)
        scan.number.value = -scan.number.value;
    return scan;
}

// Scans an &H hexadecimal or &O / & octal number from the "&" at pos,
// with a type mark right behind its digits.
ScannedNumber scan_radix(std::string_view reply, std::size_t pos)
{
    ScannedNumber scan;
    ++pos;
    const unsigned char letter = byte_at(reply, pos);
    const bool hex = letter == 'H' || letter == 'h';
    if (hex || letter == 'O' || letter == 'o')
        ++pos;
    const std::size_t first = pos;
    while (pos < reply.size() && (hex ? is_hex_digit(byte_at(reply, pos)) : is_octal_digit(byte_at(reply, pos))))
        ++pos;
    if (pos == first)
        return scan;
    const std::string_view digits = reply.substr(first, pos - first);

    if (is_type_mark(byte_at(reply, pos))) {
        scan.mark = static_cast<char>(reply[pos]);
        ++pos;
    }

    scan.well_formed = true;
    scan.end = pos;
    scan.plain = true;
    scan.number = hex ? hex_value(digits) : octal_value(digits);
    // Below 65536 the digits are a 16-bit two's-complement number.
    if (!scan.number.too_large && scan.number.value >= 32768 && scan.number.value < 65536) {
        scan.number.value -= 65536;
    }
    return scan;
}

// Whether the number fits the type mark behind it.
bool fits_mark(const ScannedNumber& scan)
{
    const double v = scan.number.value;
    switch (scan.mark) {
    case '%': return scan.plain && v >= INT16_MIN && v <= INT16_MAX;
    case '&': return scan.plain && v >= INT32_MIN && v <= INT32_MAX;
    default: return true;
    }
}

}  // namespace

NumberReply read_number_reply(std::string_view reply)
{
    const std::size_t start = skip_blanks(reply, 0);
    if (start == reply.size())
        return {ReplyVerdict::accepted, 0};

    const ScannedNumber scan = reply[start] == '&' ? scan_radix(reply, start) : scan_decimal(reply, start);
    if (!scan.well_formed || skip_blanks(reply, scan.end) != reply.size())
        return {ReplyVerdict::refused, 0};
    if (scan.number.too_large)
        return {ReplyVerdict::overflow, 0};
    if (!fits_mark(scan))
        return {ReplyVerdict::wrong_type, 0};
    if (std::fabs(scan.number.value) > FLT_MAX)
        return {ReplyVerdict::overflow, 0};

    float value = static_cast<float>(scan.number.value);
    if (value == 0)
        value = 0;
    return {ReplyVerdict::accepted, value};
}

TextReply read_text_reply(std::string_view reply)
{
    const std::size_t start = skip_blanks(reply, 0);
    const std::string_view rest = reply.substr(start);

    if (!rest.empty() && rest.front() == '"') {
        const std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos)
            return {true, std::string(rest.substr(1))};
        if (skip_blanks(rest, close + 1) != rest.size())
            return {};
        return {true, std::string(rest.substr(1, close - 1))};
    }

    if (rest.find(',') != std::string_view::npos)
        return {};
    const std::size_t last = rest.find_last_not_of(" \t");
    if (last == std::string_view::npos)
        return {true, std::string()};
    return {true, std::string(rest.substr(0, last + 1))};
}

const char* verdict_name(ReplyVerdict verdict)
{
    switch (verdict) {
    case ReplyVerdict::accepted: return "accepted";
    case ReplyVerdict::refused: return "refused";
    case ReplyVerdict::overflow: return "overflow";
    case ReplyVerdict::wrong_type: return "wrong_type";
    }
    return "?";
}

}  // namespace lampcore
