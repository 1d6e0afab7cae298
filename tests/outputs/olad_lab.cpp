// SPDX-License-Identifier: MIT
// The private OLA daemon and its watcher.
#include "olad_lab.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ola/Callback.h>
#include <ola/Clock.h>
#include <ola/network/IPV4Address.h>
#include <ola/network/SocketAddress.h>

namespace funkelwerk_test {

namespace {

// The plugins of OLA 0.10 that may reach hardware or a network.
constexpr const char* disabled_plugins[] = {
    "artnet",  "e131",    "espnet",           "ftdidmx", "gpio",     "karate",    "kinet",
    "milinst", "opendmx", "openpixelcontrol", "osc",     "pathport", "renard",    "sandnet",
    "shownet", "spi",     "stageprofi",       "uartdmx", "usbdmx",   "usbserial",
};

// The unprivileged user the daemon runs as (olad refuses root).
constexpr unsigned daemon_user = 65534;
// Neither olad nor the ola_* tools are given a port on their command lines, so all of them meet at
// OLA's default. Two daemons can therefore run side by side only in separate network namespaces.
constexpr std::uint16_t rpc_port = 9010;

// True when something takes connections on the loopback port.
bool port_open(std::uint16_t port)
{
    // If no socket can be had, fd is -1, connect fails on it as well, and the answer is false.
    // Close-on-exec keeps the probe out of child processes.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return open;
}

void write_text(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the owner changes. The daemon's user owns the file and can rewrite it when olad saves its
    // settings.
    std::ofstream(path) << text;
    chown(path.c_str(), daemon_user, daemon_user);
}

}  // namespace

bool rpc_port_taken() { return port_open(rpc_port); }

bool patch_dummy_to(unsigned universe)
{
    // Runs in the caller's network namespace, unlike the patching in the constructor, which goes
    // through where_it_runs(). With one plugin enabled, its device is number 1.
    return run_to_end({OLA_PATCH, "--device", "1", "--port", "0", "--universe", std::to_string(universe)}, "",
                      std::chrono::seconds(10))
               .exit_code == 0;
}

namespace {

bool is_input(DmxCarrier carrier) { return carrier == DmxCarrier::sacn_input || carrier == DmxCarrier::artnet_input; }

// The one plugin the daemon runs, and its configuration.
std::pair<std::string, std::string> plugin_of(const OladSetup& setup)
{
    switch (setup.carrier) {
    case DmxCarrier::dummy_output: return {"dummy", "enabled = true\n"};
    case DmxCarrier::sacn_output:
    case DmxCarrier::sacn_input:
        return {"e131", "enabled = true\nip = " + setup.address + "\ninput_ports = 1\noutput_ports = 1\n"};
    case DmxCarrier::artnet_output:
    case DmxCarrier::artnet_input:
        return {"artnet",
                "enabled = true\nip = " + setup.address + "\nalways_broadcast = true\nuse_limited_broadcast = false\n"};
    }
    return {};
}

}  // namespace

// olad runs twice here: once to be patched and stopped, so that the patch lands in its
// configuration, and once more for the test. What is missing on the machine ends in skip_reason_,
// what goes wrong in failure_; either one makes ready() false.
OladLab::OladLab(const OladSetup& setup) : setup_(setup)
{
    for (const auto& [tool, name] : {std::pair{OLAD, "olad"},
                                     {OLA_PATCH, "ola_patch"},
                                     {OLA_RECORDER, "ola_recorder"},
                                     {OLA_UNI_MERGE, "ola_uni_merge"},
                                     {SETPRIV, "setpriv"}})
        if (std::string(tool).empty() || access(tool, X_OK) != 0) {
            skip_reason_ = std::string(name) + " is not installed (Debian packages ola, util-linux)";
            return;
        }
    skip_reason_ = enter_private_network();
    if (!skip_reason_.empty())
        return;
    bool taken = false;
    // Each network namespace has its own loopback, so the probe must run where the daemon will. A
    // stranger on the port would make start() believe that its own olad was up.
    where_it_runs([&] { taken = port_open(rpc_port); });
    if (taken) {
        failure_ = "something already listens on 127.0.0.1:9010 inside the private network";
        return;
    }
    // The daemon runs under another user and has to pass through this directory to reach its
    // configuration.
    chmod(dir_.path().c_str(), 0755);
    config_ = dir_.file("config");
    mkdir(config_.c_str(), 0755);
    chown(config_.c_str(), daemon_user, daemon_user);
    const auto [plugin, plugin_config] = plugin_of(setup_);
    for (const char* other : disabled_plugins)
        write_text(config_ + "/ola-" + other + ".conf", "enabled = false\n");
    // The order of the writes matters: each one replaces the whole file. Everything is switched
    // off first, dummy included, and the chosen plugin's file is written last, so its "enabled =
    // true" wins.
    write_text(config_ + "/ola-dummy.conf", "enabled = false\n");
    write_text(config_ + "/ola-" + plugin + ".conf", plugin_config);

    if (!start())
        return;
    const bool input = is_input(setup_.carrier);
    const auto patch = [&] {
        std::vector<std::string> argv{
            OLA_PATCH, "--device", "1", "--port", "0", "--universe", std::to_string(setup_.universe)};
        if (input)
            argv.push_back("--input");
        bool patched = false;
        where_it_runs([&] { patched = run_to_end(argv, "", std::chrono::seconds(10)).exit_code == 0; });
        return patched;
    };
    // Tried again until ola_patch exits with 0, because start() has only waited for the port to
    // take connections.
    if (!eventually(patch)) {
        fail("ola_patch did not patch the " + plugin + " port");
        return;
    }
    stop(SIGTERM);
    const std::string saved = read_file(config_ + "/ola-port.conf");
    // For universe 1 this looks for "-O-0 = 1" on an output and "-I-0 = 1" on an input. The file
    // is read only after the stop, since that is when the patch is saved.
    const std::string entry = std::string(input ? "-I-0 = " : "-O-0 = ") + std::to_string(setup_.universe);
    if (saved.find(entry) == std::string::npos) {
        fail("olad did not save the patch: " + saved);
        return;
    }
    // The result needs no check: a failed start records itself in failure_.
    start();
}

OladLab::~OladLab()
{
    if (daemon_)
        stop(SIGTERM);
}

std::string OladLab::fail(const std::string& what)
{
    failure_ = what + "; olad said: " + daemon_output();
    return failure_;
}

void OladLab::where_it_runs(const std::function<void()>& function) const
{
    if (setup_.network)
        setup_.network->inside(function);
    else
        function();
}

bool OladLab::start()
{
    where_it_runs([&] {
        // The child is created inside the namespace and stays there for life. setpriv replaces
        // itself with olad, so the child's process id is olad's own and signals reach it directly.
        daemon_ = std::make_unique<Child>(std::vector<std::string>{
            SETPRIV, "--reuid=" + std::to_string(daemon_user), "--regid=" + std::to_string(daemon_user),
            "--clear-groups", OLAD, "--config-dir", config_, "--no-http", "--no-register-with-dns-sd"});
    });
    bool up = false;
    // An early exit ends the wait too, instead of using up the whole timeout; the check of
    // running() below tells the two outcomes apart.
    where_it_runs([&] { up = eventually([&] { return !daemon_->running() || port_open(rpc_port); }); });
    if (!up || !daemon_->running()) {
        fail("olad did not start");
        return false;
    }
    return true;
}

void OladLab::stop(int signo)
{
    if (!daemon_)
        return;
    daemon_->signal(signo);
    daemon_->wait_exit(std::chrono::seconds(20));
    // The output is copied before the child goes, so that daemon_output() still has something to
    // tell about a stopped daemon.
    last_output_ = daemon_->out() + daemon_->err();
    daemon_.reset();
}

std::string OladLab::daemon_output() const { return daemon_ ? daemon_->out() + daemon_->err() : last_output_; }

// Must be called in the daemon's network namespace. A socket belongs to the namespace it was
// opened in, so pumping may happen outside afterwards. Each early return leaves registered_ false.
DmxWatcher::DmxWatcher(unsigned universe) : universe_(universe)
{
    // A plain connection: no close handler (OLA never frees one that was not
    // run) and never a daemon started on the way.
    socket_.reset(ola::network::TCPSocket::Connect(
        ola::network::IPV4SocketAddress(ola::network::IPV4Address::Loopback(), rpc_port)));
    if (!socket_)
        return;
    client_ = std::make_unique<ola::client::OlaClient>(socket_.get());
    if (!client_->Setup())
        return;
    select_server_.AddReadDescriptor(socket_.get());
    // Set before registering, so that no frame can arrive without a taker. This callback runs once
    // per frame and must be a permanent one; the single callbacks delete themselves after their
    // one run.
    client_->SetDMXCallback(ola::NewCallback(this, &DmxWatcher::on_dmx));
    client_->RegisterUniverse(universe_, ola::client::REGISTER,
                              ola::NewSingleCallback(this, &DmxWatcher::on_registered));
    pump_until([&] { return answered_; });
}

DmxWatcher::~DmxWatcher()
{
    // The select server and the client both hold the bare socket pointer, so the socket goes last.
    if (socket_)
        select_server_.RemoveReadDescriptor(socket_.get());
    client_.reset();
    socket_.reset();
}

// Waits at most 10,000 microseconds, that is 10 ms, for something to happen.
void DmxWatcher::pump() { select_server_.RunOnce(ola::TimeInterval(0, 10000)); }

bool DmxWatcher::pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the clock, so one that already holds returns true without
    // pumping. A condition that is never true simply runs the client for the given time.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pump();
    }
    return true;
}

