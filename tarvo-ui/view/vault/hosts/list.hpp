#pragma once

// The body of the Hosts page: one section per group with visible hosts (and "Ungrouped" last),
// each with a foldable header and its hosts as cards in a wrapping grid or as rows under a
// column header. Only the lines the scroll position shows are built, so a vault of thousands
// of hosts draws as fast as a small one; the lines above and below are spacers of their height.
// Threading: UI thread only.

#include "tarvo-state/terminal_themes.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/hosts/state.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::hosts {

/// One host as the list shows it.
struct HostCell {
    HostId id;
    std::string name;
    std::string second_line; // the card's line under the name
    std::string address, user, port, key; // the four columns of a row
    const tarvo_state::terminal_themes::OsTile* tile = nullptr;
    bool live = false; // a tab of this window was opened from it
    bool selected = false;
};

struct SectionData {
    std::string key; // in the fold state
    std::optional<std::string> name; // none: "Ungrouped"
    std::string color; // "#rrggbb"
    bool folded = false;
    std::vector<const tarvo_core::model::Host*> hosts;
};

struct ListData {
    HostsLayout layout = HostsLayout::Grid;
    std::vector<SectionData> sections;
    /// The scroll position and the list's bounds of the last frame.
    std::shared_ptr<ui::ScrollHandle> scroll;
    /// The width to lay cards out for before the list was laid out once.
    float fallback_width = 800;
    /// What a host shows; asked only for the hosts of the lines in view.
    std::function<HostCell(const tarvo_core::model::Host&)> cell;
};

struct ListActions {
    std::function<void(ui::App&, std::string key)> toggle_section;
    /// A click on a host with its click count (a keyboard click counts one).
    std::function<void(ui::App&, HostId, int clicks)> click_host;
};

/// Cards of 236 that fit a line of the list's inner width.
std::size_t cards_per_line(float list_width, float zoom);

ui::Div render_host_list(
    const components::Look& look, const ListData& data, const ListActions& actions);

} // namespace tarvo_ui::view::vault::hosts
