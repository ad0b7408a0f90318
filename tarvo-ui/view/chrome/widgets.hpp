#pragma once

// Small builders of the window chrome: monospace secondary text, the square icon button and the
// empty-state placeholder.
// Threading: UI thread only.

#include "tarvo-ui/view/components/components.hpp"

#include <string>
#include <string_view>

namespace tarvo_ui::view::chrome {

using components::AppTheme;
using components::ClickHandler;
using components::Look;
using components::Zoom;

/// Secondary text in the monospace face at 11.
ui::Div mono(const Look& look, std::string_view text);
/// A 28 square button holding a 14 icon; `active` draws it as the selected one of a set.
ui::Div icon_button(const Look& look, std::string id, std::string_view icon_path, bool active,
    ClickHandler on_click);
/// The centred empty-state block: a title above a line of text.
ui::Div placeholder(const Look& look, std::string_view title, std::string_view text);

} // namespace tarvo_ui::view::chrome