std::optional<std::string> DmxWatcher::fetch()
{
    if (!registered_)
        return std::nullopt;
    // answered_ is shared by registering, fetching and sending, so only one request may be under
    // way at a time. Clearing fetched_ makes a timeout or a refusal return nullopt, not the values
    // of an earlier call.
    answered_ = false;
    fetched_.reset();
    client_->FetchDMX(universe_, ola::NewSingleCallback(this, &DmxWatcher::on_fetched));
    pump_until([&] { return answered_; }, std::chrono::seconds(10));
    return fetched_;
}

bool DmxWatcher::send(const std::string& values, unsigned priority)
{
    if (!registered_)
        return false;
    answered_ = false;
    sent_ = false;
    ola::DmxBuffer buffer;
    buffer.Set(reinterpret_cast<const std::uint8_t*>(values.data()), static_cast<unsigned>(values.size()));
    ola::client::SendDMXArgs args(ola::NewSingleCallback(this, &DmxWatcher::on_sent));
    args.priority = static_cast<std::uint8_t>(priority);
    client_->SendDMX(universe_, buffer, args);
    pump_until([&] { return answered_; }, std::chrono::seconds(10));
    return sent_;
}

void DmxWatcher::on_sent(const ola::client::Result& result)
{
    answered_ = true;
    sent_ = result.Success();
}

