// SPDX-License-Identifier: MIT
// Changing the tempo, and the line that shows it.
#include "show/tempo.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "io/engine_state.h"
#include "io/io.h"
#include "patterns/patterns.h"
#include "show/key_names.h"

namespace lampcore {

namespace {

// Keeps the tempo in the shared step_interval, which the setters write and show_notice_text turns
// into beats a minute. A nudge acts twice: it scales the interval at once and adds to a count that
// take_nudges hands over and zeroes. A beat notice stays until replaced.
int nudges = 0;
std::string beat_notice;

}  // namespace

void set_tempo_interval(long double counts)
{
    // Negated so that NaN, which fails both comparisons, is refused too.
    if (!(counts >= 1 && counts <= std::numeric_limits<float>::max()))
        return;
    step_interval = static_cast<float>(counts);
}

void set_interval_reply(float reply)
{
    // A zero, negative or not, is +0 as at the prompt.
    step_interval = store_single(static_cast<long double>(reply) * 1000.0L + 0.0L);
}

bool interval_reply_fits(float reply)
{
    // Multiplied as long double, so a product beyond float range can still be compared with the
    // limit.
    return std::isfinite(reply) &&
           std::fabs(static_cast<long double>(reply) * 1000.0L) <= std::numeric_limits<float>::max();
}

int take_nudges() { return std::exchange(nudges, 0); }

void set_beat_notice(std::string text) { beat_notice = std::move(text); }

void nudge_tempo(bool faster)
{
    nudges += faster ? -1 : 1;
    // Each factor applies to the current value, so faster then slower does not return to the
    // start: 1000, 950, 997.5.
    set_tempo_interval(static_cast<long double>(step_interval) * (faster ? 1 - nudge_factor : 1 + nudge_factor));
}

std::string show_notice_text(bool show_tempo)
{
    // The tempo first: where the line is cut, it stays in view.
    std::string text;
    if (!beat_notice.empty()) {
        text = beat_notice;
    } else if (show_tempo) {
        char tempo[64];
        // An interval reply can leave zero or less here, which gives no rate.
        if (step_interval > 0)
            std::snprintf(tempo, sizeof tempo, "Tempo %.1f/min",
                          60.0 * machine().counts_per_second / static_cast<double>(step_interval));
        else
            std::snprintf(tempo, sizeof tempo, "Tempo -");
        text = tempo;
    }
    std::string keys;
    for (const FilePattern& p : file_patterns)
        keys += (keys.empty() ? "Muster: " : ", ") + key_name(p.key) + " " + p.name;
    if (!keys.empty())
        text += (text.empty() ? "" : "; ") + keys;
    return text;
}

}  // namespace lampcore
