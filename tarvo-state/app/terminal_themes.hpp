#pragma once

// The built-in terminal colour themes and operating-system tiles.
// Threading: read-only tables; any thread.

#include <optional>
#include <span>
#include <string_view>

namespace tarvo_state::terminal_themes {

struct TerminalTheme {
    std::string_view id;
    std::string_view name;
    std::string_view source;
    std::string_view background;
    std::string_view foreground;
    std::string_view muted;
    std::string_view green;
    std::string_view blue;
    std::string_view magenta;
    std::string_view yellow;
    std::string_view red;
    bool light;
};

struct OsTile {
    std::string_view key;
    std::string_view badge;
    std::string_view text_color;
    std::string_view fill;
    std::string_view border;
};

std::span<const TerminalTheme> themes();
/// The theme with that id or display name (trimmed, ASCII case ignored); the default
/// ("marro") for anything else.
const TerminalTheme& theme_by_id(std::string_view id);
/// The tile of the host's OS hint; "generic" for none or an unknown hint.
const OsTile& os_tile(const std::optional<std::string_view>& hint);

} // namespace tarvo_state::terminal_themes
