// SPDX-License-Identifier: MIT
// Running a program in a pseudo-terminal and reading its screen back.
#include "pty_session.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lampcore {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it must follow the failed call directly, before anything else can change errno.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Writes all of bytes to fd.
void write_all(int fd, std::string_view bytes, const char* what)
{
    // A write may take only part of the bytes: when 5 of 12 go out, the next round starts at the
    // sixth. A signal that interrupts the call before anything went out is no failure, so the
    // write is repeated.
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(what);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The pointer to member says which of the four flag words holds the bit, so one loop can test
// flags from all of them.
struct ModeFlag {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t bit;
};

// A flag needs an entry here to be named in a failure message; same_modes compares the whole words
// and does not use this table.
constexpr ModeFlag mode_flags[] = {
    {"ECHO", &termios::c_lflag, ECHO},       {"ICANON", &termios::c_lflag, ICANON},
    {"ISIG", &termios::c_lflag, ISIG},       {"IEXTEN", &termios::c_lflag, IEXTEN},
    {"ECHOE", &termios::c_lflag, ECHOE},     {"ECHOK", &termios::c_lflag, ECHOK},
    {"ECHOCTL", &termios::c_lflag, ECHOCTL}, {"IXON", &termios::c_iflag, IXON},
    {"IXOFF", &termios::c_iflag, IXOFF},     {"ICRNL", &termios::c_iflag, ICRNL},
    {"INLCR", &termios::c_iflag, INLCR},     {"IGNCR", &termios::c_iflag, IGNCR},
    {"BRKINT", &termios::c_iflag, BRKINT},   {"ISTRIP", &termios::c_iflag, ISTRIP},
    {"IUTF8", &termios::c_iflag, IUTF8},     {"OPOST", &termios::c_oflag, OPOST},
    {"ONLCR", &termios::c_oflag, ONLCR},     {"PARENB", &termios::c_cflag, PARENB},
    {"CSIZE", &termios::c_cflag, CSIZE},
};

void add_env(std::vector<std::string>& env, const std::string& entry)
{
    const bool remove = entry.find('=') == std::string::npos;
    // The name keeps its "=", so "TERM=dumb" replaces "TERM=..." but leaves "TERMINFO=..." alone.
    // An entry without "=" asks for removal, and removing a name that is not there does nothing.
    const std::string name = remove ? entry + "=" : entry.substr(0, entry.find('=') + 1);
    for (auto e = env.begin(); e != env.end(); ++e) {
        if (e->compare(0, name.size(), name) == 0) {
            if (remove)
                env.erase(e);
            else
                *e = entry;
            // The search must end here, because erase has made the iterator invalid.
            return;
        }
    }
    if (!remove)
        env.push_back(entry);
}

// Bytes of a single-byte code set as UTF-8 (a byte without a character as U+FFFD).
std::string to_utf8(iconv_t cd, std::string_view bytes)
{
    std::string out;
    // Each byte is converted by itself, so one without a character costs one replacement mark and
    // the rest still come through. This works only for code sets with one byte per character.
    for (char c : bytes) {
        char in = c;
        char buf[8];
        char* inp = &in;
        char* outp = buf;
        std::size_t in_left = 1;
        std::size_t out_left = sizeof buf;
        if (iconv(cd, &inp, &in_left, &outp, &out_left) == static_cast<std::size_t>(-1))
            out += "\xEF\xBF\xBD";
        else
            out.append(buf, static_cast<std::size_t>(outp - buf));
    }
    return out;
}

ExitStatus status_of(int st)
{
    // The defaults (not exited, code -1, signal 0) remain for a status that is neither an exit nor
    // a kill; wait_stopped therefore sorts out stops before it calls this.
    ExitStatus s;
    if (WIFEXITED(st)) {
        s.exited = true;
        s.code = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        s.signal = WTERMSIG(st);
    }
    return s;
}

}  // namespace

bool same_modes(const termios& a, const termios& b)
{
    // Fields are compared one by one; line speeds are left out.
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag)
        return false;
    for (int i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i])
            return false;
    return true;
}

