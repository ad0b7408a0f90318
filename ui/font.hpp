#pragma once

// Fonts and styled runs of text.
// Threading: plain values.

#include "ui/color.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

/// An OpenType feature setting: a four-letter tag and its value (0 turns it off).
struct FontFeature {
    std::string tag;
    std::uint32_t value = 1;
    bool operator==(const FontFeature&) const = default;
};

struct Font {
    std::string family;
    std::vector<std::string> fallbacks;
    int weight = 400; // 100..900
    bool italic = false;
    std::vector<FontFeature> features = {};
    bool operator==(const Font&) const = default;
};

/// Whether the font's features turn the feature `tag` off.
inline bool turns_off(const Font& font, std::string_view tag)
{
    for (const auto& f : font.features)
        if (f.tag == tag)
            return f.value == 0;
    return false;
}

struct Underline {
    Hsla color;
    float thickness = 1;
    bool wavy = false;
    bool operator==(const Underline&) const = default;
};

struct Strikethrough {
    Hsla color;
    float thickness = 1;
    bool operator==(const Strikethrough&) const = default;
};

/// A run of `len` UTF-8 bytes drawn in one style.
struct TextRun {
    std::size_t len = 0;
    Font font;
    Hsla color;
    std::optional<Hsla> background;
    std::optional<Underline> underline;
    std::optional<Strikethrough> strikethrough;
    bool operator==(const TextRun&) const = default;
};

} // namespace ui
