// SPDX-License-Identifier: MIT
// The page of --web: one HTTP server (civetweb) that serves the page from
// memory, pushes the state to every open page as server-sent events, and
// takes presses and replies as small POST requests into the remotes' queue.
//   GET  /            the page (GET /?token=SECRET once: the cookie, then /)
//   GET  /page.css, /page.js
//   GET  /events      the state, whenever it changes, at most 60 a second:
//                     {"v", "lamps", "lamps_ns" (the monotonic time of the
//                     lamp write), "pattern", "interval", "seconds",
//                     "asking", "prompt", "refusal", "ended"}
//   POST /key         body: the key text in hexadecimal ("71" is q); the tap
//                     key is a tap, timed when it arrives
//   POST /reply       body: a reply line in UTF-8, typed as keys and Enter
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "remote/remote_menu.h"
#include "remote/remote_queue.h"
#include "remote/remote_state.h"
#include "remote/web_spec.h"

namespace lampcore {

struct WebSettings {
    WebSpec spec;
    std::string token;  // empty: none asked for (loopback without --web-token-file)
    std::string title;  // "Funkelwerk A"
    std::vector<RemoteButton> buttons;
};

// The limits of the server.
inline constexpr int web_max_connections = 64;
inline constexpr std::size_t web_max_headers = 40;
inline constexpr std::size_t web_max_body = 1024;
inline constexpr int web_presses_per_second = 20;
inline constexpr int web_updates_per_second = 60;

class WebServer {
public:
    // Starts listening; throws RemoteError when the address cannot be bound.
    WebServer(WebSettings settings, RemoteState& state, RemoteQueue& keys);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // The address to open, with the secret when one is asked for.
    std::string address() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Whether this build has --web (civetweb was there).
bool web_server_built();

}  // namespace lampcore
