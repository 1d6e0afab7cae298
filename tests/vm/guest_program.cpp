// SPDX-License-Identifier: MIT
// Programs in the background of the test machine.
#include "guest_program.h"

#include <cstdio>
#include <fstream>

namespace funkelwerk_test {

std::string printf_escaped(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char code[6];
        std::snprintf(code, sizeof code, "\\%03o", c);
        out += code;
    }
    return out;
}

GuestProgram::GuestProgram(GuestVm& vm, const std::string& command, const std::string& name)
    : vm_(vm), name_("/tmp/" + name)
{
    const std::string& n = name_;
    // The holder keeps the FIFO open (for reading and writing, so that no
    // open of it waits), so that single writes do not end the input; the
    // subshell waits for the program and keeps its exit code.  The program
    // gets the signals a shell's background job has ignored back.
    const GuestResult r = vm_.run("rm -f " + n + ".*; mkfifo " + n + ".in && { sleep 100000 <>" + n +
                                  ".in & echo $! >" + n + ".holder; } && { (default_signals " + command + " <" + n +
                                  ".in >" + n + ".out 2>" + n + ".err & echo $! >" + n + ".pid; wait $!; echo $? >" +
                                  n + ".rc) >/dev/null 2>&1 & } && while [ ! -s " + n + ".pid ]; do sleep 0.01; done");
    if (r.exit_code != 0)
        start_answer_ = "not started: " + r.output;
}

void GuestProgram::send(const std::string& bytes)
{
    vm_.run("printf '" + printf_escaped(bytes) + "' >" + name_ + ".in");
}

void GuestProgram::close_input() { vm_.run("kill $(cat " + name_ + ".holder)"); }

void GuestProgram::signal(int signo) { vm_.run("kill -" + std::to_string(signo) + " $(cat " + name_ + ".pid)"); }

std::optional<int> GuestProgram::wait_exit(std::chrono::milliseconds timeout)
{
    std::optional<int> code;
    eventually(
        [&] {
            const GuestResult r = vm_.run("cat " + name_ + ".rc 2>/dev/null");
            if (r.exit_code == 0 && !r.output.empty())
                code = std::stoi(r.output);
            return code.has_value();
        },
        timeout);
    return code;
}

std::string GuestProgram::err() { return vm_.run("cat " + name_ + ".err").output; }
std::string GuestProgram::out() { return vm_.run("cat " + name_ + ".out").output; }

std::vector<int> guest_trace(GuestVm& vm, const std::string& path)
{
    TempDir dir;
    {
        std::ofstream out(dir.file("trace"));
        out << vm.run("cat " + path).output;
    }
    return trace_bytes(dir.file("trace"));
}

}  // namespace funkelwerk_test
