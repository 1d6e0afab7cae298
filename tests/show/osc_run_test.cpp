// Remote control of the real program over OSC, inside a network namespace
// of this test's own (loopback only): messages sent with liblo's oscsend,
// the lamp trace of an OSC-driven run against the keyboard-driven one,
// dropped messages counted, and the address the program listens on.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "child_process.h"

namespace funkelwerk_test {
namespace {

const std::string program_a = FUNKELWERK_A;
const std::string oscsend = OSCSEND;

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
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::string counts;
        long long ns = 0;
        int byte = 0;
        std::istringstream(line) >> counts >> ns >> byte;
        w.push_back({counts, byte});
    }
    return w;
}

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

    // Starts funkelwerk_a listening on port 9000 under virtual time with a
    // trace, answers the two questions and waits for the menu.
    std::unique_ptr<Child> start(const std::string& trace, std::vector<std::string> more = {})
    {
        std::vector<std::string> argv = {program_a, "--virtual-time", "--control", "osc:9000", "--lamps",
                                         "trace:" + trace};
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
    for (const std::string& junk : {std::string("hello"), std::string("/funkelwerk/key\0\0", 17), std::string(3000, '\xff')})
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

}  // namespace
}  // namespace funkelwerk_test
