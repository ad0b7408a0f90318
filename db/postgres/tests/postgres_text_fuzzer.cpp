// Fuzz target: cells of the text-format catalogue results. The first byte picks the reader:
// an array literal (whose elements, written back quoted, must read as the same elements), a
// pg_type row of six tab-separated cells, or an unsigned number.
#include "db/postgres/driver/text_cells.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace tarvo_db_postgres::driver;

// Feeds arbitrary bytes to the text-cell readers and aborts when a result breaks a property that
// must hold for whatever input was accepted. The entry point spends the first byte on choosing a
// reader and passes on the rest, so a saved input keeps its meaning only while the order of the
// cases stays the same. No state survives between runs.
std::string quoted_literal(const std::vector<std::string>& elements)
{
    std::string out = "{";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        out += i ? ",\"" : "\"";
        for (char c : elements[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

void array_literal(std::string_view text)
{
    const auto elements = text_array_elements(text);
    if (text_array_elements(quoted_literal(elements)) != elements)
        std::abort();
}

void type_row(std::string_view text)
{
    std::array<std::string_view, 6> cells {};
    for (auto& cell : cells) {
        const auto tab = text.find('\t');
        cell = text.substr(0, tab);
        // Once the tabs run out the remaining cells are empty, and text after a sixth tab is
        // dropped: two cells of input give those two and four empty ones.
        text = tab == std::string_view::npos ? std::string_view {} : text.substr(tab + 1);
    }
    const auto type
        = pg_type_from_row({ cells[0], cells[1], cells[2], cells[3], cells[4], cells[5] });
    if (type && type->inner && type->kind != PgTypeKind::Array && type->kind != PgTypeKind::Domain)
        std::abort();
}

void number(std::string_view text)
{
    const auto n = text_unsigned(text);
    if (!n)
        return;
    // Leading zeros are legal but do not survive printing, so 007 is compared as 7, and 000, which
    // has no other digit, as 0.
    const auto first = text.find_first_not_of('0');
    const std::string_view digits = first == std::string_view::npos ? "0" : text.substr(first);
    if (std::to_string(*n) != digits)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0:
        array_literal(rest);
        break;
    case 1:
        type_row(rest);
        break;
    default:
        number(rest);
        break;
    }
    return 0;
}
