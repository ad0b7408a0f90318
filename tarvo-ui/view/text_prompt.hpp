#pragma once

// The window's modal one-line question: a title, a label, one input and a submit callback.
// At most one per window, held in the main view's `text_prompt`.
// Threading: UI thread only.

#include "tarvo-ui/view/components/inputs.hpp"
#include "ui/subscription.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tarvo_ui::view {

struct TarvoView;

/// The opener's callback: the view, the submitted text (as typed), the window, the context.
using TextPromptCallback
    = std::function<void(TarvoView&, std::string, ui::Window&, ui::Context<TarvoView>&)>;

struct TextPrompt {
    std::string title;
    std::string label;
    ui::Entity<components::TextInput> input;
    /// Forwards the typed text to the opener's callback; may run more than once.
    std::function<void(TarvoView&, std::string, ui::Window&, ui::Context<TarvoView>&)> on_submit;
    ui::Subscription observer;
};

} // namespace tarvo_ui::view
