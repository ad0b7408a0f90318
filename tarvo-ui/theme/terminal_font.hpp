#pragma once

// The terminal font of the preferences: the family a choice saved in the session draws with,
// installed as the terminal family of the app's font preferences, which every terminal view
// reads when it lays out its text.
// Threading: UI thread only.

#include "ui/app.hpp"

#include <optional>
#include <string>

namespace tarvo_ui::theme {

/// The family `choice` draws with: as chosen when this computer offers it, else the first
/// preferred monospaced family offered. No choice is the built-in family.
std::string terminal_font_for(ui::App& app, const std::optional<std::string>& choice);

/// Installs the family `choice` draws with as the terminal family of the font preferences,
/// logging a choice that cannot be loaded; true when the family changed.
bool set_terminal_font(ui::App& app, const std::optional<std::string>& choice);

/// What to tell the user when `choice` cannot be loaded and terminals draw another family;
/// none when it draws as chosen.
std::optional<std::string> terminal_font_fallback(
    ui::App& app, const std::optional<std::string>& choice);

} // namespace tarvo_ui::theme
