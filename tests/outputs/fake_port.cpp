// SPDX-License-Identifier: MIT
// Mounting and unmounting the fake parallel port.
#include "fake_port.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace funkelwerk_test {

namespace {

// The messages with which FUSE says that this machine does not let it mount.
constexpr const char* not_permitted[] = {"Permission denied", "Operation not permitted", "No such device",
                                         "device not found"};

// Gives 0 when stat fails, which also differs from a real device number, so a caller comparing
// devices needs a second check that the path works.
dev_t device_of(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

std::string fuse_unavailable()
{
    if (std::string(FAKE_PARPORT).empty())
        return "built without the fake parallel port (it needs libfuse3-dev and fusermount3)";
    if (access("/dev/fuse", F_OK) != 0)
        return "/dev/fuse is missing: no FUSE on this machine";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "/dev/fuse is not usable by this user";
    return "";
}

FakePort::FakePort(const FakePortSettings& settings)
{
    skip_reason_ = fuse_unavailable();
    if (!skip_reason_.empty())
        return;
    const std::string mount_point = dir_.file("mnt");
    mkdir(mount_point.c_str(), 0755);
    std::vector<std::string> argv = {FAKE_PARPORT, "--log=" + dir_.file("log"),
                                     "--gid=" + std::to_string(settings.gid)};
    if (!settings.fail.empty())
        argv.push_back("--fail=" + settings.fail);
    // With -f the server stays in the foreground, so the Child is the server itself and running()
    // and signal() act on it; -s serves one request at a time, as its unlocked rule counters need.
    argv.insert(argv.end(), {mount_point, "-f", "-s"});
    server_ = std::make_unique<Child>(argv);
    // A mounted file system has its own device number, so mnt differs from its parent directory
    // once the mount is up.
    const dev_t outside = device_of(dir_.path());
    const bool ready = eventually([&] {
        // A server that has ended stops the wait early, so ready alone does not mean mounted and
        // running() is asked again below.
        if (!server_->running())
            return true;
        return device_of(mount_point) != outside && access(device().c_str(), F_OK) == 0;
    });
    if (ready && server_->running()) {
        mounted_ = true;
        return;
    }
    const std::string said = server_->err();
    for (const char* text : not_permitted)
        if (said.find(text) != std::string::npos)
            skip_reason_ = "FUSE cannot mount here: " + said;
    // Set even when skip_reason_ is; ready being true here means the server ended, false that the
    // time ran out.
    failure_ = ready ? "fake_parport ended: " + said : "fake_parport did not mount in time: " + said;
}

FakePort::~FakePort()
{
    if (!server_)
        return;
    // Unmount first, so that nothing below the directory is left busy.
    run_to_end({FUSERMOUNT3, "-u", "-z", dir_.file("mnt")}, "", std::chrono::seconds(20));
    server_->wait_exit(std::chrono::seconds(5));
    server_.reset();
}

void FakePort::kill_server()
{
    // server_ is kept after the kill, so the destructor still unmounts the directory.
    if (server_) {
        server_->signal(SIGKILL);
        server_->wait_exit(std::chrono::seconds(20));
    }
}

}  // namespace funkelwerk_test
