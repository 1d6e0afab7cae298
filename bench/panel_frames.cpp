// SPDX-License-Identifier: MIT
// The cost of one frame that changes the lamps, at the common terminal
// sizes: microseconds of drawing and bytes for the terminal, with the menu
// on the screen, with the sequences of xterm-256color.  Prints figures;
// checks nothing.
#include <chrono>
#include <cstdio>

#include "terminal/renderer.h"
#include "terminal/terminfo.h"

int main()
{
    using namespace lampcore;
    std::string why;
    std::optional<TerminalCaps> caps = read_terminfo("xterm-256color", why);
    if (!caps) {
        std::fprintf(stderr, "funkelwerk_panel_bench: %s\n", why.c_str());
        return 1;
    }
    constexpr TerminalSize sizes[] = {{24, 80}, {25, 80}, {25, 87}, {30, 100}, {40, 120}};
    constexpr int frames = 20000;
    std::printf("%-8s %12s %14s\n", "size", "us/frame", "bytes/frame");
    for (const TerminalSize size : sizes) {
        ScreenRenderer renderer(*caps, true);
        Screen screen;
        for (int line = 1; line <= 23; ++line) {
            screen.line = line;
            screen.column = 1;
            screen_write(screen, "   O = Lauflicht von innen nach aussen bleibend");
        }
        screen.line = 24;
        screen.column = 1;
        renderer.frame(screen, 0, "", size);
        std::size_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)  // a chase: one lamp after the other
            bytes += renderer.frame(screen, static_cast<std::uint8_t>(1u << (i % 8)), "", size).size();
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        std::printf("%3dx%-4d %12.1f %14zu\n", size.cols, size.rows, took.count() / frames, bytes / frames);
    }
}
