/*
 * Supplies operator names and SQL symbols, the text form of a query language, the splitting of SQL
 * into statements, and UTF-8 trimming and shortening. Splitting runs in stages: Splitter decodes
 * the text into characters, sql_statement_ranges looks for semicolons outside quotes, comments and
 * dollar-quoted bodies, and split_statements trims the pieces and drops empty ones. The scan
 * counts in characters while the ranges are in bytes, so an index must go through offsets before
 * it is used on the text.
 */
#include "db/core/src/driver/capabilities.hpp"

#include "db/core/src/detail/utf8.hpp"

namespace tarvo_db_core::driver {

// The switch has no default, so a compiler with switch warnings enabled can point out an
// enumerator that was added without a name. The return after it covers values outside the
// enumerators.
const char* where_operator_name(WhereOperator op)
{
    switch (op) {
    case WhereOperator::Eq: return "Eq";
    case WhereOperator::Ne: return "Ne";
    case WhereOperator::Gt: return "Gt";
    case WhereOperator::Gte: return "Gte";
    case WhereOperator::Lt: return "Lt";
    case WhereOperator::Lte: return "Lte";
    case WhereOperator::Like: return "Like";
    case WhereOperator::ILike: return "ILike";
    case WhereOperator::Regex: return "Regex";
    case WhereOperator::Null: return "Null";
    case WhereOperator::In: return "In";
    case WhereOperator::NotIn: return "NotIn";
    case WhereOperator::Contains: return "Contains";
    case WhereOperator::Overlap: return "Overlap";
    case WhereOperator::ContainsAll: return "ContainsAll";
    case WhereOperator::ContainsAny: return "ContainsAny";
    case WhereOperator::Size: return "Size";
    case WhereOperator::And: return "And";
    case WhereOperator::Or: return "Or";
    case WhereOperator::Not: return "Not";
    }
    return "";
}

const char* sql_symbol(WhereOperator op)
{
    switch (op) {
    case WhereOperator::Eq: return "=";
    case WhereOperator::Ne: return "<>";
    case WhereOperator::Gt: return ">";
    case WhereOperator::Gte: return ">=";
    case WhereOperator::Lt: return "<";
    case WhereOperator::Lte: return "<=";
    case WhereOperator::Like: return "LIKE";
    case WhereOperator::ILike: return "ILIKE";
    case WhereOperator::Regex: return "~";
    case WhereOperator::Null: return "IS NULL";
    case WhereOperator::In: return "IN";
    case WhereOperator::NotIn: return "NOT IN";
    case WhereOperator::Contains: return "@>";
    case WhereOperator::Overlap: return "&&";
    case WhereOperator::ContainsAll: return "CONTAINS ALL";
    case WhereOperator::ContainsAny: return "CONTAINS ANY";
    case WhereOperator::Size: return "@>";
    case WhereOperator::And: return "AND";
    case WhereOperator::Or: return "OR";
    case WhereOperator::Not: return "NOT";
    }
    return "";
}

std::string QueryLanguage::text() const
{
    // The table is indexed by the numeric value of kind, so its order has to match the
    // enumerators; inserting one in the middle shifts the names after it.
    static const char* names[] = {"Sql",     "CloudWatchLogsInsightsQl", "OpenSearchPpl", "OpenSearchSql",
                                  "MongoQuery", "RedisCommands",         "Cypher",        "InfluxQuery",
                                  "Flux",    "Cql",                      "Lua",           "Python",
                                  "Bash",    "Custom"};
    std::string out = names[static_cast<int>(kind)];
    if (kind == QueryLanguageKind::Custom) {
        out += "(\"";
        // Quotes and backslashes are escaped so that the closing quote stays unambiguous: the name
        // a"b becomes Custom("a\"b").
        for (char c : custom_name) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += "\")";
    }
    return out;
}

// The result is a view into the argument, so it is valid only as long as the text behind it.
std::string_view trim_unicode(std::string_view text)
{
    std::size_t b = 0;
    while (b < text.size()) {
        std::size_t n = utf8::white_space_len(text, b);
        if (!n)
            break;
        b += n;
    }
    std::size_t e = text.size();
    while (e > b) {
        std::size_t start = e - 1;
        // UTF-8 continuation bytes have the form 10xxxxxx, so stepping back over them finds the
        // first byte of the last character. For a three-byte character ending at e = 10, start
        // moves from 9 to 7.
        while (start > b && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        // The white space has to end exactly at e; otherwise the bytes before e are not one whole
        // white space character and trimming stops.
        if (!utf8::white_space_len(text, start) || start + utf8::white_space_len(text, start) != e)
            break;
        e = start;
    }
    return text.substr(b, e - b);
}

namespace {

// Keeps chars and offsets in step, one entry each per decoded character, so that the scan can look
// ahead by whole characters and still report byte positions.
struct Splitter {
    std::string_view text;
    std::vector<std::size_t> offsets; // byte offset of each character
    std::vector<char32_t> chars;

    explicit Splitter(std::string_view t) : text(t)
    {
        std::size_t i = 0;
        while (i < t.size()) {
            offsets.push_back(i);
            auto [cp, len] = utf8::decode(t, i);
            chars.push_back(cp);
            i += len;
        }
    }
    std::size_t n() const { return chars.size(); }

    // Index after a quoted identifier or literal that opened at `i`; n() when unterminated.
    std::size_t skip_quoted(std::size_t i, char32_t q, bool backslash) const
    {
        std::size_t j = i + 1;
        while (j < n()) {
            // A backslash and the character after it are passed as a pair. If the backslash is the
            // last character, j ends one past n(), and the return after the loop brings the result
            // back to n().
            if (backslash && chars[j] == U'\\') {
                j += 2;
                continue;
            }
            if (chars[j] == q) {
                // A doubled quote is part of the content. For 'it''s' opened at 0, the pair at 3
                // and 4 is passed over and the result is 7.
                if (j + 1 < n() && chars[j + 1] == q) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n();
    }

    // The range check comes before std::isalpha because that function is undefined for values that
    // do not fit an unsigned char.
    static bool tag_start(char32_t c) { return (c < 128 && (std::isalpha(static_cast<int>(c)) || c == '_')) || (c >= 128 && utf8::is_alphabetic(c)); }
    static bool tag_char(char32_t c) { return tag_start(c) || (c < 128 && std::isdigit(static_cast<int>(c))); }

    // Index after a dollar-quoted body opening at `i`, or 0 when `$` is ordinary.
    std::size_t skip_dollar(std::size_t i) const
    {
        std::size_t close; // index of the closing `$` of the opening delimiter
        if (i + 1 < n() && chars[i + 1] == U'$') {
            close = i + 1;
        } else if (i + 1 < n() && tag_start(chars[i + 1]) && i + 1 != n() - 1) {
            std::size_t j = i + 2;
            while (j < n() && tag_char(chars[j]))
                ++j;
            if (j >= n() || chars[j] != U'$')
                return 0;
            close = j;
        } else {
            return 0;
        }
        // The length covers both dollar signs: $fn$ opened at 0 has close 3 and len 4, and the
        // search for the same four characters begins at 4. Other delimiters inside the body, such
        // as $$, do not end it.
        std::size_t len = close - i + 1;
        for (std::size_t k = close + 1; k + len <= n(); ++k) {
            bool match = true;
            for (std::size_t m = 0; m < len && match; ++m)
                match = chars[k + m] == chars[i + m];
            if (match)
                return k + len;
        }
        // Without a closing delimiter the rest of the text belongs to the body, so no later
        // semicolon splits it.
        return n();
    }
};

} // namespace

std::vector<StatementRange> sql_statement_ranges(std::string_view text)
{
    Splitter s(text);
    std::vector<StatementRange> out;
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = s.n();
    while (i < n) {
        char32_t c = s.chars[i];
        if (c == U'"' || c == U'`') {
            i = s.skip_quoted(i, c, false);
        } else if (c == U'\'') {
            i = s.skip_quoted(i, c, true);
        } else if (c == U'$') {
            std::size_t after = s.skip_dollar(i);
            i = after ? after : i + 1;
        } else if (c == U'-' && i + 1 < n && s.chars[i + 1] == U'-') {
            std::size_t j = i + 2;
            while (j < n && s.chars[j] != U'\n')
                ++j;
            i = j; // the newline is scanned next as an ordinary character
        } else if (c == U'/' && i + 1 < n && s.chars[i + 1] == U'*') {
            std::size_t depth = 1, j = i + 2;
            while (j < n && depth > 0) {
                if (s.chars[j] == U'/' && j + 1 < n && s.chars[j + 1] == U'*') {
                    ++depth;
                    j += 2;
                } else if (s.chars[j] == U'*' && j + 1 < n && s.chars[j + 1] == U'/') {
                    --depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            i = j;
        } else if (c == U';') {
            // The range stops before the semicolon, and the next one starts a byte later because a
            // semicolon takes one byte in UTF-8. "a; b" gives 0 to 1 and 2 to 4.
            out.push_back({start, s.offsets[i]});
            start = s.offsets[i] + 1;
            ++i;
        } else {
            ++i;
        }
    }
    // The text after the last semicolon is added even when empty, so there is always one range
    // more than there are separators.
    out.push_back({start, text.size()});
    return out;
}

std::vector<std::string> QueryLanguage::split_statements(std::string_view text)
{
    std::vector<std::string> out;
    for (auto r : sql_statement_ranges(text)) {
        // Trimming comes before the empty check, so pieces of pure white space vanish too: "a;
        // ;b;" gives a and b. A piece holding only a comment is kept.
        auto piece = trim_unicode(text.substr(r.start, r.end - r.start));
        if (!piece.empty())
            out.emplace_back(piece);
    }
    return out;
}

// Counting through split_statements keeps the number equal to the length of the list it returns.
std::size_t QueryLanguage::statement_count(std::string_view text) { return split_statements(text).size(); }

} // namespace tarvo_db_core::driver

namespace tarvo_db_core {

// The budget is in bytes, not characters. For a budget of 3 or more the result, dots included,
// stays within it.
std::string truncate_string_safe(std::string_view text, std::size_t budget)
{
    if (text.size() <= budget)
        return std::string(text);
    std::size_t cut = budget >= 3 ? budget - 3 : 0;
    // The cut moves back to the start of a character so that none is split. For "héllo" (6 bytes)
    // and a budget of 5, cut starts at 2, inside the é, moves to 1 and gives "h...".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "...";
}

} // namespace tarvo_db_core
