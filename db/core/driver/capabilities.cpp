/*
 * Names filter operators and query languages, cuts SQL text into statements and shortens text
 * without splitting a character. The splitter makes one pass over the bytes: quotes, dollar quotes
 * and comments are jumped over whole by helpers that return the index to go on from, so only a
 * semicolon outside them ends a statement. sql_statement_ranges yields raw byte ranges,
 * split_statements trims them and drops the empty ones, and statement_count counts what is left.
 * Nothing is kept between calls.
 */
#include "db/core/driver/capabilities.hpp"

#include "db/core/detail/utf8.hpp"

#include <cctype>

namespace tarvo_db_core::driver {

const char* where_operator_name(WhereOperator op)
{
    switch (op) {
    case WhereOperator::Eq:
        return "Eq";
    case WhereOperator::Ne:
        return "Ne";
    case WhereOperator::Gt:
        return "Gt";
    case WhereOperator::Gte:
        return "Gte";
    case WhereOperator::Lt:
        return "Lt";
    case WhereOperator::Lte:
        return "Lte";
    case WhereOperator::Like:
        return "Like";
    case WhereOperator::ILike:
        return "ILike";
    case WhereOperator::Regex:
        return "Regex";
    case WhereOperator::Null:
        return "Null";
    case WhereOperator::In:
        return "In";
    case WhereOperator::NotIn:
        return "NotIn";
    case WhereOperator::Contains:
        return "Contains";
    case WhereOperator::Overlap:
        return "Overlap";
    case WhereOperator::ContainsAll:
        return "ContainsAll";
    case WhereOperator::ContainsAny:
        return "ContainsAny";
    case WhereOperator::Size:
        return "Size";
    case WhereOperator::And:
        return "And";
    case WhereOperator::Or:
        return "Or";
    case WhereOperator::Not:
        return "Not";
    }
    // Reached only by a value outside the enum.
    return "";
}

const char* sql_symbol(WhereOperator op)
{
    switch (op) {
    case WhereOperator::Eq:
        return "=";
    case WhereOperator::Ne:
        return "<>";
    case WhereOperator::Gt:
        return ">";
    case WhereOperator::Gte:
        return ">=";
    case WhereOperator::Lt:
        return "<";
    case WhereOperator::Lte:
        return "<=";
    case WhereOperator::Like:
        return "LIKE";
    case WhereOperator::ILike:
        return "ILIKE";
    case WhereOperator::Regex:
        return "~";
    case WhereOperator::Null:
        return "IS NULL";
    case WhereOperator::In:
        return "IN";
    case WhereOperator::NotIn:
        return "NOT IN";
    case WhereOperator::Contains:
        return "@>";
    case WhereOperator::Overlap:
        return "&&";
    case WhereOperator::ContainsAll:
        return "CONTAINS ALL";
    case WhereOperator::ContainsAny:
        return "CONTAINS ANY";
    case WhereOperator::Size:
        return "@>";
    case WhereOperator::And:
        return "AND";
    case WhereOperator::Or:
        return "OR";
    case WhereOperator::Not:
        return "NOT";
    }
    return "";
}

std::string QueryLanguage::text() const
{
    // Indexed by the enum's numeric value, so the names must stay in the order of
    // QueryLanguageKind, with one entry for each enumerator.
    static const char* names[] = { "Sql", "CloudWatchLogsInsightsQl", "OpenSearchPpl",
        "OpenSearchSql", "MongoQuery", "RedisCommands", "Cypher", "InfluxQuery", "Flux", "Cql",
        "Lua", "Python", "Bash", "Custom" };
    std::string out = names[static_cast<int>(kind)];
    // Quotes and backslashes in the name are escaped, so a name of a"b is written as
    // Custom("a\"b").
    if (kind == QueryLanguageKind::Custom) {
        out += "(\"";
        for (char c : custom_name) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += "\")";
    }
    return out;
}

std::string_view trim_unicode(std::string_view text)
{
    return tarvo_base::text::trim(text);
}

namespace {

    // The scan works on bytes: every delimiter is ASCII, and UTF-8 continuation bytes never
    // equal an ASCII byte, so only dollar-quote tags need decoding.
    bool tag_start_at(std::string_view t, std::size_t i, std::size_t& len)
    {
        // The caller must pass an index inside the text. The length is set even when the answer is
        // false, because tag_char_at reads it afterwards.
        auto c = static_cast<unsigned char>(t[i]);
        if (c < 0x80) {
            len = 1;
            return std::isalpha(c) || c == '_';
        }
        auto [cp, n] = utf8::decode(t, i);
        len = n;
        return utf8::is_alphabetic(cp);
    }

    bool tag_char_at(std::string_view t, std::size_t i, std::size_t& len)
    {
        if (tag_start_at(t, i, len))
            return true;
        // Digits are allowed only after the first character of a tag, so a parameter such as $1
        // does not open a dollar quote.
        return len == 1 && std::isdigit(static_cast<unsigned char>(t[i]));
    }

