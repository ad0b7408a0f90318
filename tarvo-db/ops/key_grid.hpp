#pragma once

// The key browser's grid: one row per key (its name, type, seconds left to live and bytes
// held), written straight into the grid's packed rows, without a value object per cell. A name
// that is not UTF-8 is shown escaped as the console shows such bytes (`text::shown_bytes`), so
// that names differing in one byte stay apart.
// Threading: plain function, any thread.

#include "db/core/core/key_value.hpp"
#include "tarvo-db/ops/grid.hpp"

#include <cstdint>
#include <vector>

namespace tarvo_db::ops {

/// A grid of the keys in order; a type, ttl or size that is absent (or a size past the range
/// of a signed 64-bit number) is an empty cell.
Grid key_grid(const std::vector<tarvo_db_core::core::KeyEntry>& keys, std::uint64_t elapsed_ms);

} // namespace tarvo_db::ops
