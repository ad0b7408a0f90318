/*
 * Resolves parsed key declarations against the table's columns and compares key and name lists.
 * Resolution fills in the column's own spelling and the effective collation, which gives a
 * declaration the same shape that captured_key_terms builds from index keys. key_terms_match can
 * then compare the two position by position.
 */
#include "db/sqlite/table_rebuild/keys.hpp"

#include <algorithm>

namespace tarvo_db_sqlite::table_rebuild {

using syntax::ascii_iequals;
using tarvo_base::fail;

DbResult<ResolvedKeyTerm> resolve_key_term(std::string const& table,
    std::vector<syntax::Column> const& columns, syntax::KeyTerm const& term)
{
    auto it = std::ranges::find_if(
        columns, [&](syntax::Column const& c) { return ascii_iequals(c.name, term.column); });
    if (it == columns.end())
        return fail(DbError::not_supported("SQLite rebuild catalog proof names unknown key column "
            + term.column + " on main." + table));
    // A COLLATE on the key term wins over the column's collation. Taking the name from the column
    // replaces the spelling used in the key clause.
    return ResolvedKeyTerm { it->name, term.collation.value_or(it->facts.collation),
        term.descending };
}

DbResult<ResolvedKeyDeclaration> resolve_key_declaration(std::string const& table,
    std::vector<syntax::Column> const& columns, syntax::KeyDeclaration declaration)
{
    // An empty list is refused here, because two empty lists would pass key_terms_match.
    if (declaration.terms.empty())
        return fail(
            DbError::not_supported(std::string("SQLite rebuild catalog proof found an empty ")
                + (declaration.unique ? "UNIQUE" : "PRIMARY KEY") + " on main." + table));
    ResolvedKeyDeclaration resolved { {}, declaration.unique, declaration.table_constraint };
    for (auto const& term : declaration.terms)
        resolved.terms.push_back(TRY(resolve_key_term(table, columns, term)));
    return resolved;
}

bool integer_primary_key_is_rowid_alias(ResolvedKeyDeclaration const& declaration,
    std::vector<syntax::Column> const& columns, std::vector<TableColumnCapture> const& captured)
{
    if (declaration.terms.size() != 1)
        return false;
    auto const& term = declaration.terms.front();
    // SQLite makes no rowid alias for a column written as INTEGER PRIMARY KEY DESC, but it does
    // for the table constraint PRIMARY KEY(id DESC), so the direction matters only for the column
    // form.
    if (term.descending && !declaration.table_constraint)
        return false;
    bool const in_catalog = std::ranges::any_of(captured, [&](TableColumnCapture const& c) {
        return ascii_iequals(c.name, term.column) && c.primary_key_position == 1
            && c.declared_type == "INTEGER";
    });
    bool const in_text = std::ranges::any_of(columns, [&](syntax::Column const& c) {
        return ascii_iequals(c.name, term.column) && c.facts.declared_type == "INTEGER"
            && c.primary_key_position == 1;
    });
    // Both the catalog and the parsed text must agree; evidence from one source alone is not
    // enough.
    return in_catalog && in_text;
}

std::vector<ResolvedKeyTerm> captured_key_terms(std::vector<IndexKeyCapture> const& keys)
{
    std::vector<ResolvedKeyTerm> terms;
    for (auto const& key : keys)
        terms.push_back({ key.column, key.collation, key.descending });
    return terms;
}

// Order is significant: (a, b) does not match (b, a). Direction must be equal, while names and
// collations ignore ASCII case.
bool key_terms_match(std::vector<ResolvedKeyTerm> const& a, std::vector<ResolvedKeyTerm> const& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!ascii_iequals(a[i].column, b[i].column) || a[i].descending != b[i].descending
            || !ascii_iequals(a[i].collation, b[i].collation))
            return false;
    }
    return true;
}

bool identifier_lists_match(std::vector<std::string> const& a, std::vector<std::string> const& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!ascii_iequals(a[i], b[i]))
            return false;
    }
    return true;
}

} // namespace tarvo_db_sqlite::table_rebuild
