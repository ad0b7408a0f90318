#pragma once

// Fonts and styled runs of text.
// Threading: plain values.

#include "ui/color.hpp"

#include <optional>
#include <string>
#include <vector>

namespace ui {

struct Font {
    std::string family;
    std::vector<std::string> fallbacks;
    int weight = 400; // 100..900
    bool italic = false;
    bool operator==(const Font&) const = default;
};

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
