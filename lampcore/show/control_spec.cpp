// The value of --control.
#include <arpa/inet.h>

#include "show/file_lines.h"
#include "show/osc_control.h"

namespace lampcore {

// Splits the value of --control into an IPv4 address and a port; each fault, from a wrong scheme
// to a bad port, gives the same ControlError with the whole text.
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

}  // namespace lampcore
