#pragma once

// One colour value of a theme file: a hex text, or a hex text with an alpha override.
// Threading: plain values and pure functions.

#include "tarvo-base/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace widget_kit::theme {

/// Channels 0..1, each the byte value divided by 255.
struct HexColor {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const HexColor&) const = default;

    /// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa", white space around it ignored.
    static tarvo_base::Result<HexColor, std::string> parse(std::string_view text);
};

struct HexWithAlpha {
    HexColor hex;
    float alpha = 1; // replaces the alpha written in `hex`
    bool operator==(const HexWithAlpha&) const = default;
};

using ThemeColor = std::variant<HexColor, HexWithAlpha>;

inline constexpr const char* kBadThemeColor
    = "data did not match any variant of untagged enum ThemeColor";

/// A JSON string, or an object with `hex` and `alpha` (other keys ignored); any other value
/// fails with kBadThemeColor.
tarvo_base::Result<ThemeColor, std::string> read_theme_color(const nlohmann::json& value);

/// `text` in double quotes with backslash escapes, as error messages quote their input.
std::string debug_quoted(std::string_view text);

} // namespace widget_kit::theme
