// SPDX-License-Identifier: MIT
// A show as systemd runs it, with standard error on the journal (the stream
// that JOURNAL_STREAM names): an output that fails during the run is told
// there at once, in one line, and the show goes on until it is stopped.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "child_process.h"

namespace funkelwerk_test {
namespace {

const std::string program = FUNKELWERK_A;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Journal, AnOutputThatFailsDuringAShowIsToldAtOnceInOneLineAndTheShowGoesOn)
{
    TempDir dir;
    const std::string journal = dir.file("journal");
    const std::string list = dir.file("show.txt");
    const std::string trace = dir.file("trace");
    std::ofstream(list) << "q 1m\na 10s\n";
    // Standard error on a file that JOURNAL_STREAM names by device and inode,
    // as systemd names its stream; past 4096 bytes the trace's writes fail
    // with EFBIG, as on a full disk.
    const std::string script = "exec 2>\"$1\"; JOURNAL_STREAM=$(stat -c %d:%i \"$1\"); export JOURNAL_STREAM; "
                               "exec /usr/bin/prlimit --fsize=4096 \"$2\" --virtual-time --playlist \"$3\" "
                               "--lamps \"trace:$4\"";
    Child show({"/bin/sh", "-c", script, "sh", journal, program, list, trace});
    const std::string line = "funkelwerk_a: Spurdatei " + trace + ": File too large\n";
    ASSERT_TRUE(eventually([&] { return read_file(journal) == line; })) << read_file(journal);
    EXPECT_TRUE(show.running()) << "the show ended with its output";
    EXPECT_EQ(std::filesystem::file_size(trace), 4096u);
    // Stopped as systemctl stop does: the end tells the failure once more.
    show.signal(SIGTERM);
    EXPECT_EQ(show.wait_exit(std::chrono::seconds(30)), 128 + SIGTERM);
    EXPECT_EQ(read_file(journal), line + line);
}

}  // namespace
}  // namespace funkelwerk_test
