// SPDX-License-Identifier: MIT
// The parallel port at its I/O address.
#include "outputs/port_output.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <sys/io.h>
#include <unistd.h>

#include "machine/system_message.h"

namespace lampcore {

namespace {

// The highest I/O port address.
constexpr unsigned last_port_address = 0xFFFF;

// Passes each call on to the kernel or the port and keeps no state, so the pairing of grant and
// revoke is left to PortOutput.
class RealPortAccess final : public PortAccess {
public:
    // The count of 1 covers the data register alone, not the status and control registers that
    // follow it. errno is read right after the failed call, before anything else can change it.
    int grant(unsigned address) override { return ioperm(address, 1, 1) == 0 ? 0 : errno; }
    void revoke(unsigned address) override { ioperm(address, 1, 0); }
    // outb takes the value first and the port second. The cast loses nothing for addresses up to
    // 0xFFFF, the most that parse_port_address lets through.
    void out(std::uint8_t byte, unsigned address) override { outb(byte, static_cast<unsigned short>(address)); }
};

}  // namespace

std::string port_address_text(unsigned address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", address);
    return text;
}

unsigned parse_port_address(const std::string& text)
{
    if (text.empty())
        return default_port_address;
    // The prefix counts only with something behind it: "0x" alone is read as decimal, stops at the
    // x and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    unsigned value = 0;
    // from_chars skips no blanks and takes no sign for an unsigned type, and it does not know the
    // 0x prefix, which is why begin is set behind it. "378h" stops at the h, so stop != end
    // refuses it; a number too large for unsigned comes back as an error.
    const auto [stop, error] = std::from_chars(begin, end, value, hex ? 16 : 10);
    if (error != std::errc() || stop != end || value > last_port_address)
        throw std::invalid_argument("--lamps port: Adresse '" + text +
                                    "' ist keine Portadresse von 0 bis 0xFFFF (etwa port:0x378 oder port:888)");
    return value;
}

void check_port_address(const std::string& argument)
{
    // parse_port_address would turn "" into the default, so an empty address has to be caught here
    // first.
    if (argument.empty())
        throw std::invalid_argument("--lamps port: braucht nach dem Doppelpunkt eine Adresse, etwa port:0x278");
    // Only the exception matters here; open_port_output parses the text again for the value.
    parse_port_address(argument);
}

std::unique_ptr<PortAccess> real_port_access() { return std::make_unique<RealPortAccess>(); }

PortFacts read_port_facts()
{
    PortFacts facts;
    facts.root = geteuid() == 0;
    // The file reads like "none [integrity] confidentiality".
    std::string modes;
    std::getline(std::ifstream("/sys/kernel/security/lockdown"), modes);
    // The active mode stands in brackets: the example above gives "integrity". With "[none]", or
    // when the file cannot be read, lockdown stays empty.
    const auto open = modes.find('['), close = modes.find(']');
    if (open != std::string::npos && close > open && modes.substr(open + 1, close - open - 1) != "none")
        facts.lockdown = modes.substr(open + 1, close - open - 1);
    char path[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. If it
    // fails, a placeholder word stands in the setcap advice.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    facts.program = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "PROGRAMM";
    return facts;
}

// The order of the EPERM cases matters: lockdown refuses root as well, so it is tested before the
// user. Root under "integrity" gets the lockdown text, and only root without lockdown gets the one
// about the missing capability.
std::string port_refusal_message(unsigned address, int err, const PortFacts& facts)
{
    const std::string start = "I/O-Port " + port_address_text(address) + ": ";
    if (err == EPERM && !facts.lockdown.empty())
        return start + "der Kernel sperrt direkte Portzugriffe (lockdown " + facts.lockdown +
               "); den Port über ppdev nehmen: --lamps parport";
    if (err == EPERM && !facts.root)
        return start + "kein Zugriff, das braucht root oder das Recht CAP_SYS_RAWIO (sudo setcap cap_sys_rawio+ep " +
               facts.program + "); ohne diese Rechte geht es über ppdev: --lamps parport";
    if (err == EPERM)
        return start + "kein Zugriff, auch als root nicht: dem Prozess fehlt das Recht CAP_SYS_RAWIO "
                       "(etwa in einem Container); den Port über ppdev nehmen: --lamps parport";
    if (err == ENOSYS)
        return start + "dieser Kernel kennt keine direkten Portzugriffe (ohne CONFIG_X86_IOPL_IOPERM gebaut); "
                       "den Port über ppdev nehmen: --lamps parport";
    return start + system_message("kein Zugriff", err);
}

PortOutput::PortOutput(unsigned address, std::unique_ptr<PortAccess> access)
    : address_(address), access_(std::move(access))
{
    // When this throws, the destructor does not run, so a refused port is never revoked; access_
    // is still freed as a finished member.
    if (const int err = access_->grant(address_); err != 0)
        throw std::runtime_error(port_refusal_message(address_, err, read_port_facts()));
}

PortOutput::~PortOutput() { access_->revoke(address_); }

void PortOutput::write(std::uint8_t byte, const LampTime&) { access_->out(byte, address_); }

std::unique_ptr<LampOutput> open_port_output(const std::string& argument, const LampContext&)
{
    return std::make_unique<PortOutput>(parse_port_address(argument), real_port_access());
}

}  // namespace lampcore
