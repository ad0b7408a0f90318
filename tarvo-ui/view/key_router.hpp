#pragma once

// The main view's part of the window's keystroke routing: the key handlers of the dialogs and
// prompts it draws itself (the confirmation, the text prompt and the connection prompt), of the
// vault pages (through the page registry) and of its overlays, and the installation of the
// session tabs' router as the window's keystroke interceptor.
// Threading: UI thread only.

#include "tarvo-ui/view/sessions/key_chain.hpp"
#include "ui/context.hpp"
#include "ui/subscription.hpp"
#include "ui/window.hpp"

namespace tarvo_ui::view {

struct TarvoView;

/// The key chain every main view starts with.
sessions::KeyChain main_view_keys();

/// Installs the keystroke router of the view's window: keys of other windows pass, and nothing
/// happens once the view is gone.
ui::Subscription install_keystroke_interceptor(
    TarvoView& view, ui::Window& window, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view
