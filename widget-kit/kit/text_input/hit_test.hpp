#pragma once

// Where a point of the window falls in a text input's last painted layout, and where the caret
// of an offset sits in it. The answers read only the layout snapshot of the last paint and
// never shape text; a stale snapshot gives clamped, valid offsets.
// Threading: UI thread only.

#include "ui/geometry.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <optional>

namespace widget_kit::kit::text_input {

/// The offset under a pointer: 0 above the text, its length below it; nothing when the input
/// has not been laid out (0 for an empty text).
std::optional<std::size_t> try_index_for_mouse_position(const TextInput& input, ui::Point point);
/// The offset nearest a point for keyboard moves; 0 when not laid out or empty.
std::size_t index_for_position(const TextInput& input, ui::Point point);
/// A point on the caret of `offset`, in the middle of its row; nothing when its row is not laid
/// out.
std::optional<ui::Point> caret_point_for_hit_testing(const TextInput& input, std::size_t offset);

/// The logical line holding an offset: the last line start at or before it, capped at the count.
std::size_t line_of_offset(
    std::span<const std::size_t> starts, std::size_t offset, std::size_t line_count);

/// Installs these answers as the input's layout queries (once; later calls do nothing).
void install_text_input_hit_testing();

} // namespace widget_kit::kit::text_input
