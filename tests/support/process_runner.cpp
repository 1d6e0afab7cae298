// SPDX-License-Identifier: MIT
// Starting, feeding, waiting for and killing a program under test.
#include "process_runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "eventually.h"

namespace funkelwerk_test {

namespace {

// Starts a program with its three standard streams each on a pipe, a pseudo-terminal, a file, the
// null device or the one inherited, then feeds it, waits for it and cleans up after it. The
// constructor prepares descriptors, arguments and environment, forks, and leaves this side's ends
// in the members. The program leads a process group of its own, through which the destructor also
// reaches processes it started. status_ is set once the program has been reaped, and from then on
// its process id is neither waited for nor signalled singly.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// A new empty file under /tmp for a program's output.
std::string new_output_file()
{
    char name[] = "/tmp/funkelwerk-child-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        fail("mkstemp");
    close(fd);
    return name;
}

// This process's environment with the given NAME=VALUE entries in place.
std::vector<std::string> environment_with(const std::vector<std::string>& set)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    for (const std::string& entry : set) {
        // The name keeps its '=': "LANG=C" replaces "LANG=de" but leaves "LANGUAGE=de" alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
        env.push_back(entry);
    }
    return env;
}

// The pointers lead into texts, which must stay alive and unchanged while they are used. The null
// pointer at the end is what execve takes as the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> p;
    for (std::string& t : texts)
        p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// Setting -1 makes a second call do nothing, so a descriptor number reused since is not closed by
// mistake.
void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

// A program ended by a signal gets 128 plus its number, as in a shell: SIGKILL (9) gives 137.
int exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

Child::Child(const std::vector<std::string>& argv, const ChildOptions& options)
{
    // A program that ended must not end this one with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    const Stream streams[3] = {options.input, options.output, options.error};
    const bool on_terminal = std::find(std::begin(streams), std::end(streams), Stream::terminal) != std::end(streams);

    // Everything the program needs is made before fork: the descriptors it
    // gets as 0, 1 and 2 (-1: left as they are), and this side's ends.
    int master = -1, slave = -1;
    if (on_terminal) {
        winsize size{};
        size.ws_row = options.rows;
        size.ws_col = options.cols;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
            fail("openpty");
        // Close-on-exec keeps these ends out of other programs this process starts; the copies
        // dup2 makes below do not carry the flag.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    int theirs[3] = {-1, -1, -1};
    int* ours[3] = {&input_fd_, &output_fd_, &error_fd_};
    const std::string* file_of[3] = {nullptr, &options.output_file, &options.error_file};
    std::string* path_of[3] = {nullptr, &out_path_, &err_path_};
    for (int i = 0; i < 3; ++i) {
        switch (streams[i]) {
        case Stream::pipe: {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0)
                fail("pipe");
            theirs[i] = i == 0 ? fds[0] : fds[1];
            *ours[i] = i == 0 ? fds[1] : fds[0];
            break;
        }
        case Stream::terminal:
            // Several streams may share the terminal, so the same descriptor can stand in more
            // than one entry on both sides. The closing code has to allow for that.
            theirs[i] = slave;
            *ours[i] = master;
            break;
        case Stream::file: {
            if (i == 0)
                throw std::invalid_argument("input from a file");
            std::string path = *file_of[i];
            if (path.empty()) {
                path = new_output_file();
                // Only files made here are removed by the destructor; one named in the options
                // stays.
                temp_files_.push_back(path);
            }
            *path_of[i] = path;
            theirs[i] = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (theirs[i] < 0)
                fail("open " + path);
            break;
        }
        case Stream::null:
            theirs[i] = open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (theirs[i] < 0)
                fail("open /dev/null");
            break;
        case Stream::inherit: break;
        }
    }
    // Copies, because execve takes pointers to non-const text. They are built before fork because
    // allocating memory afterwards could block on a lock that another thread held at that moment.
    std::vector<std::string> argv_text = argv;
    std::vector<char*> args = pointers_to(argv_text);
    std::vector<std::string> env_text = environment_with(options.env);
    std::vector<char*> envp = pointers_to(env_text);

    pid_ = fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ == 0) {
        if (on_terminal) {
            // A new session is needed before the terminal can become the controlling one. It also
            // makes the program leader of a group with its own process id.
            setsid();
            if (options.controlling_terminal && ioctl(slave, TIOCSCTTY, 0) != 0)
                _exit(127);
        } else {
            setpgid(0, 0);
        }
        for (int i = 0; i < 3; ++i)
            if (theirs[i] >= 0 && dup2(theirs[i], i) < 0)
                _exit(127);
        // Closes the originals and whatever else was inherited, now that 0, 1 and 2 are in place.
        close_range(3, ~0U, 0);
        // The signal mask and ignored signals survive execve, SIGPIPE ignored above among them. So
        // everything is reset first, and the signals to be ignored are set after that.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s)
            std::signal(s, SIG_DFL);
        for (int s : options.ignored_signals)
            std::signal(s, SIG_IGN);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // Set on both sides, so the group exists whichever process runs first. Not with a terminal:
    // setsid fails for a process that already leads a group.
    if (!on_terminal)
        setpgid(pid_, pid_);
    // A write end of a pipe left open here would keep the reader from ever seeing end of file. The
    // slave may stand in several entries and is closed once, after the loop.
    for (int i = 0; i < 3; ++i)
        if (theirs[i] >= 0 && theirs[i] != slave)
            close(theirs[i]);
    if (slave >= 0)
        close(slave);
}

Child::~Child()
{
    close_input();
    // Output and error can be the same master descriptor even when the input is not on the
    // terminal; it must be closed only once.
    if (output_fd_ != error_fd_)
        close_fd(error_fd_);
    close_fd(output_fd_);
    error_fd_ = -1;
    if (pid_ > 0) {
        // The group is killed even if the program itself has ended, as processes it started may
        // still run.
        kill(-pid_, SIGKILL);
        if (!status_) {
            // The group may not exist yet if the program has not reached setsid, so it is also
            // killed directly and then reaped.
            kill(pid_, SIGKILL);
            int status;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    for (const std::string& path : temp_files_)
        unlink(path.c_str());
}

void Child::send(const std::string& text)
{
    std::size_t done = 0;
    while (input_fd_ >= 0 && done < text.size()) {
        const ssize_t n = write(input_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A failed write, for example after the program closed its input, drops the rest without
        // an error.
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
}

void Child::close_input()
{
    if (input_fd_ < 0)
        return;
    // The terminal's master side is one descriptor for all streams on it.
    if (output_fd_ == input_fd_)
        output_fd_ = -1;
    if (error_fd_ == input_fd_)
        error_fd_ = -1;
    close_fd(input_fd_);
}

void Child::signal(int signo) const
{
    // Once reaped, the process id may belong to another process.
    if (pid_ > 0 && !status_)
        kill(pid_, signo);
}

bool Child::running()
{
    if (status_)
        return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The system hands out the status only once, so it is kept for later calls.
        status_ = exit_code_of(status);
        return false;
    }
    return true;
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout)
{
    // At the timeout the program is left running; the caller can wait again or let the destructor
    // kill it.
    if (!eventually([this] { return !running(); }, timeout))
        return std::nullopt;
    return status_;
}

int Child::wait_exit(rusage& usage)
{
    // The usage stays zero if the program was already reaped by running() or the other wait_exit.
    usage = rusage{};
    if (status_)
        return *status_;
    int status = 0;
    while (wait4(pid_, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            fail("wait4");
    }
    status_ = exit_code_of(status);
    return *status_;
}

// Empty unless the stream went to a file; while the program runs, this is what it has written so
// far.
std::string Child::out() const { return out_path_.empty() ? "" : read_file(out_path_); }
std::string Child::err() const { return err_path_.empty() ? "" : read_file(err_path_); }

std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as empty text, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace funkelwerk_test
