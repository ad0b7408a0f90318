// The settings pages of preferences, workspaces, snippet sorting, linked apps, devices, updates
// and the about page. Each reads the window's preferences on every render and changes them only
// through the window.

#include "tarvo-core/model/snippet.hpp"
#include "tarvo-state/links.hpp"
#include "tarvo-state/snippets.hpp"
#include "tarvo-state/terminal_themes.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/tray/tray.hpp"
#include "tarvo-ui/updates/controller.hpp"
#include "tarvo-ui/view/vault/settings/handlers.hpp"
#include "tarvo-ui/view/vault/settings/theme_preview.hpp"
#include "ui/platform.hpp"
#include "widget-kit/theme/font_preferences.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <map>

namespace tarvo_ui::view::vault::settings {

namespace {

    using components::col;
    namespace sp = tarvo_state::settings_page;
    namespace tt = tarvo_state::terminal_themes;
    namespace model = tarvo_core::model;
    using tarvo_state::session::CursorShape;
    using tarvo_state::session::WorkspaceLayout;

    constexpr const char* DEFAULT_DOT = "#4b9fd5";

    void stop(const ui::MouseDownEvent&, ui::Window&, ui::App& app)
    {
        app.stop_propagation();
    }

    std::shared_ptr<spdlog::logger> view_log()
    {
        auto log = spdlog::get("tarvo_ui::view");
        return log ? log : spdlog::default_logger();
    }

    ui::Div page_column(const components::Look& look)
    {
        return ui::div().flex().flex_col().gap(look.sz(26));
    }

    // ----- appearance -----

    struct Presets {
        std::array<std::string_view, 6> accent_dark, accent_light, background_dark,
            background_light;
    };
    const Presets& presets()
    {
        static const Presets p = [] {
            Presets out;
            for (std::size_t i = 0; i < 6; ++i) {
                out.accent_dark[i] = theme::accent_presets()[i].dark;
                out.accent_light[i] = theme::accent_presets()[i].light;
                out.background_dark[i] = theme::window_background_presets()[i].dark;
                out.background_light[i] = theme::window_background_presets()[i].light;
            }
            return out;
        }();
        return p;
    }

    std::optional<std::size_t> preset_index(std::string_view stored, bool dark)
    {
        const auto& p = presets();
        sp::PresetLists lists { dark ? p.accent_dark : p.accent_light,
            dark ? p.accent_light : p.accent_dark, dark ? p.background_dark : p.background_light,
            dark ? p.background_light : p.background_dark };
        return sp::swatch_index(sp::lowered(stored), lists);
    }

    ui::Div swatch_row(const Frame& fr, const std::array<std::string_view, 6>& colours,
        const char* prefix, std::optional<std::size_t> selected, bool round,
        void (*choose)(UiSession&, std::string_view))
    {
        const auto& [t, sz] = fr.look;
        const auto tints = theme::tints(t);
        auto row = ui::div().flex().flex_row().flex_none().items_center().gap(sz(10));
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const bool on = selected == i;
            auto swatch
                = ui::div()
                      .id(ui::ElementId(prefix, static_cast<std::int64_t>(i)))
                      .flex()
                      .items_center()
                      .justify_center()
                      .w(sz(round ? 24 : 34))
                      .h(sz(24))
                      .rounded(sz(round ? 12 : 6))
                      .border(2)
                      .border_color(col(on ? t.foreground.emphasis : t.stroke.control))
                      .bg(col(theme::hex(colours[i])))
                      .cursor_pointer()
                      .on_mouse_down(ui::MouseButton::Left, stop)
                      .on_click(on_prefs(fr, [choose, hex = std::string(colours[i])](UiSession& s) {
                          choose(s, hex);
                      }));
            if (on)
                swatch.child(components::icon(fr.look, "icons/check.svg",
                    round ? tints.on_accent : t.foreground.emphasis, 12));
            row.child(std::move(swatch));
        }
        return row;
    }

