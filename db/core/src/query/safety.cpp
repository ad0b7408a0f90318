/*
 * Rates SQL text by the most severe effect it could have, without knowing which engine will run
 * it. classify_sql lexes the text once per entry of lex_profiles, cuts the tokens at semicolons,
 * rates each piece with classify_statement and keeps the most severe answer of all passes.
 * Statements opening with SELECT or WITH are scanned word by word in read_scan, while EXPLAIN goes
 * to explain_rule, which may hand the inner statement back to classify_statement. Tokens leave out
 * comments and the contents of quoted text, so the rules match uppercased bare words.
 */
#include "db/core/src/query/safety.hpp"

#include "db/core/src/detail/utf8.hpp"

#include <array>

namespace tarvo_db_core::query::safety {

namespace {

using EC = ExecutionClassification;

bool ascii_alnum(char32_t c) { return c < 128 && std::isalnum(static_cast<int>(c)); }
bool ascii_alpha(char32_t c) { return c < 128 && std::isalpha(static_cast<int>(c)); }
bool word_start(char32_t c, const LexProfile& p)
{
    // Where dollar quotes exist, a leading $ is left to the dollar-quote branch of run; elsewhere
    // it begins an ordinary word, so $$ is a word there.
    return ascii_alnum(c) || c == U'_' || (!p.dollar_quotes && c == U'$') || (c >= 128 && utf8::is_alphanumeric(c));
}
bool word_char(char32_t c) { return ascii_alnum(c) || c == U'_' || c == U'$' || (c >= 128 && utf8::is_alphanumeric(c)); }
bool control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

struct Lexer {
    // Decoded code points, so indexes in the lexer count characters, not bytes.
    std::vector<char32_t> c;
    const LexProfile& p;
    std::vector<Token> out;

    Lexer(std::string_view text, const LexProfile& profile) : p(profile)
    {
        c.reserve(text.size());
        std::size_t i = 0;
        while (i < text.size()) {
            auto [cp, len] = utf8::decode(text, i);
            c.push_back(cp);
            i += len;
        }
    }
    std::size_t n() const { return c.size(); }
    char32_t at(std::size_t i) const { return i < n() ? c[i] : 0; }

