/*
 * Turns the main view's state into the window's chrome and the pages inside it, and turns input
 * there back into changes of that state. A render function copies what it needs from the view into
 * a plain data struct, adds callbacks and passes both to a renderer. The callbacks hold weak
 * handles, change the view inside an update and ask for a new frame with `notify`. Drawing also
 * writes to the view: workspaces are reconciled, message stamps renewed and the next refresh time
 * stored. `frame_bookkeeping` supplies the problem list that the activity panel takes as an
 * argument.
 */
#include "tarvo-ui/view/chrome_frames.hpp"

#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/activity/activity_rows.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/updates/controller.hpp"
#include "tarvo-ui/view/activity/panel.hpp"
#include "tarvo-ui/view/chrome/status_bar.hpp"
#include "tarvo-ui/view/chrome/tab_strip.hpp"
#include "tarvo-ui/view/chrome/title_strip.hpp"
#include "tarvo-ui/view/chrome/update_toast.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "tarvo-ui/view/overlay_window.hpp"
#include "tarvo-ui/view/palette/palette.hpp"
#include "tarvo-ui/view/session_switcher/session_switcher.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/session_area.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/side_panel_window.hpp"
#include "tarvo-ui/view/status_origin.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/devices/page.hpp"
#include "tarvo-ui/view/vault/frame.hpp"
#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/vault/workspaces/page.hpp"
#include "tarvo-ui/view/vault_menu/vault_menu.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "tarvo-ui/view/workspace_window.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::chrome_frames {

namespace act = tarvo_state::activity;

namespace {

