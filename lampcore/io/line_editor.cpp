// SPDX-License-Identifier: MIT
// The reply line editor.
#include "io/line_editor.h"

#include <algorithm>
#include <cstdint>

#include "io/io.h"
#include "io/state.h"
#include "io/stop.h"
#include "machine/scan_codes.h"

namespace lampcore::detail {

namespace {

constexpr char key_backspace = 8, key_enter = 13, key_escape = 27, key_break = 3;

// The reply's echo: it starts at a fixed cell and runs on over line ends.
struct Echo {
    // Drops by one row's cells whenever draw scrolls the window, so it keeps pointing at the same
    // character.
    int start = 0;          // linear cell index of the first reply character
    // Lets draw blank the cells that a shortened reply no longer covers.
    std::size_t drawn = 0;  // characters drawn last time
};

int cell_index(int line, int column) { return (line - 1) * screen_columns + (column - 1); }

// Redraws the reply and puts the cursor at pos.  The window scrolls first
// when the reply and the cursor behind it would run past line 24.
void draw(Echo& echo, const std::string& text, std::size_t pos)
{
    Screen& scr = state().screen;
    const int window_end = window_last_line * screen_columns;  // one past the window
    const std::size_t span = std::max(text.size(), echo.drawn);
    int limit = screen_lines * screen_columns;  // a reply on line 25 stays there
    if (echo.start < window_end) {
        limit = window_end;
        // The extra 1 is the cursor's cell. With 80 columns the window ends at 1920: a start of
        // 1910 and 10 characters need 1921, so one scroll moves the start to 1830. The second
        // condition keeps the start from going negative.
        while (echo.start + static_cast<int>(span) + 1 > window_end && echo.start >= screen_columns) {
            screen_scroll_window(scr);
            echo.start -= screen_columns;
        }
    }
    for (std::size_t i = 0; i < span; ++i) {
        const int at = echo.start + static_cast<int>(i);
        if (at >= limit)
            break;
        const std::uint8_t ch = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
        scr.cells[at / screen_columns][at % screen_columns] = Cell{ch, scr.colour};
    }
    echo.drawn = text.size();
    // A reply too long for its area is cut off at the limit, and the cursor stays on the last cell
    // there.
    const int cur = std::min(echo.start + static_cast<int>(pos), limit - 1);
    scr.line = cur / screen_columns + 1;
    scr.column = cur % screen_columns + 1;
    if (state().machine.display)
        state().machine.display->editing(scr, text);
}

bool is_text_key(const KeyText& k)
{
    if (k.size() != 1)
        return false;
    // Without the cast, characters from 0x80 up could be negative and fail the test, which would
    // refuse umlauts.
    const auto c = static_cast<unsigned char>(k[0]);
    return c >= 0x20 ? c != 0x7F : (c == '\t' || c == '\n');
}

}  // namespace

// Applies one key at a time to text and pos, with 0 <= pos <= text.size() kept throughout. Enter
// returns the text; InputEnded from next_key passes to the caller.
std::string edit_reply_line()
{
    const Screen& scr = state().screen;
    Echo echo{cell_index(scr.line, scr.column), 0};
    std::string text;
    std::size_t pos = 0;
    bool insert = true;
    for (;;) {
        const KeyText key = next_key();
        // Keys without a character arrive as a zero byte and a scan code.
        if (key.size() == 2 && key[0] == '\0') {
            switch (static_cast<std::uint8_t>(key[1])) {
            case scan::left: pos = pos > 0 ? pos - 1 : 0; break;
            case scan::right: pos = std::min(pos + 1, text.size()); break;
            case scan::home: pos = 0; break;
            case scan::end: pos = text.size(); break;
            case scan::insert: insert = !insert; break;
            case scan::del:
                if (pos < text.size())
                    text.erase(pos, 1);
                break;
            default: break;
            }
        } else if (key.size() == 1 && key[0] == key_enter) {
            // Drawing with the cursor behind the last character makes later output follow the
            // reply, wherever the user was editing.
            draw(echo, text, text.size());
            return text;
        } else if (key.size() == 1 && key[0] == key_break) {
            draw(echo, text, text.size());
            // Does not return: it ends by throwing ProgramEnd.
            break_stop();
        } else if (key.size() == 1 && key[0] == key_escape) {
            text.clear();
            pos = 0;
        } else if (key.size() == 1 && key[0] == key_backspace) {
            if (pos > 0)
                text.erase(--pos, 1);
        } else if (is_text_key(key)) {
            // At the end there is nothing to overwrite, so the key is added in either mode. Only
            // this branch lengthens the text, so only it checks the limit.
            if (insert || pos == text.size()) {
                if (text.size() >= max_reply_length) {
                    if (state().machine.display)
                        state().machine.display->beep();
                    // Skips the ++pos below, which would put the cursor past the unchanged text.
                    continue;
                }
                text.insert(pos, key);
            } else {
                text[pos] = key[0];
            }
            ++pos;
        }
        draw(echo, text, pos);
    }
}

}  // namespace lampcore::detail
