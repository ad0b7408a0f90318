// The quick-connect palette: opening and closing, the filter's keys, acting on a row and the
// overlay's drawing.

#include "tarvo-ui/view/palette/palette.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/forwarding/forwarding_page.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/forwarding/page.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view {

namespace palette {

    std::vector<const PaletteItem*> palette_rows(const std::vector<PaletteGroup>& groups)
    {
        std::vector<const PaletteItem*> rows;
        for (const auto& g : groups)
            for (const auto& item : g.items)
                rows.push_back(&item);
        return rows;
    }

    std::size_t step_selection(std::size_t selected, int delta, std::size_t rows)
    {
        if (rows == 0)
            return 0;
        selected = std::min(selected, rows - 1);
        return delta > 0 ? (selected + 1) % rows : (selected + rows - 1) % rows;
    }

} // namespace palette

namespace {

    namespace pal = tarvo_state::palette;
    using components::col;
    using theme::hex;

    // The row list's fixed heights (design px): its top padding, a heading, a row.
    constexpr float LIST_TOP = 4, HEADING_H = 34, ROW_H = 44;

    vault::forwarding::ForwardingState& forwarding_state(vault::VaultWindow& w)
    {
        return w.views().forwarding;
    }

    std::set<tarvo_core::model::HostId> connected_hosts(const TarvoView& v)
    {
        std::set<tarvo_core::model::HostId> out;
        for (const auto& tab : v.tabs) {
            if (const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>()) {
                if (ssh->host && ssh->state.connected())
                    out.insert(*ssh->host);
            } else if (const auto* serial = tab.kind.as<sessions::TabKind::Serial>()) {
                if (serial->serial.host && !serial->serial.problem())
                    out.insert(*serial->serial.host);
            }
        }
        return out;
    }

    // Escape closes; Down and Up move the selection round the rows; Enter acts on the selected
    // row. Typing only redraws: the drawing notices the new text.
    void observe_filter(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        if (!v.palette)
            return;
        auto keys = components::take_input_signals(cx, v.palette->input);
        if (keys.escape) {
            v.close_palette(cx);
            return;
        }
        auto groups = v.palette_groups(cx);
        auto rows = palette::palette_rows(groups);
        if (keys.down || keys.up) {
            v.palette->selected
                = palette::step_selection(v.palette->selected, keys.down ? +1 : -1, rows.size());
            v.palette->reveal_selected = true;
        }
        if (keys.enter && v.palette->selected < rows.size() && v.window) {
            v.run_palette_action(rows[v.palette->selected]->action, *v.window, cx);
            return;
        }
        cx.notify();
    }

    struct Tints {
        ui::Hsla panel, muted, selected, badge_fill, badge_border;
    };
    Tints tints_of(const theme::AppTheme& t)
    {
        const bool dark = t.dark;
        return { col(hex(dark ? "#0f151c" : "#ffffff")), col(hex(dark ? "#6a7480" : "#8a919b")),
            col(hex(dark ? "#141d27" : "#e6effc")), col(hex(dark ? "#0f2a1f" : "#eaf1ee")),
            col(hex(dark ? "#1d4a37" : "#d3e8de")) };
    }

    ui::Div lead_tile(const components::Look& look, const pal::PaletteIcon& icon)
    {
        constexpr float SIDE = 28;
        if (const auto* os = std::get_if<pal::PaletteIcon::Os>(&icon.value)) {
            std::optional<std::string_view> hint;
            if (os->hint)
                hint = *os->hint;
            return components::os_tile(look, tarvo_state::terminal_themes::os_tile(hint), SIDE);
        }
        if (const auto* fw = std::get_if<pal::PaletteIcon::Forward>(&icon.value)) {
            switch (fw->kind) {
            case tarvo_core::model::ForwardKind::Local:
                return components::tile(look, "L", "#6cb6e8", "#132433", "#214a66", SIDE);
            case tarvo_core::model::ForwardKind::Remote:
                return components::tile(look, "R", "#e0b552", "#2a2416", "#4a3d1c", SIDE);
            case tarvo_core::model::ForwardKind::Dynamic:
                return components::tile(look, "D", "#b48ef0", "#221a33", "#3a2d55", SIDE);
            }
        }
        return components::tile(look, ">_", "#6cb6e8", "#0f1d29", "#1f3a50", SIDE);
    }

