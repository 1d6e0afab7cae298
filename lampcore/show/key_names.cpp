// SPDX-License-Identifier: MIT
// Key names.
#include "show/key_names.h"

#include "machine/cp437.h"
#include "machine/scan_codes.h"

namespace lampcore {

namespace {

struct NamedKey {
    std::string_view name;
    KeyText key;
};

// The characters that cannot be written as themselves; the keys without a
// character go by their names in scan_keys.
const NamedKey named_characters[] = {
    {"Leer", " "},
    {"Eingabe", "\r"},
    {"Tab", "\t"},
};

}  // namespace

std::optional<KeyText> key_from_name(std::string_view name)
{
    for (const ScanKey& k : scan_keys)
        if (k.name == name)
            return scan_key(k.plain);
    for (const NamedKey& k : named_characters)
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
    for (const ScanKey& k : scan_keys)
        if (scan_key(k.plain) == key)
            return std::string(k.name);
    for (const NamedKey& k : named_characters)
        if (k.key == key)
            return std::string(k.name);
    return utf8_from_cp437(key);
}

}  // namespace lampcore
