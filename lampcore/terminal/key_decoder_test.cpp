// SPDX-License-Identifier: MIT
// Key decoding: what the terminal sends for each key and the PC key text
// it becomes, and how the decoder waits for the rest of a sequence.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace lampcore {
namespace {

KeyText scan(int code) { return KeyText{'\0', static_cast<char>(code)}; }
KeyText ch(int byte) { return KeyText(1, static_cast<char>(byte)); }

// Every key the decoder makes of bytes that all arrive at once.
std::vector<KeyText> keys_of(std::string_view bytes, std::vector<TerminalKey> terminal_keys = {})
{
    KeyDecoder d(std::move(terminal_keys));
    d.feed(bytes, 0);
    std::vector<KeyText> keys;
    while (auto k = d.next(0))
        keys.push_back(*k);
    // Complete input leaves nothing waiting for more.
    EXPECT_FALSE(d.settle_deadline().has_value()) << "bytes left waiting";
    return keys;
}

struct Case {
    const char* name;
    std::string_view bytes;
    std::vector<KeyText> keys;
};

const Case cases[] = {
    // Character keys and the keys with control characters.
    {"letters and digits", "aZ1 ", {ch('a'), ch('Z'), ch('1'), ch(' ')}},
    {"Enter (CR)", "\r", {ch(13)}},
    {"Enter (LF)", "\n", {ch(13)}},
    {"Backspace (DEL)", "\x7f", {ch(8)}},
    {"Backspace (^H)", "\b", {ch(8)}},
    {"Tab", "\t", {ch(9)}},
    {"Ctrl-C", "\x03", {ch(3)}},
    {"Ctrl-2", std::string_view("\0", 1), {scan(3)}},
    {"several keys at once", "ab\x1b[Bc", {ch('a'), ch('b'), scan(80), ch('c')}},

    // UTF-8 into code page 437; characters it lacks are dropped.
    {"u umlaut", "\u00fc", {ch(0x81)}},
    {"U umlaut", "\u00dc", {ch(0x9A)}},
    {"sharp s", "\u00df", {ch(0xE1)}},
    {"a umlaut, o umlaut", "\u00e4\u00f6", {ch(0x84), ch(0x94)}},
    {"e acute, pound, one half", "\u00e9\u00a3\u00bd", {ch(0x82), ch(0x9C), ch(0xAB)}},
    {"alpha, degree, no-break space", "\u03b1\u00b0\u00a0", {ch(0xE0), ch(0xF8), ch(0xFF)}},
    {"euro sign dropped", "a\u20acb", {ch('a'), ch('b')}},
    {"emoji and CJK dropped", "\U0001F600\u65e5x", {ch('x')}},
    {"graphic glyphs are no typed characters", "\u263a", {}},
    {"invalid bytes dropped", "\xff\x80y", {ch('y')}},
    {"overlong forms dropped", "\xc1\xa1\xe0\x82\xb5y", {ch('y')}},  // "a" and the micro sign

    // Cursor keys: normal and application mode, rxvt.
    {"Up Down Right Left", "\x1b[A\x1b[B\x1b[C\x1b[D", {scan(72), scan(80), scan(77), scan(75)}},
    {"application cursor keys", "\x1bOA\x1bOB\x1bOC\x1bOD", {scan(72), scan(80), scan(77), scan(75)}},
    {"rxvt Shift cursor keys", "\x1b[a\x1b[d", {scan(72), scan(75)}},
    {"rxvt Ctrl cursor keys", "\x1bOa\x1bOd", {scan(141), scan(115)}},

    // Home, End and the editing keys.
    {"Home (xterm)", "\x1b[H\x1bOH", {scan(71), scan(71)}},
    {"End (xterm)", "\x1b[F\x1bOF", {scan(79), scan(79)}},
    {"Home End (VT220, Linux console)", "\x1b[1~\x1b[4~", {scan(71), scan(79)}},
    {"Home End (rxvt)", "\x1b[7~\x1b[8~", {scan(71), scan(79)}},
    {"Insert Delete", "\x1b[2~\x1b[3~", {scan(82), scan(83)}},
    {"Page Up Page Down", "\x1b[5~\x1b[6~", {scan(73), scan(81)}},

    // Function keys.
    {"F1-F4 (xterm)", "\x1bOP\x1bOQ\x1bOR\x1bOS", {scan(59), scan(60), scan(61), scan(62)}},
    {"F1-F4 (VT220)", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {scan(59), scan(60), scan(61), scan(62)}},
    {"F1-F5 (Linux console)",
     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {scan(59), scan(60), scan(61), scan(62), scan(63)}},
    {"F5-F10",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {scan(63), scan(64), scan(65), scan(66), scan(67), scan(68)}},
    {"F11 F12", "\x1b[23~\x1b[24~", {scan(133), scan(134)}},

    // Keys with Shift, Ctrl or Alt (xterm's modifier parameter).
    {"Shift-Up is Up", "\x1b[1;2A", {scan(72)}},
    {"Ctrl-Up", "\x1b[1;5A", {scan(141)}},
    {"Ctrl-Left Ctrl-Right", "\x1b[1;5D\x1b[1;5C", {scan(115), scan(116)}},
    {"Alt-Left", "\x1b[1;3D", {scan(155)}},
    {"Ctrl-Delete", "\x1b[3;5~", {scan(147)}},
    {"Ctrl-Home", "\x1b[1;5H", {scan(119)}},
    {"Shift-F1", "\x1b[1;2P", {scan(84)}},
    {"Shift-F1 (older xterm)", "\x1bO2P", {scan(84)}},
    {"Ctrl-F5", "\x1b[15;5~", {scan(98)}},
    {"Alt-F12", "\x1b[24;3~", {scan(140)}},
    {"Ctrl-Alt-F1 is Alt-F1", "\x1b[1;7P", {scan(104)}},
    {"Shift-Tab", "\x1b[Z", {scan(15)}},

    // Alt with a character key (Esc and the character).
    {"Alt-x Alt-Q", "\x1bx\x1bQ", {scan(45), scan(16)}},
    {"Alt-1 Alt-0",
     "\x1b"
     "1\x1b"
     "0",
     {scan(120), scan(129)}},

    // The numeric keypad in application mode.
    {"keypad Enter", "\x1bOM", {ch(13)}},
    {"keypad digits and operators", "\x1bOp\x1bOy\x1bOk\x1bOm", {ch('0'), ch('9'), ch('+'), ch('-')}},

    // Esc twice: the first one is the key.
    {"Esc before a sequence", "\x1b\x1b[A", {ch(27), scan(72)}},
    {"Esc before Enter", "\x1b\r", {ch(27), ch(13)}},

    // Sequences without a key are swallowed whole, nothing leaks.
    {"bracketed paste marks", "\x1b[200~p\x1b[201~", {ch('p')}},
    {"device attributes answer", "\x1b[?1;2cy", {ch('y')}},
    {"unknown tilde key", "\x1b[99~", {}},
    {"too long a number", "\x1b[12345~z", {ch('z')}},
    {"focus events", "\x1b[I\x1b[O", {}},
    {"Ctrl-F2", "\x1b[1;5Q", {scan(95)}},
    {"unknown modified key", "\x1b[1;5J", {}},
    {"three parameters", "\x1b[1;2;3A", {}},
    {"unknown SS3 key", "\x1bOZ", {}},
    {"Alt with a sign", "\x1b]", {}},
    {"sequence broken by a control byte", "\x1b[1\x03", {ch(3)}},
};

class KeyTable : public testing::TestWithParam<Case> {};

TEST_P(KeyTable, BytesBecomeKeyTexts)
{
    const Case& c = GetParam();
    EXPECT_EQ(keys_of(c.bytes), c.keys) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, testing::ValuesIn(cases), [](const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::to_string(info.index);
});

TEST(KeyDecoder, CtrlLettersAreOneToTwentySix)
{
    for (int b = 1; b <= 26; ++b) {
        // Ctrl-J is the line feed, which terminals also send for Enter.
        const int expected = b == 10 ? 13 : b;
        EXPECT_EQ(keys_of(std::string(1, static_cast<char>(b))), std::vector<KeyText>{ch(expected)}) << b;
    }
}

TEST(KeyDecoder, LoneEscIsTheKeyAfterTheTimeout)
{
    KeyDecoder d;
    d.feed("\x1b", 1000);
    EXPECT_FALSE(d.next(1000));
    ASSERT_TRUE(d.settle_deadline());
    EXPECT_EQ(*d.settle_deadline(), 1000 + escape_timeout_ns);
    EXPECT_FALSE(d.next(1000 + escape_timeout_ns - 1));
    EXPECT_EQ(d.next(1000 + escape_timeout_ns), ch(27));
    EXPECT_FALSE(d.settle_deadline());
}

// The documented 100 ms, in plain figures: an arrow key whose bytes come
// apart over a slow link is still the arrow key.
TEST(KeyDecoder, TheLoneEscTimeoutIs100Milliseconds)
{
    struct Case {
        std::int64_t rest_at_ns;  // when "[A" follows the Esc
        std::vector<KeyText> keys;
    };
    const Case cases[] = {
        {50'000'000, {scan(72)}},
        {99'000'000, {scan(72)}},
        {101'000'000, {ch(27), ch('['), ch('A')}},
        {150'000'000, {ch(27), ch('['), ch('A')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest_at_ns);
        KeyDecoder d;
        d.feed("\x1b", 0);
        // Looked at while the rest has not come yet.
        std::vector<KeyText> keys;
        if (auto key = d.next(c.rest_at_ns - 1))
            keys.push_back(*key);
        d.feed("[A", c.rest_at_ns);
        while (auto key = d.next(c.rest_at_ns))
            keys.push_back(*key);
        EXPECT_EQ(keys, c.keys);
    }
    // A lone Esc is the key from 100 ms on, not before.
    KeyDecoder d;
    d.feed("\x1b", 0);
    EXPECT_FALSE(d.next(99'999'999));
    EXPECT_EQ(d.next(100'000'000), ch(27));
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey)
{
    KeyDecoder d;
    d.feed("\x1b", 0);
    EXPECT_FALSE(d.next(1'000'000));
    d.feed("[2", 1'000'000);
    EXPECT_FALSE(d.next(2'000'000));
    d.feed("4~", 2'000'000);
    EXPECT_EQ(d.next(2'000'000), scan(134));
    EXPECT_FALSE(d.next(2'000'000));
}

TEST(KeyDecoder, EscSettledBeforeTheNextKeyArrivesStaysEsc)
{
    // Esc, and a letter typed long after it, are two keys even when both
    // are read together later.
    KeyDecoder d;
    d.feed("\x1b", 0);
    d.feed("x", 2 * escape_timeout_ns);
    EXPECT_EQ(d.next(2 * escape_timeout_ns), ch(27));
    EXPECT_EQ(d.next(2 * escape_timeout_ns), ch('x'));
}

TEST(KeyDecoder, EscAndLetterWithinTheTimeoutAreAlt)
{
    KeyDecoder d;
    d.feed("\x1b", 0);
    d.feed("a", escape_timeout_ns / 2);
    EXPECT_EQ(d.next(escape_timeout_ns / 2), scan(30));
}

TEST(KeyDecoder, UnfinishedSequenceIsSwallowedAfterTheTimeout)
{
    KeyDecoder d;
    d.feed("\x1b[1;", 0);
    EXPECT_FALSE(d.next(0));
    EXPECT_FALSE(d.next(escape_timeout_ns));
    EXPECT_FALSE(d.settle_deadline());
    d.feed("k", 3 * escape_timeout_ns);
    EXPECT_EQ(d.next(3 * escape_timeout_ns), ch('k'));
}

TEST(KeyDecoder, Utf8CharacterSplitAcrossReads)
{
    KeyDecoder d;
    d.feed("\xc3", 0);
    EXPECT_FALSE(d.next(0));
    d.feed("\x9c", 10);
    EXPECT_EQ(d.next(10), ch(0x9A));
}

TEST(KeyDecoder, UnfinishedUtf8IsDroppedAfterTheTimeout)
{
    KeyDecoder d;
    d.feed("\xe2\x82", 0);
    EXPECT_FALSE(d.next(escape_timeout_ns));
    EXPECT_FALSE(d.settle_deadline());
}

TEST(KeyDecoder, ClearForgetsKeysAndWaitingBytes)
{
    KeyDecoder d;
    d.feed("ab\x1b", 0);
    d.clear();
    EXPECT_FALSE(d.next(10 * escape_timeout_ns));
    EXPECT_FALSE(d.settle_deadline());
}

}  // namespace
}  // namespace lampcore