    // Every handler reaches the view through a weak handle and does nothing once it is gone.
    template <class F> auto on_view(ui::WeakEntity<TarvoView> weak, F f)
    {
        // `f` is moved into the returned closure and runs inside the view's update, so it may
        // change the view freely. The inner lambda can capture by reference because the update is
        // finished before the handler returns.
        return [weak, f = std::move(f)](ui::Window& w, ui::App& app) {
            weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) { f(v, w, cx); });
        };
    }

    // Maps the session's state variant to the plain enum of the activity rows. The texts a state
    // carries are dropped here; `ssh_facts` picks them up separately.
    act::SshState ssh_state(const sessions::SshState& s)
    {
        // The last branch takes whatever alternative is not named above it, so a state added to
        // the variant would silently read as Ended until it gets a branch here.
        return std::visit(
            [](const auto& st) {
                using T = std::decay_t<decltype(st)>;
                if constexpr (std::is_same_v<T, sessions::SshState::Connecting>)
                    return act::SshState::Connecting;
                else if constexpr (std::is_same_v<T, sessions::SshState::Connected>)
                    return act::SshState::Connected;
                else if constexpr (std::is_same_v<T, sessions::SshState::Reconnecting>)
                    return act::SshState::Reconnecting;
                else if constexpr (std::is_same_v<T, sessions::SshState::Failed>)
                    return act::SshState::Failed;
                else
                    return act::SshState::Ended;
            },
            s.value);
    }

    // The tab menu's commands that act on one tab; those of workspace panes are the workspaces'.
    void run_tab_command(sessions::SessionWindow& s, sessions::TabId id, chrome::TabCommand c)
    {
        using sessions::SerialControl;
        // Commands without a case fall to `default` and do nothing. A new tab command therefore
        // needs its own case here before the menu entry has any effect.
        switch (c) {
        case chrome::TabCommand::SerialBreak:
            s.serial_control(id, SerialControl::Break);
            break;
        case chrome::TabCommand::SerialDtr:
            s.serial_control(id, SerialControl::Dtr);
            break;
        case chrome::TabCommand::SerialRts:
            s.serial_control(id, SerialControl::Rts);
            break;
        case chrome::TabCommand::SerialReconnect:
            s.serial_control(id, SerialControl::Reconnect);
            break;
        case chrome::TabCommand::Duplicate:
            // The twin describes a tab like this one; when `twin_of` yields none, nothing is
            // opened.
            if (auto twin = sessions::twin_of(s.tabs(), id))
                sessions::open_like(s, *twin);
            break;
        case chrome::TabCommand::PaneDuplicate:
            sessions::duplicate_pane(s, id);
            break;
        case chrome::TabCommand::PaneRename:
            // Pane commands need the workspaces adapter, not the session one. `ViewWindow::of`
            // leads from `s` back to the view and its context, so `s` has to be the view's own
            // session window, as it is when `strip_actions` calls this.
            with_workspaces(ViewWindow::of(s).view(), s.window(), ViewWindow::of(s).cx(),
                [id](auto& ww) { vault::workspaces::start_pane_rename(ww, id); });
            break;
        case chrome::TabCommand::PaneDuplicateWindow:
            with_workspaces(ViewWindow::of(s).view(), s.window(), ViewWindow::of(s).cx(),
                [id](auto& ww) { vault::workspaces::duplicate_in_new_window(ww, id); });
            break;
        case chrome::TabCommand::PaneClose:
            with_workspaces(ViewWindow::of(s).view(), s.window(), ViewWindow::of(s).cx(),
                [id](auto& ww) { vault::workspaces::close_pane(ww, id); });
            break;
        default:
            break;
        }
    }

    // Collects what the problem list needs to know about the SSH tabs, in tab order; tabs of other
    // kinds are skipped.
    std::vector<act::SshTabFacts> ssh_facts(const TarvoView& v)
    {
        std::vector<act::SshTabFacts> out;
        for (const auto& tab : v.tabs) {
            const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>();
            if (!ssh)
                continue;
            act::SshTabFacts f;
            f.tab_id = tab.id;
            f.state = ssh_state(ssh->state);
            // The variant holds one state at a time, so at most one of these two tests fills the
            // text. For the other states `state_text` keeps its default.
            if (auto* failed = std::get_if<sessions::SshState::Failed>(&ssh->state.value))
                f.state_text = failed->message;
            if (auto* again = std::get_if<sessions::SshState::Reconnecting>(&ssh->state.value))
                f.state_text = again->reason;
            f.target = ssh->label;
            f.via_proxy = ssh->spec.proxy.has_value();
            out.push_back(std::move(f));
        }
        return out;
    }

    /// The problems of the window: those of the activity state, then each serial tab's port
    /// problem, in tab order.
    std::vector<act::Problem> window_problems(const TarvoView& v)
    {
        // The SSH facts and the window's last error go in with the activity state, so the result
        // changes with any of the three.
        auto all = act::problems(v.activity, ssh_facts(v), v.vault_views.error);
        // The first field joins tab id and message: tab 7 with the problem "port busy" gives
        // "serial:7:port busy". The same message on two tabs thus stays two problems, and a new
        // message on one tab is a different problem from the old one.
        for (const auto& tab : v.tabs)
            if (const auto* serial = tab.kind.as<sessions::TabKind::Serial>())
                if (auto problem = serial->serial.problem())
                    all.push_back(
                        act::Problem { fmt::format("serial:{}:{}", tab.id, *problem), *problem,
                            serial->serial.label, std::nullopt, false, act::ProblemSource::App });
        return all;
    }

    /// A database tab's connection state as the activity rows read it; a tab without its
    /// record yet is still connecting.
    act::SshState db_state(const db_session::DbTabStatus* status)
    {
        // The null test comes first because the status is read right after it. Connecting wins
        // over the connected test, and a status that is neither connecting nor connected counts as
        // Failed; Reconnecting and Ended do not occur for databases.
        if (!status || status->connecting())
            return act::SshState::Connecting;
        return status->connected() ? act::SshState::Connected : act::SshState::Failed;
    }

    // Gathers the live side of the forwarding rules, keyed by rule, from three places: the running
    // and starting sets of the page, the tunnel statuses and the recorded start times. A rule in
    // neither set has no entry.
    std::map<act::ForwardId, act::ForwardLive> live_forwards(const TarvoView& v)
    {
        std::map<act::ForwardId, act::ForwardLive> live;
        const auto& fw = v.vault_views.forwarding;
        for (const auto& [rule, tunnel] : fw.page.running) {
            // The page pairs a rule with a tunnel id, and the status is looked up by that id. A
            // rule whose tunnel has no status yet is left out of this pass.
            auto it = v.tunnel_statuses.find(tunnel);
            if (it == v.tunnel_statuses.end())
                continue;
            act::ForwardLive l;
            // Listed under `running` does not settle it: a tunnel in another state, such as
            // Failed, gets an entry with `running` false.
            l.running = it->second.state == tarvo_core::tunnel::TunnelState::Running;
            if (auto s = fw.started.find(rule); s != fw.started.end())
                l.started = s->second;
            live[rule] = l;
        }
        // `operator[]` creates a default entry for a rule the first pass did not add and reuses an
        // existing one, so a rule found in both sets keeps the `running` value from its tunnel.
        for (const auto& rule : fw.page.starting) {
            act::ForwardLive& l = live[rule];
            if (auto s = fw.started.find(rule); s != fw.started.end())
                l.started = s->second;
        }
        return live;
    }

} // namespace