    ui::Div selection_mark(const components::Look& look, bool on)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(14))
            .rounded_full()
            .border(1)
            .border_color(col(on ? t.accent.solid : t.stroke.control))
            .when(on, [&](ui::Div d) {
                return std::move(d).child(
                    ui::div().size(sz(7)).rounded_full().bg(col(t.accent.solid)));
            });
    }

    ui::Div choice_row(const components::Look& look, ui::ElementId id, bool selected)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(12))
            .h(sz(40))
            .px(sz(10))
            .rounded(sz(8))
            .border(1)
            .border_color(col(selected ? t.accent.solid : t.stroke.default_))
            .cursor_pointer()
            .when(selected,
                [&](ui::Div d) { return std::move(d).bg(col(t.interaction.selected_background)); })
            .when(!selected,
                [&](ui::Div d) {
                    return std::move(d).hover(
                        [h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); });
                })
            .on_mouse_down(ui::MouseButton::Left, stop);
    }

    ui::Div scheme_list(const Frame& fr)
    {
        const auto& [t, sz] = fr.look;
        const bool dark = t.dark;
        const std::string& current = dark ? fr.prefs.dark_scheme : fr.prefs.light_scheme;
        auto list = ui::div().flex().flex_col().gap(sz(4)).pt(sz(8));
        const auto& schemes = theme::color_schemes();
        for (std::size_t i = 0; i < schemes.size(); ++i) {
            const auto& scheme = schemes[i];
            const bool selected = scheme.id == current && scheme.dark == dark;
            auto own
                = theme::schemed(theme::bundle(scheme.dark, theme::SystemAppearance::Dark), scheme);
            auto preview = ui::div()
                               .flex()
                               .flex_row()
                               .flex_none()
                               .gap(sz(3))
                               .p(sz(4))
                               .rounded(sz(6))
                               .border(1)
                               .border_color(col(own.stroke.control))
                               .bg(col(own.surface.canvas))
                               .child(ui::div().size(sz(12)).bg(col(own.surface.panel)))
                               .child(ui::div().size(sz(12)).bg(col(own.surface.raised)));
            list.child(choice_row(
                fr.look, ui::ElementId("app_scheme", static_cast<std::int64_t>(i)), selected)
                           .on_click(on_prefs(fr,
                               [id = std::string(scheme.id), is_dark = scheme.dark](UiSession& s) {
                                   (is_dark ? s.dark_scheme : s.light_scheme) = id;
                                   s.window_theme = is_dark ? "dark" : "light";
                               }))
                           .child(std::move(preview))
                           .child(ui::div()
                                      .flex()
                                      .flex_col()
                                      .flex_1()
                                      .min_w(0)
                                      .child(ui::div()
                                                 .text_size(sz(13))
                                                 .text_color(col(t.foreground.primary))
                                                 .child(std::string(scheme.label)))
                                      .child(components::caption(fr.look,
                                          fmt::format("{} \u00B7 {}",
                                              scheme.dark ? "Dark" : "Light", scheme.description))))
                           .child(selection_mark(fr.look, selected)));
        }
        return list;
    }

    // ----- terminal -----

    ui::Div size_button(const Frame& fr, const char* id, const char* glyph, bool dimmed, bool up)
    {
        const auto& [t, sz] = fr.look;
        return ui::div()
            .id(id)
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(26))
            .rounded(sz(6))
            .border(1)
            .border_color(col(t.stroke.control))
            .text_size(sz(14))
            .text_color(col(dimmed ? t.foreground.placeholder : t.foreground.primary))
            .cursor_pointer()
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .on_mouse_down(ui::MouseButton::Left, stop)
            .on_click(on_prefs(fr,
                [up](UiSession& s) {
                    s.terminal_font_size = sp::font_size_step(s.terminal_font_size, up);
                }))
            .child(glyph);
    }

    ui::Div font_control(const Frame& fr)
    {
        const auto& [t, sz] = fr.look;
        auto prefs = widget_kit::font_preferences::current(fr.w.app());
        const std::string family
            = fr.prefs.terminal_font_family.value_or(prefs.terminal_font_family);
        auto stack = ui::div().flex().flex_col().flex_none().items_end().gap(sz(6));
        stack.child(ui::div()
                        .id("terminal_font")
                        .flex()
                        .flex_row()
                        .items_center()
                        .justify_center()
                        .gap(sz(6))
                        .h(sz(30))
                        .px(sz(12))
                        .rounded(sz(8))
                        .border(1)
                        .border_color(col(t.stroke.control))
                        .text_size(sz(12.5F))
                        .text_color(col(t.foreground.primary))
                        .cursor_pointer()
                        .on_mouse_down(ui::MouseButton::Left, stop)
                        .on_click(on_page(fr,
                            [](VaultWindow& w, SettingsState& s) {
                                s.font_menu_open = !s.font_menu_open;
                                w.redraw();
                            }))
                        .child(widget_kit::font_preferences::display_label(family) + "  \u25BE"));
        if (!fr.s.font_menu_open)
            return stack;
        const auto& catalog
            = widget_kit::font_preferences::font_option_catalog(fr.w.app().text_system());
        static const std::vector<std::string> NO_FAMILIES;
        const auto& families
            = catalog.terminal_font_options ? *catalog.terminal_font_options : NO_FAMILIES;
        auto menu = ui::div()
                        .id("terminal_font_menu")
                        .flex()
                        .flex_col()
                        .w(sz(240))
                        .max_h(sz(220))
                        .overflow_y_scroll()
                        .gap(sz(2))
                        .p(sz(4))
                        .rounded(sz(8))
                        .border(1)
                        .border_color(col(t.stroke.control))
                        .bg(col(t.surface.raised));
        for (std::size_t i = 0; i < families.size(); ++i) {
            const std::string& entry = families[i];
            auto row
                = ui::div()
                      .id(ui::ElementId("terminal_font_option", static_cast<std::int64_t>(i)))
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(12))
                      .h(sz(32))
                      .px(sz(12))
                      .rounded(sz(6))
                      .text_size(sz(13))
                      .text_color(col(t.foreground.primary))
                      .cursor_pointer()
                      .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                      .on_mouse_down(ui::MouseButton::Left, stop)
                      .on_click(on_page(fr,
                          [entry](VaultWindow& w, SettingsState& s) {
                              s.font_menu_open = false;
                              auto chosen = widget_kit::font_preferences::current(w.app());
                              chosen.terminal_font_family = entry;
                              w.app().set_global(std::move(chosen));
                              w.settings().change_preferences(
                                  [&](UiSession& p) { p.terminal_font_family = entry; });
                          }))
                      .child(ui::div().flex_1().min_w(0).truncate().child(
                          widget_kit::font_preferences::display_label(entry)));
            if (entry == family)
                row.child("\u2713");
            menu.child(std::move(row));
        }
        stack.child(std::move(menu));
        return stack;
    }

    ui::Div theme_list(const Frame& fr)
    {
        const auto& [t, sz] = fr.look;
        auto list = ui::div().flex().flex_col().gap(sz(4)).pt(sz(8));
        auto themes = tt::themes();
        for (std::size_t i = 0; i < themes.size(); ++i) {
            const auto& theme = themes[i];
            const bool selected = theme.id == fr.prefs.terminal_theme;
            list.child(
                choice_row(fr.look, ui::ElementId("terminal_theme", static_cast<std::int64_t>(i)),
                    selected)
                    .on_click(on_prefs(
                        fr, [id = std::string(theme.id)](UiSession& s) { s.terminal_theme = id; }))
                    .child(components::theme_swatch(fr.look, theme))
                    .child(ui::div()
                               .flex()
                               .flex_col()
                               .flex_1()
                               .min_w(0)
                               .child(ui::div()
                                          .text_size(sz(13))
                                          .text_color(col(t.foreground.primary))
                                          .child(std::string(theme.name)))
                               .child(components::caption(fr.look, theme.source)))
                    .child(selection_mark(fr.look, selected)));
        }
        return list;
    }

    ui::Div themed_hosts(const Frame& fr)
    {
        const auto& [t, sz] = fr.look;
        auto row = ui::div().flex().flex_row().flex_wrap().gap(sz(8)).pt(sz(8));
        const auto* data = fr.w.vault_data();
        std::int64_t n = 0;
        if (data)
            for (const auto& host : data->hosts) {
                if (!host.theme || host.theme->empty())
                    continue;
                std::string dot = DEFAULT_DOT;
                if (host.group)
                    for (const auto& g : data->groups)
                        if (g.id == *host.group && !g.color.empty())
                            dot = g.color;
                row.child(
                    ui::div()
                        .id(ui::ElementId("themed_host", n++))
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(6))
                        .h(sz(24))
                        .px(sz(9))
                        .rounded(sz(7))
                        .border(1)
                        .border_color(col(t.stroke.control))
                        .text_size(sz(12))
                        .text_color(col(t.foreground.secondary))
                        .cursor_pointer()
                        .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                        .on_mouse_down(ui::MouseButton::Left, stop)
                        .on_click(on_page(fr,
                            [id = host.id](VaultWindow& w, SettingsState&) { w.show_host(id); }))
                        .child(ui::div().size(sz(7)).rounded_full().bg(col(theme::hex(dot))))
                        .child(fmt::format(
                            "{} \u00B7 {}", host.name, tt::theme_by_id(*host.theme).name)));
            }
        if (n == 0)
            row.child(components::caption(fr.look,
                "No host has its own theme yet. Choose one in a host's inspector or from a "
                "session's side panel."));
        return row;
    }

    // ----- updates and about -----

    void open_activity_log(VaultWindow& w)
    {
        auto path = activity_log::path();
        if (!path) {
            w.show_page(VaultPage::Logs);
            w.redraw();
            return;
        }
        std::error_code ec;
        if (!std::filesystem::exists(*path, ec)) {
            std::ofstream created(*path, std::ios::app);
            if (!created)
                view_log()->warn(
                    "activity log {} not created: {}", path->string(), std::strerror(errno));
        }
        ui::open_with_default_app(*path);
    }

} // namespace

