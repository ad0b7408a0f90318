#pragma once

// What the main view asks of the window layer: the registry of open main windows (count,
// views, broadcast after the current update, folding the others into one), revealing and
// activating, and the window's appearance and activation. The window layer installs its own
// through `set_window_services`; until then a registry of the views built in this process
// serves, which is also what the headless tests use.
// Threading: UI thread only.

#include "tarvo-ui/theme/window_theme.hpp"
#include "ui/app.hpp"
#include "ui/context.hpp"
#include "ui/window.hpp"

#include <functional>
#include <utility>
#include <vector>

namespace tarvo_ui::view {

struct TarvoView;

using ViewOperation = std::function<void(TarvoView&, ui::Window&, ui::Context<TarvoView>&)>;
using ViewEntry = std::pair<ui::Window*, ui::WeakEntity<TarvoView>>;

struct WindowServices {
    /// The registered main windows, in registry order.
    std::function<std::vector<ViewEntry>(ui::App&)> views;
    /// Runs `op` after the current update on every registered view except the origin's window.
    std::function<void(ui::App&, ui::Window* origin, ViewOperation op)> broadcast;
    /// Closes every other main window and moves its tabs, workspaces and forward bindings into
    /// the locking view, which becomes the primary window.
    std::function<void(TarvoView& locking, ui::Context<TarvoView>& cx)> absorb_others;
    /// Leaves the hidden state of the application and brings a main window on screen.
    std::function<void(ui::App&)> reveal;
    /// Activates the application (taking focus from others) and raises and activates the window.
    std::function<void(ui::App&, ui::Window&)> activate;
    /// The window's present appearance.
    std::function<theme::SystemAppearance(ui::Window&)> appearance;
    /// f(active) on every change of the window's activation; ends with the subscription.
    std::function<ui::Subscription(ui::Window&, std::function<void(bool)>)> observe_activation;
    /// f(appearance) on every change of the window's appearance.
    std::function<ui::Subscription(ui::Window&, std::function<void(theme::SystemAppearance)>)>
        observe_appearance;
};

/// The services in force: the installed ones, with the built-in registry for any left empty.
WindowServices& window_services(ui::App& app);
void set_window_services(ui::App& app, WindowServices services);

/// The built-in registry: views add themselves when they are built and leave when released.
void register_view(ui::App& app, ui::Window& window, ui::WeakEntity<TarvoView> view);
void unregister_view(ui::App& app, ui::Window& window);

} // namespace tarvo_ui::view
