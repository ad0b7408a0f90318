#include "db/mssql/driver/tds_types.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tarvo_db_mssql::driver {

namespace {

    using tarvo_db_core::query::ColumnKind;

    struct TdsType {
        int byte;
        const char* name;
        ColumnKind kind;
    };

    // Every type byte a server sends in COLMETADATA. The older forms (CHAR, VARCHAR, BINARY,
    // VARBINARY, DECIMAL, NUMERIC) are named as the types that replaced them.
    constexpr auto K_INT = ColumnKind::Integer;
    constexpr auto K_FLOAT = ColumnKind::Float;
    constexpr auto K_TIME = ColumnKind::Timestamp;
    constexpr auto K_TEXT = ColumnKind::Text;
    constexpr auto K_NONE = ColumnKind::Unknown;
    constexpr std::array<TdsType, 42> types { {
        { 0x1F, "Null", K_NONE },
        { 0x32, "Bit", K_INT },
        { 0x30, "Int1", K_INT },
        { 0x34, "Int2", K_INT },
        { 0x38, "Int4", K_INT },
        { 0x7F, "Int8", K_INT },
        { 0x3A, "Datetime4", K_TIME },
        { 0x3B, "Float4", K_FLOAT },
        { 0x3E, "Float8", K_FLOAT },
        { 0x3C, "Money", K_FLOAT },
        { 0x3D, "Datetime", K_TIME },
        { 0x7A, "Money4", K_FLOAT },
        { 0x24, "Guid", K_NONE },
        { 0x26, "Intn", K_INT },
        { 0x68, "Bitn", K_INT },
        { 0x6A, "Decimaln", K_FLOAT },
        { 0x37, "Decimaln", K_FLOAT },
        { 0x6C, "Numericn", K_FLOAT },
        { 0x3F, "Numericn", K_FLOAT },
        { 0x6D, "Floatn", K_FLOAT },
        { 0x6E, "Money", K_FLOAT }, // MONEYN; 4 bytes: "Money4"
        { 0x6F, "Datetimen", K_TIME },
        { 0x28, "Daten", K_TIME },
        { 0x29, "Timen", K_NONE },
        { 0x2A, "Datetime2", K_TIME },
        { 0x2B, "DatetimeOffsetn", K_TIME },
        { 0xA5, "BigVarBin", K_NONE },
        { 0x25, "BigVarBin", K_NONE },
        { 0xA7, "BigVarChar", K_TEXT },
        { 0x27, "BigVarChar", K_TEXT },
        { 0xAD, "BigBinary", K_NONE },
        { 0x2D, "BigBinary", K_NONE },
        { 0xAF, "BigChar", K_TEXT },
        { 0x2F, "BigChar", K_TEXT },
        { 0xE7, "NVarchar", K_TEXT },
        { 0xEF, "NChar", K_TEXT },
        { 0xF1, "Xml", K_NONE },
        { 0xF0, "Udt", K_NONE },
        { 0x23, "Text", K_TEXT },
        { 0x22, "Image", K_NONE },
        { 0x63, "NText", K_TEXT },
        { 0x62, "SSVariant", K_NONE },
    } };

    const TdsType* find(int byte)
    {
        const auto it = std::find_if(
            types.begin(), types.end(), [&](const TdsType& t) { return t.byte == byte; });
        return it == types.end() ? nullptr : &*it;
    }

} // namespace

std::string tds_type_name(int wire_type, int size)
{
    if (wire_type == 0x6E && size == 4)
        return "Money4";
    if (const auto* t = find(wire_type))
        return t->name;
    return "type " + std::to_string(wire_type);
}

ColumnKind tds_column_kind(int wire_type)
{
    const auto* t = find(wire_type);
    return t ? t->kind : ColumnKind::Unknown;
}

std::optional<std::string> exact_numeric_text(
    bool negative, std::span<const std::uint8_t> magnitude, int scale)
{
    if (scale < 0 || scale > 38)
        return std::nullopt;
    // Leading zero bytes do not count against the 128 bits.
    while (!magnitude.empty() && magnitude.front() == 0)
        magnitude = magnitude.subspan(1);
    if (magnitude.size() > 16)
        return std::nullopt;
    unsigned __int128 v = 0;
    for (const auto b : magnitude)
        v = (v << 8) | b;
    const bool below_zero = negative && v != 0;
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    // At least one digit before the point.
    const auto fraction = static_cast<std::size_t>(scale);
    if (digits.size() <= fraction)
        digits.resize(fraction + 1, '0');
    std::reverse(digits.begin(), digits.end());
    std::string out = below_zero ? "-" : "";
    out += digits.substr(0, digits.size() - fraction);
    out += '.';
    out += fraction == 0 ? std::string("0") : digits.substr(digits.size() - fraction);
    return out;
}

} // namespace tarvo_db_mssql::driver
