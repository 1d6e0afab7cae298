// SPDX-License-Identifier: MIT
// The installation as a user gets it: `cmake --install` into a fresh prefix,
// the three programs there naming their variant, the manual page under each
// program's name, and the page saying what the programs show.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "machine/cp437.h"
#include "variant_a/variant_a.h"
#include "variant_b/variant_b.h"

namespace lampcore {
namespace {

namespace fs = std::filesystem;

struct Output {
    int exit_code = -1;
    std::string text;  // standard output and standard error
};

// Runs a shell command and collects what it prints.
Output run(const std::string& command)
{
    Output out;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.text.append(buf, n);
    const int status = ::pclose(pipe);
    out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class Install : public ::testing::Test {
protected:
    // One prefix for all tests of the suite, installed once.
    static void SetUpTestSuite()
    {
        char dir[] = "/tmp/funkelwerk-install-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        prefix = dir;
        installed = run(std::string("'") + FUNKELWERK_CMAKE + "' --install '" + FUNKELWERK_BUILD_DIR + "' --prefix " +
                        quoted(prefix));
    }
    static void TearDownTestSuite() { fs::remove_all(prefix); }

    void SetUp() override { ASSERT_EQ(installed.exit_code, 0) << installed.text; }

    // The manual page as man shows it, found by name below the prefix, in a
    // UTF-8 locale whatever the caller's is (in the C locale man writes "Ä"
    // as "A").
    static Output man(const std::string& name)
    {
        return run("LC_ALL=C.UTF-8 MANPATH=" + quoted(prefix / "share/man") + " MANWIDTH=100 man -P cat " + name);
    }

    static fs::path prefix;
    static Output installed;
};

fs::path Install::prefix;
Output Install::installed;

TEST_F(Install, TheThreeProgramsAreInstalledAndNameTheirVariant)
{
    for (const char* v : {"a", "b", "c"}) {
        const fs::path program = prefix / "bin" / (std::string("funkelwerk_") + v);
        ASSERT_TRUE(fs::exists(program)) << program;
        EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
        const Output help = run(quoted(program) + " --help");
        EXPECT_EQ(help.exit_code, 0) << help.text;
        const std::string variant = std::string("Variante ") + static_cast<char>(v[0] - 'a' + 'A');
        EXPECT_NE(help.text.find(variant), std::string::npos) << help.text;
    }
}

TEST_F(Install, TheManualPageOpensUnderEachProgramsName)
{
    for (const char* name : {"funkelwerk", "funkelwerk_a", "funkelwerk_b", "funkelwerk_c"}) {
        const Output page = man(name);
        EXPECT_EQ(page.exit_code, 0) << name << ": " << page.text;
        EXPECT_NE(page.text.find("funkelwerk_a, funkelwerk_b, funkelwerk_c - Lauflicht"), std::string::npos)
            << name << ": " << page.text.substr(0, 400);
    }
}

TEST_F(Install, TheManualPageFormatsWithoutWarnings)
{
    const Output check = run(std::string("groff -man -ww -z -K utf8 '") + FUNKELWERK_MAN_PAGE + "'");
    EXPECT_EQ(check.exit_code, 0);
    EXPECT_EQ(check.text, "");
}

TEST_F(Install, TheManualPageQuotesThePromptsAndLabelsOfThePrograms)
{
    const std::string page = man("funkelwerk").text;
    // The long prompts stand on lines of their own, exactly as shown.
    for (std::string_view text :
         {std::string_view(variant_a::interval_prompt), std::string_view(variant_a::code_prompt)})
        EXPECT_NE(page.find(" " + utf8_from_cp437(text) + "\n"), std::string::npos) << utf8_from_cp437(text);
    // The short ones are quoted in the text, blanks and all.
    for (std::string_view text : {std::string_view(variant_b::start_prompt), std::string_view(variant_b::speed_prompt),
                                  std::string_view(variant_b::code_prompt)})
        EXPECT_NE(page.find("\"" + utf8_from_cp437(text) + "\""), std::string::npos) << utf8_from_cp437(text);
    for (const char* label : {"\"wechsel blinken\"", "\"Symetrisches blinken\"", "\"programmed by Tavro\"", "\"IRBA\"",
                              "\"   Intro ? (j/n): \""})
        EXPECT_NE(page.find(label), std::string::npos) << label;
}

TEST_F(Install, TheManualPageNamesEveryOptionAndLampOutputOfTheHelp)
{
    const std::string page = man("funkelwerk").text;
    const Output help = run(quoted(prefix / "bin" / "funkelwerk_a") + " --help");
    std::istringstream lines(help.text);
    std::string line;
    int named = 0;
    while (std::getline(lines, line)) {
        // "  --option ..." and, for --lamps, "<31 blanks>output ...".
        const bool option = line.rfind("  --", 0) == 0;
        const bool output = line.size() > 31 && line.find_first_not_of(' ') == 31;
        if (!option && !output)
            continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        EXPECT_NE(page.find(first), std::string::npos) << first << " is missing from the manual page";
        ++named;
    }
    EXPECT_GE(named, 5) << help.text;
}

}  // namespace
}  // namespace lampcore