std::string describe_mode_difference(const termios& expected, const termios& actual)
{
    std::string out;
    for (const ModeFlag& f : mode_flags) {
        const bool e = (expected.*f.field & f.bit) != 0;
        const bool a = (actual.*f.field & f.bit) != 0;
        if (e != a)
            out += std::string(f.name) + (a ? " on" : " off") + " (was " + (e ? "on" : "off") + ") ";
    }
    // Control characters are shown by index and number: when entry 6 went from 1 to 0, the text is
    // "c_cc[6] 0 (was 1)".
    for (int i = 0; i < NCCS; ++i)
        if (expected.c_cc[i] != actual.c_cc[i])
            out += "c_cc[" + std::to_string(i) + "] " + std::to_string(actual.c_cc[i]) + " (was " +
                   std::to_string(expected.c_cc[i]) + ") ";
    return out.empty() ? "no difference" : out;
}

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args, const PtyOptions& options)
    : term_(options.rows, options.cols)
{
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.cols);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0)
        fail("openpty");
    // Keeps both descriptors out of the program after execve. The copies dup2 makes in the child
    // do not inherit the flag, so the standard streams stay open.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Taken before fork, so the program cannot have changed the mode yet.
    if (tcgetattr(slave_, &start_modes_) != 0)
        fail("tcgetattr");
    // Answers the emulator gives to the program's queries go back as if typed, while pump() is
    // feeding it output.
    term_.on_answer([this](std::string_view answer) { type(answer); });
    if (!options.code_set.empty()) {
        const iconv_t cd = iconv_open("UTF-8", options.code_set.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            fail("iconv_open " + options.code_set);
        to_utf8_ = cd;
    }

    // Everything the child needs is made before fork.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    // Set after the inherited environment and before the caller's entries, so TERM from this
    // process is overridden and options.env can still replace or remove it.
    add_env(env, "TERM=xterm-256color");
    for (const std::string& e : options.env)
        add_env(env, e);
    // The pointers refer into the strings of env, so they are collected only once env is complete;
    // a later change to it could leave them dangling. The same holds for argv and argv_text.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out_fd = slave_;
    if (!options.stdout_file.empty()) {
        out_fd = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out_fd < 0)
            fail("open " + options.stdout_file);
    }

    pid_ = fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ == 0) {
        // Only a session leader without a controlling terminal can acquire one, so setsid must
        // come before TIOCSCTTY. With it, typed control characters and window changes reach the
        // program as signals.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        dup2(slave_, STDERR_FILENO);
        // Blocked and ignored signals survive execve, so whatever this process had set is undone
        // here.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGCONT})
            signal(s, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed; the test then sees exit code 127, as from a shell.
        // _exit skips exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    if (out_fd != slave_)
        close(out_fd);
}

PtySession::~PtySession()
{
    // Once exit_ is set the child has been reaped and its pid may belong to another process, so it
    // must not be signalled. SIGKILL also ends a stopped program, so the waitpid does not hang.
    if (pid_ > 0 && !exit_) {
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
    }
    close(master_);
    close(slave_);
    if (to_utf8_ != nullptr)
        iconv_close(static_cast<iconv_t>(to_utf8_));
}

void PtySession::type(std::string_view bytes) { write_all(master_, bytes, "typing"); }

// Written on the program's side, these bytes come back through pump() and count in output() and
// output_bytes() too. The call can block when the terminal's buffer is full.
void PtySession::shell_writes(std::string_view bytes) { write_all(slave_, bytes, "writing to the terminal"); }

std::size_t PtySession::pump(std::chrono::milliseconds wait)
{
    std::size_t total = 0;
    char buf[65536];
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        // Only the wait for the first bytes uses the caller's time; after that the loop takes what
        // is already there and returns.
        const int r = poll(&p, 1, total == 0 ? static_cast<int>(wait.count()) : 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || (p.revents & POLLIN) == 0)
            break;
        // slave_ stays open in this object, so the program's end brings no end of file here.
        // Callers take 100 ms of silence after the exit as the end of its output.
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        const std::string_view bytes(buf, static_cast<std::size_t>(n));
        term_.write(to_utf8_ == nullptr ? std::string(bytes) : to_utf8(static_cast<iconv_t>(to_utf8_), bytes));
        // Keeps the program's own bytes, before any conversion; only the emulator gets UTF-8.
        output_ += bytes;
        total += static_cast<std::size_t>(n);
    }
    output_bytes_ += total;
    return total;
}

