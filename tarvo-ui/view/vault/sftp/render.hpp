#pragma once

// The Files page's drawing: the two panes (header, tool row, column headings, rows), the places
// picker, the transfers panel, the context menus and the dialog. The page function fills what
// each part shows from the page state and binds every control to the page's actions through
// the window's weak reference.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/sftp/state.hpp"

namespace tarvo_ui::view::vault::sftp {

/// A row dragged out of a pane.
struct RowDrag {
    Side side = Side::Left;
    std::size_t row = 0;
};

ui::AnyElement render_page(VaultWindow& w, SftpState& state, ss::Transfers& transfers);

} // namespace tarvo_ui::view::vault::sftp
