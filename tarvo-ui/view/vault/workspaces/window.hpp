#pragma once

// What the workspaces need of their window: its session tabs (through SessionWindow), its
// workspaces state, the preferences that shape them, the vault the primary window saves them in,
// the status lines and the confirmation, and what reaches other windows (a window opened beside
// this one, a strip item carried across). The main view implements it once (ViewWorkspaces).
// Threading: UI thread only.

#include "tarvo-core/model/workspace.hpp"
#include "tarvo-state/app/session.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"
#include "tarvo-ui/view/tear_off/moved.hpp"
#include "tarvo-ui/view/vault/workspaces/state.hpp"
#include "tarvo-ui/windows/carry.hpp"
#include "ui/geometry.hpp"
#include "ui/subscription.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::vault {
class Vault;
}

namespace tarvo_ui::view::vault::workspaces {

/// Where a window stands on the screen: its handle in the window layer, its screen bounds and
/// the bounds of its display (else the primary display's; none when neither is known).
struct ScreenPlace {
    windows::WindowHandle handle;
    ui::Bounds bounds;
    std::optional<ui::Bounds> display;
};

class WorkspaceWindow {
public:
    virtual ~WorkspaceWindow() = default;

    /// The session tabs' side of the same window: tabs, the view shown, focus, the snapshot.
    virtual sessions::SessionWindow& session_window() = 0;
    /// The window's workspaces, its strip's state and its drags.
    virtual WorkspacesState& state() = 0;
    virtual const tarvo_state::session::UiSession& preferences() const = 0;
    virtual components::Look look() const = 0;
    /// The window that keeps the workspaces in the vault (the primary window).
    virtual bool keeps_workspaces() const = 0;
    /// The open vault; null while the window is locked.
    virtual tarvo_core::vault::Vault* vault() = 0;
    /// After the workspace rows were written: every window on this vault takes them into its
    /// snapshot (nothing else of the snapshot is read again).
    virtual void workspace_rows_saved(std::vector<tarvo_core::model::Workspace> rows) = 0;
    /// A failed vault write: logged as "vault change failed: " and the text, the text shown.
    virtual void report_vault_failure(const std::string& text) = 0;
    /// The key label of a command's chord ("Ctrl+Shift+M"); empty when it has none.
    virtual std::string chord_label(std::string_view command) const = 0;
    virtual void set_notice(std::string text) = 0;
    virtual void set_error(std::string text) = 0;
    /// Replaces the pending confirmation; `confirm` runs on the window when the user confirms.
    virtual void ask_confirm(std::string title, std::string message, std::string confirm_label,
        std::function<void(WorkspaceWindow&)> confirm)
        = 0;

    /// Where this window stands on the screen; none for a window the window layer does not know.
    virtual std::optional<ScreenPlace> screen_place() = 0;
    /// Opens a window at `bounds` with this window's vault and preferences, holding the moved
    /// content or a new tab like `twin`. Content that finds no new window comes back here. Once
    /// the new window holds it, `opened` runs on this window with the new window's handle.
    virtual void open_beside(ui::Bounds bounds, std::optional<tear_off::Moved> moved,
        std::optional<sessions::ClosedTab> twin,
        std::function<void(WorkspaceWindow&, windows::WindowHandle)> opened)
        = 0;
    /// Queues, after this update, one carry step for a pointer movement (screen coordinates)
    /// while this window carries a strip item.
    virtual void carry_moved(ui::Point screen) = 0;
    /// Queues the end of a carry this window drove: the item stays where it is. It runs on a
    /// later turn of the UI thread, after this update and any frame being drawn, because it can
    /// close this window, which must not go while it draws.
    virtual void carry_released(windows::Carry carry) = 0;

    /// Runs `observer` on the window after each notification of the input while the
    /// subscription lives and the window is open.
    virtual ui::Subscription observe_name_input(const ui::Entity<components::TextInput>& input,
        std::function<void(WorkspaceWindow&, const ui::Entity<components::TextInput>&)> observer)
        = 0;
    /// Runs the job on the window later; false (not run) once the window is gone.
    using Ref = std::function<bool(ui::App&, const std::function<void(WorkspaceWindow&)>&)>;
    virtual Ref weak_workspaces() = 0;
};

/// A click that goes no further and runs `f` on the window; nothing once the window is gone.
inline components::ClickHandler on_window(
    WorkspaceWindow::Ref weak, std::function<void(WorkspaceWindow&)> f)
{
    return [weak = std::move(weak), f = std::move(f)](
               const ui::ClickEvent&, ui::Window&, ui::App& app) {
        app.stop_propagation();
        weak(app, f);
    };
}

} // namespace tarvo_ui::view::vault::workspaces
