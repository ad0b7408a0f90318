#pragma once

#include "terminal/core/event.hpp"
#include "terminal/core/grid.hpp"
#include "terminal/core/hyperlinks.hpp"
#include "terminal/core/parser.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace terminal::core {

enum class CursorShape { Block, Underline, Beam, HollowBlock, Hidden };

struct CursorStyle {
    CursorShape shape = CursorShape::Block;
    bool blinking = false;
    friend bool operator==(CursorStyle, CursorStyle) = default;
};

/// How a program may use the clipboard through OSC 52.
enum class Osc52 { Disabled, OnlyCopy, OnlyPaste, CopyPaste };

struct Config {
    size_t scrolling_history = 10000;
    CursorStyle default_cursor_style {};
    /// Off: requests to push, pop, set or query keyboard enhancement modes are ignored.
    bool kitty_keyboard = false;
    Osc52 osc52 = Osc52::OnlyCopy;
};

/// The terminal's mode set.
namespace Mode {
    inline constexpr uint32_t SHOW_CURSOR = 1u << 0;
    inline constexpr uint32_t APP_CURSOR = 1u << 1;
    inline constexpr uint32_t APP_KEYPAD = 1u << 2;
    inline constexpr uint32_t MOUSE_REPORT_CLICK = 1u << 3; // 1000
    inline constexpr uint32_t BRACKETED_PASTE = 1u << 4; // 2004
    inline constexpr uint32_t SGR_MOUSE = 1u << 5; // 1006
    inline constexpr uint32_t MOUSE_MOTION = 1u << 6; // 1003
    inline constexpr uint32_t LINE_WRAP = 1u << 7; // DECAWM
    inline constexpr uint32_t LINE_FEED_NEW_LINE = 1u << 8; // LNM
    inline constexpr uint32_t ORIGIN = 1u << 9; // DECOM
    inline constexpr uint32_t INSERT = 1u << 10; // IRM
    inline constexpr uint32_t FOCUS_IN_OUT = 1u << 11; // 1004
    inline constexpr uint32_t ALT_SCREEN = 1u << 12;
    inline constexpr uint32_t MOUSE_DRAG = 1u << 13; // 1002
    inline constexpr uint32_t UTF8_MOUSE = 1u << 14; // 1005
    inline constexpr uint32_t ALTERNATE_SCROLL = 1u << 15; // 1007
    inline constexpr uint32_t URGENCY_HINTS = 1u << 16; // 1042
    inline constexpr uint32_t SYNC_UPDATE = 1u << 17; // 2026
    /// DECSCNM: the whole screen in reverse video (dark text on the light background).
    inline constexpr uint32_t REVERSE_VIDEO = 1u << 18; // 5
    inline constexpr uint32_t MOUSE_MODE = MOUSE_REPORT_CLICK | MOUSE_MOTION | MOUSE_DRAG;
    inline constexpr uint32_t DEFAULT = SHOW_CURSOR | LINE_WRAP | ALTERNATE_SCROLL | URGENCY_HINTS;
} // namespace Mode

/// A cell address on the grid: line 0 is the top screen line, negative lines are scrollback.
struct Point {
    int32_t line = 0;
    size_t column = 0;
    friend bool operator==(Point, Point) = default;
};

/// A display scroll request.
struct Scroll {
    enum class Kind { Delta, PageUp, PageDown, Top, Bottom };
    Kind kind = Kind::Delta;
    int32_t lines = 0; // Delta: positive goes back into the scrollback
    static Scroll delta(int32_t n) { return { Kind::Delta, n }; }
    static Scroll page_up() { return { Kind::PageUp, 0 }; }
    static Scroll page_down() { return { Kind::PageDown, 0 }; }
    static Scroll top() { return { Kind::Top, 0 }; }
    static Scroll bottom() { return { Kind::Bottom, 0 }; }
};

/// Damage since the last reset: the whole screen, or the listed screen lines (ascending).
struct TermDamage {
    bool full = false;
    std::vector<size_t> lines;
};

/// The character sets a G0-G3 slot can hold: ASCII, DEC Special Graphics and the British set
/// (ASCII with '#' as the pound sign).
enum class Charset : uint8_t { Ascii, DecLineDrawing, British };

/// The emulator state: screens, cursor, modes, scrollback and damage. It is the handler the
/// parser drives (see parser.hpp); `Processor` ties the two together.
/// Threading: not thread-safe; lives behind the terminal handle's fair lock.
class Term {
public:
    Term(Config config, size_t columns, size_t lines, std::unique_ptr<EventListener> listener);

    // Read-out.
    const Grid& grid() const { return *active_; }
    Grid& grid() { return *active_; }
    size_t columns() const { return active_->columns(); }
    size_t screen_lines() const { return active_->screen_lines(); }
    size_t history_size() const { return active_->history_size(); }
    uint32_t mode() const { return mode_; }
    Point cursor() const { return { cursor_.line, cursor_.col }; }
    CursorStyle cursor_style() const { return cursor_style_; }
    /// The caret a terminal shows until a program asks for its own (DECSCUSR 1 to 6), and again
    /// after it asks for the default (DECSCUSR 0) or a reset. True when the caret to draw changed.
    bool set_default_cursor_style(CursorStyle style);
    /// The shape to draw: hidden while the program hides the cursor.
    CursorShape cursor_shape() const;
    size_t display_offset() const { return display_offset_; }
    const std::string& title() const { return title_; }
    /// The cell at a screen point (line 0 = top of the live screen, negative = scrollback).
    const Cell& cell(Point p) const { return active_->row(p.line)[p.column]; }
    /// The cells of a screen line, as `cell` numbers lines; one ring lookup for the whole row.
    /// Valid until the terminal next changes.
    std::span<const Cell> line_cells(int32_t line) const { return active_->row(line).cells(); }
    /// The target of the hyperlink a cell's `link` names; empty for none.
    const std::string& hyperlink(uint16_t id) const { return hyperlinks_.uri(id); }

