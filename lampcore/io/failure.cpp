// SPDX-License-Identifier: MIT
// The ways a program ends: the normal end, and the stop with a report and a
// key prompt after an overflow, an illegal call or a break key at a prompt.
#include <cstdio>
#include <string>

#include "io/io.h"
#include "io/state.h"
#include "io/stop.h"
#include "machine/cp437.h"

namespace lampcore {

using detail::state;

void end_program()
{
    detail::flush_outputs();
    throw ProgramEnd{0};
}

namespace {

constexpr auto any_key_text = cp437_text<"Beliebige Taste zum Fortsetzen drücken">();

// The place of a failing step as segment:offset, the same for the same place
// in every run: a hash of the source file's name and line.
std::string failure_address(const std::source_location& where)
{
    std::string_view file = where.file_name();
    if (auto slash = file.rfind('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    std::uint32_t h = 2166136261u;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    for (char c : file)
        mix(static_cast<unsigned char>(c));
    for (std::uint32_t line = where.line(); line != 0; line /= 10)
        mix(static_cast<unsigned char>('0' + line % 10));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", h >> 16, h & 0xFFFF);
    return buf;
}

// Stops the program with a failure report naming the place.
[[noreturn]] void failure_stop(std::string_view message, const std::source_location& where)
{
    detail::new_line();
    std::string line{message};
    line += " in Modul ";
    line += state().machine.program_name;
    line += " an Adresse ";
    line += failure_address(where);
    print_line(line);
    detail::key_prompt_and_end(true);
}

}  // namespace

namespace detail {

void key_prompt_and_end(bool empty_line_first)
{
    auto& s = state();
    const bool interactive = s.machine.keyboard && s.machine.keyboard->is_terminal() && s.machine.display &&
                             s.machine.display->is_terminal();
    if (interactive) {
        if (empty_line_first)
            new_line();
        write_text(any_key_text);
        if (s.machine.watch)
            s.machine.watch->asking_key(any_key_text);
        flush_outputs();
        // A short wait lets the keys still arriving settle before the buffer
        // is emptied.
        if (s.machine.clock && !s.machine.virtual_time)
            s.machine.clock->sleep_until(s.machine.clock->now_ns() + 100'000'000);
        s.machine.keyboard->discard();
        try {
            next_key();
        } catch (const InputEnded&) {
        }
        new_line();
    }
    flush_outputs();
    throw ProgramEnd{0};
}

void break_stop()
{
    write_text("*Unterbrochen*");
    new_line();
    key_prompt_and_end(false);
}

}  // namespace detail

void overflow_failure(std::source_location where) { failure_stop(cp437_text<"Überlauf">(), where); }

void illegal_call_failure(std::source_location where)
{
    failure_stop(cp437_text<"Unzulässiger Funktionsaufruf">(), where);
}

}  // namespace lampcore
