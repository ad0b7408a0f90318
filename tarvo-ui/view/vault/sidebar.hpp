#pragma once

// The drawing of the vault frame: one sidebar entry (icon or shortcut chip, label, count) and
// the sidebar of the eight entries beside the page shown, from plain data; a click calls the
// action it was given.
// Threading: UI thread only.

#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "ui/color.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault {

/// What one sidebar entry is drawn from.
struct SidebarEntry {
    VaultPage current;
    VaultPage page;
    std::string label;
    std::string icon;
    std::optional<std::size_t> count;
    std::string badge;
    bool ctrl_held = false;
    ui::Hsla primary, secondary, emphasis, accent;
    std::array<ui::Hsla, 5> tints; // the 14th to 18th chrome tints
};

/// One entry; a click shows its page.
ui::AnyElement sidebar_entry(const components::Look& look, const SidebarEntry& entry,
    std::function<void(ui::App&)> on_click);

/// The sidebar of the entries (the last one, Settings, at its foot) beside the page; a click on
/// an entry calls `show` with its page.
ui::AnyElement frame(const components::Look& look, const std::vector<SidebarEntry>& entries,
    const std::function<void(ui::App&, VaultPage)>& show, ui::AnyElement page);

} // namespace tarvo_ui::view::vault