ui::Div render_appearance_page(const Frame& fr)
{
    const auto& t = fr.look.theme;
    const bool dark = t.dark;
    auto accent_at = preset_index(fr.prefs.accent, dark);
    auto background_at = preset_index(fr.prefs.window_background, dark);
    const auto& p = presets();
    std::string accent_name
        = accent_at ? theme::accent_presets()[*accent_at].label : std::string("Custom");
    std::string background_name
        = background_at ? theme::window_background_presets()[*background_at].label : "Custom";

    std::vector<components::Segment> modes;
    for (const auto& c : sp::window_themes())
        modes.push_back({ std::string(c.label),
            on_prefs(fr, [key = std::string(c.value)](UiSession& s) { s.window_theme = key; }),
            fr.prefs.window_theme == c.value });

    auto accent = group(fr.look, "ACCENT");
    accent.child(components::setting_row(fr.look, "Accent \u00B7 " + accent_name,
        "Buttons, selection and the terminal caret.",
        ui::into_element(swatch_row(fr, dark ? p.accent_dark : p.accent_light, "accent_swatch",
            accent_at, true, [](UiSession& s, std::string_view hex) { s.accent = hex; }))));
    accent.child(components::setting_row(fr.look, "Window background \u00B7 " + background_name,
        "Behind the panels and the vault. Default is the theme's own canvas.",
        ui::into_element(swatch_row(fr, dark ? p.background_dark : p.background_light,
            "background_swatch", background_at, false,
            [](UiSession& s, std::string_view hex) { s.window_background = hex; }))));
    accent.child(components::setting_row(fr.look, "Theme",
        "Dark is the design; Automatic follows the system.",
        ui::into_element(components::segmented(fr.look, "window_theme", std::move(modes)))));

    auto schemes = group(fr.look, "COLOUR SCHEME");
    schemes.child(components::caption(fr.look,
        "How the window's panels, strips and rows are painted. Picking a dark scheme switches to "
        "Dark, a light one to Light; Automatic keeps one of each."));
    schemes.child(scheme_list(fr));

    return page_column(fr.look)
        .child(components::page_heading(fr.look, "Appearance",
            "Window colours used across Torvane. Terminal colours come from themes, under "
            "Terminal."))
        .child(render_theme_preview(fr))
        .child(std::move(accent))
        .child(std::move(schemes));
}

