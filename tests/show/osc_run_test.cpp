// SPDX-License-Identifier: MIT
// Remote control of the real program over OSC, inside a network namespace
// of this test's own (loopback only): messages sent with liblo's oscsend
// or written here byte by byte, the lamp trace of an OSC-driven run against
// the keyboard-driven one, intervals as the prompt takes them, floods that
// hold up neither the keyboard nor memory, dropped messages counted, the
// addresses the program listens on, the remotes' threads and signals, and
// OSC beside the page of --web: one queue of keys for both, and the page's
// taps timed when they came.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "osc_message.h"

namespace funkelwerk_test {
namespace {

const std::string program_a = FUNKELWERK_A;
const std::string oscsend = OSCSEND;
const std::string valgrind = VALGRIND;

// The datagram of /funkelwerk/key with the key.
std::string osc_key(const std::string& key) { return osc_message("/funkelwerk/key").s(key).bytes(); }

// One UDP datagram from a socket of its own.
void send_datagram(const std::string& address, int port, const std::string& bytes, bool broadcast = false)
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    if (broadcast)
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    EXPECT_EQ(sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(bytes.size()))
        << address << ": " << std::strerror(errno);
    close(s);
}

// Whether the UDP socket bound to the port holds no datagram that its
// owner has not read yet (the receive queue in /proc/net/udp).
bool udp_port_drained(int port)
{
    std::istringstream in(read_file("/proc/self/net/udp"));
    std::string line;
    char want[8];
    std::snprintf(want, sizeof want, ":%04X", port);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state, queues;
        f >> slot >> local >> remote >> state >> queues;
        if (local.size() > 5 && local.substr(local.size() - 5) == want)
            return queues.substr(queues.find(':') + 1) == "00000000";
    }
    return false;
}

// The argument of a message of the first state a new subscriber gets, as
// its 32-bit word (like is that message with any value).  That state comes
// after the program handled every datagram sent to it before.  Nothing
// when none came.
std::optional<std::uint32_t> osc_state_word(const std::string& like)
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &self.sin_addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        close(s);
        return std::nullopt;
    }
    const std::string subscribe = osc_message("/funkelwerk/subscribe").bytes();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9000);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    sendto(s, subscribe.data(), subscribe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const std::string head = like.substr(0, like.size() - 4);
    std::optional<std::uint32_t> word;
    pollfd answer{s, POLLIN, 0};
    while (!word && poll(&answer, 1, 20000) == 1) {
        unsigned char buf[256];
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n == static_cast<ssize_t>(like.size()) && std::memcmp(buf, head.data(), head.size()) == 0) {
            const unsigned char* w = buf + head.size();
            word = std::uint32_t{w[0]} << 24 | std::uint32_t{w[1]} << 16 | std::uint32_t{w[2]} << 8 | w[3];
        }
    }
    close(s);
    return word;
}

// Used by the tests of a build with the web page.
[[maybe_unused]] std::optional<int> osc_lamps()
{
    const auto word = osc_state_word(osc_message("/funkelwerk/lamps").i(0).bytes());
    return word ? std::optional<int>(static_cast<int>(*word)) : std::nullopt;
}

// The interval, the reply as at the prompt.
[[maybe_unused]] std::optional<float> osc_interval()
{
    const auto word = osc_state_word(osc_message("/funkelwerk/interval").f(0).bytes());
    return word ? std::optional<float>(std::bit_cast<float>(*word)) : std::nullopt;
}

// A press on the page of --web at 127.0.0.1:8080, as the page sends it
// (the key in hexadecimal); the status code of the answer.
[[maybe_unused]] int press_on_page(const std::string& key)
{
    std::string hex;
    for (unsigned char c : key) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    const std::string request = "POST /key HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\n"
                                "Content-Length: " +
                                std::to_string(hex.size()) + "\r\nConnection: close\r\n\r\n" + hex;
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(8080);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::string answer;
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buf[512];
        for (ssize_t n; (n = read(s, buf, sizeof buf)) > 0;)
            answer.append(buf, static_cast<std::size_t>(n));
    }
    close(s);
    return answer.starts_with("HTTP/1.1 ") ? std::atoi(answer.c_str() + 9) : -1;
}

