// SPDX-License-Identifier: MIT
// The playlist: commands and how long each runs, for a show without a
// keyboard.  The format is in doc/playlist.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/clock.h"
#include "machine/keyboard.h"
#include "show/file_lines.h"

namespace lampcore {

struct PlaylistEntry {
    KeyText key;
    std::optional<std::string> reply;  // the answer to the prompt the key asks (s, c)
    std::int64_t duration_ns = 0;      // until the next key is handed out
    int line = 0;                      // its line in the file
};

struct Playlist {
    std::vector<PlaylistEntry> entries;
    bool once = false;  // false: from the top again after the last entry
};

// The longest entry and the most entries.
inline constexpr std::int64_t max_entry_ns = 24LL * 3600 * 1'000'000'000;
inline constexpr std::size_t max_playlist_entries = 10000;

// Reads a playlist's text; a bad text is a FileError naming the line.
Playlist read_playlist(std::string_view text);

// Reads the file at path; the message of a FileError names the file.
Playlist load_playlist(const std::string& path);

// The keyboard of a playlist: each entry's key is handed out when the one
// before has run its time, the entry's reply answers the prompt its key
// asks.  Time is the clock's, or the logical time under virtual time.  In
// both, waiting for a key that is due later (a hold) moves the logical time
// on to when it is due.  After a once-through list the input has ended.
class PlaylistKeyboard final : public Keyboard {
public:
    PlaylistKeyboard(Playlist playlist, Clock& clock);

    KeyText poll_key() override;
    KeyText read_key() override;
    KeyText read_key_until(std::int64_t deadline_ns) override;
    std::optional<std::string> read_line(std::size_t max_length) override;
    bool pause(std::int64_t ns) override;

private:
    std::int64_t now_ns();
    // Waits until the next key is due, or until deadline_ns (negative: no
    // deadline); true when it is due.
    bool wait_until_due(std::int64_t deadline_ns);
    KeyText hand_out();

    Playlist playlist_;
    Clock& clock_;
    std::size_t next_ = 0;
    std::optional<std::int64_t> due_ns_;  // none: the first key is due at once
    long double due_counts_ = 0;          // the logical time when it is due
    std::optional<std::string> reply_;
};

}  // namespace lampcore
