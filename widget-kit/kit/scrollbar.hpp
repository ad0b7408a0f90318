#pragma once

// The overlay scrollbar: per-frame geometry from a driver, the marker strip, the auto-hide
// bookkeeping, the thumb colour, and what a press, move or release on it does. The element
// that hosts these runs them from its prepaint and paint steps and its window mouse listeners.
// Threading: UI thread only.

#include "ui/app.hpp"
#include "ui/element.hpp"
#include "ui/geometry.hpp"
#include "widget-kit/theme/app_theme.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QPainter;

namespace widget_kit::kit {

using widget_kit::theme::AppTheme;
using widget_kit::theme::Color;

enum class Axis : std::uint8_t { Vertical = 0, Horizontal = 1 };

/// Reports and changes the scroll position along one axis. Offsets run negative as the
/// content scrolls towards its end.
class ScrollbarDriver {
public:
    virtual ~ScrollbarDriver() = default;
    virtual float max_offset(Axis axis) = 0;
    virtual float raw_offset(Axis axis) = 0;
    virtual void set_axis_offset(Axis axis, float offset) = 0;
    virtual void drag_started(Axis) { }
    virtual void drag_ended(Axis) { }
};

enum class ScrollbarMarkerKind : std::uint8_t { Added = 0, Removed = 1, Mixed = 2 };

struct ScrollbarMarker {
    float start = 0, end = 0; // fractions of the track
    ScrollbarMarkerKind kind = ScrollbarMarkerKind::Added;
};

/// The element's configuration.
struct Scrollbar {
    std::string id;
    std::shared_ptr<ScrollbarDriver> driver;
    Axis axis = Axis::Vertical;
    std::vector<ScrollbarMarker> markers;
    bool always_visible = false;

    /// The container (placed over the right edge for a vertical scrollbar, the bottom edge for a
    /// horizontal one) with the canvas that draws and drives the scrollbar each frame.
    ui::AnyElement render(const AppTheme& theme) const;
};

namespace scrollbar_metrics {
    inline constexpr float track_inset = 4;
    inline constexpr float thumb_thickness = 6;
    inline constexpr float thumb_far_edge = 4;
    inline constexpr float min_thumb_length = 24;
    inline constexpr float thumb_radius = 3;
    inline constexpr float marker_column = 2;
    inline constexpr float marker_lead = 8;
    inline constexpr float min_marker_length = 2;
    inline constexpr float vertical_container_width = 16;
    inline constexpr int hide_delay_ms = 1000;
} // namespace scrollbar_metrics

/// Made once per frame; absent when there is nothing to scroll or no room.
struct ScrollbarPrepaintState {
    ui::Bounds bounds, track, thumb, thumb_hit;
    float offset = 0; // distance scrolled, at most the maximum
};

std::optional<ScrollbarPrepaintState> scrollbar_prepaint(
    ui::Bounds bounds, Axis axis, ScrollbarDriver& driver);

/// Kept per scrollbar id under the name "scrollbar_interaction".
struct ScrollbarInteractionState {
    std::optional<float> drag_offset;
    std::shared_ptr<void>
        hide_task; // dropping the handle cancels the pending hide (holds its deadline)
    float last_offset = 0;
    bool visible = false;
    bool scrollable = false;
};

struct MarkerQuad {
    ui::Bounds rect;
    Color color;
};
/// The marker strip of a vertical scrollbar (none for a horizontal one).
std::vector<MarkerQuad> scrollbar_marker_quads(const ScrollbarPrepaintState& s, Axis axis,
    std::span<const ScrollbarMarker> markers, const AppTheme& theme);

struct AutoHideDecision {
    bool draw_thumb = false;
    bool start_hide_task = false; // the caller starts the 1 s task and stores it in `hide_task`
};
/// The auto-hide step of a paint (without notifying the state).
AutoHideDecision update_auto_hide(ScrollbarInteractionState& state, float offset, bool hovered);

/// The hide task firing; true when the state changed and must be notified.
bool on_hide_timer(ScrollbarInteractionState& state);

Color thumb_color(const AppTheme& theme, bool hovered, bool dragging);

/// The events' effect. `handled` means: claim the press (presses only), refresh the window and
/// stop propagation; otherwise the event is left to others.
struct ScrollbarEventResult {
    bool handled = false;
};
ScrollbarEventResult scrollbar_press(const ScrollbarPrepaintState& frame, const Scrollbar& config,
    ScrollbarInteractionState& state, ui::Point pointer, bool primary_button);
ScrollbarEventResult scrollbar_move(const ScrollbarPrepaintState& frame, const Scrollbar& config,
    ScrollbarInteractionState& state, ui::Point pointer, bool primary_held);
ScrollbarEventResult scrollbar_release(
    const Scrollbar& config, ScrollbarInteractionState& state, bool primary_button);

/// Paints the markers and (when `draw_thumb`) the thumb of one frame.
void paint_scrollbar(QPainter& p, const ScrollbarPrepaintState& frame, const Scrollbar& config,
    const AppTheme& theme, bool draw_thumb, bool hovered, bool dragging);

/// The press claim: one process-wide record that the scrollbar, text input and terminal set.
struct PressGesture {
    bool claimed = false;
};
void set_claimed(ui::App& app);

} // namespace widget_kit::kit
