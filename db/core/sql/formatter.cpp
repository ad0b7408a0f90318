/*
 * Lays out a SQL statement in two passes: the text is first cut into tokens with its whitespace
 * dropped, then the tokens are written again with new line breaks, two-space indents and
 * upper-case keywords. Nothing is parsed into a tree. The layout follows from the current token,
 * the previous word and kind, and a stack of open parentheses. A writer keeps the output, the
 * indent and whether the current line is still empty, so the indent must be set before a line is
 * started. All of this state is local to one call; the keyword sets are built once and then only
 * read.
 */
#include "db/core/sql/formatter.hpp"

#include "db/core/detail/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <vector>

namespace tarvo_db_core::sql {

namespace {

    // The kinds the layout tells apart. Word also covers placeholders such as $1, :name and @x,
    // and Quoted covers strings, quoted names, bracketed text and dollar-quoted bodies, so
    // keywords inside them are not seen as keywords.
    enum class Kind { Word, Quoted, Comment, Number, Open, Close, Comma, Semicolon, Dot, Other };

    struct Tok {
        Kind kind;
        std::string text;
    };

    // Words written in upper case, which also keep a space before a following "(". The entries are
    // upper case and the lookup is exact, so callers must pass the word through upper() first.
    const std::unordered_set<std::string>& reserved()
    {
        static const std::unordered_set<std::string> words = { "ADD", "ALL", "ALTER", "AND", "ANY",
            "AS", "ASC", "BETWEEN", "BY", "CASE", "CAST", "CHECK", "COLUMN", "CONSTRAINT", "CREATE",
            "CROSS", "DEFAULT", "DELETE", "DESC", "DISTINCT", "DROP", "ELSE", "END", "EXCEPT",
            "EXISTS", "FALSE", "FETCH", "FOR", "FOREIGN", "FROM", "FULL", "GROUP", "HAVING", "IN",
            "INDEX", "INNER", "INSERT", "INTERSECT", "INTO", "IS", "JOIN", "KEY", "LEFT", "LIKE",
            "ILIKE", "LIMIT", "NATURAL", "NOT", "NULL", "OFFSET", "ON", "OR", "ORDER", "OUTER",
            "OVER", "PARTITION", "PRIMARY", "REFERENCES", "RETURNING", "RIGHT", "SELECT", "SET",
            "TABLE", "THEN", "TO", "TRUE", "UNION", "UNIQUE", "UPDATE", "USING", "VALUES", "VIEW",
            "WHEN", "WHERE", "WITH", "WINDOW", "RECURSIVE", "LATERAL", "TRUNCATE", "REPLACE", "IF",
            "ONLY", "ROWS", "ROW" };
        return words;
    }

    // Keywords that open a clause on a new line; the clause body goes on the next lines.
    const std::unordered_set<std::string>& clause_words()
    {
        static const std::unordered_set<std::string> words = { "SELECT", "FROM", "WHERE", "HAVING",
            "LIMIT", "OFFSET", "VALUES", "SET", "RETURNING", "WITH", "UNION", "EXCEPT", "INTERSECT",
            "UPDATE", "DELETE", "INSERT" };
        return words;
    }