    ui::Div key_chip(const components::Look& look, const Tints& tints, std::string text)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .h(sz(20))
            .px(sz(6))
            .rounded(sz(5))
            .border(1)
            .border_color(col(t.stroke.control))
            .font_family("IBM Plex Mono")
            .text_size(sz(11))
            .text_color(tints.muted)
            .child(std::move(text));
    }

    ui::Div badge(const components::Look& look, const Tints& tints, std::string_view text)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(6))
            .h(sz(20))
            .px(sz(8))
            .rounded(sz(5))
            .bg(tints.badge_fill)
            .border(1)
            .border_color(tints.badge_border)
            .text_size(sz(11))
            .text_color(col(t.status.success.foreground))
            .child(ui::div().size(sz(6)).flex_none().rounded_full().bg(
                col(t.status.success.foreground)))
            .child(std::string(text));
    }

    ui::Div row_element(const components::Look& look, const Tints& tints,
        const pal::PaletteItem& item, std::size_t position, bool selected,
        ui::WeakEntity<TarvoView> weak)
    {
        const auto& [t, sz] = look;
        auto title = ui::div().flex().flex_row().items_center().gap(sz(8)).min_w(0).child(
            ui::div()
                .min_w(0)
                .truncate()
                .text_size(sz(14))
                .line_height(ui::px(sz(18)))
                .text_color(col(t.foreground.primary))
                .child(tarvo_base::text::printable(item.title)));
        if (item.accent)
            title.child(
                ui::div().size(sz(7)).flex_none().rounded(sz(2)).bg(col(hex(*item.accent))));
        auto text = ui::div()
                        .flex_1()
                        .min_w(0)
                        .flex()
                        .flex_col()
                        .gap(sz(2))
                        .child(std::move(title))
                        .child(ui::div()
                                   .min_w(0)
                                   .truncate()
                                   .font_family("IBM Plex Mono")
                                   .text_size(sz(11.5F))
                                   .line_height(ui::px(sz(15)))
                                   .text_color(tints.muted)
                                   .child(tarvo_base::text::printable(item.subtitle)));
        auto row = ui::div()
                       .id(ui::ElementId("palette_row", static_cast<std::int64_t>(position)))
                       .flex()
                       .flex_row()
                       .items_center()
                       .flex_none()
                       .gap(sz(12))
                       .h(sz(ROW_H))
                       .pl(sz(10))
                       .pr(sz(12))
                       .mx(sz(6))
                       .rounded(sz(8))
                       .cursor_pointer()
                       .when(selected, [&](ui::Div d) { return std::move(d).bg(tints.selected); })
                       .on_mouse_move(
                           [weak, position](const ui::MouseMoveEvent&, ui::Window&, ui::App& app) {
                               weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                                   if (v.palette && v.palette->selected != position) {
                                       v.palette->selected = position;
                                       cx.notify();
                                   }
                               });
                           })
                       .on_click([weak, action = item.action](
                                     const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                           app.stop_propagation();
                           weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                               v.run_palette_action(action, w, cx);
                           });
                       })
                       .child(lead_tile(look, item.icon))
                       .child(std::move(text));
        if (item.badge)
            row.child(badge(look, tints, *item.badge));
        row.child(ui::div()
                      .min_w(sz(74))
                      .flex_none()
                      .flex()
                      .flex_row()
                      .justify_end()
                      .text_size(sz(11.5F))
                      .text_color(col(t.foreground.secondary))
                      .opacity(selected ? 1.0F : 0.0F)
                      .child(std::string(item.hint)));
        return row;
    }

    /// Scrolls the row list so that the selected row shows, from the list's fixed heights and
    /// the height the list was last laid out with; the first row scrolls to the very top, so
    /// that the first heading shows as well.
    void reveal(PaletteState& s, const std::vector<pal::PaletteGroup>& groups, components::Zoom sz)
    {
        if (s.selected == 0) {
            s.scroll->set_offset({ 0, 0 });
            return;
        }
        const float shown = s.scroll->bounds().size.height;
        if (shown <= 0)
            return;
        float top = sz(LIST_TOP);
        std::size_t before = s.selected;
        for (const auto& g : groups) {
            top += sz(HEADING_H);
            if (before < g.items.size()) {
                top += sz(ROW_H) * static_cast<float>(before);
                break;
            }
            top += sz(ROW_H) * static_cast<float>(g.items.size());
            before -= g.items.size();
        }
        const float bottom = top + sz(ROW_H);
        auto offset = s.scroll->offset();
        if (top < offset.y)
            offset.y = top;
        else if (bottom > offset.y + shown)
            offset.y = bottom - shown;
        s.scroll->set_offset(offset);
    }

} // namespace

