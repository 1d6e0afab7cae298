// SPDX-License-Identifier: MIT
// The locale's code set: the glyphs of code page 437 in an 8-bit code set,
// one byte each and never a control character, stand-ins where the code set
// lacks a glyph, and typed bytes back to code page 437.
#include "machine/codeset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "machine/cp437.h"

namespace lampcore {
namespace {

struct CodesetGuard {
    ~CodesetGuard() { use_codeset("UTF-8"); }
};

std::string glyph(std::uint8_t cp437)
{
    std::string out;
    append_output_glyph(out, cp437);
    return out;
}

struct GlyphCase {
    const char* code_set;
    std::uint8_t cp437;
    std::string_view shown;
};

TEST(Codeset, GlyphsInAnEightBitCodeSet)
{
    CodesetGuard guard;
    const GlyphCase cases[] = {
        {"ISO-8859-15", 0x81, "\xFC"},  // ü
        {"ISO-8859-15", 0x9A, "\xDC"},  // Ü
        {"ISO-8859-15", 0xE1, "\xDF"},  // ß
        {"ISO-8859-15", 0xAB, "%"},     // ½ is missing from ISO-8859-15 ...
        {"ISO-8859-1", 0xAB, "\xBD"},   // ... but not from ISO-8859-1
        {"ISO-8859-15", 0xDB, "#"},     // full block: a lit lamp
        {"ISO-8859-15", 0xB0, "."},     // light shade: a dark lamp
        {"ISO-8859-15", 0xC4, "-"},     // box drawing
        {"ISO-8859-15", 0xB3, "|"},    {"ISO-8859-15", 0xC5, "+"}, {"ISO-8859-15", 0x18, "^"},  // arrow up
        {"ISO-8859-15", 0x00, " "},
    };
    for (const GlyphCase& c : cases) {
        ASSERT_TRUE(use_codeset(c.code_set)) << c.code_set;
        EXPECT_FALSE(codeset_is_utf8());
        EXPECT_EQ(glyph(c.cp437), c.shown) << c.code_set << " byte " << int(c.cp437);
    }
}

TEST(Codeset, EveryGlyphIsOnePrintableByte)
{
    CodesetGuard guard;
    for (const char* code_set : {"ISO-8859-1", "ISO-8859-15", "ISO-8859-2", "KOI8-R"}) {
        ASSERT_TRUE(use_codeset(code_set)) << code_set;
        for (int b = 0; b < 256; ++b) {
            const std::string g = glyph(static_cast<std::uint8_t>(b));
            ASSERT_EQ(g.size(), 1u) << code_set << " byte " << b;
            const auto c = static_cast<unsigned char>(g[0]);
            EXPECT_TRUE(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0 && std::string_view(code_set) != "KOI8-R"))
                << code_set << " byte " << b << " shows as control byte " << int(c);
            if (b != '?' && b != 0xA8) {  // "?" itself, and "¿" stands in as it
                EXPECT_NE(g, "?") << code_set << " byte " << b << " has no stand-in";
            }
        }
    }
}

TEST(Codeset, TypedBytesBecomeCodePage437)
{
    CodesetGuard guard;
    ASSERT_TRUE(use_codeset("ISO-8859-15"));
    // ü, Ü, ß and the euro sign, which code page 437 lacks.
    EXPECT_EQ(cp437_from_input("\xFC\xDC\xDF\xA4x"), "\x81\x9A\xE1x");
    char32_t cp = 0;
    EXPECT_EQ(decode_input_char("\xFC", cp), 1u);
    EXPECT_EQ(cp, U'\u00FC');
    EXPECT_EQ(output_from_utf8("Gr\u00FC\u00DFe \u2013 \u20AC"), "Gr\xFC\xDF"
                                                                 "e - \xA4");
}

TEST(Codeset, ControlCharactersOfTextStayControlCharactersInAnEightBitCodeSet)
{
    CodesetGuard guard;
    ASSERT_TRUE(use_codeset("ISO-8859-15"));
    // Tabs and line ends of texts (the help, the messages) are no glyphs.
    EXPECT_EQ(output_from_utf8("a\tb\nc\r\n\u00FC"), "a\tb\nc\r\n\xFC");
}

// The code set the locale of LC_ALL picks, with the locales made by
// localedef into a folder of the test's own.
class LocaleCodeset : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char name[] = "/tmp/funkelwerk-locales-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
        // The output is a path, so that nothing goes into the system's locale archive.
        for (const auto& [from, name] : {std::pair{"-i de_DE -f ISO-8859-15", "de_DE.ISO-8859-15"},
                                         std::pair{"-i ja_JP -f EUC-JP", "ja_JP.EUC-JP"}}) {
            const std::string command =
                std::string("localedef -c ") + from + " " + folder_ + "/" + name + " >/dev/null 2>&1";
            [[maybe_unused]] const int rc = std::system(command.c_str());
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
    void TearDown() override
    {
        unsetenv("LC_ALL");
        unsetenv("LOCPATH");
        std::setlocale(LC_CTYPE, "C");
        use_codeset("UTF-8");
    }

    // True when the program would write UTF-8 in the locale.
    static bool utf8_in(const char* locale)
    {
        setenv("LOCPATH", folder_.c_str(), 1);
        setenv("LC_ALL", locale, 1);
        use_locale_codeset();
        return codeset_is_utf8();
    }
    static bool made(const char* locale) { return std::filesystem::exists(folder_ + "/" + locale + "/LC_CTYPE"); }

    static std::string folder_;
};

std::string LocaleCodeset::folder_;

TEST_F(LocaleCodeset, TheCLocaleAndMultibyteCodeSetsStayWithUtf8AndEightBitOnesAreTaken)
{
    ASSERT_TRUE(made("de_DE.ISO-8859-15") && made("ja_JP.EUC-JP")) << "localedef made no locale in " << folder_;
    EXPECT_FALSE(utf8_in("de_DE.ISO-8859-15"));
    EXPECT_EQ(output_from_utf8("\u00FC"), "\xFC");
    EXPECT_TRUE(utf8_in("C")) << "the C locale";
    EXPECT_EQ(output_from_utf8("\u00FC"), "\u00FC");
    EXPECT_TRUE(utf8_in("POSIX"));
    EXPECT_TRUE(utf8_in("ja_JP.EUC-JP")) << "a multibyte code set other than UTF-8";
    EXPECT_EQ(output_from_utf8("\u00FC"), "\u00FC");
}

TEST(Codeset, UnknownCodeSetChangesNothing)
{
    CodesetGuard guard;
    EXPECT_FALSE(use_codeset("NO-SUCH-CODE-SET"));
    EXPECT_TRUE(codeset_is_utf8());
    EXPECT_EQ(glyph(0x81), "\u00FC");
}

}  // namespace
}  // namespace lampcore