void DmxWatcher::on_dmx(const ola::client::DMXMetadata& metadata, const ola::DmxBuffer& data)
{
    if (metadata.universe != universe_)
        return;
    // frames_ and arrivals_ grow together, so the same index means the same frame. The time is
    // taken when the callback runs, which is during a pump: frames that wait while nobody pumps
    // get a later time.
    frames_.push_back(data.Get());
    arrivals_.push_back(std::chrono::steady_clock::now());
}

void DmxWatcher::on_registered(const ola::client::Result& result)
{
    answered_ = true;
    registered_ = result.Success();
}

void DmxWatcher::on_fetched(const ola::client::Result& result, const ola::client::DMXMetadata&,
                            const ola::DmxBuffer& data)
{
    answered_ = true;
    if (result.Success())
        fetched_ = data.Get();
}

std::string dmx_frame(int byte, unsigned first_channel, unsigned char lit)
{
    // Channels count from 1. dmx_frame(4, 1) has only bit 2 set and gives 0,0,255,0,0,0,0,0, which
    // is lamp 3; with first_channel 3, two zeros come before that.
    std::string values(first_channel - 1, '\0');
    for (int bit = 0; bit < 8; ++bit)
        values += ((byte >> bit) & 1) ? static_cast<char>(lit) : '\0';
    return values;
}

DmxRecorder::DmxRecorder(unsigned universe) : universe_(universe)
{
    // ola_recorder runs as the daemon's user and creates its file here itself, so that user needs
    // write access.
    chmod(dir_.path().c_str(), 0777);
    recorder_ = std::make_unique<Child>(std::vector<std::string>{
        SETPRIV, "--reuid=" + std::to_string(daemon_user), "--regid=" + std::to_string(daemon_user), "--clear-groups",
        OLA_RECORDER, "--record", dir_.file("show"), "--universes", std::to_string(universe_)});
}

DmxRecorder::~DmxRecorder()
{
    if (recorder_)
        stop();
}

bool DmxRecorder::started()
{
    // The wait ends on the file or on an early exit, and the last check turns the exit into false.
    return eventually([&] { return !recorder_->running() || access(dir_.file("show").c_str(), F_OK) == 0; }) &&
           recorder_->running();
}

std::vector<std::string> DmxRecorder::stop()
{
    std::vector<std::string> frames;
    if (!recorder_)
        return frames;
    recorder_->signal(SIGINT);
    recorder_->wait_exit(std::chrono::seconds(20));
    // A frame is a line "UNIVERSE V1,V2,..."; the lines between give the
    // milliseconds from one frame to the next.
    for (const std::string& line : read_lines(dir_.file("show"))) {
        const auto blank = line.find(' ');
        // For universe 1, "1 0,0,255" becomes three bytes with the values 0, 0 and 255, the same
        // form as dmx_frame(). A line without a blank, such as a delay, is passed over, as is
        // another universe's.
        if (blank == std::string::npos || line.substr(0, blank) != std::to_string(universe_))
            continue;
        std::string values;
        std::istringstream list(line.substr(blank + 1));
        for (std::string value; std::getline(list, value, ',');)
            values += static_cast<char>(std::stoi(value));
        frames.push_back(values);
    }
    return frames;
}

std::string DmxRecorder::output() const { return recorder_ ? recorder_->out() + recorder_->err() : ""; }

}  // namespace funkelwerk_test
