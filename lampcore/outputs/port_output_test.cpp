// SPDX-License-Identifier: MIT
// Tests of the direct port output behind its port access: the address, the
// byte of every write at that address, the right given back on every way
// out, and the advice of a refusal.  No test here reaches a real I/O port;
// the real write is tried inside the virtual machine's tests.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "outputs/port_output.h"

namespace lampcore {
namespace {

// What the output asked of the ports, in order.
struct PortLog {
    // Entries read like "out 85 0x278": the call, the byte in decimal if there is one, then the
    // address.
    std::vector<std::string> calls;
};

// Stands in for the real ports: writes down each call and answers grant with a fixed result, 0 for
// success or the errno of a refusal.
class RecordingPortAccess final : public PortAccess {
public:
    // Keeps a reference to the log, so the log must outlive the output that owns this object.
    RecordingPortAccess(PortLog& log, int refusal) : log_(log), refusal_(refusal) {}
    int grant(unsigned address) override
    {
        log_.calls.push_back("grant " + port_address_text(address));
        return refusal_;
    }
    void revoke(unsigned address) override { log_.calls.push_back("revoke " + port_address_text(address)); }
    void out(std::uint8_t byte, unsigned address) override
    {
        log_.calls.push_back("out " + std::to_string(byte) + " " + port_address_text(address));
    }

private:
    PortLog& log_;
    int refusal_;
};

// Covers both ends of the range, 0 and 0xFFFF, both spellings of the prefix and the empty text for
// the default, then the texts that must be refused.
TEST(PortAddress, DefaultHexAndDecimal)
{
    struct Case {
        const char* text;
        unsigned address;
    };
    constexpr Case cases[] = {{"", 0x378},      {"0x378", 0x378},   {"0X278", 0x278}, {"888", 888},
                              {"0x3bc", 0x3BC}, {"0xFFFF", 0xFFFF}, {"0", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(parse_port_address(c.text), c.address) << c.text;
    // Each fails in its own way: no digits after the prefix, one above the limit in hex and in
    // decimal, a trailing letter, signs with and without the prefix, a leading blank, and no
    // number at all.
    for (const char* bad : {"0x", "0x10000", "65536", "378h", "-1", "+888", "0x-1", " 888", "lpt1"}) {
        SCOPED_TRACE(bad);
        try {
            parse_port_address(bad);
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& e) {
            // The message must quote the text exactly as it was given.
            EXPECT_EQ(std::string(e.what()), std::string("--lamps port: Adresse '") + bad +
                                                 "' ist keine Portadresse von 0 bis 0xFFFF (etwa port:0x378 oder "
                                                 "port:888)");
        }
    }
}

// Compares the whole log, so an additional, missing or reordered call fails the test too.
TEST(PortOutput, WritesEveryByteAtItsAddressAndGivesTheRightBack)
{
    // Declared outside the inner block, because the revoke is logged only when the port is
    // destroyed at the end of it.
    PortLog log;
    {
        PortOutput port(0x278, std::make_unique<RecordingPortAccess>(log, 0));
        // The time is left empty, since PortOutput ignores it. 0x55 appears in the log as 85.
        for (int byte : {0, 1, 128, 255, 0x55})
            port.write(static_cast<std::uint8_t>(byte), {});
        EXPECT_EQ(port.notice(), "");
    }
    EXPECT_EQ(log.calls, (std::vector<std::string>{"grant 0x278", "out 0 0x278", "out 1 0x278", "out 128 0x278",
                                                   "out 255 0x278", "out 85 0x278", "revoke 0x278"}));
}

// A refused grant must come out of the constructor as an exception that carries the refusal
// message.
TEST(PortOutput, RefusedPortEndsTheStartWithoutWriting)
{
    PortLog log;
    try {
        PortOutput port(0x378, std::make_unique<RecordingPortAccess>(log, EPERM));
        FAIL() << "opened";
    } catch (const std::runtime_error& e) {
        // The constructor reads the machine's facts itself, so the expected text is built from the
        // same facts and holds for root and for ordinary users alike.
        EXPECT_EQ(std::string(e.what()), port_refusal_message(0x378, EPERM, read_port_facts()));
    }
    // The grant is the only call: nothing was written, and no right was given back that had never
    // been obtained.
    EXPECT_EQ(log.calls, std::vector<std::string>{"grant 0x378"});
}

TEST(PortMessage, SaysWhatIsMissingAndTheFix)
{
    // Each set of facts builds on the one before: root is the user with root rights, locked is
    // root under lockdown. The three EPERM rows therefore differ only in the fact that selects the
    // advice.
    PortFacts user;
    user.program = "/usr/bin/funkelwerk_a";
    PortFacts root = user;
    root.root = true;
    PortFacts locked = root;
    locked.lockdown = "integrity";
    struct Case {
        int err;
        PortFacts facts;
        const char* message;
    };
    // The locked row has root set as well, which proves that lockdown is looked at first. ENOMEM
    // stands for the errors without advice of their own, where the system's text follows.
    const Case cases[] = {
        {EPERM, user,
         "I/O-Port 0x378: kein Zugriff, das braucht root oder das Recht CAP_SYS_RAWIO (sudo setcap cap_sys_rawio+ep "
         "/usr/bin/funkelwerk_a); ohne diese Rechte geht es über ppdev: --lamps parport"},
        {EPERM, root,
         "I/O-Port 0x378: kein Zugriff, auch als root nicht: dem Prozess fehlt das Recht CAP_SYS_RAWIO (etwa in "
         "einem Container); den Port über ppdev nehmen: --lamps parport"},
        {EPERM, locked,
         "I/O-Port 0x378: der Kernel sperrt direkte Portzugriffe (lockdown integrity); den Port über ppdev nehmen: "
         "--lamps parport"},
        {ENOSYS, root,
         "I/O-Port 0x378: dieser Kernel kennt keine direkten Portzugriffe (ohne CONFIG_X86_IOPL_IOPERM gebaut); den "
         "Port über ppdev nehmen: --lamps parport"},
        {ENOMEM, user, "I/O-Port 0x378: kein Zugriff: Cannot allocate memory"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(port_refusal_message(0x378, c.err, c.facts), c.message);
}

}  // namespace
}  // namespace lampcore
