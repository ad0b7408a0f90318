/*
 * Sorts SQL text into an execution class by keywords, without parsing its grammar. A lexer walks
 * the bytes and turns them into word, quoted and punctuation tokens, dropping white space and
 * comments. The rules then judge each statement by its first word, and for SELECT, WITH and an
 * analyzed EXPLAIN by the words after it. What counts as a quote or a comment differs between SQL
 * dialects, so the text is lexed again under each profile and the most severe answer is kept. A
 * statement whose first word is not recognised counts as a write.
 */
#include "db/core/query/safety.hpp"

#include "db/core/detail/utf8.hpp"

#include <array>
#include <functional>

namespace tarvo_db_core::query::safety {

namespace {

    using EC = ExecutionClassification;

    bool ascii_alpha(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    bool ascii_alnum(char c)
    {
        return ascii_alpha(c) || (c >= '0' && c <= '9');
    }
    // The two ranges are the ASCII controls below the space, and DEL together with the C1
    // controls, 127 to 159.
    bool control(char32_t c)
    {
        return c < 32 || (c >= 127 && c <= 159);
    }

    // The lexer walks bytes; only non-ASCII characters are decoded, since every character the
    // rules name is ASCII and UTF-8 continuation bytes never equal one.
    struct Lexer {
        // A view and a reference, not copies: the text and the profile must outlive the lexer.
        std::string_view t;
        const LexProfile& p;
        std::vector<Token> out;
        // Called at every ";" with the tokens since the previous one; they are then dropped.
        std::function<void(const std::vector<Token>&)> on_statement;

        std::size_t n() const { return t.size(); }
        char at(std::size_t i) const { return i < n() ? t[i] : '\0'; }

        // Length of a word character at i, or 0. `start` applies the word-start rule.
        std::size_t word_len(std::size_t i, bool start) const
        {
            // Reads the byte directly, so i must be below n(); space_len has the same
            // precondition.
            char c = t[i];
            if (static_cast<unsigned char>(c) < 0x80) {
                // With dollar quotes on, "$" may continue a word but not start one. That keeps
                // "a$b" a single word while "$$" is left for the dollar-quote branch in run().
                bool ok = ascii_alnum(c) || c == '_' || (c == '$' && (!start || !p.dollar_quotes));
                return ok ? 1 : 0;
            }
            auto [cp, len] = utf8::decode(t, i);
            return utf8::is_alphanumeric(cp) ? len : 0;
        }
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the previous
        // character, then tests that character as one inside a word, so "$" counts.
        bool word_char_before(std::size_t i) const
        {
            if (i == 0)
                return false;
            std::size_t s = i - 1;
            while (s > 0 && (static_cast<unsigned char>(t[s]) & 0xC0) == 0x80)
                --s;
            return word_len(s, false) > 0;
        }
        // Length of a white-space character at i, or 0.
        std::size_t space_len(std::size_t i) const
        {
            char c = t[i];
            // Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
            if (static_cast<unsigned char>(c) < 0x80)
                return c == ' ' || (c >= 9 && c <= 13) ? 1 : 0;
            auto [cp, len] = utf8::decode(t, i);
            return utf8::is_white_space(cp) ? len : 0;
        }
        char32_t char_at(std::size_t i) const { return i < n() ? utf8::decode(t, i).first : 0; }

        // Pushes one Quoted token without its content, so text inside quotes can never match a
        // keyword. Returns the index after the closing mark, or the end of the text when the quote
        // is not closed.
        std::size_t quoted(std::size_t i, char close, bool escapes)
        {
            out.push_back({ Token::Kind::Quoted, {}, 0 });
            std::size_t j = i + 1;
            while (j < n()) {
                // Jumps over the escaped character so that an escaped closing mark does not end
                // the quote. The jump may pass the end of the text; the loop then stops and n() is
                // returned.
                if (escapes && t[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (t[j] == close) {
                    // A doubled closing mark stands for the mark itself. In 'it''s' the marks at 3
                    // and 4 are passed together, and the one at 6 closes the quote, giving 7.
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

        std::size_t line_comment(std::size_t i) const
        {
            auto nl = t.find('\n', i);
            return nl == std::string_view::npos ? n() : nl + 1;
        }

        std::size_t block_comment(std::size_t i) const
        {
            std::size_t depth = 1, j = i + 2;
            while (j < n()) {
                if (t[j] == '*' && at(j + 1) == '/') {
                    j += 2;
                    if (--depth == 0)
                        return j;
                } else if (p.nested_block_comments && t[j] == '/' && at(j + 1) == '*') {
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
            if (at(i + 1) == '$')
                return 2;
            char f = at(i + 1);
            if (!(ascii_alpha(f) || f == '_'))
                return 0;
            std::size_t j = i + 2;
            while (j < n() && (ascii_alnum(t[j]) || t[j] == '_'))
                ++j;
            // The length covers both dollar signs: for "$ab$" at i = 0, j stops at 3 and the
            // result is 4. A run not closed by "$" gives 0.
            return at(j) == '$' ? j - i + 1 : 0;
        }

        std::size_t dollar_body(std::size_t i, std::size_t len)
        {
            out.push_back({ Token::Kind::Quoted, {}, 0 });
            // Only an exact repeat of the opening tag closes the body, so "$$" inside a "$a$" body
            // is plain content. Without a closing tag the rest of the text is taken as quoted.
            auto found = t.find(t.substr(i, len), i + len);
            return found == std::string_view::npos ? n() : found + len;
        }

        void punct(std::size_t& i)
        {
            auto [cp, len] = utf8::decode(t, i);
            i += len;
            // With a callback set, the semicolon ends the statement and is not stored. Without
            // one, as in lex(), it is kept as an ordinary Punct token.
            if (cp == U';' && on_statement) {
                on_statement(out);
                out.clear();
                return;
            }
            out.push_back({ Token::Kind::Punct, {}, cp });
        }

        void run()
        {
            std::size_t i = 0;
            while (i < n()) {
                char ch = t[i];
                // The order of the branches matters: each test may rely on the earlier ones having
                // failed. Digits pass the word test, so a number comes out as a Word token.
                if (std::size_t sp = space_len(i)) {
                    i += sp;
                } else if (word_len(i, true)) {
                    std::size_t start = i;
                    while (i < n()) {
                        std::size_t len = word_len(i, false);
                        if (!len)
                            break;
                        i += len;
                    }
                    out.push_back({ Token::Kind::Word, t.substr(start, i - start), 0 });
                } else if (ch == '\'') {
                    // The E has already been pushed as a Word, so the prefix is found by looking
                    // back at the bytes. It must be a word by itself: in nameE'...' the E is the
                    // tail of a longer word and gives no escapes.
                    bool e_prefix = p.escape_string_prefix && i > 0
                        && (t[i - 1] == 'E' || t[i - 1] == 'e') && !word_char_before(i - 1);
                    i = quoted(i, '\'', e_prefix || p.backslash_escapes);
                } else if (ch == '"') {
                    i = quoted(i, '"', p.backslash_escapes);
                } else if (ch == '`') {
                    i = quoted(i, '`', false);
                } else if (ch == '[' && p.bracket_identifiers) {
                    i = quoted(i, ']', false);
                } else if (ch == '-' && at(i + 1) == '-'
                    && (!p.dash_comment_needs_space || i + 2 >= n() || space_len(i + 2)
                        || control(char_at(i + 2)))) {
                    // Under dash_comment_needs_space, "--" opens a comment only before white
                    // space, a control character or the end of the text. Otherwise "5--2" gives
                    // the word 5, two dashes and the word 2.
                    i = line_comment(i + 2);
                } else if (ch == '#' && p.hash_comments) {
                    i = line_comment(i + 1);
                } else if (ch == '/' && at(i + 1) == '*') {
                    std::size_t marker = 0;
                    if (p.executable_comments) {
                        if (at(i + 2) == '!')
                            marker = 3;
                        else if ((at(i + 2) == 'M' || at(i + 2) == 'm') && at(i + 3) == '!')
                            marker = 4;
                    }
                    if (marker) {
                        i += marker;
                        while (i < n() && std::isdigit(static_cast<unsigned char>(t[i])))
                            ++i;
                    } else {
                        i = block_comment(i);
                    }
                } else if (ch == '$' && p.dollar_quotes && !word_char_before(i) && dollar_open(i)) {
                    i = dollar_body(i, dollar_open(i));
                } else {
                    punct(i);
                }
            }
        }
    };

    // Starts from Read and raises the class for each telling keyword after the first word, which
    // the caller has already matched.
    EC read_scan(const std::vector<Token>& t, std::size_t begin, std::size_t end)
    {
        EC result = EC::Read;
        int bracket = 0;
        for (std::size_t i = begin + 1; i < end; ++i) {
            const Token& tok = t[i];
            // Words between square brackets are not tested as keywords. A stray closing bracket is
            // ignored, so the depth never goes below zero.
            if (tok.is_punct(U'['))
                ++bracket;
            else if (tok.is_punct(U']') && bracket > 0)
                --bracket;
            if (tok.kind != Token::Kind::Word || bracket > 0)
                continue;
            // A word after "name." is a column or member name, so "t.update" raises nothing. A
            // word that starts with a digit is not such a name: in "1.DELETE" the DELETE is still
            // tested.
            if (i >= begin + 1 && t[i - 1].is_punct(U'.') && i >= begin + 2) {
                const Token& before = t[i - 2];
                bool name_part = before.kind == Token::Kind::Quoted
                    || (before.kind == Token::Kind::Word && !before.word.empty()
                        && !(before.word[0] >= '0' && before.word[0] <= '9'));
                if (name_part)
                    continue;
            }
            const std::string w = tok.upper();
            // Tells a function call from a statement keyword: REPLACE(a, b, c) stays a read, while
            // REPLACE followed by anything else counts as a write. INSERT and TRUNCATE are told
            // apart the same way.
            bool next_paren = i + 1 < end && t[i + 1].is_punct(U'(');
            EC raise = EC::Read;
            if (w == "DO" || w == "UPDATE" || w == "DELETE" || w == "UPSERT" || w == "COPY"
                || w == "CALL" || w == "LOCK" || w == "INTO" || w == "MERGE")
                raise = EC::Write;
            else if ((w == "INSERT" || w == "REPLACE") && !next_paren)
                raise = EC::Write;
            else if (w == "FOR" && i + 1 < end
                && (t[i + 1].is_word("NO") || t[i + 1].is_word("KEY") || t[i + 1].is_word("SHARE")
                    || t[i + 1].is_word("UPDATE")))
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

    // A plain EXPLAIN only shows a plan and is Metadata. With ANALYZE the explained statement
    // really runs, so it gets its own class: EXPLAIN ANALYZE DELETE FROM t is a Write.
    EC explain_rule(const std::vector<Token>& t, std::size_t begin, std::size_t end)
    {
        std::size_t i = begin + 1;
        bool analyze = false;
        // Reads a parenthesised option list up to its matching bracket. A quoted token counts as
        // ANALYZE, because its content is not kept and cannot be checked.
        if (i < end && t[i].is_punct(U'(')) {
            int depth = 0;
            for (; i < end; ++i) {
                if (t[i].is_punct(U'('))
                    ++depth;
                else if (t[i].is_punct(U')') && --depth == 0) {
                    ++i;
                    break;
                } else if (t[i].is_word("ANALYZE") || t[i].is_word("ANALYSE")
                    || t[i].kind == Token::Kind::Quoted)
                    analyze = true;
            }
        }
        static const std::array<std::string_view, 11> options = { "PLAN", "TREE", "JSON", "QUERY",
            "FORMAT", "ANALYZE", "ANALYSE", "VERBOSE", "EXTENDED", "PARTITIONS", "TRADITIONAL" };
        // Skips options written without brackets; "=" is passed too, so FORMAT=JSON is skipped
        // whole. The first other token starts the explained statement.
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
        // Skips the same leading punctuation as classify_statement, so both look at the same first
        // word. Answering a nested EXPLAIN here keeps the two functions from calling each other
        // more than one level deep.
        while (j < end && t[j].kind == Token::Kind::Punct)
            ++j;
        if (j < end
            && (t[j].is_word("DESC") || t[j].is_word("DESCRIBE") || t[j].is_word("EXPLAIN")))
            return EC::Write;
        return classify_statement(t, i, end);
    }

} // namespace

// The argument must already be in upper case, since only the token's own letters are folded.
// Quoted tokens never match.
bool Token::is_word(std::string_view upper_word) const
{
    if (kind != Kind::Word || word.size() != upper_word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != upper_word[i])
            return false;
    }
    return true;
}

// Folds ASCII letters only, independent of the locale; other bytes stay as they are.
std::string Token::upper() const
{
    std::string out(word);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

const std::vector<LexProfile>& lex_profiles()
{
    // Built once on first use, which C++ makes thread-safe for a local static, and shared by later
    // calls. Each profile sets just the flags that differ from a default LexProfile.
    static const std::vector<LexProfile> profiles = [] {
        std::vector<LexProfile> v(4);
        v[0].nested_block_comments = v[0].escape_string_prefix = v[0].dollar_quotes = true;
        v[1].dash_comment_needs_space = v[1].hash_comments = v[1].executable_comments
            = v[1].backslash_escapes = true;
        v[2].bracket_identifiers = true;
        v[3].nested_block_comments = v[3].bracket_identifiers = true;
        return v;
    }();
    return profiles;
}

std::vector<Token> lex(std::string_view text, const LexProfile& profile)
{
    // No statement callback is given, so the tokens of the whole text stay in one list, semicolons
    // included.
    Lexer lexer { text, profile, {}, {} };
    lexer.run();
    // The move is needed because a member of a local object is not moved implicitly on return.
    return std::move(lexer.out);
}

ExecutionClassification classify_statement(
    const std::vector<Token>& t, std::size_t begin, std::size_t end)
{
    // Passes over leading punctuation, so "(SELECT 1)" is judged by SELECT.
    while (begin < end && t[begin].kind == Token::Kind::Punct)
        ++begin;
    // With no word to judge by, the answer is Write rather than a read.
    if (begin >= end || t[begin].kind == Token::Kind::Quoted)
        return EC::Write;
    const std::string w = t[begin].upper();
    // A query can still change data further on, as in WITH d AS (DELETE FROM t) SELECT 1, so its
    // remaining words are scanned.
    if (w == "SELECT" || w == "WITH")
        return read_scan(t, begin, end);
    if (w == "SHOW")
        return EC::Metadata;
    if (w == "DESC" || w == "DESCRIBE" || w == "EXPLAIN")
        return explain_rule(t, begin, end);
    if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "MERGE" || w == "REPLACE")
        return EC::Write;
    if (w == "DROP" || w == "ALTER" || w == "TRUNCATE" || w == "DETACH" || w == "RENAME"
        || w == "EXCHANGE")
        return EC::Destructive;
    static const std::array<std::string_view, 12> admin = { "SET", "KILL", "MOVE", "GRANT",
        "REVOKE", "CREATE", "SYSTEM", "ATTACH", "BACKUP", "UNDROP", "RESTORE", "OPTIMIZE" };
    for (auto a : admin)
        if (w == a)
            return EC::Admin;
    return EC::Write;
}

ExecutionClassification classify_sql(std::string_view text)
{
    EC answer = EC::Metadata;
    // A text can read differently under each profile. In "SELECT 1 # ; DROP TABLE t" the profile
    // with hash comments sees only a read, but the others see a second statement, and the answer
    // is Destructive.
    for (const auto& profile : lex_profiles()) {
        EC pass = EC::Metadata;
        std::size_t statements = 0;
        Lexer lexer { text, profile, {}, {} };
        // Statements are classified as they end, so the token list stays one statement long.
        lexer.on_statement = [&](const std::vector<Token>& tokens) {
            // Stray semicolons are not statements: "SELECT 1;" counts as one, not two.
            if (tokens.empty())
                return;
            ++statements;
            EC s = classify_statement(tokens, 0, tokens.size());
            pass = statements == 1 ? s : most_severe(pass, s);
        };
        lexer.run();
        // The last statement usually has no semicolon after it, so its tokens are still in the
        // list and must be handed over here.
        lexer.on_statement(lexer.out);
        // Several statements in one text are at least a Write, even when each only reads: "SELECT
        // 1; SELECT 2" gives Write. Destructive and anything ranked above it are kept.
        if (statements >= 2 && static_cast<int>(pass) < static_cast<int>(EC::Destructive))
            pass = EC::Write;
        answer = most_severe(answer, pass);
    }
    return answer;
}

} // namespace tarvo_db_core::query::safety
