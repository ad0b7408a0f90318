/*
 * Copies the state of one tab out of the window into plain data and hands it to the builders that
 * draw it. A database tab takes an early branch with its own header data. Other tabs get a header,
 * an optional banner, log and notice, the terminal and a set of click callbacks. Those callbacks
 * keep a weak window handle, plus an id where they act on a tab, never a tab pointer, so they look
 * the tab up again when pressed. The data is a snapshot, so a change shows after a redraw.
 */
#include "tarvo-ui/view/sessions/session_area.hpp"

#include "tarvo-base/utf8.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-state/sessions/session_area.hpp"
#include "tarvo-ui/view/sessions/session_area_view.hpp"

#include <cstdlib>
#include <filesystem>

namespace tarvo_ui::view::sessions {

namespace {

    namespace area = tarvo_state::session_area;
    namespace themes = tarvo_state::terminal_themes;

    // The tile of local tabs.
    constexpr themes::OsTile LOCAL_TILE { "local", ">_", "#6cb6e8", "#0f1d29", "#1f3a50" };

    /// An SSH tab's connection as the banner model reads it.
    area::Connection connection_of(const TabKind::Ssh& ssh)
    {
        area::Connection c;
        c.label = ssh.label;
        c.log = ssh.log;
        c.log_shown_from = ssh.log_shown_from;
        // The reason is filled for Reconnecting and Failed, the failure kind for Failed alone. The
        // last branch takes whatever state is left as Disconnected, so a state added to the
        // variant would compile and show as disconnected until it gets a branch here.
        std::visit(
            [&](const auto& st) {
                using S = std::decay_t<decltype(st)>;
                using State = area::Connection::State;
                if constexpr (std::is_same_v<S, SshState::Connecting>)
                    c.state = State::Connecting;
                else if constexpr (std::is_same_v<S, SshState::Connected>)
                    c.state = State::Connected;
                else if constexpr (std::is_same_v<S, SshState::Reconnecting>) {
                    c.state = State::Reconnecting;
                    c.reason = st.reason;
                } else if constexpr (std::is_same_v<S, SshState::Failed>) {
                    c.state = State::Failed;
                    c.reason = st.message;
                    c.failure_kind = st.kind;
                } else
                    c.state = State::Disconnected;
            },
            ssh.state.value);
        return c;
    }

    SessionHeader header_of(SessionWindow& window, const SessionTab& tab)
    {
        SessionHeader h;
        h.title = tab.title;
        if (const auto* local = tab.kind.as<TabKind::Local>()) {
            h.kind = SessionHeader::Kind::Local;
            h.tile = LOCAL_TILE;
            h.detail = display_dir(local->cwd) + " \u00b7 " + shell_name();
            h.origin = area::origin_name(local->from);
            // The chord is filled together with the origin, because render_header reads it inside
            // the origin chip.
            if (h.origin)
                h.new_tab_chord = window.chord_label("new-tab");
            h.branch = local->branch;
        } else if (const auto* ssh = tab.kind.as<TabKind::Ssh>()) {
            // The hint stays empty when the vault data is absent, the tab has no host id, or the
            // host has no OS hint; os_tile then gets an empty optional. It views the vault's own
            // string, so it must be used before that data can change.
            std::optional<std::string_view> hint;
            if (const auto* data = window.vault_data(); data && ssh->host)
                for (const auto& host : data->hosts)
                    if (host.id == *ssh->host && host.os_hint)
                        hint = *host.os_hint;
            h.kind = SessionHeader::Kind::Ssh;
            h.tile = themes::os_tile(hint);
            h.detail = ssh->label;
        } else if (const auto* serial = tab.kind.as<TabKind::Serial>()) {
            h.kind = SessionHeader::Kind::Serial;
            h.tile = themes::os_tile(std::string_view("serial"));
            h.detail = serial->serial.label;
            h.dtr = serial->serial.dtr;
            h.rts = serial->serial.rts;
        }
        h.side_panel_open = window.side_panel();
        return h;
    }

    /// Runs `f` on the tab later, through the window's weak handle.
    std::function<void(ui::App&)> on_tab(
        SessionWindow& window, TabId id, std::function<void(SessionWindow&, SessionTab&)> f)
    {
        // The tab is looked up by id at the time of the click. A tab closed since the last drawing
        // is not found, and the click does nothing.
        return [ref = window.weak(), id, f = std::move(f)](ui::App& app) {
            ref(app, [&](SessionWindow& w) {
                if (auto* t = w.tab(id))
                    f(w, *t);
            });
        };
    }

