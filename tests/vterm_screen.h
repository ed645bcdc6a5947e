// A libvterm screen for in-process checks of the bytes the renderer sends: what each cell shows,
// where the cursor is and whether anything scrolled off the top.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string_view>

class VtScreen {
public:
    struct Shown {
        char32_t ch;  // an erased cell reads as a blank
        int fg, bg;   // palette indices; -1 for the terminal's default colour
        bool blink;
    };

    VtScreen(int cols, int rows) : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &VtScreen::onProp;
        callbacks_.sb_pushline = &VtScreen::onScroll;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    ~VtScreen() { vterm_free(vt_); }
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    void resize(int cols, int rows) { vterm_set_size(vt_, rows, cols); }

    // 1-based, as the terminal numbers its cells.
    Shown at(int x, int y) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell);
        const char32_t ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
        return {ch, index(cell.fg, true), index(cell.bg, false), cell.attrs.blink != 0};
    }
    int cursorX() const { return cursor().col + 1; }
    int cursorY() const { return cursor().row + 1; }
    bool cursorVisible() const { return cursorVisible_; }
    int linesScrolledOff() const { return scrolled_; }

private:
    static int index(const VTermColor& c, bool fg) {
        if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
        return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -2;
    }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    static int onProp(VTermProp prop, VTermValue* val, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE)
            static_cast<VtScreen*>(user)->cursorVisible_ = val->boolean != 0;
        return 1;
    }
    static int onScroll(int, const VTermScreenCell*, void* user) {
        ++static_cast<VtScreen*>(user)->scrolled_;
        return 1;
    }

    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    bool cursorVisible_ = true;
    int scrolled_ = 0;
};
