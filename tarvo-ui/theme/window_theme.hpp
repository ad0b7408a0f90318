#pragma once

// The window's theme from the user's appearance choices: the application's dark and light
// bundles, the colour schemes, the window background presets, the dark title-strip theme and
// the fixed chrome tints the views paint with.
// Threading: the scheme and background choices sit behind reader-writer locks; the rest is pure.

#include "widget-kit/theme/app_theme.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_ui::theme {

using widget_kit::theme::AppTheme;
using widget_kit::theme::Color;

enum class SystemAppearance : std::uint8_t { Light, VibrantLight, Dark, VibrantDark };
inline bool is_dark(SystemAppearance a)
{
    return a == SystemAppearance::Dark || a == SystemAppearance::VibrantDark;
}

struct ColorScheme {
    const char* id;
    const char* label;
    const char* description;
    // canvas, chrome, panel, raised, input, stroke default, stroke control, hover background,
    // row hover background, selected background, row selected background; null keeps the theme's.
    std::array<const char*, 11> slots;
    bool dark;
};

const std::array<ColorScheme, 6>& color_schemes();

struct Preset {
    const char* label;
    const char* light;
    const char* dark;
};
const std::array<Preset, 6>& window_background_presets();
const std::array<Preset, 6>& accent_presets();

struct ChromeTints {
    Color primary_fill, primary_text, primary_border, primary_hover, danger_fill, danger_text,
        danger_border, danger_hover, toggle_fill, toggle_knob, accent_outline, card_fill,
        choice_fill, active_fill, hover_fill, pill_border, strong_text, muted_text, menu_border,
        popover_fill, chip_fill, info_fill, info_border, info_text, success_fill, success_border,
        success_text, on_accent, selection_fill, selection_hover, selection_text,
        selection_meta_text, menu_highlight_fill, menu_highlight_text, danger_menu_text,
        danger_strong, row_hover_fill, row_selected_fill, item_hover_fill;
    bool operator==(const ChromeTints&) const = default;
};

/// A colour text ("#rrggbb", "rrggbbaa", leading '#'s and blanks ignored); anything else is
/// opaque mid grey. Never fails.
Color hex(std::string_view text);

ChromeTints tints(const AppTheme& theme);
AppTheme strip_theme(const AppTheme& theme);
/// The built-in dark (or light) bundle's theme; the kit theme of the system appearance when the
/// bundle does not read.
AppTheme bundle(bool dark, SystemAppearance system);
void set_window_background(std::string_view choice);
void set_schemes(std::string_view dark_scheme, std::string_view light_scheme);
/// "dark", "light", or anything else to follow the system appearance.
AppTheme window_theme(std::string_view appearance, SystemAppearance system);
AppTheme schemed(AppTheme theme, const ColorScheme& scheme);

/// Reads a bundle text as the window layer does (exactly one theme); exposed for tests.
tarvo_base::Result<AppTheme, std::string> theme_from_bundle_text(std::string_view text);

std::string_view torvane_dark_bundle_text();
std::string_view torvane_light_bundle_text();

} // namespace tarvo_ui::theme
