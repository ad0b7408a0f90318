/*
 * Carries out the requests that arrive over the link and produces their replies. handle() is the
 * entry: it passes the request to answer(), which compares the token with the stored links where
 * one is needed and then picks the function for the request's type. Functions that need a vault
 * fetch the front window first, copy the ids they need and then change a window inside
 * windows::update(). An empty result means that the answer follows later through a copy of the
 * reply sender. The pairing in progress lives in pairing::PAIRING and is used here under its
 * mutex.
 */
#include "tarvo-ui/link/link.hpp"

#include "tarvo-state/app/session.hpp"
#include "tarvo-state/link/link_snapshot.hpp"
#include "tarvo-state/link/links.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/link/databases.hpp"
#include "tarvo-ui/pairing.hpp"
#include "tarvo-ui/tray/tray.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "tarvo-ui/view/db_window.hpp"
#include "tarvo-ui/view/launch_requests.hpp"
#include "tarvo-ui/view/open_window.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/databases/page.hpp"
#include "tarvo-ui/view/vault/forwarding/page.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "tarvo-ui/windows/launch_loop.hpp"
#include "tarvo-ui/windows/presence.hpp"
#include "tarvo-ui/windows/registry.hpp"
#include "ui/app_post.hpp"
#include "ui/task.hpp"
#include "updater/config.hpp"

#include <chrono>
#include <cstdlib>

namespace tarvo_ui::link {

namespace proto = tarvo_link::protocol;
namespace pg = tarvo_link::pairing;
namespace snap = tarvo_state::link_snapshot;
namespace model = tarvo_core::model;
using view::TarvoView;
using Pair = windows::Pair<TarvoView>;

namespace {

    auto log()
    {
        return activity_log::logger("tarvo_ui::link");
    }

    Reply unauthorised()
    {
        return Reply::error("this app is not linked to Torvane", proto::ErrorKind::unauthorised);
    }

    // Hashes the token because the stored entries are compared by token_hash. The list is loaded
    // anew for each call, so a link added or removed in the store counts from the next request on.
    bool linked(const Launch& launch, const std::string& token)
    {
        const auto hash = tarvo_state::links::hash_token(token);
        for (const auto& app : tarvo_state::links::LinkStore::load(launch.data_dir).apps)
            if (app.token_hash == hash)
                return true;
        return false;
    }

    // The front window with its open vault, or the reply that says why there is none.
    struct Front {
        Pair pair;
        // Not owned: it points into the entity behind pair. Callers take what they need from it
        // before they update a window.
        const TarvoView* view;
    };
    std::variant<Front, Reply> front_with_vault(ui::App& app)
    {
        auto front = windows::front<TarvoView>(app);
        if (!front)
            return Reply::error("Torvane has no window open", proto::ErrorKind::locked);
        const TarvoView& v = front->second.read(app);
        if (!v.vault)
            return Reply::error("the vault is locked", proto::ErrorKind::locked);
        return Front { *front, &v };
    }

    void bring_forward(ui::App& app, const Pair& target)
    {
        if (auto* host = windows::platform(app).find(target.first))
            host->activate();
        windows::reveal(app);
        windows::platform(app).activate_app();
    }

    // Requests name items by the text form of their id, so each item's id is converted and
    // compared. The result points into the list, or is null when nothing matches.
    template <class T, class Id>
    const T* find_by_text(const std::vector<T>& list, const std::string& text, Id T::*id)
    {
        for (const auto& item : list)
            if (snap::id_text(item.*id) == text)
                return &item;
        return nullptr;
    }

    // The front window with an open vault and the database of that vault the text names.
    struct FrontDatabase {
        Pair pair;
        decltype(model::Database::id) id;
    };
    // Hands back the id by value rather than a pointer to the record, so callers can go on using
    // it whatever a window update does to the list.
    std::variant<FrontDatabase, Reply> front_database(ui::App& app, const std::string& text)
    {
        auto front = front_with_vault(app);
        if (auto* reply = std::get_if<Reply>(&front))
            return std::move(*reply);
        const auto& [pair, v] = std::get<Front>(front);
        const auto* db = find_by_text(v->vault->data.databases, text, &model::Database::id);
        if (!db)
            return Reply::error("that database is not in the vault", proto::ErrorKind::not_found);
        return FrontDatabase { pair, db->id };
    }

