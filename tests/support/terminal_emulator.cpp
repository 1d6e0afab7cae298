// SPDX-License-Identifier: MIT
// The libvterm screen behind the tests' terminal emulator.
#include "terminal_emulator.h"

#include <stdexcept>
#include <vterm.h>

#include "machine/cp437.h"
#include "terminal/terminfo.h"

namespace lampcore {

namespace {

// The PC colour of each ANSI colour (written out here on purpose, apart
// from the table the renderer uses).
constexpr int pc_from_ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Gives 0 or more for a palette index, -1 for the terminal's default, -2 for RGB. The default is
// tested first because libvterm flags it beside the colour's kind, so a default colour would
// otherwise come back as an index or as -2.
int colour_index(const VTermColor& c, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&c))
        return c.indexed.idx;
    return -2;  // a colour given as RGB: none of the programs' colours
}

}  // namespace

TerminalCaps caps_of_terminal(const char* term)
{
    std::string why;
    std::optional<TerminalCaps> caps = read_terminfo(term, why);
    if (!caps)
        throw std::runtime_error(why);
    return std::move(*caps);
}

int EmulatedCell::pc_colour() const
{
    // Catches both negative results of colour_index and palette indexes above 15, which also keeps
    // the lookup inside the 16 entries.
    if (fg < 0 || fg > 15)
        return -1;
    // Bold lifts only the colours 0-7: bold 1 becomes 9 and gives PC colour 12, the same as a
    // plain 9, while a bold 9 stays 9.
    const int ansi = bold && fg < 8 ? fg + 8 : fg;
    return pc_from_ansi[ansi];
}

// Static functions, since libvterm takes plain C function pointers; user is the emulator
// registered in the constructor, and friendship opens its private fields.
struct EmulatorCallbacks {
    static int settermprop(VTermProp prop, VTermValue* value, void* user)
    {
        auto* self = static_cast<TerminalEmulator*>(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: self->cursor_visible_ = value->boolean != 0; break;
        case VTERM_PROP_TITLE: self->title_ = value->string != nullptr ? value->string : ""; break;
        // Set on entry and not cleared on leaving, so a test can still ask after the program has
        // ended.
        case VTERM_PROP_ALTSCREEN:
            if (value->boolean)
                self->alternate_screen_used_ = true;
            break;
        default: break;
        }
        return 1;
    }
    static int bell(void* user)
    {
        ++static_cast<TerminalEmulator*>(user)->bells_;
        return 1;
    }
    static void output(const char* bytes, std::size_t len, void* user)
    {
        auto* self = static_cast<TerminalEmulator*>(user);
        // Without a receiver the answer is dropped.
        if (self->answer_)
            self->answer_(std::string_view(bytes, len));
    }
};

namespace {

// The entries are matched by position, so they must keep the order of VTermScreenCallbacks.
// libvterm keeps the pointer, so the table needs static lifetime.
const VTermScreenCallbacks screen_callbacks = {
    nullptr,                         // damage
    nullptr,                         // moverect
    nullptr,                         // movecursor
    EmulatorCallbacks::settermprop,  // settermprop
    EmulatorCallbacks::bell,         // bell
    nullptr,                         // resize
    nullptr,                         // sb_pushline
    nullptr,                         // sb_popline
};

}  // namespace

TerminalEmulator::TerminalEmulator(int rows, int cols) : rows_(rows), cols_(cols)
{
    vt_ = vterm_new(rows, cols);
    if (vt_ == nullptr)
        throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vt_, 1);
    // libvterm stores this pointer and hands it back as user, so the emulator must stay at one
    // address.
    vterm_output_set_callback(vt_, EmulatorCallbacks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    // Comes after the callbacks are set, so that the properties the reset announces reach the
    // fields.
    vterm_screen_reset(screen_, 1);
}

// The screen belongs to vt_ and is freed with it.
TerminalEmulator::~TerminalEmulator() { vterm_free(vt_); }

// The callbacks run inside this call, so title, bells and answers are up to date when it returns.
// An escape sequence may be split over several calls.
void TerminalEmulator::write(std::string_view bytes)
{
    if (!bytes.empty())
        vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

void TerminalEmulator::resize(int rows, int cols)
{
    // Kept in step with libvterm's size, because cell() checks its bounds against these.
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
    vterm_screen_flush_damage(screen_);
}

EmulatedCell TerminalEmulator::cell(int row, int col) const
{
    EmulatedCell out;
    // A position off the screen reads as a default blank cell; inside, cell(1, 1) reads libvterm's
    // position 0, 0.
    if (row < 1 || row > rows_ || col < 1 || col > cols_)
        return out;
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    out.text.clear();
    // Zero is an empty cell, -1 the right half of a wide character; both read as a blank.
    if (c.chars[0] == 0 || c.chars[0] == static_cast<uint32_t>(-1)) {
        out.text = " ";
    } else {
        // Entries after the first are combining characters; a zero ends the list unless it is
        // full.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
            utf8_append(out.text, c.chars[i]);
    }
    out.fg = colour_index(c.fg, true);
    out.bg = colour_index(c.bg, false);
    out.bold = c.attrs.bold != 0;
    return out;
}

std::string TerminalEmulator::text(int row, int first_col, int last_col) const
{
    std::string out;
    for (int col = first_col; col <= last_col; ++col)
        out += cell(row, col).text;
    return out;
}

std::string TerminalEmulator::row_text(int row) const
{
    std::string out = text(row, 1, cols_);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

int TerminalEmulator::cursor_row() const
{
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

int TerminalEmulator::cursor_col() const
{
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

}  // namespace lampcore
