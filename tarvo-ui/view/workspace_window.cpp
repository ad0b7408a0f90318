/*
 * Gives the workspace code its access to the main view, and gives the window registry free
 * functions to move tabs and drags between windows. ViewWorkspaces reads and writes the view's
 * fields during one update; work that reaches other windows is deferred or posted until that
 * update has ended. Opening a window beside this one runs as a job that carries everything it
 * needs, because the source view may be gone by then. Content torn off a window belongs to that
 * job until a view adopts it, and goes back to the source if the new window can't take it.
 */
#include "tarvo-ui/view/workspace_window.hpp"

#include "tarvo-core/vault/vault.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/open_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/tear_off/moved.hpp"
#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/vault/workspaces/page.hpp"
#include "tarvo-ui/view/window_glue.hpp"
#include "tarvo-ui/view/window_services.hpp"
#include "tarvo-ui/windows/registry.hpp"
#include "ui/app_post.hpp"
#include "ui/task.hpp"

namespace tarvo_ui::view {

namespace ws = tarvo_state::workspaces;
namespace wsv = vault::workspaces;

namespace {

    /// A window to open beside this one: with content torn off this window, or with a new tab
    /// like one of its tabs.
    struct NewWindowJob {
        // Held weakly, so a waiting job does not keep a closed view alive.
        ui::WeakEntity<TarvoView> source;
        Launch launch;
        tarvo_state::session::UiSession session;
        Shared shared;
        ui::Bounds bounds;
        // Set for torn-off content; empty again or never set for a job that opens a twin. The job
        // owns it until an adopt() takes it.
        std::optional<tear_off::Moved> moved;
        std::optional<sessions::ClosedTab> twin;
        // Called on the source view, not on the new one, with the new window's handle; may be
        // empty.
        std::function<void(wsv::WorkspaceWindow&, windows::WindowHandle)> opened;
    };

    // Torn-off content that found no window goes back where it came from, its shells alive; a
    // twin that found none is dropped.
    void give_back(ui::App& app, NewWindowJob& job)
    {
        if (!job.moved)
            return;
        job.source.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            if (!v.window)
                return;
            ViewWindow sw(v, *v.window, cx);
            tear_off::adopt(sw, std::move(*job.moved));
            sessions::focus_active_tab(sw);
            cx.notify();
        });
    }

    // The window opens after the current update.
    ui::Task<void> open_beside_task(const std::shared_ptr<NewWindowJob>& kept, ui::App& app)
    {
        // A coroutine does not keep the target of a reference parameter alive, so it takes its own
        // share of the job.
        auto job = kept;
        // The session and the shared parts are moved out here, so the job can open one window at
        // most. `moved` stays in the job for give_back() to use on failure.
        auto opened = open_tarvo_window(
            app, job->launch, std::move(job->session), std::move(job->shared), job->bounds, {});
        if (!opened) {
            activity_log::logger(job->moved ? "tarvo_ui::windows" : "tarvo_ui::view::sessions")
                ->error("the new window did not open: {}", opened.error());
            give_back(app, *job);
            co_return;
        }
        auto& [handle, entity] = *opened;
        // Turns true only after the window check and the adoption. While it is false `job->moved`
        // is untouched, so give_back() can still return the content.
        bool filled = false;
        entity.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            if (!v.window)
                return;
            ViewWindow sw(v, *v.window, cx);
            if (job->moved)
                tear_off::adopt(sw, std::move(*job->moved));
            if (job->twin)
                sessions::open_like(sw, *job->twin);
            // Comes after the adoption or the twin's opening, when the view has the tab to focus.
            sessions::focus_active_tab(sw);
            filled = true;
        });
        if (!filled) {
            give_back(app, *job);
            co_return;
        }
        if (auto* host = windows::platform(app).find(handle))
            host->activate();
        // Last of all, so the callback sees a window that is filled and activated.
        if (job->opened)
            job->source.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                if (v.window)
                    with_workspaces(
                        v, *v.window, cx, [&](wsv::WorkspaceWindow& w) { job->opened(w, handle); });
            });
        co_return;
    }

} // namespace

wsv::WorkspacesState& ViewWorkspaces::state()
{
    return v_.vault_views.workspaces;
}

