#pragma once

// The layout half of a style: our flexbox subset with block flow and absolute positioning.
// Threading: plain values.

#include "ui/geometry.hpp"
#include "ui/length.hpp"

namespace ui {

enum class Display : std::uint8_t { Block, Flex, None };
enum class FlexDirection : std::uint8_t { Row, Column };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
enum class Align : std::uint8_t { Start, Center, End, Stretch };
enum class Justify : std::uint8_t { Start, Center, End, SpaceBetween, SpaceAround, SpaceEvenly };
enum class Position : std::uint8_t { Relative, Absolute };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };

struct LayoutStyle {
    Display display = Display::Block;
    FlexDirection direction = FlexDirection::Row;
    FlexWrap wrap = FlexWrap::NoWrap;
    Position position = Position::Relative;
    Overflow overflow_x = Overflow::Visible;
    Overflow overflow_y = Overflow::Visible;
    Align align_items = Align::Stretch;
    std::optional<Align> align_self;
    std::optional<Align> align_content; // lines of a wrapping container; stretch when unset
    Justify justify = Justify::Start;
    float grow = 0;
    float shrink = 1;
    Length basis;
    Length gap_x = px(0), gap_y = px(0);
    Edges<Length> padding { px(0), px(0), px(0), px(0) };
    Edges<Length> margin { px(0), px(0), px(0), px(0) };
    Edges<Length> inset; // auto
    Edges<float> border;
    Length width, height;
    Length min_width, min_height; // auto: the content-based minimum of flex items
    Length max_width, max_height; // auto: none
    std::optional<float> aspect_ratio; // width / height
};

} // namespace ui
