#pragma once

// The open session switcher: its filter input and what the last drawing saw. The main view holds
// it while the switcher is open; its rows are built afresh from the window's tabs.
// Threading: UI thread only.

#include "tarvo-ui/view/components/inputs.hpp"
#include "ui/focus.hpp"
#include "ui/scroll_handle.hpp"
#include "ui/subscription.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_ui::view::session_switcher {

struct SwitcherState {
    std::optional<std::string> query; // absent until the first drawing after opening
    std::optional<ui::FocusHandle> return_focus; // the tab that had the focus at opening
    ui::Entity<components::TextInput> input;
    std::shared_ptr<ui::ScrollHandle> scroll = ui::ScrollHandle::create();
    std::size_t selected = 0; // position in the flattened row list
    ui::Subscription observer;
    bool reveal_selected = true;
};

} // namespace tarvo_ui::view::session_switcher
