#pragma once

// The vault frame: the sidebar of the eight vault pages with their counts and shortcut badges,
// and the page shown beside it, each page drawn by what it registered in the PageRegistry. The
// frame also hands the page shown the keys of its list and the shortcuts meant for it.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/sidebar.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault {

/// Registers the eight pages (the built ones and, for the others, their titled placeholder)
/// and the Files view.
void register_pages(PageRegistry& registry);
/// The application's pages, registered on first use.
const PageRegistry& pages(ui::App& app);

/// The eight entries in sidebar order (Settings last), with their counts and badges.
std::vector<SidebarEntry> sidebar_entries(VaultWindow& window, const PageRegistry& registry);

/// The frame of the window: its sidebar and the page shown.
ui::AnyElement render_frame(VaultWindow& window, const PageRegistry& registry);
/// The Files view, which the window shows in place of the frame.
ui::AnyElement render_files(VaultWindow& window, const PageRegistry& registry);

/// The page's own keys, then its list's while it owns them (plain arrows step it, plain Enter
/// opens the selection); true when the page took the key.
bool page_key(VaultWindow& window, const PageRegistry& registry, const ui::Keystroke& key);
/// An application shortcut the page shown runs; true when it did.
bool page_shortcut(VaultWindow& window, const PageRegistry& registry, std::string_view id);

} // namespace tarvo_ui::view::vault
