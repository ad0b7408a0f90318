/*
 * Builds the window's title strip: view switches at the left, a middle area with the SFTP tab and
 * the session tabs passed in, then settings, the vault chip and the window buttons. The functions
 * keep no state: what is open or shown comes in as data for each render, and a click goes out
 * through the caller's actions, which may be unset. `render_title_strip` puts the pieces together
 * and calls the chip and window button renderers, which can also be called alone because each
 * derives the strip theme from the plain one. The strip's background doubles as the handle for
 * moving the window: a left press arms the drag, the next mouse move may start it, and a release
 * disarms it.
 */
#include "tarvo-ui/view/chrome/title_strip.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"

namespace tarvo_ui::view::chrome {

using components::col;

namespace {

    using components::stop_press;

    // Adapts an action that takes only window and app to the click signature, dropping the event.
    // The return type is deduced, so this has to stay defined above its first use.
    auto on(const Handler& h)
    {
        // The handler is captured by copy, since the click comes long after the reference `h` may
        // have ended. The test when clicked lets a caller leave an action unset: the button is
        // still drawn, but clicking it does nothing.
        return [h](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
            if (h)
                h(w, app);
        };
    }

    /// A square strip button holding one icon, highlighted while `active`.
    ui::Div strip_button(const Look& look, const char* id, float width, float radius,
        const char* icon_path, float icon_size, bool active, const Handler& click)
    {
        // `look` is already the strip's own look here: this helper does not derive the strip
        // theme, so passing the window's plain look would give the wrong colours.
        const auto& strip = look.theme;
        const auto& sz = look.sz;
        const ui::Hsla hover = col(strip.interaction.hover_background);
        auto d = ui::div()
                     .id(id)
                     .flex()
                     .items_center()
                     .justify_center()
                     .flex_none()
                     .w(sz(width))
                     .h(sz(28))
                     .rounded(sz(radius))
                     .cursor_pointer()
                     .hover([hover](ui::Style& s) { s.bg(hover); })
                     .on_mouse_down(ui::MouseButton::Left, stop_press)
                     .on_click(on(click));
        // The active state reuses the hover colour, so pointing at an active button leaves its
        // background unchanged; the brighter icon below is the other sign of being active.
        if (active)
            d.bg(hover);
        return std::move(d).child(components::icon(look, icon_path,
            col(active ? strip.foreground.primary : strip.foreground.secondary), icon_size));
    }

    // The fixed tab that leads to the files view. Like `strip_button`, it expects the strip's look
    // and takes its state from the caller, so a click changes its appearance only once a later
    // render passes another `active`.
    ui::Div sftp_tab(const Look& look, bool active, const Handler& click)
    {
        const auto& strip = look.theme;
        const auto& sz = look.sz;
        const ui::Hsla hover_text = col(strip.foreground.primary);
        auto d = ui::div()
                     .id("sftp_tab")
                     .flex()
                     .flex_row()
                     .items_center()
                     .flex_none()
                     .gap(sz(8))
                     .h(sz(30))
                     .pl(sz(6))
                     .rounded(sz(8))
                     .cursor_pointer()
                     .text_size(sz(12.5F))
                     .on_mouse_down(ui::MouseButton::Left, stop_press)
                     .on_click(on(click));
        // Only the inactive tab gets a hover style, a brighter text; the active one already stands
        // out by fill and border. Right padding also depends on the state, 4 against 10, so the
        // tab's width changes when it is switched.
        if (active)
            d.pr(sz(4))
                .text_color(col(strip.foreground.emphasis))
                .bg(col(strip.interaction.hover_background))
                .border(1)
                .border_color(col(strip.stroke.control));
        else
            d.pr(sz(10))
                .text_color(col(strip.foreground.secondary))
                .hover([hover_text](ui::Style& s) { s.text_color(hover_text); });
        return std::move(d)
            .child(
                ui::div()
                    .flex()
                    .items_center()
                    .justify_center()
                    .flex_none()
                    .size(sz(20))
                    .rounded(sz(5))
                    .font_family(components::MONO_FAMILY)
                    .text_size(sz(9.5F))
                    .bg(col(active ? strip.accent.subtle_background : strip.surface.raised))
                    .text_color(col(active ? strip.accent.foreground : strip.foreground.secondary))
                    .child("SF"))
            .child("SFTP");
    }