    // Given to start_rule() and stop_rule() as a function, so they can get from a vault window to
    // its forwarding state themselves.
    view::vault::forwarding::ForwardingState& forwarding_of(view::vault::VaultWindow& w)
    {
        return w.views().forwarding;
    }

    // ---- unlink and snapshot ----

    /// Answered once links.json is written, which happens behind the window.
    std::optional<Reply> unlink(
        ui::App& app, const proto::Unlink& request, const Launch& launch, const ReplySender& reply)
    {
        const auto hash = tarvo_state::links::hash_token(request.token);
        auto store = tarvo_state::links::LinkStore::read(launch.data_dir);
        if (!store) {
            // A list that cannot be read is left as it is rather than replaced by a shorter one.
            return Reply::error("the link was not removed: " + store.error().text);
        }
        // A token that removes nothing is answered with success and without a write, so unlinking
        // twice gives the same answer as unlinking once.
        const auto before = store->apps.size();
        std::erase_if(store->apps, [&](const auto& a) { return a.token_hash == hash; });
        if (store->apps.size() == before)
            return Reply::ok();
        // The callback owns copies of the reply sender and the directory, because this function
        // and its references may be gone when the write ends.
        tarvo_state::links::LinkStore::save_behind(*store, launch.data_dir,
            [reply, post = ui::AppPost(app), dir = launch.data_dir](const auto& saved) {
                if (!saved) {
                    (void)reply.try_send(
                        Reply::error("the link was not removed: " + saved.error().text));
                    return;
                }
                log()->info("a sibling app was unlinked");
                (void)reply.try_send(Reply::ok());
                // Windows and tray are refreshed through the post, and only after the shorter list
                // has been saved.
                post([dir](ui::App& a) {
                    notify_windows(a);
                    tray::refresh(a, dir);
                });
            });
        return std::nullopt;
    }

    // The one caller checks connected_at first, so the 0 never reaches a snapshot.
    std::uint64_t tab_connected_ms(const view::db_session::DbTab& tab)
    {
        return tab.connected_at.value_or(0);
    }

    Reply snapshot(ui::App& app)
    {
        auto all = windows::views<TarvoView>(app, std::nullopt);
        if (all.empty())
            return Reply::error("Torvane has no window open", proto::ErrorKind::locked);
        // The vault's data comes from the first window of the list alone, while tabs and running
        // rules are gathered from every window.
        const TarvoView& front = all.front().second.read(app);
        if (!front.vault)
            return Reply::error("the vault is locked", proto::ErrorKind::locked);

        // Collects what is live in any window; fill() combines it with the vault's rows after the
        // loop, so it has to be complete by then.
        snap::Live live;
        proto::Snapshot out;
        for (const auto& [handle, entity] : all) {
            const TarvoView& v = entity.read(app);
            const auto& page = v.vault_views.forwarding.page;
            for (const auto& id :
                tarvo_state::forwarding::live_rules(page.running, v.tunnel_statuses))
                live.running.insert(id);
            live.starting.insert(page.starting.begin(), page.starting.end());
            for (const auto& tab : v.tabs) {
                // Starts as an SshTab without a host; a tab kind that none of the branches below
                // recognises goes out like that.
                proto::Tab record { tab.id, tab.title, proto::SshTab {} };
                if (const auto* local = tab.kind.as<view::sessions::TabKind::Local>()) {
                    record.kind
                        = proto::LocalTab { snap::folder_text(local->cwd.string()), local->from };
                } else if (const auto* ssh = tab.kind.as<view::sessions::TabKind::Ssh>()) {
                    // A host counts as connected only through a connected tab that belongs to a
                    // saved host; an SSH tab without one still reports its own flag.
                    const bool connected = ssh->state.connected();
                    if (ssh->host && connected)
                        live.connected_hosts.insert(*ssh->host);
                    record.kind
                        = proto::SshTab { ssh->host ? std::optional(snap::id_text(*ssh->host))
                                                    : std::nullopt,
                              connected };
                } else if (const auto* serial = tab.kind.as<view::sessions::TabKind::Serial>()) {
                    // A serial line has no separate kind in the snapshot and goes out as an
                    // SshTab, with the absence of a problem standing for connected.
                    const auto& s = serial->serial;
                    const bool working = !s.problem().has_value();
                    if (s.host && working)
                        live.connected_hosts.insert(*s.host);
                    record.kind = proto::SshTab {
                        s.host ? std::optional(snap::id_text(*s.host)) : std::nullopt, working
                    };
                } else if (const auto* db = tab.kind.as<view::sessions::TabKind::Database>()) {
                    const auto& t = *db->tab;
                    const bool connected = t.status.connected();
                    // Time and server name are passed only while connected, so a tab that lost its
                    // connection does not report old values. The tab itself goes out as an SshTab
                    // without a host.
                    live.add_database_tab(t.database_id, tab.id, connected,
                        connected && t.connected_at
                            ? std::optional(static_cast<std::int64_t>(tab_connected_ms(t)))
                            : std::nullopt,
                        connected && t.session ? t.session->server() : std::string());
                    record.kind = proto::SshTab { std::nullopt, connected };
                }
                out.tabs.push_back(std::move(record));
            }
        }
        out.version = std::string(updater::config::program_version());
        out.vault = front.vault->profile;
        snap::fill(out, front.vault->data, live);
        return Reply { std::move(out) };
    }

