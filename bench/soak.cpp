// SPDX-License-Identifier: MIT
// funkelwerk_soak: a million random keys into each program under
// --virtual-time, with every prompt answered and no "b" until the end.
// A model of the menus of the three programs writes the input and the lamp
// bytes it must give; the program's lamp trace (a FIFO) is checked against
// them as it comes: every write a byte of the running pattern's table (any
// byte from 1 to 255 for the random pattern), the counts never going back.
// Each program runs twice, with a tenth of the keys and with all of them, to
// show that its peak memory stays flat: the peak (VmHWM) is read when all
// keys are in and the program waits for the final "b".  (wait4's maxrss
// would also count the pages of the soak itself that the child shared
// before exec.)  It prints the figures and exits 1
// when a run does not end as the model says.
//   funkelwerk_soak [--keys N] [--variants abc]
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "patterns/patterns.h"
#include "process.h"
#include "trace_reader.h"

namespace bench {
namespace {

constexpr int random_byte = -1;  // a write of the random pattern: 1 to 255

// What a key does in the menus.
enum class KeyKind { pattern, random_pattern, lamp, code, speed, none };

struct MenuKey {
    const char* utf8;  // as typed on standard input
    KeyKind kind;
    const lampcore::Pattern* pattern;
    int byte;  // for KeyKind::lamp
};

// The keys the soak types: every command but "b", and some that are none.
std::vector<MenuKey> menu_keys(bool with_code)
{
    std::vector<MenuKey> keys;
    for (const lampcore::Pattern& p : lampcore::fixed_patterns) {
        const char* utf8 = p.key == "\x81" ? "\xC3\xBC" : p.key.data();
        keys.push_back({utf8, KeyKind::pattern, &p, 0});
    }
    keys.push_back({"+", KeyKind::random_pattern, nullptr, 0});
    const char* lamp_keys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "0", "a"};
    const int lamp_bytes[] = {1, 2, 4, 8, 16, 32, 64, 128, 0, 255};
    for (int i = 0; i < 10; ++i)
        keys.push_back({lamp_keys[i], KeyKind::lamp, nullptr, lamp_bytes[i]});
    if (with_code)
        keys.push_back({"c", KeyKind::code, nullptr, 0});
    keys.push_back({"s", KeyKind::speed, nullptr, 0});
    for (const char* none : {"x", "Q", "B", "9", " ", "\n", "\xC3\x9F", "\xC3\x84"})
        keys.push_back({none, KeyKind::none, nullptr, 0});
    return keys;
}

// The model of one program: the input it is given and the lamp bytes it
// must write in answer.
class Model {
public:
    Model(char variant, long keys, unsigned seed) : variant_(variant), rng_(seed), keys_(menu_keys(variant != 'c'))
    {
        generate(keys);
    }

