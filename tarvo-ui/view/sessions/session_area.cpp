#include "tarvo-ui/view/sessions/session_area.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/ssh/error.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/sessions/paste.hpp"

#include <cstdlib>
#include <filesystem>

namespace tarvo_ui::view::sessions {

namespace {

    using widget_kit::theme::AppTheme;
    ui::Hsla c(ui::Rgba rgba)
    {
        return ui::to_hsla(rgba);
    }
    ui::Hsla hex(std::string_view text)
    {
        unsigned v = 0;
        for (char ch : text.substr(text.starts_with('#') ? 1 : 0))
            v = v * 16
                + unsigned(std::isdigit(static_cast<unsigned char>(ch))
                        ? ch - '0'
                        : (std::tolower(ch) - 'a' + 10));
        return ui::rgb(v);
    }

    using components::Look;

    ui::Div tile(const Look& l, std::string text, std::string_view fg, std::string_view bg,
        std::string_view border)
    {
        return ui::div()
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(l.sz(22))
            .rounded(l.sz(6))
            .border(1)
            .border_color(hex(border))
            .bg(hex(bg))
            .text_color(hex(fg))
            .text_size(l.sz(10))
            .font_weight(600)
            .font_family("IBM Plex Mono")
            .child(ui::text(std::move(text)));
    }

    ui::Div mono(const Look& l, std::string text)
    {
        return ui::div()
            .font_family("IBM Plex Mono")
            .text_size(l.sz(11.5f))
            .text_color(c(l.theme.foreground.secondary))
            .whitespace_nowrap()
            .child(ui::text(std::move(text)));
    }

    ui::Div action_button(
        const Look& l, ui::ElementId id, std::string label, std::function<void(ui::App&)> click)
    {
        bool dark = l.theme.dark;
        auto b = ui::div()
                     .id(std::move(id))
                     .flex()
                     .items_center()
                     .justify_center()
                     .gap(l.sz(6))
                     .h(l.sz(30))
                     .px(l.sz(12))
                     .rounded(l.sz(8))
                     .cursor_pointer()
                     .text_size(l.sz(12.5f))
                     .font_weight(500)
                     .bg(hex(dark ? "#1f5f8b" : "#2283e8"))
                     .text_color(hex(dark ? "#e6f3fc" : "#ffffff"))
                     .border(1)
                     .border_color(hex(dark ? "#3a7fae" : "#1f7ae0"))
                     .hover([dark](ui::Style& st) { st.bg(hex(dark ? "#1e3e59" : "#1667c4")); })
                     .child(ui::text(std::move(label)));
        b.on_click([click = std::move(click)](
                       const ui::ClickEvent&, ui::Window&, ui::App& app) { click(app); });
        return b;
    }

    ui::Div banner(const Look& l, ui::Hsla colour)
    {
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(l.sz(10))
            .px(l.sz(14))
            .py(l.sz(8))
            .bg(c(l.theme.surface.raised))
            .border_b(1)
            .border_color(c(l.theme.stroke.default_))
            .text_size(l.sz(12.5f))
            .text_color(colour);
    }

    ui::Div header_row(const Look& l)
    {
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(l.sz(10))
            .h(l.sz(38))
            .px(l.sz(14))
            .bg(c(l.theme.surface.chrome))
            .border_b(1)
            .border_color(c(l.theme.stroke.default_));
    }

    ui::Div title_text(const Look& l, const std::string& title)
    {
        return ui::div()
            .text_size(l.sz(13))
            .font_weight(500)
            .text_color(c(l.theme.foreground.emphasis))
            .whitespace_nowrap()
            .child(ui::text(title));
    }

    /// Runs `f` on the tab later, through the window's weak handle.
    std::function<void(ui::App&)> on_tab(
        SessionWindow& window, TabId id, std::function<void(SessionWindow&, SessionTab&)> f)
    {
        return [ref = window.weak(), id, f = std::move(f)](ui::App& app) {
            ref(app, [&](SessionWindow& w) {
                if (auto* t = w.tab(id))
                    f(w, *t);
            });
        };
    }

