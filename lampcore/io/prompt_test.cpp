// SPDX-License-Identifier: MIT
// Prompts: the reply line editor, refused replies and the break key.
#include <gtest/gtest.h>

#include "io/io.h"
#include "machine/scan_codes.h"
#include "sim/sim_machine.h"

namespace lampcore {
namespace {

using sim::SimMachine;

const KeyText left(scan_key(scan::left)), right(scan_key(scan::right)), home(scan_key(scan::home)),
    end(scan_key(scan::end)), insert(scan_key(scan::insert)), del(scan_key(scan::del)), f1(scan_key(scan::f1));

class Prompt : public ::testing::Test {
protected:
    void SetUp() override { m.install(); }

    std::string line(int l)
    {
        std::string t = screen_row_text(screen(), l);
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    }

    void keys(std::initializer_list<KeyText> ks)
    {
        for (const auto& k : ks)
            m.keyboard.type(k);
    }

    SimMachine m;
};

TEST_F(Prompt, ReplyStandsBehindThePromptAndTheCursorGoesToTheNextLine)
{
    m.keyboard.type_all("600\r");
    EXPECT_EQ(ask_number("   Abstand      : "), 600.0f);
    EXPECT_EQ(line(1), "   Abstand      : 600");
    EXPECT_EQ(screen().line, 2);
    EXPECT_EQ(screen().column, 1);
    EXPECT_EQ(m.display.transcript, "   Abstand      : 600\n");
}

struct Refusal {
    const char* reply;
    std::vector<std::string> between;  // lines between the empty line and "Korrigieren Sie die Eingabe"
};

TEST_F(Prompt, RefusedRepliesAreAnsweredAndAskedAgain)
{
    const Refusal cases[] = {
        {"abc", {}},
        {"12abc", {}},
        {"1,2", {}},
        {"1E39",
         {"\x9A"
          "berlauf"}},
        {"32768%", {"Unvertr\x84gliche Datentypen"}},
    };
    for (const auto& c : cases) {
        m.install();
        m.keyboard.type_all(std::string(c.reply) + "\r7\r");
        EXPECT_EQ(ask_number("   Abstand      : "), 7.0f) << c.reply;
        std::vector<std::string> expected = {std::string("   Abstand      : ") + c.reply, ""};
        expected.insert(expected.end(), c.between.begin(), c.between.end());
        expected.push_back("Korrigieren Sie die Eingabe");
        expected.push_back("   Abstand      : 7");
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(line(static_cast<int>(i) + 1), expected[i]) << c.reply;
        EXPECT_EQ(screen().line, static_cast<int>(expected.size()) + 1);
    }
}

TEST_F(Prompt, TextRepliesAreReadAndCommasRefused)
{
    m.keyboard.type_all("j,n\r  j  \r");
    EXPECT_EQ(ask_text("   Intro ? (j/n): "), "j");
    EXPECT_EQ(line(3), "Korrigieren Sie die Eingabe");
    EXPECT_EQ(line(4), "   Intro ? (j/n):   j");
}

TEST_F(Prompt, EditingKeysChangeTheReply)
{
    // "12" Home "9" End Backspace "5" Left Left Delete -> "95"? Walk it through:
    // 12 -> Home, 9 -> "912" -> End, Backspace -> "91" -> 5 -> "915" -> Left Left -> at 1 -> Delete -> "95"
    keys({"1", "2", home, "9", end, "\b", "5", left, left, del, "\r"});
    EXPECT_EQ(ask_number("> "), 95.0f);
    EXPECT_EQ(line(1), "> 95");
}

TEST_F(Prompt, InsertSwitchesToOverwriteAndEscErases)
{
    keys({"1", "2", "3", home, insert, "4", "5", right, right, "6", "\x1b", "8", "\r"});
    EXPECT_EQ(ask_number("> "), 8.0f);
    keys({"1", "2", "3", home, insert, "4", "\r"});
    EXPECT_EQ(ask_number("> "), 423.0f);
    EXPECT_EQ(line(2), "> 423");
}

TEST_F(Prompt, ExtendedKeysOtherThanEditingKeysAreIgnored)
{
    keys({"4", f1, scan_key(scan::up), "2", "\r"});
    EXPECT_EQ(ask_number("> "), 42.0f);
}

TEST_F(Prompt, TabAndCtrlJGoIntoTheReplyAndOtherControlKeysDoNot)
{
    // Tab and Ctrl-J (LF) stand in the reply (blanks to the number); Ctrl-A
    // and Ctrl-B count for nothing.
    keys({"1", "\t", "2", "\n", "3", "\x01", "\x02", "4", "\r"});
    EXPECT_EQ(ask_number("> "), 1234.0f);
    EXPECT_EQ(line(1), "> 1\t2\n34");
}

TEST_F(Prompt, TheReplyHoldsAtMost255Characters)
{
    m.keyboard.type_all("0." + std::string(253, '1') + "9\r");  // the 9 is one too many
    EXPECT_FLOAT_EQ(ask_number(""), 1.0f / 9.0f);
    EXPECT_EQ(m.display.beeps, 1);
    // 255 characters from column 1 fill three lines and a quarter.
    EXPECT_EQ(line(4), std::string(15, '1'));
    EXPECT_EQ(screen().line, 5);
}

TEST_F(Prompt, ALongReplyOnTheLastLineScrollsTheWindow)
{
    for (int i = 0; i < 23; ++i)
        print_line("x");
    ASSERT_EQ(screen().line, 24);
    m.keyboard.type_all("0." + std::string(98, '2') + "\r");
    EXPECT_FLOAT_EQ(ask_number("> "), 2.0f / 9.0f);
    // prompt and reply take two lines: the window scrolled once for the
    // reply and once for the new line after it.
    EXPECT_EQ(line(22), "> 0." + std::string(76, '2'));
    EXPECT_EQ(line(23), std::string(22, '2'));
    EXPECT_EQ(line(24), "");
    EXPECT_EQ(screen().line, 24);
    EXPECT_EQ(line(25), "");
}

TEST_F(Prompt, AReplyEndingAtColumn80OfTheLastLineScrollsTheWindow)
{
    for (int i = 0; i < 23; ++i)
        print_line("x");
    ASSERT_EQ(screen().line, 24);
    // "> " and 78 characters fill line 24 to column 80: the cursor behind
    // the reply is past the window, so the window scrolls as the last
    // character is typed.
    const std::string shown = "> 0." + std::string(76, '3');
    m.keyboard.type_all(shown.substr(2));
    m.keyboard.type("\r");
    EXPECT_FLOAT_EQ(ask_number("> "), 1.0f / 3.0f);
    // As the last character was typed: the reply on line 23, the cursor
    // behind it at the start of line 24.
    const Screen& typed = m.display.last_changed;
    EXPECT_EQ(screen_row_text(typed, 23), shown);
    EXPECT_EQ(typed.line, 24);
    EXPECT_EQ(typed.column, 1);
    // Enter starts a new line below the cursor: the window scrolls again.
    EXPECT_EQ(line(22), shown);
    EXPECT_EQ(line(23), "");
    EXPECT_EQ(line(24), "");
    EXPECT_EQ(screen().line, 24);
    EXPECT_EQ(screen().column, 1);
    EXPECT_EQ(line(25), "");
}

TEST_F(Prompt, CtrlCStopsTheProgramBehindTheTypedText)
{
    m.keyboard.type_all("12\x03");
    EXPECT_THROW(ask_number("> "), ProgramEnd);
    EXPECT_EQ(line(1), "> 12*Unterbrochen*");
    EXPECT_EQ(line(2), "");
    EXPECT_EQ(screen().line, 2);
}

TEST_F(Prompt, CtrlCOnATerminalShowsTheKeyPrompt)
{
    m.keyboard.terminal = m.display.terminal = true;
    m.keyboard.type_all("\x03q");
    EXPECT_THROW(ask_text("> "), ProgramEnd);
    EXPECT_EQ(line(1), "> *Unterbrochen*");
    EXPECT_EQ(line(2), "Beliebige Taste zum Fortsetzen dr\x81"
                       "cken");
    EXPECT_EQ(screen().line, 3);
}

TEST_F(Prompt, PlainInputDeliversWholeLines)
{
    m.keyboard.line_mode = true;
    m.keyboard.lines = {"abc", "  6 00  "};
    EXPECT_EQ(ask_number("> "), 600.0f);
    EXPECT_EQ(m.display.transcript, "> abc\n\nKorrigieren Sie die Eingabe\n>   6 00  \n");
    m.keyboard.lines = {"1\x03"
                        "5"};
    EXPECT_THROW(ask_number("> "), ProgramEnd);
    EXPECT_EQ(line(5), "> 1*Unterbrochen*");
}

TEST_F(Prompt, EndOfInputAtAPromptEndsTheProgram)
{
    m.keyboard.type_all("12");
    EXPECT_THROW(ask_number("> "), InputEnded);
}

}  // namespace
}  // namespace lampcore
