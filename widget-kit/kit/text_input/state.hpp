#pragma once

// TextInput: the text editor entity every form field, filter, password box, query console and
// multi-line editor embeds. This header holds its whole state (text model, selection, history,
// protected ranges, layout, wrap and highlight state, caches, interaction flags, configuration
// and colours) and declares its operations. They are defined by module:
//   state.cpp            creation, style, configuration, caches, row boundaries
//   editing.cpp          the editing path, protected ranges, wrap/highlight notes, UTF-16
//   history.cpp          set_text, undo, redo and the minimal edit between two texts
//   boundaries.cpp       grapheme and word steps
//   actions.cpp          the 33 keyboard actions, key signals, default key bindings
//   context_menu.cpp     copy, paste and the context menu rows
// The view half (render, text element, shaping, wrap, highlight, platform input handler, mouse
// and hit testing) defines the members marked "view half" in its own files and installs the
// layout queries of layout_queries.hpp.
// Threading: UI thread only; only model cores and snapshots may go to other threads.

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/dispatch.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "ui/geometry.hpp"
#include "ui/scroll_handle.hpp"
#include "ui/task.hpp"
#include "widget-kit/clipboard/clipboard.hpp"
#include "widget-kit/kit/text_input/layout.hpp"
#include "widget-kit/kit/text_model.hpp"
#include "widget-kit/kit/text_runs.hpp"
#include "widget-kit/kit/text_truncation/text_truncation.hpp"
#include "widget-kit/theme/app_theme.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ui {
class Window;
}

namespace widget_kit::kit::text_input {

using kit::ByteRange;
using kit::Highlight;
using kit::SharedText;

/// What a caller fills to create an input.
struct TextInputOptions {
    std::string placeholder;
    std::uint32_t rows = 0; // text rows of a multi-line input; 0 for single-line inputs
    bool multiline = false;
    bool read_only = false;
    bool bare = false; // no inner padding of the input's own (the input is frameless)
    bool soft_wrap = false;
};

/// Colours and metrics of an input taken from the theme.
struct TextInputStyle {
    ui::Rgba background;
    ui::Rgba border;
    ui::Rgba border_secondary;
    ui::Rgba border_focused;
    ui::Hsla text;
    ui::Hsla placeholder;
    ui::Rgba caret;
    ui::Rgba selection;
    float corner_radius = 0;

    static TextInputStyle from_theme(const theme::AppTheme& theme);
    bool operator==(const TextInputStyle&) const = default;

    // The render's names for the same colours.
    const ui::Rgba& border_hover() const { return border_secondary; }
    const ui::Hsla& muted() const { return placeholder; }
    float radius() const { return corner_radius; }
};

/// One edit: the replaced range before it and the range of the new text after it.
struct Edit {
    std::size_t old_start = 0, old_end = 0, new_start = 0, new_end = 0;
    bool operator==(const Edit&) const = default;
};

/// One undo or redo entry: the text (sharing its rope) and the selection as they were.
struct UndoSnapshot {
    TextModelSnapshot text;
    std::size_t selection_start = 0;
    std::size_t selection_end = 0;
    bool reversed = false;

    /// Same model id and revision, same selection and reversed flag; characters are not compared.
    bool same_state(const UndoSnapshot& o) const;
};

inline constexpr std::size_t kMaxHistory = 100;
using History = std::deque<UndoSnapshot>;

/// Per-line widths in character units and how many lines have each width.
struct ContentWidthCache {
    std::vector<std::uint32_t> line_units;
    std::map<std::uint32_t, std::size_t> width_counts;
    /// The widest line (0 for none).
    std::uint32_t widest() const { return width_counts.empty() ? 0 : width_counts.rbegin()->first; }
};

struct TextInputContextMenu {
    ui::Point position; // window position of the right press that opened it
    bool can_paste = false; // the clipboard offers text (asked as the menu opened)
};

enum class ContextMenuRowKind : std::uint8_t { Undo, Redo, Cut, Copy, Paste, Delete, SelectAll };

/// One row of the context menu as it is drawn: label, fixed shortcut hint, disabled flag.
struct ContextMenuRow {
    ContextMenuRowKind kind;
    const char* label;
    const char* hint;
    bool disabled;
};

// ---- highlight state (the highlight code of the view half fills and reads it) -----------------

/// One pending replacement covering every noted edit, in coordinates of the text before the
/// first of them.
struct HighlightInterpolation {
    std::size_t start = 0;
    std::size_t old_len = 0;
    std::size_t new_len = 0;
    bool operator==(const HighlightInterpolation&) const = default;