    // ---- pairing ----

    ui::Task<void> redraw_later(ui::App* app, std::chrono::milliseconds wait)
    {
        // The App is held as a plain pointer across the wait, so it must outlive the timer.
        co_await ui::timer(wait);
        app->update([](ui::App& a) { notify_windows(a); });
    }

    Reply link_begin(ui::App& app, const proto::LinkBegin& request, const Launch& launch)
    {
        if (!pg::is_pairing_code(request.code))
            return Reply::error("that is not a pairing code", proto::ErrorKind::refused);
        if (pg::blank(request.client))
            return Reply::error("the client has no name", proto::ErrorKind::refused);
        {
            // The lock covers only the assignment and is released before windows are opened and
            // redrawn. A new request replaces whatever pairing was in the slot.
            std::lock_guard lock(pairing::PAIRING.mutex);
            pairing::PAIRING.pairing
                = pg::begin(request.client, request.name, request.code, pairing::now());
        }
        log()->info("pairing asked by {}", request.client);
        // The prompt needs a window to appear in; with none open, the registered opener makes one.
        if (windows::platform(app).window_count() == 0)
            if (auto* opener = app.try_global<windows::MainWindowOpener>(); opener && opener->open)
                opener->open(app, launch);
        windows::reveal(app);
        windows::platform(app).activate_app();
        notify_windows(app);
        // One redraw just after the offer ends takes the prompt away in every window.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(121.0 * test_time_scale()));
        // The wait is one second longer than the 120 s of a pairing and scales with it: at a
        // factor of 0.5 it is 60.5 s. Detached, since nothing here awaits the task.
        ui::spawn_on(app.dispatcher(), redraw_later, &app, wait).detach();
        return Reply::ok();
    }

    Reply link_status(const proto::LinkStatusQuery& request)
    {
        // Held to the end, so reading the slot, clearing it and building the answer are one step
        // for other users of the mutex.
        std::lock_guard lock(pairing::PAIRING.mutex);
        const auto* slot = pairing::PAIRING.pairing ? &*pairing::PAIRING.pairing : nullptr;
        auto status = pg::status(slot, request.code, pairing::now());
        if (status.clear)
            pairing::PAIRING.pairing.reset();
        proto::LinkStatus out;
        switch (status.state) {
        case pg::State::pending:
            out.state = proto::LinkState::pending;
            break;
        case pg::State::approved:
            out.state = proto::LinkState::approved;
            out.token = std::string(status.approved->token.expose());
            out.version = std::string(updater::config::program_version());
            out.vault = status.approved->vault;
            break;
        case pg::State::denied:
            out.state = proto::LinkState::denied;
            break;
        case pg::State::expired:
            out.state = proto::LinkState::expired;
            break;
        case pg::State::unknown:
            out.state = proto::LinkState::unknown;
            break;
        }
        return Reply { std::move(out) };
    }

