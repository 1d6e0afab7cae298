// SPDX-License-Identifier: MIT
// The fake parallel port mounted for a test: the fake_parport FUSE server on
// a fresh directory, unmounted and ended when the object goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace funkelwerk_test {

struct FakePortSettings {
    std::string fail;  // refusal rules, as fake_parport --fail takes them
    unsigned gid = 0;  // the group the device file shows
};

class FakePort {
public:
    explicit FakePort(const FakePortSettings& settings = {});
    ~FakePort();
    FakePort(const FakePort&) = delete;
    FakePort& operator=(const FakePort&) = delete;

    // True once the file system is mounted.  Otherwise skip_reason() says why
    // this machine cannot mount one, or is empty when the mount failed for
    // another reason (a fault).
    bool mounted() const { return mounted_; }
    const std::string& skip_reason() const { return skip_reason_; }
    std::string failure() const { return failure_; }

    // The device file.
    std::string device() const { return dir_.file("mnt/parport0"); }
    // The requests that arrived so far, one line each.
    std::vector<std::string> log() const { return read_lines(dir_.file("log")); }
    // Ends the server at once, as a crash would; the device then fails.
    void kill_server();

private:
    TempDir dir_;
    std::unique_ptr<Child> server_;
    bool mounted_ = false;
    std::string skip_reason_;
    std::string failure_;
};

// Why FUSE tests cannot run here, or "" when they can be tried.
std::string fuse_unavailable();

}  // namespace funkelwerk_test
