/*
 * Connects the window layer and the main view in both directions. Core events come in through
 * apply_core_event, which records transfer and tunnel news in the view and passes other events to
 * the SSH sessions. use_window_platform goes the other way: it fills a WindowServices with calls
 * into the window registry and platform and installs it. Work on a view's tabs goes through
 * short-lived adapters that need a window, so functions that take the window from the view check
 * it first.
 */
#include "tarvo-ui/view/window_glue.hpp"

#include "tarvo-core/sftp/transfer.hpp"
#include "tarvo-ui/memory_release.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_tunnels.hpp"
#include "tarvo-ui/view/db_window.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/ssh_session/events.hpp"
#include "tarvo-ui/view/vault/forwarding/page.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/window_services.hpp"
#include "tarvo-ui/view/workspace_window.hpp"
#include "tarvo-ui/windows/presence.hpp"
#include "tarvo-ui/windows/registry.hpp"

#include <QGuiApplication>
#include <QPalette>
#include <fmt/format.h>

namespace tarvo_ui::view {

namespace win = tarvo_ui::windows;

void persist_workspaces(TarvoView& v, ui::Context<TarvoView>& cx)
{
    // The adapter can't be built without a window, so the call does nothing until the view has
    // one.
    if (v.window)
        with_workspaces(
            v, *v.window, cx, [](auto& ww) { vault::workspaces::persist_workspaces(ww); });
}

bool holds_prompt_session(const TarvoView& v, const tarvo_core::model::SessionId& session)
{
    // Three places are searched: the SSH tabs, the private sessions of port forwards and the Files
    // view. A new kind of session holder must be added here, or this answers false for its
    // sessions.
    for (const auto& tab : v.tabs)
        if (const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>(); ssh && ssh->session == session)
            return true;
    for (const auto& [host, id] : v.vault_views.forwarding.page.private_sessions)
        if (id == session)
            return true;
    return vault::sftp::holds_session(v.vault_views.sftp, session);
}

void apply_core_event(TarvoView& v, CoreEvent event, ui::Window& w, ui::Context<TarvoView>& cx)
{
    namespace ev = tarvo_core::ssh::event;
    // Tunnel statuses and transfer progress are records of the forwarding and SFTP engines,
    // kept by the window for the pages that show them; the SSH tabs take every other event.
    if (auto* progress = std::get_if<ev::TransferProgressEvent>(&event)) {
        if (const auto& t = progress->progress) {
            // An id not in the map yet marks a new transfer, which may take the place of one that
            // was retried. The check has to come before the insert below, after which the id is
            // known.
            if (!v.transfers.contains(t->id))
                tarvo_state::sftp::replace_retried(v.transfers, *t);
            v.transfers[t->id] = t;
            // What a large folder's walk held goes back to the system once it ended.
            if (t->state != tarvo_core::sftp::TransferState::Running)
                release_freed_memory_soon(cx.app());
        }
        cx.notify();
        return;
    }
    if (auto* status = std::get_if<ev::TunnelStatusEvent>(&event)) {
        // Stored before the database tabs are told, so code reached from there already reads the
        // new status.
        v.tunnel_statuses[status->status->id] = *status->status;
        vault::forwarding::note_status(
            v.vault_views.forwarding, *status->status, ui::Instant::clock::now());
        // A database tunnel that closed under its tabs shows in them at once, not at their
        // next statement.
        if (auto closed = db_tunnel::forward_closed(v, *status->status, cx)) {
            ViewDb db(v, w, cx);
            // The number of tabs that were told. With 3 users and 2 tabs, 1 later release is
            // expected; with 2 users and 2 tabs, none. The comparison keeps the unsigned
            // subtraction from wrapping when there are more tabs than users.
            const std::size_t tabs
                = db_session::db_tunnel_closed(db, closed->database, closed->text);
            // The other users (a connection form's test) still release theirs later.
            db_tunnel::expect_stale_releases(
                v, closed->database, closed->users > tabs ? closed->users - tabs : 0);
        }
        cx.notify();
        return;
    }
    ViewWindow sw(v, w, cx);
    ssh_session::apply_session_event(sw, event);
}

tear_off::Moved TarvoView::hand_over(ui::Context<TarvoView>& cx)
{
    // Without a window there is no adapter to collect the tabs with, and the caller gets an empty
    // Moved.
    if (!window)
        return {};
    ViewWindow sw(*this, *window, cx);
    return tear_off::hand_over(sw);
}

void TarvoView::adopt(tear_off::Moved moved, ui::Context<TarvoView>& cx)
{
    if (!window)
        return;
    ViewWindow sw(*this, *window, cx);
    tear_off::adopt(sw, std::move(moved));
}

namespace {

    std::optional<win::WindowHandle> handle_for(ui::App& app, const ui::Window* w)
    {
        if (!w)
            return std::nullopt;
        return win::handle_of<TarvoView>(app, *w);
    }

    // Reads the application's palette, so the answer doesn't depend on the window. Lightness runs
    // from 0 to 255 and is split in the middle: 127 counts as dark, 128 as light.
    theme::SystemAppearance palette_appearance(ui::Window&)
    {
        // Without a QGuiApplication there is no desktop palette to ask, and dark is the answer.
        if (!QGuiApplication::instance())
            return theme::SystemAppearance::Dark;
        return QGuiApplication::palette().color(QPalette::Window).lightness() < 128
            ? theme::SystemAppearance::Dark
            : theme::SystemAppearance::Light;
    }

} // namespace

void use_window_platform(ui::App& app)
{
    // Members not assigned here get their defaults in set_window_services().
    WindowServices s;
    s.views = [](ui::App& a) {
        std::vector<ViewEntry> out;
        // A ViewEntry needs a window pointer, so a view whose handle the platform can't find is
        // left out.
        for (auto& [handle, view] : win::views<TarvoView>(a, std::nullopt))
            if (auto* host = win::platform(a).find(handle))
                out.emplace_back(&host->window(), view.downgrade());
        return out;
    };
    s.broadcast = [](ui::App& a, ui::Window* origin, ViewOperation op) {
        // An origin that is null or not registered has no handle; a default one is passed in its
        // place.
        win::broadcast<TarvoView>(
            a, handle_for(a, origin).value_or(win::WindowHandle {}), std::move(op));
    };
    s.absorb_others = [](TarvoView& self, ui::Context<TarvoView>& cx) {
        // A view with a handle has the registry fold the others into it; one without a handle just
        // becomes the primary.
        if (auto own = handle_for(cx, self.window))
            win::absorb_others<TarvoView>(self, cx, *own);
        else
            self.primary = true;
    };
    s.reveal = [](ui::App& a) { windows::reveal(a); };
    s.activate = [](ui::App& a, ui::Window& w) {
        auto& platform = win::platform(a);
        // Comes first and does not depend on the lookup below: the application is activated even
        // if the window is not found.
        platform.activate_app();
        if (auto handle = handle_for(a, &w))
            if (auto* host = platform.find(*handle))
                host->activate();
    };
    s.appearance = palette_appearance;
    set_window_services(app, std::move(s));
}

} // namespace tarvo_ui::view