    // ---- actions in windows ----

    Reply open_from_sibling(ui::App& app, const proto::OpenTab& request, const Launch& launch)
    {
        // The front window's live setting wins; the saved session is read only when there is no
        // front window.
        bool handoff = false;
        if (auto front = windows::front<TarvoView>(app))
            handoff = front->second.read(app).session.mirelock_handoff;
        else
            handoff = tarvo_state::session::load().mirelock_handoff;
        // The setting concerns only "mirelock"; requests with another from, or with none, pass.
        if (request.from && *request.from == "mirelock" && !handoff)
            return Reply::error("Torvane is set to leave Mirelock's terminals in Mirelock",
                proto::ErrorKind::refused);
        windows::deliver<TarvoView>(app,
            LaunchRequest { LaunchRequest::Open {
                request.cwd, request.title, request.group, request.branch, request.from } },
            launch);
        return Reply::ok();
    }

    Reply open_host(ui::App& app, const proto::OpenHost& request)
    {
        auto front = front_with_vault(app);
        if (auto* reply = std::get_if<Reply>(&front))
            return std::move(*reply);
        const auto& [pair, v] = std::get<Front>(front);
        const auto* host = find_by_text(v->vault->data.hosts, request.host, &model::Host::id);
        if (!host)
            return Reply::error("that host is not in the vault", proto::ErrorKind::not_found);
        // Copied, because host points into the vault's list and the steps below should not depend
        // on that list.
        const auto id = host->id;
        Pair target = pair;
        if (request.new_window) {
            auto* frame = windows::platform(app).find(pair.first);
            if (!frame)
                return Reply::error("the front window is busy");
            // The new window is shifted by 40 in both directions, so that it does not cover the
            // front one exactly: an origin of 100, 80 becomes 140, 120.
            auto bounds = frame->screen_bounds();
            bounds.origin.x += 40;
            bounds.origin.y += 40;
            // The new window starts with a plain Show request and no receiver of its own; data
            // directory, sender and background flag come from the front window, as do the session
            // and the shared state passed below.
            Launch launch { { LaunchRequest::Show {} }, v->launch.data_dir, std::nullopt,
                v->launch.sender, v->launch.background };
            auto opened = view::open_tarvo_window(
                app, launch, v->session, v->share(), bounds, std::nullopt);
            if (!opened)
                return Reply::error(opened.error());
            target = *opened;
        }
        windows::update<TarvoView>(
            app, target, [&](TarvoView& tv, ui::Window& w, ui::Context<TarvoView>& cx) {
                view::open_tab_from_outside(tv, w, cx, [&] {
                    view::with_session_window(
                        tv, w, cx, [&](view::sessions::SessionWindow& s) { s.open_ssh_tab(id); });
                });
            });
        bring_forward(app, target);
        return Reply::ok();
    }

    Reply set_forward(ui::App& app, const proto::SetForward& request)
    {
        auto front = front_with_vault(app);
        if (auto* reply = std::get_if<Reply>(&front))
            return std::move(*reply);
        const auto& [pair, v] = std::get<Front>(front);
        const auto* rule
            = find_by_text(v->vault->data.forward_rules, request.forward, &model::ForwardRule::id);
        if (!rule)
            return Reply::error(
                "that forwarding rule is not in the vault", proto::ErrorKind::not_found);
        const auto id = rule->id;
        Pair target = pair;
        // A running rule belongs to the window that started it, and a stop has to reach that
        // window. The search therefore prefers a window where the rule is running or starting; a
        // rule idle everywhere stays with the front window.
        for (auto& other : windows::views<TarvoView>(app, std::nullopt)) {
            const auto& page = other.second.read(app).vault_views.forwarding.page;
            if (page.running.contains(id) || page.starting.contains(id)) {
                target = other;
                break;
            }
        }
        const bool start = request.running;
        windows::update<TarvoView>(
            app, target, [&](TarvoView& tv, ui::Window& w, ui::Context<TarvoView>& cx) {
                view::ViewVault vw(tv, w, cx);
                if (start)
                    view::vault::forwarding::start_rule(vw, forwarding_of, id);
                else
                    view::vault::forwarding::stop_rule(vw, forwarding_of, id);
                cx.notify();
            });
        return Reply::ok();
    }

