// SPDX-License-Identifier: MIT
// The real funkelwerk_a on the parallel port of the test machine: qemu's
// emulated port at 0x378 under Linux's parport_pc driver, reached through
// ppdev, and the same port written directly as root.  The data register,
// read from the host through qemu's monitor, holds the lamp byte the trace
// shows last; a second program is refused the port while the first holds
// it; and every way the program can end gives the port back, as a program
// claiming it afterwards sees.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "guest_program.h"

namespace funkelwerk_test {
namespace {

using namespace std::chrono_literals;

const std::vector<GuestFile> program_files = programs_with_libraries({FUNKELWERK_A, DEFAULT_SIGNALS});

// A start without the intro, keys typed one by one (on a pipe, 600 counts a second).
const std::string start_keys = "600\nn\n";

int last_traced(GuestVm& vm, const std::string& trace)
{
    const std::vector<int> bytes = guest_trace(vm, trace);
    return bytes.empty() ? -1 : bytes.back();
}

// Types keys and waits until the trace ends with the byte and the port
// holds it too.
void expect_lamps(GuestVm& vm, GuestProgram& program, const std::string& keys, int byte)
{
    program.send(keys);
    EXPECT_TRUE(eventually([&] { return last_traced(vm, "/tmp/program.trace") == byte; }, 60s))
        << "after " << ::testing::PrintToString(keys) << " the trace ends with "
        << last_traced(vm, "/tmp/program.trace") << "\n"
        << program.err();
    EXPECT_EQ(vm.port_data(), byte) << "after " << ::testing::PrintToString(keys);
}

// Points where the byte stays until the next key: a lamp, all on, all off,
// a code (variant A: the key after it brings the menu back, lamps off).
void expect_steps_on_the_port(GuestVm& vm, GuestProgram& program)
{
    struct Step {
        std::string keys;
        int byte;  // lamp n is bit n - 1
    };
    const Step steps[] = {
        {"3", 0x04},     {"8", 0x80}, {"a", 0xFF},     {"0", 0x00}, {"1", 0x01},
        {"c170\n", 170}, {"q", 0x00}, {"c-1\n", 0xFF}, {"x", 0x00}, {"6", 0x20},
    };
    for (const Step& step : steps)
        expect_lamps(vm, program, step.keys, step.byte);
}

TEST(ParportInTheVm, DataRegisterHoldsTheLastTracedByte)
{
    BOOT_OR_SKIP(vm, program_files);
    ASSERT_EQ(vm.run("ls /dev/parport0").exit_code, 0) << "parport_pc found no port at 0x378";
    GuestProgram program(vm, "funkelwerk_a --lamps parport --lamps trace:/tmp/program.trace");
    ASSERT_EQ(program.started(), "");
    program.send(start_keys);
    expect_steps_on_the_port(vm, program);

    // A second program is refused while the first holds the port, and
    // writes nothing to it.
    const GuestResult second = vm.run("funkelwerk_a --lamps parport </dev/null");
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_EQ(second.output.rfind("funkelwerk_a: Parallelport /dev/parport0 ", 0), 0u) << second.output;
    EXPECT_TRUE(second.output.find("lässt sich nicht belegen") != std::string::npos ||
                second.output.find("ist belegt") != std::string::npos)
        << second.output;
    // The fix for a port another program holds: end that program.
    EXPECT_NE(second.output.find("Programm beenden"), std::string::npos) << second.output;
    EXPECT_EQ(vm.port_data(), 0x20);
    EXPECT_EQ(program.wait_exit(0ms), std::nullopt) << "the first one runs on";

    // The farewell switches the lamps off.
    program.send("b");
    EXPECT_TRUE(eventually([&] { return last_traced(vm, "/tmp/program.trace") == 0; }, 60s));
    EXPECT_EQ(vm.port_data(), 0);
    program.send("x");
    EXPECT_EQ(program.wait_exit(), 0) << program.err();
    EXPECT_EQ(program.err(), "");
}

// How the program leaves while lamp 3 is lit, and the exit code it leaves with.
struct WayOut {
    const char* name;
    std::function<void(GuestProgram&)> leave;
    int exit_code;
};

void PrintTo(const WayOut& way, std::ostream* os) { *os << way.name; }

class ParportReleasedInTheVm : public ::testing::TestWithParam<WayOut> {};

TEST_P(ParportReleasedInTheVm, ASecondProgramClaimsThePortAfterwards)
{
    const WayOut& way = GetParam();
    BOOT_OR_SKIP(vm, program_files);
    GuestProgram program(vm, "funkelwerk_a --lamps parport --lamps trace:/tmp/program.trace");
    ASSERT_EQ(program.started(), "");
    program.send(start_keys);
    expect_lamps(vm, program, "3", 0x04);
    way.leave(program);
    EXPECT_EQ(program.wait_exit(), way.exit_code) << program.err();

    // The next program claims the port, lights lamp 5 and ends.
    const GuestResult next = vm.run("printf '600\\nn\\n5' | funkelwerk_a --virtual-time --lamps parport >/dev/null");
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(next.output, "");
    EXPECT_EQ(vm.port_data(), 0x10);
}

void send_signal(GuestProgram& p, int signo) { p.signal(signo); }

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, ParportReleasedInTheVm,
    ::testing::Values(WayOut{"Farewell", [](GuestProgram& p) { p.send("bx"); }, 0},
                      WayOut{"EndOfInput", [](GuestProgram& p) { p.close_input(); }, 0},
                      WayOut{"Sigterm", [](GuestProgram& p) { send_signal(p, SIGTERM); }, 128 + SIGTERM},
                      WayOut{"Sighup", [](GuestProgram& p) { send_signal(p, SIGHUP); }, 128 + SIGHUP},
                      WayOut{"Sigint", [](GuestProgram& p) { send_signal(p, SIGINT); }, 128 + SIGINT},
                      WayOut{"Sigquit", [](GuestProgram& p) { send_signal(p, SIGQUIT); }, 128 + SIGQUIT},
                      WayOut{"Sigkill", [](GuestProgram& p) { send_signal(p, SIGKILL); }, 128 + SIGKILL}),
    [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

TEST(ParportInTheVm, ReleasedWhenALaterOutputCannotBeOpened)
{
    BOOT_OR_SKIP(vm, program_files);
    // The port is claimed first; the trace's folder is missing.
    const GuestResult failed = vm.run("funkelwerk_a --lamps parport --lamps trace:/missing/trace </dev/null");
    EXPECT_EQ(failed.exit_code, 2) << failed.output;
    EXPECT_NE(failed.output.find("/missing/trace"), std::string::npos) << failed.output;
    const GuestResult next = vm.run("printf '600\\nn\\n5' | funkelwerk_a --virtual-time --lamps parport >/dev/null");
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(vm.port_data(), 0x10);
}

// Straight to the I/O port as root, beside parport_pc (which writes to the
// port only when asked).
TEST(PortInTheVm, RootWritesTheSameBytesToTheDataRegister)
{
    BOOT_OR_SKIP(vm, program_files);
    GuestProgram program(vm, "funkelwerk_a --lamps port --lamps trace:/tmp/program.trace");
    ASSERT_EQ(program.started(), "");
    program.send(start_keys);
    expect_steps_on_the_port(vm, program);
    program.close_input();
    EXPECT_EQ(program.wait_exit(), 0) << program.err();
    EXPECT_EQ(program.err(), "");
    EXPECT_EQ(vm.port_data(), 0x20) << "the data lines keep the last byte";

    // The address in its written forms.
    struct Form {
        std::string spec;
        char lamp;
        int byte;
    };
    for (const Form& form : {Form{"port:0x378", '5', 0x10}, Form{"port:888", '7', 0x40}}) {
        const GuestResult run = vm.run("printf '600\\nn\\n" + std::string(1, form.lamp) +
                                       "' | funkelwerk_a --virtual-time --lamps " + form.spec + " >/dev/null");
        EXPECT_EQ(run.exit_code, 0) << form.spec << ": " << run.output;
        EXPECT_EQ(run.output, "") << form.spec;
        EXPECT_EQ(vm.port_data(), form.byte) << form.spec;
    }
}

// The refusal under each lockdown mode of the kernel: without lockdown it
// names the missing right; in lockdown, which refuses the port even to
// root, it names the mode.  Modes only go up (none, integrity,
// confidentiality), so one machine sees each in turn.
TEST(PortInTheVm, EachLockdownModeIsNamedInTheRefusal)
{
    BOOT_OR_SKIP(vm, program_files);
    const GuestResult modes = vm.run("mount -t securityfs securityfs /sys/kernel/security 2>/dev/null; "
                                     "cat /sys/kernel/security/lockdown");
    ASSERT_EQ(modes.exit_code, 0) << "the kernel has no lockdown: " << modes.output;
    ASSERT_NE(modes.output.find("[none]"), std::string::npos) << modes.output;
    // Without lockdown, a user other than root is told what right is missing.
    ASSERT_EQ(
        vm.run("echo 'nobody:x:65534:65534::/:/bin/sh' >/etc/passwd && echo 'nogroup:x:65534:' >/etc/group").exit_code,
        0);
    const GuestResult user = vm.run("su -s /bin/sh -c 'funkelwerk_a --lamps port </dev/null' nobody");
    EXPECT_EQ(user.exit_code, 2) << user.output;
    EXPECT_EQ(user.output, "funkelwerk_a: I/O-Port 0x378: kein Zugriff, das braucht root oder das Recht CAP_SYS_RAWIO "
                           "(sudo setcap cap_sys_rawio+ep /usr/bin/funkelwerk_a); ohne diese Rechte geht es \u00FCber "
                           "ppdev: --lamps parport\n");
    for (const std::string mode : {"integrity", "confidentiality"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(vm.run("echo " + mode + " >/sys/kernel/security/lockdown").exit_code, 0);
        const GuestResult run = vm.run("funkelwerk_a --lamps port </dev/null");
        EXPECT_EQ(run.exit_code, 2) << run.output;
        EXPECT_EQ(run.output, "funkelwerk_a: I/O-Port 0x378: der Kernel sperrt direkte Portzugriffe (lockdown " + mode +
                                  "); den Port \u00FCber ppdev nehmen: --lamps parport\n");
    }
}

}  // namespace
}  // namespace funkelwerk_test
