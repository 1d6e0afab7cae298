// SPDX-License-Identifier: MIT
// What ALSA has.
#include "beat/alsa_names.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace lampcore {

namespace {

void no_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// The handler holds for the whole process and replaces ALSA's own, which prints to standard error.
// Calling this again just sets the same handler.
void quiet_alsa() { snd_lib_error_set_handler(no_message); }

std::string alsa_capture_devices()
{
    quiet_alsa();
    std::string list;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
        // The list covers all cards (-1) and ends with a null pointer.
        for (void** h = hints; *h; ++h) {
            char* name = snd_device_name_get_hint(*h, "NAME");
            char* io = snd_device_name_get_hint(*h, "IOID");
            // ALSA gives no IOID for a device that works in both directions, so a null one counts
            // as a capture device too.
            if (name && (!io || std::string(io) == "Input"))
                list += (list.empty() ? "" : ", ") + std::string(name);
            // Each hint string is the caller's to free, and free accepts null.
            std::free(name);
            std::free(io);
        }
        snd_device_name_free_hint(hints);
    }
    return list.empty() ? "keine" : list;
}

std::string alsa_midi_ports()
{
    quiet_alsa();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
        return "keine (kein ALSA-Sequencer)";
    std::string list;
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // Queries give the next number above the one set, so -1 starts before the first client, and
    // likewise for the ports of each client below.
    snd_seq_client_info_set_client(client, -1);
    const int self = snd_seq_client_id(seq);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int c = snd_seq_client_info_get_client(client);
        if (c == SND_SEQ_CLIENT_SYSTEM || c == self)
            continue;
        snd_seq_port_info_set_client(port, c);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            // Both bits are needed: the port must be readable and allow others to subscribe to it.
            // Ports that only receive are left out.
            if ((caps & (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)) !=
                (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ))
                continue;
            // Gives entries such as 20:0 (name); the part before the blank is an address that
            // open_midi_input takes.
            list += (list.empty() ? "" : ", ") + std::to_string(c) + ":" +
                    std::to_string(snd_seq_port_info_get_port(port)) + " (" + snd_seq_port_info_get_name(port) + ")";
        }
    }
    snd_seq_close(seq);
    return list.empty() ? "keine" : list;
}

}  // namespace lampcore