namespace lampcore {
namespace {

// The key strings of a terminal type, from its terminfo entry.
std::vector<TerminalKey> terminfo_keys(const char* term)
{
    std::string why;
    const auto caps = read_terminfo(term, why);
    EXPECT_TRUE(caps) << why;
    return caps ? caps->keys : std::vector<TerminalKey>{};
}

struct TerminfoCase {
    const char* term;
    std::string_view bytes;
    std::vector<KeyText> without;  // the keys of the built-in table alone
    std::vector<KeyText> with;     // with the terminal's key strings
};

TEST(KeyDecoder, TheTerminalsOwnKeyStringsAreAdded)
{
    const TerminfoCase cases[] = {
        // The Linux console's Shift-Tab is Esc and Tab.
        {"linux", "\x1b\t", {KeyText(1, '\x1b'), KeyText(1, '\t')}, {KeyText{'\0', 15}}},
        // A VT52's Up is Esc A, which is Alt-A elsewhere.
        {"vt52",
         "\x1b"
         "A",
         {KeyText{'\0', 30}},
         {KeyText{'\0', 72}}},
        // An application-mode cursor key stays what it was.
        {"xterm-256color", "\x1bOA", {KeyText{'\0', 72}}, {KeyText{'\0', 72}}},
    };
    for (const TerminfoCase& c : cases) {
        SCOPED_TRACE(c.term);
        EXPECT_EQ(keys_of(c.bytes), c.without);
        EXPECT_EQ(keys_of(c.bytes, terminfo_keys(c.term)), c.with);
    }
}

TEST(KeyDecoder, TheStartOfATerminalKeyStringWaitsForTheRest)
{
    KeyDecoder d({TerminalKey{"\x1b\t", KeyText{'\0', 15}}});
    d.feed("\x1b", 0);
    EXPECT_FALSE(d.next(0).has_value());
    d.feed("\t", 1000);
    EXPECT_EQ(d.next(1000), (KeyText{'\0', 15}));
}

}  // namespace
}  // namespace lampcore
