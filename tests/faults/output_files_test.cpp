// SPDX-License-Identifier: MIT
// The files of the trace and waveform outputs under the real funkelwerk_a:
// an output that fails to open, a file that an option reads, a second
// program on the same file, and FIFOs with no reader, a late one and one
// that stops reading.  A refusal is exit status 2 with every file as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;

const std::string program = FUNKELWERK_A;

// The temporary stream is closed at the end of the statement, so the text is on file before a
// program is started on it. An existing file is replaced, not appended to.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Follows symbolic links, and takes every failure of stat for an absent file.
bool exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The failing output stands last on purpose: the two before it could be opened, so the refusal
// must come without having emptied the kept file or created the fresh one.
TEST(OutputFiles, AnOutputThatFailsToOpenLeavesEveryFileAsItWas)
{
    TempDir dir;
    const std::string kept = dir.file("kept.trace");
    const std::string fresh = dir.file("fresh.vcd");
    for (const std::string& failing : {"parport:" + dir.file("kein-port"), "vcd:" + dir.file("kein/ordner.vcd")}) {
        // Written anew in each round, so damage done in one round is not reported again in the
        // next.
        write_text(kept, "die Spur von gestern\n");
        const RunResult r = run_to_end(
            {program, "--lamps", "trace:" + kept, "--lamps", "vcd:" + fresh, "--lamps", failing}, "600\nn\nb");
        EXPECT_EQ(r.exit_code, 2) << failing;
        // Nothing on stdout means that the refusal came before the first question, although input
        // was ready.
        EXPECT_EQ(r.out, "") << failing;
        EXPECT_NE(r.err, "") << failing;
        EXPECT_EQ(read_file(kept), "die Spur von gestern\n") << failing;
        EXPECT_FALSE(exists(fresh)) << failing << ": a file was made for a run that never started";
    }
}

TEST(OutputFiles, AFileThatAnOptionReadsIsNoOutput)
{
    TempDir dir;
    const std::string patterns = dir.file("muster.txt");
    const std::string playlist = dir.file("liste.txt");
    write_text(patterns, "muster Welle\ntaste x\n10000000\n");
    write_text(playlist, "einmal\nq 1s\n");
    // Any path to the file: itself, a hard link, a symbolic link.
    ASSERT_EQ(link(patterns.c_str(), dir.file("hart").c_str()), 0);
    // A symbolic link has an inode of its own and must be followed to find the clash. The hard
    // link is the opposite case: resolving its path shows nothing, only the shared inode does.
    ASSERT_EQ(symlink(playlist.c_str(), dir.file("weich").c_str()), 0);
    const struct {
        std::string option, file, output;
    } cases[] = {
        {"--patterns", patterns, "trace:" + patterns},
        {"--patterns", patterns, "vcd:" + dir.file("hart")},
        {"--playlist", playlist, "trace:" + dir.file("weich")},
    };
    for (const auto& c : cases) {
        const RunResult r = run_to_end({program, c.option, c.file, "--lamps", c.output}, "600\nn\nb");
        EXPECT_EQ(r.exit_code, 2) << c.output;
        // The message repeats both paths as they were given, so the hard link case names "hart"
        // and "muster.txt", not one resolved path.
        EXPECT_EQ(r.err, "funkelwerk_a: --lamps " + c.output + " würde die Datei von " + c.option + " " + c.file +
                             " überschreiben; die Ausgabe braucht eine eigene Datei (Hilfe: funkelwerk_a --help)\n");
    }
    EXPECT_EQ(read_file(patterns), "muster Welle\ntaste x\n10000000\n");
    EXPECT_EQ(read_file(playlist), "einmal\nq 1s\n");
}