// A network namespace with loopback up, for this test process and what it
// starts; as root directly, else inside a user namespace of its own.
bool enter_private_network()
{
    static const bool entered = [] {
        if (geteuid() == 0) {
            if (unshare(CLONE_NEWNET) != 0)
                return false;
        } else {
            const uid_t uid = geteuid();
            const gid_t gid = getegid();
            if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
                return false;
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        return std::system("ip link set lo up") == 0;
    }();
    return entered;
}

std::vector<std::pair<std::string, int>> trace_counts(const std::string& path)
{
    std::vector<std::pair<std::string, int>> w;
    for (const TraceWrite& t : read_trace(path))
        w.push_back({t.counts_text, t.byte});
    return w;
}

// Sends /funkelwerk/key with the key to 127.0.0.1:9000 as fast as it can
// until it goes.
class KeyFlood {
public:
    explicit KeyFlood(const std::string& key)
        : thread_([this, datagram = osc_key(key)] {
              while (!stop_)
                  send_datagram("127.0.0.1", 9000, datagram);
          })
    {
    }
    ~KeyFlood()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class OscRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!enter_private_network())
            GTEST_SKIP() << "no network namespace of our own here (unshare)";
    }
    TempDir dir;

    void send(const std::vector<std::string>& args)
    {
        std::string cmd = oscsend;
        for (const std::string& a : args)
            cmd += " '" + a + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void send_key(const std::string& key) { send({"127.0.0.1", "9000", "/funkelwerk/key", "s", key}); }
    void send_interval(const std::string& reply) { send({"127.0.0.1", "9000", "/funkelwerk/interval", "f", reply}); }

    // Starts funkelwerk_a listening on port 9000 under virtual time with a
    // trace, answers the two questions and waits for the menu.
    std::unique_ptr<Child> start(const std::string& trace, std::vector<std::string> more = {})
    {
        std::vector<std::string> argv = {program_a,  "--virtual-time", "--control",
                                         "osc:9000", "--lamps",        "trace:" + trace};
        argv.insert(argv.end(), more.begin(), more.end());
        auto child = std::make_unique<Child>(argv);
        child->send("600\nn\n");
        EXPECT_TRUE(eventually([&] { return child->out().find("B = Beenden") != std::string::npos; }))
            << child->out() << child->err();
        return child;
    }
};

TEST_F(OscRun, KeysByOscWriteTheSameLampTraceAsKeysTyped)
{
    const std::vector<std::string> keys = {"q", "e", "3", "ü", "+", "a", "b"};
    const std::string typed_trace = dir.file("typed.trace");
    std::string typed = "600\nn\n";
    for (const std::string& k : keys)
        typed += k;
    const auto r = run_to_end({program_a, "--virtual-time", "--lamps", "trace:" + typed_trace}, typed);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const std::string osc_trace = dir.file("osc.trace");
    auto child = start(osc_trace);
    for (const std::string& k : keys)
        send_key(k);
    EXPECT_EQ(child->wait_exit(std::chrono::seconds(30)), 0) << child->err();
    EXPECT_EQ(child->err(), "");
    auto typed_writes = trace_counts(typed_trace);
    auto osc_writes = trace_counts(osc_trace);
    // The random byte of "+" differs from run to run; everything else not.
    ASSERT_EQ(typed_writes.size(), osc_writes.size());
    ASSERT_GT(typed_writes.size(), 15u);
    for (std::size_t i = 0; i < typed_writes.size(); ++i)
        EXPECT_EQ(typed_writes[i].first, osc_writes[i].first) << i;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < typed_writes.size(); ++i)
        differ += typed_writes[i].second != osc_writes[i].second;
    EXPECT_LE(differ, 1u);  // at most the random byte
}