    SessionAreaActions actions_of(SessionWindow& window, TabId id)
    {
        SessionAreaActions a;
        // This callback takes a second argument, which on_tab cannot pass, so it repeats the same
        // lookup by hand.
        a.serial_control = [ref = window.weak(), id](ui::App& app, SerialControl control) {
            ref(app, [&](SessionWindow& w) {
                if (w.tab(id))
                    w.serial_control(id, control);
            });
        };
        a.connect_again
            = on_tab(window, id, [](SessionWindow& w, SessionTab& t) { w.connect_again(t.id); });
        // on_tab proves that the tab exists, not its kind, so the kind is checked again. The
        // connection is ended by its session, not by the tab id.
        a.cancel_connect = on_tab(window, id, [](SessionWindow& w, SessionTab& t) {
            if (auto* ssh = t.kind.as<TabKind::Ssh>())
                w.disconnect_ssh(ssh->session);
        });
        a.dismiss_notice = on_tab(window, id, [](SessionWindow& w, SessionTab& t) {
            t.notice.reset();
            w.redraw();
        });
        // No tab id is needed: the panel switch belongs to the window. side_panel() gives a
        // reference, so the assignment changes the window's own flag.
        a.toggle_side_panel = [ref = window.weak()](ui::App& app) {
            ref(app, [](SessionWindow& w) {
                w.side_panel() = !w.side_panel();
                w.redraw();
            });
        };
        return a;
    }

} // namespace

std::string shell_name()
{
    const char* shell = std::getenv("SHELL");
    // An unset or empty SHELL falls back to /bin/sh. "/usr/bin/fish" gives "fish"; a path that
    // ends in a slash has an empty filename and ends up as "shell" below.
    std::filesystem::path p = shell && *shell ? shell : "/bin/sh";
    std::string name = tarvo_base::utf8::to_valid(p.filename().string());
    return name.empty() ? "shell" : name;
}

ui::AnyElement render_session(SessionWindow& window, TabId id)
{
    const auto theme = window.app_theme();
    const components::Look look { theme, components::Zoom { window.zoom() } };
    SessionTab* tab = window.tab(id);
    if (!tab)
        return ui::into_element(ui::div());
    if (const auto* db = tab->kind.as<TabKind::Database>()) {
        // Address and environment start empty and stay so when there is no vault data or no saved
        // database has this id; the header then leaves both out.
        DbHeaderData header { db->engine, tab->title, {}, std::nullopt };
        if (const auto* data = window.vault_data())
            for (const auto& saved : data->databases)
                if (saved.id == db->database) {
                    header.address = tarvo_state::databases::subtitle(saved);
                    if (auto badge = tarvo_state::db_tab::environment_badge(saved.color))
                        header.environment = std::pair { badge->label, badge->colour };
                    break;
                }
        auto body = window.render_database_tab(id);
        return render_db_tab_area(look, header, std::move(body), window.render_pane_drop(id));
    }
    SessionAreaData data;
    if (const auto* ssh = tab->kind.as<TabKind::Ssh>()) {
        // Banner and log are worked out from the same copy, so they describe the same moment. A
        // local tab sets neither.
        auto connection = connection_of(*ssh);
        data.banner = area::ssh_banner(connection);
        data.connect_log = area::connect_log(connection);
    } else if (const auto* serial = tab->kind.as<TabKind::Serial>())
        data.banner = area::serial_banner(serial->serial.problem());
    data.notice = tab->notice;
    data.terminal.tab = tab->id;
    data.terminal.view = tab->view;
    data.terminal.focus = tab->focus;
    // Taken from the terminal's own palette, so that the padding around the view has the same
    // colour as the view.
    data.terminal.background = ui::to_hsla(tab->view.read(window.app()).palette().background());
    data.terminal.font_size = window.terminal_font_size();
    data.terminal.popup = window.render_term_ac(id);
    data.drop_zones = window.render_pane_drop(id);
    data.side_panel = window.render_side_panel(id);
    data.header = header_of(window, *tab);
    return render_session_area(look, std::move(data), actions_of(window, id));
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
    // The result tells that the workspace was found, not whether broadcasting is now on.
    return true;
}

} // namespace tarvo_ui::view::sessions