    // Index after a quoted identifier or literal opening at `i`; the end when unterminated.
    std::size_t skip_quoted(std::string_view t, std::size_t i, char q, bool backslash)
    {
        // A doubled quote stands for the quote itself and does not close: in 'it''s' the scan
        // passes the pair at 3 and 4 and returns 7, just after the last quote. Backslash escapes
        // count only when the caller asks for them, which it does for single quotes.
        std::size_t j = i + 1;
        while (j < t.size()) {
            char c = t[j];
            if (backslash && c == '\\') {
                // Skip the next character whole, so a multi-byte one is not split.
                j += 1 + (j + 1 < t.size() ? utf8::decode(t, j + 1).second : 0);
                continue;
            }
            if (c == q) {
                if (j + 1 < t.size() && t[j + 1] == q) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return t.size();
    }

    // Index after a dollar-quoted body opening at `i`, or 0 when the `$` is ordinary.
    std::size_t skip_dollar(std::string_view t, std::size_t i)
    {
        // The closing delimiter must repeat the opening one, both dollars and the tag included. In
        // $a$x;y$a$ the delimiter is $a$, the search starts at 3 and finds it at 6, so the result
        // is 9 and the semicolon stays inside. A body that never closes runs to the end of the
        // text. Since a real result lies past the opening, 0 is free to mean no dollar quote.
        std::size_t close;
        std::size_t len = 0;
        if (i + 1 < t.size() && t[i + 1] == '$') {
            close = i + 1;
        } else if (i + 1 < t.size() && tag_start_at(t, i + 1, len) && i + 1 + len < t.size()) {
            std::size_t j = i + 1 + len;
            while (j < t.size() && tag_char_at(t, j, len))
                j += len;
            if (j >= t.size() || t[j] != '$')
                return 0;
            close = j;
        } else {
            return 0;
        }
        std::string_view delimiter = t.substr(i, close - i + 1);
        auto found = t.find(delimiter, close + 1);
        return found == std::string_view::npos ? t.size() : found + delimiter.size();
    }

} // namespace

std::vector<StatementRange> sql_statement_ranges(std::string_view text)
{
    std::vector<StatementRange> out;
    std::size_t start = 0, i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        char c = text[i];
        switch (c) {
        case '"':
        case '`':
            i = skip_quoted(text, i, c, false);
            break;
        case '\'':
            i = skip_quoted(text, i, c, true);
            break;
        case '$': {
            std::size_t after = skip_dollar(text, i);
            i = after ? after : i + 1;
            break;
        }
        case '-':
            if (i + 1 < n && text[i + 1] == '-') {
                auto nl = text.find('\n', i + 2);
                i = nl == std::string_view::npos ? n : nl; // the newline is scanned next
            } else {
                ++i;
            }
            break;
        case '/':
            if (i + 1 < n && text[i + 1] == '*') {
                // Block comments nest, so the comment ends only when every inner opening has been
                // closed; a semicolon between an inner and the outer close does not cut the
                // statement.
                std::size_t depth = 1, j = i + 2;
                while (j < n && depth > 0) {
                    if (text[j] == '/' && j + 1 < n && text[j + 1] == '*') {
                        ++depth;
                        j += 2;
                    } else if (text[j] == '*' && j + 1 < n && text[j + 1] == '/') {
                        --depth;
                        j += 2;
                    } else {
                        ++j;
                    }
                }
                i = j;
            } else {
                ++i;
            }
            break;
        case ';':
            // The semicolon belongs to neither range: a;b gives 0 to 1 and 2 to 3.
            out.push_back({ start, i });
            start = i + 1;
            ++i;
            break;
        default:
            ++i;
        }
    }
    // The rest after the last semicolon is added even when empty, so empty text gives the single
    // range 0 to 0.
    out.push_back({ start, text.size() });
    return out;
}

std::vector<std::string> QueryLanguage::split_statements(std::string_view text)
{
    std::vector<std::string> out;
    for (auto r : sql_statement_ranges(text)) {
        // The piece is a view into the text and is copied when stored. A piece holding only a
        // comment is not empty, so it counts as a statement.
        auto piece = trim_unicode(text.substr(r.start, r.end - r.start));
        if (!piece.empty())
            out.emplace_back(piece);
    }
    return out;
}

std::size_t QueryLanguage::statement_count(std::string_view text)
{
    return split_statements(text).size();
}

} // namespace tarvo_db_core::driver

namespace tarvo_db_core {

std::string truncate_string_safe(std::string_view text, std::size_t budget)
{
    if (text.size() <= budget)
        return std::string(text);
    // Three bytes are set aside for the dots, then the cut moves back while it points at a UTF-8
    // continuation byte. For the 7 bytes of abédef and a budget of 6, the cut starts at 3, inside
    // the é, and moves to 2, giving ab... in 5 bytes.
    std::size_t cut = budget >= 3 ? budget - 3 : 0;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "...";
}

} // namespace tarvo_db_core
