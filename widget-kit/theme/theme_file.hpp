#pragma once

// The `colors` object of a theme entry read into records, and the strict record reader the
// bundle file shares: unknown keys and absent required keys are errors, keys are read in
// ascending byte order and the first failure ends the read.
// Threading: plain values and pure functions.

#include "widget-kit/theme/theme_color.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace widget_kit::theme {

// Group member lists: X(name, optional).
#define WK_SURFACE_KEYS(X) X(canvas, 0) X(chrome, 0) X(panel, 0) X(raised, 0) X(input, 0)
// clang-format off
#define WK_FOREGROUND_KEYS(X) \
    X(primary, 0) \
    X(secondary, 0) \
    X(disabled, 0) \
    X(placeholder, 0) \
    X(emphasis, 0)
// clang-format on
#define WK_STROKE_KEYS(X) X(subtle, 0) X(default_, 0) X(control, 0)
// clang-format off
#define WK_INTERACTION_KEYS(X) \
    X(hover_overlay, 0) \
    X(pressed_overlay, 0) \
    X(hover_background, 0) \
    X(pressed_background, 0) \
    X(selected_background, 0) \
    X(row_hover_background, 1) \
    X(row_selected_background, 1) \
    X(selected_foreground, 0) \
    X(selected_indicator, 0) \
    X(focus_ring, 0) \
    X(focus_background, 0)
// clang-format on
#define WK_ACCENT_KEYS(X) X(foreground, 0) X(solid, 0) X(on_solid, 0) X(subtle_background, 0)
#define WK_STATUS_SET_KEYS(X) X(foreground, 0) X(background, 0) X(border, 0)
// clang-format off
#define WK_EDITOR_KEYS(X) \
    X(background, 0) \
    X(foreground, 0) \
    X(gutter_background, 0) \
    X(line_number, 0) \
    X(cursor, 0) \
    X(selection_background, 0) \
    X(search_match_background, 0) \
    X(search_match_foreground, 0) \
    X(bracket_match_background, 0) \
    X(occurrence_highlight_background, 1) \
    X(indent_guide, 0)
// clang-format on
// clang-format off
#define WK_DIFF_SET_KEYS(X) \
    X(foreground, 0) \
    X(background, 0) \
    X(word_background, 0) \
    X(focused_background, 0)
// clang-format on
#define WK_TOOLTIP_KEYS(X) X(background, 0) X(foreground, 0)
#define WK_SCROLLBAR_KEYS(X) X(thumb, 0) X(thumb_hover, 0) X(thumb_pressed, 0)

/// The JSON key of a member: `default` is a C++ keyword, so its member is `default_`.
constexpr const char* json_key(const char* member)
{
    return std::string_view(member) == "default_" ? "default" : member;
}

#define WK_FILE_MEMBER(n, opt) std::conditional_t<opt, std::optional<ThemeColor>, ThemeColor> n;
struct ThemeFileSurfaceColors {
    WK_SURFACE_KEYS(WK_FILE_MEMBER)
};
struct ThemeFileForegroundColors {
    WK_FOREGROUND_KEYS(WK_FILE_MEMBER)
};
struct ThemeFileStrokeColors {
    WK_STROKE_KEYS(WK_FILE_MEMBER)
};
struct ThemeFileInteractionColors {
    WK_INTERACTION_KEYS(WK_FILE_MEMBER)
};
struct ThemeFileAccentColors {
    WK_ACCENT_KEYS(WK_FILE_MEMBER)
};
struct ThemeFileStatusColorSet {
    WK_STATUS_SET_KEYS(WK_FILE_MEMBER)
};
struct ThemeFileEditorColors {
    WK_EDITOR_KEYS(WK_FILE_MEMBER)
};
struct ThemeFileDiffColorSet {
    WK_DIFF_SET_KEYS(WK_FILE_MEMBER)
};
struct ThemeFileTooltipColors {
    WK_TOOLTIP_KEYS(WK_FILE_MEMBER)
};
struct ThemeFileScrollbarColors {
    WK_SCROLLBAR_KEYS(WK_FILE_MEMBER)
};
#undef WK_FILE_MEMBER

struct ThemeFileStatusColors {
    ThemeFileStatusColorSet info, success, warning, danger;
};
struct ThemeFileDiffColors {
    ThemeFileDiffColorSet added, removed, modified;
};

struct ThemeFileColors {
    ThemeFileSurfaceColors surface;
    ThemeFileForegroundColors foreground;
    ThemeFileStrokeColors stroke;
    ThemeFileInteractionColors interaction;
    ThemeFileAccentColors accent;
    ThemeFileStatusColors status;
    ThemeFileEditorColors editor;
    ThemeFileDiffColors diff;
    ThemeFileTooltipColors tooltip;
    ThemeFileScrollbarColors scrollbar;
    ThemeColor shadow;
    std::optional<std::vector<ThemeColor>> graph_lane_palette;
    std::optional<std::vector<float>> graph_lane_hues;
};

tarvo_base::Result<ThemeFileColors, std::string> read_theme_file_colors(
    const nlohmann::json& value);

namespace detail {

    using ReadStep = std::function<tarvo_base::Result<void, std::string>(const nlohmann::json&)>;

    struct Field {
        const char* name;
        bool required;
        ReadStep read;
    };

    /// Reads an object field by field (see the header comment); `what` names the record in the
    /// wrong-type message.
    tarvo_base::Result<void, std::string> read_record(
        const nlohmann::json& value, const char* what, std::span<const Field> fields);

    /// "invalid type: <kind of value>, expected <what>".
    std::string wrong_type(const nlohmann::json& value, std::string_view what);
    /// `a`; `a` or `b`; one of `a`, `b`, `c`.
    std::string expected_list(std::span<const char* const> names);
    /// The text quoted as `debug_quoted` does, cut to 60 characters with its length when longer.
    std::string quoted_string(std::string_view text);

    tarvo_base::Result<void, std::string> read_into(const nlohmann::json& v, ThemeColor& out);
    tarvo_base::Result<void, std::string> read_into(
        const nlohmann::json& v, std::optional<ThemeColor>& out);
    tarvo_base::Result<void, std::string> read_into(const nlohmann::json& v, std::string& out);
    tarvo_base::Result<void, std::string> read_into(const nlohmann::json& v, float& out);

} // namespace detail

} // namespace widget_kit::theme