    ui::Div side_panel_toggle(SessionWindow& window, const Look& l)
    {
        bool open = window.side_panel();
        auto b = ui::div()
                     .id("toggle_side_panel")
                     .flex()
                     .items_center()
                     .justify_center()
                     .size(l.sz(28))
                     .rounded(l.sz(7))
                     .cursor_pointer()
                     .when(open,
                         [&](ui::Div d) { return d.bg(c(l.theme.interaction.hover_background)); })
                     .hover([bg = c(l.theme.interaction.hover_background)](
                                ui::Style& st) { st.bg(bg); })
                     .child(ui::svg()
                                .path("icons/panel_right.svg")
                                .size(l.sz(15))
                                .flex_none()
                                .text_color(c(open ? l.theme.foreground.primary
                                                   : l.theme.foreground.secondary)));
        b.on_click([ref = window.weak()](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            ref(app, [](SessionWindow& w) {
                w.side_panel() = !w.side_panel();
                w.redraw();
            });
        });
        return b;
    }

    ui::AnyElement render_header(SessionWindow& window, const SessionTab& tab, const Look& l)
    {
        namespace themes = tarvo_state::terminal_themes;
        auto row = header_row(l);
        if (const auto* local = tab.kind.as<TabKind::Local>()) {
            row.child(tile(l, ">_", "#6cb6e8", "#0f1d29", "#1f3a50"));
            row.child(title_text(l, tab.title));
            row.child(mono(l, display_dir(local->cwd) + " \u00b7 " + shell_name()));
            if (auto origin = origin_name(local->from))
                row.child(ui::div()
                              .flex()
                              .items_center()
                              .gap(l.sz(6))
                              .h(l.sz(22))
                              .px(l.sz(8))
                              .rounded(l.sz(6))
                              .bg(c(l.theme.accent.subtle_background))
                              .text_size(l.sz(11.5f))
                              .text_color(c(l.theme.accent.foreground))
                              .child(ui::text("Opened from " + *origin))
                              .child(mono(l, window.chord_label("new-tab"))));
            if (local->branch)
                row.child(ui::div()
                              .flex()
                              .items_center()
                              .gap(l.sz(5))
                              .font_family("IBM Plex Mono")
                              .text_size(l.sz(11.5f))
                              .text_color(c(l.theme.foreground.secondary))
                              .child(ui::svg().path("icons/branch.svg").size(l.sz(11)))
                              .child(ui::text(*local->branch)));
        } else if (const auto* ssh = tab.kind.as<TabKind::Ssh>()) {
            std::optional<std::string_view> hint;
            if (const auto* data = window.vault_data(); data && ssh->host)
                for (const auto& h : data->hosts)
                    if (h.id == *ssh->host && h.os_hint)
                        hint = *h.os_hint;
            const auto& os = themes::os_tile(hint);
            row.child(tile(l, std::string(os.badge), os.text_color, os.fill, os.border));
            row.child(title_text(l, tab.title));
            row.child(mono(l, ssh->label));
        } else if (const auto* serial = tab.kind.as<TabKind::Serial>()) {
            const auto& os = themes::os_tile(std::string_view("serial"));
            row.child(tile(l, std::string(os.badge), os.text_color, os.fill, os.border));
            row.child(title_text(l, tab.title));
            row.child(mono(l, serial->serial.label));
        }
        row.child(ui::div().flex_1());
        if (const auto* serial = tab.kind.as<TabKind::Serial>()) {
            // A pill: filled in the highlight colours while its line is raised.
            auto line_button = [&](const char* id, const char* label, bool on,
                                   SerialControl control) {
                auto pill
                    = ui::div()
                          .id(id)
                          .flex()
                          .items_center()
                          .justify_center()
                          .h(l.sz(22))
                          .px(l.sz(8))
                          .rounded(l.sz(6))
                          .font_family("IBM Plex Mono")
                          .text_size(l.sz(11))
                          .cursor_pointer()
                          .border(1)
                          .border_color(c(on ? l.theme.accent.foreground : l.theme.stroke.control))
                          .text_color(
                              c(on ? l.theme.accent.foreground : l.theme.foreground.secondary))
                          .when(on,
                              [&](ui::Div d) { return d.bg(c(l.theme.accent.subtle_background)); })
                          .hover([bg = c(l.theme.interaction.hover_background)](
                                     ui::Style& st) { st.bg(bg); })
                          .child(ui::text(label));
                auto click = on_tab(window, tab.id, [control](SessionWindow& w, SessionTab& t) {
                    w.serial_control(t.id, control);
                });
                pill.on_click(
                    [click](const ui::ClickEvent&, ui::Window&, ui::App& app) { click(app); });
                return pill;
            };
            row.child(
                ui::div()
                    .flex()
                    .items_center()
                    .gap(l.sz(6))
                    .child(line_button("serial_break", "Break", false, SerialControl::Break))
                    .child(line_button("serial_dtr", "DTR", serial->serial.dtr, SerialControl::Dtr))
                    .child(
                        line_button("serial_rts", "RTS", serial->serial.rts, SerialControl::Rts)));
        }
        row.child(side_panel_toggle(window, l));
        return ui::into_element(std::move(row));
    }

