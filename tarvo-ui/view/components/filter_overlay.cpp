/*
 * Builds a filter popup: a text field, a scrolling list under it, an optional footer, and a
 * backdrop that dismisses it on a left press outside the panel. Key signals become a FilterStep,
 * drawn_row settles which row is shown as selected, and list_row marks that row among those given
 * to filter_overlay. Selection, reveal flag and scroll handle belong to the caller. The handle
 * passed to drawn_row has to be the one the list tracks, since its offset and bounds decide the
 * scrolling.
 */
#include "tarvo-ui/view/components/filter_overlay.hpp"

#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"

#include <numeric>

namespace tarvo_ui::view::components {

namespace fl = tarvo_state::filter_list;

namespace {

    ui::Div overlay_panel(const Look& look, std::string id, float width, ui::Hsla fill)
    {
        const auto& [t, sz] = look;
        // No height is set, so the panel follows its content, with the list's maximum height as
        // the bound. Clipping keeps a selected row's fill inside the rounded corners.
        return ui::div()
            .id(std::move(id))
            .w(sz(width))
            .flex()
            .flex_col()
            .rounded(sz(10))
            .bg(fill)
            .border(1)
            .border_color(col(t.stroke.control))
            .shadow(large_shadow())
            .overflow_hidden()
            .on_mouse_down(
                ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                    // The backdrop is the panel's parent and dismisses on a left press, so without
                    // this a press on the field or on a row would close the overlay.
                    app.stop_propagation();
                });
    }

    ui::Div filter_row(const Look& look, const FilterRow& row)
    {
        const auto& [t, sz] = look;
        auto out = ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(10))
                       .h(sz(row.height))
                       .pl(sz(row.padding_left))
                       .pr(sz(row.padding_right))
                       .border_b(1)
                       .border_color(col(t.stroke.default_))
                       .text_size(sz(row.text_size));
        if (row.icon)
            out.child(icon(look, *row.icon, t.foreground.secondary, 14));
        const KeyChip& chip = row.chip;
        // The field takes the free width, and its minimum of 0 lets it shrink below its content,
        // so a long query does not push the key chip out of the panel.
        return std::move(out)
            .child(ui::div().flex_1().min_w(0).child(ui::AnyView(row.input)))
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .h(sz(chip.height))
                       .px(sz(chip.padding))
                       .rounded(sz(chip.radius))
                       .border(1)
                       .border_color(col(t.stroke.control))
                       .font_family("IBM Plex Mono")
                       .text_size(sz(chip.text_size))
                       .text_color(chip.colour)
                       .child("esc"));
    }

    ui::Div filter_list(const Look& look, std::string id, float top, float bottom, float max_height,
        std::shared_ptr<ui::ScrollHandle> scroll)
    {
        const auto& sz = look.sz;
        // A short list takes its own height and a longer one scrolls once it reaches the maximum.
        // Tracking the handle is what gives reveal_row a viewport height and an offset to work
        // with.
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_col()
            .pt(sz(top))
            .pb(sz(bottom))
            .max_h(sz(max_height))
            .overflow_y_scroll()
            .track_scroll(std::move(scroll));
    }

    ui::Div overlay_backdrop(ui::Div area, std::string id, ui::Div panel,
        std::function<void(ui::Window&, ui::App&)> dismiss)
    {
        return std::move(area)
            .id(std::move(id))
            .on_mouse_down(ui::MouseButton::Left,
                [dismiss = std::move(dismiss)](
                    const ui::MouseDownEvent&, ui::Window& w, ui::App& app) {
                    // Stopped before dismissing, so the press that closes the overlay does not
                    // also act on what lies behind it.
                    app.stop_propagation();
                    // Called without a check for empty, so the caller must always supply a dismiss
                    // function.
                    dismiss(w, app);
                })
            .child(std::move(panel));
    }

} // namespace

// Turns a prepared row into a selectable one. The position serves both as the id and as the value
// handed to the actions, so it has to be unique within the list and count in the same way as the
// selection. Both actions are copied into the handlers, so `actions` need not outlive the call,
// but neither may be empty.
ui::Div list_row(ui::Div row, std::string_view id, std::size_t position, bool selected,
    ui::Hsla selected_fill, const RowActions& actions)
{
    return std::move(row)
        .id(ui::ElementId(std::string(id), static_cast<std::int64_t>(position)))
        .cursor_pointer()
        .when(selected, [&](ui::Div d) { return std::move(d).bg(selected_fill); })
        .on_mouse_move([hover = actions.hover, position](const ui::MouseMoveEvent&, ui::Window&,
                           ui::App& app) { hover(position, app); })
        .on_click([choose = actions.choose, position](
                      const ui::ClickEvent&, ui::Window& w, ui::App& app) {
            app.stop_propagation();
            choose(position, w, app);
        });
}

