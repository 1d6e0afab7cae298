// SPDX-License-Identifier: MIT
// The value of --control, and whether its address is one of this machine.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "remote/osc_control.h"
#include "show/parse_count.h"

namespace lampcore {

// Turns the text of --control into an address and port, then decides separately whether that
// address belongs to this machine. Parsing checks the form alone, while check_control_address asks
// the system for its interfaces. It expects an address the parser has accepted, because
// address_kind does not look at the result of inet_pton. Both report a refusal by throwing
// ControlError.
ControlSpec parse_control_spec(std::string_view text)
{
    const auto refuse = [&]() -> ControlError {
        return ControlError("--control braucht osc:PORT oder osc:ADRESSE:PORT, nicht '" + std::string(text) + "'");
    };
    constexpr std::string_view scheme = "osc:";
    if (text.substr(0, scheme.size()) != scheme)
        throw refuse();
    std::string_view rest = text.substr(scheme.size());
    ControlSpec spec;
    if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        spec.address = std::string(rest.substr(0, colon));
        in_addr a{};
        if (inet_pton(AF_INET, spec.address.c_str(), &a) != 1)
            throw refuse();
        rest = rest.substr(colon + 1);
    }
    long port = 0;
    if (!parse_count(rest, 1, 65535, port))
        throw refuse();
    spec.port = static_cast<int>(port);
    return spec;
}

namespace {

// What the address of --control is on this machine.
enum class AddressKind { local, any, group, broadcast, foreign };

// Sets interface only for the broadcast address of one network. The addresses with a fixed meaning
// are settled first, without the interface list, and all comparisons use host byte order.
AddressKind address_kind(const std::string& text, std::string& interface)
{
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    const std::uint32_t address = ntohl(a.s_addr);
    if (address == INADDR_ANY)
        return AddressKind::any;
    if (IN_MULTICAST(address))
        return AddressKind::group;
    if (address == INADDR_BROADCAST)
        return AddressKind::broadcast;
    ifaddrs* list = nullptr;
    // Without the list nothing can be matched, so even a loopback address is refused then.
    if (getifaddrs(&list) != 0)
        return AddressKind::foreign;
    AddressKind kind = AddressKind::foreign;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask)
            continue;
        const std::uint32_t own = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        // An exact match ends the search, and it comes before the broadcast test so that an
        // interface's own address wins.
        if (address == own) {
            kind = AddressKind::local;
            break;
        }
        // On a network of more than two addresses, the last one (all host
        // bits set) reaches every host on it.
        if ((address & mask) == (own & mask) && ~mask > 1) {
            if ((address & ~mask) == ~mask) {
                kind = AddressKind::broadcast;
                interface = i->ifa_name;
                break;
            }
            // On a loopback interface the whole network is this machine's
            // (127.0.0.2 as well as 127.0.0.1).
            if (i->ifa_flags & IFF_LOOPBACK)
                kind = AddressKind::local;
        }
    }
    // Every break leads here, and the interface name has been copied out by then.
    freeifaddrs(list);
    return kind;
}

}  // namespace

void check_control_address(const ControlSpec& spec)
{
    std::string interface;
    const AddressKind kind = address_kind(spec.address, interface);
    if (kind == AddressKind::local || kind == AddressKind::any)
        return;
    std::string what;
    if (kind == AddressKind::group)
        what = "ist eine Multicast-Adresse (eine Gruppe von Rechnern)";
    else if (kind == AddressKind::broadcast)
        what = interface.empty() ? "ist die Broadcast-Adresse (alle Rechner im Netz)"
                                 : "ist eine Broadcast-Adresse des Netzes von " + interface + " (alle Rechner darin)";
    else
        what = "ist keine Adresse dieses Rechners";
    throw ControlError("--control: " + spec.address + " " + what +
                       "; die Fernsteuerung hört nur auf eine Adresse dieses Rechners: osc:PORT (nur dieser "
                       "Rechner), osc:ADRESSE:PORT mit der Adresse einer Netzschnittstelle oder osc:0.0.0.0:PORT "
                       "(alle Netzschnittstellen)");
}

}  // namespace lampcore
