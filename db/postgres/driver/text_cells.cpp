/*
 * Turns text cells from catalogue queries into C++ values without throwing on malformed input.
 * Array literals are split by a single forward scan, while numbers must match in full or give
 * nullopt. pg_type_from_row builds on the number reader: it converts the three oid columns first,
 * then classifies the type and links it to its element or base type.
 */
#include "db/postgres/driver/text_cells.hpp"

#include "tarvo-base/text.hpp"

#include <charconv>
#include <limits>

namespace tarvo_db_postgres::driver {

namespace {

    // The category is tested first because PostgreSQL gives ordinary array types typtype 'b',
    // which would otherwise end as Simple.
    PgTypeKind kind_of(std::string_view typtype, std::string_view category)
    {
        if (category == "A")
            return PgTypeKind::Array;
        if (typtype.size() != 1)
            return PgTypeKind::Simple;
        switch (typtype[0]) {
        case 'e':
            return PgTypeKind::Enum;
        case 'p':
            return PgTypeKind::Pseudo;
        case 'r':
            return PgTypeKind::Range;
        case 'm':
            return PgTypeKind::Multirange;
        case 'd':
            return PgTypeKind::Domain;
        case 'c':
            return PgTypeKind::Composite;
        default:
            return PgTypeKind::Simple;
        }
    }

    std::optional<std::uint32_t> text_oid(std::string_view text)
    {
        auto n = text_unsigned(text);
        if (!n || *n > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        return static_cast<std::uint32_t>(*n);
    }

    // Ignores case, as PostgreSQL does when it reads NULL in an array literal.
    bool is_null_word(std::string_view s)
    {
        return tarvo_base::text::iequals_ascii(s, "null");
    }

} // namespace

std::vector<std::string> text_array_elements(std::string_view literal)
{
    std::vector<std::string> out;
    // A literal with explicit bounds, such as [0:1]={a,b}, does not start with a brace and gives
    // no elements.
    if (literal.size() < 2 || literal.front() != '{')
        return out;
    std::size_t i = 1;
    while (i < literal.size() && literal[i] != '}') {
        std::string item;
        if (literal[i] == '"') {
            for (++i; i < literal.size() && literal[i] != '"'; ++i) {
                // Skips the backslash and takes the next character as it is, so an escaped quote
                // does not end the element.
                if (literal[i] == '\\' && i + 1 < literal.size())
                    ++i;
                item += literal[i];
            }
            ++i; // the closing quote
            out.push_back(std::move(item));
        } else {
            for (; i < literal.size() && literal[i] != ',' && literal[i] != '}'; ++i)
                item += literal[i];
            // Only the unquoted word is a NULL; "NULL" in quotes took the branch above and stays
            // as text.
            if (!is_null_word(item))
                out.push_back(std::move(item));
        }
        // Anything between a closing quote and the next separator is not part of an element.
        while (i < literal.size() && literal[i] != ',' && literal[i] != '}')
            ++i;
        if (i < literal.size() && literal[i] == ',')
            ++i;
    }
    return out;
}

std::optional<std::uint64_t> text_unsigned(std::string_view text)
{
    std::uint64_t n = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, n);
    // from_chars stops at the first non-digit, so "12x" is caught by the `ptr` test and a value
    // above 2^64-1 by `ec`.
    if (text.empty() || ec != std::errc {} || ptr != end)
        return std::nullopt;
    return n;
}

std::optional<PgType> pg_type_from_row(const PgTypeRow& row)
{
    auto oid = text_oid(row.oid);
    auto elem = text_oid(row.typelem);
    auto base = text_oid(row.typbasetype);
    if (!oid || !elem || !base)
        return std::nullopt;
    PgType t;
    t.oid = *oid;
    t.name = std::string(row.typname);
    t.kind = kind_of(row.typtype, row.typcategory);
    // A typelem of 0 means no element type. The kind is checked as well because some non-array
    // types, such as point, also have a typelem.
    if (t.kind == PgTypeKind::Array && *elem)
        t.inner = *elem;
    if (t.kind == PgTypeKind::Domain && *base)
        t.inner = *base;
    return t;
}

} // namespace tarvo_db_postgres::driver
