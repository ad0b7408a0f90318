#pragma once

// The window's two modal dialogs as builders: the text prompt and the confirmation. Each takes
// the look, what the dialog says and what its buttons do.
// Threading: UI thread only.

#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "ui/element.hpp"

#include <string>

namespace tarvo_ui::view {

struct TextPromptData {
    std::string title;
    std::string label;
    ui::Entity<components::TextInput> input;
};

struct ConfirmData {
    std::string title;
    std::string message;
    std::string confirm_label;
    /// The label of a second way to go on; no such button when empty.
    std::string alternate_label;
};

/// Cancel (also a click on the backdrop) and the dialog's own button.
struct DialogActions {
    components::ClickHandler cancel;
    components::ClickHandler confirm;
    /// The confirmation's second button, when it has one.
    components::ClickHandler alternate;
};

ui::AnyElement text_prompt_dialog(
    const components::Look& look, const TextPromptData& data, const DialogActions& actions);
ui::AnyElement confirm_dialog(
    const components::Look& look, const ConfirmData& data, const DialogActions& actions);

} // namespace tarvo_ui::view
