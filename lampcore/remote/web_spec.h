// SPDX-License-Identifier: MIT
// The address of --web and the secret that guards it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace lampcore {

// "[ADDRESS:]PORT": an IPv4 address of this machine (or 0.0.0.0 for all)
// and a port from 1024 on; without an address 127.0.0.1.
struct WebSpec {
    std::string address = "127.0.0.1";
    int port = 0;
    // Only loopback: no secret is asked for.
    bool loopback() const;
};

// A bad value of an option of the remotes (--web, --web-token-file,
// --control-feedback), or a server that cannot start; the
// message is one German line.
struct RemoteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

WebSpec parse_web_spec(std::string_view text);

// A new secret: 128 random bits from the kernel, as 32 hexadecimal digits.
std::string make_web_token();

// The secret in the first line of the file: 16 to 256 characters of
// letters, digits, '-', '_' and '.'.
std::string read_web_token_file(const std::string& path);

// Bytes as lower-case hexadecimal digits, two a byte.
std::string hex_text(std::string_view bytes);

// Compares in a time that depends only on the lengths.
bool tokens_equal(std::string_view a, std::string_view b);

}  // namespace lampcore
