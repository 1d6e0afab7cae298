// The parallel-port output through ppdev.
#include "outputs/parport_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lampcore {

namespace {

// An ioctl that is repeated when a signal interrupts it.
int port_ioctl(int fd, unsigned long request, void* argument = nullptr)
{
    int result;
    do {
        result = ioctl(fd, request, argument);
    } while (result != 0 && errno == EINTR);
    return result;
}

std::string permission_message(const std::string& device, const ParportFacts& facts)
{
    const std::string start = "keine Berechtigung für " + device;
    if (facts.group.empty() || facts.group_is_root)
        return start + ": nur root darf das Gerät öffnen (es mit einer udev-Regel einer Gruppe wie lp geben)";
    if (facts.listed_in_group && !facts.session_in_group)
        return start + ": " + facts.user + " ist in der Gruppe " + facts.group +
               ", aber diese Sitzung noch nicht (neu anmelden oder: newgrp " + facts.group + ")";
    return start + ": Benutzer in die Gruppe " + facts.group + " aufnehmen (sudo usermod -aG " + facts.group + " " +
           facts.user + ") und neu anmelden";
}

std::string busy_message(const std::string& device)
{
    return "Parallelport " + device +
           " ist belegt: ein anderes Programm hält ihn (es beenden) oder der Druckertreiber (sudo rmmod lp)";
}

}  // namespace

ParportFacts read_parport_facts(const std::string& device)
{
    ParportFacts facts;
    facts.ppdev_loaded = access("/sys/module/ppdev", F_OK) == 0;
    const passwd* user = getpwuid(geteuid());
    facts.user = user ? user->pw_name : std::to_string(geteuid());
    struct stat st {};
    if (stat(device.c_str(), &st) != 0)
        return facts;
    const gid_t gid = st.st_gid;
    const group* gr = getgrgid(gid);
    facts.group = gr ? gr->gr_name : std::to_string(gid);
    facts.group_is_root = gid == 0;
    if (user) {
        int count = 64;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
        }
        groups.resize(static_cast<std::size_t>(std::max(count, 0)));
        facts.listed_in_group = std::find(groups.begin(), groups.end(), gid) != groups.end();
    }
    std::vector<gid_t> session(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int in_session = getgroups(static_cast<int>(session.size()), session.data());
    session.resize(static_cast<std::size_t>(std::max(in_session, 0)));
    facts.session_in_group = getegid() == gid || std::find(session.begin(), session.end(), gid) != session.end();
    return facts;
}

std::string parport_start_message(const std::string& device, ParportStep step, int err, const ParportFacts& facts)
{
    const std::string port = "Parallelport " + device;
    if (err == EACCES || err == EPERM)
        return permission_message(device, facts);
    if (err == EBUSY)
        return busy_message(device);
    switch (step) {
    case ParportStep::open:
        if (err == ENOENT)
            return facts.ppdev_loaded
                       ? port + " gibt es nicht (die vorhandenen Ports zeigt: ls /dev/parport*)"
                       : port + " fehlt: das Modul ppdev ist nicht geladen (laden mit: sudo modprobe ppdev)";
        if (err == ENXIO || err == ENODEV)
            return facts.ppdev_loaded
                       ? port + ": kein Port dahinter (den Treiber des Ports laden: sudo modprobe parport_pc)"
                       : port + " hat keinen Treiber: das Modul ppdev laden (sudo modprobe ppdev)";
        return port + " lässt sich nicht öffnen: " + std::strerror(err);
    case ParportStep::exclusive:
    case ParportStep::claim:
        if (err == ENOTTY || (err == EINVAL && step == ParportStep::exclusive))
            return device + " ist kein Parallelport (ppdev): ein Gerät wie " + std::string(default_parport_device) + " angeben";
        if (err == ENXIO || err == ENODEV)
            return port + " lässt sich nicht belegen: ein anderer Treiber hält ihn (Druckertreiber: sudo rmmod lp) "
                          "oder es ist kein Port dahinter (sudo modprobe parport_pc)";
        return port + " lässt sich nicht belegen: " + std::strerror(err);
    case ParportStep::set_mode:
        break;
    }
    return port + " lässt sich nicht in die Betriebsart SPP (kompatibel) schalten: " + std::strerror(err);
}

void check_parport_device(const std::string& device)
{
    if (device.empty())
        throw std::invalid_argument("--lamps parport: braucht nach dem Doppelpunkt ein Gerät, "
                                    "etwa parport:/dev/parport1");
}

std::unique_ptr<LampOutput> open_parport_output(const std::string& device, const LampContext&)
{
    return std::make_unique<ParportOutput>(device.empty() ? default_parport_device : device);
}

ParportOutput::ParportOutput(const std::string& device) : device_(device)
{
    // Every failed step ends here: release, close, and the message.
    auto fail = [this](ParportStep step) {
        const int err = errno;
        if (claimed_)
            port_ioctl(fd_, PPRELEASE);
        if (fd_ >= 0)
            close(fd_);
        throw std::runtime_error(parport_start_message(device_, step, err, read_parport_facts(device_)));
    };
    fd_ = open(device.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        fail(ParportStep::open);
    // Exclusive: no printer driver or other program may write over the lamps.
    if (port_ioctl(fd_, PPEXCL) != 0)
        fail(ParportStep::exclusive);
    if (port_ioctl(fd_, PPCLAIM) != 0)
        fail(ParportStep::claim);
    claimed_ = true;
    int mode = IEEE1284_MODE_COMPAT;
    if (port_ioctl(fd_, PPSETMODE, &mode) != 0)
        fail(ParportStep::set_mode);
}

ParportOutput::~ParportOutput()
{
    if (claimed_)
        port_ioctl(fd_, PPRELEASE);
    close(fd_);
}

void ParportOutput::write(std::uint8_t byte, const LampTime&)
{
    unsigned char data = byte;
    if (port_ioctl(fd_, PPWDATA, &data) != 0)
        failure_ = "Parallelport " + device_ + " gestört: " + std::strerror(errno);
    else
        failure_.clear();
}

}  // namespace lampcore
