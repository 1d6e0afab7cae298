// SPDX-License-Identifier: MIT
// funkelwerk_a on a terminal it cannot draw the screen on (TERM=dumb, TERM
// unset), with standard output redirected while the keys come from the
// terminal, and in an 8-bit locale: what it writes, byte for byte, and the
// keys it takes one by one.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "pty_expect.h"

namespace lampcore {
namespace {

const std::string program = FUNKELWERK_A;

const std::string interval_prompt = "   Abstand (ist der Abstand zwischem jedem \u00DCbergang(600 = 1 sec.)):";
const std::string intro_prompt = "   Intro ? (j/n): ";

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file name of this test's own under the temporary folder.
std::string temp_file(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("funkelwerk-" + std::to_string(getpid()) + "-" + name)).string();
}

bool output_has(PtySession& s, std::string_view bytes)
{
    return s.wait_until([&] { return s.output().find(bytes) != std::string::npos; });
}

struct NoAddressing {
    const char* what;
    const char* term_entry;  // for PtyOptions::env
    const char* note;        // what the note on standard error says
};

TEST(PlainTerminal, WithoutCursorAddressingTheTranscriptHasNoEscapeSequence)
{
    const NoAddressing cases[] = {
        {"TERM=dumb", "TERM=dumb", "kann den Cursor nicht setzen"},
        {"TERM unset", "TERM", "TERM ist nicht gesetzt"},
        {"TERM unknown", "TERM=no-such-terminal", "steht nicht in der terminfo-Datenbank"},
    };
    for (const NoAddressing& c : cases) {
        SCOPED_TRACE(c.what);
        PtyOptions options;
        options.env = {c.term_entry};
        PtySession s(program, {}, options);
        ASSERT_TRUE(output_has(s, interval_prompt)) << s.output();
        // The reply is echoed as it is typed; an erased character is
        // blanked out by writing the line again.
        s.type("1x");
        ASSERT_TRUE(output_has(s, interval_prompt + "1x")) << s.output();
        s.type("\x7f");
        EXPECT_TRUE(s.wait_until([&] { return s.shows(interval_prompt + "1") && !s.shows("1x"); })) << s.screen_dump();
        s.type("\r");
        ASSERT_TRUE(output_has(s, intro_prompt)) << s.output();
        s.type("n\r");
        ASSERT_TRUE(output_has(s, "   B = Beenden")) << s.output();
        // Single keys without Enter: a pattern, then the farewell.
        s.type("q");
        s.type("b");
        ASSERT_TRUE(output_has(s, "programmed by Tavro")) << s.output();
        ASSERT_TRUE(output_has(s, "IRBA")) << s.output();
        s.type("x");
        expect_exit(s, 0);
        expect_modes_restored(s);
        const std::string& out = s.output();
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_NE(out.find(c.note), std::string::npos) << out;
        EXPECT_NE(out.find(interval_prompt + "1\r\n"), std::string::npos)
            << "the reply stands once, then the line ends";
        EXPECT_EQ(out.back(), '\n') << "the transcript ends with a new line";
    }
}

TEST(PlainTerminal, RedirectedOutputStillTakesSingleKeys)
{
    const std::string out_path = temp_file("redirected.txt");
    PtyOptions options;
    options.stdout_file = out_path;
    PtySession s(program, {}, options);
    s.type("1\rn\r");
    EXPECT_TRUE(s.wait_until([&] { return read_all(out_path).find("   B = Beenden") != std::string::npos; }))
        << read_all(out_path);
    // "b" alone, no Enter, ends the menu; the key after the picture the pause.
    s.type("b");
    EXPECT_TRUE(s.wait_until([&] { return read_all(out_path).find("IRBA") != std::string::npos; }))
        << read_all(out_path);
    s.type("x");
    expect_exit(s, 0);
    expect_modes_restored(s);
    const std::string out = read_all(out_path);
    EXPECT_NE(out.find(interval_prompt + "1\n" + intro_prompt + "n\n"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << "nothing drawn on the terminal";
    std::filesystem::remove(out_path);
}

// With only the keyboard a terminal, the failure stops end at once: the key
// prompt is for a user who sees the screen.
TEST(PlainTerminal, RedirectedOutputStopsWithoutAKeyPrompt)
{
    const struct {
        const char* typed;
        const char* report;
    } cases[] = {
        {"1E38\r", "\u00DCberlauf in Modul funkelwerk_a an Adresse "},
        {"\x03", "*Unterbrochen*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        const std::string out_path = temp_file("stopped.txt");
        PtyOptions options;
        options.stdout_file = out_path;
        PtySession s(program, {}, options);
        EXPECT_TRUE(s.wait_until([&] { return read_all(out_path).find("Abstand") != std::string::npos; }));
        s.type(c.typed);
        expect_exit(s, 0);
        expect_modes_restored(s);
        const std::string out = read_all(out_path);
        EXPECT_NE(out.find(c.report), std::string::npos) << out;
        EXPECT_EQ(out.find("Beliebige Taste"), std::string::npos) << out;
        std::filesystem::remove(out_path);
    }
}

// A German locale with the 8-bit code set ISO-8859-15, made with localedef
// into a folder of the test's own.
class Latin9Locale : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = temp_file("locales");
        std::filesystem::create_directories(folder_);
        const std::string command =
            "localedef -c -i de_DE -f ISO-8859-15 " + folder_ + "/de_DE.ISO-8859-15 >/dev/null 2>&1";
        [[maybe_unused]] const int rc = std::system(command.c_str());
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

    static PtyOptions options()
    {
        PtyOptions o = window_of(30, 100);
        o.code_set = "ISO-8859-15";
        o.env = {"LOCPATH=" + folder_, "LANG=de_DE.ISO-8859-15", "LC_ALL", "LC_CTYPE"};
        return o;
    }

    static bool made() { return std::filesystem::exists(folder_ + "/de_DE.ISO-8859-15/LC_CTYPE"); }

    static std::string folder_;
};

std::string Latin9Locale::folder_;

TEST_F(Latin9Locale, UmlautsAreOneByteOnScreenAndAtTheKeyboard)
{
    ASSERT_TRUE(made()) << "localedef made no ISO-8859-15 locale";
    const std::string trace = temp_file("latin9.trace");
    PtySession s(program, {"--lamps", "trace:" + trace}, options());
    // The terminal shows ISO-8859-15, where "Ü" is the byte 0xDC.
    ASSERT_TRUE(s.wait_for_row(4, interval_prompt)) << s.screen_dump();
    EXPECT_NE(s.output().find("\xDC"
                              "bergang"),
              std::string::npos);
    s.type("1\rn\r");
    ASSERT_TRUE(s.wait_for_text("   \u00DC = wechsel blinken")) << s.screen_dump();
    // "ü" typed as the one byte 0xFC starts the blinking of the halves.
    s.type("\xFC");
    EXPECT_TRUE(s.wait_until([&] {
        const std::string t = read_all(trace);
        return t.find(" 240\n") != std::string::npos && t.find(" 15\n") != std::string::npos;
    })) << read_all(trace);
    s.send_signal(SIGTERM);
    expect_exit(s, 128 + SIGTERM);
    expect_modes_restored(s);
    EXPECT_EQ(s.output().find('\xC3'), std::string::npos) << "no UTF-8 on an ISO-8859-15 terminal";
    std::filesystem::remove(trace);
}

}  // namespace
}  // namespace lampcore
