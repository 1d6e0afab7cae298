// Key names.
#include "show/key_names.h"

#include "machine/cp437.h"

namespace lampcore {

namespace {

struct NamedKey {
    std::string_view name;
    KeyText key;
};

KeyText scan(int code) { return KeyText{'\0', static_cast<char>(code)}; }

// Keys without a character, by their PC scan codes, and the characters
// that cannot be written as themselves.
const NamedKey named_keys[] = {
    {"F1", scan(59)},      {"F2", scan(60)},     {"F3", scan(61)},     {"F4", scan(62)},
    {"F5", scan(63)},      {"F6", scan(64)},     {"F7", scan(65)},     {"F8", scan(66)},
    {"F9", scan(67)},      {"F10", scan(68)},    {"F11", scan(133)},   {"F12", scan(134)},
    {"Hoch", scan(72)},    {"Runter", scan(80)}, {"Links", scan(75)},  {"Rechts", scan(77)},
    {"Pos1", scan(71)},    {"Ende", scan(79)},   {"BildAuf", scan(73)}, {"BildAb", scan(81)},
    {"Einfg", scan(82)},   {"Entf", scan(83)},   {"Leer", " "},        {"Eingabe", "\r"},
    {"Tab", "\t"},
};

}  // namespace

std::optional<KeyText> key_from_name(std::string_view name)
{
    for (const NamedKey& k : named_keys)
        if (k.name == name)
            return k.key;
    char32_t cp = 0;
    if (utf8_decode(name, cp) != name.size() || cp <= 0x20 || cp == 0x7F || cp == 0xFFFD)
        return std::nullopt;
    const int byte = cp437_from_unicode(cp);
    if (byte < 0)
        return std::nullopt;
    return KeyText(1, static_cast<char>(byte));
}

std::string key_name(const KeyText& key)
{
    for (const NamedKey& k : named_keys)
        if (k.key == key)
            return std::string(k.name);
    return utf8_from_cp437(key);
}

}  // namespace lampcore
