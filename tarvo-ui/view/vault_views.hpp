#pragma once

// The state of the vault pages as far as the main view needs it: the pending confirmation,
// the two status lines, the Databases page selection, the forwarding page's running rules,
// the cloud-import page and the open workspaces. The pages that own the rest of this state
// extend it; until then these are the least forms the main view works with.
// Threading: UI thread only.

#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/tunnel/records.hpp"
#include "tarvo-state/workspaces.hpp"
#include "ui/executor.hpp"
#include "ui/geometry.hpp"
#include "widget-kit/theme/app_theme.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ui {
class Window;
template <class T> class Context;
} // namespace ui

namespace tarvo_ui::view {

struct TarvoView;

/// A confirmation of a vault-page action; at most one is pending.
struct Confirm {
    std::string title;
    std::string message;
    std::string confirm_label;
    /// Runs once, when the user confirms.
    std::function<void(TarvoView&, ui::Window&, ui::Context<TarvoView>&)> action;
};

struct DatabasesState {
    std::optional<tarvo_core::model::DatabaseId> selected; // open in the inspector
    std::optional<tarvo_core::model::Database> working; // the inspector's working copy
    bool engine_picker = false;
    bool inspector_closed = false;
    bool inspector_menu = false;
    bool popover = false;
};

struct ForwardingState {
    std::map<tarvo_core::model::ForwardId, tarvo_core::tunnel::TunnelId> running;
    std::map<tarvo_core::model::ForwardId, ui::Instant> started;
    std::set<tarvo_core::model::ForwardId> starting;
    /// The private SSH session opened for each running forward.
    std::map<tarvo_core::model::ForwardId, tarvo_core::model::SessionId> sessions;
};

struct CloudImportState {
    bool open = false;
    void close() { open = false; }
};

/// The window's live workspaces and what the session tab strip keeps between frames.
struct WorkspacesState {
    tarvo_state::workspaces::Workspaces live;
    std::set<std::string> collapsed_groups;
    std::optional<tarvo_state::workspaces::StripItem> strip_drag;
    std::optional<tarvo_state::workspaces::StripItem> tab_menu;
    ui::Point menu_anchor;
    // Shared with the strip's layout recorder, which writes it after each layout.
    std::shared_ptr<std::vector<std::pair<tarvo_state::workspaces::StripItem, ui::Bounds>>>
        strip_layout = std::make_shared<
            std::vector<std::pair<tarvo_state::workspaces::StripItem, ui::Bounds>>>();
};

struct VaultViewsState {
    std::optional<Confirm> confirm;
    std::optional<std::string> status_error;
    std::optional<std::string> status_notice;
    DatabasesState databases;
    ForwardingState forwarding;
    CloudImportState cloud_import;
    WorkspacesState workspaces;
    /// Bumped by every vault change, so page caches know they are stale.
    std::uint64_t vault_revision = 0;

    static VaultViewsState create(const widget_kit::theme::AppTheme& theme);
    /// Closes the open page popover, else the pending confirmation; true when it closed one.
    bool dismiss_overlays();
    /// Tells every vault page that the vault's content changed.
    void vault_changed() { ++vault_revision; }
};

} // namespace tarvo_ui::view