// Describes the tabs for the session rows, one entry per tab in tab order, so the result has the
// size of `v.tabs`. Fields a kind does not set, such as the state of a local tab, keep their
// defaults.
std::vector<act::SessionFacts> session_facts(const TarvoView& v)
{
    std::vector<act::SessionFacts> out;
    for (const auto& tab : v.tabs) {
        act::SessionFacts f;
        f.id = tab.id;
        f.title = tab.title;
        f.host = tab.saved_host();
        if (const auto* local = tab.kind.as<sessions::TabKind::Local>()) {
            f.kind = act::TabKind::Local;
            f.connection = sessions::display_dir(local->cwd);
        } else if (const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>()) {
            f.kind = act::TabKind::Ssh;
            f.connection = ssh->label;
            f.state = ssh_state(ssh->state);
        } else if (const auto* serial = tab.kind.as<sessions::TabKind::Serial>()) {
            f.kind = act::TabKind::Serial;
            f.connection = serial->serial.label;
            // A serial tab knows two states here: a port problem reads as Ended, no problem as
            // Connected.
            f.state = serial->serial.problem() ? act::SshState::Ended : act::SshState::Connected;
        } else if (const auto* db = tab.kind.as<sessions::TabKind::Database>()) {
            f.kind = act::TabKind::Database;
            f.engine = db->engine;
            // A database tab can exist before its record does. Until then its connection line is
            // empty and the null status makes `db_state` answer Connecting.
            f.connection = db->tab ? db->tab->connection_line : std::string();
            f.state = db_state(db->tab ? &db->tab->status : nullptr);
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Brings the activity state up to date with the window's tabs and tunnels and returns the current
// problems. The order matters: `window_problems` reads `v.activity`, so tabs and tunnels are
// tracked first, and the finished list is then stamped with first-seen times.
std::vector<act::Problem> frame_bookkeeping(TarvoView& v, ui::Instant now)
{
    // Taken once, so that a tab and a problem first noticed in the same call carry the same clock
    // text.
    std::string clock = act::clock_now();
    std::vector<std::uint64_t> ids;
    for (const auto& tab : v.tabs)
        ids.push_back(tab.id);
    act::track_tabs(v.activity, ids, now, clock);
    std::vector<act::TunnelFacts> tunnels;
    // Tunnels in any state are passed on, with a flag that is true just for Failed, together with
    // the listen address and the last error.
    for (const auto& [id, status] : v.tunnel_statuses)
        tunnels.push_back({ id, status.state == tarvo_core::tunnel::TunnelState::Failed,
            status.listen, status.last_error });
    act::track_tunnels(v.activity, tunnels);
    auto all = window_problems(v);
    act::track_first_seen(v.activity, all, clock);
    // Not filtered: `render_activity` reduces this list to the open problems itself.
    return all;
}

namespace {

    /// What the title strip's controls do: show a place, open an overlay, arm the drag of the
    /// window, ask before closing it.
    chrome::TitleStripActions title_strip_actions(TarvoView& v, ui::WeakEntity<TarvoView> weak)
    {
        // `v` is used here just for its controls. The callbacks reach the view through `weak`,
        // since they run later, when the view may be gone.
        chrome::TitleStripActions actions;
        actions.show_vault_pages
            = on_view(weak, [](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
                  // The page inside the vault is left as it was, so the button returns to the page
                  // last shown. The settings button differs in that it sets `vault_page` too.
                  view.view = MainView::vault();
                  vcx.notify();
              });
        actions.toggle_switcher
            = on_view(weak, [](TarvoView& view, ui::Window& win, ui::Context<TarvoView>& vcx) {
                  // Its list would show the sessions of a locked window and switch to them.
                  if (view.vault)
                      with_overlays(
                          view, win, vcx, [](ViewOverlays& o) { session_switcher::toggle(o); });
              });
        actions.show_files
            = on_view(weak, [](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
                  view.view = MainView::files();
                  vcx.notify();
              });
        // Unlike the session switcher, the palette has no test for an open vault and can be
        // toggled while the window is locked.
        actions.toggle_palette
            = on_view(weak, [](TarvoView& view, ui::Window& win, ui::Context<TarvoView>& vcx) {
                  with_overlays(view, win, vcx, [](ViewOverlays& o) { palette::toggle(o); });
              });
        actions.show_settings
            = on_view(weak, [](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
                  view.view = MainView::vault();
                  view.vault_page = VaultPage::Settings;
                  vcx.notify();
              });
        actions.toggle_vault_menu
            = on_view(weak, [](TarvoView& view, ui::Window& win, ui::Context<TarvoView>& vcx) {
                  with_overlays(view, win, vcx, [](ViewOverlays& o) { vault_menu::toggle(o); });
              });
        // The flag is written in any case; a frame is requested just when the caller asks for one,
        // so arming on a press need not cost a redraw.
        actions.set_drag_armed = [weak](ui::App& app, bool armed, bool redraw) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                view.title_drag_armed = armed;
                if (redraw)
                    vcx.notify();
            });
        };
        // Reading and clearing are one step, so a second call without new arming answers false and
        // one press cannot start two moves. A view that is gone also answers false.
        actions.take_drag_armed = [weak](ui::App& app) {
            return weak
                .update(app,
                    [](TarvoView& view, ui::Context<TarvoView>&) {
                        return std::exchange(view.title_drag_armed, false);
                    })
                .value_or(false);
        };
        // Yes closes at once; no leaves the window (a question is pending, or the app retired).
        actions.should_close = [weak](ui::Window&, ui::App& app) {
            // With the view gone, or without a window to put a question in, there is nothing to
            // ask and the close goes ahead. Otherwise the session window decides, and it may open
            // a question before it answers no.
            return weak
                .update(app,
                    [](TarvoView& view, ui::Context<TarvoView>& vcx) {
                        if (!view.window)
                            return true;
                        ViewWindow sw(view, *view.window, vcx);
                        return sw.window_should_close();
                    })
                .value_or(true);
        };
        actions.redraw = on_view(
            weak, [](TarvoView&, ui::Window&, ui::Context<TarvoView>& vcx) { vcx.notify(); });
        // Shared with the view; null for a window that has no controls.
        actions.controls = v.controls;
        return actions;
    }

    /// What the session tab strip shows: the tabs and their groups, the workspaces, the shown
    /// item, the drags and the tab menu.
    chrome::StripData strip_data(
        TarvoView& v, sessions::SessionWindow& sw, ui::Window& w, ui::Context<TarvoView>& cx)
    {
        // `tabs`, `workspaces` and `collapsed_groups` are pointers into the view, not copies. The
        // struct is meant for the frame being built and must be used up before those containers
        // change.
        chrome::StripData strip;
        strip.tabs = &v.tabs;
        const auto* vault_data = sw.vault_data();
        // Tabs without a group get no entry in `groups`. The group name is resolved against the
        // vault data the session window offers.
        for (const auto& tab : v.tabs)
            if (auto g = tab.group_name(vault_data))
                strip.groups[tab.id] = *g;
        strip.workspaces = &v.vault_views.workspaces.live;
        // The view has one kind at a time, so at most one of `shown_tab` and `shown_workspace` is
        // set; on the vault and file pages both stay empty.
        if (v.view.kind == MainView::Kind::Session)
            strip.shown_tab = v.view.id;
        if (v.view.kind == MainView::Kind::Workspace)
            strip.shown_workspace = v.view.id;
        strip.collapsed_groups = &v.vault_views.workspaces.collapsed_groups;
        // A carried item shows as the pill of the window it is carried to, not as a drag here.
        if (std::holds_alternative<windows::CarryIdle>(v.vault_views.workspaces.strip.carry))
            strip.strip_drag = vault::workspaces::dragged_item(w);
        // Asked of the whole app, so a drag that did not start in this strip counts as well.
        strip.drag_in_progress = cx.app().has_active_drag();
        strip.tab_menu = v.vault_views.workspaces.tab_menu;
        strip.menu_anchor = v.vault_views.workspaces.menu_anchor;
        // An empty label means there is no chord to show, and the field stays unset instead of
        // holding an empty text.
        if (auto chord = shortcuts::chord_label(cx.app(), "close-tab"); !chord.empty())
            strip.close_tab_chord = std::move(chord);
        strip.workspaces_by_drag = v.session.workspaces_by_drag;
        strip.strip_layout = v.vault_views.workspaces.strip_layout;
        // Created on the first frame and then kept by the view. A new object per frame would lose
        // the scroll state, as the rest of this struct is rebuilt each time.
        if (!v.strip_scroll)
            v.strip_scroll = std::make_shared<chrome::StripScroll>();
        strip.scroll = v.strip_scroll;
        // Set while a tab of another window is carried over this strip; item, label and horizontal
        // position are copied.
        if (const auto& remote = v.vault_views.workspaces.strip.remote_drag)
            strip.remote_drag = chrome::RemoteDragInfo { remote->item, remote->label, remote->x };
        return strip;
    }

    /// What the tab strip's controls do, each through the view's weak handle.
    chrome::StripActions strip_actions(ui::WeakEntity<TarvoView> weak)
    {
        chrome::StripActions sa;
        sa.show_tab = [weak](ui::Window&, ui::App& app, sessions::TabId id) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                // Set before the focus call, which takes no id and goes by the tab the view shows.
                // Without a window the view still switches and the focus step is skipped.
                view.view = MainView::session(id);
                if (view.window)
                    with_session_window(view, *view.window, vcx,
                        [](sessions::SessionWindow& s) { sessions::focus_active_tab(s); });
                vcx.notify();
            });
        };
        // This goes through `request_close_tab`, while `close_tab_unasked` below goes straight to
        // `close_tab_by_user`. They differ in nothing else, so a change to one usually belongs in
        // the other.
        sa.close_tab = [weak](ui::Window&, ui::App& app, sessions::TabId id) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                if (view.window)
                    with_session_window(view, *view.window, vcx,
                        [&](sessions::SessionWindow& s) { sessions::request_close_tab(s, id); });
                vcx.notify();
            });
        };
        sa.close_tab_unasked = [weak](ui::Window&, ui::App& app, sessions::TabId id) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                if (view.window)
                    with_session_window(view, *view.window, vcx,
                        [&](sessions::SessionWindow& s) { sessions::close_tab_by_user(s, id); });
                vcx.notify();
            });
        };
        sa.tab_command
            = [weak](ui::Window&, ui::App& app, sessions::TabId id, chrome::TabCommand command) {
                  weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                      // The menu closes first, whatever the command and even if the command then
                      // does nothing.
                      view.vault_views.workspaces.tab_menu.reset();
                      if (view.window)
                          with_session_window(view, *view.window, vcx,
                              [&](sessions::SessionWindow& s) { run_tab_command(s, id, command); });
                      vcx.notify();
                  });
              };
        sa.toggle_group = [weak](ui::App& app, const std::string& name) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                auto& set = view.vault_views.workspaces.collapsed_groups;
                // `erase` returns how many names it removed, which makes this a toggle. With
                // "prod" not in the set it returns 0 and the name is inserted, so the group
                // collapses; the next call returns 1 and the group is open again.
                if (!set.erase(name))
                    set.insert(name);
                vcx.notify();
            });
        };
        sa.confirm = [weak](ui::App& app, chrome::StripConfirm c) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                // Moved out of `c` so that the dialog's closure can own it; the closure outlives
                // this callback and waits for the user's answer.
                auto action = std::move(c.action);
                view.confirm
                    = Confirm { std::move(c.title), std::move(c.message), std::move(c.button),
                          // Run once the dialog's update is over: the strip's actions update
                          // the view themselves.
                          [action, weak](TarvoView&, ui::Window&, ui::Context<TarvoView>& acx) {
                              // Both captures are copied into the deferred step. By the time it
                              // runs the view may be gone, so the handle is upgraded again there.
                              acx.defer([action, weak](ui::App& a) {
                                  auto held = weak.upgrade();
                                  if (!held)
                                      return;
                                  // The window is read from the view at this point, not remembered
                                  // from when the dialog opened; if there is none the action is
                                  // dropped.
                                  if (ui::Window* win = held->read(a).window)
                                      action(*win, a);
                              });
                          } };
                vcx.notify();
            });
        };
        // Item and anchor are set in the same update, so no frame draws the menu for one tab at
        // the place of another.
        sa.open_menu = [weak](ui::App& app, tarvo_state::workspaces::StripItem item, ui::Point at) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                view.vault_views.workspaces.tab_menu = std::move(item);
                view.vault_views.workspaces.menu_anchor = at;
                vcx.notify();
            });
        };
        sa.close_menu = [weak](ui::App& app) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                view.vault_views.workspaces.tab_menu.reset();
                vcx.notify();
            });
        };
        sa.set_pane_colour
            = [weak](ui::App& app, sessions::TabId id, std::optional<std::string> colour) {
                  // Searches by id, since the tab may have closed while the menu was open; an
                  // unknown id changes no tab. An empty `colour` removes the tab's own colour.
                  weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                      for (auto& tab : view.tabs)
                          if (tab.id == id)
                              tab.colour = colour;
                      vcx.notify();
                  });
              };
        // Workspaces: the strip's drags, the workspace slot's actions.
        sa.drag_and_drop = [weak = adapter_ref<ViewWorkspaces, vault::workspaces::WorkspaceWindow>(
                                weak)](ui::Div d, const tarvo_state::workspaces::StripItem& item,
                               const std::vector<sessions::TabId>& members,
                               const std::string& label) {
            return vault::workspaces::strip_drag_and_drop(weak, std::move(d), item, members, label);
        };
        sa.show_workspace = [weak](ui::Window&, ui::App& app, std::uint64_t id) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                // The same order as in `show_tab`: the view points at the workspace before the
                // focus call looks for the active tab.
                view.view = MainView::workspace(id);
                if (view.window)
                    with_session_window(view, *view.window, vcx,
                        [](sessions::SessionWindow& s) { sessions::focus_active_tab(s); });
                vcx.notify();
            });
        };
        sa.edit_workspace = [weak](ui::Window&, ui::App& app, std::uint64_t id) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                // The three workspace actions from here on close the tab menu before they start,
                // so it does not stay open over the editor or the question that follows.
                view.vault_views.workspaces.tab_menu.reset();
                with_workspaces(view, *view.window, vcx,
                    [id](auto& ww) { vault::workspaces::open_workspace_editor(ww, id); });
            });
        };
        sa.dissolve_workspace = [weak](ui::Window&, ui::App& app, std::uint64_t id) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                view.vault_views.workspaces.tab_menu.reset();
                with_workspaces(view, *view.window, vcx,
                    [id](auto& ww) { vault::workspaces::dissolve_workspace(ww, id); });
            });
        };
        sa.confirm_close_workspace = [weak](ui::Window&, ui::App& app, std::uint64_t id) {
            weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                view.vault_views.workspaces.tab_menu.reset();
                with_workspaces(view, *view.window, vcx,
                    [id](auto& ww) { vault::workspaces::confirm_close_workspace(ww, id); });
            });
        };
        return sa;
    }

    /// A locked window's strip shows its tabs but does not act on them: no tab is shown,
    /// closed, moved or given a command until the vault is open again.
    chrome::StripActions locked_strip_actions(chrome::StripActions sa)
    {
        // Callbacks that do nothing, not empty ones: calling an empty `std::function` throws, so
        // with these the strip can call its actions without testing them.
        auto none_tab = [](ui::Window&, ui::App&, sessions::TabId) {};
        auto none_workspace = [](ui::Window&, ui::App&, std::uint64_t) {};
        // `toggle_group` and `close_menu` are not replaced: folding groups and closing an open
        // menu still work while locked. An action added to `StripActions` has to be considered
        // here too, or it stays live in a locked window.
        sa.show_tab = sa.close_tab = sa.close_tab_unasked = none_tab;
        sa.show_workspace = sa.edit_workspace = sa.confirm_close_workspace = sa.dissolve_workspace
            = none_workspace;
        sa.confirm = [](ui::App&, chrome::StripConfirm) {};
        sa.open_menu = [](ui::App&, tarvo_state::workspaces::StripItem, ui::Point) {};
        sa.tab_command = [](ui::Window&, ui::App&, sessions::TabId, chrome::TabCommand) {};
        sa.set_pane_colour = [](ui::App&, sessions::TabId, std::optional<std::string>) {};
        // Hands the element back unchanged, so the tab is drawn as usual but can be neither
        // dragged nor dropped on.
        sa.drag_and_drop
            = [](ui::Div d, const tarvo_state::workspaces::StripItem&,
                  const std::vector<sessions::TabId>&, const std::string&) { return d; };
        return sa;
    }

} // namespace

