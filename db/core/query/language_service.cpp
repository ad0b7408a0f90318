/*
 * Recognises risky statements in editor text by scanning it, without a parser.
 * detect_dangerous_sql strips leading comments, cuts the text at semicolons and hands a lone
 * statement to detect_dangerous_single, which lower-cases it, looks past a CTE prefix and tests
 * the opening keyword. The WHERE test first blanks out string literals and then looks for a whole
 * word. Both SQL services delegate to this one path, while two separate helpers examine
 * document-style calls for output stages and empty filters. Views returned by the stripping
 * helpers point into the caller's text, which must stay alive.
 */
#include "db/core/query/language_service.hpp"

#include "db/core/detail/utf8.hpp"
#include "db/core/driver/capabilities.hpp"

namespace tarvo_db_core::query {

namespace {

    std::string_view trim_blanks(std::string_view s)
    {
        return driver::trim_unicode(s);
    }

    bool begins(std::string_view s, std::string_view p)
    {
        return s.substr(0, p.size()) == p;
    }

} // namespace

std::string_view strip_leading_comments(std::string_view text)
{
    while (true) {
        std::size_t i = 0;
        while (std::size_t n = utf8::white_space_len(text, i))
            i += n;
        text = text.substr(i);
        // No comment marker fits into fewer than two characters, so what is left is returned as it
        // is, possibly empty.
        if (text.size() < 2)
            return text;
        if (begins(text, "--")) {
            auto nl = text.find('\n');
            if (nl == std::string_view::npos)
                return {};
            text = text.substr(nl + 1);
        } else if (begins(text, "/*")) {
            auto end = text.find("*/", 2);
            if (end == std::string_view::npos)
                return {};
            text = text.substr(end + 2);
        } else {
            return text;
        }
    }
}

// Expects lower-case text. Walks back from the last ')' to find one that is directly followed by a
// statement keyword. In "with a as (select 1) delete from t where id in (2)" the last ')' has
// nothing behind it, the one before has "delete", and the result starts there. Without a match the
// whole text comes back.
std::string_view skip_cte_prefix(std::string_view s)
{
    if (s.size() <= 4 || !begins(s, "with "))
        return s;
    std::size_t pos = s.size();
    while (pos > 0) {
        auto close = s.rfind(')', pos - 1);
        if (close == std::string_view::npos)
            break;
        std::string_view after = s.substr(close + 1);
        std::size_t i = 0;
        while (std::size_t n = utf8::white_space_len(after, i))
            i += n;
        after = after.substr(i);
        if ((after.size() >= 6
                && (begins(after, "delete") || begins(after, "update") || begins(after, "insert")
                    || begins(after, "select")))
            || (after.size() >= 8 && begins(after, "truncate")))
            return after;
        // The next search begins just before this ')'. If it stood at position 0 the loop ends,
        // which keeps pos - 1 from wrapping round.
        pos = close;
    }
    return s;
}

// Keeps the quotes and turns what is between them into spaces, so words inside a literal cannot
// pass for keywords: 'it''s' becomes two quotes with five spaces between. A multi-byte character
// becomes one space, so offsets in the result need not match the input.
std::string strip_single_quoted_literals(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool inside = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (!inside) {
            out += c;
            inside = c == '\'';
            ++i;
            continue;
        }
        if (c == '\'') {
            // A doubled quote stands for a quote inside the literal, so the literal goes on.
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                out += "  ";
                i += 2;
                continue;
            }
            out += c;
            inside = false;
            ++i;
            continue;
        }
        auto [cp, len] = utf8::decode(text, i);
        (void)cp;
        out += ' ';
        i += len;
    }
    return out;
}

// A token ends at white space, at a parenthesis or at the end of the text, and must equal the word
// exactly. "where(id=1)" therefore contains "where", but "nowhere" does not. Case counts, so
// callers lower-case the text first.
bool contains_keyword_token(std::string_view text, std::string_view word)
{
    std::size_t i = 0, start = 0;
    // The end > start test drops the empty token between two neighbouring separators.
    auto check
        = [&](std::size_t end) { return end > start && text.substr(start, end - start) == word; };
    while (i < text.size()) {
        std::size_t ws = utf8::white_space_len(text, i);
        if (ws || text[i] == '(' || text[i] == ')') {
            if (check(i))
                return true;
            i += ws ? ws : 1;
            start = i;
            continue;
        }
        // Steps by whole characters, so that the white-space test never starts in the middle of
        // one.
        i += utf8::decode(text, i).second;
    }
    return !word.empty() && check(text.size());
}

bool contains_where_clause(std::string_view lower_statement)
{
    return contains_keyword_token(strip_single_quoted_literals(lower_statement), "where");
}