TEST(OutputFiles, ASecondProgramOnTheFileOfARunningOneIsRefused)
{
    TempDir dir;
    const std::string trace = dir.file("lamps.trace");
    Child first({program, "--lamps", "trace:" + trace});
    // The first writes the lamps off at its start before it asks.
    ASSERT_TRUE(eventually([&] { return !trace_bytes(trace).empty(); })) << read_file(trace);
    // The refusal must not depend on the format: the second round aims a VCD output at the file
    // that a trace output holds.
    for (const std::string kind : {"trace:", "vcd:"}) {
        const RunResult second = run_to_end({program, "--virtual-time", "--lamps", kind + trace}, "600\nn\nqb");
        EXPECT_EQ(second.exit_code, 2) << kind;
        EXPECT_EQ(second.err, "funkelwerk_a: " + std::string(kind == "trace:" ? "Spurdatei " : "VCD-Datei ") + trace +
                                  " schreibt schon ein anderes laufendes Programm; jeder Lauf braucht seine eigene "
                                  "Datei\n");
    }
    // The first run's record is whole: 10 ms steps, one cycle of chase_up.
    first.send("6\nn\nq");
    // Ten bytes must be in the file before the signal goes out, or the stop could cut the cycle
    // short and the copy of the first ten below would run past the end.
    ASSERT_TRUE(eventually([&] { return trace_bytes(trace).size() >= 10; })) << read_file(trace);
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait_exit(30s), 128 + SIGTERM);
    const std::vector<int> bytes = trace_bytes(trace);
    // Only the first ten are compared, since further steps may be recorded before the signal takes
    // effect.
    EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.begin() + 10),
              (std::vector<int>{0, 0, 1, 2, 4, 8, 16, 32, 64, 128}));
    // rfind from position 0 can match only at the very start, so this checks that the header still
    // opens the file.
    EXPECT_EQ(read_file(trace).rfind("# funkelwerk lamp trace", 0), 0u);
}

// A FIFO in a directory of its own.
struct Fifo {
    TempDir dir;
    // Must stay below dir: members are initialised in the order of declaration, and the path is
    // made from the directory.
    std::string path = dir.file("lampen");
    Fifo() { EXPECT_EQ(mkfifo(path.c_str(), 0600), 0); }
};

TEST(OutputFiles, AFifoThatNobodyReadsIsRefusedAfterFiveSeconds)
{
    for (const auto& [kind, what] : {std::pair{"trace:", "Spurdatei"}, std::pair{"vcd:", "VCD-Datei"}}) {
        Fifo fifo;
        // Taken before the program starts, so its start-up time counts too and the lower bound of
        // 5 s holds on a slow machine.
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = run_to_end({program, "--lamps", kind + fifo.path}, "600\nn\nb", 60s);
        EXPECT_EQ(r.exit_code, 2) << kind << ": waited for a reader without end";
        EXPECT_GE(std::chrono::steady_clock::now() - start, 5s) << kind;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "funkelwerk_a: " + std::string(what) + " " + fifo.path +
                             ": niemand liest die FIFO (5 s gewartet); zuerst das Programm starten, das sie liest\n");
    }
}

TEST(OutputFiles, AFifoReaderThatComesLateGetsTheWholeTrace)
{
    Fifo fifo;
    const std::string input = "600\nn\nqwb";
    std::string got;
    // The delay of 1 s lies well within the 5 s that the program waits for a reader.
    std::thread reader([&] {
        std::this_thread::sleep_for(1s);
        const int fd = open(fifo.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        char buf[4096];
        // read returns 0 once the last writer has closed the FIFO, which ends the loop after the
        // whole trace.
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        close(fd);
    });
    const RunResult r = run_to_end({program, "--virtual-time", "--lamps", "trace:" + fifo.path}, input, 60s);
    // The thread appends to got without a lock, so got may be read only after the join.
    reader.join();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // trace_bytes takes a path, so the received text goes through an ordinary file.
    write_text(fifo.dir.file("got"), got);
    EXPECT_EQ(trace_bytes(fifo.dir.file("got")), reference_bytes(program, input));
}

TEST(OutputFiles, AFifoReaderThatStopsReadingHoldsUpNoStep)
{
    // 10000 cycles of chase_up under virtual time: far more than the FIFO
    // and the program's backlog of 1 MB hold.
    const std::string input = "600\nn\n" + std::string(10000, 'q') + "b";
    for (const auto& [kind, what] : {std::pair{"trace:", "Spurdatei"}, std::pair{"vcd:", "VCD-Datei"}}) {
        Fifo fifo;
        // With O_NONBLOCK the open returns at once though no writer is there yet. The descriptor
        // then counts as a reader, but nothing is ever read from it.
        const int stalled = open(fifo.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(stalled, 0);
        const RunResult r = run_to_end({program, "--virtual-time", "--lamps", kind + fifo.path}, input, 120s);
        // Closed only after the run: without any reader the program would meet a broken pipe
        // instead of a full one.
        close(stalled);
        // Fatal, because the next line dereferences the optional exit code.
        ASSERT_TRUE(r.exit_code.has_value()) << kind << ": the program hung on the FIFO";
        EXPECT_EQ(*r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("IRBA"), std::string::npos) << kind << ": the run did not reach the farewell";
        EXPECT_EQ(r.err, "funkelwerk_a: " + std::string(what) + " " + fifo.path +
                             ": der Leser der FIFO liest nicht mit (1 MB ungelesen); die Ausgabe endet hier\n");
    }
}

}  // namespace
}  // namespace funkelwerk_test