    Reply close_tabs(ui::App& app, const proto::CloseTabs& request)
    {
        for (const auto id : request.tabs) {
            // The windows are listed again for each id, so closes made for earlier ids are taken
            // into account.
            for (auto& pair : windows::views<TarvoView>(app, std::nullopt)) {
                const auto& tabs = pair.second.read(app).tabs;
                // An id found in no window is passed over and does not turn the reply into an
                // error.
                if (std::none_of(
                        tabs.begin(), tabs.end(), [&](const auto& t) { return t.id == id; }))
                    continue;
                windows::update<TarvoView>(
                    app, pair, [&](TarvoView& tv, ui::Window& w, ui::Context<TarvoView>& cx) {
                        view::ViewWindow sw(tv, w, cx);
                        view::sessions::close_tab(sw, id);
                        cx.notify();
                    });
                // Only the first window with a tab of that id acts on it.
                break;
            }
        }
        return Reply::ok();
    }

    Reply open_database(ui::App& app, const proto::OpenDatabase& request)
    {
        auto found = front_database(app, request.database);
        if (auto* reply = std::get_if<Reply>(&found))
            return std::move(*reply);
        const auto [pair, id] = std::get<FrontDatabase>(found);
        const bool console = request.console;
        windows::update<TarvoView>(
            app, pair, [&](TarvoView& tv, ui::Window& w, ui::Context<TarvoView>& cx) {
                view::ViewDb dw(tv, w, cx);
                view::open_tab_from_outside(
                    tv, w, cx, [&] { view::db_session::open_database_tab(dw, id); });
                if (console) {
                    // The console goes to the first tab of this database. If that tab is connected
                    // it opens at once; otherwise the flag on the tab leaves it for the moment of
                    // connecting. The break keeps it to one console when several tabs show the
                    // same database.
                    for (const auto& tab : tv.tabs) {
                        const auto* d = tab.kind.as<view::sessions::TabKind::Database>();
                        if (!d || d->tab->database_id != id)
                            continue;
                        if (d->tab->status.connected())
                            view::db_session::db_new_console(dw, tab.id, std::string());
                        else
                            d->tab->console_on_connect = true;
                        break;
                    }
                }
                cx.notify();
            });
        bring_forward(app, pair);
        return Reply::ok();
    }

    Reply db_edit(ui::App& app, const proto::DbEdit& request)
    {
        auto found = front_database(app, request.database);
        if (auto* reply = std::get_if<Reply>(&found))
            return std::move(*reply);
        const auto [pair, id] = std::get<FrontDatabase>(found);
        windows::update<TarvoView>(
            app, pair, [&](TarvoView& tv, ui::Window& w, ui::Context<TarvoView>& cx) {
                // Switches to the databases page first, so the draft loaded below belongs to the
                // page on screen.
                tv.view = view::MainView::vault();
                tv.vault_page = view::VaultPage::Databases;
                cx.notify();
                view::ViewVault vw(tv, w, cx);
                view::vault::databases::load_database_draft(vw, tv.vault_views.databases, id);
            });
        bring_forward(app, pair);
        return Reply::ok();
    }

    Reply new_host(ui::App& app)
    {
        // Works like db_edit(), except that it needs only an open vault, not a record in it.
        auto front = front_with_vault(app);
        if (auto* reply = std::get_if<Reply>(&front))
            return std::move(*reply);
        const auto& pair = std::get<Front>(front).pair;
        windows::update<TarvoView>(
            app, pair, [&](TarvoView& tv, ui::Window& w, ui::Context<TarvoView>& cx) {
                tv.view = view::MainView::vault();
                tv.vault_page = view::VaultPage::Hosts;
                cx.notify();
                view::ViewVault vw(tv, w, cx);
                view::vault::hosts::new_host(vw, tv.vault_views.hosts);
            });
        bring_forward(app, pair);
        return Reply::ok();
    }