ui::Div render_terminal_page(const Frame& fr)
{
    const auto& sz = fr.look.sz;
    const float size = fr.prefs.terminal_font_size;
    auto size_control = ui::div()
                            .flex()
                            .flex_row()
                            .flex_none()
                            .items_center()
                            .gap(sz(8))
                            .child(size_button(fr, "font_size_down", "\u2212", size <= 10, false))
                            .child(ui::div()
                                       .id("font_size_value")
                                       .w(sz(48))
                                       .flex()
                                       .justify_center()
                                       .text_size(sz(12.5F))
                                       .text_color(col(fr.look.theme.foreground.primary))
                                       .child(sp::font_size_text(size)))
                            .child(size_button(fr, "font_size_up", "+", size >= 24, true));

    auto text = group(fr.look, "TEXT");
    text.child(components::setting_row(fr.look, "Font",
        fmt::format("A monospace family installed on {}. Lilex and Fira Code ship with Torvane.",
            sp::THIS_COMPUTER),
        ui::into_element(font_control(fr))));
    text.child(
        components::setting_row(fr.look, "Size", "Every open terminal takes the new size at once.",
            ui::into_element(std::move(size_control))));
    text.child(components::setting_row(fr.look, "Cursor",
        "The shape of the caret; its colour is the accent.",
        ui::into_element(segmented_setting<CursorShape>(fr, "cursor_shape", sp::cursor_shapes(),
            fr.prefs.cursor, [](UiSession& s, CursorShape c) { s.cursor = c; }))));

    auto themes = group(fr.look, "DEFAULT THEME");
    themes.child(components::caption(
        fr.look, "Used by local terminals and by hosts without a theme of their own."));
    themes.child(theme_list(fr));

    auto hosts = group(fr.look, "HOSTS WITH THEIR OWN THEME");
    hosts.child(
        components::caption(fr.look, "These hosts ignore the default. Click one to open Hosts."));
    hosts.child(themed_hosts(fr));

    return page_column(fr.look)
        .child(components::page_heading(fr.look, "Terminal & themes",
            "How every terminal renders. A host or a session can still pick its own theme."))
        .child(render_theme_preview(fr))
        .child(std::move(text))
        .child(std::move(themes))
        .child(std::move(hosts));
}

