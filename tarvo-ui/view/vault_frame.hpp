#pragma once

// The vault frame's pieces: one sidebar entry, the shortcut badge of a command, and the frame
// of the Databases page.
// Threading: UI thread only.

#include "tarvo-ui/view/main_view.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/element.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view {

struct TarvoView;

/// What one sidebar entry is drawn from.
struct SidebarEntry {
    VaultPage current;
    VaultPage page;
    std::optional<std::size_t> count;
    std::string badge;
    bool ctrl_held = false;
    ui::Hsla primary, secondary, emphasis, accent;
    std::array<ui::Hsla, 5> tints; // the 14th to 18th chrome tints
};

/// The shortcut table's badge of a command, installed by the window layer.
struct ChordBadges {
    std::function<std::string(ui::App&, std::string_view)> badge;
};

/// The last key cap of the command's shortcut; empty when it has none.
std::string chord_badge(ui::App& app, std::string_view command);
/// The eight entries in sidebar order (Settings last), with their counts and badges.
std::vector<SidebarEntry> sidebar_entries(const TarvoView& v, ui::App& app);
ui::AnyElement sidebar_entry(const SidebarEntry& entry, ui::Context<TarvoView>& cx);
ui::AnyElement render_databases(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view