    // Emits one Quoted token without its text and returns the index just past the closing mark. A
    // doubled mark stays inside: in 'it''s' the middle pair is skipped and the last quote ends it.
    // Unterminated text runs to the end of the input.
    std::size_t quoted(std::size_t i, char32_t close, bool escapes)
    {
        out.push_back({Token::Kind::Quoted, {}, 0});
        std::size_t j = i + 1;
        while (j < n()) {
            if (escapes && c[j] == U'\\') {
                // After a final backslash this steps past the end; the loop test and the return of
                // n() absorb that.
                j += 2;
                continue;
            }
            if (c[j] == close) {
                if (at(j + 1) == close) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n();
    }

    std::size_t line_comment(std::size_t i)
    {
        while (i < n() && c[i] != U'\n')
            ++i;
        return i < n() ? i + 1 : n();
    }

    std::size_t block_comment(std::size_t i)
    {
        // Without nesting, depth stays at 1 and the first closing mark ends the comment. With
        // nesting, an inner opening raises it to 2, so that same mark only brings it back to 1 and
        // the text behind it is still comment.
        std::size_t depth = 1, j = i + 2;
        while (j < n()) {
            if (c[j] == U'*' && at(j + 1) == U'/') {
                j += 2;
                if (--depth == 0)
                    return j;
            } else if (p.nested_block_comments && c[j] == U'/' && at(j + 1) == U'*') {
                ++depth;
                j += 2;
            } else {
                ++j;
            }
        }
        return n();
    }

    // Length of a dollar-quote opening at i ("$$" or "$tag$"), or 0.
    std::size_t dollar_open(std::size_t i) const
    {
        if (at(i + 1) == U'$')
            return 2;
        char32_t f = at(i + 1);
        // A tag can't begin with a digit, so $1 doesn't open a quote.
        if (!(ascii_alpha(f) || f == U'_'))
            return 0;
        std::size_t j = i + 2;
        while (j < n() && (ascii_alnum(c[j]) || c[j] == U'_'))
            ++j;
        // For $tag$ at i = 0, j stops at 4 and the length is 5, both dollar signs counted.
        return at(j) == U'$' ? j - i + 1 : 0;
    }

    // The closing delimiter must repeat the opening one exactly, so $x$ within a $tag$ body is
    // plain content. With no match, the rest of the text belongs to the quote.
    std::size_t dollar_body(std::size_t i, std::size_t len)
    {
        out.push_back({Token::Kind::Quoted, {}, 0});
        for (std::size_t k = i + len; k + len <= n(); ++k) {
            bool match = true;
            for (std::size_t m = 0; m < len && match; ++m)
                match = c[k + m] == c[i + m];
            if (match)
                return k + len;
        }
        return n();
    }

    void run()
    {
        std::size_t i = 0;
        while (i < n()) {
            char32_t ch = c[i];
            if (utf8::is_white_space(ch)) {
                ++i;
            } else if (word_start(ch, p)) {
                std::string w;
                // Whatever word_start accepts, word_char accepts too, so at least one character is
                // consumed and the outer loop moves on.
                while (i < n() && word_char(c[i])) {
                    char32_t x = c[i++];
                    if (x < 128) {
                        w += static_cast<char>(x >= 'a' && x <= 'z' ? x - 32 : x);
                    } else {
                        w += "\x01"; // non-ASCII letters never form a keyword
                    }
                }
                out.push_back({Token::Kind::Word, std::move(w), 0});
            } else if (ch == U'\'') {
                // The E has already gone out as a Word token, so the prefix is found by looking
                // back. It must stand alone: a quote right after nameE gets no escapes from it.
                bool e_prefix = p.escape_string_prefix && i > 0 && (c[i - 1] == U'E' || c[i - 1] == U'e') &&
                                !(i > 1 && word_char(c[i - 2]));
                i = quoted(i, U'\'', e_prefix || p.backslash_escapes);
            } else if (ch == U'"') {
                i = quoted(i, U'"', p.backslash_escapes);
            } else if (ch == U'`') {
                i = quoted(i, U'`', false);
            } else if (ch == U'[' && p.bracket_identifiers) {
                i = quoted(i, U']', false);
            } else if (ch == U'-' && at(i + 1) == U'-' &&
                       (!p.dash_comment_needs_space || i + 2 >= n() || utf8::is_white_space(at(i + 2)) ||
                        control(at(i + 2)))) {
                // In a profile that needs a space, two dashes followed directly by a letter don't
                // get here. They become Punct and the rest of the line is still read as SQL.
                i = line_comment(i + 2);
            } else if (ch == U'#' && p.hash_comments) {
                i = line_comment(i + 1);
            } else if (ch == U'/' && at(i + 1) == U'*') {
                std::size_t marker = 0;
                if (p.executable_comments) {
                    if (at(i + 2) == U'!')
                        marker = 3;
                    else if ((at(i + 2) == U'M' || at(i + 2) == U'm') && at(i + 3) == U'!')
                        marker = 4;
                }
                // Skips just the marker and the digits after it, so the comment's body is lexed as
                // SQL. With !50001 DROP TABLE t, DROP becomes the first word, and the closing star
                // and slash come out as Punct.
                if (marker) {
                    i += marker;
                    while (i < n() && c[i] < 128 && std::isdigit(static_cast<int>(c[i])))
                        ++i;
                } else {
                    i = block_comment(i);
                }
            } else if (ch == U'$' && p.dollar_quotes && (i == 0 || !word_char(c[i - 1])) && dollar_open(i)) {
                i = dollar_body(i, dollar_open(i));
            } else {
                out.push_back({Token::Kind::Punct, {}, ch});
                ++i;
            }
        }
    }
};

// Starts at Read and lets each telling word after the opening one raise the rating, so a DELETE
// inside a WITH body gives Write.
EC read_scan(const std::vector<Token>& t, std::size_t begin, std::size_t end)
{
    EC result = EC::Read;
    // In profiles that don't quote with brackets, [delete] arrives as Punct, Word, Punct. Words
    // inside brackets are skipped so that such a name doesn't raise the result.
    int bracket = 0;
    for (std::size_t i = begin + 1; i < end; ++i) {
        const Token& tok = t[i];
        if (tok.is_punct(U'['))
            ++bracket;
        else if (tok.is_punct(U']') && bracket > 0)
            --bracket;
        if (tok.kind != Token::Kind::Word || bracket > 0)
            continue;
        if (i >= begin + 1 && t[i - 1].is_punct(U'.') && i >= begin + 2) {
            const Token& before = t[i - 2];
            // A word after a dot is a name if the part before the dot is quoted or doesn't begin
            // with a digit. So t.delete stays Read, while in 1.delete the word DELETE still
            // counts.
            bool name_part = before.kind == Token::Kind::Quoted ||
                             (before.kind == Token::Kind::Word && !before.word.empty() &&
                              !(before.word[0] >= '0' && before.word[0] <= '9'));
            if (name_part)
                continue;
        }
        const std::string& w = tok.word;
        // A parenthesis right after REPLACE, INSERT or TRUNCATE marks a function call, as in
        // replace(a, 'x', 'y').
        bool next_paren = i + 1 < end && t[i + 1].is_punct(U'(');
        EC raise = EC::Read;
        if (w == "DO" || w == "UPDATE" || w == "DELETE" || w == "UPSERT" || w == "COPY" || w == "CALL" ||
            w == "LOCK" || w == "INTO" || w == "MERGE")
            raise = EC::Write;
        else if ((w == "INSERT" || w == "REPLACE") && !next_paren)
            raise = EC::Write;
        else if (w == "FOR" && i + 1 < end &&
                 (t[i + 1].is_word("NO") || t[i + 1].is_word("KEY") || t[i + 1].is_word("SHARE") ||
                  t[i + 1].is_word("UPDATE")))
            raise = EC::Write;
        else if (w == "DROP" || w == "ALTER")
            raise = EC::Destructive;
        else if (w == "TRUNCATE" && !next_paren)
            raise = EC::Destructive;
        else if (w == "CREATE" || w == "REVOKE" || w == "GRANT")
            raise = EC::Admin;
        result = most_severe(result, raise);
    }
    return result;
}

// Without ANALYZE the result is Metadata whatever is explained; with it, the inner statement
// decides. Options are read first from a parenthesised list, then as bare words.
EC explain_rule(const std::vector<Token>& t, std::size_t begin, std::size_t end)
{
    std::size_t i = begin + 1;
    bool analyze = false;
    if (i < end && t[i].is_punct(U'(')) {
        int depth = 0;
        // Quoted tokens carry no text, so one in the list can't be told from a quoted ANALYZE and
        // counts as one.
        for (; i < end; ++i) {
            if (t[i].is_punct(U'('))
                ++depth;
            else if (t[i].is_punct(U')') && --depth == 0) {
                ++i;
                break;
            } else if (t[i].is_word("ANALYZE") || t[i].is_word("ANALYSE") || t[i].kind == Token::Kind::Quoted)
                analyze = true;
        }
    }
    static const std::array<std::string_view, 11> options = {"PLAN",    "TREE",     "JSON",     "QUERY",
                                                             "FORMAT",  "ANALYZE",  "ANALYSE",  "VERBOSE",
                                                             "EXTENDED", "PARTITIONS", "TRADITIONAL"};
    for (; i < end; ++i) {
        const Token& tok = t[i];
        bool option = tok.is_punct(U'=');
        for (auto o : options)
            option = option || tok.is_word(o);
        if (!option)
            break;
        if (tok.is_word("ANALYZE") || tok.is_word("ANALYSE"))
            analyze = true;
    }
    if (!analyze || i >= end)
        return EC::Metadata;
    std::size_t j = i;
    while (j < end && t[j].kind == Token::Kind::Punct)
        ++j;
    // Answering a nested EXPLAIN here keeps this function and classify_statement from calling each
    // other again for every further EXPLAIN in the text.
    if (j < end && (t[j].is_word("DESC") || t[j].is_word("DESCRIBE") || t[j].is_word("EXPLAIN")))
        return EC::Write;
    return classify_statement(t, i, end);
}

} // namespace

const std::vector<LexProfile>& lex_profiles()
{
    // Built once, on first use, so the returned reference stays valid between calls.
    static const std::vector<LexProfile> profiles = [] {
        std::vector<LexProfile> v(4);
        v[0].nested_block_comments = v[0].escape_string_prefix = v[0].dollar_quotes = true;
        v[1].dash_comment_needs_space = v[1].hash_comments = v[1].executable_comments = v[1].backslash_escapes = true;
        v[2].bracket_identifiers = true;
        v[3].nested_block_comments = v[3].bracket_identifiers = true;
        return v;
    }();
    return profiles;
}

std::vector<Token> lex(std::string_view text, const LexProfile& profile)
{
    Lexer lexer(text, profile);
    lexer.run();
    // out is a member rather than a local variable, so without the explicit move it would be
    // copied.
    return std::move(lexer.out);
}

// Works on the half-open range from begin to end and goes by its first word. Leading punctuation
// is skipped, so (SELECT 1) is Read. Punctuation alone, a quoted opening or an unlisted word such
// as VACUUM gives Write.
ExecutionClassification classify_statement(const std::vector<Token>& t, std::size_t begin, std::size_t end)
{
    while (begin < end && t[begin].kind == Token::Kind::Punct)
        ++begin;
    if (begin >= end || t[begin].kind == Token::Kind::Quoted)
        return EC::Write;
    const std::string& w = t[begin].word;
    if (w == "SELECT" || w == "WITH")
        return read_scan(t, begin, end);
    if (w == "SHOW")
        return EC::Metadata;
    if (w == "DESC" || w == "DESCRIBE" || w == "EXPLAIN")
        return explain_rule(t, begin, end);
    if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "MERGE" || w == "REPLACE")
        return EC::Write;
    if (w == "DROP" || w == "ALTER" || w == "TRUNCATE" || w == "DETACH" || w == "RENAME" || w == "EXCHANGE")
        return EC::Destructive;
    static const std::array<std::string_view, 12> admin = {"SET",    "KILL",   "MOVE",   "GRANT",  "REVOKE",  "CREATE",
                                                           "SYSTEM", "ATTACH", "BACKUP", "UNDROP", "RESTORE", "OPTIMIZE"};
    for (auto a : admin)
        if (w == a)
            return EC::Admin;
    return EC::Write;
}

ExecutionClassification classify_sql(std::string_view text)
{
    EC answer = EC::Metadata;
    for (const auto& profile : lex_profiles()) {
        auto tokens = lex(text, profile);
        EC pass = EC::Metadata;
        std::size_t statements = 0, start = 0;
        // Runs one step past the last token so that a final statement without a semicolon is rated
        // too.
        for (std::size_t i = 0; i <= tokens.size(); ++i) {
            if (i < tokens.size() && !tokens[i].is_punct(U';'))
                continue;
            // Empty pieces aren't counted, so a trailing semicolon doesn't turn one statement into
            // two. Text made of comments alone has no pieces and stays Metadata.
            if (i > start) {
                ++statements;
                EC s = classify_statement(tokens, start, i);
                pass = statements == 1 ? s : most_severe(pass, s);
            }
            start = i + 1;
        }
        // Several statements together rate at least Write: SELECT 1; SELECT 2 becomes Write, while
        // a DROP or GRANT among them keeps its higher rating.
        if (statements >= 2 && static_cast<int>(pass) < static_cast<int>(EC::Destructive))
            pass = EC::Write;
        // For # DROP TABLE t, the pass with hash comments finds nothing, but the others skip the #
        // as Punct and see DROP, so the answer is Destructive.
        answer = most_severe(answer, pass);
    }
    return answer;
}

} // namespace tarvo_db_core::query::safety
