// The Files page's places: pointing a pane at this computer or a host, the session a host pane
// shares or starts (through the Files service) and waits for, what is done once it is up, the
// places picker's choices, giving a pane's place back, and the data to dial a page session again.

#include "tarvo-core/ssh/connect.hpp"
#include "tarvo-state/sftp/sftp_sessions.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/sftp/core_run.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <utility>

namespace tarvo_ui::view::vault::sftp {

using ss::ListNav;
using ss::Place;

namespace {

    SftpState& state(VaultWindow& w)
    {
        return w.sftp().sftp_state();
    }
    Pane& pane(VaultWindow& w, Side side)
    {
        return state(w).pane(side);
    }

    std::shared_ptr<spdlog::logger> log()
    {
        return activity_log::logger("tarvo_ui::view::vault::sftp");
    }

    // The pointer leads into the vault's data and is meant for use at once, not for keeping across
    // a wait. It is null when there is no vault data or the host isn't in it.
    const tarvo_core::model::Host* find_host(VaultWindow& w, const HostId& id)
    {
        const auto* data = w.vault_data();
        if (!data)
            return nullptr;
        for (const auto& h : data->hosts)
            if (h.id == id)
                return &h;
        return nullptr;
    }

    /// Ends the wait the pane was in, if any: its task stops at its next check; a listing it
    /// waited for is stopped.
    void abandon_wait(Pane& p)
    {
        // The watcher holds the same flag, so it still sees the change after the pane has let go
        // of its own pointer.
        if (p.waiting)
            p.waiting->store(true);
        p.waiting.reset();
        p.listing.stop();
    }

    // ----- waiting for a host pane's session -----

    struct UiWait {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        ui::Receiver<files::WaitEnd> in;
        // Carried along so that wait_ended can match a late answer against the session the pane
        // has by then.
        SessionId session;
        Side side = Side::Left;
    };

    // Starts two separate things for a session that is up: the first listing, and a question to
    // the manager whether the session is elevated.
    void connection_awaited(VaultWindow& w, Side side, const SessionId& session)
    {
        log()->debug("pane {} connected", ss::index(side));
        list(w, side, std::string(), ListNav::Go);
        run(w, { session }, [session](Recovery& r) -> asio::awaitable<Apply> {
            const auto status = r.manager->sftp_elevation_status(session);
            co_return [session, elevated = status.elevated](VaultWindow& win) {
                // Both panes are looked at, since two can share one session. A pane that went to
                // another session in the meantime doesn't match and keeps its own mark.
                for (auto& p : state(win).panes)
                    if (p.s.session == session)
                        p.s.root = elevated;
                win.redraw();
            };
        });
    }

    // Takes the result of the wait to the pane: connected leads on to the first listing, and any
    // other end becomes the pane's error.
    void wait_ended(VaultWindow& w, Side side, const SessionId& session, files::WaitEnd end)
    {
        auto& p = pane(w, side);
        // The answer may come after the pane was pointed elsewhere; then it must not touch the new
        // place's state.
        if (p.s.session != session || !p.s.connecting) {
            w.redraw();
            return;
        }
        p.waiting.reset();
        // Cleared before connection_awaited, so that `list` finds a pane that is no longer
        // connecting.
        p.s.connecting = false;
        if (end == files::WaitEnd::Connected) {
            connection_awaited(w, side, session);
        } else {
            log()->debug("pane {} did not connect", ss::index(side));
            p.s.error = ss::CONNECT_TIMEOUT_TEXT;
            // The session is taken off the pane and out of host_sessions, so that choosing the
            // host again isn't handed this id from there.
            p.s.session.reset();
            if (p.s.place.kind == Place::Kind::Host)
                state(w).host_sessions.erase(p.s.place.host);
        }
        w.redraw();
    }

    ui::Task<void> wait_on_ui(const std::shared_ptr<UiWait>& kept)
    {
        auto wait = kept;
        auto end = co_await wait->in.recv();
        // recv gives nothing when the sender went away without an answer. That and an abandoned
        // wait end quietly, since the pane no longer waits for them.
        if (!end || *end == files::WaitEnd::Abandoned)
            co_return;
        wait->window(
            *wait->app, [&](VaultWindow& w) { wait_ended(w, wait->side, wait->session, *end); });
    }