std::optional<DangerousOperation> detect_dangerous_single(std::string_view statement)
{
    // s owns the lower-case copy that the view t points into, so it has to live until the function
    // returns.
    std::string s = utf8::unicode_lower(trim_blanks(statement));
    std::string_view t = skip_cte_prefix(s);
    if (t.size() >= 6) {
        if (begins(t, "delete") && !contains_where_clause(s))
            return DangerousOperation::DeleteWithoutWhere;
        if (begins(t, "update") && !contains_where_clause(s))
            return DangerousOperation::UpdateWithoutWhere;
        if (t.size() >= 8 && begins(t, "truncate"))
            return DangerousOperation::Truncate;
    }
    if (t.size() < 4)
        return std::nullopt;
    if (begins(t, "drop"))
        return DangerousOperation::Drop;
    if (t.size() >= 5 && begins(t, "alter"))
        return DangerousOperation::Alter;
    return std::nullopt;
}

// A single statement reports its own danger; with several, one dangerous statement makes the whole
// text MultiStatement. "drop table t;" gives Drop, because the empty piece behind the semicolon is
// not counted, while "select 1; drop table t" gives MultiStatement.
std::optional<DangerousOperation> detect_dangerous_sql(std::string_view text)
{
    auto rest = strip_leading_comments(text);
    if (rest.empty())
        return std::nullopt;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        auto semi = rest.find(';', start);
        // Comments are stripped again for each piece, since one may stand between two statements
        // and hide the second one's keyword.
        auto piece = strip_leading_comments(
            rest.substr(start, semi == std::string_view::npos ? rest.npos : semi - start));
        if (!piece.empty())
            pieces.push_back(piece);
        if (semi == std::string_view::npos)
            break;
        start = semi + 1;
    }
    if (pieces.empty())
        return std::nullopt;
    if (pieces.size() == 1)
        return detect_dangerous_single(pieces.front());
    for (auto p : pieces)
        if (detect_dangerous_single(p))
            return DangerousOperation::MultiStatement;
    return std::nullopt;
}

// Looks for $out or $merge used as a key: an opening character or blank in front, then an optional
// quote, optional blanks and a colon. {"$out": "x"} matches; "$output": does not, because a "p"
// follows "$out" where the quote or colon should be.
bool aggregate_writes_output(std::string_view text)
{
    std::string t = utf8::ascii_lower(text);
    if (t.find(".aggregate(") == std::string::npos)
        return false;
    for (std::string_view key : { "$out", "$merge" }) {
        for (auto pos = t.find(key); pos != std::string::npos; pos = t.find(key, pos + 1)) {
            // There is no character in front to test, and reading t[pos - 1] would run off the
            // start.
            if (pos == 0)
                continue;
            char before = t[pos - 1];
            bool blank_before = utf8::white_space_len(t, pos - 1) > 0 || before == ' ';
            if (!(blank_before || before == '"' || before == '\'' || before == ',' || before == '`'
                    || before == '{'))
                continue;
            std::size_t i = pos + key.size();
            if (i < t.size() && (t[i] == '"' || t[i] == '\'' || t[i] == '`'))
                ++i;
            while (std::size_t n = utf8::white_space_len(t, i))
                i += n;
            if (i < t.size() && t[i] == ':')
                return true;
        }
    }
    return false;
}

// Takes the text just behind a call's opening parenthesis. Both ")" and "{}" count as empty, and
// so does "{ }", since only blanks lie before the first closing brace; "{a: 1}" does not.
bool is_empty_filter(std::string_view text)
{
    auto t = trim_blanks(text);
    if (begins(t, ")") || begins(t, "{}"))
        return true;
    auto close = t.find('}');
    // A closing brace at position 0 is refused here, because close - 1 below would wrap round.
    if (close == std::string_view::npos || close == 0)
        return false;
    return trim_blanks(t.substr(1, close - 1)).empty();
}

std::optional<DangerousOperation> SqlLanguageService::detect_dangerous(std::string_view text) const
{
    return detect_dangerous_sql(text);
}

const SqlLanguageService& SqlLanguageService::instance()
{
    // Built on the first call, which C++ guards against concurrent callers, and kept until the
    // program ends, so the reference may be stored.
    static const SqlLanguageService service;
    return service;
}

std::optional<DangerousOperation> TSqlLanguageService::detect_dangerous(std::string_view text) const
{
    return detect_dangerous_sql(text);
}

const TSqlLanguageService& TSqlLanguageService::instance()
{
    static const TSqlLanguageService service;
    return service;
}

} // namespace tarvo_db_core::query
