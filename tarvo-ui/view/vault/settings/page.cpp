// The Settings frame: the navigation column, the content column with the page chosen, the row
// builders the pages share, and the page's entry in the registry.

#include "tarvo-ui/view/vault/settings/page.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/settings/handlers.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::settings {

namespace {

    using components::col;
    namespace sp = tarvo_state::settings_page;

    void stop(const ui::MouseDownEvent&, ui::Window&, ui::App& app)
    {
        app.stop_propagation();
    }

    ui::AnyElement nav_entry(const Frame& fr, SettingsPage page)
    {
        const auto& [t, sz] = fr.look;
        const bool selected = fr.s.page == page;
        const std::string label(sp::page_label(page));
        return ui::into_element(
            ui::div()
                .id(label)
                .flex()
                .flex_row()
                .items_center()
                .h(sz(30))
                .px(sz(10))
                .rounded(sz(7))
                .cursor_pointer()
                .text_size(sz(13))
                .text_color(col(selected ? t.foreground.emphasis : t.foreground.secondary))
                .when(selected,
                    [&](ui::Div d) {
                        return std::move(d).bg(col(t.interaction.selected_background));
                    })
                .hover([c = col(t.foreground.primary)](ui::Style& s) { s.text_color(c); })
                .on_click(on_page(fr,
                    [page](VaultWindow& w, SettingsState& s) {
                        s.page = page;
                        s.font_menu_open = false;
                        s.by_keys = false;
                        w.redraw();
                    }))
                .child(label));
    }

    ui::Div navigation(const Frame& fr)
    {
        const auto& [t, sz] = fr.look;
        auto nav = ui::div()
                       .id("settings_nav")
                       .flex()
                       .flex_col()
                       .flex_none()
                       .w(sz(200))
                       .gap(sz(2))
                       .p(sz(14))
                       .border_r(1)
                       .border_color(col(t.stroke.default_))
                       .child(ui::div()
                                  .text_size(sz(18))
                                  .font_weight(600)
                                  .text_color(col(t.foreground.emphasis))
                                  .px(sz(8))
                                  .pb(sz(12))
                                  .child("Settings"));
        for (SettingsPage page : sp::all_pages())
            nav.child(nav_entry(fr, page));
        nav.child(ui::div().flex_1());
        nav.child(components::caption(fr.look,
            fmt::format("Appearance and terminal settings stay on {}. Hosts, keys and "
                        "snippets live in your vault.",
                sp::THIS_COMPUTER))
                      .px(sz(8)));
        return nav;
    }

    ui::Div page_element(const Frame& fr)
    {
        switch (fr.s.page) {
        case SettingsPage::Appearance:
            return render_appearance_page(fr);
        case SettingsPage::Terminal:
            return render_terminal_page(fr);
        case SettingsPage::Workspaces:
            return render_workspaces_page(fr);
        case SettingsPage::SnippetSorting:
            return render_snippet_sorting_page(fr);
        case SettingsPage::Mirelock:
            return render_mirelock_page(fr);
        case SettingsPage::Shortcuts:
            return render_shortcuts_page(fr);
        case SettingsPage::Security:
            return render_security_page(fr);
        case SettingsPage::Devices:
            return render_devices_page(fr);
        case SettingsPage::Updates:
            return render_updates_page(fr);
        case SettingsPage::About:
            return render_about_page(fr);
        }
        return render_appearance_page(fr);
    }

} // namespace

ui::Div group(const components::Look& look, std::string_view title)
{
    return ui::div()
        .flex()
        .flex_col()
        .gap(look.sz(2))
        .child(components::field_label(look, title).pb(look.sz(4)));
}

ui::Div switch_control(
    const components::Look& look, std::string id, bool on, components::ClickHandler on_click)
{
    const auto& [t, sz] = look;
    const auto tints = theme::tints(t);
    return ui::div()
        .id(std::move(id))
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .when(on, [](ui::Div d) { return std::move(d).justify_end(); })
        .w(sz(34))
        .h(sz(18))
        .p(sz(2))
        .rounded_full()
        .cursor_pointer()
        .bg(col(on ? tints.toggle_fill : t.stroke.control))
        .on_mouse_down(ui::MouseButton::Left, stop)
        .on_click(std::move(on_click))
        .child(ui::div().size(sz(14)).rounded_full().bg(
            col(on ? tints.toggle_knob : t.foreground.secondary)));
}

ui::Div toggle_row(const Frame& fr, std::string id, std::string_view label,
    std::string_view description, bool UiSession::*field)
{
    const bool on = fr.prefs.*field;
    auto control = switch_control(fr.look, std::move(id), on,
        on_prefs(fr, [field](UiSession& s) { s.*field = !(s.*field); }));
    return components::setting_row(
        fr.look, label, description, ui::into_element(std::move(control)));
}

ui::Div pill(const components::Look& look, std::string_view text, std::string_view text_color,
    std::string_view background)
{
    const auto& sz = look.sz;
    return ui::div()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .h(sz(20))
        .px(sz(8))
        .rounded(sz(6))
        .bg(col(theme::hex(background)))
        .text_size(sz(11))
        .font_weight(600)
        .text_color(col(theme::hex(text_color)))
        .child(std::string(text));
}

ui::Div action_button(const components::Look& look, std::string id, std::string_view label,
    components::ClickHandler on_click)
{
    return components::button(look, std::move(id), label, true, std::move(on_click));
}

ui::AnyElement render_settings(VaultWindow& window, StateOf<SettingsState> state)
{
    SettingsState& s = state(window);
    const auto look = window.look();
    Frame fr { window, s, state, look, window.settings().preferences() };
    const auto& sz = look.sz;
    auto content = ui::div().flex().flex_row().flex_1().min_w(0).min_h(0);
    if (s.page == SettingsPage::Shortcuts) {
        // The shortcut list scrolls by itself and takes the whole width.
        content.child(page_element(fr));
    } else {
        content.child(
            components::scroll_column("settings_page")
                .child(ui::div().flex().flex_col().max_w(sz(680)).gap(sz(26)).p(sz(28)).child(
                    page_element(fr))));
    }
    return ui::into_element(ui::div()
                                .id("settings")
                                .flex()
                                .flex_row()
                                .flex_1()
                                .min_w(0)
                                .min_h(0)
                                .child(navigation(fr))
                                .child(std::move(content)));
}

void show_settings_page(VaultWindow& window, SettingsState& state, SettingsPage page)
{
    state.page = page;
    state.font_menu_open = false;
    state.by_keys = false;
    window.show_page(VaultPage::Settings);
    window.redraw();
}

Page page(StateOf<SettingsState> state)
{
    Page p;
    p.id = VaultPage::Settings;
    p.label = "Settings";
    p.icon = "icons/settings.svg";
    p.command = "settings";
    p.render = [state](VaultWindow& w) { return render_settings(w, state); };
    return p;
}

} // namespace tarvo_ui::view::vault::settings
