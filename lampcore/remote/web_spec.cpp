// SPDX-License-Identifier: MIT
// The address of --web and its secret.
#include "remote/web_spec.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sys/random.h>

#include "machine/system_message.h"

namespace lampcore {

// Turns the text of --web into a checked address and port, and makes, reads and compares the
// secret that goes with it. The functions keep no state between calls. Input that cannot be used
// ends in a RemoteError, so what the two readers return has passed their checks.
bool WebSpec::loopback() const
{
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

WebSpec parse_web_spec(std::string_view text)
{
    WebSpec spec;
    std::string_view port = text;
    if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        spec.address = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        in_addr a{};
        if (inet_pton(AF_INET, spec.address.c_str(), &a) != 1)
            throw RemoteError("--web: '" + spec.address + "' ist keine IPv4-Adresse (etwa 127.0.0.1 oder 0.0.0.0)");
    }
    // from_chars stops at the first character that is no digit, so end must reach the end of the
    // text: "8080x" is refused here, and "80" only by the next check.
    int p = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || p < 1 || p > 65535)
        throw RemoteError("--web braucht [ADRESSE:]PORT mit einem Port von 1024 bis 65535, nicht '" +
                          std::string(text) + "'");
    if (p < 1024)
        throw RemoteError("--web: Port " + std::to_string(p) +
                          " ist privilegiert; einen Port von 1024 bis 65535 nehmen (etwa 8080)");
    spec.port = p;
    return spec;
}

std::string make_web_token()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked for or be interrupted by a signal; got keeps what
    // is already filled, so only the remainder is asked for again.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw RemoteError(system_message("--web: kein Zufall vom System", errno));
        }
        got += static_cast<std::size_t>(n);
    }
    return hex_text(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string hex_text(std::string_view bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
        // High half first: the byte 0x71 becomes "71".
        t += hex[b >> 4];
        t += hex[b & 15];
    }
    return t;
}

std::string read_web_token_file(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        const int err = errno;
        throw RemoteError(system_message("--web-token-file: " + path + " l\u00E4sst sich nicht lesen", err));
    }
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    bool good = line.size() >= 16 && line.size() <= 256;
    for (char c : line)
        good = good && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                        c == '_' || c == '.');
    if (!good)
        throw RemoteError("--web-token-file: die erste Zeile von " + path +
                          " muss 16 bis 256 Buchstaben, Ziffern, '-', '_' oder '.' sein");
    return line;
}

bool tokens_equal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // No early exit at the first difference; volatile keeps the compiler from adding one.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace lampcore
