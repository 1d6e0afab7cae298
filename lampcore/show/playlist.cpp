// SPDX-License-Identifier: MIT
// Reading the playlist, and its keyboard.
#include "show/playlist.h"

#include <cfloat>
#include <cmath>

#include "io/engine_state.h"
#include "io/io.h"
#include "io/reply.h"
#include "machine/machine.h"
#include "machine/signals.h"
#include "show/key_names.h"

namespace lampcore {

namespace {

// Turns playlist text into timed key entries and then plays them back as keyboard input. Reading
// goes line by line, and a bad line ends it with an error that carries the line's number. In
// playback every key comes out through hand_out, which notes when the following key is due and
// which reply the prompt will get. poll_key, read_key and read_key_until differ only in how they
// wait before that, and read_line then uses up the stored reply.
struct Unit {
    std::string_view name;
    long double ns;
};

constexpr Unit units[] = {{"ms", 1e6L}, {"s", 1e9L}, {"m", 60e9L}, {"h", 3600e9L}};

// "30s", "2m", "1.5s", "500ms": a decimal number and a unit.
bool parse_duration(std::string_view word, std::int64_t& ns)
{
    std::size_t digits = 0;
    // Only digits and dots count as the number, so "1.5s" splits into "1.5" and "s", while "-1s"
    // has an empty number and is refused below.
    while (digits < word.size() && ((word[digits] >= '0' && word[digits] <= '9') || word[digits] == '.'))
        ++digits;
    const std::string_view number = word.substr(0, digits);
    const std::string_view unit = word.substr(digits);
    // Two different dot positions mean more than one dot, as in "1.2.3".
    if (number.empty() || number.size() > 12 || number.find('.') != number.rfind('.') || number == ".")
        return false;
    // A scale of 0 means no dot has been seen, and multiplying by 10 leaves it 0. "1.5" ends with
    // value 15 and scale 10, which gives 1.5.
    long double value = 0, scale = 0;
    for (char c : number) {
        if (c == '.') {
            scale = 1;
            continue;
        }
        value = value * 10 + (c - '0');
        scale *= 10;
    }
    if (scale > 0)
        value /= scale;
    for (const Unit& u : units)
        if (u.name == unit) {
            const long double t = value * u.ns;
            // The bounds are tested before rounding: "0s" and "25h" fail, exactly "24h" passes.
            if (!(t > 0 && t <= max_entry_ns))
                return false;
            ns = std::llround(t);
            return true;
        }
    // Reached by a missing unit too, so a bare "30" is refused.
    return false;
}

// Decides whether the word after the key is read as a reply or as a duration.
bool asks_reply(const KeyText& key) { return key == "s" || key == "c"; }

// Why the prompt of key would not take the reply, or would stop the program
// with an overflow once it did; empty when the reply is good.  The interval
// is the reply times 1000 in single precision; the code command shows a
// code up to 255 through a 16-bit integer and asks again for a larger one.
std::string reply_fault(const KeyText& key, const std::string& reply)
{
    const NumberReply r = read_number_reply(reply);
    switch (r.verdict) {
    case ReplyVerdict::accepted: break;
    case ReplyVerdict::refused: return "Antwort '" + reply + "' ist keine Zahl";
    case ReplyVerdict::overflow: return "Antwort '" + reply + "' ist zu groß (Überlauf)";
    case ReplyVerdict::wrong_type: return "Antwort '" + reply + "' passt nicht zu ihrem Typzeichen";
    }
    // The product is formed in long double so that it can be compared with FLT_MAX. "300" gives
    // 300000, and fabs holds negative replies to the same limit.
    if (key == "s" && std::fabs(static_cast<long double>(r.value) * 1000.0L) > FLT_MAX)
        return "Abstand '" + reply + "' ist zu groß: mal 1000 ergibt er einen Überlauf";
    // Rounding comes before the comparison, so -32768.5 becomes -32768 and passes, while -32768.6
    // becomes -32769 and is refused.
    if (key == "c" && r.value <= 255.0f && std::nearbyint(static_cast<long double>(r.value)) < -32768.0L)
        return "Code '" + reply + "' ist zu klein: unter -32768 ergibt er einen Überlauf";
    return {};
}

}  // namespace

Playlist read_playlist(std::string_view text)
{
    Playlist p;
    for (const FileLine& l : file_lines(text)) {
        // This word may stand on any line, not just the last. Reading words[0] unchecked relies on
        // file_lines giving no line without words.
        if (l.words[0] == "einmal") {
            if (l.words.size() > 1)
                line_error(l.number, "überzähliges Wort '" + std::string(l.words[1]) + "'");
            p.once = true;
            continue;
        }
        PlaylistEntry e;
        e.line = l.number;
        const std::string name(l.words[0]);
        const std::optional<KeyText> key = key_from_name(name);
        // line_error must not return here, because the key is dereferenced right after.
        if (!key)
            line_error(l.number, "unbekannte Taste '" + name + "'");
        e.key = *key;
        // w is the index of the first word after the key and its reply: 1 for "q 30s", 2 for "s
        // 300 5s".
        std::size_t w = 1;
        if (asks_reply(e.key)) {
            if (l.words.size() < 2)
                line_error(l.number, "'" + name + "' braucht die Antwort auf seine Frage, z.B. '" + name + " 300'");
            const std::string reply(l.words[1]);
            if (const std::string why = reply_fault(e.key, reply); !why.empty())
                line_error(l.number, why);
            e.reply = reply;
            w = 2;
        }
        // The duration may be left out; the entry then keeps 0 and the next key is due at once.
        if (l.words.size() > w && !parse_duration(l.words[w], e.duration_ns))
            line_error(l.number, "Dauer '" + std::string(l.words[w]) +
                                     "' ist keine Zeit wie 30s, 2m, 1.5h oder 500ms (höchstens 24h)");
        if (l.words.size() > w + 1)
            line_error(l.number, "überzähliges Wort '" + std::string(l.words[w + 1]) + "'");
        if (p.entries.size() == max_playlist_entries)
            line_error(l.number, "mehr als " + std::to_string(max_playlist_entries) + " Einträge");
        p.entries.push_back(std::move(e));
    }
    // A text with nothing but "einmal" ends here as well. hand_out depends on this, since it takes
    // entry 0 after starting over without looking for an empty list.
    if (p.entries.empty())
        throw FileError("kein Eintrag in der Datei");
    return p;
}

Playlist load_playlist(const std::string& path)
{
    const std::string text = read_text_file(path, "Ablaufliste");
    try {
        return read_playlist(text);
    } catch (const FileError& e) {
        throw file_error("Ablaufliste", path, e);
    }
}

// Only a reference to the clock is kept, so the clock must outlive the keyboard.
PlaylistKeyboard::PlaylistKeyboard(Playlist playlist, Clock& clock) : playlist_(std::move(playlist)), clock_(clock) {}

std::int64_t PlaylistKeyboard::now_ns()
{
    const Machine& m = machine();
    if (m.virtual_time)
        return std::llround(logical_counts() * 1e9L / m.counts_per_second);
    return clock_.now_ns();
}

bool PlaylistKeyboard::wait_until_due(std::int64_t deadline_ns)
{
    // Before the first key nothing has been handed out, so there is no time to wait for.
    if (!due_ns_)
        return true;
    const Machine& m = machine();
    if (m.virtual_time) {
        // Waiting moves the logical time on to when the key is due.
        const std::int64_t now = now_ns();
        if (*due_ns_ > now)
            step_delay(static_cast<float>((*due_ns_ - now) * static_cast<long double>(m.counts_per_second) / 1e9L));
        return true;
    }
    // With the key due at 5 s and a deadline at 3 s, this sleeps to 3 s and reports false. due_ns_
    // stays as it is, so the next call waits out the rest.
    if (deadline_ns >= 0 && *due_ns_ > deadline_ns) {
        clock_.sleep_until(deadline_ns);
        return false;
    }
    clock_.sleep_until(*due_ns_);
    // The hold counts on the logical clock as under virtual time.
    count_wait(due_counts_ - logical_counts());
    return true;
}

KeyText PlaylistKeyboard::hand_out()
{
    // Entries that take no time wait nowhere that would see a stop signal.
    check_stop_signals();
    // The callers wait or check the time first, so the end is reported only after the last entry
    // has run its full duration.
    if (next_ == playlist_.entries.size()) {
        if (playlist_.once)
            throw InputEnded{};
        next_ = 0;
    }
    const PlaylistEntry& e = playlist_.entries[next_++];
    // The entry's time runs from now, when its command starts.
    due_ns_ = now_ns() + e.duration_ns;
    // The same due time is kept in logical counts, so that wait_until_due can work out how far to
    // move the logical clock after a real sleep.
    due_counts_ = logical_counts() + e.duration_ns * static_cast<long double>(machine().counts_per_second) / 1e9L;
    // Also clears a reply that was never read when the new entry has none.
    reply_ = e.reply;
    return e.key;
}

KeyText PlaylistKeyboard::poll_key()
{
    // Never waits: an empty key means the current entry is still running.
    if (due_ns_ && now_ns() < *due_ns_)
        return {};
    return hand_out();
}

KeyText PlaylistKeyboard::read_key()
{
    wait_until_due(-1);
    return hand_out();
}

KeyText PlaylistKeyboard::read_key_until(std::int64_t deadline_ns)
{
    if (!wait_until_due(deadline_ns))
        return {};
    return hand_out();
}

std::optional<std::string> PlaylistKeyboard::read_line(std::size_t max_length)
{
    // The reply serves one prompt only. Any further read gets an empty line, not the end of input.
    std::string line = reply_.value_or("");
    reply_.reset();
    if (line.size() > max_length)
        line.resize(max_length);
    return line;
}

bool PlaylistKeyboard::pause(std::int64_t ns)
{
    // Under virtual time there is no real sleep.
    if (!machine().virtual_time)
        clock_.sleep_until(clock_.now_ns() + ns);
    return false;
}

}  // namespace lampcore
