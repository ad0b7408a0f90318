// The Settings page's frame: the navigation column, the content column with the page chosen,
// and the row builders the pages share.

#include "tarvo-ui/view/vault/settings/render.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::settings {

namespace {

    using components::col;
    namespace sp = tarvo_state::settings_page;

    // Builds one row of the navigation column. The row keeps no selection of its own: it compares
    // its page with the current one on each build, and a click hands its page to the show action,
    // so the highlight moves when the page is drawn again with a new current page.
    ui::AnyElement nav_entry(
        const Look& look, SettingsPage current, SettingsPage page, const SettingsActions& a)
    {
        const auto& [t, sz] = look;
        const bool selected = current == page;
        // The label serves as both the element id and the visible text, so two pages with the same
        // label would also share an id in this column.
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
                .on_click(click<SettingsPage>(a.show, page))
                .child(label));
    }

    // Every entry is built from the same current page, so at most one is highlighted as long as
    // all_pages lists each page once. The heading and the closing caption are children of the same
    // column but have no click handler.
    ui::Div navigation(const Look& look, SettingsPage current, const SettingsActions& a)
    {
        const auto& [t, sz] = look;
        // One choice: the arrows move between the entries, Return or Space shows the page.
        auto nav = ui::div()
                       .id("settings_nav")
                       .choice()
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
            nav.child(nav_entry(look, current, page, a));
        // An empty element that grows takes up the free height, which pushes the caption below it
        // to the bottom of the column. It has to stay between the last entry and the caption.
        nav.child(ui::div().flex_1());
        nav.child(components::caption(look,
            fmt::format("Appearance and terminal settings stay on {}. Hosts, keys and "
                        "snippets live in your vault.",
                sp::THIS_COMPUTER))
                      .px(sz(8)));
        return nav;
    }

    // Picks the builder for the page in the data. The switch has no default branch, so a compiler
    // that warns about unhandled enumerators can point here when a page is added.
    ui::Div page_element(const Look& look, const SettingsData& d, const SettingsActions& a)
    {
        switch (d.page) {
        case SettingsPage::Appearance:
            return render_appearance_page(look, d, a);
        case SettingsPage::Terminal:
            return render_terminal_page(look, d, a);
        case SettingsPage::Workspaces:
            return render_workspaces_page(look, d, a);
        case SettingsPage::SnippetSorting:
            return render_snippet_sorting_page(look, d, a);
        case SettingsPage::Mirelock:
            return render_mirelock_page(look, d, a);
        case SettingsPage::Shortcuts:
            return render_shortcuts_page(look, d, a);
        case SettingsPage::Security:
            return render_security_page(look, d, a);
        case SettingsPage::Devices:
            return render_devices_page(look, d, a);
        case SettingsPage::Updates:
            return render_updates_page(look, d, a);
        case SettingsPage::About:
            return render_about_page(look, d, a);
        }
        // Reached only when the value matches none of the cases above, for example an integer cast
        // to the enum. Appearance is also the page that SettingsData starts with.
        return render_appearance_page(look, d, a);
    }

} // namespace

ui::Div page_column(const components::Look& look)
{
    return ui::div().flex().flex_col().gap(look.sz(26));
}

ui::Div group(const components::Look& look, std::string_view title)
{
    return ui::div()
        .flex()
        .flex_col()
        .gap(look.sz(2))
        .child(components::field_label(look, title).pb(look.sz(4)));
}

// Draws the state it is given and holds none: a click only runs the handler, and the knob moves
// when the row is built again with a new value. The track is 34 by 18 with a padding of 2, which
// leaves 30 by 14 inside. The knob of 14 fills that height and has 16 of travel, from the start of
// the row when off to its end when on.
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
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(std::move(on_click))
        .child(ui::div().size(sz(14)).rounded_full().bg(
            col(on ? tints.toggle_knob : t.foreground.secondary)));
}

ui::Div toggle_row(const Look& look, const SettingsData& d, const SettingsActions& a,
    std::string id, std::string_view label, std::string_view description, bool UiSession::*field)
{
    // With no preferences loaded the switch is drawn as off, and the null test must come first
    // because the member access dereferences the pointer.
    const bool on = d.prefs && d.prefs->*field;
    // The edit flips the value found in the session at the time it runs, not the one drawn. A row
    // drawn as on whose preference has since become false would therefore turn it on again. The
    // member pointer is captured by value, which lets one builder serve every bool preference.
    auto control = switch_control(
        look, std::move(id), on, on_prefs(a, [field](UiSession& s) { s.*field = !(s.*field); }));
    return components::setting_row(look, label, description, ui::into_element(std::move(control)));
}

// Both colours go through theme::hex on every build, so callers pass colour text and not theme
// tokens. The text is copied into a string, and the view need not outlive the call.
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

ui::Div action_button(const Look& look, std::string id, std::string_view label, Action action)
{
    return components::button(look, std::move(id), label, true, click(std::move(action)));
}

components::ClickHandler on_prefs(const SettingsActions& actions, Edit edit)
{
    // The handler keeps its own copies of the change action and the edit, since it runs on a later
    // click when the actions struct passed by reference may no longer exist.
    return [change = actions.change, edit = std::move(edit)](
               const ui::ClickEvent&, ui::Window&, ui::App& app) {
        // Calling an empty std::function throws, so an unset change action turns the click into a
        // no-op.
        if (change)
            change(app, edit);
    };
}

ui::AnyElement render_settings_page(
    const Look& look, const SettingsData& d, const SettingsActions& a)
{
    const auto& [t, sz] = look;
    // The zero minimum sizes let this row shrink below the natural size of its content. Without
    // them a long page could stretch the frame instead of scrolling inside it.
    auto content = ui::div().flex().flex_row().flex_1().min_w(0).min_h(0);
    if (d.page == SettingsPage::Shortcuts) {
        // The shortcut list scrolls by itself and takes the whole width.
        content.child(page_element(look, d, a));
    } else {
        // The column is limited to a width of 680, and its gap of 26 matches the one page_column
        // puts between groups, so the notice is spaced like one more group.
        auto column = ui::div().flex().flex_col().max_w(sz(680)).gap(sz(26)).p(sz(28));
        // A change that session.json did not take stays in sight above every section.
        if (d.unsaved)
            column.child(ui::div()
                             .id("settings_unsaved")
                             .px(sz(12))
                             .py(sz(8))
                             .rounded(sz(8))
                             .text_size(sz(12.5F))
                             .bg(col(t.status.danger.background))
                             .text_color(col(t.status.danger.foreground))
                             .child(*d.unsaved));
        // The page is appended after the optional notice, which keeps the notice on top. Both are
        // in the scrolled column and move together.
        content.child(components::scroll_column("settings_page")
                          .child(column.child(page_element(look, d, a))));
    }
    // Tab reaches every control of the navigation and the page, in the order they are drawn.
    return ui::into_element(ui::div()
                                .id("settings")
                                .tab_scope(components::focus_ring(look.theme))
                                .flex()
                                .flex_row()
                                .flex_1()
                                .min_w(0)
                                .min_h(0)
                                .child(navigation(look, d.page, a))
                                .child(std::move(content)));
}

} // namespace tarvo_ui::view::vault::settings
