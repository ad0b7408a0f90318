/*
 * Tells what a PostgreSQL statement does to the session's transaction, whether it is a COPY that
 * streams through the client, and whether it holds anything but blanks and comments. Keywords are
 * cut by split_leading_keyword, which can be called again on its own remainder to walk a statement
 * word by word; is_plain_begin and is_blank_statement scan the text themselves. No SQL is fully
 * parsed: each function reads just enough leading text to decide. The functions share no state,
 * and the views they return point into the caller's text, which must outlive them.
 */
#include "db/postgres/driver/transaction_control.hpp"

#include "db/core/driver/capabilities.hpp"
#include "db/core/query/language_service.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <string>
#include <vector>

namespace tarvo_db_postgres::driver {

namespace {

    bool ascii_letter(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }

    // A byte that continues an identifier: ASCII alphanumerics, "_", "$", or any non-ASCII
    // byte (letters and digits of other scripts).
    bool continues_identifier(char c)
    {
        // Plain char may be signed, where a byte such as 0xC3 is negative and would fail the test
        // against 0x80.
        auto u = static_cast<unsigned char>(c);
        return ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || u >= 0x80;
    }

    // Whether the text right after a keyword goes on with the same word: an ASCII letter or
    // digit, "_", "$", or a letter or digit of another script. A sign or a non-breaking space
    // ends the keyword.
    bool word_goes_on(std::string_view after)
    {
        if (after.empty())
            return false;
        if (static_cast<unsigned char>(after.front()) < 0x80)
            return continues_identifier(after.front());
        // Decodes the whole character instead of testing one byte: a non-breaking space (C2 A0)
        // also starts at or above 0x80, so continues_identifier would wrongly join it to the
        // keyword.
        return tarvo_base::text::is_alphanumeric(tarvo_base::utf8::decode(after, 0).code_point);
    }

    // Past a quoted part that starts at text[0] (a string or a quoted name): its closing quote
    // doubled inside stands for itself. The rest is empty when it never closes.
    std::string_view after_quoted(std::string_view text)
    {
        // The caller must pass text that starts with the quote character; an empty view is not
        // checked for here.
        const char quote = text.front();
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i] == quote) {
                // In 'it''s' x the quote at index 3 is followed by another, so both are skipped;
                // the one at index 6 is followed by a space and closes the string, leaving " x".
                if (i + 1 < text.size() && text[i + 1] == quote) {
                    ++i;
                    continue;
                }
                return text.substr(i + 1);
            }
        return {};
    }

    // Past the parenthesised part that starts at text[0], nested parentheses and quotes kept.
    std::string_view after_parens(std::string_view text)
    {
        // The first character read is the opening parenthesis, which takes depth to 1. For "(a,
        // (b)) TO" depth runs 1, 2, 1, 0 and " TO" is returned.
        int depth = 0;
        while (!text.empty()) {
            const char c = text.front();
            // Quoted parts are skipped whole, so the parenthesis inside ')' does not change the
            // depth.
            if (c == '\'' || c == '"') {
                text = after_quoted(text);
                continue;
            }
            text.remove_prefix(1);
            if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
                return text;
        }
        return text;
    }

} // namespace

bool copies_through_client(std::string_view statement)
{
    using tarvo_base::text::iequals_ascii;
    auto [first, rest] = split_leading_keyword(statement);
    // The second test rejects longer words such as copy_log, where the letters stop at the
    // underscore.
    if (!iequals_ascii(first, "COPY") || (!rest.empty() && continues_identifier(rest.front())))
        return false;
    // Past the table (its schema, its columns) or the parenthesised query, to FROM or TO.
    for (;;) {
        // Stripped on every turn, because blanks and comments may stand between any two parts of
        // the name.
        rest = tarvo_db_core::query::strip_leading_comments(rest);
        if (rest.empty())
            return false;
        const char c = rest.front();
        if (c == '(') {
            rest = after_parens(rest);
        } else if (c == '"') {
            // Skipping the quoted name whole keeps a table called "from" from being read as the
            // keyword.
            rest = after_quoted(rest);
        } else if (c == '.') {
            rest.remove_prefix(1);
        } else if (continues_identifier(c)) {
            // Takes the full identifier, digits and underscores included, so a table named from_2
            // is not mistaken for FROM.
            std::size_t n = 0;
            while (n < rest.size() && continues_identifier(rest[n]))
                ++n;
            const auto word = rest.substr(0, n);
            // Leaves the word in place, because the split after the loop reads it again as the
            // direction.
            if (iequals_ascii(word, "FROM") || iequals_ascii(word, "TO"))
                break;
            rest.remove_prefix(n);
        } else {
            return false;
        }
    }
    auto [direction, after] = split_leading_keyword(rest);
    auto [end, tail] = split_leading_keyword(after);
    if (!tail.empty() && continues_identifier(tail.front()))
        return false;
    // The loop is left only at FROM or TO, so a direction other than FROM means TO here. A file
    // name in quotes gives an empty end word and matches neither stream.
    return iequals_ascii(direction, "FROM") ? iequals_ascii(end, "STDIN")
                                            : iequals_ascii(end, "STDOUT");
}