ui::AnyElement render_title_strip(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
{
    auto weak = cx.weak_entity();
    chrome::TitleStripData data;
    // Sessions and workspaces both become Other, so neither the vault button nor the SFTP tab is
    // highlighted while one of them is shown.
    data.shown = v.view.kind == MainView::Kind::Vault ? chrome::Shown::VaultPages
        : v.view.kind == MainView::Kind::Files        ? chrome::Shown::Files
                                                      : chrome::Shown::Other;
    data.palette_open = v.palette.has_value();
    data.switcher_open = v.session_switcher.has_value();
    data.vault_menu_open = v.vault_menu.has_value();
    // Stays unset while locked, which is what leaves the chip out of the strip.
    if (v.vault)
        data.vault = v.vault->profile;

    auto actions = title_strip_actions(v, weak);
    // Done before the strip's data is read further down, so that this frame already shows the
    // reconciled workspaces and a settled carry. After `strip_data` the change would come one
    // frame late.
    with_workspaces(v, w, cx, [](auto& ww) {
        vault::workspaces::reconcile_workspaces(ww);
        vault::workspaces::settle_carry(ww);
    });
    auto tabs = with_session_window(v, w, cx, [&](sessions::SessionWindow& sw) {
        // Chosen anew for each frame by whether a vault is open, so locking and unlocking need no
        // other step than a redraw. The locked set starts from the full one and overrides it.
        auto strip = v.vault ? strip_actions(weak) : locked_strip_actions(strip_actions(weak));
        return ui::into_element(
            chrome::render_session_tabs(v.look(), strip_data(v, sw, w, cx), std::move(strip)));
    });

    // Asked of the window itself on each frame and not stored; a window without controls counts as
    // not maximised.
    bool maximized = v.controls && v.controls->is_maximized();
    return ui::into_element(
        chrome::render_title_strip(v.look(), data, actions, std::move(tabs), maximized,
            [look = v.look()](std::string_view name, float side, float radius, float letter) {
                return vault_menu::vault_tile(look, name, side, radius, letter);
            }));
}

namespace {

    /// The message line: the window's last failure or confirmation, while the view it came
    /// from is shown. A line set without a stamp (written directly) belongs to the view shown
    /// when it is first drawn.
    void status_line(TarvoView& v, chrome::StatusBarData& data)
    {
        namespace sl = tarvo_state::status_line;
        auto& views = v.vault_views;
        const auto origin = status_origin(v.view, v.vault_page);
        // Both stamps are renewed with the same origin before a line is chosen, because the choice
        // depends on where a message came from. Messages of another page are kept but not shown.
        views.error_stamp = sl::restamp(views.error_stamp, views.error, origin);
        views.notice_stamp = sl::restamp(views.notice_stamp, views.notice, origin);
        if (auto line = sl::shown_line(views.error_stamp, views.notice_stamp, origin)) {
            if (line->error) {
                data.error = std::move(line->text);
            } else {
                // Has to come before the next line, which moves the text away. The mark is set
                // just when the line shown is the present notice and that notice is a refusal.
                data.refusal = views.notice_refuses() && *views.notice == line->text;
                data.notice = std::move(line->text);
            }
        }
    }

    /// Where the saves of the window's vault stand, or of the vault its lock left behind.
    chrome::SaveShown saves_shown(const TarvoView& v)
    {
        using tarvo_core::vault::SaveProgress;
        // The first source that exists wins: the open vault, then the vault still being saved
        // after a lock, then the stored outcome of that save. If a locked window has neither of
        // the last two, the result is empty and reads as None below.
        std::optional<SaveProgress> progress = v.vault ? v.vault->vault->save_progress()
            : v.left_saving                            ? v.left_saving->save_progress()
                                                       : v.left_saved;
        switch (progress.value_or(SaveProgress::None)) {
        case SaveProgress::None:
            return chrome::SaveShown::None;
        case SaveProgress::Saving:
            return chrome::SaveShown::Saving;
        case SaveProgress::Saved:
            return chrome::SaveShown::Saved;
        case SaveProgress::NotSaved:
            return chrome::SaveShown::NotSaved;
        }
        // The cases above return for the four named values; this line keeps the function defined
        // for any other.
        return chrome::SaveShown::None;
    }

} // namespace

ui::AnyElement render_status_bar(
    TarvoView& v, std::size_t open_problems, ui::Context<TarvoView>& cx)
{
    auto weak = cx.weak_entity();
    chrome::StatusBarData data;
    // One per tab of the window, whatever its kind or state; a failed or lost tab says so on
    // its own tab.
    data.sessions = v.tabs.size();
    // Counts just tunnels in the Running state: of three tunnels with one failed, the bar says 2.
    for (const auto& [id, status] : v.tunnel_statuses)
        if (status.state == tarvo_core::tunnel::TunnelState::Running)
            ++data.forwards_running;
    status_line(v, data);
    data.saves = saves_shown(v);
    if (v.vault)
        data.vault = v.vault->profile;
    data.activity_open = v.activity_open;
    data.zoom_menu_open = v.zoom_menu_open;
    // Handed in by the caller, so the bar does not work out the problem list a second time.
    data.open_problems = open_problems;
    data.zoom_percent = v.zoom_percent();
    chrome::StatusBarActions actions;
    actions.toggle_activity
        = on_view(weak, [](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
              // The session record keeps its own copy of the flag, and it has to be set before
              // `persist_session` so that the stored session matches the panel. The zoom menu's
              // flag below is not stored.
              view.activity_open = !view.activity_open;
              view.session.activity_open = view.activity_open;
              view.persist_session(vcx);
              vcx.notify();
          });
    actions.toggle_zoom_menu
        = on_view(weak, [](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
              view.zoom_menu_open = !view.zoom_menu_open;
              vcx.notify();
          });
    return ui::into_element(chrome::render_status_bar(v.look(), data, actions));
}

std::optional<ui::AnyElement> render_update_toast(TarvoView& v, ui::Context<TarvoView>& cx)
{
    // The toast needs both an update controller in the app and a version that it wants announced;
    // without either there is no element at all.
    auto controller = updates::controller(cx.app());
    if (!controller)
        return std::nullopt;
    auto version = controller->read(cx.app()).toast_version();
    if (!version)
        return std::nullopt;
    chrome::UpdateToastActions actions;
    // Holds the controller, not the view, since dismissing is the controller's state. A frame is
    // requested only when `dismiss` reports a change.
    actions.close = [weak = controller->downgrade()](ui::App& app) {
        weak.update(app, [](updates::UpdateController& c, auto& ucx) {
            if (c.dismiss())
                ucx.notify();
        });
    };
    // The handle is copied into the deferred step and is still weak there, so a controller that
    // goes away in between leaves the restart undone.
    actions.restart = [weak = controller->downgrade()](ui::App& app) {
        // After the click's own effects have run.
        app.defer([weak](ui::App& a) {
            weak.update(
                a, [](updates::UpdateController& c, auto& ucx) { c.restart_to_update(ucx); });
        });
    };
    return ui::into_element(chrome::render_update_toast(v.look(), version->to_string(), actions));
}

std::optional<ui::AnyElement> render_activity(
    TarvoView& v, const std::vector<act::Problem>& all, ui::Context<TarvoView>& cx)
{
    // An open vault is required and not just preferred: the rules and hosts for the rows are read
    // from it below. The panel's open flag is left alone, so the panel is back after unlocking.
    if (!v.activity_open || !v.vault)
        return std::nullopt;
    auto weak = cx.weak_entity();
    // One instant for the rows and for the refresh below, so the elapsed times shown and the time
    // of their next change agree.
    ui::Instant now = cx.app().now();
    auto open = act::open_problems(v.activity, all);
    auto live = live_forwards(v);
    // Forward and session rows are built whichever tab is shown, because the tab headers need
    // their counts. Problem rows are built just for their own tab; the size of `open` is enough
    // for the count.
    auto forwards = act::forward_rows(v.vault->data.forward_rules, v.vault->data.hosts, live, now);
    auto facts = session_facts(v);
    auto sessions_rows = act::session_rows(v.activity, facts, &v.vault->data.hosts, now);
    activity::PanelData data;
    data.tab = v.activity.tab;
    // Taken before the switch, which moves the row lists out and would leave nothing to count.
    data.counts = { forwards.size(), sessions_rows.size(), open.size() };
    switch (data.tab) {
    case act::ActivityTab::PortForwards:
        // The caption reads the size of `forwards` before the next line moves it; swapping the two
        // would report the wrong number of rows.
        data.caption = act::forward_caption(forwards.size(), v.vault->data.forward_rules.size());
        data.rows = std::move(forwards);
        break;
    case act::ActivityTab::Sessions:
        data.caption = act::session_caption(facts);
        data.rows = std::move(sessions_rows);
        break;
    case act::ActivityTab::Problems:
        data.caption = act::problem_caption(open);
        data.rows = act::problem_rows(v.activity, open);
        break;
    }
    data.selected = v.activity.selected;
    data.flash = v.activity.flash;
    // The elapsed times shown change with their minutes, and nothing else redraws an idle
    // window: one frame is asked for at the first change, unless one is already due by then.
    std::vector<act::Instant> starts;
    // Just the times on the shown tab matter. The Problems tab adds none, so `starts` is empty
    // there.
    if (data.tab == act::ActivityTab::Sessions) {
        for (const auto& tab : facts)
            if (auto s = v.activity.tab_started.find(tab.id); s != v.activity.tab_started.end())
                starts.push_back(s->second.first);
    } else if (data.tab == act::ActivityTab::PortForwards) {
        // A rule that is still starting may have a start time but is not running, so it adds
        // nothing to the refresh.
        for (const auto& [rule, l] : live)
            if (l.running && l.started)
                starts.push_back(*l.started);
    }
    auto& due = v.activity.refresh_at;
    // Posts when no refresh is stored, the stored one has passed, or the new one is earlier. Take
    // now as 30 s and a stored refresh at 60 s: a change at 45 s is posted, one at 90 s is not, as
    // the frame at 60 s will come here again. A refresh that was overtaken is not cancelled and
    // costs one extra frame.
    if (auto next = act::next_elapsed_change(starts, now);
        next && (!due || *due <= now || *next < *due)) {
        due = next;
        // The view may be gone when the task runs, and the weak handle covers that. The app is
        // held by plain pointer, so it has to outlive the dispatcher's tasks.
        ui::App* owner = &cx.app();
        owner->dispatcher().post_at(*next, [owner, weak] {
            weak.update(*owner, [](TarvoView&, ui::Context<TarvoView>& vcx) { vcx.notify(); });
        });
    }
    activity::PanelActions actions;
    // The panel passes in a change to make; it runs inside the view's update and answers whether
    // it altered anything. On false no frame is drawn, so a change must not report false after
    // writing.
    actions.update = [weak](ui::App& app, const std::function<bool(act::ActivityState&)>& change) {
        weak.update(app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
            if (change(view.activity))
                vcx.notify();
        });
    };
    actions.hide = on_view(weak, [](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
        // Sets false instead of toggling, so a second call is harmless. As with the status bar's
        // toggle, the session's copy is set before it is stored.
        view.activity_open = false;
        view.session.activity_open = false;
        view.persist_session(vcx);
        vcx.notify();
    });
    actions.clear = on_view(weak, [](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
        // Worked out again at the click, so problems that appeared since the panel was drawn are
        // cleared too. It has to precede the reset of the error, which is one of its inputs.
        auto current = window_problems(view);
        act::clear_problems(view.activity, current);
        view.vault_views.error.reset();
        vcx.notify();
    });
    return ui::into_element(activity::render_panel(v.look(), std::move(data), actions));
}

