#pragma once

// The fifteen colours of the results grid for each grid theme.
// Threading: pure; any thread.

#include "tarvo-state/databases/databases.hpp"
#include "ui/color.hpp"

namespace tarvo_ui::view::db_session::grid {

struct GridPalette {
    ui::Hsla grid_ground, header_ground, gutter_ground, stripe_ground, selection_ground,
        pending_ground, frame_line, grid_line, cursor_line, header_text, cell_text, number_text,
        true_text, muted_text, pending_text;
};

GridPalette grid_palette(tarvo_state::databases::GridTheme theme);

} // namespace tarvo_ui::view::db_session::grid