std::pair<std::string_view, std::string_view> split_leading_keyword(std::string_view text)
{
    // When the text starts with something other than a letter, the keyword is empty and the
    // remainder begins at that character; callers use the empty keyword as their stop sign.
    std::string_view rest = tarvo_db_core::query::strip_leading_comments(text);
    std::size_t n = 0;
    while (n < rest.size() && ascii_letter(rest[n]))
        ++n;
    return { rest.substr(0, n), rest.substr(n) };
}

bool statement_opens_transaction(std::string_view statement)
{
    auto [first, rest] = split_leading_keyword(statement);
    if (tarvo_base::text::iequals_ascii(first, "BEGIN"))
        return true;
    if (!tarvo_base::text::iequals_ascii(first, "START"))
        return false;
    auto second = split_leading_keyword(rest).first;
    return tarvo_base::text::iequals_ascii(second, "TRANSACTION");
}

TransactionControlKind classify_transaction_control(std::string_view statement)
{
    if (statement_opens_transaction(statement))
        return TransactionControlKind::Opens;
    std::vector<std::string> words;
    std::string_view rest = statement;
    // Four words are enough for the longest forms tested below, such as COMMIT WORK AND CHAIN and
    // ROLLBACK WORK TO SAVEPOINT.
    while (words.size() < 4) {
        auto [kw, after] = split_leading_keyword(rest);
        if (kw.empty())
            break;
        // A partial word is dropped and ends the walk: COMMIT_LOG gives no words, and in ROLLBACK
        // TO sp_1 the list stops after TO.
        if (word_goes_on(after))
            break;
        words.push_back(tarvo_base::text::ascii_upper(kw));
        rest = after;
    }
    if (words.empty())
        return TransactionControlKind::NotControl;
    const std::string& w0 = words[0];
    // Gives an empty view past the end, so short statements can be compared without a size check.
    auto word = [&](std::size_t i) -> std::string_view {
        return i < words.size() ? std::string_view(words[i]) : "";
    };
    if (w0 == "SAVEPOINT" || w0 == "RELEASE")
        return TransactionControlKind::SavepointOrChain;
    // PREPARE also creates a named prepared statement, which leaves the transaction alone; the
    // second word decides.
    if (w0 == "PREPARE")
        return word(1) == "TRANSACTION" ? TransactionControlKind::PrepareTransaction
                                        : TransactionControlKind::NotControl;
    // These finish a transaction prepared earlier under a name, not the session's current one, so
    // they must be caught before the general COMMIT and ROLLBACK case.
    if ((w0 == "COMMIT" || w0 == "ROLLBACK") && word(1) == "PREPARED")
        return TransactionControlKind::NotControl;
    if (w0 == "COMMIT" || w0 == "ROLLBACK" || w0 == "END" || w0 == "ABORT") {
        // The two words must be adjacent: COMMIT AND NO CHAIN has NO after AND, so it falls
        // through to Ends.
        for (std::size_t i = 1; i + 1 < words.size(); ++i)
            if (words[i] == "AND" && words[i + 1] == "CHAIN")
                return TransactionControlKind::SavepointOrChain;
        // ROLLBACK TO returns to a savepoint and keeps the transaction open.
        if (w0 == "ROLLBACK")
            for (std::size_t i = 1; i < words.size(); ++i)
                if (words[i] == "TO")
                    return TransactionControlKind::SavepointOrChain;
        return TransactionControlKind::Ends;
    }
    return TransactionControlKind::NotControl;
}

bool is_plain_begin(std::string_view statement)
{
    std::string_view rest = tarvo_db_core::query::strip_leading_comments(statement);
    std::vector<std::string> words;
    std::string current;
    auto flush = [&] {
        if (!current.empty())
            words.push_back(tarvo_base::text::ascii_upper(current));
        current.clear();
    };
    for (std::size_t i = 0; i < rest.size();) {
        if (const auto blank = tarvo_base::text::white_space_length(rest, i)) {
            flush();
            i += blank;
        } else if (rest[i] == ';') {
            // A semicolon ends a word just as a blank does, so "BEGIN;" yields the single word
            // BEGIN. A trailing comment becomes extra words and makes the statement not plain.
            flush();
            ++i;
        } else {
            current.push_back(rest[i++]);
        }
    }
    flush();
    if (words.size() == 1)
        return words[0] == "BEGIN";
    if (words.size() == 2)
        return (words[0] == "BEGIN" && (words[1] == "WORK" || words[1] == "TRANSACTION"))
            || (words[0] == "START" && words[1] == "TRANSACTION");
    return false;
}

bool is_blank_statement(std::string_view s)
{
    std::size_t i = 0;
    while (true) {
        while (const auto blank = tarvo_base::text::white_space_length(s, i))
            i += blank;
        if (i >= s.size())
            return true;
        if (s.compare(i, 2, "--") == 0) {
            auto nl = s.find('\n', i);
            if (nl == std::string_view::npos)
                return true;
            i = nl + 1;
            continue;
        }
        if (s.compare(i, 2, "/*") == 0) {
            std::size_t depth = 0, j = i;
            while (j < s.size()) {
                if (s.compare(j, 2, "/*") == 0) {
                    ++depth;
                    j += 2;
                } else if (s.compare(j, 2, "*/") == 0) {
                    --depth;
                    j += 2;
                    if (depth == 0)
                        break;
                } else {
                    ++j;
                }
            }
            if (depth != 0)
                return false; // never closed: counts as content
            i = j;
            continue;
        }
        return false;
    }
}

} // namespace tarvo_db_postgres::driver