    /// View half: maps spans through one pending edit.
    static std::vector<Highlight> map_highlights(const std::optional<HighlightInterpolation>& edit,
        const std::vector<Highlight>& spans, std::size_t text_len);
};

// Defined by the highlight code of the view half.
struct HighlightProvider;
struct ProviderHighlightCache;
struct WindowHighlights;
struct VisibleWindowTextRuns;

using SharedHighlights = std::shared_ptr<const std::vector<Highlight>>;

/// The earlier highlights kept in use while new ones are computed, with their own pending edit.
struct SupersededHighlights {
    std::shared_ptr<HighlightProvider> provider;
    SharedHighlights static_highlights;
    std::optional<HighlightInterpolation> pending_edit;
    std::uint64_t edit_epoch = 0;
};

struct HighlightState {
    SharedHighlights static_highlights = std::make_shared<const std::vector<Highlight>>();
    std::shared_ptr<HighlightProvider> provider;
    std::uint64_t highlight_revision = 1;
    std::uint64_t style_revision = 1;
    std::optional<HighlightInterpolation> pending_edit;
    std::uint64_t edit_epoch = 0; // raised at every noted edit
    std::shared_ptr<ProviderHighlightCache> provider_cache;
    std::shared_ptr<WindowHighlights> window_highlights; // spans resolved for the current text
    std::optional<SupersededHighlights> superseded;
    bool answered = false;
    std::optional<ui::Task<void>> poll_task;
    std::shared_ptr<const VisibleWindowTextRuns> run_cache;
};

// ---- layout and wrap state (written by the text element's paint) -------------------------------

struct ShapedRowCacheKey {
    std::uint64_t line = 0;
    std::int32_t font_px = 0;
    bool operator==(const ShapedRowCacheKey&) const = default;
};
struct ShapedRowCacheKeyHash {
    std::size_t operator()(const ShapedRowCacheKey& k) const
    {
        return std::hash<std::uint64_t>()(
            k.line * 0x9E3779B97F4A7C15ull ^ std::uint64_t(std::uint32_t(k.font_px)));
    }
};

struct LayoutState {
    std::optional<TextInputLayout> last_layout;
    std::unordered_map<ShapedRowCacheKey, ui::ShapedLine, ShapedRowCacheKeyHash> shaped_rows;
    SharedLineStarts last_line_starts;
    std::optional<ui::Bounds> last_bounds; // where the text was last painted (window coordinates)
    float scroll_x = 0;
    float last_line_height = 0; // 0 means 16 px
    float line_height() const { return last_line_height == 0 ? 16.f : last_line_height; }
};

struct LineRange {
    std::size_t start = 0, end = 0;
    bool operator==(const LineRange&) const = default;
};

struct WrapJobKey {
    std::uint64_t generation = 0;
    std::size_t line_count = 0;
    std::size_t column_count = 0;
    std::int32_t width_key = 0;
    bool operator==(const WrapJobKey&) const = default;
};

struct InterpolatedWrapPatch {
    std::vector<std::uint32_t> old_rows;
    std::vector<std::uint32_t> new_rows;
    std::size_t first_line = 0;
    std::int32_t width_key = 0;
};

struct CachedWrapLayout; // view half

struct WrapState {
    std::shared_ptr<const CachedWrapLayout> cached_layout; // cleared by every edit
    std::vector<std::uint32_t> rows_per_line;
    std::optional<float> wrap_width_used;
    std::uint64_t wrap_generation = 0;
    bool wrap_dirty = false;
    std::optional<WrapJobKey> pending_wrap_job;
    std::vector<LineRange> wrap_dirty_lines;
    std::vector<InterpolatedWrapPatch> wrap_patches;
    std::optional<std::size_t> total_rows;
    std::optional<std::pair<std::size_t, float>> painted_rows; // (total visual rows, wrap width)
};

// ---- the input ----------------------------------------------------------------------------------

class TextInput {
public:
    /// Creates an input: empty text, caret at 0, the built-in dark theme's style. Stops the
    /// program when that theme is missing (it is built in).
    static TextInput from_options(const TextInputOptions& options, ui::Context<TextInput>& cx);