TEST_F(OscRun, KeysByOscWriteTheSameLampTraceAsKeysTypedBesideABeatSource)
{
#ifndef HAVE_SNDFILE
    GTEST_SKIP() << "built without libsndfile: no --beat file:";
#endif
    if (std::string(SOX).empty())
        GTEST_SKIP() << "sox is missing (Debian: sox): no track";
    // 40 s of clicks at 120 a minute: under virtual time the steps follow
    // its beats in logical time.
    const std::string track = dir.file("click.wav");
    ASSERT_EQ(std::system((std::string(SOX) + " -D -n -r 48000 -c 1 -b 16 " + track +
                           " synth 0.02 sine 1500 fade q 0 0.02 0.018 vol 0.7 pad 0 0.48 repeat 79")
                              .c_str()),
              0);
    const std::vector<std::string> beat = {"--beat", "file:" + track};
    const std::vector<std::string> keys = {"q", "w", "q", "w", "q", "w", "b"};
    const std::string typed_trace = dir.file("typed.trace");
    std::string typed = "600\nn\n";
    for (const std::string& k : keys)
        typed += k;
    std::vector<std::string> argv = {program_a, "--virtual-time", "--lamps", "trace:" + typed_trace};
    argv.insert(argv.end(), beat.begin(), beat.end());
    const auto r = run_to_end(argv, typed);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const std::string osc_trace = dir.file("osc.trace");
    auto child = start(osc_trace, beat);
    for (const std::string& k : keys)
        send_key(k);
    EXPECT_EQ(child->wait_exit(std::chrono::seconds(30)), 0) << child->err();
    EXPECT_EQ(child->err(), "");
    const auto typed_writes = trace_counts(typed_trace);
    EXPECT_EQ(trace_counts(osc_trace), typed_writes);
    // The light followed the beats: the last cycle's steps are a beat
    // (0.5 s, 300000 counts) apart, not the 600000 of the reply.
    ASSERT_GT(typed_writes.size(), 12u);
    const std::size_t last = typed_writes.size() - 2;  // before the farewell's dark lamps
    EXPECT_EQ(std::stold(typed_writes[last].first) - std::stold(typed_writes[last - 1].first), 300000.0L);
}

TEST_F(OscRun, AnIntervalByOscHoldsFromTheNextPattern)
{
    const std::string trace = dir.file("lamps.trace");
    auto child = start(trace);
    send({"127.0.0.1", "9000", "/funkelwerk/interval", "f", "300"});
    send_key("q");
    send_key("5");
    send_key("b");
    EXPECT_EQ(child->wait_exit(std::chrono::seconds(30)), 0) << child->err();
    const auto w = trace_counts(trace);
    // Off at start and by the menu, chase_up at 300 x 1000 counts a step,
    // lamp 5, and off by the farewell.
    ASSERT_EQ(w.size(), 13u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(w[2 + i], (std::pair<std::string, int>{std::to_string(300000 * i), 1 << i}));
    EXPECT_EQ(w[11], (std::pair<std::string, int>{"2400000", 16}));
}

TEST_F(OscRun, MalformedAndForeignMessagesAreDroppedAndCounted)
{
    const std::string trace = dir.file("lamps.trace");
    auto child = start(trace);
    send({"127.0.0.1", "9000", "/funkelwerk/key", "i", "5"});
    send({"127.0.0.1", "9000", "/funkelwerk/key", "s", "F13"});
    send({"127.0.0.1", "9000", "/synth/freq", "f", "440"});
    // Bytes that are no OSC message at all.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9000);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    for (const std::string& junk :
         {std::string("hello"), std::string("/funkelwerk/key\0\0", 17), std::string(3000, '\xff')})
        sendto(s, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(s);
    send_key("b");
    EXPECT_EQ(child->wait_exit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(child->err(), "funkelwerk_a: Fernsteuerung: 6 Nachrichten verworfen (5 fehlerhaft, 1 mit fremder "
                            "Adresse, 0 verdrängt)\n");
}

TEST_F(OscRun, ItListensOnLoopbackUnlessToldOtherwise)
{
    // 127.0.0.2 is another address of this namespace's loopback.
    const struct {
        const char* spec;
        const char* home;   // an address it listens on
        const char* other;  // an address "a" is sent to
        bool reaches;
    } cases[] = {
        {"osc:9000", "127.0.0.1", "127.0.0.2", false},
        {"osc:0.0.0.0:9000", "127.0.0.1", "127.0.0.2", true},
        {"osc:127.0.0.2:9000", "127.0.0.2", "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        const std::string trace = dir.file("lamps.trace");
        Child child({program_a, "--virtual-time", "--control", c.spec, "--lamps", "trace:" + trace});
        child.send("600\nn\n");
        ASSERT_TRUE(eventually([&] { return child.out().find("B = Beenden") != std::string::npos; }));
        send({c.other, "9000", "/funkelwerk/key", "s", "a"});
        send({c.home, "9000", "/funkelwerk/key", "s", "5"});
        send({c.home, "9000", "/funkelwerk/key", "s", "b"});
        EXPECT_EQ(child.wait_exit(std::chrono::seconds(30)), 0) << c.spec;
        // "a" lights all lamps only when it came in.
        const auto w = trace_counts(trace);
        const bool lit = std::any_of(w.begin(), w.end(), [](const auto& x) { return x.second == 255; });
        EXPECT_EQ(lit, c.reaches) << c.spec;
    }
}

TEST_F(OscRun, APortInUseIsRefusedAtStart)
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9000);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const auto r = run_to_end({program_a, "--control", "osc:9000"}, "600\nn\n");
    close(s);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "funkelwerk_a: --control: 127.0.0.1:9000 lässt sich nicht belegen: Address already in use\n");
}

