#pragma once

// The whole key map and the application menus, rebuilt from scratch from the shortcut table
// and the user's overrides.
// Threading: UI thread only.

#include <optional>
#include <string>
#include <vector>

namespace ui {
class App;
}

namespace tarvo_ui {

/// One item of an application menu; a separator has no name.
struct MenuItem {
    std::string name;
    std::string action; // the action's registered name
    std::optional<std::string> os_action; // the platform's standard edit command, for Edit items
    bool separator() const { return name.empty(); }
};

struct Menu {
    std::string name;
    std::vector<MenuItem> items;
};

/// The application menus as last built; read by a native menu bar where there is one.
struct AppMenus {
    std::vector<Menu> menus;
};

/// Empties the key map, binds the text input's editing keys (context "TextInput"), the two
/// fixed application keys and the window-level actions of the shortcut table with their
/// effective chords, then replaces the three application menus.
void rebind_all_keys(ui::App& app);

/// The 49 text-input bindings in their order: chord and action name.
struct TextInputKey {
    const char* chord;
    const char* action;
};
extern const TextInputKey TEXT_INPUT_KEYS[49];

} // namespace tarvo_ui