    // ---- configuration and caches (state.cpp)
    /// Restyles from the theme and notifies, when any colour differs.
    void set_theme(const theme::AppTheme& theme, ui::Context<TextInput>& cx);
    /// The whole text, built once per text state.
    SharedText text() const { return model->materialized(); }
    void set_masked(bool masked, ui::Context<TextInput>& cx);
    void set_placeholder(std::string placeholder, ui::Context<TextInput>& cx);
    void select_all_text(ui::Context<TextInput>& cx);
    /// Ends are ordered, clamped and moved back to character boundaries.
    void set_selected_range(
        std::size_t start, std::size_t end, bool scroll_into_view, ui::Context<TextInput>& cx);
    void invalidate_layout_caches_full();
    void clear_shaped_row_caches();
    void rebuild_content_width_cache();
    static std::uint32_t content_width_line_units(
        const TextModelSnapshot& snapshot, std::uint64_t row);
    /// content_width_line_units of the rows [first, stop), measured in one pass.
    static std::vector<std::uint32_t> content_width_rows(
        const TextModelSnapshot& snapshot, std::size_t first, std::size_t stop);
    /// The visual row (wrapped inputs with a layout) or line around a boundary offset.
    ByteRange row_boundaries(std::size_t offset) const;
    ByteRange logical_row_boundaries(std::size_t offset) const;

    /// The caret: the selection start when reversed, else its end.
    std::size_t head() const
    {
        return selection_reversed ? selected_range.start : selected_range.end;
    }
    std::size_t tail() const
    {
        return selection_reversed ? selected_range.end : selected_range.start;
    }

    // ---- editing (editing.cpp)
    /// The editing path of typing, paste, cut, Enter, deletions and the input method.
    void replace_text_in_range(
        std::optional<ui::Range16> range, std::string_view text, ui::Context<TextInput>& cx);
    /// The insert rules; nothing means the edit is dropped.
    static std::optional<std::string> sanitize_insert_text(bool multiline, std::string_view text);
    bool edit_alters_protected_range(
        std::size_t start, std::size_t end, std::string_view text) const;
    ByteRange replace_content_range(std::size_t start, std::size_t end, std::string_view text);
    void shift_protected_ranges_for_edit(const Edit& edit);
    void mark_wrap_dirty_from_edit(const Edit& edit);
    void note_text_edit_for_highlights(const Edit& edit);
    /// Replaces the protected ranges (no view of the application sets any).
    void set_protected_ranges(std::vector<ByteRange> ranges);
    static ByteRange range_from_utf16(const TextModel& model, ui::Range16 range);
    static ui::Range16 range_to_utf16(const TextModel& model, ByteRange range);
    static std::size_t offset_to_utf16(const TextModel& model, std::size_t offset);
    UndoSnapshot current_snapshot() const;

    // ---- whole text and history (history.cpp)
    void set_text(std::string_view text, ui::Context<TextInput>& cx);
    void set_text(std::string text, ui::Context<TextInput>& cx);
    void set_text(const char* text, ui::Context<TextInput>& cx)
    {
        set_text(std::string_view(text), cx);
    }
    static void push_history_snapshot(History& stack, UndoSnapshot entry);
    void undo(ui::Context<TextInput>& cx);
    void redo(ui::Context<TextInput>& cx);
    void restore_undo_snapshot(UndoSnapshot entry, ui::Context<TextInput>& cx);

    // ---- grapheme and word steps (boundaries.cpp); offsets are clamped to the text first
    std::size_t next_boundary(std::size_t offset) const;
    std::size_t previous_boundary(std::size_t offset) const;
    std::size_t next_word_end(std::size_t offset) const;
    std::size_t previous_word_start(std::size_t offset) const;
    template <class Pred>
    static std::size_t skip_right_while(std::string_view text, std::size_t offset, Pred pred);

    // ---- geometry: answered by the view half's layout queries (layout_queries.hpp); without
    // them the input counts as not laid out.
    std::optional<ui::Point> caret_point_for_hit_testing(std::size_t offset) const;
    std::size_t index_for_position(ui::Point point) const;
    std::optional<std::size_t> try_index_for_mouse_position(ui::Point point) const;