    std::optional<ui::AnyElement> render_banner(
        SessionWindow& window, const SessionTab& tab, const Look& l)
    {
        const auto& t = l.theme;
        if (const auto* ssh = tab.kind.as<TabKind::Ssh>()) {
            auto text = ssh_banner_text(*ssh);
            if (!text)
                return std::nullopt;
            ui::Rgba colour = std::visit(
                [&](const auto& st) -> ui::Rgba {
                    using S = std::decay_t<decltype(st)>;
                    if constexpr (std::is_same_v<S, SshState::Connecting>)
                        return t.accent.foreground;
                    else if constexpr (std::is_same_v<S, SshState::Reconnecting>)
                        return t.status.warning.foreground;
                    else if constexpr (std::is_same_v<S, SshState::Failed>)
                        return t.status.danger.foreground;
                    else
                        return t.foreground.secondary;
                },
                ssh->state.value);
            auto b = banner(l, c(colour)).child(ui::div().flex_1().min_w(0).child(ui::text(*text)));
            bool retry = std::holds_alternative<SshState::Failed>(ssh->state.value)
                || std::holds_alternative<SshState::Disconnected>(ssh->state.value);
            if (retry)
                b.child(action_button(l, "ssh_retry", "Connect again",
                    on_tab(window, tab.id, [](SessionWindow& w, SessionTab& shown_tab) {
                        w.connect_again(shown_tab.id);
                    })));
            if (auto caption = ssh_banner_caption(*ssh))
                b.child(ui::div()
                            .text_size(l.sz(11.5f))
                            .text_color(c(t.foreground.secondary))
                            .child(ui::text(*caption)));
            return ui::into_element(std::move(b));
        }
        if (const auto* serial = tab.kind.as<TabKind::Serial>()) {
            auto problem = serial->serial.problem();
            if (!problem)
                return std::nullopt;
            return ui::into_element(
                banner(l, c(t.status.danger.foreground))
                    .child(ui::div().flex_1().min_w(0).child(ui::text(*problem)))
                    .child(action_button(l, "serial_reconnect", "Reconnect",
                        on_tab(window, tab.id, [](SessionWindow& w, SessionTab& shown_tab) {
                            w.serial_control(shown_tab.id, SerialControl::Reconnect);
                        }))));
        }
        return std::nullopt;
    }

    /// The connect log of an SSH tab that is not connected: its newest lines, coloured by level.
    std::optional<ui::AnyElement> render_connect_log(const SessionTab& tab, const Look& l)
    {
        const auto* ssh = tab.kind.as<TabKind::Ssh>();
        if (!ssh || ssh->state.connected() || ssh->log_shown_from >= ssh->log.size())
            return std::nullopt;
        using tarvo_core::events::LogLevel;
        constexpr std::size_t shown = 12;
        const auto& t = l.theme;
        auto column = ui::div()
                          .id("ssh_log")
                          .flex()
                          .flex_col()
                          .flex_none()
                          .gap(l.sz(3))
                          .px(l.sz(14))
                          .py(l.sz(10))
                          .border_b(1)
                          .border_color(c(t.stroke.default_))
                          .font_family("IBM Plex Mono")
                          .text_size(l.sz(11.5f));
        const std::size_t first
            = std::max(ssh->log_shown_from, ssh->log.size() > shown ? ssh->log.size() - shown : 0);
        for (std::size_t i = first; i < ssh->log.size(); ++i) {
            const auto& [level, text] = ssh->log[i];
            ui::Rgba colour = level == LogLevel::Success ? t.status.success.foreground
                : level == LogLevel::Warning             ? t.status.warning.foreground
                : level == LogLevel::Error               ? t.status.danger.foreground
                                                         : t.foreground.secondary;
            // Server texts are shown as plain text on one line, cut where the row ends.
            std::string line = text;
            for (char& ch : line)
                if (ch == '\n' || ch == '\r' || ch == '\t')
                    ch = ' ';
            column.child(ui::div().text_color(c(colour)).min_w(0).truncate().child(
                ui::text(std::move(line))));
        }
        return ui::into_element(std::move(column));
    }

