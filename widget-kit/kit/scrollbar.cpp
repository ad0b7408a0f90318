/*
 * Turns a driver's scroll distance into track and thumb rectangles, and pointer positions back
 * into scroll offsets. scrollbar_prepaint builds the frame geometry that the marker, paint, press
 * and move functions read, so it has to run first. The interaction state links the rest: a press
 * on the thumb stores where it was grabbed, moves use that distance until a release clears it, and
 * the auto-hide step keeps the thumb shown meanwhile.
 */
#include "widget-kit/kit/scrollbar.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace widget_kit::kit {

namespace m = scrollbar_metrics;

namespace {

    float along(Axis axis, ui::Point p)
    {
        return axis == Axis::Vertical ? p.y : p.x;
    }
    float track_start(Axis axis, const ui::Bounds& track)
    {
        return axis == Axis::Vertical ? track.top() : track.left();
    }
    float track_end(Axis axis, const ui::Bounds& track)
    {
        return axis == Axis::Vertical ? track.bottom() : track.right();
    }
    float length_of(Axis axis, const ui::Bounds& b)
    {
        return axis == Axis::Vertical ? b.size.height : b.size.width;
    }

    // Scrolls to the position that puts the thumb's start at `rel` along the track.
    void set_position_from_rel(
        const ScrollbarPrepaintState& frame, const Scrollbar& config, float rel)
    {
        // `rel` is useful up to the track length less the thumb. A track of 192 with a thumb of 80
        // leaves 112 of travel; rel 56 is half of it, so with a maximum of 300 the driver gets
        // -150.
        const float max = config.driver->max_offset(config.axis);
        const float track = length_of(config.axis, frame.track);
        const float thumb = length_of(config.axis, frame.thumb);
        if (track <= 0) {
            config.driver->set_axis_offset(config.axis, 0);
            return;
        }
        // A thumb as long as the track leaves no travel; the fraction is then 0, which avoids a
        // division by zero.
        const float travel = std::max(track - thumb, 0.0f);
        const float f = travel > 0 ? std::min(rel, travel) / travel : 0.0f;
        // The upper bound is held at 0 or more because std::clamp needs its bounds in order.
        const float fresh = std::clamp(f * max, 0.0f, std::max(max, 0.0f));
        config.driver->set_axis_offset(config.axis, -fresh);
    }

    Color with_alpha(Color c, float a)
    {
        return { c.r, c.g, c.b, a };
    }

} // namespace

std::optional<ScrollbarPrepaintState> scrollbar_prepaint(
    ui::Bounds b, Axis axis, ScrollbarDriver& driver)
{
    const float len = axis == Axis::Horizontal ? b.size.width : b.size.height;
    const float max = driver.max_offset(axis);
    float d = std::fabs(driver.raw_offset(axis));
    // The negated comparisons also turn away a NaN length or maximum.
    if (!(len > 0) || !(max > 0))
        return std::nullopt;
    d = std::min(d, max);
    const float track = std::max(len - 2 * m::track_inset, 0.0f);
    // The thumb takes the visible share of the content, len / (len + max). For len 200 and max 300
    // that is 80 on a track of 192; at d 150 it starts at 4 + 0.5 * 112 = 60. The track limit is
    // applied after the minimum length, so in a very short bar the thumb fills the track.
    const float thumb = std::min(std::max(len * len / (len + max), m::min_thumb_length), track);
    const float travel = std::max(track - thumb, 0.0f);
    const float p = m::track_inset + d / max * travel;
    const float x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
    const float far = m::thumb_far_edge + m::thumb_thickness;
    ScrollbarPrepaintState s;
    s.bounds = b;
    s.offset = d;
    if (axis == Axis::Vertical) {
        s.track = { { x, y + m::track_inset }, { w, track } };
        s.thumb = { { x + w - far, y + p }, { m::thumb_thickness, thumb } };
        // The hit area spans the bar's whole width, so a press beside the thin thumb still grabs
        // it.
        s.thumb_hit = { { x, y + p }, { w, thumb } };
    } else {
        s.track = { { x + m::track_inset, y }, { track, h } };
        s.thumb = { { x + p, y + h - far }, { thumb, m::thumb_thickness } };
        s.thumb_hit = { { x + p, y }, { thumb, h } };
    }
    return s;
}

std::vector<MarkerQuad> scrollbar_marker_quads(const ScrollbarPrepaintState& s, Axis axis,
    std::span<const ScrollbarMarker> markers, const AppTheme& theme)
{
    std::vector<MarkerQuad> quads;
    if (axis != Axis::Vertical)
        return quads;
    // In a bar 16 wide the thumb starts 6 in, and a lead of 8 would put the strip outside; it is
    // then held at the bar's edge.
    const float x0 = std::max(s.bounds.origin.x, s.thumb.origin.x - m::marker_lead);
    const float track = std::max(s.track.size.height, 0.0f);
    const float alpha = theme.dark ? 0.7f : 0.55f;
    const Color added = with_alpha(theme.diff.added.foreground, alpha);
    const Color removed = with_alpha(theme.diff.removed.foreground, alpha);
    for (const auto& mk : markers) {
        const float st = std::clamp(mk.start, 0.0f, 1.0f), en = std::clamp(mk.end, 0.0f, 1.0f);
        // Empty, reversed and wholly outside ranges drop out here, before the minimum length could
        // make them visible.
        if (st >= en)
            continue;
        float length = (en - st) * track;
        if (length <= m::min_marker_length)
            length = m::min_marker_length;
        const float top = s.track.origin.y + st * track;
        Color left = added, right = added;
        if (mk.kind == ScrollbarMarkerKind::Removed)
            left = right = removed;
        if (mk.kind == ScrollbarMarkerKind::Mixed)
            left = removed;
        quads.push_back({ { { x0, top }, { m::marker_column, length } }, left });
        quads.push_back(
            { { { x0 + m::marker_column, top }, { m::marker_column, length } }, right });
    }
    return quads;
}