    // ---- keyboard actions (actions.cpp); each is the handler body of one action
    void backspace(ui::Context<TextInput>& cx);
    void delete_forward(ui::Context<TextInput>& cx);
    void delete_word_left(ui::Context<TextInput>& cx);
    void delete_word_right(ui::Context<TextInput>& cx);
    void enter(ui::Context<TextInput>& cx);
    void shift_enter(ui::Context<TextInput>& cx);
    void left(ui::Context<TextInput>& cx);
    void right(ui::Context<TextInput>& cx);
    void up(ui::Context<TextInput>& cx);
    void down(ui::Context<TextInput>& cx);
    void word_left(ui::Context<TextInput>& cx);
    void word_right(ui::Context<TextInput>& cx);
    void select_left(ui::Context<TextInput>& cx);
    void select_right(ui::Context<TextInput>& cx);
    void select_up(ui::Context<TextInput>& cx);
    void select_down(ui::Context<TextInput>& cx);
    void select_word_left(ui::Context<TextInput>& cx);
    void select_word_right(ui::Context<TextInput>& cx);
    void select_all(ui::Context<TextInput>& cx);
    void home(ui::Context<TextInput>& cx);
    void select_home(ui::Context<TextInput>& cx);
    void end(ui::Context<TextInput>& cx);
    void select_end(ui::Context<TextInput>& cx);
    void page_up(ui::Context<TextInput>& cx);
    void select_page_up(ui::Context<TextInput>& cx);
    void page_down(ui::Context<TextInput>& cx);
    void select_page_down(ui::Context<TextInput>& cx);
    void cut(ui::Context<TextInput>& cx);
    void copy(ui::Context<TextInput>& cx);
    void show_character_palette(ui::Window& window);
    /// The key-down listener: raises the signals of unmodified up, down, tab, escape, page keys.
    void on_key_down(const ui::KeyDownEvent& event, ui::Context<TextInput>& cx);
    /// Moves the caret to a clamped offset; clears the goal column; asks to scroll.
    void move_to(std::size_t offset, ui::Context<TextInput>& cx);
    /// Moves the caret end of the selection to a clamped offset, keeping the anchor.
    void select_to(std::size_t offset, ui::Context<TextInput>& cx);

    // ---- clipboard and context menu (context_menu.cpp)
    /// Copies the selection; nothing when it is empty. A masked input's text goes only where the
    /// masked-copy guard (clipboard_hooks.hpp) lets it, as a secret (taken off the clipboard
    /// again after a while). False when the guard refused. Errors of the write go to standard
    /// error.
    bool copy_with_source(clipboard::CopySource source, ui::Context<TextInput>& cx);
    /// Asks for the clipboard's text; once it is read (off the UI thread), inserts it at the
    /// selection. Nothing on a read-only input or without text; a text past paste_limit() or a
    /// clipboard that does not answer leaves the input as it is, and the paste notice
    /// (clipboard_hooks.hpp) says why.
    void paste(ui::Window& window, ui::Context<TextInput>& cx);
    void paste(ui::Context<TextInput>& cx);
    /// The most bytes one paste takes: a one-line field's bound, or a multi-line editor's.
    std::size_t paste_limit() const;
    /// The seven rows, top to bottom, with their enabling rules applied to the current state.
    std::vector<ContextMenuRow> context_menu_rows() const;
    /// A left press on an enabled row: closes the menu, does the row's work, notifies.
    void press_context_menu_row(ContextMenuRowKind row, ui::Context<TextInput>& cx);
    /// One menu row element (its id is the label); enabled rows get a left-press handler.
    ui::Div context_menu_entry_row(
        const ContextMenuRow& row, ui::WeakEntity<TextInput> input) const;
    /// The open menu drawn deferred at its position (nothing when closed); its width follows the
    /// UI scale percentage (clamped to 80..200).
    std::optional<ui::AnyElement> render_context_menu(
        std::uint32_t ui_scale_percent, ui::Context<TextInput>& cx);
    /// Opens the menu at a window position, reading the clipboard for the can-paste flag.
    void open_context_menu(ui::Point position, ui::Context<TextInput>& cx);