    ui::AnyElement render_notice(SessionWindow& window, const SessionTab& tab, const Look& l)
    {
        const auto& n = *tab.notice;
        auto row
            = banner(l, c(n.error ? l.theme.status.warning.foreground : l.theme.accent.foreground))
                  .child(ui::div().flex_1().min_w(0).child(ui::text(n.text)));
        if (n.error) {
            auto b = ui::div()
                         .id("paste_notice_dismiss")
                         .flex()
                         .items_center()
                         .justify_center()
                         .gap(l.sz(6))
                         .h(l.sz(30))
                         .px(l.sz(12))
                         .rounded(l.sz(8))
                         .cursor_pointer()
                         .text_size(l.sz(12.5f))
                         .font_weight(500)
                         .text_color(c(l.theme.foreground.primary))
                         .border(1)
                         .border_color(c(l.theme.stroke.control))
                         .hover([bg = c(l.theme.interaction.hover_background)](
                                    ui::Style& st) { st.bg(bg); })
                         .child(ui::text("Dismiss"));
            auto clear = on_tab(window, tab.id, [](SessionWindow& w, SessionTab& t) {
                t.notice.reset();
                w.redraw();
            });
            b.on_click([clear](const ui::ClickEvent&, ui::Window&, ui::App& app) { clear(app); });
            row.child(std::move(b));
        }
        return ui::into_element(std::move(row));
    }

