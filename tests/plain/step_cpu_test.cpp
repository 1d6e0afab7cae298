// SPDX-License-Identifier: MIT
// --cpu under the real funkelwerk_a: the step thread on the chosen CPU
// alone, while the threads it started for the remote control keep every
// CPU; a CPU the program may not use ends the start with the allowed ones.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sched.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "child_process.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;

const std::string program = FUNKELWERK_A;

// The Cpus_allowed_list line of a thread's status.
std::string allowed_list(const std::string& status_path)
{
    for (const std::string& line : read_lines(status_path))
        if (line.rfind("Cpus_allowed_list:", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", 18));
    return "";
}

// A UDP port of the loopback that nothing holds just now.
int free_udp_port()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0;
    close(fd);
    if (!bound)
        throw std::runtime_error("no free UDP port on the loopback");
    return ntohs(a.sin_port);
}

std::vector<int> usable_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

TEST(StepCpu, TheStepThreadRunsOnTheChosenCpuAloneAndOtherThreadsKeepEvery)
{
    const std::vector<int> cpus = usable_cpus();
    if (cpus.size() < 2)
        GTEST_SKIP() << "one CPU only: nothing to choose";
    const std::string cpu = std::to_string(cpus.back());
    const std::string everything = allowed_list("/proc/self/status");
    // The remote control's receiver is a thread of its own.
    Child run({program, "--cpu", cpu, "--control", "osc:" + std::to_string(free_udp_port())});
    run.send("600\nn\n3");  // lamp 3, held: the step thread waits for a key
    const std::string tasks = "/proc/" + std::to_string(run.pid()) + "/task";
    ASSERT_TRUE(eventually([&] { return allowed_list(tasks + "/" + std::to_string(run.pid()) + "/status") == cpu; }))
        << allowed_list(tasks + "/" + std::to_string(run.pid()) + "/status") << "; " << run.err();
    int others = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        if (task.path().filename() == std::to_string(run.pid()))
            continue;
        ++others;
        EXPECT_EQ(allowed_list(task.path() / "status"), everything) << task.path();
    }
    EXPECT_GE(others, 1) << "the remote control's thread";
    run.close_input();
    EXPECT_EQ(run.wait_exit(60s), 0) << run.err();
}

TEST(StepCpu, ACpuTheProgramMayNotUseEndsTheStart)
{
    const std::vector<int> cpus = usable_cpus();
    // The first CPU past the usable ones, and one far off.
    for (const int cpu : {cpus.back() + 1, 4095}) {
        SCOPED_TRACE(cpu);
        const RunResult r = run_to_end({program, "--cpu", std::to_string(cpu)}, "600\nn\n");
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "funkelwerk_a: --cpu " + std::to_string(cpu) +
                             ": auf diesem Prozessor darf das Programm nicht laufen (erlaubt: " +
                             allowed_list("/proc/self/status") + ")\n");
    }
    const RunResult bad = run_to_end({program, "--cpu", "drei"}, "");
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.err, "funkelwerk_a: --cpu braucht die Nummer eines Prozessors (0, 1, ...), nicht 'drei' (Hilfe: "
                       "funkelwerk_a --help)\n");
}

}  // namespace
}  // namespace funkelwerk_test