    // Every branch moves i forward by at least one character, so the loop ends on any input.
    // Unterminated quotes and comments run to the end of the text.
    std::vector<Tok> tokenize(std::string_view s)
    {
        std::vector<Tok> out;
        std::size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            // The cast matters: passing a negative char to the <cctype> functions is undefined,
            // and bytes from 0x80 up are negative where char is signed.
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
                char close = c == '[' ? ']' : c;
                std::size_t j = i + 1;
                while (j < s.size()) {
                    if (s[j] == close) {
                        // A doubled closing quote stays inside the token, so 'it''s' is one token.
                        // Brackets are excluded and end at the first "]".
                        if (j + 1 < s.size() && s[j + 1] == close && close != ']') {
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    // In single-quoted text a backslash takes the next character with it, so the
                    // quote in \' does not end the token.
                    if (s[j] == '\\' && c == '\'')
                        ++j;
                    ++j;
                }
                // j is on the closing quote, at the end, or one past it after a trailing
                // backslash; the clamp covers all three before substr.
                j = std::min(j + 1, s.size());
                out.push_back({ Kind::Quoted, std::string(s.substr(i, j - i)) });
                i = j;
            } else if (s.substr(i, 2) == "--") {
                auto nl = s.find('\n', i);
                std::size_t j = nl == std::string_view::npos ? s.size() : nl;
                out.push_back({ Kind::Comment, std::string(s.substr(i, j - i)) });
                i = j;
            } else if (s.substr(i, 2) == "/*") {
                auto e = s.find("*/", i + 2);
                std::size_t j = e == std::string_view::npos ? s.size() : e + 2;
                out.push_back({ Kind::Comment, std::string(s.substr(i, j - i)) });
                i = j;
            } else if (c == '$' && i + 1 < s.size()
                && (s[i + 1] == '$' || std::isalpha(static_cast<unsigned char>(s[i + 1])))) {
                std::size_t tag_end = s.find('$', i + 1);
                std::string_view tag = tag_end == std::string_view::npos
                    ? s.substr(i, 1)
                    : s.substr(i, tag_end - i + 1);
                // For $$ the checked range is empty and passes; $fn$ passes as well. In "$a, $b"
                // the text between the dollars holds a comma and a space, so $a becomes a plain
                // word instead.
                bool dollar_quote = tag_end != std::string_view::npos
                    && std::all_of(tag.begin() + 1, tag.end() - 1, [](char x) {
                           return std::isalnum(static_cast<unsigned char>(x)) || x == '_';
                       });
                if (dollar_quote) {
                    // The body ends only at the same full tag, so a $$ inside $fn$ ... $fn$ is
                    // plain content.
                    auto close = s.find(tag, tag_end + 1);
                    std::size_t j = close == std::string_view::npos ? s.size() : close + tag.size();
                    out.push_back({ Kind::Quoted, std::string(s.substr(i, j - i)) });
                    i = j;
                } else {
                    std::size_t j = i + 1;
                    while (j < s.size()
                        && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'))
                        ++j;
                    out.push_back({ Kind::Word, std::string(s.substr(i, j - i)) });
                    i = j;
                }
            } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_'
                || static_cast<unsigned char>(c) >= 0x80 || c == '$' || c == '@'
                || (c == ':' && i + 1 < s.size()
                    && std::isalpha(static_cast<unsigned char>(s[i + 1])))) {
                // A dot is taken only when the token began with a digit: 1.5 is one Number, while
                // t1.x gives Word, Dot, Word. Bytes from 0x80 up count as word characters, which
                // keeps UTF-8 names whole.
                std::size_t j = i + 1;
                while (j < s.size()
                    && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '$'
                        || static_cast<unsigned char>(s[j]) >= 0x80
                        || (s[j] == '.' && std::isdigit(static_cast<unsigned char>(c)))))
                    ++j;
                out.push_back(
                    { std::isdigit(static_cast<unsigned char>(c)) ? Kind::Number : Kind::Word,
                        std::string(s.substr(i, j - i)) });
                i = j;
            } else {
                Kind k = c == '(' ? Kind::Open
                    : c == ')'    ? Kind::Close
                    : c == ','    ? Kind::Comma
                    : c == ';'    ? Kind::Semicolon
                    : c == '.'    ? Kind::Dot
                                  : Kind::Other;
                std::size_t j = i + 1;
                // Runs of operator characters stay together, so >=, ->> and :: are not split by a
                // space. The run stops before "--", otherwise a comment directly after an operator
                // would be lost in it.
                if (k == Kind::Other)
                    while (j < s.size()
                        && std::string_view("<>=!|:+-*/%&^~").find(s[j]) != std::string_view::npos
                        && std::string_view("<>=!|:+-*/%&^~").find(c) != std::string_view::npos
                        && s.substr(j, 2) != "--")
                        ++j;
                out.push_back({ k, std::string(s.substr(i, j - i)) });
                i = j;
            }
        }
        return out;
    }

    std::string upper(const std::string& w)
    {
        return utf8::ascii_upper(w);
    }

    // Output buffer with its indent level, two spaces per level. While line_start is true, the
    // last line holds nothing but indentation.
    struct Writer {
        std::string out;
        int indent = 0;
        bool line_start = true;

        /// Re-indents the current (still empty) line, or starts a new one.
        void fresh_line()
        {
            if (!line_start) {
                newline();
                return;
            }
            auto nl = out.rfind('\n');
            out.resize(nl == std::string::npos ? 0 : nl + 1);
            if (nl != std::string::npos)
                out.append(static_cast<std::size_t>(indent) * 2, ' ');
        }
        // Strips trailing spaces first, so neither a finished line nor an abandoned indent leaves
        // blanks behind.
        void newline()
        {
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
            out += '\n';
            out.append(static_cast<std::size_t>(indent) * 2, ' ');
            line_start = true;
        }
        void put(const std::string& text, bool space_before)
        {
            if (!line_start && space_before)
                out += ' ';
            out += text;
            line_start = false;
        }
    };

    // Length of the group opened at `open` when written on one line, or a large number.
    std::size_t inline_length(const std::vector<Tok>& t, std::size_t open, std::size_t& close)
    {
        int depth = 0;
        std::size_t len = 0;
        for (std::size_t i = open; i < t.size(); ++i) {
            if (t[i].kind == Kind::Comment)
                return 1000;
            if (t[i].kind == Kind::Open)
                ++depth;
            if (t[i].kind == Kind::Close && --depth == 0) {
                close = i;
                return len + 1;
            }
            len += t[i].text.size() + 1;
        }
        close = t.size();
        return 1000;
    }

} // namespace

