// SPDX-License-Identifier: MIT
// The buttons of the remotes, from the running variant's own menu lines.
#include "program/remote_buttons.h"

#include <algorithm>

#include "machine/cp437.h"
#include "patterns/patterns.h"
#include "show/key_names.h"

namespace lampcore {

namespace {

// Strips spaces only, not tabs, and returns a copy that doesn't depend on the argument's storage.
std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(' ');
    // Without this exit, a line of nothing but spaces would make substr throw, since first is
    // npos.
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

// The key of a caption as the menu shows it: the lower-case letter.
KeyText key_of_caption(const std::string& caption)
{
    if (caption.size() != 1)
        return {};
    // Unsigned, because where char is signed the byte 0x9A would be negative and never equal the
    // constant below.
    const unsigned char c = static_cast<unsigned char>(caption[0]);
    if (c >= 'A' && c <= 'Z')
        return KeyText(1, static_cast<char>(c - 'A' + 'a'));
    if (c == 0x9A)  // Ü
        return KeyText(1, static_cast<char>(0x81));
    return caption;
}

}  // namespace

std::vector<RemoteButton> remote_buttons(const MenuVariant& variant, const RemoteExtras& extras)
{
    const std::vector<MenuRow> table = command_table(variant);
    auto is_command = [&table](const KeyText& key) {
        return std::any_of(table.begin(), table.end(), [&key](const MenuRow& r) { return r.key == key; });
    };
    std::vector<RemoteButton> buttons;
    // The command table decides what becomes a button: a menu line whose key isn't in it is
    // dropped silently. Key, caption and label come in as CP437; only the last two are converted
    // to UTF-8.
    auto add = [&](const KeyText& key, std::string_view caption, std::string_view label) {
        if (is_command(key))
            buttons.push_back({RemoteButton::Kind::command, key, utf8_from_cp437(caption), utf8_from_cp437(label)});
    };
    for (std::string_view line : menu_lines(variant)) {
        const std::string text = trimmed(line);
        if (text == "...") {
            // The lamps the menu leaves out between "2" and "8".
            for (char n = '3'; n <= '7'; ++n)
                add(KeyText(1, n), std::string(1, n), std::string(1, n) + ". Lampe");
            continue;
        }
        // The first " = " splits the line, so "A = B = C" gives the caption "A" and the label "B =
        // C". The caption isn't trimmed again: with two spaces before the sign it has two
        // characters and yields an empty key.
        const auto eq = text.find(" = ");
        if (eq == std::string::npos)
            continue;
        const std::string caption = text.substr(0, eq);
        add(key_of_caption(caption), caption, trimmed(std::string_view(text).substr(eq + 3)));
    }
    // These keys skip the table check, since free_key_check refuses menu keys when the pattern
    // file is loaded, which must come before this call.
    for (const FilePattern& p : file_patterns)
        buttons.push_back({RemoteButton::Kind::own_pattern, p.key, key_name(p.key), p.name});
    if (extras.tap)
        buttons.push_back({RemoteButton::Kind::tap, *extras.tap, {}, "Tap"});
    if (extras.faster)
        buttons.push_back({RemoteButton::Kind::faster, *extras.faster, {}, "Schneller"});
    if (extras.slower)
        buttons.push_back({RemoteButton::Kind::slower, *extras.slower, {}, "Langsamer"});
    return buttons;
}

}  // namespace lampcore
