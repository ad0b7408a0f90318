#pragma once

// The session switcher's drawing: a drop-down under the left end of the title strip with its
// filter input and one row per session in titled sections, the shown one checked. The builder
// sees only what this frame shows and what each press does.
// Threading: UI thread only.

#include "tarvo-state/palette/session_switcher.hpp"
#include "tarvo-state/pickers/filter_list.hpp"
#include "tarvo-ui/view/components/filter_overlay.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::session_switcher {

/// The row list's fixed heights (design px): its top padding, a divider with its margins, a
/// heading, a row.
inline constexpr tarvo_state::filter_list::Heights LIST_HEIGHTS { 6, 11, 26, 34 };

/// The tile at the start of a row.
struct LeadTile {
    enum class Kind : std::uint8_t { Files, Os, Image, Shell };
    Kind kind = Kind::Shell;
    std::optional<std::string> hint; // Os: the saved host's system hint
    std::string image; // Image: the built-in picture of the app that opened the tab
};

struct SwitcherData {
    std::vector<tarvo_state::session_switcher::Section> sections;
    std::vector<LeadTile> tiles; // one per row, in row order
    std::size_t selected = 0;
    std::string filter; // the text typed
    ui::Entity<components::TextInput> input;
    std::shared_ptr<ui::ScrollHandle> scroll;
};

struct SwitcherActions {
    /// The pointer moved onto the row at that position.
    std::function<void(std::size_t position, ui::App&)> hover;
    /// A row was clicked.
    std::function<void(tarvo_state::session_switcher::SwitchTarget, ui::Window&, ui::App&)> choose;
    /// A press beside the drop-down.
    std::function<void(ui::Window&, ui::App&)> dismiss;
};

ui::AnyElement render_switcher(
    const components::Look& look, const SwitcherData& data, const SwitcherActions& actions);

} // namespace tarvo_ui::view::session_switcher
