// SPDX-License-Identifier: MIT
// The code set the user's terminal and pipes speak, as the locale says
// (LC_ALL, LC_CTYPE, LANG): UTF-8, the default, or an 8-bit code set such
// as ISO-8859-15, converted through iconv.  A character the code set lacks
// is written as a readable ASCII stand-in, one character for one, so the
// screen keeps its columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lampcore {

// Takes the code set of the locale of the environment.  UTF-8 stays in use
// for a UTF-8 locale, for the plain C locale (whose ASCII says nothing
// about the terminal) and for multibyte code sets other than UTF-8.
void use_locale_codeset();

// Takes the named code set (as iconv names it); "UTF-8" goes back to the
// default.  False when iconv does not know it, and nothing changes.
bool use_codeset(std::string_view name);

bool codeset_is_utf8();

// The one ASCII character that stands in for a code point the code set
// lacks ('?' when there is no better one).
char ascii_stand_in(char32_t cp);

// Output: a code point, the glyph of a code page 437 byte, UTF-8 text and
// code page 437 text, in the code set.
void append_output_char(std::string& out, char32_t cp);
void append_output_glyph(std::string& out, std::uint8_t cp437);
std::string output_from_utf8(std::string_view utf8);
std::string output_from_cp437(std::string_view cp437);

// Input: decodes one character at the start of bytes in the code set, like
// utf8_decode: the number of bytes it takes (0 when more must come first),
// and cp, U+FFFD for a byte that is no character.
std::size_t decode_input_char(std::string_view bytes, char32_t& cp);

// Text typed in the code set as code page 437; characters that code page
// 437 lacks are left out.
std::string cp437_from_input(std::string_view text);

}  // namespace lampcore