std::string format_sql(std::string_view statement)
{
    auto t = tokenize(statement);
    Writer w;
    // Groups nested in an inline group are inline too, so the -1 entries sit on top of the stack
    // and number exactly inline_depth. At inline_depth 0 the top is therefore a real indent.
    std::vector<int> paren_indent; // indent to restore at each ")"; -1 marks an inline group
    int inline_depth = 0;
    std::string prev_word;
    Kind prev_kind = Kind::Other;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const Tok& tok = t[i];
        std::string text = tok.text;
        // No space goes before "(" after a word that is not reserved: COUNT(*) but IN (1).
        bool space = !(prev_kind == Kind::Open || prev_kind == Kind::Dot || tok.kind == Kind::Close
            || tok.kind == Kind::Comma || tok.kind == Kind::Dot || tok.kind == Kind::Semicolon
            || (tok.kind == Kind::Open && prev_kind == Kind::Word
                && !reserved().contains(upper(prev_word))));
        if (tok.kind == Kind::Word) {
            std::string u = upper(text);
            // A name after a dot keeps its case, so t.key is not turned into t.KEY.
            if (reserved().contains(u) && prev_kind != Kind::Dot)
                text = u;
            bool clause = clause_words().contains(u) && inline_depth == 0 && prev_kind != Kind::Dot;
            // Only the first word of a join phrase breaks the line. In LEFT OUTER JOIN, LEFT
            // starts it; OUTER and JOIN then follow on the same line because of the word before
            // them.
            bool join = (u == "JOIN" || u == "LEFT" || u == "RIGHT" || u == "INNER" || u == "FULL"
                            || u == "CROSS")
                && inline_depth == 0 && upper(prev_word) != "LEFT" && upper(prev_word) != "RIGHT"
                && upper(prev_word) != "FULL" && upper(prev_word) != "INNER"
                && upper(prev_word) != "CROSS" && upper(prev_word) != "OUTER"
                && upper(prev_word) != "NATURAL";
            bool group = (u == "GROUP" || u == "ORDER") && inline_depth == 0;
            // Numbers and quoted texts leave prev_word alone, so in x BETWEEN 1 AND 5 it is still
            // BETWEEN at the AND, which stays on the line.
            bool logic
                = (u == "AND" || u == "OR") && inline_depth == 0 && upper(prev_word) != "BETWEEN";
            // Clauses of a subquery sit one level inside its parenthesis: opened at indent 1, its
            // SELECT goes to indent 2, four spaces in.
            int base = paren_indent.empty() ? 0 : paren_indent.back() + 1;
            if (clause || group || join) {
                w.indent = base;
                if (!w.out.empty())
                    w.fresh_line();
                w.put(text, false);
                if (clause || group) {
                    // BY is consumed here because the line break below would otherwise part it
                    // from GROUP or ORDER.
                    if (group && i + 1 < t.size() && upper(t[i + 1].text) == "BY") {
                        w.put("BY", true);
                        ++i;
                    }
                    if (u == "INSERT" || u == "DELETE" || u == "UNION" || u == "EXCEPT"
                        || u == "INTERSECT")
                        w.indent = base; // the next words stay on this line
                    else {
                        w.indent = base + 1;
                        w.newline();
                    }
                }
                prev_word = u == "GROUP" || u == "ORDER" ? "BY" : u;
                prev_kind = Kind::Word;
                continue;
            }
            if (logic) {
                w.newline();
                w.put(text, false);
                prev_word = u;
                prev_kind = Kind::Word;
                continue;
            }
            prev_word = u;
        }
        if (tok.kind == Kind::Open) {
            std::size_t close = 0;
            // The limit of 50 is tested on the outermost group only; what is nested in an inline
            // group has already been counted.
            bool fits = inline_depth > 0 || inline_length(t, i, close) <= 50;
            w.put("(", space);
            if (fits) {
                ++inline_depth;
                paren_indent.push_back(-1);
            } else {
                paren_indent.push_back(w.indent);
                w.indent += 1;
                w.newline();
            }
            prev_kind = Kind::Open;
            continue;
        }
        if (tok.kind == Kind::Close) {
            if (!paren_indent.empty() && paren_indent.back() == -1) {
                --inline_depth;
                paren_indent.pop_back();
                w.put(")", false);
            } else {
                // A ")" with no open group falls back to indent 0 and leaves the empty stack
                // untouched.
                int restore = paren_indent.empty() ? 0 : paren_indent.back();
                if (!paren_indent.empty())
                    paren_indent.pop_back();
                w.indent = restore;
                w.newline();
                w.put(")", false);
                w.indent = restore + 1;
            }
            prev_kind = Kind::Close;
            continue;
        }
        if (tok.kind == Kind::Comma) {
            w.put(",", false);
            // Lists break after each comma, except in inline groups, where (1, 2) stays on one
            // line.
            if (inline_depth == 0)
                w.newline();
            prev_kind = Kind::Comma;
            continue;
        }
        w.put(text, space);
        // The tokenizer dropped the newline that ended the comment; without a new one the next
        // tokens would become part of it.
        if (tok.kind == Kind::Comment && text.starts_with("--"))
            w.newline();
        prev_kind = tok.kind;
    }
    // Removes the break left by a final clause word, comma or "--" comment. Input without tokens
    // gives an empty string.
    while (!w.out.empty() && (w.out.back() == ' ' || w.out.back() == '\n'))
        w.out.pop_back();
    return w.out;
}

} // namespace tarvo_db_core::sql