    /// The default vault tile: the first letter of the name on the accent tint.
    ui::AnyElement default_tile(
        const Look& look, std::string_view name, float side, float radius, float text)
    {
        const auto& strip = look.theme;
        const auto& sz = look.sz;
        // `front()` must not be called on an empty view, so an empty name gives a tile without a
        // letter, still drawn at full size.
        std::string initial = name.empty() ? std::string() : std::string(1, name.front());
        return ui::into_element(ui::div()
                                    .flex()
                                    .items_center()
                                    .justify_center()
                                    .flex_none()
                                    .size(sz(side))
                                    .rounded(sz(radius))
                                    .bg(col(strip.accent.subtle_background))
                                    .text_color(col(strip.accent.foreground))
                                    .text_size(sz(text))
                                    .font_weight(600)
                                    .child(std::move(initial)));
    }

} // namespace

// Returns nothing when no vault is set, and the caller then leaves the chip out. `look` has to be
// the window's plain look, because the strip theme is derived from it here.
std::optional<ui::Div> render_vault_chip(const Look& look, const TitleStripData& data,
    const TitleStripActions& actions, const VaultTile& vault_tile)
{
    const auto& [theme, sz] = look;
    if (!data.vault)
        return std::nullopt;
    const AppTheme strip = tarvo_ui::theme::strip_theme(theme);
    const Look strip_look { strip, sz };
    // A fixed colour, not one from the theme. The same value is set for hover below, so the chip's
    // background stays the same under the pointer.
    const ui::Hsla fill = col(tarvo_ui::theme::hex("#141d27"));
    // A caller's tile renderer wins over the letter tile. Both get the same side, radius and text
    // size (22, 6, 11), so the chip keeps its proportions whichever draws it.
    auto tile = vault_tile ? vault_tile(*data.vault, 22, 6, 11)
                           : default_tile(strip_look, *data.vault, 22, 6, 11);
    // The border is present in both states and merely transparent while the menu is closed, so
    // opening the menu recolours it without shifting the content by a pixel. The name is cut off
    // at 150 units before zoom, which keeps a long vault name from taking the room of the tabs.
    return ui::div()
        .id("vault_chip")
        .flex()
        .flex_row()
        .items_center()
        .flex_none()
        .gap(sz(8))
        .h(sz(30))
        .pl(sz(4))
        .pr(sz(9))
        .rounded(sz(8))
        .cursor_pointer()
        .border(1)
        .border_color(data.vault_menu_open ? col(strip.accent.solid) : ui::transparent_black())
        .bg(fill)
        .hover([fill](ui::Style& s) { s.bg(fill); })
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(on(actions.toggle_vault_menu))
        .child(std::move(tile))
        .child(ui::div()
                   .id("vault_name")
                   .max_w(sz(150))
                   .min_w(0)
                   .truncate()
                   .text_size(sz(12.5F))
                   .font_weight(500)
                   .text_color(col(tarvo_ui::theme::hex("#dce3ea")))
                   .child(*data.vault))
        .child(
            components::icon(look, "icons/chevron_down.svg", col(strip.foreground.secondary), 11));
}

// Expects the window's plain look, as the chip does. `maximized` only picks the middle button's
// icon; the click toggles whatever state the window is in.
ui::Div render_window_controls(const Look& look, bool maximized, const TitleStripActions& actions)
{
    const auto& [theme, sz] = look;
    const AppTheme strip = tarvo_ui::theme::strip_theme(theme);
    auto control = [&](const char* id, const char* icon_path, ui::Hsla hover, auto click) {
        // Each button has a group name of its own, such as "win_btn_win_min". Hovering anywhere on
        // a button recolours its icon through that group, and a shared name would light up all
        // three icons together.
        const std::string group = std::string("win_btn_") + id;
        return ui::div()
            .id(id)
            .group(group)
            .flex()
            .items_center()
            .justify_center()
            .flex_none()
            .w(sz(34))
            .h(ui::pct(1))
            .cursor_pointer()
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(std::move(click))
            .child(components::icon(look, icon_path, col(strip.foreground.secondary), 14)
                       .group_hover(group, [hover](ui::Style& s) { s.text_color(hover); }));
    };
    const ui::Hsla primary = col(strip.foreground.primary);
    // Before zoom the row takes 108 units: three buttons of 34, two gaps of 2 and a left margin of
    // 2. None of it shrinks, so the buttons keep their size in a narrow window.
    return ui::div()
        .id("window_controls")
        .flex()
        .flex_row()
        .items_center()
        .flex_none()
        .h(ui::pct(1))
        .gap(sz(2))
        .ml(sz(2))
        .child(control("win_min", "icons/minus.svg", primary,
            [c = actions.controls](const ui::ClickEvent&, ui::Window&, ui::App&) {
                if (c)
                    c->minimize();
            }))
        .child(control("win_max",
            maximized ? "icons/window-restore.svg" : "icons/window-maximize.svg", primary,
            [c = actions.controls, redraw = actions.redraw](
                const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                if (c)
                    c->toggle_maximize();
                // Runs after the toggle, so that the next frame can be drawn with the new state:
                // the icon was chosen from `maximized` at render time and does not change by
                // itself.
                if (redraw)
                    redraw(w, app);
            }))
        .child(control("win_close", "icons/close.svg", col(strip.status.danger.foreground),
            [c = actions.controls, ask = actions.should_close](
                const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                // A false answer leaves the window open. With no question set, the window is
                // removed at once, so a caller that needs a say before closing must supply
                // `should_close`.
                if (ask && !ask(w, app))
                    return;
                if (c)
                    c->remove();
            }));
}

ui::Div render_title_strip(const Look& look, const TitleStripData& data,
    const TitleStripActions& actions, ui::AnyElement session_tabs, bool maximized,
    const VaultTile& vault_tile)
{
    const auto& [theme, sz] = look;
    const AppTheme strip = tarvo_ui::theme::strip_theme(theme);
    // Used for the helpers that take a ready strip look. The chip and the window controls get the
    // plain `look` instead, since they derive the theme themselves and would otherwise apply
    // `strip_theme` twice.
    const Look strip_look { strip, sz };

    auto left = ui::div()
                    .flex()
                    .flex_row()
                    .items_center()
                    .flex_none()
                    .gap(sz(1))
                    .child(strip_button(strip_look, "vault_btn", 28, 7, "icons/home.svg", 16,
                        data.shown == Shown::VaultPages, actions.show_vault_pages))
                    .child(strip_button(strip_look, "all_tabs_btn", 22, 6, "icons/chevron_down.svg",
                        12, data.switcher_open, actions.toggle_switcher));
    // This area takes all the width the other parts leave, and the zero minimum lets it become
    // narrower than its content. Without that, many session tabs would push the settings, chip and
    // window buttons out of the window.
    auto tabs = ui::div()
                    .id("tab_area")
                    .flex()
                    .flex_row()
                    .items_center()
                    .flex_1()
                    .min_w(0)
                    .gap(sz(4))
                    .child(sftp_tab(strip_look, data.shown == Shown::Files, actions.show_files))
                    .child(std::move(session_tabs))
                    .child(strip_button(strip_look, "palette_btn", 28, 7, "icons/plus.svg", 15,
                        data.palette_open, actions.toggle_palette));
    // Settings passes a constant false for `active`, so this button is never drawn highlighted
    // apart from hover.
    auto right = ui::div().flex().flex_row().items_center().flex_none().gap(sz(6)).child(
        strip_button(strip_look, "settings_btn", 28, 7, "icons/settings.svg", 16, false,
            actions.show_settings));
    if (auto chip = render_vault_chip(look, data, actions, vault_tile))
        right.child(std::move(*chip));

    auto root
        = ui::div()
              .id("title_strip")
              .flex()
              .flex_row()
              .items_stretch()
              .flex_none()
              .h(sz(44))
              .gap(sz(8))
              .px(sz(12))
              .border_b(1)
              .bg(col(data.remote_drag ? strip.accent.subtle_background : strip.surface.chrome))
              .border_color(col(data.remote_drag ? strip.accent.solid : strip.stroke.default_));
    // A press only arms the move and does not start it, so a plain click on the strip leaves the
    // window where it is.
    root.on_mouse_down(ui::MouseButton::Left,
            [set = actions.set_drag_armed](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                if (set)
                    set(app, true, true);
            })
        .on_mouse_move([take = actions.take_drag_armed, c = actions.controls](
                           const ui::MouseMoveEvent&, ui::Window&, ui::App& app) {
            // `take` is asked before `c` is tested, so it runs on every move over the strip, even
            // without window controls. The move starts only when it answers true.
            if (take && take(app) && c)
                c->start_move();
        })
        .on_mouse_up(ui::MouseButton::Left,
            [set = actions.set_drag_armed](const ui::MouseUpEvent&, ui::Window&, ui::App& app) {
                if (set)
                    set(app, false, false);
            })
        .on_mouse_up_out(ui::MouseButton::Left,
            [set = actions.set_drag_armed](const ui::MouseUpEvent&, ui::Window&, ui::App& app) {
                // Covers a button released outside the strip, which the handler above does not
                // see. Without it the drag would stay armed, and a later move across the strip
                // could start moving the window with no button held.
                if (set)
                    set(app, false, false);
            });
    return std::move(root)
        .child(std::move(left))
        .child(std::move(tabs))
        .child(std::move(right))
        .child(render_window_controls(look, maximized, actions));
}

} // namespace tarvo_ui::view::chrome
