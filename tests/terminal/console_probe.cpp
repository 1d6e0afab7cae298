// SPDX-License-Identifier: MIT
// A small program on the terminal console for its end-to-end tests: it
// shows the key texts it reads, times a pause, floods the display with
// frames, or fills the screen and waits, and it ends the way the real
// programs do (a stop signal gives exit code 128 + signal).
//
//   console_probe [--panel] keys         shows each key text in hex; "q" ends
//   console_probe [--panel] pause MS     "g" starts a pause of MS ms
//   console_probe [--panel] pause MS typed
//                                        the same, but after "g" the pause
//                                        begins only once the next key waits
//   console_probe [--panel] frames N     N screen and lamp changes in a row; a key ends
//   console_probe [--panel] sleeps N     N sleeps of 2 ms, each checked
//   console_probe [--panel] screen       25 coloured lines; "q" ends
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "machine/codeset.h"
#include "machine/screen.h"
#include "machine/signals.h"
#include "terminal/terminal_console.h"

namespace {

using lampcore::KeyText;
using lampcore::Screen;
using lampcore::TerminalConsole;

struct Probe {
    TerminalConsole& console;
    Screen screen{};

    void clear()
    {
        lampcore::screen_clear(screen);
        console.cleared(screen);
    }

    void print_line(std::string_view text)
    {
        lampcore::screen_write(screen, text);
        lampcore::screen_newline(screen);
        console.printed(screen, text);
    }
};

std::string hex(const KeyText& key)
{
    std::string out;
    char buf[4];
    for (unsigned char c : key) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        if (!out.empty())
            out += ' ';
        out += buf;
    }
    return out;
}

void show_keys(Probe& p)
{
    p.clear();
    p.print_line("Tasten");
    for (;;) {
        const KeyText key = p.console.read_key();
        if (key == "q")
            return;
        p.print_line(hex(key));
    }
}

void timed_pause(Probe& p, std::int64_t ms, bool after_typed_key)
{
    p.clear();
    p.print_line("Bereit");
    while (p.console.read_key() != "g") {
    }
    if (after_typed_key) {
        // A first pause that a new key ends; the key stays unread.
        p.print_line("Warten");
        p.console.pause(3'600'000'000'000);
    }
    p.print_line("Pause");
    const bool by_key = p.console.pause(ms * 1'000'000);
    p.print_line(by_key ? "Taste" : "abgelaufen");
    p.print_line(hex(p.console.read_key()));
}

void flood_frames(Probe& p, long n)
{
    p.clear();
    p.print_line("Bilder");
    const std::int64_t start = p.console.now_ns();
    for (long i = 1; i <= n; ++i) {
        p.screen.line = 2;
        p.screen.column = 1;
        lampcore::screen_write(p.screen, std::to_string(i));
        p.console.changed(p.screen);
        p.console.lamps(static_cast<std::uint8_t>(i));
        p.console.sleep_until(p.console.now_ns() + 20'000);
    }
    const std::int64_t ms = (p.console.now_ns() - start) / 1'000'000;
    p.screen.line = 3;
    p.screen.column = 1;
    p.print_line("Zeit " + std::to_string(ms));
    p.print_line("fertig");
    p.console.read_key();
}

void checked_sleeps(Probe& p, long n)
{
    p.clear();
    p.print_line("Schlafen");
    long early = 0;
    for (long i = 0; i < n; ++i) {
        const std::int64_t deadline = p.console.now_ns() + 2'000'000;
        p.console.sleep_until(deadline);
        if (p.console.now_ns() < deadline)
            ++early;
        p.console.lamps(static_cast<std::uint8_t>(i));
    }
    p.print_line("zu frueh " + std::to_string(early));
    p.print_line("fertig");
}

void coloured_screen(Probe& p)
{
    p.clear();
    for (int line = 1; line <= 25; ++line) {
        p.screen.line = line;
        p.screen.column = 1;
        p.screen.colour = static_cast<std::uint8_t>(line % 15 + 1);
        lampcore::screen_write(p.screen, "Zeile " + std::to_string(line));
    }
    p.screen.line = 11;
    p.screen.column = 1;
    p.screen.colour = 2;
    p.console.changed(p.screen);
    p.console.lamps(0x81);
    while (p.console.read_key() != "q") {
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int arg = 1;
    lampcore::TerminalSettings settings;
    if (arg < argc && std::string_view(argv[arg]) == "--panel") {
        settings.panel = true;
        ++arg;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "console_probe: mode missing\n");
        return 2;
    }
    const std::string_view mode = argv[arg];
    const std::int64_t number = arg + 1 < argc ? std::atoll(argv[arg + 1]) : 0;

    lampcore::install_signal_handlers();
    lampcore::use_locale_codeset();
    std::string why;
    std::optional<lampcore::TerminalCaps> caps = lampcore::read_terminfo(nullptr, why);
    if (!caps || !caps->can_address()) {
        std::fprintf(stderr, "console_probe: %s\n", caps ? "no cursor addressing" : why.c_str());
        return 2;
    }
    settings.caps = std::move(*caps);
    int code = 0;
    try {
        auto console = lampcore::open_terminal_console(settings);
        Probe p{*console};
        try {
            if (mode == "keys")
                show_keys(p);
            else if (mode == "pause")
                timed_pause(p, number, arg + 2 < argc && std::string_view(argv[arg + 2]) == "typed");
            else if (mode == "frames")
                flood_frames(p, number);
            else if (mode == "sleeps")
                checked_sleeps(p, number);
            else if (mode == "screen")
                coloured_screen(p);
            else
                code = 2;
        } catch (const lampcore::StopSignal& s) {
            code = 128 + s.signo;
        } catch (const lampcore::InputEnded&) {
            code = 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "console_probe: %s\n", e.what());
        return 1;
    }
    return code;
}
