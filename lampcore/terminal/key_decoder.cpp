// SPDX-License-Identifier: MIT
// Decoding terminal key bytes into PC key texts.
#include "terminal/key_decoder.h"

#include "machine/codeset.h"
#include "machine/cp437.h"
#include "machine/scan_codes.h"

namespace lampcore {

namespace {

constexpr char esc = 0x1B;

// One escape sequence, without its leading Esc, and the key it stands for:
// the character ch, or (ch == 0) the key without a character of that scan
// code.
struct KeySequence {
    std::string_view bytes;
    char ch;
    std::uint8_t scan;
};

// clang-format off
constexpr KeySequence key_sequences[] = {
    // Cursor keys: normal and application cursor mode; rxvt's Shift and Ctrl forms.
    {"[A", 0, scan::up}, {"[B", 0, scan::down}, {"[C", 0, scan::right}, {"[D", 0, scan::left},
    {"OA", 0, scan::up}, {"OB", 0, scan::down}, {"OC", 0, scan::right}, {"OD", 0, scan::left},
    {"[a", 0, scan::up}, {"[b", 0, scan::down}, {"[c", 0, scan::right}, {"[d", 0, scan::left},
    {"Oa", 0, scan_row(scan::up).ctrl}, {"Ob", 0, scan_row(scan::down).ctrl},
    {"Oc", 0, scan_row(scan::right).ctrl}, {"Od", 0, scan_row(scan::left).ctrl},
    // Home and End: xterm, VT220 (Find and Select), Linux console, rxvt.
    {"[H", 0, scan::home}, {"[F", 0, scan::end}, {"OH", 0, scan::home}, {"OF", 0, scan::end},
    {"[1~", 0, scan::home}, {"[4~", 0, scan::end}, {"[7~", 0, scan::home}, {"[8~", 0, scan::end},
    // Insert, Delete, Page Up, Page Down.
    {"[2~", 0, scan::insert}, {"[3~", 0, scan::del}, {"[5~", 0, scan::page_up}, {"[6~", 0, scan::page_down},
    // F1 to F4: xterm, VT220; F1 to F5 of the Linux console.
    {"OP", 0, scan::f1}, {"OQ", 0, scan::f2}, {"OR", 0, scan::f3}, {"OS", 0, scan::f4},
    {"[11~", 0, scan::f1}, {"[12~", 0, scan::f2}, {"[13~", 0, scan::f3}, {"[14~", 0, scan::f4},
    {"[[A", 0, scan::f1}, {"[[B", 0, scan::f2}, {"[[C", 0, scan::f3}, {"[[D", 0, scan::f4}, {"[[E", 0, scan::f5},
    // F5 to F12.
    {"[15~", 0, scan::f5}, {"[17~", 0, scan::f6}, {"[18~", 0, scan::f7}, {"[19~", 0, scan::f8},
    {"[20~", 0, scan::f9}, {"[21~", 0, scan::f10}, {"[23~", 0, scan::f11}, {"[24~", 0, scan::f12},
    // Shift-Tab.
    {"[Z", 0, scan::shift_tab},
    // The numeric keypad in application mode.
    {"OM", '\r', 0}, {"OX", '=', 0}, {"Oj", '*', 0}, {"Ok", '+', 0}, {"Ol", ',', 0},
    {"Om", '-', 0}, {"On", '.', 0}, {"Oo", '/', 0},
    {"Op", '0', 0}, {"Oq", '1', 0}, {"Or", '2', 0}, {"Os", '3', 0}, {"Ot", '4', 0},
    {"Ou", '5', 0}, {"Ov", '6', 0}, {"Ow", '7', 0}, {"Ox", '8', 0}, {"Oy", '9', 0},
};
// clang-format on

// Alt with a letter (Esc and the letter from the terminal): the scan codes
// of A to Z on the PC keyboard.
constexpr std::uint8_t alt_letter_scans[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

const KeySequence* find_sequence(std::string_view bytes)
{
    for (const KeySequence& s : key_sequences)
        if (s.bytes == bytes)
            return &s;
    return nullptr;
}

KeyText key_of(const KeySequence& s) { return s.ch != 0 ? KeyText(1, s.ch) : scan_key(s.scan); }

// The scan code of a key without a character under xterm's modifier
// parameter m (1 + Shift 1 + Alt 2 + Ctrl 4).  Alt wins over Ctrl, Ctrl
// over Shift, as on the PC.
std::uint8_t modified_scan(std::uint8_t plain, int m)
{
    const int mods = m - 1;
    for (const ScanKey& k : scan_keys) {
        if (k.plain != plain)
            continue;
        if (mods & 2)
            return k.alt;
        if (mods & 4)
            return k.ctrl;
        if (mods & 1)
            return k.shift;
        return k.plain;
    }
    return plain;
}

// Reads a decimal number of at most three digits; -1 when there is none.
int read_number(std::string_view& text)
{
    int value = -1;
    std::size_t i = 0;
    while (i < text.size() && i < 3 && text[i] >= '0' && text[i] <= '9') {
        value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
        ++i;
    }
    if (i < text.size() && text[i] >= '0' && text[i] <= '9')
        return -1;
    text.remove_prefix(i);
    return value;
}

// The key of a complete sequence (without its Esc), with or without a
// modifier parameter; nullopt for a sequence without meaning here.
std::optional<KeyText> sequence_key(std::string_view seq)
{
    if (const KeySequence* s = find_sequence(seq))
        return key_of(*s);
    // Modified forms: "[1;mX", "[n;m~", and the older "OmX".
    const char intro = seq[0];
    const char final = seq.back();
    std::string_view params = seq.substr(1, seq.size() - 2);
    std::string base;
    int m = -1;
    if (intro == '[') {
        const int n = read_number(params);
        if (params.empty() || params[0] != ';')
            return std::nullopt;
        params.remove_prefix(1);
        m = read_number(params);
        if (!params.empty() || n < 0)
            return std::nullopt;
        base = final == '~' ? "[" + std::to_string(n) + "~" : std::string("[") + final;
        if (final != '~' && n != 1)
            return std::nullopt;
    } else {
        m = read_number(params);
        if (!params.empty())
            return std::nullopt;
        base = std::string("O") + final;
    }
    const KeySequence* s = find_sequence(base);
    if (s == nullptr && base[0] == '[' && final != '~')
        s = find_sequence(std::string("O") + final);  // F1 to F4: Esc O P unmodified
    if (s == nullptr || m < 1 || m > 16)
        return std::nullopt;
    if (s->ch != 0)
        return KeyText(1, s->ch);
    return scan_key(modified_scan(s->scan, m));
}

// Alt with a character key, sent as Esc and the character.
std::optional<KeyText> alt_key(char c)
{
    if (c >= 'a' && c <= 'z')
        return scan_key(alt_letter_scans[c - 'a']);
    if (c >= 'A' && c <= 'Z')
        return scan_key(alt_letter_scans[c - 'A']);
    if (c >= '1' && c <= '9')
        return scan_key(static_cast<std::uint8_t>(120 + (c - '1')));
    if (c == '0')
        return scan_key(129);
    if (c == '-')
        return scan_key(130);
    if (c == '=')
        return scan_key(131);
    return std::nullopt;
}

// A key string of the terminal's own at the start of bytes.  used is 0 and
// *wait true when bytes may be the start of one.
std::optional<DecodeStep> terminal_key(std::string_view bytes, bool settled, bool& wait,
                                       const std::vector<TerminalKey>& terminal_keys)
{
    for (const TerminalKey& k : terminal_keys) {
        if (bytes.starts_with(k.bytes))
            return DecodeStep{k.bytes.size(), k.key};
        if (!settled && std::string_view(k.bytes).starts_with(bytes))
            wait = true;
    }
    return std::nullopt;
}

// A sequence that starts with Esc.
DecodeStep decode_escape(std::string_view bytes, bool settled, const std::vector<TerminalKey>& terminal_keys)
{
    bool wait = false;
    if (auto step = terminal_key(bytes, settled, wait, terminal_keys))
        return *step;
    if (wait)
        return DecodeStep{};
    if (bytes.size() == 1)
        return settled ? DecodeStep{1, KeyText(1, esc)} : DecodeStep{};
    const char b1 = bytes[1];
    if (b1 == '[' || b1 == 'O') {
        std::size_t i = 2;
        if (b1 == '[' && i < bytes.size() && bytes[i] == '[') {
            // The Linux console's F1 to F5: Esc [ [ and one letter.
            ++i;
        } else {
            while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F)
                ++i;
            while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F)
                ++i;
        }
        if (i >= bytes.size())
            return settled ? DecodeStep{bytes.size(), std::nullopt} : DecodeStep{};
        const auto final = static_cast<unsigned char>(bytes[i]);
        if (final < 0x40 || final > 0x7E)
            return DecodeStep{i, std::nullopt};  // broken off: swallow what came
        return DecodeStep{i + 1, sequence_key(bytes.substr(1, i))};
    }
    if (b1 == esc)
        return DecodeStep{1, KeyText(1, esc)};
    if (b1 >= 0x20 && b1 <= 0x7E)
        return DecodeStep{2, alt_key(b1)};
    return DecodeStep{1, KeyText(1, esc)};
}

// A character of the locale's code set.
DecodeStep decode_character(std::string_view bytes, bool settled)
{
    char32_t cp = 0;
    const std::size_t used = decode_input_char(bytes, cp);
    if (used == 0)
        return settled ? DecodeStep{bytes.size(), std::nullopt} : DecodeStep{};
    const int b = cp == 0xFFFD ? -1 : cp437_from_unicode(cp);
    if (b < 0)
        return DecodeStep{used, std::nullopt};
    return DecodeStep{used, KeyText(1, static_cast<char>(b))};
}

}  // namespace

