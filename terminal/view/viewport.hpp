#pragma once

// The terminal viewport's state and input handling, apart from the UI framework: keys,
// pointer, wheel, pastes, the cursor blink and the per-frame content refresh. The UI entity
// owns one and forwards its events; what the framework does for it (redraw, clipboard,
// opening URLs) comes in through `ViewportServices`.
// Threading: UI thread only; the terminal lock is taken for single steps.

#include "terminal/core/emulator.hpp"
#include "terminal/core/transport.hpp"
#include "terminal/view/geometry.hpp"
#include "terminal/view/keys.hpp"
#include "terminal/view/links.hpp"
#include "terminal/view/mouse.hpp"
#include "terminal/view/paint_state.hpp"
#include "terminal/view/paste.hpp"
#include "terminal/view/selection.hpp"
#include "terminal/view/styled_text.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace terminal::view {

using ViewClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds CURSOR_BLINK_INTERVAL { 530 };
inline constexpr std::chrono::milliseconds CURSOR_STEADY_AFTER_INPUT { 700 };
inline constexpr float SCROLLBAR_WIDTH = 16;

struct GridGeometry {
    size_t display_offset = 0;
    size_t history_lines = 0;
    size_t columns = 0;
    size_t screen_lines = 0;
    friend bool operator==(const GridGeometry&, const GridGeometry&) = default;
};

/// Modes of the live terminal; all clear without one.
core::TerminalModes live_modes(const core::TerminalHandle& term);
std::optional<GridGeometry> grid_geometry(const core::TerminalHandle& term);

enum class ScrollAxis { Horizontal, Vertical };

/// The scrollbar's view of a terminal's scrollback: offsets in pixels, 0 at the top of the
/// scrollback and negative towards the live bottom. Takes the terminal lock per operation.
struct TerminalScrollbarDriver {
    core::TerminalHandle term;
    float line_height = 0;

    float max_offset(ScrollAxis axis) const;
    float raw_offset(ScrollAxis axis) const;
    void set_axis_offset(ScrollAxis axis, float offset);
    void drag_started(ScrollAxis) { }
    void drag_ended(ScrollAxis) { }
};

/// What a paste read from the clipboard: its text, else its picture; or the line saying why it
/// took nothing (the clipboard did not answer, or held more than a paste takes).
struct ClipboardPaste {
    std::optional<std::string> text;
    std::optional<PastedImage> image;
    std::optional<std::string> refusal;
};

struct ViewportServices {
    std::function<void()> redraw = [] {};
    /// Reads the clipboard for a paste; `done` runs later on the UI thread. The view, once it
    /// renders, lets the answer through only while it lives.
    std::function<void(std::function<void(ClipboardPaste)>)> read_clipboard
        = [](const std::function<void(ClipboardPaste)>& done) { done({}); };
    std::function<void(const std::string&)> write_clipboard = [](const std::string&) {};
    std::function<void(const std::string&)> open_url = [](const std::string&) {};
    /// Starts the selection autoscroll task for a generation (the entity runs it every 16 ms).
    std::function<void(uint64_t)> start_autoscroll = [](uint64_t) {};
    /// Schedules a blink tick after CURSOR_BLINK_INTERVAL for an epoch.
    std::function<void(uint64_t)> schedule_blink = [](uint64_t) {};
    /// Saves a pasted image; the pasted-images folder by default.
    std::function<tarvo_base::Result<std::filesystem::path, std::string>(const PastedImage&)>
        save_image = [](const PastedImage& image) { return save_pasted_image(image); };
    /// Where the image-save failure and paste refusal lines go; standard error by default.
    std::function<void(const std::string&)> report_error;
};

class TerminalViewport {
public:
    TerminalViewport(core::TerminalHandle term, std::shared_ptr<core::TerminalTransport> transport,
        ViewportServices services, ViewClock::time_point now = ViewClock::now());

    // Input.
    void queue_input(std::string bytes, ViewClock::time_point now = ViewClock::now());
    /// True when the key was taken (the event stops).
    bool handle_key_down(const Keystroke& key);
    void paste_text(std::string_view text);
    /// Types what a paste read: its text, else the saved picture's path; a refusal is reported.
    void finish_paste(ClipboardPaste paste);
    /// True when the event stops propagating.
    bool mouse_down(MouseButton button, PointF position, const Modifiers& mods, int click_count);
    void mouse_move(PointF position, const Modifiers& mods);
    /// The window-level move while a selection drag runs.
    void window_mouse_move(PointF position, bool left_held);
    bool mouse_up(MouseButton button, PointF position, const Modifiers& mods);
    /// The window-level left release.
    void window_mouse_up();
    /// A wheel delta in pixels; false when it is too small and propagates.
    bool wheel(float delta_y_pixels, PointF position, const Modifiers& mods);
    void update_hovered_link(const Modifiers& mods, PointF position);
    /// One autoscroll tick; false when the task should end.
    bool autoscroll_tick(uint64_t generation);
    bool extend_selection_to(PointF position);

    // Cursor blink.
    void schedule_cursor_blink_tick();
    void blink_tick(uint64_t epoch, ViewClock::time_point now = ViewClock::now());
    /// Blinking follows focus (and needs a terminal and a transport).
    void update_blink(bool focused, ViewClock::time_point now = ViewClock::now());

    // Frame.
    /// Sizes the emulator and the transport to the grid; drops a selection on a change.
    void resize_to(GridSize size);
    /// Sends focus reports when focus changed since the last frame.
    void update_focus(bool focused);
    /// Refreshes the content snapshot from the emulator's damage and re-detects links.
    void refresh_content();
    void set_painted(Bounds bounds, TerminalMetrics metrics);
    void discard_cached_text();
    ViewportServices& services() { return services_; }

    // State, read by painting and by the tab.
    core::TerminalHandle term;
    std::shared_ptr<core::TerminalTransport> transport;
    std::optional<core::TerminalContent> content;
    std::optional<Bounds> painted_bounds;
    std::optional<TerminalMetrics> metrics;
    std::vector<TerminalLink> links;
    std::optional<size_t> hovered_link;
    std::optional<ui::Rgba> match_highlight;
    bool focus_reported = false;
    std::optional<GridPoint> selection_start;
    std::optional<GridPoint> selection_end;
    bool select_all = false;
    bool selection_dragging = false;
    bool selection_moved = false;
    PointF drag_position;
    uint64_t autoscroll_generation = 0;
    std::optional<MouseButton> pressed_button;
    std::optional<PointerCell> last_motion_cell;
    bool cursor_visible = true;
    bool blink_enabled = false;
    bool blink_scheduled = false;
    /// A tick asked for a redraw that no paint has answered yet.
    bool blink_awaits_paint = false;
    uint64_t blink_epoch = 0;
    ViewClock::time_point blink_deadline;

private:
    void clear_selection_for_typing();
    void copy_to_clipboard();
    void end_drag();
    std::optional<PointerCell> pointer_cell_at(PointF position) const;
    void start_selection_autoscroll();

    ViewportServices services_;
};

} // namespace terminal::view
