#include "tarvo-ui/view/db_session/grid/look.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/look.hpp"

#include <array>

namespace tarvo_ui::view::db_session::grid {

namespace {

    // One column per theme: marro, midnight, graphite, paper.
    using Row = std::array<const char*, 4>;
    constexpr std::array<Row, 15> COLOURS { {
        { "#080c11", "#030507", "#141619", "#fbfaf7" }, // grid ground
        { "#0e141b", "#090d12", "#1b1e22", "#f0eee8" }, // header ground
        { "#0b1016", "#06090d", "#181a1e", "#f4f2ec" }, // gutter ground
        { "#0b1016", "#070a0e", "#17191c", "#f5f3ee" }, // stripe ground
        { "#122130", "#0f1d2b", "#252b33", "#e3ecf7" }, // selection ground
        { "#241d0c", "#241d0c", "#241d0c", "#fbefc9" }, // pending ground
        { "#24303c", "#1c2530", "#2e333a", "#d6d1c4" }, // frame line
        { "#131b23", "#0f151c", "#22262b", "#e6e2d9" }, // grid line
        { "#3a6b8f", "#3a6b8f", "#6b8fb3", "#4b86c9" }, // cursor line
        { "#dce3ea", "#c4cad2", "#d0d3d8", "#3a3f45" }, // header text
        { "#e4e9ef", "#d6dde4", "#e6e6e6", "#1f2328" }, // cell text
        { "#c9d4de", "#9fc4e6", "#d7c58f", "#1d4f91" }, // number text
        { "#5fd0a0", "#5fd0a0", "#8fce9f", "#1a7f4e" }, // true text
        { "#5f6a77", "#4b5560", "#6b7078", "#8a8478" }, // muted text
        { "#f0c869", "#f0c869", "#f0c869", "#8a5a00" }, // pending text
    } };

} // namespace

GridPalette grid_palette(tarvo_state::databases::GridTheme theme)
{
    const std::size_t t = static_cast<std::size_t>(theme) % 4;
    auto c = [&](std::size_t role) { return components::col(theme::hex(COLOURS[role][t])); };
    return { c(0), c(1), c(2), c(3), c(4), c(5), c(6), c(7), c(8), c(9), c(10), c(11), c(12), c(13),
        c(14) };
}

} // namespace tarvo_ui::view::db_session::grid