const tarvo_state::session::UiSession& ViewWorkspaces::preferences() const
{
    return v_.session;
}

components::Look ViewWorkspaces::look() const
{
    return v_.look();
}

bool ViewWorkspaces::keeps_workspaces() const
{
    return v_.primary;
}

tarvo_core::vault::Vault* ViewWorkspaces::vault()
{
    // Null while no vault is open. The pointer is borrowed from the view.
    return v_.vault ? v_.vault->vault.get() : nullptr;
}

void ViewWorkspaces::workspace_rows_saved(std::vector<tarvo_core::model::Workspace> rows)
{
    if (!v_.vault)
        return;
    // This window's copy is updated at once; the other windows follow below.
    v_.vault->data.workspaces = rows;
    // With a single window there is nobody to tell, and the deferred work is saved.
    if (window_services(cx_).views(cx_).size() < 2)
        return;
    // The vault pointer and the rows are captured by value, since the adapter no longer exists
    // when this runs. The origin is left out of the broadcast because it has its rows already.
    cx_.defer([origin = v_.window, of = v_.vault->vault, rows = std::move(rows)](ui::App& app) {
        window_services(app).broadcast(
            app, origin, [of, rows](TarvoView& other, ui::Window&, ui::Context<TarvoView>&) {
                // Windows may have different vaults open; comparing the pointers keeps these rows
                // out of the others.
                if (other.vault && other.vault->vault == of)
                    other.vault->data.workspaces = rows;
            });
    });
}

void ViewWorkspaces::report_vault_failure(const std::string& text)
{
    activity_log::logger("tarvo_ui::view")->error("vault change failed: {}", text);
    // Asks for a redraw itself, unlike set_error(), which just stores the text.
    v_.vault_views.error = text;
    cx_.notify();
}

std::string ViewWorkspaces::chord_label(std::string_view command) const
{
    return shortcuts::chord_label(cx_, command);
}

void ViewWorkspaces::set_notice(std::string text)
{
    v_.vault_views.notice = std::move(text);
    // Drops the condition of an earlier notice, so that it isn't applied to this text.
    v_.vault_views.notice_holds = nullptr;
}

void ViewWorkspaces::set_error(std::string text)
{
    v_.vault_views.error = std::move(text);
}

void ViewWorkspaces::ask_confirm(std::string title, std::string message, std::string confirm_label,
    std::function<void(WorkspaceWindow&)> confirm)
{
    // Replaces a question already stored. The answer comes in a later update, so the stored
    // function gets the view, window and context of that time and builds a new adapter for
    // `confirm`.
    v_.confirm = Confirm { std::move(title), std::move(message), std::move(confirm_label),
        [confirm = std::move(confirm)](TarvoView& view, ui::Window& win,
            ui::Context<TarvoView>& vcx) { with_workspaces(view, win, vcx, confirm); } };
}

std::optional<wsv::ScreenPlace> ViewWorkspaces::screen_place()
{
    auto handle = windows::handle_of<TarvoView>(cx_, w_);
    // A window the registry or the platform doesn't know has no place on screen, and the result is
    // empty.
    auto* host = handle ? windows::platform(cx_).find(*handle) : nullptr;
    if (!host)
        return std::nullopt;
    // The display starts out empty and stays so if neither lookup below finds one.
    wsv::ScreenPlace place { *handle, host->screen_bounds(), std::nullopt };
    // The display the window is on, else the primary one.
    if (auto on = host->display())
        place.display = on->bounds;
    else if (auto primary = windows::platform(cx_).primary_display())
        place.display = primary->bounds;
    return place;
}

void ViewWorkspaces::open_beside(ui::Bounds bounds, std::optional<tear_off::Moved> moved,
    std::optional<sessions::ClosedTab> twin,
    std::function<void(WorkspaceWindow&, windows::WindowHandle)> opened)
{
    // The job gets copies of the launch data and the session, so later changes in this view don't
    // reach it. The application is passed by reference and has to outlive the job.
    ui::spawn_job(cx_.app().dispatcher(), open_beside_task,
        NewWindowJob { cx_.weak_entity(), v_.launch, v_.session, v_.share(), bounds,
            std::move(moved), std::move(twin), std::move(opened) },
        std::ref(cx_.app()));
}

