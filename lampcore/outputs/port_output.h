// SPDX-License-Identifier: MIT
// The lamps on the data register of a parallel port written straight to its
// I/O address (ioperm and outb): for machines with a real port and no ppdev.
// Needs root or the capability CAP_SYS_RAWIO.  The port is reached through
// PortAccess, so that everything but the real write can be tried without
// touching a machine's hardware.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/lamp_output.h"
#include "outputs/lamp_kind.h"

namespace lampcore {

// The data register of the first parallel port.
inline constexpr unsigned default_port_address = 0x378;

// Reads the ADDRESS of port[:ADDRESS]: hexadecimal with 0x, or decimal;
// "" is the default.  Throws std::invalid_argument with a German message.
unsigned parse_port_address(const std::string& text);

// The way to the I/O ports: the real one is ioperm and outb.
class PortAccess {
public:
    virtual ~PortAccess() = default;
    // Asks for the right to write the one port; 0 or the errno of the refusal.
    virtual int grant(unsigned address) = 0;
    // Gives the right back.
    virtual void revoke(unsigned address) = 0;
    virtual void out(std::uint8_t byte, unsigned address) = 0;
};

// ioperm and outb, for the thread that calls it (the program's main thread
// writes the lamps).
std::unique_ptr<PortAccess> real_port_access();

// What the machine says about a refusal, for the advice.
struct PortFacts {
    bool root = false;     // the effective user is root
    std::string lockdown;  // the kernel's lockdown mode ("integrity"), "" when none
    std::string program;   // the program's own path, for setcap
};

PortFacts read_port_facts();

// The German message for a refused port: what is missing and the fix.
std::string port_refusal_message(unsigned address, int err, const PortFacts& facts);

// The address as the messages write it: "0x378".
std::string port_address_text(unsigned address);

class PortOutput final : public LampOutput {
public:
    // Asks for the port; throws std::runtime_error with the refusal message.
    PortOutput(unsigned address, std::unique_ptr<PortAccess> access);
    // Gives the right back; the data lines keep the last byte.
    ~PortOutput() override;
    PortOutput(const PortOutput&) = delete;
    PortOutput& operator=(const PortOutput&) = delete;

    // One byte to the data register: it cannot fail.
    void write(std::uint8_t byte, const LampTime& when) override;

private:
    unsigned address_;
    std::unique_ptr<PortAccess> access_;
};

// The opener of --lamps port[:ADDRESS].
std::unique_ptr<LampOutput> open_port_output(const std::string& argument, const LampContext& context);

// Checks the address at parse time.
void check_port_address(const std::string& argument);

}  // namespace lampcore