TEST_F(OscRun, AnIntervalSentWhileThePromptWaitsGivesWayToTheReplyTypedAfterIt)
{
    const std::string trace = dir.file("lamps.trace");
    Child child({program_a, "--virtual-time", "--control", "osc:9000", "--lamps", "trace:" + trace});
    ASSERT_TRUE(eventually([&] { return child.out().find("Abstand") != std::string::npos; })) << child.out();
    send_interval("300");
    ASSERT_TRUE(eventually([] { return udp_port_drained(9000); }));
    child.send("600\nn\nq5b");
    EXPECT_EQ(child.wait_exit(std::chrono::seconds(30)), 0) << child.err();
    const auto w = trace_counts(trace);
    // chase_up at the typed 600 x 1000 counts a step.
    ASSERT_EQ(w.size(), 13u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(w[2 + i], (std::pair<std::string, int>{std::to_string(600000 * i), 1 << i}));
}

TEST_F(OscRun, AnIntervalByOscIsTakenAsThePromptTakesTheSameReply)
{
    // Replies the prompt accepts, whose intervals the step delay does not
    // count out but waits as their time.
    for (const std::string reply : {"0", "-5", "0.0005", "1E-3", "20000"}) {
        const std::string typed_trace = dir.file("typed.trace");
        const auto r = run_to_end({program_a, "--virtual-time", "--lamps", "trace:" + typed_trace}, reply + "\nn\nq5b");
        ASSERT_EQ(r.exit_code, 0) << r.err;

        const std::string osc_trace = dir.file("osc.trace");
        auto child = start(osc_trace);
        send_interval(reply);
        for (const std::string k : {"q", "5", "b"})
            send_key(k);
        EXPECT_EQ(child->wait_exit(std::chrono::seconds(30)), 0) << reply;
        EXPECT_EQ(child->err(), "") << reply;
        EXPECT_EQ(trace_counts(osc_trace), trace_counts(typed_trace)) << reply;
    }
}

TEST_F(OscRun, AnIntervalBeyondSinglePrecisionIsDroppedAndCounted)
{
    const std::string trace = dir.file("lamps.trace");
    auto child = start(trace);
    send_interval("1e36");  // 1e39 counts: the prompt would stop with the overflow report
    send_key("q");
    send_key("5");
    send_key("b");
    EXPECT_EQ(child->wait_exit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(child->err(), "funkelwerk_a: Fernsteuerung: 1 Nachrichten verworfen (1 fehlerhaft, 0 mit fremder "
                            "Adresse, 0 verdrängt)\n");
    const auto w = trace_counts(trace);
    ASSERT_EQ(w.size(), 13u);
    EXPECT_EQ(w[3], (std::pair<std::string, int>{"600000", 2}));
}

TEST_F(OscRun, AFloodOfRemoteKeysDoesNotLockOutTheKeyboard)
{
    // Steps of 10 ms in real time: each key of the flood costs a step.
    const std::string trace = dir.file("lamps.trace");
    Child child(
        {program_a, "--bpm", "6000", "--no-interval-prompt", "--control", "osc:9000", "--lamps", "trace:" + trace});
    child.send("n\n");
    ASSERT_TRUE(eventually([&] { return child.out().find("B = Beenden") != std::string::npos; })) << child.err();
    KeyFlood flood("q");
    // The flood is under way: chase_up starts again and again.
    ASSERT_TRUE(eventually([&] { return trace_counts(trace).size() > 100; }));
    child.send("b");
    // The farewell shows the typed b was taken.
    EXPECT_TRUE(eventually([&] { return child.out().find("IRBA") != std::string::npos; }))
        << "the typed b was not taken";
}

// The signals that a thread blocks, from its status in /proc.
std::uint64_t blocked_signals(pid_t pid, const std::string& task)
{
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/task/" + task + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("SigBlk:"))
            return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

TEST_F(OscRun, TheRemotesThreadsLeaveEverySignalToTheProgramsThread)
{
    // A signal taken by another thread would not end the wait of the
    // program's own: the stop or the new window size would wait for the
    // next step.
    std::vector<std::string> argv = {program_a, "--control", "osc:9000", "--lamps", "trace:/dev/null"};
#ifdef FUNKELWERK_WEB
    argv.insert(argv.end(), {"--web", "8080"});
#endif
    Child child(argv);
    child.send("600\nn\n");
    ASSERT_TRUE(eventually([&] { return child.out().find("B = Beenden") != std::string::npos; })) << child.err();
    std::uint64_t every = 0;
    for (int signo = 1; signo < 32; ++signo)
        if (signo != SIGKILL && signo != SIGSTOP)
            every |= std::uint64_t{1} << (signo - 1);
    int others = 0;
    DIR* tasks = opendir(("/proc/" + std::to_string(child.pid()) + "/task").c_str());
    ASSERT_TRUE(tasks);
    while (const dirent* e = readdir(tasks)) {
        const std::string task = e->d_name;
        if (task == "." || task == ".." || task == std::to_string(child.pid()))
            continue;
        ++others;
        const std::string name = read_file("/proc/" + std::to_string(child.pid()) + "/task/" + task + "/comm");
        EXPECT_EQ(blocked_signals(child.pid(), task) & every, every) << "thread " << task << " " << name;
    }
    closedir(tasks);
    // The OSC receiver, its feedback, the state's publisher (and the page's).
    EXPECT_GE(others, 3);
    EXPECT_EQ(blocked_signals(child.pid(), std::to_string(child.pid())) & every, 0u);
    child.send("b");
    child.close_input();  // and no farewell pause
    EXPECT_EQ(child.wait_exit(std::chrono::seconds(30)), 0) << child.err();
}

#ifdef FUNKELWERK_WEB
TEST_F(OscRun, ThePageAndOscShareOneQueueOfKeysWithOneBoundAndTheOrderTheyCame)
{
    // While a step of five seconds waits, the keys of both remotes wait in
    // one queue of 64: when it is full the page is refused (503), and a
    // key by OSC pushes out the oldest, whichever remote sent it.
    const std::string trace = dir.file("lamps.trace");
    Child child({program_a, "--control", "osc:9000", "--web", "8080", "--lamps", "trace:" + trace});
    child.send("3000\nn\n");
    ASSERT_TRUE(eventually([&] { return child.out().find("B = Beenden") != std::string::npos; })) << child.err();
    // Random lamps: one step a cycle, which ends on a key that waits.
    send_datagram("127.0.0.1", 9000, osc_key("+"));
    std::optional<int> held;
    ASSERT_TRUE(eventually([&] { return (held = osc_lamps()).value_or(0) != 0; }));
    ASSERT_EQ(press_on_page("1"), 204);  // the oldest, pushed out at the end
    std::string kept;                    // the keys that stay, in the order they came
    for (int i = 0; i < 62; ++i) {
        const std::string key(1, static_cast<char>('2' + i % 7));
        send_datagram("127.0.0.1", 9000, osc_key(key));
        kept += key;
        if (i == 0) {
            ASSERT_EQ(osc_lamps(), held);
            ASSERT_EQ(press_on_page("3"), 204);
            kept += "3";
        }
    }
    ASSERT_EQ(osc_lamps(), held);
    EXPECT_EQ(press_on_page("4"), 503);
    send_datagram("127.0.0.1", 9000, osc_key("5"));
    kept += "5";
    ASSERT_EQ(osc_lamps(), held) << "the keys came after the step's five seconds";
    // The program takes them after the step as if they had been typed.
    std::vector<int> typed = reference_bytes(program_a, "3000\nn\n+" + kept);
    EXPECT_TRUE(eventually([&] { return trace_bytes(trace).size() >= typed.size(); }));
    send_datagram("127.0.0.1", 9000, osc_key("b"));
    // The farewell; the end of input ends its pause.
    EXPECT_TRUE(eventually([&] { return child.out().find("IRBA") != std::string::npos; }));
    child.close_input();
    EXPECT_EQ(child.wait_exit(std::chrono::seconds(30)), 0);
    typed = reference_bytes(program_a, "3000\nn\n+" + kept + "b");
    std::vector<int> remote = trace_bytes(trace);
    // Off at the start and by the menu, then the random byte.
    ASSERT_GT(typed.size(), 2u);
    ASSERT_EQ(remote.size(), typed.size());
    EXPECT_EQ(remote[2], *held);
    remote[2] = typed[2];
    EXPECT_EQ(remote, typed);
    EXPECT_EQ(child.err(), "funkelwerk_a: Seite: http://127.0.0.1:8080/\nfunkelwerk_a: Fernsteuerung: 1 Nachrichten "
                           "verworfen (0 fehlerhaft, 0 mit fremder Adresse, 1 verdrängt)\n");
}

TEST_F(OscRun, TapsOnThePageWhileAStepWaitsAreTimedWhenTheyCame)
{
    // Five taps a quarter of a second apart during a step of five seconds:
    // the program takes them after the step, timed as they came.
    Child child({program_a, "--tap=k", "--control", "osc:9000", "--web", "8080", "--lamps", "trace:/dev/null"});
    child.send("3000\nn\n");
    ASSERT_TRUE(eventually([&] { return child.out().find("B = Beenden") != std::string::npos; })) << child.err();
    send_datagram("127.0.0.1", 9000, osc_key("+"));
    std::optional<int> held;
    ASSERT_TRUE(eventually([&] { return (held = osc_lamps()).value_or(0) != 0; }));
    auto at = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_until(at += std::chrono::milliseconds(250));  // the beat tapped
        EXPECT_EQ(press_on_page("k"), 204);
    }
    ASSERT_EQ(osc_lamps(), held) << "the taps came after the step's five seconds";
    EXPECT_EQ(osc_interval(), 3000.0f);
    // 250 ms a beat is the reply 150; the presses' own delays on a loaded
    // machine move it a little.
    std::optional<float> interval;
    EXPECT_TRUE(eventually([&] { return (interval = osc_interval()).value_or(3000) != 3000; }));
    EXPECT_NEAR(interval.value_or(0), 150, 30);
    send_datagram("127.0.0.1", 9000, osc_key("b"));
    EXPECT_TRUE(eventually([&] { return child.out().find("IRBA") != std::string::npos; }));
    child.close_input();
    EXPECT_EQ(child.wait_exit(std::chrono::seconds(30)), 0);
}
#endif

TEST_F(OscRun, AKeyByOscIsNotHeldUpBehindAPlaylist)
{
    // One entry far shorter than a step of 0.2 s: it is due again each time
    // the program looks for its next key.  blink_all lights all lamps or
    // none; lamp 1 alone comes only from the key sent.
    const std::string list = dir.file("show.list");
    std::ofstream(list) << "e 10ms\n";
    const std::string trace = dir.file("lamps.trace");
    Child child({program_a, "--playlist", list, "--bpm", "300", "--control", "osc:9000", "--lamps", "trace:" + trace});
    ASSERT_TRUE(eventually([&] { return trace_counts(trace).size() >= 12; })) << child.err();
    send_key("1");
    // Within a few steps, not after a backlog of entries.
    EXPECT_TRUE(eventually(
        [&] {
            const auto w = trace_counts(trace);
            return std::any_of(w.begin(), w.end(), [](const auto& x) { return x.second == 1; });
        },
        std::chrono::seconds(10)));
}

TEST_F(OscRun, AddressesThatAreNotThisMachinesAreRefused)
{
    // A network of this namespace whose broadcast address is 10.9.0.255.
    ASSERT_EQ(std::system("ip addr add 10.9.0.1/24 broadcast 10.9.0.255 dev lo 2>/dev/null || "
                          "ip addr show dev lo | grep -q 10.9.0.1/24"),
              0);
    const struct {
        const char* address;
        const char* what;
    } cases[] = {
        {"224.0.0.1", "ist eine Multicast-Adresse"},
        {"239.255.0.1", "ist eine Multicast-Adresse"},
        {"255.255.255.255", "ist die Broadcast-Adresse"},
        {"10.9.0.255", "ist eine Broadcast-Adresse des Netzes von lo"},
        {"127.255.255.255", "ist eine Broadcast-Adresse des Netzes von lo"},
        {"192.0.2.1", "ist keine Adresse dieses Rechners"},
    };
    for (const auto& c : cases) {
        const std::string spec = std::string("osc:") + c.address + ":9000";
        const auto r = run_to_end({program_a, "--control", spec}, "600\nn\n");
        EXPECT_EQ(r.exit_code, 2) << spec;
        EXPECT_EQ(r.out, "") << spec;
        EXPECT_EQ(r.err.rfind(std::string("funkelwerk_a: --control: ") + c.address + " " + c.what, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("osc:0.0.0.0:PORT"), std::string::npos) << r.err;
    }
    // The address of the network itself is one of this machine's.
    const std::string trace = dir.file("lamps.trace");
    Child child({program_a, "--virtual-time", "--control", "osc:10.9.0.1:9000", "--lamps", "trace:" + trace});
    child.send("600\nn\n");
    ASSERT_TRUE(eventually([&] { return child.out().find("B = Beenden") != std::string::npos; })) << child.err();
    send({"10.9.0.1", "9000", "/funkelwerk/key", "s", "b"});
    EXPECT_EQ(child.wait_exit(std::chrono::seconds(30)), 0);
}

TEST_F(OscRun, BroadcastsDoNotReachAProgramListeningOnEveryInterface)
{
    // A group that another program on this machine has joined.
    ASSERT_EQ(std::system("ip link set lo multicast on"), 0);
    const int member = socket(AF_INET, SOCK_DGRAM, 0);
    ip_mreq group{};
    inet_pton(AF_INET, "239.1.2.3", &group.imr_multiaddr);
    inet_pton(AF_INET, "127.0.0.1", &group.imr_interface);
    ASSERT_EQ(setsockopt(member, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group), 0) << std::strerror(errno);

    const std::string trace = dir.file("lamps.trace");
    Child child({program_a, "--virtual-time", "--control", "osc:0.0.0.0:9000", "--lamps", "trace:" + trace});
    child.send("600\nn\n");
    ASSERT_TRUE(eventually([&] { return child.out().find("B = Beenden") != std::string::npos; })) << child.err();
    // All lamps by broadcast, lamp 8 to the group.
    send_datagram("127.255.255.255", 9000, osc_key("a"), true);
    {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        in_addr loop{};
        inet_pton(AF_INET, "127.0.0.1", &loop);
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &loop, sizeof loop);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9000);
        to.sin_addr = group.imr_multiaddr;
        const std::string m = osc_key("8");
        EXPECT_GT(sendto(s, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        close(s);
    }
    send_key("5");
    send_key("b");
    EXPECT_EQ(child.wait_exit(std::chrono::seconds(30)), 0);
    close(member);
    const auto w = trace_counts(trace);
    EXPECT_TRUE(std::none_of(w.begin(), w.end(), [](const auto& x) { return x.second == 255 || x.second == 128; }));
    EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const auto& x) { return x.second == 16; }));
    // The group's datagram is not even received.
    EXPECT_EQ(child.err(), "funkelwerk_a: Fernsteuerung: 1 Nachrichten verworfen (0 fehlerhaft, 0 mit fremder "
                           "Adresse, 0 verdrängt, 1 an Broadcast- oder Multicast-Adressen)\n");
}

