/*
 * Finds the tables a statement names without parsing its grammar. The text passes through
 * strip_comments and tokenize, and extract_referenced_tables then walks the tokens, counting
 * parentheses and watching for the keywords that introduce a table. At such a keyword
 * read_qualified_name takes the dotted name and skip_alias steps over a following alias. These
 * helpers share one position, which they advance by reference, so the walk resumes where they
 * stopped.
 */
#include "db/core/schema/query_parser.hpp"

#include "db/core/detail/utf8.hpp"

#include <utf8proc.h>

#include <array>
#include <cctype>

namespace tarvo_db_core::schema {

namespace {

    using K = QueryToken::Kind;

    // A block comment that is never closed, or a line comment with no newline after it, drops the
    // rest of the text.
    std::string strip_comments(std::string_view t)
    {
        std::string out;
        out.reserve(t.size());
        std::size_t i = 0;
        while (i < t.size()) {
            if (t.substr(i, 2) == "--") {
                auto nl = t.find('\n', i);
                if (nl == std::string_view::npos)
                    break;
                // Continues at the newline rather than after it, so the words before and after the
                // comment stay apart.
                i = nl;
            } else if (t.substr(i, 2) == "/*") {
                // Starting two characters on keeps the star of the opening mark from also counting
                // as the star of the closing one.
                auto end = t.find("*/", i + 2);
                if (end == std::string_view::npos)
                    break;
                i = end + 2;
            } else {
                out += t[i++];
            }
        }
        return out;
    }

    // Sets len to the byte length of the character at i, which the caller adds to move to the next
    // one. The index must be inside the text.
    bool identifier_char(std::string_view t, std::size_t i, std::size_t& len)
    {
        // Where char is signed, a byte above 0x7F would be negative without this cast, pass the
        // ASCII test and reach isalnum outside its permitted range.
        auto c = static_cast<unsigned char>(t[i]);
        if (c < 0x80) {
            len = 1;
            return std::isalnum(c) || c == '_' || c == '$';
        }
        auto [cp, n] = utf8::decode(t, i);
        len = n;
        return cp >= 0xAA && utf8::is_alphanumeric(cp);
    }

    std::vector<QueryToken> tokenize(std::string_view t)
    {
        std::vector<QueryToken> out;
        std::size_t i = 0;
        while (i < t.size()) {
            char c = t[i];
            // A NUL here means that c does not open a quoted name. A name whose closing mark is
            // absent runs to the end of the text.
            char close = c == '"' ? '"' : c == '[' ? ']' : c == '`' ? '`' : '\0';
            std::size_t len = 0;
            if (close) {
                auto end = t.find(close, i + 1);
                std::size_t stop = end == std::string_view::npos ? t.size() : end;
                out.push_back({ K::Word, std::string(t.substr(i + 1, stop - i - 1)) });
                i = end == std::string_view::npos ? t.size() : end + 1;
            } else if (c == '\'') {
                std::size_t j = i + 1;
                while (j < t.size()) {
                    if (t[j] == '\'') {
                        // A doubled quote is an escaped one, so both characters are stepped over:
                        // 'it''s' is one literal, not two.
                        if (j + 1 < t.size() && t[j + 1] == '\'') {
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    ++j;
                }
                // The literal's content is dropped, so a FROM inside a string cannot be taken for
                // a keyword.
                out.push_back({ K::Other, {} });
                i = j < t.size() ? j + 1 : t.size();
            } else if (c == '(' || c == ')' || c == '.') {
                out.push_back({ c == '(' ? K::OpenParen : c == ')' ? K::CloseParen : K::Dot, {} });
                ++i;
            } else if (identifier_char(t, i, len)) {
                std::size_t start = i;
                while (i < t.size() && identifier_char(t, i, len))
                    i += len;
                out.push_back({ K::Word, std::string(t.substr(start, i - start)) });
            } else {
                // Spaces, commas and operators give one Other token per character, which is why
                // the readers below skip runs of them. Moving by the decoded length steps over a
                // multi-byte character as a whole.
                out.push_back({ K::Other, {} });
                i += utf8::decode(t, i).second;
            }
        }
        return out;
    }

    std::string upper(std::string_view s)
    {
        std::string out;
        std::size_t i = 0;
        while (i < s.size()) {
            auto [cp, len] = utf8::decode(s, i);
            utf8proc_uint8_t buf[8];
            auto n = utf8proc_encode_char(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)), buf);
            out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
            i += len;
        }
        return out;
    }

