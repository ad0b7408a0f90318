/*
 * Gathers what the view holds into plain data structs, pairs them with callbacks, and passes both
 * to renderers that know nothing of the view type. Callbacks reach the view again through a weak
 * handle, change it and ask for a redraw, so the next frame rebuilds the data from the new state.
 * The activity state is shared: activity_frame updates it, the problem helpers read it, and the
 * panel's callbacks edit it. Optional members of the view are detected with requires, so a missing
 * one selects a fallback at compile time.
 */
#pragma once

// The chrome of the main view: the title strip, the session tab strip, the status bar, the
// activity panel and the activity bookkeeping of every frame, read from the window's main
// view and acting on it through a weak handle. Written over the view type so that the parts
// of the view that other subsystems add (the tabs, the activity state, the workspaces) are
// used as soon as they are there: until the view has `tabs` the window has no tabs, and until
// it has `activity` the state is kept beside the view.
// Threading: UI thread only.

#include "tarvo-state/activity_rows.hpp"
#include "tarvo-state/forwarding.hpp"
#include "tarvo-ui/src/view/activity/panel.hpp"
#include "tarvo-ui/src/view/chrome/status_bar.hpp"
#include "tarvo-ui/src/view/chrome/tab_strip.hpp"
#include "tarvo-ui/src/view/chrome/title_strip.hpp"
#include "tarvo-ui/src/view/mod/main_view.hpp"
#include "tarvo-ui/src/view/sessions/session_tab.hpp"
#include "ui/context.hpp"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <vector>