ui::Div render_workspaces_page(const Frame& fr)
{
    const auto& [t, sz] = fr.look;
    auto building = group(fr.look, "BUILDING");
    building.child(toggle_row(fr, "workspaces_by_drag", "Drag to build",
        "Dropping a tab on a terminal splits it on the side you drop on. Tabs reorder in the tab "
        "bar either way.",
        &UiSession::workspaces_by_drag));
    building.child(components::setting_row(fr.look, "Default layout",
        "How a new workspace arranges its panes. Each workspace can be rearranged from its header.",
        ui::into_element(segmented_setting<WorkspaceLayout>(fr, "workspace_default_layout",
            sp::workspace_layouts(), fr.prefs.workspace_layout,
            [](UiSession& s, WorkspaceLayout l) { s.workspace_layout = l; }))));
    building.child(toggle_row(fr, "workspace_tint", "Tint panes by group",
        "Each pane carries a thin line in its host's group colour.", &UiSession::workspace_tint));
    building.child(toggle_row(fr, "restore_workspaces", "Restore on launch",
        "Reopen the workspaces that were open when Torvane quit.", &UiSession::restore_workspaces));

    auto open = group(fr.look, "OPEN NOW");
    auto list = ui::div().flex().flex_col().gap(sz(4));
    const auto* data = fr.w.vault_data();
    if (!data || data->workspaces.empty()) {
        list.child(components::caption(
            fr.look, "No workspaces yet. Drag one tab onto another to make one.")
                       .pt(sz(8)));
    } else {
        std::int64_t i = 0;
        for (const auto& ws : data->workspaces)
            list.child(ui::div()
                           .id(ui::ElementId("open_workspace", i++))
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(sz(8))
                           .h(sz(36))
                           .px(sz(10))
                           .rounded(sz(8))
                           .border(1)
                           .border_color(col(t.stroke.default_))
                           .child(ui::div().size(sz(8)).rounded_full().bg(
                               col(theme::hex(ws.color.empty() ? DEFAULT_DOT : ws.color))))
                           .child(ui::div()
                                      .flex_1()
                                      .min_w(0)
                                      .truncate()
                                      .text_size(sz(13))
                                      .text_color(col(t.foreground.primary))
                                      .child(ws.name))
                           .child(components::caption(fr.look, sp::panes_text(ws.panes.size()))));
    }
    open.child(std::move(list));
    return page_column(fr.look)
        .child(components::page_heading(
            fr.look, "Workspaces", "Several sessions side by side in one tab."))
        .child(std::move(building))
        .child(std::move(open));
}

