#pragma once

// The two modal dialogs the overlay stack draws itself: the text prompt and the confirmation.
// The builders take the look, what the dialog says and what its buttons do; the render_
// functions fill those from the main view's pending prompt or confirmation.
// Threading: UI thread only.

#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "ui/context.hpp"
#include "ui/element.hpp"

#include <optional>
#include <string>

namespace tarvo_ui::view {

struct TarvoView;

struct TextPromptData {
    std::string title;
    std::string label;
    ui::Entity<components::TextInput> input;
};

struct ConfirmData {
    std::string title;
    std::string message;
    std::string confirm_label;
};

/// Cancel (also a click on the backdrop) and the dialog's own button.
struct DialogActions {
    components::ClickHandler cancel;
    components::ClickHandler confirm;
};

ui::AnyElement text_prompt_dialog(
    const components::Look& look, const TextPromptData& data, const DialogActions& actions);
ui::AnyElement confirm_dialog(
    const components::Look& look, const ConfirmData& data, const DialogActions& actions);

std::optional<ui::AnyElement> render_text_prompt_dialog(TarvoView& v, ui::Context<TarvoView>& cx);
std::optional<ui::AnyElement> render_confirm_dialog(TarvoView& v, ui::Context<TarvoView>& cx);
/// Takes the pending confirmation out, runs its action, then redraws.
void run_confirm(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view
