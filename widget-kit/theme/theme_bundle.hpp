#pragma once

// Theme bundle documents (schema version 2): reading and validating one bundle, filling the
// colour keys a theme leaves out from the kit's own themes, and the parse error's text.
// Only bundles built into the program are read.
// Threading: any thread; the colour defaults are built once under a run-once guard.

#include "widget-kit/theme/theme_file.hpp"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace widget_kit::theme {

inline constexpr std::uint32_t kThemeSchemaVersion = 2;

enum class ThemeAppearance : std::uint8_t { Light, Dark };

// clang-format off
#define WK_SYNTAX_KEYS(X) \
    X(comment, 0) \
    X(comment_doc, 0) \
    X(string, 0) \
    X(string_escape, 0) \
    X(string_regex, 0) \
    X(string_special, 0) \
    X(keyword, 0) \
    X(keyword_control, 0) \
    X(preproc, 0) \
    X(number, 0) \
    X(boolean, 0) \
    X(function, 0) \
    X(function_method, 0) \
    X(function_special, 0) \
    X(constructor, 0) \
    X(type, 0) \
    X(type_builtin, 0) \
    X(type_interface, 0) \
    X(namespace_, 0) \
    X(variable, 1) \
    X(variable_parameter, 0) \
    X(variable_special, 0) \
    X(variable_builtin, 0) \
    X(property, 0) \
    X(label, 1) \
    X(constant, 0) \
    X(constant_builtin, 0) \
    X(operator_, 0) \
    X(punctuation, 0) \
    X(punctuation_bracket, 0) \
    X(punctuation_delimiter, 0) \
    X(punctuation_special, 0) \
    X(punctuation_list_marker, 0) \
    X(tag, 0) \
    X(attribute, 0) \
    X(markup_heading, 0) \
    X(markup_link, 0) \
    X(text_literal, 0) \
    X(diff_plus, 0) \
    X(diff_minus, 0) \
    X(diff_delta, 0) \
    X(lifetime, 0)
// clang-format on

/// Each syntax colour may be left out (absent or null).
struct ThemeFileSyntaxColors {
#define WK_SYNTAX_MEMBER(n, opt) std::optional<ThemeColor> n;
    WK_SYNTAX_KEYS(WK_SYNTAX_MEMBER)
#undef WK_SYNTAX_MEMBER
};

struct Radii {
    float panel = 0, pill = 0, row = 0;
    float control = 8.0f, popover = 10.0f, window = 12.0f;
    bool operator==(const Radii&) const = default;
};

struct ThemeBundleEntry {
    std::string key;
    std::string name;
    ThemeAppearance appearance = ThemeAppearance::Dark;
    ThemeFileColors colors;
    std::optional<ThemeFileSyntaxColors> syntax;
    Radii radii;
};

struct ThemeBundleFile {
    std::uint32_t schema_version = kThemeSchemaVersion;
    std::string name;
    std::optional<std::string> author;
    std::vector<ThemeBundleEntry> themes;
};

struct ThemeParseError {
    enum class Kind : std::uint8_t { Message, Json };
    Kind kind = Kind::Message;
    std::string text; // the message, or the JSON reader's description
    std::optional<std::pair<std::size_t, std::size_t>> position; // 1-based line and column

    static ThemeParseError message(std::string m)
    {
        return { Kind::Message, std::move(m), std::nullopt };
    }
    /// The message as shown: "{} at line {} column {}" when a position is known.
    std::string to_string() const;
};

tarvo_base::Result<ThemeBundleFile, ThemeParseError> parse_theme_bundle(std::string_view text);

/// Copies into `target` every key of `defaults` it lacks, recursing into objects that are not
/// colours (objects with a `hex` key); `skipped` keys are left alone at this level only.
void fill_missing_json_fields(const nlohmann::json& defaults, nlohmann::json& target,
    std::span<const std::string_view> skipped);

/// The `colors` objects of mirelock_dark and mirelock_light, read once from the kit bundle.
const std::map<std::string, nlohmann::json>& bundled_color_tokens();

/// The kit bundle's text, built into the program.
std::string_view mirelock_bundle_text();

} // namespace widget_kit::theme
