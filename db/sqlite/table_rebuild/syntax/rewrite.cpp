/*
 * Produces the replacement CREATE TABLE text in up to three stages: column changes, then drops,
 * then the new table name. Each stage collects byte-range edits against one parsed table, splices
 * them into that table's text and parses the result, so the next stage works with offsets that
 * match the text it edits. Offsets from one stage must not be used on the text of another. The
 * first failure ends the rewrite and comes back as a message.
 */
#include "db/sqlite/table_rebuild/syntax/rewrite.hpp"

#include "db/core/sql/dialect.hpp"

#include <algorithm>
#include <set>

namespace tarvo_db_sqlite::table_rebuild::syntax {

using tarvo_base::fail;

namespace {

    // Offsets refer to the text before any edit. An empty range makes this an insertion, an empty
    // text makes it a deletion.
    struct Edit {
        Range range;
        std::string text;
    };

    bool is_space(char c)
    {
        return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    }

    // Widens a deletion to the left so that the gap before a clause goes with it. In "CREATE TABLE
    // t (a INT NOT NULL)" the clause starts at 22 and the result is 21, the end of INT, which
    // leaves "(a INT)" with no stray space.
    std::size_t back_over_space(std::string_view sql, std::size_t start)
    {
        while (start > 0 && is_space(sql[start - 1]))
            --start;
        return start;
    }

    // Expects edits sorted by start and free of overlap. Working from the back keeps the offsets
    // of the earlier edits valid, because a replacement shifts only the bytes after it. Of two
    // insertions at one offset, the one listed first ends up first in the text.
    std::string apply_edits(std::string text, std::vector<Edit> const& edits)
    {
        for (auto it = edits.rbegin(); it != edits.rend(); ++it)
            text.replace(it->range.start, it->range.end - it->range.start, it->text);
        return text;
    }

    SyntaxResult<void> check_fragment_type(std::string const& type)
    {
        auto const tokens = TRY(tokenize(type));
        // An empty or all-space fragment gives no tokens. It is refused here, since splicing it in
        // would delete the type.
        if (tokens.empty())
            return fail(
                std::string("clearing a declared type is outside the bounded rebuild grammar"));
        Cursor cursor(type, tokens);
        TRY(parse_type(cursor));
        // Tokens left over after the type would spill into the column definition as extra clauses,
        // so the fragment must end where the type ends.
        if (!cursor.at_end())
            return fail(std::string("declared type must consume the complete fragment"));
        return {};
    }

    SyntaxResult<void> check_fragment_default(std::string const& text)
    {
        auto const tokens = TRY(tokenize(text));
        Cursor cursor(text, tokens);
        TRY(parse_default_atom(cursor));
        // For "1 e5" the atom ends after 1 and e5 is left unread, so the fragment is refused
        // before it can reach the column's clauses.
        if (!cursor.at_end())
            return fail(std::string("DEFAULT must contain exactly one bounded atom"));
        return {};
    }

    // Only appends to the edit list; the table's text stays as it is. An unset type, an unset
    // nullability and KeepDefault each add no edit.
    SyntaxResult<void> change_edits(
        CreateTable const& table, ColumnChange const& change, std::vector<Edit>& edits)
    {
        std::string_view const sql = table.sql;
        auto it = std::ranges::find_if(
            table.columns, [&](Column const& c) { return ascii_iequals(c.name, change.name); });
        if (it == table.columns.end())
            return fail("selected column " + debug_quoted(change.name) + " is not in CREATE TABLE");
        Column const& column = *it;
        if (change.new_type) {
            TRY(check_fragment_type(*change.new_type));
            if (!column.type_range)
                return fail(
                    "column " + debug_quoted(change.name) + " has no replaceable declared type");
            edits.push_back({ *column.type_range, *change.new_type });
        }
        // An unset optional equals neither true nor false, so both branches are skipped for it. A
        // column already in the requested state gets no edit either.
        if (change.nullable == false && !column.not_null_range) {
            bool const has_clauses = column.clauses_range.start != column.clauses_range.end;
            auto const at = column.clauses_range.start;
            // The space goes on the side facing the existing text: "a INT" becomes "a INT NOT
            // NULL", while "a INT DEFAULT 0" becomes "a INT NOT NULL DEFAULT 0". This relies on
            // the clause range starting at the first clause.
            edits.push_back({ { at, at }, has_clauses ? "NOT NULL " : " NOT NULL" });
        } else if (change.nullable == true && column.not_null_range) {
            edits.push_back({ { back_over_space(sql, column.not_null_range->start),
                                  column.not_null_range->end },
                "" });
        }
        if (std::holds_alternative<RemoveDefault>(change.new_default)) {
            // Unlike a nullability request that is already met, removing a default the column
            // lacks is an error.
            if (!column.default_range)
                return fail(
                    "column " + debug_quoted(change.name) + " has no default clause to remove");
            edits.push_back(
                { { back_over_space(sql, column.default_range->start), column.default_range->end },
                    "" });
        } else if (auto const* set = std::get_if<SetDefault>(&change.new_default)) {
            TRY(check_fragment_default(set->text));
            // With a default present only its value is swapped and the keyword stays, so "DEFAULT
            // (0)" set to 5 reads "DEFAULT 5". Otherwise a whole clause is appended after the last
            // one.
            if (column.default_value_range) {
                edits.push_back({ *column.default_value_range, set->text });
            } else {
                auto const at = column.clauses_range.end;
                edits.push_back({ { at, at }, " DEFAULT " + set->text });
            }
        }
        return {};
    }

