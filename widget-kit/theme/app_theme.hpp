#pragma once

// The resolved theme every view paints with (AppTheme), built from one theme entry; the kit's
// themes kept resolved by key; graph lane palettes interned so equal palettes share one object.
// Threading: AppTheme is a flat value; the caches are built once and then only read.

#include "ui/color.hpp"
#include "widget-kit/theme/theme_bundle.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace widget_kit::theme {

using Color = ui::Rgba; // not clamped: exactly what the theme file gives

#define WK_APP_MEMBER(n, opt) Color n;
struct SurfaceColors {
    WK_SURFACE_KEYS(WK_APP_MEMBER) bool operator==(const SurfaceColors&) const = default;
};
struct ForegroundColors {
    WK_FOREGROUND_KEYS(WK_APP_MEMBER) bool operator==(const ForegroundColors&) const = default;
};
struct StrokeColors {
    WK_STROKE_KEYS(WK_APP_MEMBER) bool operator==(const StrokeColors&) const = default;
};
struct InteractionColors {
    WK_INTERACTION_KEYS(WK_APP_MEMBER) bool operator==(const InteractionColors&) const = default;
};
struct AccentColors {
    WK_ACCENT_KEYS(WK_APP_MEMBER) bool operator==(const AccentColors&) const = default;
};
struct StatusColorSet {
    WK_STATUS_SET_KEYS(WK_APP_MEMBER) bool operator==(const StatusColorSet&) const = default;
};
struct EditorColors {
    WK_EDITOR_KEYS(WK_APP_MEMBER) bool operator==(const EditorColors&) const = default;
};
struct DiffColorSet {
    WK_DIFF_SET_KEYS(WK_APP_MEMBER) bool operator==(const DiffColorSet&) const = default;
};
struct TooltipColors {
    WK_TOOLTIP_KEYS(WK_APP_MEMBER) bool operator==(const TooltipColors&) const = default;
};
struct ScrollbarColors {
    WK_SCROLLBAR_KEYS(WK_APP_MEMBER) bool operator==(const ScrollbarColors&) const = default;
};
#undef WK_APP_MEMBER

struct StatusColors {
    StatusColorSet info, success, warning, danger;
    bool operator==(const StatusColors&) const = default;
};
struct DiffColors {
    DiffColorSet added, removed, modified;
    bool operator==(const DiffColors&) const = default;
};

/// `variable` and `label` may be absent (a theme without syntax colours); the rest are always set.
struct SyntaxColors {
#define WK_SYNTAX_APP_MEMBER(n, opt) std::conditional_t<opt, std::optional<Color>, Color> n;
    WK_SYNTAX_KEYS(WK_SYNTAX_APP_MEMBER)
#undef WK_SYNTAX_APP_MEMBER
    bool operator==(const SyntaxColors&) const = default;
};

struct GraphLanePalette {
    GraphLanePalette() { slots.fill(Color { 0, 0, 0, 0 }); }
    std::array<Color, 64> slots; // all zero at and beyond `count`
    std::uint8_t count = 1; // 1..64
    bool operator==(const GraphLanePalette&) const = default;
    std::size_t lanes() const { return std::max<std::size_t>(count, 1); }
};

/// A shared reference to an interned palette; compares by content.
struct PaletteRef {
    const GraphLanePalette* palette = nullptr;
    bool operator==(const PaletteRef& o) const
    {
        return palette == o.palette || (palette && o.palette && *palette == *o.palette);
    }
};

struct AppTheme {
    bool dark = true;
    SurfaceColors surface;
    ForegroundColors foreground;
    StrokeColors stroke;
    InteractionColors interaction;
    AccentColors accent;
    StatusColors status;
    EditorColors editor;
    DiffColors diff;
    TooltipColors tooltip;
    ScrollbarColors scrollbar;
    Color shadow;
    SyntaxColors syntax;
    PaletteRef graph_lane_palette;
    Radii radii;

    bool operator==(const AppTheme&) const = default;

    /// A copy of the kit theme stored under `key` ("mirelock_dark", "mirelock_light").
    static std::optional<AppTheme> from_key(std::string_view key);
};

struct RuntimeThemeSpec {
    std::string key;
    std::string name;
    AppTheme theme;
};

/// Resolves one parsed entry; cannot fail.
AppTheme into_app_theme(ThemeBundleEntry entry);

tarvo_base::Result<std::vector<RuntimeThemeSpec>, ThemeParseError> collect_theme_specs(
    ThemeBundleFile bundle);

/// Reads and collects a built-in bundle into specs by key; the error is the full fatal text
/// "failed to load built-in theme file <label>: <error>".
tarvo_base::Result<std::map<std::string, RuntimeThemeSpec>, std::string> load_builtin_theme_specs(
    std::string_view text, std::string_view label);

/// The kit's themes by key, built on first use; faulty built-in data ends the process.
const std::map<std::string, RuntimeThemeSpec>& embedded_theme_cache();

const GraphLanePalette* intern_lane_palette(const GraphLanePalette& palette);

/// The colour of a theme file value: hex form as is; {hex, alpha} takes rgb of hex and the alpha.
Color resolve_color(const ThemeColor& c);

/// HSL (hue in degrees, not wrapped first) to RGB, each channel clamped to 0..1, alpha 1.
Color hsl_to_rgb_clamped(float hue_degrees, float saturation, float lightness);

} // namespace widget_kit::theme
