#include "tarvo-ui/view/vault/sftp/render.hpp"

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "tarvo-ui/view/vault/sftp/s3.hpp"
#include "tarvo-ui/view/vault/vault_views.hpp"
#include "ui/overlay.hpp"
#include "ui/uniform_list.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::sftp {

using components::col;
using components::Look;
using ss::Place;

ui::Div&& on_click_do(ui::Div&& d, VaultWindow::Ref ref, Job job)
{
    return std::move(d).on_click(
        [ref, job](const ui::ClickEvent&, ui::Window&, ui::App& app) { ref(app, job); });
}

void stop(const ui::MouseDownEvent&, ui::Window&, ui::App& app)
{
    app.stop_propagation();
}

ui::Div tool(const Look& look, ui::ElementId id, std::string_view icon, bool enabled,
    VaultWindow::Ref ref, Job job)
{
    const auto& [theme, sz] = look;
    auto d
        = ui::div()
              .w(sz(28))
              .h(sz(28))
              .flex()
              .items_center()
              .justify_center()
              .rounded(sz(7))
              .flex_none()
              .child(components::icon(look, icon,
                  enabled ? col(theme.foreground.secondary) : col(theme.foreground.disabled), 14));
    if (!enabled)
        return d;
    return on_click_do(
        std::move(d)
            .id(std::move(id))
            .cursor_pointer()
            .hover([h = col(theme.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .on_mouse_down(ui::MouseButton::Left, stop),
        std::move(ref), std::move(job));
}

void close_menus(SftpState& s)
{
    for (auto& p : s.panes)
        p.s.menu_at.reset();
    if (s.s3)
        s.s3->s.menu.reset();
}

ui::Div menu_row(const Look& look, ui::ElementId id, std::string_view label,
    std::optional<std::string_view> hint, bool enabled, bool danger, VaultWindow::Ref ref,
    Job action)
{
    const auto& [theme, sz] = look;
    const auto tints = tarvo_ui::theme::tints(theme);
    auto d = ui::div()
                 .id(std::move(id))
                 .flex()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .gap(sz(16))
                 .h(sz(30))
                 .px(sz(10))
                 .rounded(sz(6))
                 .text_size(sz(12.5F))
                 .text_color(!enabled ? col(theme.foreground.placeholder)
                         : danger     ? col(tints.danger_menu_text)
                                      : col(theme.foreground.primary))
                 .child(std::string(label));
    if (hint)
        d = std::move(d).child(ui::div()
                                   .font_family(components::MONO_FAMILY)
                                   .text_size(sz(11))
                                   .opacity(0.7F)
                                   .child(std::string(*hint)));
    d = std::move(d).on_mouse_down(ui::MouseButton::Left, stop);
    if (!enabled)
        return std::move(d).on_click([](const ui::ClickEvent&, ui::Window&, ui::App&) {});
    return std::move(d)
        .cursor_pointer()
        .hover([h = col(tints.menu_highlight_fill)](ui::Style& st) { st.bg(h); })
        .on_click([ref, action](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            ref(app, [&](VaultWindow& later) {
                close_menus(later.views().sftp);
                later.redraw();
                action(later);
            });
        });
}

namespace {

    ui::ElementId pid(const char* name, Side side, std::int64_t plus = 0)
    {
        return ui::ElementId(std::string(name), static_cast<std::int64_t>(ss::index(side)) + plus);
    }

    ui::Div notice(const Look& look, std::string_view text, ui::Hsla color)
    {
        const auto& [theme, sz] = look;
        return ui::div()
            .flex_1()
            .flex()
            .items_center()
            .justify_center()
            .p(sz(20))
            .text_size(sz(12.5F))
            .text_color(color)
            .child(std::string(text));
    }

    ui::Div heading(
        const Look& look, std::string_view label, bool right, std::optional<float> width)
    {
        const auto& sz = look.sz;
        auto d = ui::div().child(components::field_label(look, label));
        if (width)
            d = std::move(d).w(sz(*width)).flex_none();
        else
            d = std::move(d).flex_1().min_w(sz(120));
        if (right)
            d = std::move(d).flex().justify_end();
        return d;
    }

    // ----- one row -----

    ui::AnyElement row(const Look& look, const ss::DisplayRow& r, std::size_t index, bool selected,
        Side side, const std::optional<std::string>& drag_label, VaultWindow::Ref ref)
    {
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        const auto text = r.dim ? col(theme.foreground.placeholder) : col(theme.foreground.primary);
        const auto muted = col(theme.foreground.secondary);
        auto d
            = ui::div()
                  .id(pid("sftp_row", side, static_cast<std::int64_t>(index) * 2))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(8))
                  .h(sz(28))
                  .px(sz(8))
                  .rounded(sz(6))
                  .cursor_pointer()
                  .when(selected,
                      [f = col(tints.selection_fill)](ui::Div x) { return std::move(x).bg(f); })
                  .when(!selected,
                      [h = col(theme.interaction.row_hover_background)](
                          ui::Div x) { return std::move(x).hover([h](ui::Style& s) { s.bg(h); }); })
                  .child(ui::div().w(sz(16)).flex_none().flex().justify_center().child(
                      components::icon(look,
                          r.kind == ss::RowKind::File ? "icons/file.svg" : "icons/folder.svg",
                          r.kind == ss::RowKind::File ? muted : col(theme.accent.foreground), 14)))
                  .child(ui::div()
                             .flex_1()
                             .min_w(sz(120))
                             .text_size(sz(12.5F))
                             .text_color(text)
                             .truncate()
                             .child(*r.name))
                  .child(cell(look, *r.modified, false, 104, muted))
                  .child(cell(look, *r.size, true, 68, muted))
                  .child(cell(look, *r.perms, false, 92, muted));
        d = std::move(d).on_mouse_down(ui::MouseButton::Left,
            [ref, side, index](const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                ref(app, [&](VaultWindow& w) {
                    auto& s = w.views().sftp;
                    for (auto& p : s.panes)
                        p.s.menu_at.reset();
                    auto& p = s.pane(side);
                    s.active = side;
                    w.window().focus(p.focus);
                    if (e.click_count >= 2) {
                        p.s.selection.only(index);
                        open_row(w, side, index);
                        return;
                    }
                    const bool toggle = e.modifiers.control || e.modifiers.platform;
                    // A press on a selected row keeps the selection, so that it can be dragged.
                    if (!e.modifiers.shift && !toggle && p.s.selection.rows->contains(index))
                        p.s.selection.cursor = index;
                    else
                        ss::click_row(p.s, index, e.modifiers.shift, toggle);
                    w.redraw();
                });
            });
        d = std::move(d).on_mouse_down(ui::MouseButton::Right,
            [ref, side, index](const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                ref(app, [&](VaultWindow& w) {
                    auto& s = w.views().sftp;
                    for (auto& p : s.panes)
                        p.s.menu_at.reset();
                    auto& p = s.pane(side);
                    if (!p.s.usable()) {
                        w.redraw();
                        return;
                    }
                    s.active = side;
                    w.window().focus(p.focus);
                    if (!p.s.selection.rows->contains(index))
                        p.s.selection.only(index);
                    p.s.menu_at = std::pair { e.position.x, e.position.y };
                    w.redraw();
                });
                app.stop_propagation();
            });
        if (r.kind != ss::RowKind::Parent) {
            const auto label = drag_label.value_or(*r.name);
            d = std::move(d).on_drag<RowDrag>(RowDrag { side, index },
                [look_theme = &theme, zoom = sz, label](
                    const RowDrag&, ui::Point, ui::Window&, ui::App&) -> ui::AnyElement {
                    return ui::into_element(ui::div()
                                                .px(zoom(10))
                                                .py(zoom(5))
                                                .rounded(zoom(6))
                                                .bg(col(look_theme->surface.raised))
                                                .border(1)
                                                .border_color(col(look_theme->stroke.default_))
                                                .text_size(zoom(12.5F))
                                                .text_color(col(look_theme->foreground.primary))
                                                .child(label));
                });
        }
        return ui::into_element(std::move(d));
    }

    // ----- the picker -----

    ui::AnyElement picker(VaultWindow& w, Pane& p, Side side)
    {
        const auto look = w.look();
        const auto& [theme, sz] = look;
        auto ref = w.weak();
        auto cards = picker_cards(w, p);
        if (p.highlighted >= cards.size())
            p.highlighted = cards.empty() ? 0 : cards.size() - 1;
        auto list = ui::div().flex().flex_col().gap(sz(6)).w_full();
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const auto& c = cards[i];
            const bool hl = i == p.highlighted;
            auto tile = c.place.kind == Place::Kind::ThisComputer
                ? ui::div()
                      .w(sz(28))
                      .h(sz(28))
                      .flex()
                      .items_center()
                      .justify_center()
                      .rounded(sz(7))
                      .border(1)
                      .border_color(col(theme.stroke.control))
                      .child(components::icon(
                          look, "icons/laptop.svg", col(theme.foreground.secondary), 14))
                : components::os_tile(look, tarvo_state::terminal_themes::os_tile(c.os_hint), 28);
            auto card = components::card(
                look, pid("sftp_card", side, static_cast<std::int64_t>(i) * 2), hl)
                            .flex()
                            .flex_row()
                            .items_center()
                            .gap(sz(10))
                            .h(sz(48))
                            .px(sz(12))
                            .child(std::move(tile))
                            .child(ui::div()
                                       .flex()
                                       .flex_col()
                                       .min_w(0)
                                       .flex_1()
                                       .child(ui::div()
                                                  .text_size(sz(13))
                                                  .font_weight(600)
                                                  .text_color(col(theme.foreground.emphasis))
                                                  .truncate()
                                                  .child(c.title))
                                       .child(ui::div()
                                                  .text_size(sz(11.5F))
                                                  .text_color(col(theme.foreground.secondary))
                                                  .truncate()
                                                  .child(c.subtitle)));
            list = std::move(list).child(on_click_do(
                std::move(card), ref, [side, place = c.place, s3 = c.s3](VaultWindow& later) {
                    if (s3)
                        pick_s3(later, side, *s3);
                    else
                        pick(later, side, place);
                }));
        }
        if (cards.empty())
            list = std::move(list).child(notice(look,
                w.vault_data() && !w.vault_data()->hosts.empty() ? "No host matches."
                                                                 : "No hosts in this vault yet.",
                col(theme.foreground.secondary)));
        auto body = ui::div()
                        .flex()
                        .flex_col()
                        .gap(sz(12))
                        .p(sz(20))
                        .w_full()
                        .max_w(sz(420))
                        .child(ui::div()
                                   .text_size(sz(15))
                                   .font_weight(600)
                                   .text_color(col(theme.foreground.emphasis))
                                   .child("Choose a place"))
                        .child(components::input_frame(look, p.inputs->search,
                            ui::into_element(components::icon(
                                look, "icons/search.svg", col(theme.foreground.secondary), 13))))
                        .child(std::move(list));
        if (p.s.place.kind != Place::Kind::None || (side == Side::Right && w.views().sftp.s3))
            body = std::move(body).child(
                components::button(look, fmt::format("sftp_picker_cancel_{}", ss::index(side)),
                    "Cancel", true, [ref, side](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                        ref(app, [side](VaultWindow& later) {
                            later.views().sftp.pane(side).s.picker_open = false;
                            later.redraw();
                        });
                    }));
        return ui::into_element(ui::div()
                                    .id(pid("sftp_picker", side))
                                    .flex_1()
                                    .min_w(0)
                                    .min_h(0)
                                    .flex()
                                    .flex_col()
                                    .items_center()
                                    .overflow_y_scroll()
                                    .bg(col(theme.surface.canvas))
                                    .child(std::move(body)));
    }

    // ----- one pane -----

    ui::AnyElement pane_element(VaultWindow& w, SftpState& s, Side side)
    {
        auto& p = s.pane(side);
        if (side == Side::Right && s.s3 && !p.s.picker_open)
            return render_s3_pane(w, s);
        if (p.s.picker_open || p.s.place.kind == Place::Kind::None)
            return picker(w, p, side);
        const auto look = w.look();
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        auto ref = w.weak();
        const bool host = p.s.place.kind == Place::Kind::Host;
        const bool usable = p.s.usable();
        const bool recovering = p.s.session && s.recovering.contains(*p.s.session);
        const auto attention = col(theme.status.warning.foreground);

        std::string name = "This Mac";
        std::string detail;
        std::optional<std::string> os_hint;
        if (host) {
            if (!p.s.header) {
                ss::HostHeader found { std::nullopt, "Host removed", "" };
                if (const auto* data = w.vault_data())
                    for (const auto& h : data->hosts)
                        if (h.id == p.s.place.host) {
                            found = { h.os_hint, h.name, h.addr };
                            break;
                        }
                found.detail = fmt::format("Connecting to {}…", found.detail);
                p.s.header = std::move(found);
            }
            name = p.s.header->name;
            detail = p.s.header->detail;
            os_hint = p.s.header->os_hint;
        }

        // Header row.
        auto tile = host
            ? components::os_tile(look, tarvo_state::terminal_themes::os_tile(os_hint), 24)
            : ui::div()
                  .w(sz(24))
                  .h(sz(24))
                  .flex()
                  .items_center()
                  .justify_center()
                  .rounded(sz(6.5F))
                  .border(1)
                  .border_color(col(theme.stroke.control))
                  .child(components::icon(
                      look, "icons/laptop.svg", col(theme.foreground.secondary), 13));
        auto source = on_click_do(
            ui::div()
                .id(pid("sftp_source", side))
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(9))
                .h(sz(32))
                .px(sz(6))
                .rounded(sz(8))
                .cursor_pointer()
                .min_w(0)
                .hover([h = col(theme.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                .child(std::move(tile))
                .child(ui::div()
                           .text_size(sz(13))
                           .font_weight(600)
                           .text_color(col(theme.foreground.emphasis))
                           .truncate()
                           .child(name))
                .child(components::icon(
                    look, "icons/chevron_down.svg", col(theme.foreground.secondary), 11)),
            ref, [side](VaultWindow& later) { open_picker(later, side); });
        auto header = ui::div()
                          .flex()
                          .flex_row()
                          .items_center()
                          .gap(sz(8))
                          .h(sz(44))
                          .flex_none()
                          .pl(sz(8))
                          .pr(sz(10))
                          .border_b(1)
                          .border_color(col(theme.stroke.default_))
                          .child(std::move(source))
                          .child(ui::div().flex_1());
        if (host) {
            const bool on = p.s.root;
            auto knob = ui::div().w(sz(14)).h(sz(14)).rounded_full().bg(
                on ? col(tints.toggle_knob) : col(theme.foreground.secondary));
            auto sw = ui::div()
                          .id(pid("sftp_root_mode", side))
                          .flex()
                          .flex_row()
                          .items_center()
                          .w(sz(34))
                          .h(sz(18))
                          .p(sz(2))
                          .flex_none()
                          .rounded_full()
                          .cursor_pointer()
                          .bg(on ? col(tints.toggle_fill) : col(theme.stroke.control))
                          .when(on, [](ui::Div x) { return std::move(x).justify_end(); })
                          .on_mouse_down(ui::MouseButton::Left, stop)
                          .child(std::move(knob));
            header = std::move(header).child(
                ui::div()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(7))
                    .px(sz(4))
                    .child(components::caption(look, "Root mode"))
                    .child(on_click_do(std::move(sw), ref,
                        [side, on](VaultWindow& later) { set_root(later, side, !on); })));
        }
        if (p.s.filter_open) {
            header = std::move(header)
                         .child(ui::div().w(sz(190)).flex_none().child(
                             components::input_frame(look, p.inputs->filter,
                                 ui::into_element(components::icon(look, "icons/search.svg",
                                     col(theme.foreground.secondary), 13)))))
                         .child(tool(look, pid("sftp_filter_close", side), "icons/close.svg", true,
                             ref, [side](VaultWindow& later) { close_filter(later, side); }));
        } else {
            header = std::move(header).child(on_click_do(
                ui::div()
                    .id(pid("sftp_filter", side))
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(6))
                    .h(sz(30))
                    .px(sz(10))
                    .flex_none()
                    .rounded(sz(8))
                    .cursor_pointer()
                    .hover(
                        [h = col(theme.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                    .on_mouse_down(ui::MouseButton::Left, stop)
                    .child(components::icon(
                        look, "icons/search.svg", col(theme.foreground.secondary), 13))
                    .child(ui::div()
                               .text_size(sz(12.5F))
                               .font_weight(500)
                               .text_color(col(theme.foreground.primary))
                               .child("Filter")),
                ref, [side](VaultWindow& later) {
                    auto& lp = later.views().sftp.pane(side);
                    lp.s.filter_open = true;
                    lp.s.menu_at.reset();
                    later.window().focus(components::input_focus(later.app(), lp.inputs->filter));
                    later.redraw();
                }));
        }

        // Tool row.
        const auto parent = ss::parent_dir(p.s.path);
        auto path_box = ui::div()
                            .id(pid("sftp_path", side))
                            .flex_1()
                            .min_w(0)
                            .h(sz(28))
                            .px(sz(9))
                            .rounded(sz(7))
                            .border(1)
                            .overflow_hidden()
                            .flex()
                            .flex_row()
                            .items_center();
        if (p.s.editing_path) {
            path_box = std::move(path_box)
                           .border_color(col(theme.interaction.focus_ring))
                           .child(ui::div().flex_1().min_w(0).text_size(sz(12.5F)).child(
                               p.inputs->path));
        } else {
            auto crumbs = ui::div()
                              .flex()
                              .flex_row()
                              .items_center()
                              .gap(sz(2))
                              .font_family(components::MONO_FAMILY)
                              .text_size(sz(11.5F))
                              .min_w(0)
                              .overflow_hidden()
                              .whitespace_nowrap();
            const std::size_t folded = p.s.folded_crumbs;
            if (folded > 0)
                crumbs = std::move(crumbs).child(ui::div()
                                                     .px(sz(3))
                                                     .text_color(col(theme.foreground.secondary))
                                                     .child("\u2026"));
            for (std::size_t i = folded; i < p.s.crumbs.size(); ++i) {
                const auto& [label, target] = p.s.crumbs[i];
                const bool last = i + 1 == p.s.crumbs.size();
                if (i > 0 && !(i == 1 && folded == 0 && p.s.crumbs[0].first == "/"))
                    crumbs = std::move(crumbs).child(components::icon(
                        look, "icons/chevron_right.svg", col(theme.foreground.placeholder), 9));
                auto crumb
                    = ui::div()
                          .id(ui::ElementId("sftp_crumb",
                              static_cast<std::int64_t>(i) + (side == Side::Right ? 1000 : 0)))
                          .flex_none()
                          .px(sz(3))
                          .rounded(sz(4))
                          .cursor_pointer()
                          .text_color(last ? col(theme.foreground.primary)
                                           : col(theme.foreground.secondary))
                          .when(last, [](ui::Div x) { return std::move(x).font_weight(600); })
                          .hover([h = col(theme.interaction.hover_background)](
                                     ui::Style& st) { st.bg(h); })
                          .on_mouse_down(ui::MouseButton::Left, stop)
                          .child(label);
                crumbs = std::move(crumbs).child(std::move(crumb).on_click(
                    [ref, side, target = target](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                        ref(app, [&](VaultWindow& later) {
                            list(later, side, target, ss::ListNav::Go);
                        });
                        app.stop_propagation();
                    }));
            }
            path_box = std::move(path_box)
                           .border_color(col(theme.stroke.control))
                           .cursor(ui::CursorStyle::IBeam)
                           .child(std::move(crumbs));
            if (usable)
                path_box = on_click_do(std::move(path_box), ref,
                    [side](VaultWindow& later) { edit_path(later, side); });
        }
        auto status = ui::div()
                          .flex_none()
                          .px(sz(6))
                          .text_size(sz(11.5F))
                          .text_color(recovering ? attention : col(theme.foreground.secondary))
                          .child(recovering ? std::string("Reconnecting…") : p.s.count_label);
        auto tools = ui::div()
                         .flex()
                         .flex_row()
                         .items_center()
                         .gap(sz(4))
                         .h(sz(40))
                         .flex_none()
                         .px(sz(8))
                         .border_b(1)
                         .border_color(col(theme.stroke.default_))
                         .child(tool(look, pid("sftp_back", side), "icons/arrow_left.svg",
                             usable && p.s.can_back(), ref,
                             [side](VaultWindow& later) { go_back(later, side); }))
                         .child(tool(look, pid("sftp_forward", side), "icons/chevron_right.svg",
                             usable && p.s.can_forward(), ref,
                             [side](VaultWindow& later) { go_forward(later, side); }))
                         .child(tool(look, pid("sftp_up", side), "icons/chevron_up.svg",
                             usable && parent.has_value(), ref,
                             [side](VaultWindow& later) { go_up(later, side); }))
                         .child(ui::div().w(sz(2)).flex_none())
                         .child(std::move(path_box))
                         .child(std::move(status))
                         .child(tool(look, pid("sftp_refresh", side), "icons/refresh.svg", usable,
                             ref, [side](VaultWindow& later) { refresh(later, side); }));

        // Body.
        auto headings = ui::div()
                            .flex()
                            .flex_row()
                            .items_center()
                            .gap(sz(8))
                            .h(sz(26))
                            .flex_none()
                            .px(sz(14))
                            .border_b(1)
                            .border_color(col(theme.stroke.default_))
                            .child(ui::div().w(sz(16)).flex_none())
                            .child(heading(look, "NAME", false, std::nullopt))
                            .child(heading(look, "MODIFIED", false, 104.0F))
                            .child(heading(look, "SIZE", true, 68.0F))
                            .child(heading(look, host ? "PERMS" : "KIND", false, 92.0F));
        ui::AnyElement area;
        if (p.s.connecting) {
            area = ui::into_element(notice(look, detail, attention));
        } else if (p.s.error) {
            area = ui::into_element(notice(look, *p.s.error, col(theme.status.danger.foreground)));
        } else if (!p.s.visible->empty()) {
            auto rows = p.s.visible;
            auto selection = p.s.selection.rows;
            std::optional<std::string> drag_label;
            if (selection->size() >= 2)
                drag_label = fmt::format("{} items", selection->size());
            area = ui::into_element(ui::uniform_list(pid("sftp_rows", side), rows->size(),
                [rows, selection, side, drag_label, ref, theme_ptr = &theme, zoom = sz](
                    std::size_t first, std::size_t end, ui::Window&, ui::App&) {
                    std::vector<ui::AnyElement> out;
                    Look l { *theme_ptr, zoom };
                    for (std::size_t i = first; i < end && i < rows->size(); ++i)
                        out.push_back(
                            row(l, (*rows)[i], i, selection->contains(i), side, drag_label, ref));
                    return out;
                })
                                        .track_scroll(p.scroll)
                                        .flex_1()
                                        .min_h(0)
                                        .px(sz(6))
                                        .py(sz(4)));
        } else {
            const char* text = recovering ? "Reconnecting…"
                : p.s.loading             ? "Loading…"
                : p.s.rows->empty()       ? "This folder is empty."
                                          : "No file matches.";
            area = ui::into_element(notice(look, text, col(theme.foreground.secondary)));
        }
        const auto highlight = col(theme.accent.subtle_background);
        auto body
            = ui::div()
                  .id(pid("sftp_body", side))
                  .flex()
                  .flex_col()
                  .flex_1()
                  .min_h(0)
                  .child(std::move(headings))
                  .child(std::move(area))
                  .drag_over<ui::ExternalPaths>([highlight](ui::Style& st) { st.bg(highlight); })
                  .on_drop<ui::ExternalPaths>(
                      [ref, side](const ui::ExternalPaths& dropped, ui::Window&, ui::App& app) {
                          std::vector<std::string> paths;
                          for (const auto& path : dropped.paths)
                              paths.push_back(path.string());
                          ref(app, [&](VaultWindow& later) { paths_dropped(later, side, paths); });
                      })
                  .on_drop<S3Drag>([ref, side](const S3Drag& drag, ui::Window&, ui::App& app) {
                      if (side != Side::Left)
                          return;
                      ref(app, [&](VaultWindow& later) { s3_download(later, drag.items); });
                  })
                  .on_drop<RowDrag>([ref, side](const RowDrag& drag, ui::Window&, ui::App& app) {
                      if (drag.side == side)
                          return;
                      ref(app, [&](VaultWindow& later) {
                          auto& from = later.views().sftp.pane(drag.side).s;
                          std::vector<ss::DisplayRow> rows;
                          if (from.selection.rows->contains(drag.row))
                              rows = ss::selected_rows(from);
                          else if (drag.row < from.visible->size()
                              && (*from.visible)[drag.row].kind != ss::RowKind::Parent)
                              rows.push_back((*from.visible)[drag.row]);
                          send_rows(later, drag.side, std::move(rows));
                      });
                  })
                  .on_mouse_down(ui::MouseButton::Right,
                      [ref, side](const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                          ref(app, [&](VaultWindow& later) {
                              auto& st = later.views().sftp;
                              for (auto& other : st.panes)
                                  other.s.menu_at.reset();
                              auto& lp = st.pane(side);
                              if (lp.s.usable()) {
                                  st.active = side;
                                  later.window().focus(lp.focus);
                                  lp.s.selection = ss::Selection {};
                                  lp.s.menu_at = std::pair { e.position.x, e.position.y };
                              }
                              later.redraw();
                          });
                      })
                  .on_mouse_down(ui::MouseButton::Left,
                      [ref, side](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                          ref(app, [&](VaultWindow& later) {
                              auto& st = later.views().sftp;
                              st.active = side;
                              later.window().focus(st.pane(side).focus);
                              later.redraw();
                          });
                      });
        if (s.pane(ss::other(side)).s.usable())
            body = std::move(body).drag_over<RowDrag>([highlight, side](ui::Style& st) {
                (void)side;
                st.bg(highlight);
            });
        if (side == Side::Left && p.s.place.kind == Place::Kind::ThisComputer && s.s3)
            body = std::move(body).drag_over<S3Drag>(
                [highlight](ui::Style& st) { st.bg(highlight); });
        return ui::into_element(ui::div()
                                    .id(pid("sftp_pane", side))
                                    .track_focus(p.focus)
                                    .flex()
                                    .flex_col()
                                    .flex_1()
                                    .flex_basis(0)
                                    .min_w(0)
                                    .min_h(0)
                                    .bg(col(theme.surface.canvas))
                                    .child(std::move(header))
                                    .child(std::move(tools))
                                    .child(std::move(body)));
    }

    // ----- the transfers panel -----

    ui::AnyElement transfers_panel(VaultWindow& w, SftpState& s, ss::Transfers& transfers)
    {
        using tarvo_core::sftp::TransferState;
        const auto look = w.look();
        const auto& [theme, sz] = look;
        auto ref = w.weak();
        auto list = components::scroll_column(ui::ElementId("sftp_transfers"))
                        .flex()
                        .flex_col()
                        .px(sz(8))
                        .pb(sz(6));
        std::int64_t position = 0;
        for (const auto& [id, t] : transfers) {
            const auto texts = ss::transfer_texts(*t);
            const bool running = t->state == TransferState::Running;
            if (!running)
                s.shown_done.insert(id);
            const auto bar = running                   ? col(theme.accent.solid)
                : t->state == TransferState::Done      ? col(theme.status.success.foreground)
                : t->state == TransferState::Cancelled ? col(theme.foreground.placeholder)
                                                       : col(theme.status.danger.foreground);
            const auto status_color = t->state == TransferState::Done
                ? col(theme.status.success.foreground)
                : t->state == TransferState::Failed ? col(theme.status.danger.foreground)
                                                    : col(theme.foreground.secondary);
            ui::AnyElement last = ui::into_element(ui::div().w(sz(22)).h(sz(22)).flex_none());
            if (running)
                last = ui::into_element(
                    on_click_do(ui::div()
                                    .id(ui::ElementId("sftp_cancel", position))
                                    .flex()
                                    .items_center()
                                    .justify_center()
                                    .w(sz(22))
                                    .h(sz(22))
                                    .flex_none()
                                    .rounded(sz(6))
                                    .cursor_pointer()
                                    .hover([h = col(theme.interaction.hover_background)](
                                               ui::Style& st) { st.bg(h); })
                                    .child(components::icon(look, "icons/close.svg",
                                        col(theme.foreground.secondary), 12)),
                        ref, [id = id](VaultWindow& later) { cancel_transfer(later, id); }));
            list = std::move(list).child(
                ui::div()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(10))
                    .h(sz(28))
                    .flex_none()
                    .px(sz(6))
                    .text_size(sz(12))
                    .child(ui::div()
                               .w(sz(64))
                               .flex_none()
                               .text_color(col(theme.foreground.secondary))
                               .child(texts.kind))
                    .child(ui::div()
                               .flex_1()
                               .flex_basis(0)
                               .min_w(sz(80))
                               .truncate()
                               .text_color(col(theme.foreground.primary))
                               .child(t->name))
                    .child(ui::div()
                               .w(sz(140))
                               .h(sz(4))
                               .flex_none()
                               .rounded_full()
                               .bg(col(theme.stroke.control))
                               .child(ui::div()
                                          .h_full()
                                          .rounded_full()
                                          .w(sz(140) * texts.fraction)
                                          .bg(bar)))
                    .child(cell(look, texts.amount, true, 130, col(theme.foreground.secondary)))
                    .child(ui::div()
                               .w(sz(150))
                               .flex_none()
                               .truncate()
                               .text_color(status_color)
                               .child(texts.status))
                    .child(std::move(last)));
            ++position;
        }
        return ui::into_element(ui::div()
                                    .flex()
                                    .flex_col()
                                    .flex_none()
                                    .max_h(sz(150))
                                    .border_t(1)
                                    .border_color(col(theme.stroke.default_))
                                    .bg(col(theme.surface.panel))
                                    .child(ui::div()
                                               .flex()
                                               .flex_row()
                                               .items_center()
                                               .h(sz(26))
                                               .flex_none()
                                               .px(sz(14))
                                               .child(components::field_label(look, "TRANSFERS")))
                                    .child(std::move(list)));
    }

    // ----- the context menu -----

    ui::AnyElement menu(VaultWindow& w, SftpState& s, Side side)
    {
        const auto look = w.look();
        const auto& [theme, sz] = look;
        auto ref = w.weak();
        const auto& p = s.pane(side).s;
        const auto selected = ss::selected_rows(p);
        const bool one = selected.size() == 1;
        const bool host = p.place.kind == Place::Kind::Host;
        const bool other_usable = s.pane(ss::other(side)).s.usable();
        const bool usable = p.usable();
        auto id = [&](const char* name) { return pid(name, side); };
        auto separator
            = [&] { return ui::div().h(1).mx(sz(6)).my(sz(4)).bg(col(theme.stroke.default_)); };
        auto surface = components::menu_surface(look).flex().flex_col().p(sz(4)).min_w(sz(220));
        surface = std::move(surface)
                      .child(menu_row(look, id("sftp_menu_open"), "Open",
                          std::string_view("\u21b5"), one, false, ref,
                          [side](VaultWindow& later) {
                              if (auto r = later.views().sftp.pane(side).s.selection.single())
                                  open_row(later, side, *r);
                          }))
                      .child(menu_row(look, id("sftp_menu_open_with"), "Open with\u2026",
                          std::nullopt, false, false, ref, [](VaultWindow&) {}))
                      .child(separator())
                      .child(menu_row(look, id("sftp_menu_copy"), "Copy to target directory",
                          std::nullopt, !selected.empty() && other_usable, false, ref,
                          [side](VaultWindow& later) { send_selection(later, side); }))
                      .child(menu_row(look, id("sftp_menu_rename"), "Rename", std::nullopt, one,
                          false, ref, [side](VaultWindow& later) { open_rename(later, side); }))
                      .child(menu_row(look, id("sftp_menu_delete"), "Delete",
                          std::string_view("Ctrl+Backspace"), !selected.empty(), true, ref,
                          [side](VaultWindow& later) { ask_delete(later, side); }))
                      .child(separator())
                      .child(menu_row(look, id("sftp_menu_refresh"), "Refresh",
                          std::string_view("Ctrl+R"), usable, false, ref,
                          [side](VaultWindow& later) { refresh(later, side); }))
                      .child(menu_row(look, id("sftp_menu_new_folder"), "New folder", std::nullopt,
                          usable && !p.path.empty(), false, ref,
                          [side](VaultWindow& later) { open_new_folder(later, side); }))
                      .child(menu_row(look, id("sftp_menu_hidden"),
                          p.show_hidden ? "Hide hidden files" : "Show hidden files",
                          std::string_view("Ctrl+Shift+."), true, false, ref,
                          [side](VaultWindow& later) { toggle_hidden(later, side); }))
                      .child(menu_row(look, id("sftp_menu_select_all"), "Select all",
                          std::string_view("Ctrl+A"), usable && !p.visible->empty(), false, ref,
                          [side](VaultWindow& later) {
                              ss::select_all(later.views().sftp.pane(side).s);
                              later.redraw();
                          }))
                      .child(menu_row(look, id("sftp_menu_permissions"), "Edit permissions",
                          std::nullopt, host && one, false, ref,
                          [side](VaultWindow& later) { open_permissions(later, side); }))
                      .child(separator())
                      .child(menu_row(look, id("sftp_menu_close"), "Close", std::nullopt, true,
                          false, ref, [side](VaultWindow& later) { close_pane(later, side); }));
        const auto [x, y] = *p.menu_at;
        return ui::into_element(ui::deferred(ui::anchored()
                                                 .position(ui::Point { x, y })
                                                 .fit(ui::Fit::SnapToWindowWithMargin)
                                                 .snap_margin(8)
                                                 .child(std::move(surface)))
                                    .priority(2));
    }

    // ----- the dialog -----

    ui::AnyElement dialog(VaultWindow& w, SftpDialog& d)
    {
        const auto look = w.look();
        const auto& [theme, sz] = look;
        const auto tints = tarvo_ui::theme::tints(theme);
        auto ref = w.weak();
        auto close = [ref](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            ref(app, [](VaultWindow& later) {
                auto& st = later.views().sftp;
                st.dialog.reset();
                later.window().focus(st.pane(st.active).focus);
                later.redraw();
            });
        };
        auto submit = [ref](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            ref(app, [](VaultWindow& later) {
                ui::Keystroke enter;
                enter.key = "enter";
                key(later, enter);
            });
        };
        auto button = [&](const char* id_name, std::string label, bool primary) {
            return ui::div()
                .id(ui::ElementId(id_name))
                .flex()
                .items_center()
                .justify_center()
                .gap(sz(6))
                .h(sz(30))
                .px(sz(12))
                .rounded(sz(8))
                .cursor_pointer()
                .text_size(sz(12.5F))
                .font_weight(500)
                .border(1)
                .border_color(primary ? col(tints.primary_border) : col(theme.stroke.control))
                .text_color(primary ? col(tints.primary_text) : col(theme.foreground.primary))
                .when(primary,
                    [f = col(tints.primary_fill)](ui::Div x) { return std::move(x).bg(f); })
                .hover([h = primary ? col(tints.primary_hover)
                                    : col(theme.interaction.hover_background)](
                           ui::Style& st) { st.bg(h); })
                .on_mouse_down(ui::MouseButton::Left, stop)
                .child(std::move(label));
        };
        ui::Hsla scrim = col(tarvo_ui::theme::hex("#0D0F12"));
        scrim.a = 170.0F / 255.0F;
        return ui::into_element(
            ui::div()
                .id(ui::ElementId("sftp_dialog_scrim"))
                .absolute()
                .inset(0)
                .flex()
                .items_center()
                .justify_center()
                .bg(scrim)
                .on_click(close)
                .child(
                    components::dialog_surface(look, 420)
                        .child(ui::div()
                                   .flex()
                                   .flex_col()
                                   .gap(sz(10))
                                   .p(sz(22))
                                   .child(ui::div()
                                              .text_size(sz(15))
                                              .font_weight(600)
                                              .text_color(col(theme.foreground.emphasis))
                                              .child(d.title))
                                   .child(components::caption(look, d.message))
                                   .child(components::input_frame(look, d.input)))
                        .child(
                            ui::div()
                                .flex()
                                .flex_row()
                                .justify_end()
                                .gap(sz(8))
                                .px(sz(22))
                                .pb(sz(18))
                                .child(
                                    button("sftp_dialog_cancel", "Cancel", false).on_click(close))
                                .child(
                                    button("sftp_dialog_ok", d.ok_label, true).on_click(submit)))));
    }

} // namespace

ui::Div cell(const Look& look, std::string text, bool right, float width, ui::Hsla color)
{
    const auto& [theme, sz] = look;
    auto d = ui::div()
                 .w(sz(width))
                 .flex_none()
                 .font_family(components::MONO_FAMILY)
                 .text_size(sz(11.5F))
                 .text_color(color)
                 .overflow_hidden()
                 .whitespace_nowrap()
                 .child(std::move(text));
    if (right)
        return std::move(d).text_right();
    return d;
}

ui::AnyElement render_page(VaultWindow& w, SftpState& s, ss::Transfers& transfers)
{
    const auto started = std::chrono::steady_clock::now();
    auto& stats = s.render_stats;
    ++stats.count;
    if (stats.log_due(started)) {
        auto log = activity_log::logger("tarvo_ui::view::vault::sftp");
        if (log->should_log(spdlog::level::debug))
            log->debug("sftp renders: {}, last built in {}", stats.count,
                ss::duration_text(stats.last_build));
    }
    const auto& theme = w.theme();
    auto row = ui::div()
                   .flex()
                   .flex_row()
                   .flex_1()
                   .min_h(0)
                   .child(pane_element(w, s, Side::Left))
                   .child(ui::div().w(1).flex_none().bg(col(theme.stroke.default_)))
                   .child(pane_element(w, s, Side::Right));
    auto page
        = ui::div().flex().flex_col().flex_1().flex_basis(0).min_w(0).min_h(0).relative().child(
            std::move(row));
    if (!transfers.empty())
        page = std::move(page).child(transfers_panel(w, s, transfers));
    const bool s3_menu = s.s3 && s.s3->s.menu && !s.pane(Side::Right).s.picker_open;
    const bool menus = s.panes[0].s.menu_at || s.panes[1].s.menu_at || s3_menu;
    if (menus) {
        auto ref = w.weak();
        auto close = [ref](ui::App& app) {
            ref(app, [](VaultWindow& later) {
                close_menus(later.views().sftp);
                later.redraw();
            });
        };
        page = std::move(page).child(ui::deferred(
            ui::div()
                .id(ui::ElementId("sftp_menu_catcher"))
                .absolute()
                .inset(0)
                .on_click([close](const ui::ClickEvent&, ui::Window&, ui::App& app) { close(app); })
                .on_mouse_down(ui::MouseButton::Right,
                    [close](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                        close(app);
                    })).priority(1));
        for (auto side : { Side::Left, Side::Right })
            if (s.pane(side).s.menu_at)
                page = std::move(page).child(menu(w, s, side));
        if (s3_menu)
            page = std::move(page).child(render_s3_menu(w, s));
    }
    if (s.dialog)
        page = std::move(page).child(dialog(w, *s.dialog));
    stats.last_build = std::max(
        std::chrono::steady_clock::now() - started, std::chrono::steady_clock::duration::zero());
    return ui::into_element(std::move(page));
}

} // namespace tarvo_ui::view::vault::sftp
