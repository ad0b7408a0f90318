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