    ui::AnyElement render_terminal_box(SessionWindow& window, const SessionTab& tab, const Look& l)
    {
        auto palette = tab.view.read(window.app()).palette();
        ui::Hsla background = c(palette.background());
        auto box = ui::div()
                       .id(ui::ElementId("terminal_box", std::int64_t(tab.id)))
                       .relative()
                       .flex()
                       .flex_1()
                       .min_w(0)
                       .min_h(0)
                       .p(l.sz(14))
                       .text_size(window.terminal_font_size() / l.sz(0.92f))
                       .key_context("Terminal")
                       .bg(background);
        ui::FocusHandle focus = tab.focus;
        box.on_mouse_down(
            ui::MouseButton::Left, [focus](const ui::MouseDownEvent&, ui::Window& w, ui::App&) {
                if (!w.is_focused(focus))
                    w.focus(focus);
            });
        box.child(ui::AnyView(tab.view));
        if (auto popup = window.render_term_ac(tab.id))
            box.child(std::move(*popup));
        return ui::into_element(std::move(box));
    }

} // namespace

std::string shell_name()
{
    const char* shell = std::getenv("SHELL");
    std::filesystem::path p = shell && *shell ? shell : "/bin/sh";
    std::string name = p.filename().string();
    return name.empty() ? "shell" : name;
}

std::optional<std::string> origin_name(const std::optional<std::string>& from)
{
    if (from == "pellury")
        return "Pellury";
    if (from == "mirelock")
        return "Mirelock";
    return std::nullopt;
}

std::string reconnecting_text(std::string_view reason)
{
    // The engine's own reason for a drop is "Connection lost": said once, not twice.
    const auto trimmed = tarvo_base::text::trim_ascii(reason);
    if (trimmed.empty() || trimmed == "Connection lost")
        return "Connection lost. Reconnecting every 5 seconds\u2026";
    return "Connection lost (" + std::string(reason) + "). Reconnecting every 5 seconds\u2026";
}

std::optional<std::string> ssh_banner_text(const TabKind::Ssh& ssh)
{
    return std::visit(
        [&](const auto& st) -> std::optional<std::string> {
            using S = std::decay_t<decltype(st)>;
            if constexpr (std::is_same_v<S, SshState::Connecting>)
                return "Connecting to " + ssh.label + "\u2026";
            else if constexpr (std::is_same_v<S, SshState::Connected>)
                return std::nullopt;
            else if constexpr (std::is_same_v<S, SshState::Reconnecting>)
                return reconnecting_text(st.reason);
            else if constexpr (std::is_same_v<S, SshState::Failed>) {
                if (st.message.find_first_not_of(" \t\r\n\f\v") != std::string::npos)
                    return st.message;
                return tarvo_core::ssh::describe_error_kind(st.kind, ssh.label);
            } else
                return std::string("Disconnected.");
        },
        ssh.state.value);
}

std::optional<std::string> ssh_banner_caption(const TabKind::Ssh& ssh)
{
    const auto* failed = std::get_if<SshState::Failed>(&ssh.state.value);
    if (!failed)
        return std::nullopt;
    using tarvo_core::events::LogLevel;
    const auto from = std::min(ssh.log_shown_from, ssh.log.size());
    for (auto it = ssh.log.rbegin(); it != ssh.log.rend() - static_cast<std::ptrdiff_t>(from); ++it)
        if (it->first == LogLevel::Warning || it->first == LogLevel::Error)
            return it->second != failed->message ? std::optional(it->second) : std::nullopt;
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> database_environment(
    const tarvo_state::app_state::VaultData* data, const tarvo_core::model::DatabaseId& id)
{
    if (!data)
        return std::nullopt;
    for (const auto& d : data->databases)
        if (d.id == id)
            if (auto badge = tarvo_state::db_tab::environment_badge(d.color))
                return std::pair { badge->label, badge->colour };
    return std::nullopt;
}

ui::AnyElement render_session(SessionWindow& window, TabId id)
{
    const AppTheme theme = window.app_theme();
    Look l { theme, components::Zoom { window.zoom() } };
    SessionTab* tab = window.tab(id);
    if (!tab)
        return ui::into_element(ui::div()
                                    .id("session_closed")
                                    .flex()
                                    .flex_col()
                                    .flex_1()
                                    .items_center()
                                    .justify_center()
                                    .gap(l.sz(6))
                                    .text_color(c(theme.foreground.secondary))
                                    .child(ui::div()
                                               .text_size(l.sz(15))
                                               .font_weight(600)
                                               .text_color(c(theme.foreground.emphasis))
                                               .child(ui::text("Closed")))
                                    .child(ui::text("That session is gone.")));
    if (tab->kind.is_database())
        return window.render_database_tab(id);
    auto column = ui::div().flex().flex_col().flex_1().min_w(0).min_h(0);
    if (auto b = render_banner(window, *tab, l))
        column.child(std::move(*b));
    if (auto log = render_connect_log(*tab, l))
        column.child(std::move(*log));
    if (tab->notice)
        column.child(render_notice(window, *tab, l));
    if (auto bar = render_find_bar(window, id))
        column.child(std::move(*bar));
    column.child(
        ui::div().relative().flex().flex_1().min_h(0).child(render_terminal_box(window, *tab, l)));
    auto body = ui::div().flex().flex_row().flex_1().min_h(0).child(std::move(column));
    if (auto panel = window.render_side_panel(id))
        body.child(std::move(*panel));
    return ui::into_element(ui::div()
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_h(0)
                                .child(render_header(window, *tab, l))
                                .child(std::move(body)));
}

bool toggle_workspace_broadcast(SessionWindow& window, std::uint64_t workspace)
{
    WorkspaceLive* w = window.workspace(workspace);
    if (!w)
        return false;
    w->broadcast = !w->broadcast;
    window.set_status_notice(w->broadcast
            ? "Typing goes to every pane of " + w->name + "."
            : "Typing goes to the focused pane of " + w->name + " again.");
    window.redraw();
    return true;
}

} // namespace tarvo_ui::view::sessions
