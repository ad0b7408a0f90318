#pragma once

// The two modal dialogs the overlay stack draws itself: the text prompt and the confirmation.
// Their controllers fill the builders (dialog_views.hpp) from the main view's pending prompt or
// confirmation.
// Threading: UI thread only.

#include "tarvo-ui/view/dialog_views.hpp"
#include "ui/context.hpp"
#include "ui/element.hpp"

#include <optional>

namespace tarvo_ui::view {

struct TarvoView;

std::optional<ui::AnyElement> render_text_prompt_dialog(TarvoView& v, ui::Context<TarvoView>& cx);
std::optional<ui::AnyElement> render_confirm_dialog(TarvoView& v, ui::Context<TarvoView>& cx);
/// Takes the pending confirmation out, runs its action, then redraws.
void run_confirm(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view
