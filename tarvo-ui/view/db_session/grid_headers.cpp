#include "tarvo-ui/view/db_session/grid_headers.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/view/components/text.hpp"

#include <algorithm>
#include <span>

namespace tarvo_ui::view::db_session {

std::string header_name(const tarvo_db::GridColumn& column)
{
    return tarvo_base::text::printable(tarvo_base::text::first_chars(column.name, 200));
}

std::string header_type(const tarvo_db::GridColumn& column)
{
    std::string type
        = tarvo_base::text::printable(tarvo_base::text::first_chars(column.type_text, 100));
    // Times with a zone are read as UTC instants and shown in UTC; a time typed into such a
    // cell is written in UTC too.
    const std::string lower = tarvo_base::text::ascii_lower(column.type_text);
    if (lower == "timestamptz" || lower.ends_with("with time zone"))
        type += " \u00b7 UTC";
    return type;
}

tarvo_state::db_grid::HeaderTexts header_texts(
    ui::TextSystem& text_system, const std::vector<tarvo_db::GridColumn>& columns, bool types)
{
    const std::size_t n = std::min(columns.size(), tarvo_state::db_grid::MEASURED_HEADERS);
    tarvo_state::db_grid::HeaderTexts out;
    out.reserve(n);
    const ui::Font font { components::MONO_FAMILY, {}, 400, false };
    auto width = [&](const std::string& text, float px) {
        const ui::TextRun run { text.size(), font, {}, {}, {}, {} };
        return text.empty()
            ? 0.0F
            : text_system.shape_line(text, px, std::span<const ui::TextRun>(&run, 1)).width();
    };
    for (std::size_t c = 0; c < n; ++c)
        out.push_back(width(header_name(columns[c]), GRID_CELL_TEXT)
            + (types ? width(header_type(columns[c]), GRID_TYPE_TEXT) : 0.0F));
    return out;
}

float number_digit_width(ui::TextSystem& text_system)
{
    // Digits share one advance in a monospaced family; ten of them average out any rounding.
    static constexpr std::string_view digits = "0123456789";
    const ui::Font font { components::MONO_FAMILY, {}, 400, false };
    const ui::TextRun run { digits.size(), font, {}, {}, {}, {} };
    return text_system.shape_line(digits, GRID_NUMBER_TEXT, std::span<const ui::TextRun>(&run, 1))
               .width()
        / static_cast<float>(digits.size());
}

} // namespace tarvo_ui::view::db_session