AutoHideDecision update_auto_hide(ScrollbarInteractionState& state, float offset, bool hovered)
{
    const bool dragging = state.drag_offset.has_value();
    // Dropping the pending hide makes the last return ask for a new one, so the delay counts from
    // the latest scroll.
    if (offset != state.last_offset) {
        state.last_offset = offset;
        state.visible = true;
        state.hide_task.reset();
    }
    if (hovered || dragging) {
        state.visible = true;
        state.hide_task.reset();
        return { true, false };
    }
    if (!state.visible)
        return { false, false };
    return { true, state.hide_task == nullptr };
}

// A drag keeps the thumb visible. The handle is dropped even then, so update_auto_hide asks for a
// new delay once drag and hover are over.
bool on_hide_timer(ScrollbarInteractionState& state)
{
    state.hide_task.reset();
    if (state.drag_offset)
        return false;
    state.visible = false;
    return true;
}

Color thumb_color(const AppTheme& theme, bool hovered, bool dragging)
{
    if (dragging)
        return theme.scrollbar.thumb_pressed;
    return hovered ? theme.scrollbar.thumb_hover : theme.scrollbar.thumb;
}

ScrollbarEventResult scrollbar_press(const ScrollbarPrepaintState& frame, const Scrollbar& config,
    ScrollbarInteractionState& state, ui::Point pointer, bool primary_button)
{
    if (!primary_button || !frame.bounds.contains(pointer))
        return {};
    if (!(config.driver->max_offset(config.axis) > 0))
        return {};
    const bool on_thumb = frame.thumb_hit.contains(pointer);
    const float q = along(config.axis, pointer);
    // A press on the bare track clears the grab distance, so the moves that follow it do not drag.
    state.drag_offset
        = on_thumb ? std::optional(q - track_start(config.axis, frame.thumb)) : std::nullopt;
    if (!config.always_visible) {
        state.visible = true;
        state.hide_task.reset();
    }
    if (on_thumb) {
        config.driver->drag_started(config.axis);
    } else {
        const float start = track_start(config.axis, frame.track);
        const float clamped
            = std::clamp(q, start, std::max(start, track_end(config.axis, frame.track)));
        // Centres the thumb on the pointer: at 100, with the track starting at 4 and a thumb of
        // 80, rel is 56.
        const float rel = std::max(clamped - start - length_of(config.axis, frame.thumb) / 2, 0.0f);
        set_position_from_rel(frame, config, rel);
    }
    return { true };
}

ScrollbarEventResult scrollbar_move(const ScrollbarPrepaintState& frame, const Scrollbar& config,
    ScrollbarInteractionState& state, ui::Point pointer, bool primary_held)
{
    if (!primary_held || !state.drag_offset)
        return {};
    if (!(config.driver->max_offset(config.axis) > 0))
        return {};
    // Subtracting the grab distance keeps the same point of the thumb under the pointer.
    const float rel = std::max(
        along(config.axis, pointer) - track_start(config.axis, frame.track) - *state.drag_offset,
        0.0f);
    set_position_from_rel(frame, config, rel);
    if (!config.always_visible)
        state.visible = true;
    return { true };
}

// Takes no pointer position, so a drag can end away from the bar.
ScrollbarEventResult scrollbar_release(
    const Scrollbar& config, ScrollbarInteractionState& state, bool primary_button)
{
    if (!primary_button || !state.drag_offset)
        return {};
    config.driver->drag_ended(config.axis);
    state.drag_offset.reset();
    return { true };
}

void paint_scrollbar(QPainter& p, const ScrollbarPrepaintState& frame, const Scrollbar& config,
    const AppTheme& theme, bool draw_thumb, bool hovered, bool dragging)
{
    auto qcolor = [](Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); };
    // Markers go first so that the thumb lies over them; they are painted even when the thumb is
    // hidden.
    for (const auto& q : scrollbar_marker_quads(frame, config.axis, config.markers, theme))
        p.fillRect(QRectF(q.rect.origin.x, q.rect.origin.y, q.rect.size.width, q.rect.size.height),
            qcolor(q.color));
    if (!draw_thumb)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(frame.thumb.origin.x, frame.thumb.origin.y, frame.thumb.size.width,
                            frame.thumb.size.height),
        m::thumb_radius, m::thumb_radius);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, qcolor(thumb_color(theme, hovered, dragging)));
}

void set_claimed(ui::App& app)
{
    if (const auto* g = app.try_global<PressGesture>(); g && g->claimed)
        return;
    app.set_global(PressGesture { true });
}

} // namespace widget_kit::kit
