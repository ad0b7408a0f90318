#pragma once

// TerminalViewportView: the UI entity that shows one emulator terminal. It owns the viewport
// state (viewport.hpp), the metrics and shaped-row caches, and draws one frame on a canvas.
// Threading: UI thread only.

#include "terminal/view/paint_state.hpp"
#include "terminal/view/palette.hpp"
#include "terminal/view/styled_text.hpp"
#include "terminal/view/viewport.hpp"
#include "ui/ui.hpp"
#include "widget-kit/theme/app_theme.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace terminal::view {

struct TerminalCachedRow {
    std::vector<TerminalBackgroundRect> backgrounds;
    std::shared_ptr<const ui::GridLine> shaped;
    RowHash hash;
    TerminalMetrics metrics;
};

struct TerminalRenderCache {
    struct Key {
        TerminalMetrics metrics;
        uint16_t rows = 0;
        uint16_t columns = 0;
        bool reverse_video = false;
        friend bool operator==(const Key&, const Key&) = default;
    };
    std::vector<TerminalCachedRow> rows;
    std::optional<Key> key;
    // Scratch of one frame kept for the next, which then allocates nothing for it: the rows
    // the frame replaced as they were (where `moved` is set) and the last frame's rows by
    // hash, and the background runs of all rows.
    std::vector<TerminalCachedRow> previous;
    std::vector<uint8_t> moved;
    std::vector<std::pair<uint64_t, size_t>> previous_by_hash;
    std::vector<TerminalBackgroundRect> rects;
};

struct ShapedRowPlacement {
    std::shared_ptr<const ui::GridLine> line;
    PointF origin;
    float line_height = 0;
};

struct TerminalCanvasPaintState {
    std::vector<ColoredBounds> backgrounds;
    std::vector<Bounds> selection_rects;
    std::vector<ShapedRowPlacement> lines;
    Bounds bounds;
    ui::Rgba background { 0, 0, 0, 1 };
    ui::Rgba cursor_color { 0, 0, 0, 1 };
    ui::Rgba selection_color { 0, 0, 0, 1 };
    std::optional<Bounds> ime_bounds;
    Bounds cursor_bounds;
    std::optional<core::CursorShape> cursor_shape;
};

/// Counts repeated presses of one button at one place, for windows whose mouse events carry
/// no click count of their own (the count given by the event wins when it is higher).
struct ClickCounter {
    static constexpr std::chrono::milliseconds CLICK_INTERVAL { 500 };
    static constexpr float CLICK_SLOP = 4;

    /// The click count of a press.
    int press(ui::MouseButton button, PointF position, ui::Instant now, int reported);

    int count = 0;
    ui::MouseButton last_button = ui::MouseButton::Left;
    PointF last_position;
    ui::Instant last_time;
};

/// The six colours and the dark flag the palette takes of an app theme.
TabThemeColors tab_theme_colors(const widget_kit::theme::AppTheme& theme);

class TerminalViewportView {
public:
    TerminalViewportView(const widget_kit::theme::AppTheme& theme, core::TerminalHandle term,
        std::shared_ptr<core::TerminalTransport> transport, ViewportServices services);

    /// The font of the font preferences and the metrics for the window's text size, cached
    /// per rem size until discard_cached_text.
    TerminalLayoutSnapshot terminal_layout_snapshot(ui::Window& window);
    TerminalAnsiPalette palette() const;
    TerminalCanvasPaintState build_terminal_canvas_paint_state(
        ui::Bounds bounds, ui::Window& window);
    void paint(const TerminalCanvasPaintState& state, ui::Window& window) const;
    void discard_cached_text();

    ui::AnyElement render(ui::Window& window, ui::Context<TerminalViewportView>& cx);
    /// Shows what changed in the terminal: the canvas repaints alone while the scrollback's
    /// place, which the scrollbar beside it shows, is what the last whole frame saw; else the
    /// whole view redraws.
    void redraw(ui::Context<TerminalViewportView>& cx);

    TerminalViewport viewport;
    ui::FocusHandle focus_handle;
    /// The view's own copy of the app theme (the scrollbar's colours) and what the palette
    /// takes of it.
    widget_kit::theme::AppTheme app_theme;
    TabThemeColors theme;
    std::optional<TerminalThemeColors> theme_colors;
    std::optional<TerminalLayoutSnapshot> layout_cache;
    TerminalRenderCache render_cache;
    ClickCounter click_counter;

private:
    /// Connects the viewport's redraws, blink ticks and autoscroll to this entity.
    void bind_services(ui::Context<TerminalViewportView>& cx);
    bool services_bound_ = false;
    /// Scrollback lines and display offset when the view was last drawn whole.
    std::pair<size_t, size_t> scrollback_drawn_ { 0, 0 };
    std::pair<size_t, size_t> scrollback_now() const;
};

} // namespace terminal::view
