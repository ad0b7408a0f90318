/*
 * Decides from a column's type name whether it is searched as text, first by whole names, then by
 * telltale pieces, with text as the answer for an unknown type.
 */
#include "tarvo-db/details/details.hpp"

#include "tarvo-base/text.hpp"

#include <algorithm>
#include <cctype>

namespace tarvo_db::details {

bool text_type(std::string_view type_text)
{
    const std::string t = tarvo_base::text::ascii_lower(tarvo_base::text::trim_ascii(type_text));
    // Cuts off length and further words: "VARCHAR(255)" gives "varchar".
    const std::string base = t.substr(0, t.find_first_of(" ("));
    static const char* const textual[] = { "set", "xml", "char", "text", "clob", "json", "uuid",
        "enum", "name", "inet", "cidr", "jsonb", "nchar", "ntext", "string", "citext", "bpchar",
        "varchar", "macaddr", "nvarchar", "longtext", "tinytext", "varchar2", "character",
        "nvarchar2", "mediumtext", "fixedstring" };
    // Must run before the pieces: "enum" contains "num" and would be refused there, as "bigint" is
    // for "int".
    for (const char* word : textual)
        if (base == word)
            return true;
    static const char* const other[] = { "int", "serial", "num", "dec", "real", "double", "float",
        "money", "bool", "bit", "date", "time", "year", "interval", "binary", "blob", "bytea",
        "image", "geometry", "geography", "point", "array", "vector", "uint" };
    for (const char* piece : other)
        if (base.find(piece) != std::string::npos)
            return false;
    return true;
}

} // namespace tarvo_db::details