bool PtySession::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Pumping and testing come before the deadline check, so even a limit of 0 gives done()
        // one look at fresh output.
        pump();
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        // A program that ended shows nothing new once its output is taken.
        if (!running() && pump(std::chrono::milliseconds{100}) == 0)
            return done();
        pump(std::chrono::milliseconds{10});
    }
}

bool PtySession::shows(std::string_view utf8) const
{
    // Rows count from 1 and are searched singly, so text that wraps onto the next row is not
    // found.
    for (int row = 1; row <= term_.rows(); ++row)
        if (term_.row_text(row).find(utf8) != std::string::npos)
            return true;
    return false;
}

bool PtySession::wait_for_text(std::string_view utf8, std::chrono::milliseconds limit)
{
    return wait_until([&] { return shows(utf8); }, limit);
}

bool PtySession::wait_for_row(int row, std::string_view utf8, std::chrono::milliseconds limit)
{
    return wait_until([&] { return term_.row_text(row) == utf8; }, limit);
}

std::string PtySession::screen_dump() const
{
    std::string out;
    for (int row = 1; row <= term_.rows(); ++row)
        out += std::to_string(row) + "|" + term_.row_text(row) + "\n";
    return out;
}

void PtySession::resize(int rows, int cols)
{
    // Output already waiting was laid out for the old size, so the emulator takes it before it
    // changes.
    pump();
    term_.resize(rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (ioctl(master_, TIOCSWINSZ, &ws) != 0)
        fail("TIOCSWINSZ");
}

void PtySession::send_signal(int signo)
{
    if (pid_ > 0 && !exit_)
        kill(pid_, signo);
}

bool PtySession::running()
{
    if (exit_)
        return false;
    int st = 0;
    // waitpid hands over an exit status once, so it is kept in exit_ for later calls. Without
    // WUNTRACED a stopped program counts as running.
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        exit_ = status_of(st);
        return false;
    }
    return true;
}

std::optional<ExitStatus> PtySession::wait_exit(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (running()) {
        if (Clock::now() >= deadline)
            return std::nullopt;
        // Taking output while waiting keeps the program from blocking on a full terminal and never
        // reaching its exit.
        pump(std::chrono::milliseconds{10});
    }
    // Its last bytes may still be on their way through the terminal.
    while (pump(std::chrono::milliseconds{100}) > 0) {
    }
    return exit_;
}

bool PtySession::wait_stopped(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (exit_)
            return false;
        int st = 0;
        // WUNTRACED reports each stop once, so a second call waits for a new stop. An end seen
        // here has reaped the child and must be stored in exit_.
        const pid_t r = waitpid(pid_, &st, WNOHANG | WUNTRACED);
        if (r == pid_) {
            if (WIFSTOPPED(st)) {
                pump(std::chrono::milliseconds{50});
                return true;
            }
            exit_ = status_of(st);
            return false;
        }
        if (Clock::now() >= deadline)
            return false;
        pump(std::chrono::milliseconds{10});
    }
}

bool PtySession::takes_output() const
{
    pollfd p{slave_, POLLOUT, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
}

termios PtySession::modes() const
{
    termios t{};
    if (tcgetattr(slave_, &t) != 0)
        fail("tcgetattr");
    return t;
}

void PtySession::set_modes(const termios& t)
{
    if (tcsetattr(slave_, TCSANOW, &t) != 0)
        fail("tcsetattr");
}

std::string PtySession::unread_input()
{
    const termios saved = modes();
    termios peek = saved;
    // In canonical mode read gives only finished lines; without it, half-typed ones come too. VMIN
    // and VTIME of 0 make read return 0 on an empty queue instead of blocking.
    peek.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    peek.c_cc[VMIN] = 0;
    peek.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &peek);
    std::string bytes;
    char buf[256];
    for (;;) {
        const ssize_t n = read(slave_, buf, sizeof buf);
        if (n <= 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    // Puts the mode back so that later checks against modes_at_start() still see what the program
    // left. The bytes read are gone from the terminal.
    tcsetattr(slave_, TCSANOW, &saved);
    return bytes;
}

}  // namespace lampcore
