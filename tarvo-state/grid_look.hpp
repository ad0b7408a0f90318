#pragma once

// The look of database result grids, kept as "grid_look" in session.json.
// Threading: plain value.

#include <cstdint>

#include "tarvo-core/model/json_io.hpp"

namespace tarvo_state::databases {

enum class GridTheme : std::uint8_t { Marro, Midnight, Graphite, Paper };
enum class Density : std::uint8_t { Compact, Regular, Roomy };
enum class NullDisplay : std::uint8_t { Null, Upper, EmptySet };

struct GridLook {
    GridTheme theme = GridTheme::Marro;
    Density density = Density::Regular;
    NullDisplay null_as = NullDisplay::Null;
    bool zebra = false;
    bool types = true;

    friend bool operator==(const GridLook&, const GridLook&) = default;
};

/// The object with "theme", "density", "null_as", "zebra", "types" in that order.
tarvo_core::model::json::Out grid_look_to_json(const GridLook& look);
/// An object (missing keys default, unknown keys skipped) or an array of the values in
/// order; a doubled key, a wrong type or an unlisted enumeration text fails.
tarvo_core::model::json::JResult<GridLook> grid_look_from_json(const tarvo_core::model::json::Value& value);

} // namespace tarvo_state::databases
