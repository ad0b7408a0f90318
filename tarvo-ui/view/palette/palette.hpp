#pragma once

// The quick-connect palette: a modal overlay under the title strip in which a few typed
// letters reach a saved host, start or stop a forwarding rule, or connect once to a typed
// user@host[:port]. Its rows are rebuilt from the window's vault snapshot, tabs and running
// forwards on every drawing and every filter notification; the state keeps only the filter,
// the selection and the focus to return to. TarvoView's palette members are defined beside
// this header.
// Threading: UI thread only.

#include "tarvo-state/palette/palette.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace tarvo_ui::view::palette {

using tarvo_state::palette::PaletteAction;
using tarvo_state::palette::PaletteGroup;
using tarvo_state::palette::PaletteItem;

/// The groups' rows in group order: the list that the selection counts in.
std::vector<const PaletteItem*> palette_rows(const std::vector<PaletteGroup>& groups);

/// The selection after Down (+1) or Up (-1) over `rows` rows; both wrap around, no rows gives 0.
std::size_t step_selection(std::size_t selected, int delta, std::size_t rows);

} // namespace tarvo_ui::view::palette