void TarvoView::toggle_palette(ui::Window& w, ui::Context<TarvoView>& cx)
{
    if (palette) {
        close_palette(cx);
        return;
    }
    if (!vault)
        return;
    vault_menu.reset();
    session_switcher.reset();
    PaletteState s;
    s.input = components::new_input(cx, theme, "Connect to a host, or start a port forward\u2026");
    s.observer = cx.observe(s.input,
        [](TarvoView& v, const ui::Entity<components::TextInput>&, ui::Context<TarvoView>& vcx) {
            observe_filter(v, vcx);
        });
    for (const auto& tab : tabs)
        if (w.is_focused(tab.focus)) {
            s.return_focus = tab.focus;
            break;
        }
    w.focus(components::input_focus(cx, s.input));
    palette = std::move(s);
    cx.notify();
}

void TarvoView::close_palette(ui::Context<TarvoView>& cx)
{
    std::optional<PaletteState> taken = std::exchange(palette, std::nullopt);
    if (!taken)
        return;
    if (window)
        window->focus(taken->return_focus ? *taken->return_focus : focus);
    cx.notify();
}

std::vector<tarvo_state::palette::PaletteGroup> TarvoView::palette_groups(ui::App& app) const
{
    if (!palette || !vault)
        return {};
    auto running = tarvo_state::forwarding::live_set(vault_views.forwarding.page, tunnel_statuses);
    return pal::groups(
        vault->data, connected_hosts(*this), running, components::input_text(app, palette->input));
}

void TarvoView::run_palette_action(
    tarvo_state::palette::PaletteAction action, ui::Window& w, ui::Context<TarvoView>& cx)
{
    close_palette(cx);
    ViewVault vw(*this, w, cx);
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, pal::PaletteAction::OpenHost>)
                vw.open_ssh_tab(a.host);
            else if constexpr (std::is_same_v<A, pal::PaletteAction::QuickConnect>)
                vw.open_adhoc_tab(std::move(a.target));
            else if constexpr (std::is_same_v<A, pal::PaletteAction::StartForward>)
                vault::forwarding::start_rule(vw, forwarding_state, a.rule);
            else
                vault::forwarding::stop_rule(vw, forwarding_state, a.rule);
        },
        action.value);
    cx.notify();
}

