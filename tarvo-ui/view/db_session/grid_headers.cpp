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
