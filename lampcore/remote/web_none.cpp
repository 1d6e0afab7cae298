// SPDX-License-Identifier: MIT
// A build without civetweb: --web is refused at start.
#include "remote/web_server.h"

namespace lampcore {

struct WebServer::Impl {};

WebServer::WebServer(WebSettings, RemoteState&, RemoteQueue&)
{
    throw RemoteError("--web: dieses Programm wurde ohne die Web-Seite gebaut (civetweb fehlte beim Bauen)");
}

WebServer::~WebServer() = default;

std::string WebServer::address() const { return {}; }

bool web_server_built() { return false; }

}  // namespace lampcore