    /// Moves the display; keeps the offset between 0 and the scrollback size.
    void scroll_display(Scroll scroll);
    /// Resizes both screens; lines leave through the scrollback (no reflow).
    void resize(size_t columns, size_t lines);

    TermDamage damage() const;
    void reset_damage();

    /// True once after a sequence that began a synchronized update (DEC mode 2026).
    bool take_sync_request()
    {
        bool r = sync_requested_;
        sync_requested_ = false;
        return r;
    }

    // The parser's handler interface.
    void print(char32_t c);
    void print_chars(const char32_t* chars, size_t count);
    void print_ascii(const uint8_t* begin, const uint8_t* end);
    void execute(uint8_t control);
    void csi_dispatch(
        const Params& params, const Intermediates& inter, bool ignored, uint8_t final);
    void esc_dispatch(const Intermediates& inter, uint8_t final);
    void osc_dispatch(std::span<const std::string_view> params, bool bell_terminated);
    void dcs_hook(const Params&, const Intermediates&, uint8_t) { }
    void dcs_put(uint8_t) { }
    void dcs_unhook() { }
    bool parser_should_yield() const { return sync_requested_; }

private:
    struct CursorState {
        int32_t line = 0;
        size_t col = 0;
        Cell templ;
        bool input_needs_wrap = false;
        std::array<Charset, 4> charsets {};
        uint8_t active_charset = 0;
        bool origin = false;
    };

    void send(EventKind kind, std::string text = {});
    Cell blank() const;
    void damage_line(int32_t line)
    {
        if (line >= 0 && size_t(line) < dirty_.size())
            dirty_[size_t(line)] = 1;
    }
    void damage_all() { full_damage_ = true; }

    // Printing and cursor motion (term.cpp).
    void write_char(char32_t c, int width);
    void attach_zerowidth(char32_t c);
    void attach_to(Row& row, size_t col, char32_t c);
    void wrap_line();
    void fix_wide_before_write(Row& row, size_t col, size_t width);
    void goto_point(int32_t line, size_t col);
    void goto_line(int32_t line) { goto_point(line, cursor_.col); }
    void goto_col(size_t col) { goto_point(cursor_.line, col); }
    void move_up(size_t n);
    void move_down(size_t n);
    void linefeed();
    void reverse_index();
    void carriage_return();
    void tab(size_t n);
    void back_tab(size_t n);
    void scroll_up_region(size_t top, size_t count);
    void scroll_down_region(size_t top, size_t count);
    void clear_range(int32_t line, size_t from, size_t to);
    void erase_display(uint16_t how);
    void erase_line(uint16_t how);
    void erase_chars(size_t n);
    void insert_blank(size_t n);
    void delete_chars(size_t n);
    void insert_lines(size_t n);
    void delete_lines(size_t n);
    void save_cursor();
    void restore_cursor();
    void enter_alt_screen(bool save, bool clear);
    void leave_alt_screen(bool restore);
    void set_scroll_region(size_t top, size_t bottom);
    void reset_state();
    void soft_reset();
    void reset_tabs();
    void decaln();

    // Sequences (term_dispatch.cpp).
    void set_mode(const Params& params, bool priv, bool on);
    void set_private_mode(uint16_t mode, bool on);
    void report_mode(uint16_t mode, bool priv);
    void sgr(const Params& params);
    void window_op(const Params& params);
    void device_status(uint16_t what);
    void set_cursor_style(uint16_t ps);
    void osc_clipboard(std::span<const std::string_view> params);
    void osc_hyperlink(std::span<const std::string_view> params);
    void mark_used_links(std::vector<bool>& used) const;

    Config config_;
    std::unique_ptr<EventListener> listener_;
    Grid main_;
    Grid alt_;
    Grid* active_;
    CursorState cursor_;
    CursorState saved_main_;
    CursorState saved_alt_;
    uint32_t mode_ = Mode::DEFAULT;
    CursorStyle cursor_style_;
    // Set while the caret is one a program chose (DECSCUSR 1 to 6) rather than the default.
    bool program_cursor_style_ = false;
    size_t scroll_top_ = 0;
    size_t scroll_bottom_ = 0;
    std::vector<bool> tabs_;
    size_t display_offset_ = 0;
    std::string title_;
    Hyperlinks hyperlinks_;
    std::vector<std::string> title_stack_;
    std::vector<uint8_t> dirty_;
    bool full_damage_ = true;
    bool sync_requested_ = false;
    // Grapheme joining: the last printed character and where it went.
    char32_t last_char_ = 0;
    bool last_was_zwj_ = false;
};

} // namespace terminal::core