ui::Div render_snippet_sorting_page(const Frame& fr)
{
    const auto& [t, sz] = fr.look;
    const auto* data = fr.w.vault_data();
    std::size_t moved = 0;
    std::map<tarvo_core::zemry::CategoryId, std::size_t> buckets;
    if (data) {
        tarvo_core::zemry::Learner none;
        const auto* learner = fr.w.zemry_learner();
        for (const auto& snippet : data->snippets) {
            if (snippet.category_override)
                ++moved;
            ++buckets[tarvo_state::snippets::category_of(snippet, learner ? *learner : none)];
        }
    }
    auto undo = moved == 0
        ? components::disabled_button(fr.look, "Undo moves")
        : action_button(fr.look, "undo_snippet_moves", "Undo moves",
            on_page(fr, [](VaultWindow& w, SettingsState&) {
                const auto* snapshot = w.vault_data();
                auto* vault = w.vault();
                if (!snapshot || !vault)
                    return;
                std::vector<model::Snippet> placed;
                for (const auto& snippet : snapshot->snippets)
                    if (snippet.category_override)
                        placed.push_back(snippet);
                for (auto& snippet : placed) {
                    snippet.category_override.reset();
                    if (auto done = model::update_snippet(*vault, snippet); !done) {
                        w.report_vault_failure(done.error().message());
                        return;
                    }
                }
                w.vault_changed();
                w.set_notice(sp::undo_moves_notice(placed.size()));
                w.redraw();
            }));

    auto zemry = group(fr.look, "ZEMRY");
    zemry.child(toggle_row(fr, "zemry_enabled", "Sort snippets with Zemry",
        "Off, the Snippets view groups by vault group instead.", &UiSession::zemry_enabled));
    zemry.child(toggle_row(fr, "zemry_learns", "Learn from my moves",
        "A snippet you drag to another category teaches Zemry where similar ones go.",
        &UiSession::zemry_learns));
    zemry.child(components::setting_row(
        fr.look, "Manual moves", sp::manual_moves_text(moved), ui::into_element(std::move(undo))));

    auto current = group(fr.look, "CURRENT CATEGORIES");
    current.child(components::caption(fr.look, "Where your snippets sit right now."));
    auto chips = ui::div().flex().flex_row().flex_wrap().gap(sz(8)).pt(sz(8));
    std::int64_t i = 0;
    for (const auto& [category, count] : buckets)
        chips.child(ui::div()
                        .id(ui::ElementId("snippet_category", i++))
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(6))
                        .h(sz(24))
                        .px(sz(9))
                        .rounded(sz(7))
                        .border(1)
                        .border_color(col(t.stroke.control))
                        .text_size(sz(12))
                        .text_color(col(t.foreground.secondary))
                        .cursor_pointer()
                        .hover([c = col(t.foreground.emphasis)](ui::Style& s) { s.text_color(c); })
                        .on_mouse_down(ui::MouseButton::Left, stop)
                        .on_click(on_page(fr,
                            [](VaultWindow& w, SettingsState&) {
                                w.show_page(VaultPage::Snippets);
                                w.redraw();
                            }))
                        .child(ui::div().size(sz(7)).rounded_full().bg(
                            col(theme::hex(tarvo_state::snippets::category_color(category)))))
                        .child(fmt::format("{} \u00B7 {}",
                            tarvo_state::snippets::category_title(category), count)));
    if (buckets.empty())
        chips.child(components::caption(fr.look, "No snippets yet."));
    current.child(std::move(chips));

    return page_column(fr.look)
        .child(ui::div()
                   .flex()
                   .flex_col()
                   .gap(sz(4))
                   .child(ui::div()
                              .text_size(sz(18))
                              .font_weight(600)
                              .text_color(col(t.foreground.emphasis))
                              .child("Snippet sorting"))
                   .child(ui::div()
                              .text_size(sz(12.5F))
                              .text_color(col(t.foreground.secondary))
                              .child(fmt::format(
                                  "Zemry files snippets into categories on {}. Nothing leaves it.",
                                  sp::THIS_COMPUTER))))
        .child(std::move(zemry))
        .child(std::move(current));
}

