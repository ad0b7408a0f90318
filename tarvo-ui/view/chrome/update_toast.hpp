#pragma once

// The update toast: a card in the lower left corner of every main window announcing a staged
// version, with a close button and "Restart to update". It floats above the page and the
// activity panel, below every overlay.
// Threading: UI thread only.

#include "tarvo-ui/view/components/components.hpp"

#include <functional>
#include <string>

namespace tarvo_ui::view::chrome {

struct UpdateToastActions {
    /// "update_toast_close".
    std::function<void(ui::App&)> close;
    /// "update_toast_restart".
    std::function<void(ui::App&)> restart;
};

/// The card for the staged `version` ("2.1.0").
ui::Div render_update_toast(
    const components::Look& look, const std::string& version, const UpdateToastActions& actions);

} // namespace tarvo_ui::view::chrome