namespace tarvo_ui::view::chrome {

namespace act = tarvo_state::activity;

/// The window's activity state: the view's own once it has one.
template <class V>
act::ActivityState& activity_of(V& v) {
  if constexpr (requires { v.activity; }) {
    return v.activity;
  } else {
    // Keyed by the view's address, with one map per view type. Map nodes do not move, so a
    // reference returned earlier stays valid when another view adds its entry.
    static std::map<const void*, act::ActivityState> beside;
    // An existing entry is kept as it is, so the identity matters only on the first call for an
    // address.
    return beside.try_emplace(&v, act::ActivityState(v.identity)).first->second;
  }
}

/// The window's session tabs, in tab order.
template <class V>
const std::vector<SessionTab>& tabs_of(const V& v) {
  if constexpr (requires { v.tabs; }) {
    return v.tabs;
  } else {
    // Static because the function returns a reference, which must outlive the call.
    static const std::vector<SessionTab> none;
    return none;
  }
}

/// An SSH tab's target text, "user@host:port".
inline std::string target_text(const sessions::TabKind::Ssh& ssh) {
  return fmt::format("{}@{}:{}", ssh.spec.user, ssh.spec.host, ssh.spec.port);
}

/// The SSH tabs as the problem list sees them.
std::vector<act::SshTabFacts> ssh_facts(const std::vector<SessionTab>& tabs);
/// Every tab as the sessions table sees it.
std::vector<act::SessionFacts> session_facts(const std::vector<SessionTab>& tabs);
/// Tunnel statuses in the running state (1).
std::size_t running_forwards(const std::map<tarvo_core::forward::TunnelId, tarvo_core::forward::TunnelStatus>& s);

template <class V>
std::vector<act::Problem> problems_of(V& v) {
  // Worked out afresh on each call from the activity state, the SSH tabs and the window's error
  // line; nothing is cached.
  return act::problems(activity_of(v), ssh_facts(tabs_of(v)), v.vault_views.status_error);
}

// Narrows problems_of with the activity state, which is where dismissals are recorded. This is the
// count the status bar shows.
template <class V>
std::vector<act::Problem> open_problems_of(V& v) {
  return act::open_problems(activity_of(v), problems_of(v));
}

/// Dismisses every current problem and clears the window's error line.
template <class V>
void clear_problems(V& v, ui::Context<V>& cx) {
  // Must run before the reset below: problems_of reads status_error, so clearing it first would
  // leave that problem out of the list being dismissed.
  act::clear_problems(activity_of(v), problems_of(v));
  v.vault_views.status_error.reset();
  cx.notify();
}

/// A failed database operation of the tab `tab` becomes a problem.
template <class V>
void db_failed(V& v, std::uint64_t tab, std::string message, std::optional<act::QueryLine> query,
               ui::Context<V>& cx) {
  std::string subject;
  // When no tab has this id, the subject stays empty and the failure is still recorded.
  for (const auto& t : tabs_of(v))
    if (t.id == tab) subject = t.title;
  act::db_failed(activity_of(v), std::move(subject), std::move(message), std::move(query));
  cx.notify();
}

/// The bookkeeping the main view's render runs at the start of every frame.
template <class V>
void activity_frame(V& v, ui::Instant now) {
  auto& state = activity_of(v);
  std::vector<std::uint64_t> ids;
  for (const auto& t : tabs_of(v)) ids.push_back(t.id);
  // Read once, so tabs and problems tracked in the same frame get the same time text.
  const std::string clock = act::clock_now();
  act::track_tabs(state, ids, now, clock);
  std::vector<act::TunnelFacts> tunnels;
  for (const auto& [id, status] : v.tunnel_statuses) {
    // The second field is true for state 2 only, whereas running_forwards counts state 1. The
    // listen and error fields start empty and are filled below if the status type has them.
    act::TunnelFacts f{id, status.state == 2, {}, std::nullopt};
    if constexpr (requires { status.listen; }) f.listen = status.listen;
    if constexpr (requires { status.error; }) f.error = status.error;
    tunnels.push_back(std::move(f));
  }
  act::track_tunnels(state, tunnels);
  // Runs last, so that the problems are derived from the state after this frame's tabs and tunnels
  // have been tracked.
  act::track_first_seen(state, problems_of(v), clock);
}

/// Inverts the panel-open flag, saves it in session.json and tells the other windows.
template <class V>
void toggle_activity(V& v, ui::Context<V>& cx) {
  v.activity_open = !v.activity_open;
  // The flag lives in the view and in the session. The copy has to be made before persist_session,
  // or the old value could be saved.
  v.session.activity_open = v.activity_open;
  v.persist_session(cx);
  cx.notify();
}

template <class V>
ui::AnyElement render_status_bar(V& v, ui::Context<V>& cx) {
  StatusBarData d;
  d.sessions = tabs_of(v).size();
  d.forwards_running = running_forwards(v.tunnel_statuses);
  d.error = v.vault_views.status_error;
  d.notice = v.vault_views.status_notice;
  // Without a vault the profile and the problem count keep their defaults, though the error and
  // notice lines are still passed on.
  if (v.vault) {
    d.vault = v.vault->profile;
    d.open_problems = open_problems_of(v).size();
  }
  d.activity_open = v.activity_open;
  d.zoom_menu_open = v.zoom_menu_open;
  d.zoom_percent = components::zoom_percent();
  // The callbacks can outlive this frame, so they hold a weak handle and not a reference to the
  // view.
  auto weak = cx.weak_entity();
  StatusBarActions a;
  a.toggle_activity = [weak](ui::Window&, ui::App& app) {
    weak.update(app, [](V& view, ui::Context<V>& c) { toggle_activity(view, c); });
  };
  a.toggle_zoom_menu = [weak](ui::Window&, ui::App& app) {
    weak.update(app, [](V& view, ui::Context<V>& c) {
      view.zoom_menu_open = !view.zoom_menu_open;
      c.notify();
    });
  };
  return ui::into_element(render_status_bar(v.theme, d, a));
}

template <class V>
std::optional<ui::AnyElement> render_activity(V& v, ui::Context<V>& cx) {
  // A closed panel or an absent vault ends the work here, before any rows are built; the vault is
  // dereferenced freely below.
  if (!v.activity_open || !v.vault) return std::nullopt;
  auto& state = activity_of(v);
  const ui::Instant now = cx.app().now();
  const auto& tabs = tabs_of(v);
  const auto& data = v.vault->data;
  const auto& fwd = v.vault_views.forwarding;
  std::map<act::ForwardId, act::ForwardLive> live;
  for (const auto& id : tarvo_state::forwarding::live_rules(fwd.running, v.tunnel_statuses)) live[id] = {};
  // Rules that are still starting get an entry too, so they are passed on as live before any
  // tunnel status exists for them.
  for (const auto& id : fwd.starting) live[id] = {};
  for (auto& [id, l] : live) {
    // Two lookups in a row: the rule id gives a tunnel id, and the tunnel id gives a status. If
    // either is missing, the running field keeps its default.
    if (auto r = fwd.running.find(id); r != fwd.running.end())
      if (auto s = v.tunnel_statuses.find(r->second); s != v.tunnel_statuses.end()) l.running = s->second.state == 1;
    if (auto s = fwd.started.find(id); s != fwd.started.end()) l.started = s->second;
  }
  auto forwards = act::forward_rows(data.forward_rules, data.hosts, live, now);
  const auto sessions = session_facts(tabs);
  const auto open = open_problems_of(v);
  activity::PanelData d;
  d.tab = state.tab;
  // The three lists are built whichever tab is shown, because the counts cover them all. The sizes
  // must be taken here, before the switch moves forwards away.
  d.counts = {forwards.size(), tabs.size(), open.size()};
  d.selected = state.selected;
  d.flash = state.flash;
  switch (state.tab) {
    case act::ActivityTab::PortForwards:
      d.rows = std::move(forwards);
      // Uses the saved count, since forwards has just been moved from. The two numbers are the
      // live forwards and the rules defined in the vault.
      d.caption = act::forward_caption(d.counts[0], data.forward_rules.size());
      break;
    case act::ActivityTab::Sessions:
      d.rows = act::session_rows(state, sessions, &data.hosts, now);
      d.caption = act::session_caption(sessions);
      break;
    case act::ActivityTab::Problems:
      d.rows = act::problem_rows(state, open);
      d.caption = act::problem_caption(open);
      break;
  }
  auto weak = cx.weak_entity();
  activity::PanelActions a;
  // The callback f edits the activity state in place and returns whether the view should be
  // redrawn, so an edit that changes nothing can avoid a frame.
  a.update = [weak](ui::App& app, const std::function<bool(act::ActivityState&)>& f) {
    weak.update(app, [&](V& view, ui::Context<V>& c) {
      if (f(activity_of(view))) c.notify();
    });
  };
  a.hide = [weak](ui::Window&, ui::App& app) {
    weak.update(app, [](V& view, ui::Context<V>& c) { toggle_activity(view, c); });
  };
  a.clear = [weak](ui::Window&, ui::App& app) {
    weak.update(app, [](V& view, ui::Context<V>& c) { clear_problems(view, c); });
  };
  return ui::into_element(activity::render_panel(v.theme, std::move(d), a));
}

template <class V>
ui::AnyElement render_title_strip(V& v, ui::Window& w, ui::Context<V>& cx) {
  TitleStripData d;
  // Sessions and workspaces both come out as Other; the tab strip data further down tells them
  // apart.
  d.shown = v.view.kind == MainView::Kind::Vault   ? Shown::VaultPages
            : v.view.kind == MainView::Kind::Files ? Shown::Files
                                                   : Shown::Other;
  d.palette_open = v.palette.has_value();
  d.switcher_open = v.session_switcher.has_value();
  d.vault_menu_open = v.vault_menu.has_value();
  if (v.vault) d.vault = v.vault->profile;
  if constexpr (requires { v.workspaces.remote_drag; }) d.remote_drag = v.workspaces.remote_drag.has_value();

  auto weak = cx.weak_entity();
  // Wraps a change to the view as a click handler and always notifies afterwards, which is why the
  // small lambdas below do not. Both the handle and f are captured by value, because the handler
  // is called after this function has returned.
  auto change = [weak](std::function<void(V&, ui::Window&, ui::Context<V>&)> f) -> Handler {
    return [weak, f](ui::Window& win, ui::App& app) {
      weak.update(app, [&](V& view, ui::Context<V>& c) {
        f(view, win, c);
        c.notify();
      });
    };
  };
  TitleStripActions a;
  a.show_vault_pages = change([](V& view, ui::Window&, ui::Context<V>&) { view.view = MainView::vault(); });
  a.show_files = change([](V& view, ui::Window&, ui::Context<V>&) { view.view = MainView::files(); });
  // Settings is a page of the vault view, so both fields are set; changing the page alone would
  // leave a session or the files view on screen.
  a.show_settings = change([](V& view, ui::Window&, ui::Context<V>&) {
    view.view = MainView::vault();
    view.vault_page = VaultPage::Settings;
  });
  // The palette and switchers open and close their own state; these are their least forms.
  a.toggle_palette = change([](V& view, ui::Window&, ui::Context<V>&) {
    if (view.palette) view.palette.reset(); else view.palette.emplace();
  });
  a.toggle_switcher = change([](V& view, ui::Window&, ui::Context<V>&) {
    if (view.session_switcher) view.session_switcher.reset(); else view.session_switcher.emplace();
  });
  a.toggle_vault_menu = change([](V& view, ui::Window&, ui::Context<V>&) {
    if (view.vault_menu) view.vault_menu.reset(); else view.vault_menu.emplace();
  });
  // The body is empty on purpose: the notify added by change is the whole effect.
  a.redraw = change([](V&, ui::Window&, ui::Context<V>&) {});
  // Does not go through change, because the caller decides whether arming the drag is worth a
  // redraw.
  a.set_drag_armed = [weak](ui::App& app, bool armed, bool redraw) {
    weak.update(app, [&](V& view, ui::Context<V>& c) {
      view.title_drag_armed = armed;
      if (redraw) c.notify();
    });
  };
  a.take_drag_armed = [weak](ui::App& app) {
    // Reads and clears the flag in one step, so an armed drag can be taken once; a second call
    // gets false until it is armed again.
    return weak.update(app, [](V& view, ui::Context<V>&) { return std::exchange(view.title_drag_armed, false); })
        .value_or(false);
  };
  a.should_close = [weak](ui::Window& win, ui::App& app) {
    return weak.update(app, [&](V& view, ui::Context<V>& c) {
                 // A view type without window_should_close lets the window close. If the weak
                 // update yields no value, the answer is false.
                 if constexpr (requires { view.window_should_close(win, c); })
                   return view.window_should_close(win, c);
                 else
                   return true;
               })
        .value_or(false);
  };

  // The session tab strip.
  StripData sd;
  const auto& tabs = tabs_of(v);
  // Points at the view's own vector without copying it, so the tabs must not change before the
  // strip is rendered below.
  sd.tabs = &tabs;
  const tarvo_state::app_state::VaultData* vault_data = v.vault ? &v.vault->data : nullptr;
  for (const auto& t : tabs)
    if (auto g = t.group_name(vault_data)) sd.groups[t.id] = *g;
  // At most one of these two is set, as the view has a single kind; on the vault or files pages
  // both stay empty.
  if (v.view.kind == MainView::Kind::Session) sd.shown_tab = v.view.id;
  if (v.view.kind == MainView::Kind::Workspace) sd.shown_workspace = v.view.id;
  sd.workspaces_by_drag = v.session.workspaces_by_drag;
  StripActions sa;
  sa.show_tab = [weak](ui::Window& win, ui::App& app, TabId id) {
    weak.update(app, [&](V& view, ui::Context<V>& c) {
      view.view = MainView::session(id);
      // The view switches even if no tab has this id; focus moves only when a match is found.
      for (const auto& t : tabs_of(view))
        if (t.id == id) win.focus(t.focus);
      c.notify();
    });
  };
  sa.show_workspace = [weak](ui::Window&, ui::App& app, WorkspaceNumber id) {
    weak.update(app, [&](V& view, ui::Context<V>& c) {
      view.view = MainView::workspace(id);
      c.notify();
    });
  };
  sa.confirm = [weak](ui::App& app, StripConfirm q) {
    weak.update(app, [&](V& view, ui::Context<V>& c) {
      // Adapts the strip's action, which takes a window and an app, to the view's confirm
      // callback. The action is copied into the lambda because it runs later, when q is gone.
      view.vault_views.confirm = typename decltype(view.vault_views.confirm)::value_type{q.title, q.message, q.button,
                                         [action = q.action](V&, ui::Window& win, ui::Context<V>& inner) {
                                           if (action) action(win, inner.app());
                                         }};
      c.notify();
    });
  };
  // A view type without close_tab leaves this callback at its default.
  if constexpr (requires { v.close_tab(TabId{}, w, cx); }) {
    sa.close_tab = [weak](ui::Window& win, ui::App& app, TabId id) {
      weak.update(app, [&](V& view, ui::Context<V>& c) { view.close_tab(id, win, c); });
    };
  }
  auto strip = render_session_tabs(v.theme, sd, sa);

  const WindowControls* controls = window_controls(w);
  // The arguments select the plain renderer over this template. Null controls count as not
  // maximised.
  return ui::into_element(
      chrome::render_title_strip(v.theme, d, a, ui::into_element(std::move(strip)), controls && controls->is_maximized()));
}

}  // namespace tarvo_ui::view::chrome