void ViewWorkspaces::carry_moved(ui::Point screen)
{
    // Deferred with the handle and the point by value, so the registry handles the move after this
    // view's update has ended. Without a handle the move is ignored.
    if (auto handle = windows::handle_of<TarvoView>(cx_, w_))
        cx_.defer([handle = *handle, screen](
                      ui::App& app) { windows::carry_moved<TarvoView>(app, handle, screen); });
}

void ViewWorkspaces::carry_released(windows::Carry carry)
{
    // The carry is moved into the posted function, which owns it until the registry has dealt with
    // the release.
    ui::AppPost(cx_.app())([carry = std::move(carry)](
                               ui::App& app) { windows::carry_released<TarvoView>(app, carry); });
}

ui::Subscription ViewWorkspaces::observe_name_input(const ui::Entity<components::TextInput>& input,
    std::function<void(WorkspaceWindow&, const ui::Entity<components::TextInput>&)> observer)
{
    // The observer can fire long after this adapter is gone, so each change builds a new one from
    // the view it is given. Without a window the change is skipped.
    return cx_.observe(input,
        [observer = std::move(observer)](TarvoView& v,
            const ui::Entity<components::TextInput>& changed, ui::Context<TarvoView>& vcx) {
            if (!v.window)
                return;
            ViewWorkspaces ws(v, *v.window, vcx);
            observer(ws, changed);
        });
}

ViewWorkspaces::Ref ViewWorkspaces::weak_workspaces()
{
    return adapter_ref<ViewWorkspaces, wsv::WorkspaceWindow>(cx_.weak_entity());
}

windows::CarryState& carry_state(TarvoView& v)
{
    return v.vault_views.workspaces.strip.carry;
}

std::optional<tear_off::Moved> release_item(
    TarvoView& v, const ws::StripItem& item, ui::Context<TarvoView>& cx)
{
    if (!v.window)
        return std::nullopt;
    ViewWorkspaces w(v, *v.window, cx);
    // The item leaves first, then the workspaces are brought in line with the tabs that remain.
    // Both the reconciling and the redraw take place even if nothing was released.
    auto moved = tear_off::release_item(w.session_window(), item);
    wsv::reconcile_workspaces(w);
    cx.notify();
    return moved;
}

void adopt(TarvoView& v, tear_off::Moved moved, ui::Window& w, ui::Context<TarvoView>& cx)
{
    // Uses the window passed in, so it does not depend on the view's own `window` being set, as
    // TarvoView::adopt() does.
    ViewWindow sw(v, w, cx);
    tear_off::adopt(sw, std::move(moved));
}

tear_off::Moved hand_over(TarvoView& v, ui::Context<TarvoView>& cx)
{
    return v.hand_over(cx);
}

bool has_tabs(const TarvoView& v)
{
    return !v.tabs.empty();
}

bool remote_drag_move(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx, float x, float y)
{
    ViewWorkspaces ws(v, w, cx);
    return wsv::remote_drag_move(ws, x, y);
}

void set_remote_drag(TarvoView& v, const ws::StripItem& item, float ghost_x)
{
    // The label is copied at the start of the drag, so a later rename doesn't change it. An id
    // that matches no tab or live workspace leaves it empty.
    std::string label;
    if (const auto* tab = std::get_if<ws::StripItem::Tab>(&item.value)) {
        for (const auto& t : v.tabs)
            if (t.id == tab->tab)
                label = t.title;
    } else if (const auto* w = std::get_if<ws::StripItem::Workspace>(&item.value)) {
        for (const auto& live : v.vault_views.workspaces.live)
            if (live.id == w->workspace)
                label = live.name;
    }
    v.vault_views.workspaces.strip.remote_drag = wsv::RemoteDrag { item, label, ghost_x };
}

bool clear_remote_drag(TarvoView& v)
{
    // Clears and reports in one step: true if a drag was shown, false on a second call, so the
    // caller can tell whether anything changed.
    return std::exchange(v.vault_views.workspaces.strip.remote_drag, std::nullopt).has_value();
}

void focus_active_tab(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
{
    ViewWindow sw(v, w, cx);
    sessions::focus_active_tab(sw);
}

std::uint32_t zoom_percent(const TarvoView& v)
{
    return v.zoom_percent();
}

} // namespace tarvo_ui::view
