// SPDX-License-Identifier: MIT
// A small virtual machine for the tests against the real kernel drivers:
// qemu (TCG) boots Debian's kernel with a busybox initramfs that holds the
// drivers' modules and the programs under test, an emulated parallel port at
// 0x378 and the PC keyboard.  The test runs shell commands in the guest over
// a serial line, reads the port's data register and types keys through
// qemu's monitor.  The machine is ended when the object goes.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace funkelwerk_test {

// What prepare.sh left for the tests: the kernel and modules, or why the
// machine cannot run here.
struct VmAssets {
    std::string dir;          // vmlinux, modules/*.ko, de.kmap
    std::string skip_reason;  // set when qemu cannot run on this machine
    std::string failure;      // set when the preparation went wrong, or when it
                              // cannot run and FUNKELWERK_VM_REQUIRED=1
};
VmAssets read_vm_assets();

// A file of the host put into the guest.
struct GuestFile {
    std::string host_path;
    std::string guest_path;
};

// Programs of the host with the shared libraries and the loader they need,
// placed at /usr/bin/NAME in the guest and the libraries at their host paths.
std::vector<GuestFile> programs_with_libraries(const std::vector<std::string>& host_paths);

struct GuestResult {
    int exit_code = -1;
    std::string output;  // standard output and error together
};

class GuestVm {
public:
    // Boots the machine with the files added to its initramfs and waits until
    // its command loop answers.  booted() says whether it came up.
    GuestVm(const VmAssets& assets, const std::vector<GuestFile>& files);
    ~GuestVm();
    GuestVm(const GuestVm&) = delete;
    GuestVm& operator=(const GuestVm&) = delete;

    bool booted() const { return booted_; }
    // What went wrong, with the end of the guest's console log.
    std::string failure() const;
    double boot_seconds() const { return boot_seconds_; }

    // Runs one line of shell in the guest and waits for its end.
    GuestResult run(const std::string& command, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // A command of qemu's human monitor; its answer.
    std::string monitor(const std::string& command);
    // The data register of the parallel port at 0x378, -1 when unreadable.
    int port_data();
    // Presses and releases a key (qemu's key names: "a", "ret", "f1", "shift-a").
    void sendkey(const std::string& key);

private:
    std::string read_channel_until(const std::string& end, std::chrono::milliseconds timeout);
    std::string qmp(const std::string& json);

    TempDir dir_;
    std::unique_ptr<Child> qemu_;
    int channel_fd_ = -1;
    int monitor_fd_ = -1;
    std::string channel_buffer_;
    std::string monitor_buffer_;
    bool booted_ = false;
    double boot_seconds_ = 0;
    std::string failure_;
};

// Skips the test when the machine cannot run here; fails it when the
// preparation or the boot went wrong.
#define BOOT_OR_SKIP(vm_variable, ...)                                                                                 \
    const ::funkelwerk_test::VmAssets vm_assets_ = ::funkelwerk_test::read_vm_assets();                                \
    if (!vm_assets_.skip_reason.empty())                                                                               \
        GTEST_SKIP() << vm_assets_.skip_reason;                                                                        \
    ASSERT_EQ(vm_assets_.failure, "");                                                                                 \
    ::funkelwerk_test::GuestVm vm_variable(vm_assets_, __VA_ARGS__);                                                   \
    ASSERT_TRUE(vm_variable.booted()) << vm_variable.failure()

}  // namespace funkelwerk_test