    std::string input;
    std::vector<int> expected;
    long keys_typed = 1;  // with the final "b"
    long replies = 0;
    long refused_replies = 0;

private:
    void type(const char* utf8)
    {
        input += utf8;
        ++keys_typed;
    }
    void reply(const std::string& line)
    {
        input += line;
        input += '\n';
        ++replies;
    }
    const MenuKey& draw()
    {
        // The prompts are a twentieth of the keys each.
        for (;;) {
            const MenuKey& k = keys_[std::uniform_int_distribution<std::size_t>(0, keys_.size() - 1)(rng_)];
            if ((k.kind != KeyKind::code && k.kind != KeyKind::speed) || chance(0.6))
                return k;
        }
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    // One cycle of a pattern.
    void cycle(const lampcore::Pattern& p)
    {
        for (std::size_t i = 0; i < p.byte_count; ++i)
            expected.push_back(p.bytes[i]);
        if (p.ends_dark)
            expected.push_back(0);
    }

    // The intro: one cycle of each pattern, each ended by a key that is no
    // command, then all lamps off.
    void intro()
    {
        using lampcore::fixed_pattern;
        static const lampcore::Pattern* order[] = {
            &fixed_pattern("chase_up"),         &fixed_pattern("chase_down"),       &fixed_pattern("blink_all"),
            &fixed_pattern("chase_inside_out"), &fixed_pattern("chase_outside_in"), &fixed_pattern("blink_alternate"),
            &fixed_pattern("fill_up"),          &fixed_pattern("fill_down"),        &fixed_pattern("blink_halves"),
            &fixed_pattern("fill_inside_out"),  &fixed_pattern("fill_outside_in"),
        };
        for (const lampcore::Pattern* p : order) {
            cycle(*p);
            type(draw().utf8);
        }
        expected.push_back(random_byte);
        type(draw().utf8);
        expected.push_back(0);
    }

    // The menu is shown: variant C runs the intro again; then the lamps go
    // off and the next key is a command.
    void menu_shown()
    {
        if (variant_ == 'c')
            intro();
        expected.push_back(0);
    }

    // A reply to an interval prompt, sometimes after a refused one.
    void interval_reply()
    {
        if (chance(0.1)) {
            reply("12abc");
            ++refused_replies;
        }
        static const char* intervals[] = {"0.6", "1", "0", "2.5", "600", "1E-3", "&H10"};
        reply(intervals[std::uniform_int_distribution<int>(0, 6)(rng_)]);
    }

    void generate(long keys)
    {
        expected.push_back(0);  // the start dialog switches the lamps off
        reply("1");
        reply("j");
        if (variant_ != 'c')
            intro();
        menu_shown();
        while (keys_typed < keys) {
            const MenuKey& k = draw();
            type(k.utf8);
            switch (k.kind) {
            case KeyKind::pattern: cycle(*k.pattern); break;
            case KeyKind::random_pattern: expected.push_back(random_byte); break;
            case KeyKind::lamp: expected.push_back(k.byte); break;
            case KeyKind::none: expected.push_back(0); break;
            case KeyKind::speed:
                interval_reply();
                menu_shown();
                break;
            case KeyKind::code: {
                if (chance(0.1)) {
                    reply("1,2");
                    ++refused_replies;
                }
                if (chance(0.1))
                    reply("300");  // above 255: the prompt comes again
                const int code = std::uniform_int_distribution<int>(-255, 255)(rng_);
                reply(std::to_string(code));
                expected.push_back(code & 0xFF);
                if (variant_ == 'a') {
                    type(draw().utf8);  // only brings the menu back
                    menu_shown();
                }
                break;
            }
            }
        }
        // The final "b" is typed by the soak once it has read the peak memory.
        expected.push_back(0);  // the farewell
    }

    char variant_;
    std::mt19937 rng_;
    std::vector<MenuKey> keys_;
};

struct SoakResult {
    bool ok = false;
    std::string problem;
    long writes_checked = 0;
    long max_rss_kib = 0;
    double seconds = 0;
    std::size_t transcript_bytes = 0;
    long refusals_shown = 0;
};

// Counts the occurrences of text in the stream, across reads.
class Counter {
public:
    explicit Counter(std::string text) : text_(std::move(text)) {}
    void feed(std::string_view bytes)
    {
        tail_ += bytes;
        std::size_t at = 0;
        while ((at = tail_.find(text_, at)) != std::string::npos) {
            ++count;
            at += text_.size();
        }
        if (tail_.size() > text_.size())
            tail_.erase(0, tail_.size() - text_.size());
    }
    long count = 0;

private:
    std::string text_;
    std::string tail_;
};

// Checks the trace lines against the model as they come.
class TraceChecker {
public:
    explicit TraceChecker(const std::vector<int>& expected) : expected_(expected) {}

    void feed(std::string_view bytes)
    {
        partial_ += bytes;
        std::size_t start = 0, end = 0;
        while ((end = partial_.find('\n', start)) != std::string::npos) {
            line(std::string_view(partial_).substr(start, end - start));
            start = end + 1;
        }
        partial_.erase(0, start);
    }
    long checked = 0;
    std::string problem;

private:
    void line(std::string_view l)
    {
        if (l.empty() || l[0] == '#' || !problem.empty())
            return;
        const std::optional<funkelwerk_test::TraceWrite> write = funkelwerk_test::parse_trace_line(l);
        if (!write) {
            problem = "unreadable trace line: " + std::string(l);
            return;
        }
        const int byte = write->byte;
        const long double counts = write->counts;
        const std::size_t i = static_cast<std::size_t>(checked);
        if (i >= expected_.size()) {
            problem = "more lamp writes than the model has";
            return;
        }
        const int want = expected_[i];
        const bool fits = want == random_byte ? byte >= 1 && byte <= 255 : byte == want;
        if (!fits)
            problem = "lamp write " + std::to_string(i) + " is " + std::to_string(byte) + ", expected " +
                      (want == random_byte ? std::string("1-255") : std::to_string(want));
        if (counts < last_counts_)
            problem = "counts went back at lamp write " + std::to_string(i);
        last_counts_ = counts;
        ++checked;
    }

    const std::vector<int>& expected_;
    std::string partial_;
    long double last_counts_ = 0;
};

// Reads what is waiting on a non-blocking descriptor into f; false at its end.
template <typename F>
bool read_into(int fd, F&& f)
{
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            f(std::string_view(buf, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0)
            return false;
        return errno == EAGAIN || errno == EINTR;
    }
}

SoakResult soak(const std::string& program, char variant, const Model& model, const std::filesystem::path& dir)
{
    SoakResult r;
    const std::string fifo = (dir / ("trace-" + std::string(1, variant))).string();
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        r.problem = "mkfifo failed";
        return r;
    }
    // Read and write: the FIFO never reads as ended before the program opens it.
    const int trace_fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (trace_fd < 0) {
        r.problem = "the FIFO did not open";
        return r;
    }
    const std::int64_t t0 = now_ns();
    funkelwerk_test::ChildOptions options;
    options.output = funkelwerk_test::Stream::pipe;
    options.error = funkelwerk_test::Stream::inherit;
    funkelwerk_test::Child child({program, "--virtual-time", "--lamps", "trace:" + fifo}, options);
    const pid_t pid = child.pid();
    const int out_fd = child.output_fd();
    fcntl(child.input_fd(), F_SETFL, O_NONBLOCK);
    fcntl(out_fd, F_SETFL, O_NONBLOCK);

