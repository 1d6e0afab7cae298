// SPDX-License-Identifier: MIT
// The check that a repeating playlist lets time pass.
#include "show/playlist_time.h"

#include "io/reply.h"
#include "show/file_lines.h"

namespace lampcore {

void refuse_timeless_repeat(const Playlist& playlist, const std::function<bool(const KeyText&)>& runs_steps)
{
    const std::vector<PlaylistEntry>& entries = playlist.entries;
    if (playlist.once || entries.empty())
        return;
    for (const PlaylistEntry& e : entries)
        if (e.duration_ns > 0)
            return;
    // The interval each entry runs at once the list has come round: that of
    // the nearest speed entry before it, the list read as a ring.  The speed
    // command makes the reply times 1000 counts the interval, so the
    // interval is above 0 exactly when the reply is.
    std::optional<bool> interval_above_0;
    for (const PlaylistEntry& e : entries)
        if (e.key == "s")
            interval_above_0 = read_number_reply(e.reply.value_or("")).value > 0;
    for (const PlaylistEntry& e : entries) {
        if (e.key == "s")
            interval_above_0 = read_number_reply(e.reply.value_or("")).value > 0;
        else if (runs_steps(e.key) && interval_above_0.value_or(true))
            return;
    }
    line_error(entries.back().line,
               "danach beginnt die Liste von vorn, ohne dass Zeit vergangen ist, und so immer wieder; einem "
               "Eintrag eine Zeit geben (etwa 'a 500ms') oder 'einmal' hinzufügen");
}

}  // namespace lampcore