    // ---- view half (render.cpp and friends)
    ui::AnyElement render(ui::Window& window, ui::Context<TextInput>& cx);

    // ---- state
    // -------------------------------------------------------------------------------------
    ui::FocusHandle focus_handle;
    TextModel model;
    std::string placeholder;
    HighlightState highlight_state;
    LayoutState layout_state;
    WrapState wrap_state;
    std::optional<ContentWidthCache> content_width_cache;

    // selection and history
    std::optional<ByteRange> marked_range;
    std::vector<Edit> edit_log;
    History undo_stack;
    History redo_stack;
    ByteRange selected_range; // start never after end, both on character boundaries
    bool selection_reversed = false;

    // interaction
    bool selecting = false; // a mouse drag is in progress
    std::optional<std::size_t> drag_anchor;
    std::optional<ui::Point> pending_press; // a press remembered before the first layout
    std::optional<float> preferred_x; // goal column of vertical moves
    std::optional<ui::Task<void>> blink_task;
    std::optional<TextInputContextMenu> context_menu;
    /// Raised by each opening of the menu, so that a late answer of the clipboard fits the
    /// menu it was asked for.
    std::uint64_t context_menu_generation = 0;
    bool context_menu_disabled = false;
    std::shared_ptr<ui::ScrollHandle> scroll_container;
    bool was_focused = false;
    bool cursor_visible = true;
    bool scroll_to_caret = false;
    bool scroll_to_caret_retried = false;

    // key signals: set by the input, read and cleared by the owning view
    bool submitted = false; // Enter that did not insert a line break
    bool escape_pressed = false;
    bool up_pressed = false;
    bool down_pressed = false;
    bool tab_pressed = false;
    bool page_up_pressed = false;
    bool page_down_pressed = false;
    bool left_at_start = false;
    bool right_at_end = false;

    std::shared_ptr<const std::vector<ByteRange>> protected_ranges
        = std::make_shared<const std::vector<ByteRange>>();
    std::string line_separator = "\n";

    // configuration
    std::uint32_t rows = 0;
    bool multiline = false;
    bool read_only = false;
    bool frameless = false; // the options' `bare`
    bool soft_wrap = false;
    bool horizontal_scroll = false;
    bool submit_on_enter = false;
    bool masked = false;
    TextInputStyle style;
    std::optional<float> line_height_override;
    std::optional<float> vertical_padding;
    /// Room left of the text inside the field, in px, that the owner of a scrolling input draws
    /// over (a console's line numbers, held at the container's left edge): the field starts at
    /// the container's left, so bringing it into view does not slide the text under that room,
    /// and the caret is kept clear of it as it moves.
    float text_inset = 0;
    std::optional<std::string> leading_icon;
    std::optional<text_truncation::TruncationMode> truncation;

private:
    enum class Vertical { LineUp, LineDown, PageUp, PageDown };
    enum class VerticalEffect { Move, Select };
    void delete_to(std::size_t target, ui::Context<TextInput>& cx);
    void collapse_to(std::size_t offset, bool scroll, ui::Context<TextInput>& cx);
    void extend_to(std::size_t offset, bool scroll, ui::Context<TextInput>& cx);
    void vertical_move(Vertical dir, VerticalEffect effect, ui::Context<TextInput>& cx);
    void request_scroll_to_caret();
};

/// The minimal edit between two texts, on character boundaries; nothing for equal texts.
std::optional<Edit> utf8_edit_delta_between_texts(
    std::string_view old_text, std::string_view new_text);

template <class Pred>
std::size_t TextInput::skip_right_while(std::string_view text, std::size_t offset, Pred pred)
{
    offset = std::min(offset, text.size());
    while (offset < text.size()) {
        std::size_t len = 1;
        char32_t c = 0;
        unsigned char lead = static_cast<unsigned char>(text[offset]);
        if (lead < 0x80)
            c = lead;
        else {
            len = (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
            c = len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : len == 4 ? lead & 0x07 : lead;
            for (std::size_t k = 1; k < len && offset + k < text.size(); ++k)
                c = (c << 6) | (static_cast<unsigned char>(text[offset + k]) & 0x3F);
        }
        if (!pred(c))
            return offset;
        offset = std::min(text.size(), offset + len);
    }
    return text.size();
}

} // namespace widget_kit::kit::text_input
