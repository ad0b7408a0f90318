// The drawing of the group and list fields: the closed face and, while open, the catcher and
// the popover with its filter, count, rows and key hints.

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"
#include "ui/overlay.hpp"

namespace tarvo_ui::view::vault::pickers {

namespace {

    using components::click;
    using components::col;
    using components::Look;
    using components::stop_click;
    using components::stop_press;

    /// The anchor box: the field, then (while open) the catcher and the popover over the page,
    /// below the field or, `upward`, above it.
    ui::Div anchored_popover(const Look& look, ui::Div field, bool open, bool upward,
        std::string catcher_id, ui::Div popover, std::function<void(ui::App&)> dismiss)
    {
        const auto& sz = look.sz;
        auto anchor = ui::div().relative().child(std::move(field));
        if (!open)
            return anchor;
        anchor.child(ui::deferred(
            ui::div()
                .id(std::move(catcher_id))
                .absolute()
                .left(-4000)
                .top(-4000)
                .w(8000)
                .h(8000)
                .on_mouse_down(ui::MouseButton::Left,
                    [dismiss = std::move(dismiss)](
                        const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                        app.stop_propagation();
                        if (dismiss)
                            dismiss(app);
                    })).priority(2));
        auto place = ui::div().absolute().left(0).right(0);
        if (upward)
            place.bottom(sz(36));
        else
            place.top(sz(36));
        anchor.child(ui::deferred(std::move(place).child(std::move(popover))).priority(2));
        return anchor;
    }

    ui::Div popover_frame(const Look& look, std::string id)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_col()
            .rounded(sz(9))
            .bg(col(t.surface.raised))
            .border(1)
            .border_color(col(t.stroke.control))
            .shadow(components::large_shadow())
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(stop_click);
    }

    ui::Div popover_header(
        const Look& look, const ui::Entity<components::TextInput>* input, std::string count)
    {
        const auto& [t, sz] = look;
        auto filter = ui::div().flex_1().min_w(0).text_size(sz(13));
        if (input)
            filter.child(ui::AnyView(*input));
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .h(sz(36))
            .px(sz(10))
            .border_b(1)
            .border_color(col(t.stroke.default_))
            .child(components::icon(look, "icons/search.svg", t.foreground.placeholder, 13))
            .child(std::move(filter))
            .child(chrome::mono(look, count));
    }

    ui::Div popover_footer(const Look& look)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(10))
            .px(sz(10))
            .py(sz(6))
            .border_t(1)
            .border_color(col(t.stroke.default_))
            .child(chrome::mono(look, "\u2191\u2193 move"))
            .child(chrome::mono(look, "\u21B5 pick"))
            .child(chrome::mono(look, "esc close"));
    }

    ui::Div check_slot(const Look& look, bool current)
    {
        const auto& [t, sz] = look;
        auto slot = ui::div().w(sz(14)).flex_none().flex().items_center().justify_center();
        if (current)
            slot.child(components::icon(look, "icons/check.svg", t.accent.foreground, 13));
        return slot;
    }

    ui::Div dot(const Look& look, ui::Hsla fill, float side)
    {
        return ui::div().size(look.sz(side)).flex_none().rounded_full().bg(fill);
    }

    /// A short text in a pill after a row's label, cut with "…" past 120 units.
    ui::Div badge(const Look& look, std::string text)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex_none()
            .max_w(sz(120))
            .px(sz(6))
            .py(sz(1))
            .rounded(sz(4))
            .border(1)
            .border_color(col(t.stroke.default_))
            .text_size(sz(11))
            .text_color(col(t.foreground.secondary))
            .truncate()
            .child(std::move(text));
    }

    /// The closed field's box; the caller adds its face.
    ui::Div field_box(const Look& look, std::string id, ui::FocusHandle focus, bool open,
        std::function<void(ui::App&)> toggle)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .tab_stop()
            .track_focus(std::move(focus))
            .focus(components::focus_ring(t))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .h(sz(32))
            .px(sz(10))
            .rounded(sz(8))
            .text_size(sz(13))
            .cursor_pointer()
            .bg(col(t.surface.input))
            .border(1)
            .border_color(col(open ? t.accent.solid : t.stroke.control))
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(click(std::move(toggle)));
    }

    /// One popover row's box; the caller adds its content.
    ui::Div row_box(const Look& look, ui::ElementId id, bool highlighted)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(9))
            .h(sz(30))
            .px(sz(8))
            .rounded(sz(6))
            .text_size(sz(13))
            .text_color(col(t.foreground.primary))
            .cursor_pointer()
            .when(highlighted,
                [&](ui::Div d) { return std::move(d).bg(col(t.accent.subtle_background)); })
            .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
            .on_mouse_down(ui::MouseButton::Left, stop_press);
    }

    ui::Div row_list(
        const Look& look, std::string id, const std::shared_ptr<ui::ScrollHandle>& scroll)
    {
        const auto& sz = look.sz;
        auto list = ui::div()
                        .id(std::move(id))
                        .flex()
                        .flex_col()
                        .gap(sz(2))
                        .p(sz(4))
                        .max_h(sz(236))
                        .overflow_y_scroll();
        if (scroll)
            list.track_scroll(scroll);
        return list;
    }

} // namespace

