#pragma once

// The pieces of a popup that lists many choices to tick (values of a column, log groups): a
// row with its tick box and monospace label, the list that builds only the rows in view, and
// the footer with its count and text links.
// Threading: UI thread only; each call builds a fresh element.

#include "tarvo-ui/view/components/controls.hpp"
#include "ui/uniform_list.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace tarvo_ui::view::components {

/// A 28 high row: a 15 square tick box (filled, with a check mark, while `ticked`), then
/// `label` in the monospace face, cut with an ellipsis; `hover` under the pointer. The caller
/// adds its click and anything after the label.
ui::Div tick_row(const Look& look, ui::ElementId id, bool ticked, std::string label,
    ui::Hsla label_colour, ui::Hsla hover);
/// The rows `row(i)` of `count`, only those in view built, at most 320 high.
ui::UniformList tick_list(const Look& look, ui::ElementId id, std::size_t count,
    std::function<ui::AnyElement(std::size_t)> row);
/// The footer row under a tick list, a line above it; the caller adds the count (flex_1) and
/// the links.
ui::Div tick_footer(const Look& look);
/// A link of the footer, in the link colour.
ui::Div tick_footer_link(
    const Look& look, ui::ElementId id, std::string_view label, ClickHandler on_click);

} // namespace tarvo_ui::view::components
