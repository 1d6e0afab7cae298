// SPDX-License-Identifier: MIT
// The command line of the three programs.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "menu/menu.h"
#include "outputs/lamp_spec.h"

namespace lampcore {

// What names a program in messages and in --help.
struct ProgramInfo {
    std::string_view name;              // "funkelwerk_a"
    std::string_view variant;           // "A"
    void (*flow)();                     // the program itself: start dialog and menu
    const MenuVariant* menu = nullptr;  // its menu, for the buttons of --web
};

struct Options {
    std::vector<LampSpec> lamps;  // empty: the default outputs
    double counts_per_second = 600000.0;
    bool virtual_time = false;
    int realtime_priority = 0;  // 0: normal scheduling
    int step_cpu = -1;          // --cpu: the step thread's CPU; -1: any
    bool help = false;
    bool version = false;
    std::string patterns_file;  // --patterns: own patterns; empty: none
    std::optional<double> bpm;  // --bpm: steps a minute to start with
    bool no_interval_prompt = false;
    std::optional<std::string> tap_key;                             // --tap: a key text
    std::optional<std::pair<std::string, std::string>> nudge_keys;  // --nudge: shorter, longer
    std::string playlist_file;                  // --playlist: the show without a keyboard; empty: none
    std::string control;                        // --control: remote control, "osc:PORT"; empty: none
    std::vector<std::string> control_feedback;  // --control-feedback: where the state goes over OSC
    std::string web;                            // --web: the page, "[ADDRESS:]PORT"; empty: none
    std::string web_token_file;                 // --web-token-file: the page's secret from a file; empty: a new one
    std::string beat;                           // --beat: the beat source, "midi:20:0"; empty: none
    int beat_steps = 1;                         // --beat-steps: steps a beat, 1, 2 or 4
    std::string midi_map;                       // --midi-map: the MIDI map file; empty: none
};

// A bad command line; the message is one German line without the program name.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Options parse_options(int argc, char** argv);

// The text of --help.
std::string help_text(const ProgramInfo& info);

}  // namespace lampcore
