// SPDX-License-Identifier: MIT
// The parallel-port output through ppdev.
#include "outputs/parport_output.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "machine/system_message.h"

namespace lampcore {

namespace {

// The character-device major number of ppdev's /dev/parportN.
constexpr unsigned ppdev_major = 99;

// An ioctl that is repeated when a signal interrupts it.
int port_ioctl(int fd, unsigned long request, void* argument = nullptr)
{
    int result;
    do {
        // After a failure errno is that of the last attempt, and the callers read it.
        result = ioctl(fd, request, argument);
    } while (result != 0 && errno == EINTR);
    return result;
}

std::string not_a_port_message(const std::string& device)
{
    return device + " ist kein Parallelport (ppdev): ein Gerät wie " + std::string(default_parport_device) + " angeben";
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
    // Assigns only the base part of facts; the fields specific to the parallel port are filled in
    // below.
    static_cast<DeviceGroupFacts&>(facts) = read_device_group_facts(device);
    facts.ppdev_loaded = access("/sys/module/ppdev", F_OK) == 0;
    struct stat st {};
    // Stays false if the path does not exist or is no character device. A serial terminal with
    // major 4 gives true, a device with major 99 false.
    facts.other_device = stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) != ppdev_major;
    return facts;
}

// Picks the message from its arguments alone, without looking at the system or errno. The order
// matters: missing permission and a busy port are reported first, at whatever step they occur,
// before the step decides what an error number means.
std::string parport_start_message(const std::string& device, ParportStep step, int err, const ParportFacts& facts)
{
    const std::string port = "Parallelport " + device;
    if (err == EACCES || err == EPERM)
        return permission_message(device, facts, "lp");
    if (err == EBUSY)
        return busy_message(device);
    // Another driver's device (a terminal without a session, say) fails in
    // its own way; what matters is that it is no parallel port.
    if (facts.other_device && step == ParportStep::open)
        return not_a_port_message(device) + " (" + system_message(device, err) + ")";
    switch (step) {
    case ParportStep::open:
        // The same error gets different advice: with ppdev loaded the device name is probably
        // wrong, without it the module has to be loaded first.
        if (err == ENOENT)
            return facts.ppdev_loaded
                       ? port + " gibt es nicht (die vorhandenen Ports zeigt: ls /dev/parport*)"
                       : port + " fehlt: das Modul ppdev ist nicht geladen (laden mit: sudo modprobe ppdev)";
        if (err == ENXIO || err == ENODEV)
            return facts.ppdev_loaded
                       ? port + ": kein Port dahinter (den Treiber des Ports laden: sudo modprobe parport_pc)"
                       : port + " hat keinen Treiber: das Modul ppdev laden (sudo modprobe ppdev)";
        return system_message(port + " lässt sich nicht öffnen", err);
    case ParportStep::exclusive:
    case ParportStep::claim:
        // ENOTTY is the answer of a device that does not know the request. EINVAL is read that way
        // only for the exclusive step; from a claim it falls through to the general message below.
        if (err == ENOTTY || (err == EINVAL && step == ParportStep::exclusive))
            return not_a_port_message(device);
        // ppdev refuses an exclusive claim with ENXIO while another program
        // or a driver holds the port.
        if (err == ENXIO || err == ENODEV)
            return port + " lässt sich nicht belegen: ein anderes Programm oder ein Treiber hält ihn (das Programm "
                          "beenden, den Druckertreiber: sudo rmmod lp) oder es ist kein Port dahinter "
                          "(sudo modprobe parport_pc)";
        return system_message(port + " lässt sich nicht belegen", err);
    // Leaves the switch for the return below it, which thus words every remaining error of setting
    // the mode.
    case ParportStep::set_mode: break;
    }
    return system_message(port + " lässt sich nicht in die Betriebsart SPP (kompatibel) schalten", err);
}

void check_parport_device(const std::string& device)
{
    // Rejects an empty device with a usage error, whereas open_parport_output() takes an empty one
    // as the default port.
    if (device.empty())
        throw std::invalid_argument("--lamps parport: braucht nach dem Doppelpunkt ein Gerät, "
                                    "etwa parport:/dev/parport1");
}

std::unique_ptr<LampOutput> open_parport_output(const std::string& device, const LampContext&)
{
    return std::make_unique<ParportOutput>(device.empty() ? default_parport_device : device);
}

// Takes the port in a fixed order: open, mark as exclusive, claim, set the mode. If a step fails,
// fail() throws, so a constructed object always holds a claimed port in compatible mode.
ParportOutput::ParportOutput(const std::string& device) : device_(device)
{
    // Every failed step ends here: release, close, and the message.
    auto fail = [this](ParportStep step) {
        // Saved first, because the release, the close and the gathering of facts can each
        // overwrite errno.
        const int err = errno;
        // The destructor does not run when the constructor throws, so a port already claimed has
        // to be released here. That is the case only when setting the mode fails.
        if (claimed_)
            port_ioctl(fd_.get(), PPRELEASE);
        fd_.reset();
        throw std::runtime_error(parport_start_message(device_, step, err, read_parport_facts(device_)));
    };
    fd_.reset(open(device.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!fd_)
        fail(ParportStep::open);
    // Exclusive: no printer driver or other program may write over the lamps.
    if (port_ioctl(fd_.get(), PPEXCL) != 0)
        fail(ParportStep::exclusive);
    if (port_ioctl(fd_.get(), PPCLAIM) != 0)
        fail(ParportStep::claim);
    // Set right after the claim, so that a failure of the next step gives the port back.
    claimed_ = true;
    int mode = IEEE1284_MODE_COMPAT;
    if (port_ioctl(fd_.get(), PPSETMODE, &mode) != 0)
        fail(ParportStep::set_mode);
}

ParportOutput::~ParportOutput()
{
    // Runs before the member fd_ is destroyed, so the descriptor is still open for the release.
    if (claimed_)
        port_ioctl(fd_.get(), PPRELEASE);
}

// A failed write does not throw: it leaves its message in failure_, and the next byte is tried as
// usual. The first one that succeeds clears the message, so failure_ always describes the latest
// write.
void ParportOutput::write(std::uint8_t byte, const LampTime&)
{
    // PPWDATA reads the byte through a pointer, so it needs a variable of its own; its bits go to
    // the data lines unchanged.
    unsigned char data = byte;
    if (port_ioctl(fd_.get(), PPWDATA, &data) != 0) {
        const int err = errno;
        failure_ = system_message("Parallelport " + device_ + " gestört", err);
    } else {
        failure_.clear();
    }
}

}  // namespace lampcore