    TraceChecker checker(model.expected);
    Counter refusals("Korrigieren Sie die Eingabe");
    std::string transcript_tail;
    std::size_t written = 0;
    int in_fd = child.input_fd();
    bool out_open = true;
    bool sent_b = false;
    while (out_open) {
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {trace_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        poll(fds, in_fd >= 0 ? 3 : 2, 1000);
        out_open = read_into(out_fd, [&](std::string_view b) {
            r.transcript_bytes += b.size();
            refusals.feed(b);
            transcript_tail += b;
            if (transcript_tail.size() > 4096)
                transcript_tail.erase(0, transcript_tail.size() - 4096);
        });
        read_into(trace_fd, [&](std::string_view b) { checker.feed(b); });
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR))) {
            const ssize_t n = write(in_fd, model.input.data() + written, model.input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN) {
                child.close_input();
                in_fd = -1;
            }
        }
        // Everything typed and answered: the program waits for the "b".
        if (!sent_b && in_fd >= 0 && written == model.input.size() &&
            checker.checked + 1 == static_cast<long>(model.expected.size())) {
            r.max_rss_kib = peak_rss_kib(pid);
            sent_b = write(in_fd, "b", 1) == 1;
            child.close_input();
            in_fd = -1;
        }
    }
    child.close_input();
    rusage usage{};
    const int exit_code = child.wait_exit(usage);
    read_into(trace_fd, [&](std::string_view b) { checker.feed(b); });
    close(trace_fd);
    unlink(fifo.c_str());

    r.seconds = static_cast<double>(now_ns() - t0) / 1e9;
    r.writes_checked = checker.checked;
    r.refusals_shown = refusals.count;
    if (!checker.problem.empty())
        r.problem = checker.problem;
    else if (!sent_b)
        r.problem = "the program did not wait for the final key";
    else if (exit_code != 0)
        r.problem = "exit code " + std::to_string(exit_code);
    else if (checker.checked != static_cast<long>(model.expected.size()))
        r.problem =
            std::to_string(checker.checked) + " lamp writes, the model has " + std::to_string(model.expected.size());
    else if (transcript_tail.find("IRBA") == std::string::npos)
        r.problem = "the program did not end in the farewell";
    else if (refusals.count != model.refused_replies)
        r.problem = std::to_string(refusals.count) + " refused replies shown, " +
                    std::to_string(model.refused_replies) + " typed";
    r.ok = r.problem.empty();
    return r;
}

}  // namespace
}  // namespace bench

namespace {

int soak_all(int argc, char** argv)
{
    long keys = 1'000'000;
    std::string variants = "abc";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keys" && i + 1 < argc)
            keys = std::max(10L, std::atol(argv[++i]));
        else if (a == "--variants" && i + 1 < argc)
            variants = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--keys N] [--variants abc]\n", argv[0]);
            return 2;
        }
    }
    const std::string programs[3] = {FUNKELWERK_A, FUNKELWERK_B, FUNKELWERK_C};
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("funkelwerk-soak-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    bool all_ok = true;
    std::printf("%-13s %9s %9s %11s %9s %12s %8s  %s\n", "program", "keys", "replies", "lamp writes", "VmHWM",
                "transcript", "seconds", "result");
    for (const char v : variants) {
        if (v < 'a' || v > 'c')
            continue;
        const std::string& program = programs[v - 'a'];
        long rss[2] = {0, 0};
        int run = 0;
        for (const long n : {keys / 10, keys}) {
            const bench::Model model(v, n, 12345u + static_cast<unsigned>(v));
            const bench::SoakResult r = bench::soak(program, v, model, dir);
            rss[run++] = r.max_rss_kib;
            all_ok = all_ok && r.ok;
            std::printf("funkelwerk_%c %9ld %9ld %11ld %6ld KiB %9zu B %8.2f  %s\n", v, model.keys_typed, model.replies,
                        r.writes_checked, r.max_rss_kib, r.transcript_bytes, r.seconds,
                        r.ok ? "consistent" : r.problem.c_str());
        }
        std::printf("funkelwerk_%c peak memory at %ld keys vs %ld keys: %+ld KiB\n", v, keys / 10, keys,
                    rss[1] - rss[0]);
    }
    std::filesystem::remove_all(dir);
    return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return soak_all(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "funkelwerk_soak: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "funkelwerk_soak: failed\n");
    }
    return 1;
}