    SyntaxResult<CreateTable> apply_column_changes(
        CreateTable const& source, std::vector<ColumnChange> const& changes)
    {
        std::vector<Edit> edits;
        for (auto const& change : changes)
            TRY(change_edits(source, change, edits));
        // The sort must be stable. On a column without clauses, NOT NULL and DEFAULT are both
        // inserted at the same offset, and keeping their order yields " NOT NULL DEFAULT 0".
        std::ranges::stable_sort(
            edits, [](Edit const& a, Edit const& b) { return a.range.start < b.range.start; });
        // Comparing neighbours is enough once the list is sorted. Touching ranges pass: a type at
        // [18, 21) and an insertion at 21 can go together. Two new types for one column share a
        // start and are refused.
        for (std::size_t i = 1; i < edits.size(); ++i) {
            if (edits[i].range.start < edits[i - 1].range.end)
                return fail(
                    std::string("selected changes overlap in the bounded CREATE TABLE source"));
        }
        // Parsing catches what the overlap check lets through, such as two changes that both
        // insert NOT NULL at one offset; the doubled clause is refused by the grammar.
        auto edited = TRY(parse_create_table(apply_edits(source.sql, edits)));
        if (edited.columns.size() != source.columns.size())
            return fail(std::string("selected change would alter the table column count"));
        return edited;
    }

    SyntaxResult<CreateTable> apply_drops(
        CreateTable const& table, std::vector<std::string> const& dropped)
    {
        std::set<std::string> seen;
        std::vector<bool> marked(table.columns.size(), false);
        for (auto const& name : dropped) {
            // Names are compared in lower case, so "Id" and "ID" count as the same column given
            // twice.
            if (!seen.insert(ascii_lower(name)).second)
                return fail("selected column " + debug_quoted(name) + " is repeated");
            auto it = std::ranges::find_if(
                table.columns, [&](Column const& c) { return ascii_iequals(c.name, name); });
            if (it == table.columns.end())
                return fail("selected column " + debug_quoted(name) + " is not in CREATE TABLE");
            marked[static_cast<std::size_t>(it - table.columns.begin())] = true;
        }
        if (std::ranges::all_of(marked, [](bool m) { return m; }))
            return fail(std::string("rebuild must retain at least one stored column"));
        std::vector<Edit> edits;
        // Neighbouring dropped columns are merged into one edit, because their own removal ranges
        // can share a comma. In "(a INT, b TEXT, c BLOB)" a takes [16, 23) and b takes [21, 29).
        // The edits come out in text order, so no sort is needed.
        for (std::size_t i = 0; i < marked.size();) {
            if (!marked[i]) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < marked.size() && marked[j])
                ++j;
            if (i == 0) {
                if (j >= table.columns.size())
                    return fail(std::string("rebuild cannot remove every stored column"));
                // A run at the front has no comma before it, so it is cut up to the first kept
                // column: dropping a and b above removes [16, 31) and leaves "(c BLOB)".
                edits.push_back({ { table.columns[0].definition_range.start,
                                      table.columns[j].definition_range.start },
                    "" });
            } else {
                // A later run takes the comma before it and stops at its last definition: dropping
                // b and c removes [21, 37) and leaves "(a INT)".
                edits.push_back({ { table.columns[i].removal_range.start,
                                      table.columns[j - 1].definition_range.end },
                    "" });
            }
            i = j;
        }
        // Table constraints are not edited here, so the parse has to refuse a text whose PRIMARY
        // KEY still names a dropped column.
        return parse_create_table(apply_edits(table.sql, edits));
    }

} // namespace

SyntaxResult<std::string> rename_table(CreateTable const& table, std::string_view replacement_name)
{
    if (replacement_name.empty())
        return fail(std::string("rebuild replacement table name is empty"));
    std::string text = table.sql;
    text.replace(table.name_range.start, table.name_range.end - table.name_range.start,
        "main." + tarvo_db_core::sql::quote_double_quoted_identifier(replacement_name));
    // The parse serves only as a check; its result is dropped and the text itself is returned.
    TRY(parse_create_table(text));
    return text;
}

SyntaxResult<std::string> rewrite_rebuild(CreateTable const& source,
    std::vector<ColumnChange> const& changes, std::vector<std::string> const& dropped,
    std::string_view replacement_name)
{
    // Stays empty until a stage has run, which lets the drops start from either the edited table
    // or the source.
    std::optional<CreateTable> current;
    if (!changes.empty())
        current = TRY(apply_column_changes(source, changes));
    // Drops run on the newly parsed table because the column changes may have moved every later
    // offset.
    if (!dropped.empty())
        current = TRY(apply_drops(current ? *current : source, dropped));
    if (!current)
        current = TRY(parse_create_table(source.sql));
    return rename_table(*current, replacement_name);
}

} // namespace tarvo_db_sqlite::table_rebuild::syntax