ui::AnyElement list_select(const Look& look, const ListSelectData& d, const ListSelectActions& a)
{
    const auto& [t, sz] = look;
    const ListSelectField& f = d.field;
    auto field = field_box(look, f.id, d.focus, d.open, a.toggle);
    if (f.icon)
        field.child(components::icon(look, *f.icon, t.foreground.placeholder, 13));
    field.child(ui::div()
                    .flex_1()
                    .min_w(0)
                    .truncate()
                    .text_color(col(f.has_value ? t.foreground.primary : t.foreground.secondary))
                    .child(tarvo_base::text::printable(f.text)));
    if (f.detail)
        field.child(ui::div()
                        .flex_none()
                        .text_size(sz(12))
                        .text_color(col(t.foreground.secondary))
                        .child(*f.detail));
    field.child(components::icon(look, "icons/chevron_down.svg", t.foreground.secondary, 11));

    ui::Div popover;
    if (d.open) {
        auto list = row_list(look, f.id + "_rows", d.scroll);
        if (d.rows.empty())
            list.child(ui::div()
                           .px(sz(8))
                           .py(sz(6))
                           .text_size(sz(12))
                           .text_color(col(t.foreground.secondary))
                           .child("No matches."));
        for (std::size_t i = 0; i < d.rows.size(); ++i) {
            const PickerRow& r = d.rows[i];
            auto row
                = row_box(look, ui::ElementId(f.id, static_cast<std::int64_t>(i)), d.highlight == i)
                      .on_click([pick = a.pick, choice = r.choice](
                                    const ui::ClickEvent&, ui::Window&, ui::App& app) {
                          if (pick)
                              pick(app, choice);
                      });
            if (r.color)
                row.child(dot(look, col(theme::hex(*r.color)), 8));
            row.child(
                ui::div().flex_1().min_w(0).truncate().child(tarvo_base::text::printable(r.label)));
            if (r.badge)
                row.child(badge(look, tarvo_base::text::printable(*r.badge)));
            if (r.detail)
                row.child(chrome::mono(look, *r.detail));
            row.child(check_slot(look, r.current));
            list.child(std::move(row));
        }
        popover = popover_frame(look, f.id + "_popover")
                      .child(popover_header(look, d.filter, d.count))
                      .child(std::move(list))
                      .child(popover_footer(look));
    }
    return ui::into_element(anchored_popover(look, std::move(field), d.open, d.upward,
        f.id + "_catcher", std::move(popover), a.dismiss));
}

ui::AnyElement group_select(const Look& look, const GroupSelectData& d, const GroupSelectActions& a)
{
    const auto& [t, sz] = look;
    auto field
        = field_box(look, d.id, d.focus, d.open, a.toggle)
              .child(dot(look, col(theme::hex(d.color)), 8))
              .child(ui::div()
                         .flex_1()
                         .min_w(0)
                         .truncate()
                         .text_color(col(d.name ? t.foreground.primary : t.foreground.secondary))
                         .child(d.name ? *d.name : std::string("No group")))
              .child(components::icon(look, "icons/chevron_down.svg", t.foreground.secondary, 11));

    ui::Div popover;
    if (d.open) {
        auto list = row_list(look, "group_picker_rows", d.scroll);
        for (std::size_t i = 0; i < d.rows.size(); ++i) {
            const auto& r = d.rows[i];
            auto row = row_box(look,
                ui::ElementId("group_picker_row", static_cast<std::int64_t>(i)), d.highlight == i)
                           .on_click([pick = a.pick, p = r.pick](
                                         const ui::ClickEvent&, ui::Window&, ui::App& app) {
                               if (pick)
                                   pick(app, p);
                           });
            if (r.kind == GroupRowData::Kind::Create) {
                auto tints = theme::tints(t);
                row.child(ui::div()
                              .size(sz(18))
                              .flex_none()
                              .flex()
                              .items_center()
                              .justify_center()
                              .rounded(sz(5))
                              .bg(col(t.accent.subtle_background))
                              .border(1)
                              .border_color(col(tints.info_border))
                              .child(components::icon(
                                  look, "icons/plus.svg", t.accent.foreground, 11)))
                    .child(ui::div().flex_1().min_w(0).truncate().child(r.label))
                    .child(chrome::mono(look, "\u21B5"));
            } else {
                row.child(dot(look, col(theme::hex(r.color)), 8))
                    .child(ui::div().flex_1().min_w(0).truncate().child(r.label))
                    .child(chrome::mono(look, r.count))
                    .child(check_slot(look, r.current));
            }
            list.child(std::move(row));
        }
        popover = popover_frame(look, "group_picker_popover")
                      .child(popover_header(look, d.filter, d.count))
                      .child(std::move(list))
                      .child(popover_footer(look));
    }
    return ui::into_element(anchored_popover(look, std::move(field), d.open, d.upward,
        "group_picker_catcher", std::move(popover), a.dismiss));
}

} // namespace tarvo_ui::view::vault::pickers