ui::AnyElement render_sftp(TarvoView& v, ui::Context<TarvoView>& cx)
{
    // The file browser needs a window to work in and an open vault; when either is missing the
    // placeholder stands in for it.
    if (!v.window || !v.vault)
        return ui::into_element(chrome::placeholder(
            v.look(), "SFTP", "Browse this computer, your hosts and object storage here."));
    // An adapter for this call alone: it refers to the view, the window and the context and must
    // not be kept.
    ViewVault vw(v, *v.window, cx);
    return vault::render_files(vw, vault::pages(cx));
}

ui::AnyElement render_session(
    TarvoView& v, std::uint64_t tab, ui::Window& w, ui::Context<TarvoView>& cx)
{
    // The view can still name a tab that has been closed, so the id is checked against the tabs
    // before the session is drawn.
    const bool open = std::any_of(
        v.tabs.begin(), v.tabs.end(), [&](const sessions::SessionTab& t) { return t.id == tab; });
    if (!open)
        return ui::into_element(
            chrome::placeholder(v.look(), "Closed", "That session is gone.").id("session_closed"));
    // While a tab is dragged, the session shown alone takes drops on its sides: a terminal's in
    // its terminal box, a database tab's over its client under the header (both drawn with the
    // session).
    return with_session_window(
        v, w, cx, [&](sessions::SessionWindow& sw) { return sessions::render_session(sw, tab); });
}

// Passes the id on without a check of its own, unlike `render_session`; an unknown workspace is
// for the workspace renderer to handle.
ui::AnyElement render_workspace(
    TarvoView& v, std::uint64_t workspace, ui::Window& w, ui::Context<TarvoView>& cx)
{
    return with_workspaces(
        v, w, cx, [&](auto& ww) { return vault::workspaces::render_workspace(ww, workspace); });
}

void open_import_dialog(TarvoView& v, const std::filesystem::path& path, ui::Context<TarvoView>& cx)
{
    // The dialog belongs to a window, so without one the request is dropped and the path is not
    // looked at.
    if (!v.window)
        return;
    ViewVault vw(v, *v.window, cx);
    vault::devices::open_import_dialog(vw, path);
}

} // namespace tarvo_ui::view::chrome_frames