TEST_F(OscRun, ABlobTagWithoutDataIsRefusedBeforeLibloReadsIt)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "valgrind does not run a program built with the address sanitizer";
#endif
    if (valgrind.empty())
        GTEST_SKIP() << "no valgrind here (Debian: valgrind)";
    const std::string trace = dir.file("lamps.trace");
    const std::string log = dir.file("valgrind.log");
    Child child({valgrind, "-q", "--error-exitcode=99", "--log-file=" + log, program_a, "--virtual-time", "--control",
                 "osc:9000", "--lamps", "trace:" + trace});
    child.send("600\nn\n");
    ASSERT_TRUE(
        eventually([&] { return child.out().find("B = Beenden") != std::string::npos; }, std::chrono::seconds(120)))
        << child.err();
    // The address, the type tag of a blob, and nothing of the blob.
    const std::string datagram("/funkelwerk/key\0,b\0\0", 20);
    send_datagram("127.0.0.1", 9000, datagram);
    send_key("b");
    EXPECT_EQ(child.wait_exit(std::chrono::seconds(120)), 0) << read_file(log);
    EXPECT_EQ(read_file(log), "");
    EXPECT_EQ(child.err(), "funkelwerk_a: Fernsteuerung: 1 Nachrichten verworfen (1 fehlerhaft, 0 mit fremder "
                           "Adresse, 0 verdrängt)\n");
}

}  // namespace
}  // namespace funkelwerk_test
