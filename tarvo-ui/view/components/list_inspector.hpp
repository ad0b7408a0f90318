#pragma once

// The scaffolding of a list page with an inspector: the list column and, beside it, the
// inspector column of the item being edited.
// Threading: UI thread only; each call builds a fresh element.

#include "tarvo-ui/view/components/look.hpp"
#include "ui/div.hpp"

#include <optional>
#include <string>

namespace tarvo_ui::view::components {

/// The inspector's column: `width` (a design length) wide, on the panel colour, with a rule
/// along its left edge; the caller adds its header, body and footer.
ui::Div inspector_column(const Look& look, std::string id, float width = 340);

/// The list and the inspector beside it, when one is shown; the list takes the room left.
ui::Div list_beside_inspector(
    std::string id, ui::AnyElement list, std::optional<ui::AnyElement> inspector);

} // namespace tarvo_ui::view::components
