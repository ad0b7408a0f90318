/*
 * Compares the column facts a caller expects with those captured from SQLite and returns an error
 * at the first mismatch. Names are paired without regard to ASCII case, and a type or nullability
 * the caller left unset is not compared. Types and defaults pass through normalizers first, so
 * that letter case or outer parentheses around a keyword do not count as a change. A normalizer
 * returns nullopt for text it does not handle, and the comparison then rests on exact equality.
 */
#include "db/sqlite/table_rebuild/expected_source.hpp"

#include "db/sqlite/table_rebuild/syntax/tokens.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace tarvo_db_sqlite::table_rebuild {

using syntax::ascii_iequals;
using tarvo_base::fail;

namespace {

    bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }

    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && is_space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && is_space(text.back()))
            text.remove_suffix(1);
        return text;
    }

    // NoDefaultExpectation accepts whatever the column has, ExpectNoDefault accepts only a column
    // without a default, and ExpectDefault needs a default text to compare with. A column with no
    // default therefore does not match an expected text of NULL.
    bool defaults_match(
        std::optional<std::string> const& actual, DefaultExpectation const& expected)
    {
        if (std::holds_alternative<NoDefaultExpectation>(expected))
            return true;
        if (!actual)
            return std::holds_alternative<ExpectNoDefault>(expected);
        auto const* text = std::get_if<ExpectDefault>(&expected);
        if (text == nullptr)
            return false;
        // An actual (current_date) and an expected CURRENT_DATE both become CURRENT_DATE and
        // match. For 0 against (0) both results are nullopt, so the exact comparison below decides
        // and they differ.
        auto const a = normalize_keyword_default(*actual);
        auto const b = normalize_keyword_default(text->text);
        if (a && b && *a == *b)
            return true;
        return *actual == text->text;
    }

    bool types_match(std::string const& actual, std::string const& expected)
    {
        if (actual == expected)
            return true;
        auto const a = normalize_type_name(actual);
        auto const b = normalize_type_name(expected);
        // Both results must hold a value first: two nullopts would compare equal and let unrelated
        // types match.
        return a && b && *a == *b;
    }

} // namespace

std::optional<std::string> normalize_type_name(std::string_view text)
{
    text = trim(text);
    if (text.empty())
        return std::nullopt;
    std::string out;
    // Holds back whitespace until the next kept character, so a run of it becomes one space. A
    // space before a parenthesis also survives: "varchar  (10)" gives VARCHAR (10), which is not
    // equal to VARCHAR(10).
    bool pending = false;
    for (char c : text) {
        if (is_space(c)) {
            pending = true;
            continue;
        }
        bool const letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool const digit = c >= '0' && c <= '9';
        // One character outside this set, such as a quote or underscore, rejects the whole name;
        // skipping it could make two different types look equal.
        if (!letter && !digit && c != '(' && c != ')' && c != ',')
            return std::nullopt;
        if (pending && !out.empty())
            out.push_back(' ');
        pending = false;
        out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<std::string> outer_parenthesized(std::string_view text)
{
    text = trim(text);
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        return std::nullopt;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')') {
            if (depth == 0)
                return std::nullopt;
            // Depth may return to zero only at the last character. In (a)+(b) it does so at index
            // 2 of 7 characters, so the first and last parentheses are not a pair.
            if (--depth == 0 && i + 1 != text.size())
                return std::nullopt;
        }
    }
    if (depth != 0)
        return std::nullopt;
    return std::string(text.substr(1, text.size() - 2));
}

std::optional<std::string> normalize_keyword_default(std::string_view text)
{
    std::string current(trim(text));
    // Each pass removes two parentheses, so the loop ends: ((null)) becomes (null), then null.
    while (auto inner = outer_parenthesized(current))
        current = std::string(trim(*inner));
    if (current.empty())
        return std::nullopt;
    auto const upper = syntax::ascii_upper(current);
    static constexpr std::array keywords { "NULL", "TRUE", "FALSE", "CURRENT_TIME", "CURRENT_DATE",
        "CURRENT_TIMESTAMP" };
    if (std::ranges::find(keywords, upper) == keywords.end())
        return std::nullopt;
    return upper;
}

DbResult<void> validate_expected_source(std::string const& table,
    std::vector<std::string> const& selected, std::vector<TableAlterExpectedColumn> const& expected,
    std::vector<TableColumnCapture> const& columns)
{
    auto not_unique = [&](std::string const& name) {
        return DbError::not_supported("SQLite expected source column " + name
            + " is not a unique selected column on main." + table);
    };
    if (expected.empty())
        return {};
    if (selected.empty())
        return fail(not_unique(expected.front().name));
    std::set<std::string> seen;
    for (auto const& column : expected) {
        // Keyed by the lower-case name, so expectations for Id and ID count as duplicates and are
        // refused.
        if (!seen.insert(syntax::ascii_lower(column.name)).second)
            return fail(not_unique(column.name));
        if (std::ranges::none_of(
                selected, [&](std::string const& s) { return ascii_iequals(s, column.name); }))
            return fail(not_unique(column.name));
        auto actual = std::ranges::find_if(columns,
            [&](TableColumnCapture const& c) { return ascii_iequals(c.name, column.name); });
        if (actual == columns.end())
            return fail(DbError::not_supported(
                "SQLite expected source column " + column.name + " is missing from main." + table));
        bool const matches
            = (!column.declared_type || types_match(actual->declared_type, *column.declared_type))
            && (!column.nullable || *column.nullable == actual->nullable)
            && defaults_match(actual->default_sql, column.default_value);
        if (!matches)
            return fail(DbError::not_supported("SQLite expected source values for main." + table
                + "." + column.name + " no longer match; refresh the preview"));
    }
    return {};
}

} // namespace tarvo_db_sqlite::table_rebuild