ui::Div render_mirelock_page(const Frame& fr)
{
    const auto& [t, sz] = fr.look;
    // Mirelock ships only as a macOS app bundle, so this desktop never finds it installed.
    auto connection = group(fr.look, "CONNECTION");
    connection.child(
        ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(12))
            .py(sz(12))
            .border_b(1)
            .border_color(col(t.stroke.default_))
            .child(ui::img("mirelock-icon.png").size(sz(28)).rounded(sz(7)).flex_none())
            .child(ui::div()
                       .flex()
                       .flex_col()
                       .flex_1()
                       .min_w(0)
                       .gap(sz(3))
                       .child(ui::div()
                                  .text_size(sz(13))
                                  .text_color(col(t.foreground.primary))
                                  .child("Mirelock not found"))
                       .child(components::caption(
                           fr.look, "Install Mirelock to open its terminals in Torvane.")))
            .child(pill(fr.look, "Not installed", "#8c98a6", "#141b23")));
    auto handoff = group(fr.look, "HAND-OFF");
    handoff.child(toggle_row(fr, "mirelock_handoff", "Open Mirelock terminals here",
        "A terminal opened from Mirelock becomes a Torvane tab with its branch and folder.",
        &UiSession::mirelock_handoff));
    handoff.child(toggle_row(fr, "mirelock_groups", "Keep Mirelock groups",
        "Handed-off tabs keep the group and colour Mirelock gave them.",
        &UiSession::mirelock_groups));

    auto linked = group(fr.look, "LINKED APPS");
    auto store = tarvo_state::links::LinkStore::load(fr.w.settings().data_dir());
    if (store.apps.empty())
        linked.child(components::caption(fr.look,
            "No app is linked. Mirelock links from its Preferences, under Integrations and "
            "Terminal hosts.")
                         .py(fr.look.sz(10)));
    std::int64_t i = 0;
    for (const auto& app : store.apps)
        linked.child(components::setting_row(fr.look, app.name, fmt::format("{} vault", app.vault),
            ui::into_element(action_button(fr.look, "unlink_app", "Unlink",
                on_page(fr, [client = app.client](VaultWindow& w, SettingsState&) {
                    auto dir = w.settings().data_dir();
                    auto links = tarvo_state::links::LinkStore::load(dir);
                    auto before = links.apps.size();
                    std::erase_if(links.apps, [&](const auto& a) { return a.client == client; });
                    if (links.apps.size() != before)
                        if (auto saved = tarvo_state::links::LinkStore::save(links, dir); !saved)
                            view_log()->warn("links not saved: {}", saved.error().text);
                    tray::refresh(w.app(), dir);
                    w.redraw();
                })).id(ui::ElementId("unlink_app", i++)))));

    return page_column(fr.look)
        .child(components::page_heading(fr.look, "Mirelock",
            "Mirelock opens its branch terminals in Torvane when both are installed."))
        .child(std::move(connection))
        .child(std::move(handoff))
        .child(std::move(linked));
}

ui::Div render_devices_page(const Frame& fr)
{
    auto phone = group(fr.look, "PHONE");
    phone.child(components::setting_row(fr.look, "Send to a phone",
        "A looping QR code for Torvane on iPhone, unlocked with a one-time code.",
        ui::into_element(action_button(fr.look, "devices_send_phone", "Send to a phone\u2026",
            on_page(
                fr, [](VaultWindow& w, SettingsState&) { w.settings().open_phone_dialog(); })))));
    auto computer = group(fr.look, "ANOTHER COMPUTER");
    computer.child(components::setting_row(fr.look, "Export vaults to a file",
        "An encrypted .tvvault file for Torvane on Mac, Windows or Linux.",
        ui::into_element(action_button(fr.look, "devices_export", "Export\u2026",
            on_page(
                fr, [](VaultWindow& w, SettingsState&) { w.settings().open_export_dialog(); })))));
    computer.child(components::setting_row(fr.look, "Import from a file",
        "Opens a .tvvault file. You can also drop one on the window.",
        ui::into_element(action_button(fr.look, "devices_import", "Import\u2026",
            on_page(
                fr, [](VaultWindow& w, SettingsState&) { w.settings().choose_import_file(); })))));
    auto column = page_column(fr.look)
                      .child(components::page_heading(fr.look, "Devices",
                          "Move vaults to your phone or to another computer. Session logs and "
                          "workspaces stay on this one."))
                      .child(std::move(phone))
                      .child(std::move(computer));
    // The last import's result, until another dialog opens.
    if (const auto notice = fr.w.settings().devices_notice())
        column = std::move(column).child(
            ui::div()
                .id("devices_notice")
                .text_size(fr.look.sz(12))
                .text_color(components::col(fr.look.theme.status.success.foreground))
                .child(*notice));
    return column;
}

namespace {

    // A click that runs `f` on the application's update controller.
    template <class F> components::ClickHandler on_updates(F f)
    {
        return [f = std::move(f)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            if (auto c = updates::controller(app))
                c->update(app, [&](updates::UpdateController& u, auto& cx) { f(u, cx); });
        };
    }

