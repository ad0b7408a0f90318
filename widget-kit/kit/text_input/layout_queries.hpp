#pragma once

// The geometry questions that only the laid-out text can answer (where the caret sits, which
// offset lies under a point). The view half's hit testing installs its answers once, before the
// first input is painted; until then every input counts as not laid out, so vertical moves only
// raise their key signals and pointer lookups give nothing.
// Threading: installed at start-up on the UI thread; read on the UI thread.

#include "ui/geometry.hpp"

#include <cstddef>
#include <optional>

namespace widget_kit::kit::text_input {

class TextInput;

struct TextInputLayoutQueries {
    /// A point on the caret at the offset, vertically in the middle of its row.
    std::optional<ui::Point> (*caret_point_for_hit_testing)(const TextInput&, std::size_t offset)
        = nullptr;
    /// The offset nearest a point (keyboard movement); 0 when not laid out.
    std::size_t (*index_for_position)(const TextInput&, ui::Point point) = nullptr;
    /// The offset under a pointer; nothing when not laid out.
    std::optional<std::size_t> (*try_index_for_mouse_position)(const TextInput&, ui::Point point)
        = nullptr;
};

void install_layout_queries(const TextInputLayoutQueries& queries);
const TextInputLayoutQueries& layout_queries();

} // namespace widget_kit::kit::text_input