    // Gives the pane a new wait in place of the one it had. The watcher's answer goes through a
    // one-shot channel to wait_on_ui, which runs on the dispatcher and can reach the window.
    void await_connection(VaultWindow& w, Side side, const std::shared_ptr<SshManager>& manager,
        const SessionId& session)
    {
        auto& p = pane(w, side);
        abandon_wait(p);
        // A new flag for each wait: the old one was just set to true for the watcher before, and
        // clearing it again would bring that watcher back.
        p.waiting = std::make_shared<std::atomic<bool>>(false);
        auto [tx, rx] = ui::oneshot<files::WaitEnd>();
        files::watch_connected(manager, session, files::ConnectWait {}, p.waiting,
            [tx = std::move(tx)](files::WaitEnd end) mutable { tx.send(end); });
        ui::spawn_job(w.app().dispatcher(), wait_on_ui,
            UiWait { w.weak(), &w.app(), std::move(rx), session, side });
    }

} // namespace

// ----- the recovery data of a session -----

std::optional<tarvo_core::ssh::SftpReconnect> redial(VaultWindow& w, const SessionId& session)
{
    // Finds the host a session belongs to and builds what is needed to dial it again from the
    // vault's record as it is now. Nothing is returned when the host, its record, the sink or the
    // manager isn't there.
    auto& s = state(w);
    const auto host = ss::redial_host(s.plain(), w.sftp().ssh_tabs(), s.host_sessions, session);
    if (!host)
        return std::nullopt;
    // try_emplace leaves an existing entry alone, so a session already remembered for the host
    // isn't replaced by this one.
    s.host_sessions.try_emplace(*host, session);
    const auto* record = find_host(w, *host);
    auto sink = w.sftp().sink();
    if (!record || !sink || !w.sftp().manager())
        return std::nullopt;
    return tarvo_core::ssh::SftpReconnect {
        tarvo_core::ssh::connect::connect_spec(*record, *w.vault_data()), sink
    };
}

// Closes one layer per call and tells whether there was something to close. With a menu and a
// picker open, the first call closes the menu and the second the picker. It gets no window, so
// redrawing is the caller's part.
bool dismiss(SftpState& s)
{
    if (s.dialog) {
        s.dialog.reset();
        return true;
    }
    bool any = false;
    for (auto& p : s.panes) {
        if (p.s.menu_at) {
            p.s.menu_at.reset();
            any = true;
        }
    }
    // Counts as the same layer as the panes' menus, so one call closes them together.
    if (s.s3 && s.s3->s.menu) {
        s.s3->s.menu.reset();
        any = true;
    }
    if (any)
        return true;
    for (auto& p : s.panes)
        if (p.s.picker_open) {
            p.s.picker_open = false;
            any = true;
        }
    if (any)
        return true;
    // Last, the folder-path fields being edited go back to showing the folder.
    for (auto& p : s.panes)
        if (p.s.editing_path) {
            p.s.editing_path = false;
            any = true;
        }
    if (s.s3 && s.s3->s.editing_path) {
        s.s3->s.editing_path = false;
        any = true;
    }
    return any;
}

bool holds_session(const SftpState& s, const SessionId& session)
{
    return ss::holds(s.plain(), s.host_sessions, session);
}

// ----- places -----

void release_if_unused(VaultWindow& w, const HostId& host, const SessionId& session)
{
    // Ends a session once no pane or terminal tab uses it. The caller first takes its own pane off
    // the session, or in_use would still find it there.
    auto& s = state(w);
    if (ss::in_use(s.plain(), w.sftp().ssh_tabs(), session))
        return;
    // The host may by now have another session remembered, and that entry has to stay.
    if (auto it = s.host_sessions.find(host); it != s.host_sessions.end() && it->second == session)
        s.host_sessions.erase(it);
    s.recovering.erase(session);
    files::release_session(w.sftp().manager(), session);
}

// Points a pane at a place. A host's session is taken from a pane, a tab or host_sessions if there
// is one, and started otherwise. Every check that can refuse comes before abandon_wait, so a
// refusal leaves a pane's present place and session as they were.
void set_place(VaultWindow& w, Side side, Place place)
{
    auto& s = state(w);
    auto& p = s.pane(side);
    if (place.kind != Place::Kind::Host) {
        // Closing first ends the wait and releases a host session the pane had, before the new
        // place is shown.
        close_pane(w, side);
        p.s.show(place);
        list(w, side, std::nullopt, ListNav::Go);
        w.redraw();
        return;
    }
    const auto* host = find_host(w, place.host);
    if (!host)
        return;
    if (host->serial) {
        w.set_error(
            fmt::format("“{}” is a serial connection, which has no {}.", host->name, "SFTP"));
        w.redraw();
        return;
    }
    const auto shared
        = ss::session_for(place.host, s.plain(), w.sftp().ssh_tabs(), s.host_sessions);
    auto session = shared.session;
    auto manager = w.sftp().manager();
    if (!session) {
        if (!manager || !w.vault_data())
            return;
        session = SessionId::new_v4();
        auto spec = tarvo_core::ssh::connect::connect_spec(*host, *w.vault_data());
        // A session started for files opens none of the host's tunnels.
        spec.tunnels.clear();
        files::start_session(*manager, *session, std::move(spec), w.sftp().sink());
        s.host_sessions[place.host] = *session;
    }
    // Copied before show() puts the new place in; they are needed further down to release the old
    // session.
    const auto old_session = p.s.session;
    const auto old_place = p.s.place;
    abandon_wait(p);
    p.s.show(place);
    p.s.session = session;
    // Set for a shared session too. One that is already up takes the same way through the wait, so
    // the first listing starts in one place, connection_awaited.
    p.s.connecting = true;
    p.s.root = shared.root;
    // The session the pane had goes when nothing else needs it.
    if (old_place.kind == Place::Kind::Host && old_session && old_session != session)
        release_if_unused(w, old_place.host, *old_session);
    w.redraw();
    if (manager)
        await_connection(w, side, manager, *session);
}

void open_host(VaultWindow& w, const HostId& host)
{
    auto& s = state(w);
    auto& p = s.pane(Side::Right);
    s.s3.reset();
    p.s.picker_open = false;
    s.active = Side::Right;
    w.window().focus(p.focus);
    set_place(w, Side::Right, Place::of_host(host));
}

// Leaves the pane without a place. The release comes after show(), when this pane no longer counts
// as a user of the session.
void close_pane(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    const auto old_place = p.s.place;
    const auto old_session = p.s.session;
    abandon_wait(p);
    p.s.show(Place::none());
    w.redraw();
    if (old_place.kind == Place::Kind::Host && old_session)
        release_if_unused(w, old_place.host, *old_session);
}

std::vector<ss::PickerCard> picker_cards(VaultWindow& w, const Pane& p, Side side)
{
    const auto query = p.inputs ? components::input_text(w.app(), p.inputs->search) : std::string();
    return ss::picker_cards(w.vault_data(), query, side);
}

void pick_s3(VaultWindow& w, Side side, const tarvo_core::model::DatabaseId& database)
{
    auto& s = state(w);
    auto& p = s.pane(side);
    p.s.picker_open = false;
    // Choosing the bucket that is already open keeps its view, with its folder and selection; the
    // right pane's picker is all that has to close.
    if (!s.s3 || s.s3->s.database != database)
        show_s3(w, database);
    else
        s.pane(Side::Right).s.picker_open = false;
    // The bucket takes the right pane's room; the pane whose picker chose it keeps the focus
    // (a pick in the left pane leaves its own place as it was).
    s.active = side;
    w.window().focus(p.focus);
    w.redraw();
}

void show_s3(VaultWindow& w, const tarvo_core::model::DatabaseId& database)
{
    state(w).pane(Side::Right).s.picker_open = false;
    // The right pane gives up its place first, which also releases a host session nobody else
    // uses, and then the bucket takes the room.
    close_pane(w, Side::Right);
    open_s3(w, database);
}

void pick(VaultWindow& w, Side side, Place place)
{
    auto& p = pane(w, side);
    p.s.picker_open = false;
    // While a bucket has the room, the place is set without the comparison below, because the pane
    // has to list again in any case.
    if (side == Side::Right && state(w).s3) {
        state(w).s3.reset();
        state(w).active = side;
        w.window().focus(p.focus);
        set_place(w, side, place);
        return;
    }
    state(w).active = side;
    w.window().focus(p.focus);
    // The place is already shown, so its folder, history and session stay; the redraw is for the
    // picker that closed.
    if (p.s.place == place) {
        w.redraw();
        return;
    }
    set_place(w, side, place);
}

void pick_card(VaultWindow& w, Side side, const ss::PickerCard& card)
{
    switch (card.kind) {
    case ss::PickerCard::Kind::S3:
        pick_s3(w, side, card.database);
        return;
    case ss::PickerCard::Kind::Host:
        pick(w, side, Place::of_host(card.host));
        return;
    case ss::PickerCard::Kind::ThisComputer:
        pick(w, side, Place::this_computer());
        return;
    }
}

// The menu and the path edit end first, so one thing at a time is open in the pane. The highlight
// starts at the first card, index 0.
void open_picker(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    p.s.menu_at.reset();
    p.s.editing_path = false;
    p.s.picker_open = true;
    p.highlighted = 0;
    if (p.inputs)
        w.window().focus(components::input_focus(w.app(), p.inputs->search));
    w.redraw();
}

void close_picker(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    // Tests and closes in one step. If the picker wasn't open, the focus stays where it is.
    if (!std::exchange(p.s.picker_open, false))
        return;
    w.window().focus(p.focus);
    w.redraw();
}

} // namespace tarvo_ui::view::vault::sftp