    // The token of the requests that need one; none for the others.
    const std::string* token_of(const Request& request)
    {
        return std::visit(
            [](const auto& r) -> const std::string* {
                // Any request type with a token member is picked up at compile time, so a new one
                // is checked without a change here. Unlink is the exception: its token names the
                // link to remove, and unlink() itself deals with one that matches nothing.
                if constexpr (requires { r.token; })
                    return std::is_same_v<std::decay_t<decltype(r)>, proto::Unlink> ? nullptr
                                                                                    : &r.token;
                else
                    return nullptr;
            },
            request.kind);
    }

} // namespace

void notify_windows(ui::App& app)
{
    // The updates change nothing in the views; notify() alone makes each draw again and so pick up
    // a changed pairing or link.
    for (auto& pair : windows::views<TarvoView>(app, std::nullopt))
        windows::update<TarvoView>(
            app, pair, [](TarvoView&, ui::Window&, ui::Context<TarvoView>& cx) { cx.notify(); });
}

std::optional<Reply> answer(
    ui::App& app, Request request, const Launch& launch, const ReplySender& reply)
{
    // Comes before the dispatch, so a request whose token matches no stored link has no effect.
    // Types for which token_of() gives null go straight on.
    if (const auto* token = token_of(request); token && !linked(launch, *token))
        return unauthorised();
    // The visitor takes the request by mutable reference, so DbAdd and DbTest can be moved into
    // their functions. A type with no branch of its own ends in new_host(), so a new request type
    // needs its branch above the last else.
    return std::visit(
        [&](auto& r) -> std::optional<Reply> {
            using R = std::decay_t<decltype(r)>;
            // Only confirmed here: from_ipc() already turns these two into plain requests without
            // a reply channel.
            if constexpr (std::is_same_v<R, proto::Show> || std::is_same_v<R, proto::ConnectTarget>)
                return Reply::ok();
            else if constexpr (std::is_same_v<R, proto::OpenTab>)
                return open_from_sibling(app, r, launch);
            else if constexpr (std::is_same_v<R, proto::LinkBegin>)
                return link_begin(app, r, launch);
            else if constexpr (std::is_same_v<R, proto::LinkStatusQuery>)
                return link_status(r);
            else if constexpr (std::is_same_v<R, proto::Unlink>)
                return unlink(app, r, launch, reply);
            else if constexpr (std::is_same_v<R, proto::SnapshotQuery>)
                return snapshot(app);
            else if constexpr (std::is_same_v<R, proto::OpenHost>)
                return open_host(app, r);
            else if constexpr (std::is_same_v<R, proto::SetForward>)
                return set_forward(app, r);
            else if constexpr (std::is_same_v<R, proto::CloseTabs>)
                return close_tabs(app, r);
            else if constexpr (std::is_same_v<R, proto::OpenDatabase>)
                return open_database(app, r);
            else if constexpr (std::is_same_v<R, proto::DbAdd>)
                return db_add(app, std::move(r), launch);
            else if constexpr (std::is_same_v<R, proto::DbTest>)
                return db_test(app, std::move(r), reply);
            else if constexpr (std::is_same_v<R, proto::DbEdit>)
                return db_edit(app, r);
            else
                return new_host(app);
        },
        request.kind);
}

void handle(ui::App& app, Request request, ReplySender reply, const Launch& launch)
{
    // Empty once unlink() or db_test() has started its work; they answer later through their own
    // copies of reply. The channel made by from_ipc() has room for one reply, so either this
    // function sends it or the later step does.
    auto out = answer(app, std::move(request), launch, reply);
    if (out)
        (void)reply.try_send(std::move(*out)); // the socket side may have given up: dropped
}

} // namespace tarvo_ui::link
