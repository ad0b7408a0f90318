#pragma once

// How the small searchable lists of the forms filter their rows.
// Threading: plain function; any thread.

#include "tarvo-core/model/ids.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::picker {

/// What choosing a row of a list picker hands the form: a kind and a small payload.
struct Choice {
    enum class Kind : std::uint8_t {
        None = 0, // the row that stands for no value
        Key = 1,
        Identity = 2,
        Snippet = 3,
        Host = 4,
        Encoding = 5,
        Port = 6,
        TypedPath = 7,
        Baud = 8,
    };
    Kind kind = Kind::None;
    tarvo_core::model::Uuid id {}; // of the key, identity, snippet or host
    std::uint32_t number = 0; // the encoding code, port index or rate

    static Choice none() { return {}; }
    template <class Tag> static Choice of(Kind kind, tarvo_core::model::Id<Tag> id)
    {
        return { kind, id.uuid, 0 };
    }
    static Choice numbered(Kind kind, std::uint32_t n) { return { kind, {}, n }; }
    template <class Tag> tarvo_core::model::Id<Tag> as() const
    {
        return tarvo_core::model::Id<Tag> { id };
    }
    friend bool operator==(const Choice&, const Choice&) = default;
};

/// One row a list picker offers.
struct PickerRow {
    std::string label;
    std::optional<std::string> color; // "#rrggbb" of a dot before the label
    std::optional<std::string> detail;
    Choice choice;
    bool current = false;
    std::optional<std::string> badge; // a short text in a pill after the label (a host's group)
    friend bool operator==(const PickerRow&, const PickerRow&) = default;
};

/// The highlighted row: `explicit_row` while in range, else the first row for a non-blank
/// filter, else none.
std::optional<std::size_t> highlighted_row(
    std::size_t rows, std::optional<std::size_t> explicit_row, std::string_view filter);
/// The row of the value already chosen, if one is shown.
std::optional<std::size_t> current_row(const std::vector<PickerRow>& rows);
/// The rows that stand for a thing of the list: the "none" row and a typed path are not counted.
std::size_t item_count(const std::vector<PickerRow>& rows);
/// The count line: "N noun" (singular for one) for a blank filter, else "shown of total".
std::string count_line(
    std::size_t shown, std::size_t total, std::string_view noun, std::string_view filter);

/// Whether a picker's popover opens above its field: under the field (36 design units below its
/// top) it would pass the window's bottom edge while above it (36 over its bottom) it fits. The
/// popover is the filter row, the key hints and its frame (110) over its rows, 32 each (one at
/// least) and at most 236 in all. Lengths in pixels; `zoom` scales the design units.
bool opens_upward(
    float field_top, float field_bottom, float viewport_height, std::size_t rows, float zoom);

/// Every word of the query (split at Unicode white space) is a substring of the row's
/// fields joined by spaces, both lower-cased; a query without words matches every row.
bool matches(std::string_view query, const std::vector<std::string>& fields);

} // namespace tarvo_state::picker