std::optional<ui::AnyElement> TarvoView::render_palette(ui::Window&, ui::Context<TarvoView>& cx)
{
    if (!palette)
        return std::nullopt;
    PaletteState& s = *palette;
    const std::string filter = components::input_text(cx, s.input);
    if (filter != s.query) {
        s.query = filter;
        s.selected = 0;
        s.reveal_selected = true;
    }
    const auto groups = palette_groups(cx);
    const auto rows = palette::palette_rows(groups);
    s.selected = rows.empty() ? 0 : std::min(s.selected, rows.size() - 1);
    const auto look = this->look();
    const auto& [t, sz] = look;
    if (std::exchange(s.reveal_selected, false))
        reveal(s, groups, sz);

    const Tints tints = tints_of(t);
    auto weak = cx.weak_entity();

    auto list = ui::div()
                    .id("palette_rows")
                    .flex()
                    .flex_col()
                    .pt(sz(LIST_TOP))
                    .pb(sz(8))
                    .max_h(sz(440))
                    .overflow_y_scroll()
                    .track_scroll(s.scroll);
    if (rows.empty()) {
        const bool searching = !tarvo_base::text::needle(filter).empty();
        list.child(
            ui::div()
                .flex()
                .flex_row()
                .justify_center()
                .px(sz(20))
                .py(sz(28))
                .text_size(sz(13))
                .text_color(tints.muted)
                .child(searching
                        ? "Nothing matches \u201C" + tarvo_base::text::printable(filter) + "\u201D"
                        : std::string("No hosts or port forwards in this vault yet")));
    }
    std::size_t position = 0;
    for (const auto& g : groups) {
        list.child(ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(8))
                       .px(sz(20))
                       .h(sz(HEADING_H))
                       .pt(sz(12))
                       .pb(sz(6))
                       .text_size(sz(12.5F))
                       .line_height(ui::px(sz(16)))
                       .text_color(tints.muted)
                       .child(std::string(g.heading))
                       .child(ui::div()
                                  .font_family("IBM Plex Mono")
                                  .text_size(sz(11))
                                  .child(std::to_string(g.items.size()))));
        for (const auto& item : g.items) {
            list.child(row_element(look, tints, item, position, position == s.selected, weak));
            ++position;
        }
    }

    auto footer = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(16))
                      .h(sz(32))
                      .px(sz(18))
                      .border_t(1)
                      .border_color(col(t.stroke.default_))
                      .text_size(sz(11.5F))
                      .text_color(tints.muted)
                      .child("\u2191 \u2193 to move")
                      .child("\u21B5 to connect or start")
                      .child("user@host for a one-off connection")
                      .child(ui::div().flex_1())
                      .child("esc to close");

    auto panel = ui::div()
                     .id("palette_panel")
                     .w(sz(680))
                     .mt(sz(10))
                     .flex()
                     .flex_col()
                     .rounded(sz(10))
                     .bg(tints.panel)
                     .border(1)
                     .border_color(col(t.stroke.control))
                     .shadow(components::large_shadow())
                     .overflow_hidden()
                     .on_mouse_down(ui::MouseButton::Left,
                         [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                             app.stop_propagation();
                         })
                     .child(ui::div()
                                .flex()
                                .flex_row()
                                .flex_none()
                                .items_center()
                                .gap(sz(10))
                                .h(sz(50))
                                .pl(sz(18))
                                .pr(sz(14))
                                .border_b(1)
                                .border_color(col(t.stroke.default_))
                                .text_size(sz(15))
                                .child(ui::div().flex_1().min_w(0).child(ui::AnyView(s.input)))
                                .child(key_chip(look, tints, "esc")))
                     .child(std::move(list))
                     .child(std::move(footer));

    return ui::into_element(
        ui::div()
            .id("palette_scrim")
            .absolute()
            .top(sz(44))
            .right(0)
            .bottom(0)
            .left(0)
            .flex()
            .flex_row()
            .justify_center()
            .items_start()
            .bg(ui::rgba(0x04070b80))
            .on_mouse_down(ui::MouseButton::Left,
                [weak](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                    app.stop_propagation();
                    weak.update(app,
                        [](TarvoView& v, ui::Context<TarvoView>& vcx) { v.close_palette(vcx); });
                })
            .child(std::move(panel)));
}

} // namespace tarvo_ui::view
