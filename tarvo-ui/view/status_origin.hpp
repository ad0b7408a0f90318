#pragma once

// The view a status line message belongs to (tarvo-state/status_line.hpp), from what the main
// view shows: a vault page, the Files view, a tab or a workspace.
// Threading: plain functions.

#include "tarvo-state/app/status_line.hpp"
#include "tarvo-ui/view/main_view.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

namespace tarvo_ui::view {

inline tarvo_state::status_line::Origin status_origin(const MainView& shown, vault::VaultPage page)
{
    const auto kind = static_cast<std::uint8_t>(shown.kind);
    if (shown.kind == MainView::Kind::Vault)
        return { kind, static_cast<std::uint64_t>(page) };
    return { kind, shown.id };
}

} // namespace tarvo_ui::view
