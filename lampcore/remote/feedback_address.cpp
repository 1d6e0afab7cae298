// SPDX-License-Identifier: MIT
// The addresses of --control-feedback.
#include <arpa/inet.h>
#include <charconv>

#include "remote/osc_feedback.h"
#include "remote/web_spec.h"

namespace lampcore {

// Parses ADDRESS:PORT into a socket address in network byte order, gathering every check in one
// flag so that all bad input ends in the same RemoteError.
sockaddr_in parse_feedback_address(std::string_view text)
{
    const std::size_t colon = text.rfind(':');
    sockaddr_in a{};
    a.sin_family = AF_INET;
    int port = 0;
    bool good = colon != std::string_view::npos;
    if (good) {
        const std::string host(text.substr(0, colon));
        const std::string_view p = text.substr(colon + 1);
        const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
        // from_chars stops at the first character that is no digit, so "9001x" is caught by
        // comparing end with the end of the text.
        good = inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1 && !p.empty() && ec == std::errc{} &&
               end == p.data() + p.size() && port >= 1 && port <= 65535;
        // Host byte order, as IN_MULTICAST expects; a failed inet_pton has already cleared good.
        const std::uint32_t h = ntohl(a.sin_addr.s_addr);
        // No group and no broadcast: the feedback goes to one host.
        good = good && h != 0 && h != 0xFFFFFFFFu && !IN_MULTICAST(h);
    }
    if (!good)
        throw RemoteError("--control-feedback braucht ADRESSE:PORT eines Rechners (etwa 127.0.0.1:9001), nicht '" +
                          std::string(text) + "'");
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

}  // namespace lampcore