    bool reserved(const std::string& u)
    {
        static const std::array<std::string_view, 34> words
            = { "ON", "OR", "AS", "SET", "AND", "NOT", "LEFT", "FULL", "JOIN", "FROM", "INTO",
                  "WITH", "WHERE", "ORDER", "GROUP", "LIMIT", "UNION", "RIGHT", "INNER", "OUTER",
                  "CROSS", "HAVING", "OFFSET", "EXCEPT", "SELECT", "INSERT", "UPDATE", "DELETE",
                  "VALUES", "INTERSECT", "RETURNING", "", "", "" };
        for (auto w : words)
            if (!w.empty() && u == w)
                return true;
        return false;
    }

} // namespace

// Moves pos only when the next word is not reserved. In "FROM a JOIN b" it meets JOIN after a and
// leaves pos alone, so the main walk still sees the keyword; in "FROM a x" it steps past x.
void skip_alias(const std::vector<QueryToken>& tokens, std::size_t& pos)
{
    std::size_t p = pos;
    while (p < tokens.size() && tokens[p].kind == K::Other)
        ++p;
    if (p < tokens.size() && tokens[p].kind == K::Word && !reserved(upper(tokens[p].text)))
        pos = p + 1;
}

std::optional<QueryTableRef> read_qualified_name(
    const std::vector<QueryToken>& tokens, std::size_t& pos)
{
    // These tokens stay consumed even when no name follows and the result is empty.
    while (pos < tokens.size() && tokens[pos].kind == K::Other)
        ++pos;
    if (pos >= tokens.size() || tokens[pos].kind != K::Word)
        return std::nullopt;
    std::vector<std::string> parts = { tokens[pos++].text };
    bool trailing_dot = false;
    // Takes at most three parts, the last being the table: "d.s.t" gives database d, schema s and
    // name t, while "s.t" leaves the database unset.
    while (parts.size() < 3 && pos < tokens.size() && tokens[pos].kind == K::Dot) {
        if (pos + 1 < tokens.size() && tokens[pos + 1].kind == K::Word) {
            parts.push_back(tokens[pos + 1].text);
            pos += 2;
        } else {
            // A dot with no word directly after it ends the name. The parts read so far are kept,
            // and the next word is not treated as an alias.
            ++pos;
            trailing_dot = true;
            break;
        }
    }
    QueryTableRef ref;
    ref.name = parts.back();
    if (parts.size() >= 2)
        ref.schema = parts[parts.size() - 2];
    if (parts.size() == 3)
        ref.database = parts[0];
    if (!trailing_dot)
        skip_alias(tokens, pos);
    return ref;
}

std::vector<QueryTableRef> extract_referenced_tables(std::string_view sql)
{
    auto tokens = tokenize(strip_comments(sql));
    std::vector<QueryTableRef> out;
    std::size_t depth = 0, i = 0;
    auto read_at_top = [&] {
        // Inside parentheses i does not move and the name is later passed over as an ordinary
        // word. In "FROM (SELECT * FROM x) y JOIN z" only z is reported, since the first FROM
        // meets a parenthesis instead of a name.
        if (depth != 0)
            return;
        if (auto ref = read_qualified_name(tokens, i))
            out.push_back(std::move(*ref));
    };
    while (i < tokens.size()) {
        const auto& tok = tokens[i];
        if (tok.kind == K::OpenParen) {
            ++depth;
            ++i;
        } else if (tok.kind == K::CloseParen) {
            // Stays at zero on an unmatched closing parenthesis, because the unsigned depth would
            // otherwise wrap and hide all later tables.
            depth = depth ? depth - 1 : 0;
            ++i;
        } else if (tok.kind != K::Word) {
            ++i;
        } else {
            std::string u = upper(tok.text);
            ++i;
            if (u == "FROM" || u == "JOIN" || u == "UPDATE") {
                read_at_top();
            } else if (u == "DELETE" || u == "INSERT") {
                // Looks ahead with a separate index, so i is unchanged unless the expected FROM or
                // INTO really follows.
                std::size_t j = i;
                while (j < tokens.size() && tokens[j].kind == K::Other)
                    ++j;
                if (j < tokens.size() && tokens[j].kind == K::Word
                    && upper(tokens[j].text) == (u == "DELETE" ? "FROM" : "INTO")) {
                    i = j + 1;
                    read_at_top();
                }
            }
        }
    }
    return out;
}

} // namespace tarvo_db_core::schema