    ui::AnyElement update_action(const Frame& fr, const updates::UpdateState& state)
    {
        const auto& look = fr.look;
        if (std::holds_alternative<updates::Checking>(state))
            return ui::into_element(components::disabled_button(look, "Checking\u2026"));
        if (std::holds_alternative<updates::Downloading>(state))
            return ui::into_element(components::disabled_button(look, "Downloading\u2026"));
        if (std::holds_alternative<updates::Available>(state))
            return ui::into_element(action_button(look, "download_update", "Download",
                on_updates([](updates::UpdateController& u, auto& cx) { u.download(cx); })));
        if (std::holds_alternative<updates::Ready>(state))
            return ui::into_element(action_button(look, "restart_to_update", "Restart to update",
                on_updates(
                    [](updates::UpdateController& u, auto& cx) { u.restart_to_update(cx); })));
        return ui::into_element(action_button(look, "check_for_updates", "Check now",
            on_updates([](updates::UpdateController& u, auto& cx) { u.check_now(cx); })));
    }

    // The About header's second line: the controller's state line, "Up to date." without one.
    std::string about_state_line(const Frame& fr)
    {
        auto& app = fr.w.app();
        auto controller = updates::controller(app);
        if (!controller)
            return "Up to date.";
        const auto& c = controller->read(app);
        return updates::state_line(c.state(), c.running());
    }

} // namespace

ui::Div render_updates_page(const Frame& fr)
{
    auto& app = fr.w.app();
    auto controller = updates::controller(app);
    if (!controller)
        return page_column(fr.look).child(
            components::caption(fr.look, "Updates are not available in this build."));
    const auto& c = controller->read(app);
    std::optional<ui::Duration> elapsed;
    if (auto at = c.last_check())
        elapsed = app.now() - *at;
    const std::string running
        = c.running() ? c.running()->to_string() : std::string(updater::config::program_version());
    auto build = group(fr.look, "THIS BUILD");
    build.child(components::setting_row(fr.look, "Version",
        fmt::format("Channel: {}. Last check: {}.", "Stable", updates::last_check_text(elapsed)),
        ui::into_element(ui::div()
                             .font_family(components::MONO_FAMILY)
                             .text_size(fr.look.sz(12.5F))
                             .text_color(col(fr.look.theme.foreground.primary))
                             .child(running))));
    build.child(components::setting_row(fr.look, "Status",
        updates::state_line(c.state(), c.running()), update_action(fr, c.state())));
    return page_column(fr.look)
        .child(components::page_heading(fr.look, "Updates",
            "Torvane looks for a newer build shortly after launch and every six hours. A "
            "downloaded build is installed when you restart or quit."))
        .child(std::move(build));
}

ui::Div render_about_page(const Frame& fr)
{
    const auto& [t, sz] = fr.look;
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(sz(14))
                      .child(ui::img("torvane-icon.png").size(sz(44)).flex_none())
                      .child(ui::div()
                                 .flex()
                                 .flex_col()
                                 .gap(sz(3))
                                 .child(ui::div()
                                            .text_size(sz(18))
                                            .font_weight(600)
                                            .text_color(col(t.foreground.emphasis))
                                            .child(fmt::format(
                                                "Torvane {}", updater::config::program_version())))
                                 .child(components::caption(fr.look, about_state_line(fr))));
    auto machine = group(fr.look, "THIS MAC");
    machine.child(components::setting_row(fr.look, "Activity log",
        fmt::format("Connections, host keys, transfers and port forwards on {}. {}",
            sp::THIS_COMPUTER, sp::log_summary(activity_log::path())),
        ui::into_element(action_button(fr.look, "open_activity_log", "Open log",
            on_page(fr, [](VaultWindow& w, SettingsState&) { open_activity_log(w); })))));
    machine.child(components::setting_row(fr.look, "Reset preferences",
        "Appearance, terminal and workspace settings go back to their defaults. The vault is not "
        "touched.",
        ui::into_element(action_button(
            fr.look, "reset_preferences", "Reset", on_page(fr, [](VaultWindow& w, SettingsState&) {
                w.ask_confirm("Reset preferences?",
                    fmt::format("Every setting on {} returns to its default. Hosts, keys and "
                                "snippets in the vault stay as they are.",
                        sp::THIS_COMPUTER),
                    "Reset", [](VaultWindow& win) {
                        win.settings().change_preferences(
                            [](UiSession& s) { s = sp::reset_preferences(s); });
                        win.set_notice("Preferences reset.");
                        win.redraw();
                    });
            })))));
    return page_column(fr.look).child(std::move(header)).child(std::move(machine));
}

} // namespace tarvo_ui::view::vault::settings
