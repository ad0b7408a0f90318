#pragma once

// The building blocks the host inspector (and the serial and database forms after it) is
// assembled from: a titled section card, a framed clickable row, a segmented control whose
// segments share the width, a labelled on/off switch row and a small square remove button.
// Threading: UI thread only; each call builds a fresh element.

#include "tarvo-ui/view/components/components.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::hosts {

using components::ClickHandler;
using components::Look;

/// A section card; its header row holds the title and, when given, the header element. The
/// caller appends the section's content.
ui::Div form_card(
    const Look& look, std::string_view title, std::optional<ui::AnyElement> header = std::nullopt);
/// A 36 high framed row that reacts to the pointer; the caller adds children and the click.
ui::Div framed_row(const Look& look, ui::ElementId id);
/// Segments ("segment", i) sharing the container's width equally.
ui::Div spread_segmented(
    const Look& look, std::string id, std::vector<components::Segment> segments);
/// A framed row with the label, "On"/"Off" and the switch; a click anywhere toggles once.
ui::Div switch_row(
    const Look& look, int number, std::string_view label, bool on, ClickHandler on_toggle);
/// The same with the row's and the switch's ids given, and "On"/"Off" only when asked for.
ui::Div switch_row(const Look& look, ui::ElementId row_id, ui::ElementId switch_id,
    std::string_view label, bool on, ClickHandler on_toggle, bool state_text);
/// A 24 square close button; a press stops there.
ui::Div small_remove_button(const Look& look, ui::ElementId id, ClickHandler on_click);

} // namespace tarvo_ui::view::vault::hosts
