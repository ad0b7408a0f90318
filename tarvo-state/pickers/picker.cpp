/*
 * Decides what a list picker shows: which rows pass the filter, which one is highlighted, what the
 * count line says and on which side of the field the popover opens. The functions keep no state
 * between calls.
 */
#include "tarvo-state/pickers/picker.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/text.hpp"

#include <algorithm>

namespace tarvo_state::picker {

bool matches(std::string_view query, const std::vector<std::string>& fields)
{
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            joined += ' ';
        joined += fields[i];
    }
    const std::string hay = tarvo_base::text::lower(joined);
    // Word order is free, as each word is searched for from the start: "prod web" matches "Web
    // prod".
    for (auto word : tarvo_core::model::split_white_space(query))
        if (hay.find(tarvo_base::text::lower(word)) == std::string::npos)
            return false;
    return true;
}

std::optional<std::size_t> highlighted_row(
    std::size_t rows, std::optional<std::size_t> explicit_row, std::string_view filter)
{
    // An index left over from a longer list fails this test and falls through to the filter rule.
    if (explicit_row && *explicit_row < rows)
        return explicit_row;
    if (!tarvo_base::text::trim(filter).empty() && rows > 0)
        return 0;
    return std::nullopt;
}

bool opens_upward(
    float field_top, float field_bottom, float viewport_height, std::size_t rows, float zoom)
{
    // At zoom 1, ten rows ask for 320 but are capped at 236, which makes the height 346.
    const float height = 110 * zoom
        + std::min(236 * zoom, static_cast<float>(std::max<std::size_t>(rows, 1)) * 32 * zoom);
    const bool past_bottom = field_top + 36 * zoom + height > viewport_height;
    // When neither side has room, the popover stays below.
    return past_bottom && field_bottom - 36 * zoom - height >= 0;
}

std::optional<std::size_t> current_row(const std::vector<PickerRow>& rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].current)
            return i;
    return std::nullopt;
}

std::size_t item_count(const std::vector<PickerRow>& rows)
{
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const auto& r) {
        return r.choice.kind != Choice::Kind::None && r.choice.kind != Choice::Kind::TypedPath;
    }));
}

std::string count_line(
    std::size_t shown, std::size_t total, std::string_view noun, std::string_view filter)
{
    if (!tarvo_base::text::trim(filter).empty())
        return std::to_string(shown) + " of " + std::to_string(total);
    std::string n(noun);
    // The total picks the form, and "ies" is tested before "s": "identities" gives "identity",
    // "keys" gives "key".
    if (total == 1) {
        if (n.ends_with("ies"))
            n = n.substr(0, n.size() - 3) + "y";
        else if (n.ends_with('s'))
            n.pop_back();
    }
    return std::to_string(total) + " " + n;
}

} // namespace tarvo_state::picker