ui::AnyElement filter_overlay(const Look& look, const FilterOverlay& o,
    std::vector<ui::AnyElement> rows, std::optional<ui::Div> footer,
    std::function<void(ui::Window&, ui::App&)> dismiss)
{
    const auto& sz = look.sz;
    auto list
        = filter_list(look, o.list_id, o.list_top, o.list_bottom, o.list_max_height, o.scroll);
    // The message goes inside the list, so it gets the list's padding and the panel keeps its
    // shape when nothing matches.
    if (rows.empty())
        list.child(ui::div()
                       .flex()
                       .flex_row()
                       .justify_center()
                       .px(sz(o.empty.padding_x))
                       .py(sz(o.empty.padding_y))
                       .text_size(sz(13))
                       .text_color(o.empty.colour)
                       .child(o.empty.text));
    list.children(std::move(rows));
    // The field and the footer are siblings of the list, not children, so they stay in place while
    // the rows scroll.
    auto panel = overlay_panel(look, o.panel_id, o.width, o.fill)
                     .child(filter_row(look, o.filter))
                     .child(std::move(list));
    if (footer)
        panel.child(std::move(*footer));
    auto area = ui::div().absolute().top(sz(o.place.area_top)).right(0).bottom(0).left(0);
    if (o.place.scrim)
        area.bg(*o.place.scrim);
    // An anchor is measured from the area's corner, not the window's: with an area top of 40 and
    // an anchor of (12, 8), the panel starts 48 below the top of the area's parent, before zoom.
    // Without an anchor the panel is centred horizontally and pushed down by its top margin.
    if (o.place.anchor) {
        panel.absolute().left(sz(o.place.anchor->first)).top(sz(o.place.anchor->second));
    } else {
        area.flex().flex_row().justify_center().items_start();
        panel.mt(sz(o.place.panel_top));
    }
    return ui::into_element(
        overlay_backdrop(std::move(area), o.backdrop_id, std::move(panel), std::move(dismiss)));
}

void reveal_row(ui::ScrollHandle& scroll, std::span<const std::size_t> rows, std::size_t selected,
    const fl::Heights& heights, Zoom sz)
{
    // The handle's offset and viewport height are in drawn units, so the row heights must be
    // zoomed too before they are compared.
    const fl::Heights scaled { sz(heights.top), sz(heights.divider), sz(heights.heading),
        sz(heights.row) };
    auto offset = scroll.offset();
    // Only the vertical offset is replaced; the horizontal one is written back as read.
    offset.y = fl::revealed_offset(rows, selected, scaled, offset.y, scroll.bounds().size.height);
    scroll.set_offset(offset);
}

// Returns the row to draw as selected; the caller's own selection is not written, so the caller
// has to store the result if it is to last.
std::size_t drawn_row(ui::ScrollHandle& scroll, std::span<const std::size_t> rows,
    std::size_t selected, bool query_changed, bool& reveal, const fl::Heights& heights, Zoom sz)
{
    // `rows` holds counts per group, and their sum is the number of selectable rows: {3, 0, 4}
    // gives 7.
    const std::size_t shown = fl::drawn_selection(
        selected, query_changed, std::accumulate(rows.begin(), rows.end(), std::size_t { 0 }));
    // The flag is cleared as it is read, so one request scrolls once and later renders leave the
    // user's own scrolling alone. It uses the settled row, not the one passed in, which may no
    // longer be the one drawn.
    if (std::exchange(reveal, false))
        reveal_row(scroll, rows, shown, heights, sz);
    return shown;
}

FilterStep take_filter_step(
    ui::App& app, const ui::Entity<TextInput>& input, std::size_t selected, std::size_t rows)
{
    return filter_step(take_input_signals(app, input), selected, rows);
}

// Works on the signals alone and changes nothing outside its result, so it can be used without a
// text field.
FilterStep filter_step(const InputSignals& keys, std::size_t selected, std::size_t rows)
{
    FilterStep step;
    step.selected = selected;
    // Escape wins over any other key in the same batch: the selection stays as it was and nothing
    // is moved or chosen.
    if (keys.escape) {
        step.close = true;
        return step;
    }
    // If both arrows are set, down wins and a single step is taken.
    if (keys.down || keys.up) {
        step.selected = fl::step_selection(selected, keys.down ? +1 : -1, rows);
        step.moved = true;
    }
    // Tested after the move, so Down and Enter in one batch choose the row moved to. The bound
    // also covers an empty list: with 0 rows no position is below the count, and Enter does
    // nothing.
    step.choose = keys.enter && step.selected < rows;
    return step;
}

} // namespace tarvo_ui::view::components
