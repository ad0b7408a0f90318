#pragma once

// The Files page's drawing: the two panes (header, tool row, column headings, rows), the places
// picker, the transfers panel, the context menus and the dialog. The page function fills what
// each part shows from the page state and binds every control to the page's actions through
// the window's weak reference.
// Threading: UI thread only.

#include "tarvo-db/s3/jobs.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/sftp/state.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::vault::sftp {

/// A row dragged out of a pane.
struct RowDrag {
    Side side = Side::Left;
    std::size_t row = 0;
};

/// Rows dragged out of the object-storage pane: dropped on the left pane, they download.
struct S3Drag {
    std::vector<tarvo_db::s3::S3Item> items;
    std::string label;
};

using Job = std::function<void(VaultWindow&)>;

// Building blocks shared by the page's panes.
/// A click handler that reaches the window again when it fires.
ui::Div&& on_click_do(ui::Div&& d, VaultWindow::Ref ref, Job job);
/// A mouse-down handler that keeps the press from the elements beneath.
void stop(const ui::MouseDownEvent&, ui::Window&, ui::App& app);
/// A 28 by 28 icon button; a disabled one is dimmed and takes no click.
ui::Div tool(const components::Look& look, ui::ElementId id, std::string_view icon, bool enabled,
    VaultWindow::Ref ref, Job job);
/// Closes every context menu of the page.
void close_menus(SftpState& s);
/// One row of a context menu; a click on an enabled one closes the menus, then acts.
/// A fixed-width one-line cell of a listing row, in the monospace face.
ui::Div cell(
    const components::Look& look, std::string text, bool right, float width, ui::Hsla color);

ui::Div menu_row(const components::Look& look, ui::ElementId id, std::string_view label,
    std::optional<std::string_view> hint, bool enabled, bool danger, VaultWindow::Ref ref,
    Job action);

/// The object-storage pane in the right pane's room, and its context menu.
ui::AnyElement render_s3_pane(VaultWindow& w, SftpState& s);
ui::AnyElement render_s3_menu(VaultWindow& w, SftpState& s);

ui::AnyElement render_page(VaultWindow& w, SftpState& state, ss::Transfers& transfers);

} // namespace tarvo_ui::view::vault::sftp
