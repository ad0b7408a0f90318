#pragma once

// The application's own actions: the four that act on the whole application and the window and
// tab actions next to them. Each is registered by name while the program loads, so key maps and
// menus can name them from the first moment.
// Threading: registration at load; values are plain and usable on any thread.

#include "ui/action.hpp"

UI_ACTION(torvane, Quit)
UI_ACTION(torvane, HideApp)
UI_ACTION(torvane, HideOthers)
UI_ACTION(torvane, ShowAll)
UI_ACTION(torvane, NewTab)
UI_ACTION(torvane, CloseTab)
UI_ACTION(torvane, NewWindow)
UI_ACTION(torvane, CloseWindow)

namespace ui {
class App;
}

namespace tarvo_ui {

/// Installs the application-wide handlers of Quit, HideApp, HideOthers and ShowAll, in that
/// order. Called once at start-up; a second call would add second handlers.
void install_app_menu(ui::App& app);

} // namespace tarvo_ui
