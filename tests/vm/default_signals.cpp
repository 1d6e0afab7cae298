// SPDX-License-Identifier: MIT
// Runs a program with every signal at its default disposition and none
// blocked: a shell without job control starts background commands with
// SIGINT and SIGQUIT ignored, and a program keeps ignored signals ignored.
//
//   default_signals PROGRAM [ARGUMENT]...
#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: default_signals PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    for (int s = 1; s < NSIG; ++s)
        std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
