#pragma once

// The placeholder's drawing: the empty-state block of an unbuilt page, from its data struct (it
// has no actions).
// Threading: UI thread only.

#include "tarvo-ui/view/components/look.hpp"
#include "ui/div.hpp"

#include <string>

namespace tarvo_ui::view::vault::placeholder {

/// What the placeholder shows in this frame.
struct PlaceholderData {
    std::string title;
    std::string text;
};

/// The empty-state block, centred in the page column.
ui::Div render_placeholder(const components::Look& look, const PlaceholderData& data);

} // namespace tarvo_ui::view::vault::placeholder
