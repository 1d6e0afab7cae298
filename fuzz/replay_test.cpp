// SPDX-License-Identifier: MIT
// Replays the committed corpus and the kept findings of one fuzz target
// through its entry point, so that the normal build checks them on every
// test run.  A case fails when a property check of the target fails on it;
// a crash or a sanitizer report fails the test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace fuzz {

namespace {

// What a failed check throws during the replay.
struct CheckFailed {
    std::string what;
};

// The files of a case folder, in name order.
std::vector<std::filesystem::path> cases_in(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(dir))
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs every case of a folder; returns how many there were.
std::size_t replay(const std::filesystem::path& dir)
{
    const std::vector<std::filesystem::path> files = cases_in(dir);
    for (const auto& file : files) {
        const std::string input = contents(file);
        try {
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        } catch (const CheckFailed& f) {
            ADD_FAILURE() << file.string() << ": " << f.what;
        }
    }
    return files.size();
}

// The findings come first: a fixed fault that comes back shows there.
TEST(FUZZ_SUITE, TheKeptFindingsAndTheCorpusKeepEveryProperty)
{
    replay(FUZZ_REGRESSION_DIR);
    EXPECT_GT(replay(FUZZ_CORPUS_DIR), 0u) << "no corpus in " << FUZZ_CORPUS_DIR;
}

}  // namespace

void failure(const std::string& what) { throw CheckFailed{what}; }

}  // namespace fuzz
