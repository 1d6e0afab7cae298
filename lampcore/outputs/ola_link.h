// SPDX-License-Identifier: MIT
// One connection to olad over a socket of our own, so that a send can time
// out instead of waiting for a daemon that has stopped reading: connecting,
// streaming a frame, the questions the DMX output asks, and reading the
// answers.  Used by the sender thread only (ola_output.h).
#pragma once

#include <cstdint>
#include <memory>

#include <ola/DmxBuffer.h>
#include <ola/client/OlaClient.h>
#include <ola/network/TCPSocket.h>

#include "outputs/ola_output.h"

namespace lampcore {

// The connection's socket: notes a send that did not go out whole, after
// which the connection is no use (OLA's framing is lost).
class LinkSocket final : public ola::network::TCPSocket {
public:
    using TCPSocket::Send;
    using TCPSocket::TCPSocket;
    ssize_t Send(const std::uint8_t* buffer, unsigned int size) override
    {
        const ssize_t sent = TCPSocket::Send(buffer, size);
        if (sent != static_cast<ssize_t>(size))
            failed = true;
        return sent;
    }
    bool failed = false;
};

// One connection, with what olad has answered on it.
struct OlaLink {
    int fd = -1;
    std::unique_ptr<LinkSocket> socket;              // closes fd
    std::unique_ptr<ola::client::OlaClient> client;  // destroyed before the socket
    bool peer_gone = false;
    bool answered = false;        // the end's request was answered
    bool universe_known = false;  // a question about the universe was answered ...
    bool has_output = false;      // ... and it has an output port
    bool asking = false;          // a question about the universe waits for its answer

    bool closed() const { return peer_gone || socket->failed; }
    void on_answer(const ola::client::Result&, const ola::client::DMXMetadata&, const ola::DmxBuffer&)
    {
        answered = true;
    }
    // olad knows a universe only once something is patched to it or a
    // client listens to it; then it counts its output ports.
    void on_universe(const ola::client::Result& result, const ola::client::OlaUniverse& universe)
    {
        universe_known = true;
        asking = false;
        has_output = result.Success() && universe.OutputPortCount() > 0;
    }
    ~OlaLink()
    {
        client.reset();
        socket.reset();
    }
};

// Connects to olad on the loopback port; on failure nullptr and err is set.
std::unique_ptr<OlaLink> connect_link(std::uint16_t port, int& err);
// Streams one lamp byte as eight DMX channels, at the source's priority.
void send_frame(OlaLink& link, const OlaSettings& settings, std::uint8_t byte);
// Waits until olad has handled every frame sent (one second at the most).
// A daemon that sees the connection end drops what it has not read yet.
void wait_until_handled(OlaLink& link, const DmxAddress& address);
// Asks olad whether anything takes the universe's frames; the answer is
// read with the sender's other reading.
void ask_for_output(OlaLink& link, std::uint32_t universe);
// Asks and waits for the answer (one second at the most).
void ask_for_output_and_wait(OlaLink& link, std::uint32_t universe);
// Reads what olad sent: answers go to the client, the end of the
// connection is noted.
void read_from_daemon(OlaLink& link);

}  // namespace lampcore
