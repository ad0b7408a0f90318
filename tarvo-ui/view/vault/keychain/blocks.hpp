#pragma once

// The pieces every inspector of the Keychain page is built from: the pane column with its
// header and footer, the bordered card, the monospace frame around an input, the row that
// names a key's kind, the labelled switch row, the small outlined button and the used-by
// list. Presentational: each takes what it shows and what its controls do.
// Threading: UI thread only; each call builds a fresh element.

#include "tarvo-state/keychain/keys.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/components/list_inspector.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::keychain {

using components::ClickHandler;
using components::inspector_column;
using components::Look;

/// The title and the collapse button; callers append more buttons.
ui::Div inspector_header(const Look& look, std::string_view title, ClickHandler on_collapse);
/// A 30 square icon button of a header (delete).
ui::Div header_icon_button(
    const Look& look, std::string id, std::string_view icon, ClickHandler on_click);
/// The footer bar with the main button; the disabled look when `on_click` is empty.
ui::Div inspector_footer(const Look& look, std::string_view label, ClickHandler on_click);
/// The scrolling body of a form.
ui::Div inspector_body(std::string id, const Look& look);
/// A bordered card; the caller appends its content.
ui::Div inspector_card(const Look& look);
/// A monospace framed box around an input element.
ui::Div mono_frame(const Look& look, ui::AnyElement input);
/// The kind's icon and label in a framed row.
ui::Div type_row(const Look& look, const tarvo_state::keys::KeyKind& kind);
/// A row with a label and caption at the left and a switch at the right.
ui::Div toggle_row(const Look& look, std::string id, std::string_view label,
    std::string_view caption, bool on, ClickHandler on_toggle);
/// The 34 by 18 switch.
ui::Div switch_track(const Look& look, std::string id, bool on, ClickHandler on_toggle);
/// A 30 high outlined button ("Copy", "Import…").
ui::Div small_button(
    const Look& look, std::string id, std::string_view label, ClickHandler on_click);
/// A row of the field label and, at its right end, an element.
ui::Div label_row(const Look& look, std::string_view label, std::optional<ui::AnyElement> trailing);

/// One host of a used-by list.
struct UsedByRow {
    std::string name;
    std::string user_at_address;
    ClickHandler on_click;
};
ui::Div used_by_card(const Look& look, std::vector<UsedByRow> rows, std::string_view empty_text);

/// A caption in the danger colour (the certificate's findings).
ui::Div danger_text(const Look& look, std::string_view text);
/// A press that stops at the element, so the page's popover catcher does not see it.
void stop_press(const ui::MouseDownEvent&, ui::Window&, ui::App& app);

} // namespace tarvo_ui::view::vault::keychain
