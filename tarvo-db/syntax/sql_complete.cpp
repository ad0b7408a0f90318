/*
 * Works out what can complete the word left of a cursor, and which known tables a statement names,
 * by looking at words alone, without parsing SQL. completion_at steps backwards from the cursor to
 * the start of the word and judges the single token before it. statement_tables and
 * resolve_qualifier walk forwards over the words of a statement and look for a table keyword. Both
 * directions rest on is_word, though the forward walk also keeps full stops inside a word. Nothing
 * is kept between calls.
 */
#include "tarvo-db/syntax/sql_complete.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <algorithm>

namespace tarvo_db::sql_complete {

namespace {

    bool boundary(std::string_view s, std::size_t i)
    {
        // A byte of the form 10xxxxxx continues a code point, so an offset on one is no boundary.
        // An offset past the end is none either.
        return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
    }

    // Start of the code point that ends at `end`.
    std::size_t previous_start(std::string_view s, std::size_t end)
    {
        // Needs end > 0, as end - 1 would wrap round at 0; the callers test for that first.
        std::size_t p = end - 1;
        while (p > 0 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80)
            --p;
        return p;
    }

    // Start of the run of word characters that ends at `end`.
    std::size_t word_run_start(std::string_view s, std::size_t end)
    {
        std::size_t start = end;
        while (start > 0) {
            std::size_t p = previous_start(s, start);
            if (!is_word(tarvo_base::utf8::decode(s, p).code_point))
                break;
            start = p;
        }
        return start;
    }

    // Runs of word characters and full stops.
    std::vector<std::string_view> words(std::string_view s)
    {
        // The views point into `s`, so they are valid only as long as its text. "a.b, c" gives
        // "a.b" and "c".
        std::vector<std::string_view> out;
        std::size_t i = 0, start = std::string_view::npos;
        while (i < s.size()) {
            auto [cp, len] = tarvo_base::utf8::decode(s, i);
            bool w = is_word(cp) || cp == U'.';
            if (w && start == std::string_view::npos)
                start = i;
            if (!w && start != std::string_view::npos) {
                out.push_back(s.substr(start, i - start));
                start = std::string_view::npos;
            }
            i += len;
        }
        if (start != std::string_view::npos)
            out.push_back(s.substr(start));
        return out;
    }

    std::string_view after_last_dot(std::string_view w)
    {
        auto dot = w.rfind('.');
        return dot == std::string_view::npos ? w : w.substr(dot + 1);
    }

    const std::string* find_known(std::string_view name, const std::vector<std::string>& known)
    {
        // The first match wins, and the pointer returned leads into `known`.
        for (const auto& k : known)
            if (tarvo_base::text::iequals_ascii(k, name))
                return &k;
        return nullptr;
    }

    bool expression_token(std::string_view tok)
    {
        static const std::string_view list[] = { "!", "(", "*", "+", ",", "-", "/", "<", "=", ">",
            "or", "on", "by", "and", "set", "where", "select", "having", "with" };
        return std::find(std::begin(list), std::end(list), tok) != std::end(list);
    }

} // namespace

bool is_word(char32_t c)
{
    return c == U'_' || tarvo_base::text::is_alphanumeric(c);
}

bool takes_table(std::string_view w)
{
    return w == "from" || w == "join" || w == "into" || w == "update" || w == "table";
}

std::optional<Completion> completion_at(std::string_view t, std::size_t cursor)
{
    return completion_at(t, cursor, [t](std::size_t start) {
        return std::count(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(start), '\'') % 2 == 1;
    });
}

std::optional<Completion> completion_at(std::string_view t, std::size_t cursor,
    const std::function<bool(std::size_t)>& odd_quotes_before)
{
    if (cursor > t.size() || !boundary(t, cursor))
        return std::nullopt;
    std::size_t start = word_run_start(t, cursor);
    // A word that opens the text has no token before it to judge. The test also keeps t[start - 1]
    // below in range.
    if (start == 0)
        return std::nullopt;
    std::string prefix(t.substr(start, cursor - start));
    if (odd_quotes_before(start))
        return std::nullopt;
    // Only the word next to the full stop becomes the qualifier: for "a.b.c" with the cursor at 5,
    // start is 4, dot is 3 and q is 2, which gives "b".
    if (t[start - 1] == '.') {
        std::size_t dot = start - 1;
        std::size_t q = dot == 0 ? 0 : word_run_start(t, dot);
        if (dot == 0 || q == dot)
            return std::nullopt;
        return Completion { prefix, start,
            { CompletionContext::Qualified { std::string(t.substr(q, dot - q)) } } };
    }
    std::string_view before = tarvo_base::text::trim_end(t.substr(0, start));
    std::string token;
    if (!before.empty()) {
        std::size_t ws = word_run_start(before, before.size());
        if (ws < before.size())
            token = tarvo_base::text::ascii_lower(before.substr(ws));
        else
            token = std::string(before.substr(previous_start(before, before.size())));
    }
    if (takes_table(token))
        return Completion { prefix, start, { CompletionContext::Tables {} } };
    // With nothing typed yet, names are offered only where an expression must follow: after "where
    // " they are, after "select a " they are not.
    if (prefix.empty() && !expression_token(token))
        return std::nullopt;
    return Completion { prefix, start, { CompletionContext::Expression {} } };
}

std::vector<std::string> statement_tables(
    std::string_view statement, const std::vector<std::string>& known)
{
    std::vector<std::string> out;
    bool after_keyword = false;
    for (auto w : words(statement)) {
        if (after_keyword) {
            if (const auto* k = find_known(after_last_dot(w), known);
                k && std::find(out.begin(), out.end(), *k) == out.end())
                out.push_back(*k);
        }
        // Set after the test above, so a keyword acts on the very next word and no further.
        after_keyword = takes_table(tarvo_base::text::ascii_lower(w));
    }
    return out;
}

std::optional<std::string> resolve_qualifier(
    std::string_view statement, std::string_view qualifier, const std::vector<std::string>& known)
{
    // A known name wins over an alias that is spelt the same.
    if (const auto* k = find_known(qualifier, known))
        return *k;
    auto w = words(statement);
    if (w.size() < 2)
        return std::nullopt;
    for (std::size_t i = 1; i + 1 < w.size(); ++i) {
        const auto* k = find_known(after_last_dot(w[i]), known);
        if (!k || !takes_table(tarvo_base::text::ascii_lower(w[i - 1])))
            continue;
        // In "FROM orders AS o" i is 1 and alias moves from 2 to 3, so "o" resolves to orders.
        std::size_t alias = i + 1;
        if (tarvo_base::text::ascii_lower(w[alias]) == "as") {
            if (alias + 1 >= w.size())
                continue;
            ++alias;
        }
        if (tarvo_base::text::iequals_ascii(w[alias], qualifier))
            return *k;
    }
    return std::nullopt;
}

} // namespace tarvo_db::sql_complete