DecodeStep decode_key(std::string_view bytes, bool settled, const std::vector<TerminalKey>& terminal_keys)
{
    if (bytes.empty())
        return {};
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    switch (b0) {
    case 0x1B: return decode_escape(bytes, settled, terminal_keys);
    case 0x00: return DecodeStep{1, scan_key(scan::ctrl_at)};
    case 0x0A:
    case 0x0D: return DecodeStep{1, KeyText(1, '\r')};
    case 0x08:
    case 0x7F: return DecodeStep{1, KeyText(1, '\b')};
    default: break;
    }
    if (b0 < 0x80)
        return DecodeStep{1, KeyText(1, static_cast<char>(b0))};
    return decode_character(bytes, settled);
}

void KeyDecoder::compact()
{
    if (pos_ < 4096 || pos_ < waiting_.size() / 2)
        return;
    waiting_.erase(0, pos_);
    for (std::size_t& end : settled_ends_)
        end -= pos_;
    pos_ = 0;
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ns)
{
    if (bytes.empty())
        return;
    // The bytes waiting now settled before these came: they are decoded on
    // their own, as if the decoder had looked at them in the gap.
    if (pos_ < waiting_.size() && now_ns - last_arrival_ns_ >= escape_timeout_ns)
        settled_ends_.push_back(waiting_.size());
    compact();
    waiting_.append(bytes);
    last_arrival_ns_ = now_ns;
}

std::optional<KeyText> KeyDecoder::next(std::int64_t now_ns)
{
    const std::string_view all(waiting_);
    while (pos_ < all.size()) {
        while (!settled_ends_.empty() && settled_ends_.front() <= pos_)
            settled_ends_.pop_front();
        const DecodeStep step =
            settled_ends_.empty()
                ? decode_key(all.substr(pos_), now_ns - last_arrival_ns_ >= escape_timeout_ns, terminal_keys_)
                : decode_key(all.substr(pos_, settled_ends_.front() - pos_), true, terminal_keys_);
        if (step.used == 0)
            break;
        pos_ += step.used;
        if (step.key)
            return step.key;
    }
    compact();
    return std::nullopt;
}

void KeyDecoder::clear()
{
    waiting_.clear();
    pos_ = 0;
    settled_ends_.clear();
}

std::optional<std::int64_t> KeyDecoder::settle_deadline() const
{
    if (pos_ == waiting_.size())
        return std::nullopt;
    return last_arrival_ns_ + escape_timeout_ns;
}

}  // namespace lampcore
