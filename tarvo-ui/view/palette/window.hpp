#pragma once

// What the quick-connect palette needs of its window: its own state, the vault pages' side of the
// window (through which a row opens a host, connects once, or starts and stops a forward), which
// hosts and forwards are live, and where the keyboard focus was. The main view implements it
// once (ViewOverlays).
// Threading: UI thread only.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-ui/view/palette/state.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <functional>
#include <optional>
#include <set>

namespace tarvo_ui::view::palette {

class PaletteWindow {
public:
    virtual ~PaletteWindow() = default;

    /// The window's palette; none while it is closed.
    virtual std::optional<PaletteState>& palette() = 0;
    /// The vault pages' side of the same window.
    virtual vault::VaultWindow& vault_pages() = 0;
    /// Closes the session switcher and the vault menu: one of them is open at a time.
    virtual void close_other_overlays() = 0;
    /// The focus of the tab whose terminal has the keyboard focus now, if any.
    virtual std::optional<ui::FocusHandle> focused_tab() = 0;
    /// Gives the keyboard focus to `handle`, else to the main view.
    virtual void return_focus(const std::optional<ui::FocusHandle>& handle) = 0;
    /// The saved hosts of the window's live SSH and serial tabs.
    virtual std::set<tarvo_core::model::HostId> connected_hosts() const = 0;
    /// The forwarding rules the window runs or is starting.
    virtual std::set<tarvo_core::model::ForwardId> running_forwards() const = 0;

    /// Runs `observer` on the window after each notification of the input while the
    /// subscription lives and the window is open.
    virtual ui::Subscription observe_filter(const ui::Entity<components::TextInput>& input,
        std::function<void(PaletteWindow&)> observer)
        = 0;
    /// Runs the job on the window later; false (not run) once the window is gone.
    using Ref = std::function<bool(ui::App&, const std::function<void(PaletteWindow&)>&)>;
    virtual Ref weak_palette() = 0;
};

} // namespace tarvo_ui::view::palette
