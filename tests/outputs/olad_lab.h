// SPDX-License-Identifier: MIT
// A private OLA daemon for a test: run as an unprivileged user with its own
// configuration (every plugin but one disabled: the dummy output patched to
// the universe, or an sACN or Art-Net port on a test network), inside a
// network namespace of the test's own; and a client that watches what the
// daemon receives.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ola/DmxBuffer.h>
#include <ola/client/OlaClient.h>
#include <ola/io/SelectServer.h>
#include <ola/network/TCPSocket.h>

#include "child_process.h"
#include "dmx_network.h"

namespace funkelwerk_test {

// Patches the dummy output of the running daemon to another universe.
bool patch_dummy_to(unsigned universe);

// True when something takes connections on olad's port 127.0.0.1:9010.
bool rpc_port_taken();

// What carries the universe out of the daemon, or into it.
enum class DmxCarrier {
    dummy_output,  // the dummy plugin's output: nothing leaves the machine
    sacn_output,   // E1.31 (sACN) multicast on the network of the address
    sacn_input,
    artnet_output,  // Art-Net broadcast on the network of the address
    artnet_input,
};

struct OladSetup {
    unsigned universe = 1;
    DmxCarrier carrier = DmxCarrier::dummy_output;
    std::string address;                        // of the network carrier's interface
    const NetworkNamespace* network = nullptr;  // where the daemon runs; nullptr: this process's
};

class OladLab {
public:
    // Checks what the lab needs; skip_reason() says what is missing.  Then
    // writes the configuration, patches the carrier's port to the universe
    // once (a clean stop saves the patch, so every later start has it) and
    // starts the daemon.
    explicit OladLab(unsigned universe) : OladLab(OladSetup{universe, DmxCarrier::dummy_output, "", nullptr}) {}
    explicit OladLab(const OladSetup& setup);
    // Stops the daemon by its process id.
    ~OladLab();
    OladLab(const OladLab&) = delete;
    OladLab& operator=(const OladLab&) = delete;

    const std::string& skip_reason() const { return skip_reason_; }
    const std::string& failure() const { return failure_; }
    bool ready() const { return skip_reason_.empty() && failure_.empty(); }

    // Starts olad and waits until it takes connections; false on a timeout.
    bool start();
    // Ends it by its process id: SIGTERM (a clean stop) or SIGKILL (a crash).
    void stop(int signo);
    // Everything the daemon wrote so far, for failure messages.
    std::string daemon_output() const;
    // The running daemon's process id, or -1.
    pid_t daemon_pid() const { return daemon_ ? daemon_->pid() : -1; }

private:
    std::string fail(const std::string& what);
    // Runs the function where the daemon runs.
    void where_it_runs(const std::function<void()>& function) const;

    OladSetup setup_;
    TempDir dir_;
    std::string config_;
    std::unique_ptr<Child> daemon_;
    std::string skip_reason_;
    std::string failure_;
    std::string last_output_;
};

// A client of the private daemon that registers for one universe and keeps
// every frame that arrives for it.  Everything runs on the calling thread.
class DmxWatcher {
public:
    // Connects (never starting a daemon) and registers; ok() tells whether
    // that worked.
    explicit DmxWatcher(unsigned universe);
    ~DmxWatcher();
    DmxWatcher(const DmxWatcher&) = delete;
    DmxWatcher& operator=(const DmxWatcher&) = delete;
    bool ok() const { return registered_; }

    // Runs the client for a moment.
    void pump();
    // Runs the client until the condition holds or the time is up.
    bool pump_until(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The frames received since registering, each as its channel values,
    // and when each arrived.
    const std::vector<std::string>& frames() const { return frames_; }
    const std::vector<std::chrono::steady_clock::time_point>& arrivals() const { return arrivals_; }
    // The universe's current values, asked of the daemon.
    std::optional<std::string> fetch();
    // Sends values to the universe as a source of that priority; true once
    // the daemon took them.
    bool send(const std::string& values, unsigned priority);

private:
    void on_dmx(const ola::client::DMXMetadata& metadata, const ola::DmxBuffer& data);
    void on_registered(const ola::client::Result& result);
    void on_fetched(const ola::client::Result& result, const ola::client::DMXMetadata& metadata,
                    const ola::DmxBuffer& data);
    void on_sent(const ola::client::Result& result);

    unsigned universe_;
    ola::io::SelectServer select_server_;
    std::unique_ptr<ola::network::TCPSocket> socket_;
    std::unique_ptr<ola::client::OlaClient> client_;
    bool registered_ = false;
    bool answered_ = false;
    bool sent_ = false;
    std::vector<std::string> frames_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
    std::optional<std::string> fetched_;
};

// ola_recorder recording one universe of the private daemon into a file,
// run as the daemon's user.
class DmxRecorder {
public:
    explicit DmxRecorder(unsigned universe);
    // Ends the recording (SIGINT, as the tool expects) by its process id.
    ~DmxRecorder();
    DmxRecorder(const DmxRecorder&) = delete;
    DmxRecorder& operator=(const DmxRecorder&) = delete;

    // True once the recorder runs and has written its file.
    bool started();
    // Ends the recording and returns the frames, each as its channel values.
    std::vector<std::string> stop();
    std::string output() const;

private:
    unsigned universe_;
    TempDir dir_;
    std::unique_ptr<Child> recorder_;
};

// The channel values that carry a lamp byte from the first channel on.
std::string dmx_frame(int byte, unsigned first_channel, unsigned char lit = 255);

}  // namespace funkelwerk_test
