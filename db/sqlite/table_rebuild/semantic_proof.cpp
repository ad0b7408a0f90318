/*
 * Compares two parsed column lists and accepts the second only if it equals the first after the
 * requested drops and column edits. The source columns that survive the drops are first paired
 * with the candidate by position and name. Each survivor's facts are then copied, the requested
 * edits are applied to that copy, and the result must equal the candidate's facts. The first
 * mismatch ends the check with a not-supported error.
 */
#include "db/sqlite/table_rebuild/semantic_proof.hpp"

#include <algorithm>

namespace tarvo_db_sqlite::table_rebuild {

using syntax::ascii_iequals;
using tarvo_base::fail;

namespace {

    // Working copy of the comparable parts of a Column. It leaves out the clause and definition
    // ranges, which can shift when text is edited although the meaning stays the same.
    struct Facts {
        syntax::ColumnFacts facts;
        bool nullable = true;
        unsigned primary_key_position = 0;
        bool primary_key_descending = false;
        bool unique = false;
    };

    Facts facts_of(syntax::Column const& c)
    {
        return { c.facts, c.nullable, c.primary_key_position, c.primary_key_descending, c.unique };
    }

    bool references_match(std::optional<syntax::ForeignKeyFacts> const& a,
        std::optional<syntax::ForeignKeyFacts> const& b)
    {
        // Two absent references match, while one present and one absent do not. The table name
        // ignores ASCII case, but the column lists compare exactly, and an omitted referenced list
        // differs from a written one.
        if (!a || !b)
            return !a && !b;
        return a->columns == b->columns && ascii_iequals(a->referenced_table, b->referenced_table)
            && a->referenced_columns == b->referenced_columns && a->on_delete == b->on_delete
            && a->on_update == b->on_update && a->deferrable == b->deferrable;
    }

    bool column_facts_match(Facts const& a, Facts const& b)
    {
        // The type and default are source text, so INT against int counts as a difference.
        return ascii_iequals(a.facts.name, b.facts.name)
            && a.facts.declared_type == b.facts.declared_type && a.nullable == b.nullable
            && a.facts.default_value == b.facts.default_value
            && a.facts.collation == b.facts.collation
            && a.primary_key_position == b.primary_key_position
            && a.primary_key_descending == b.primary_key_descending && a.unique == b.unique
            && references_match(a.facts.references, b.facts.references);
    }

} // namespace

DbResult<void> validate_rebuild_semantic_delta(std::string const& table,
    std::vector<syntax::Column> const& source, std::vector<syntax::Column> const& candidate,
    syntax::RebuildChanges const& changes)
{
    std::vector<syntax::Column const*> retained;
    for (auto const& column : source) {
        bool const dropped = std::ranges::any_of(changes.dropped_columns,
            [&](std::string const& d) { return ascii_iequals(d, column.name); });
        if (!dropped)
            retained.push_back(&column);
    }
    // Unequal lengths clear the flag before the loop starts, so candidate[k] stays in range here
    // and in the loop below.
    bool same_names = retained.size() == candidate.size();
    for (std::size_t k = 0; same_names && k < retained.size(); ++k)
        same_names = ascii_iequals(retained[k]->name, candidate[k].name);
    if (!same_names)
        return fail(DbError::not_supported(
            "SQLite rebuild semantic proof changed retained column order or names for main."
            + table));
    for (std::size_t k = 0; k < retained.size(); ++k) {
        auto const& r = *retained[k];
        auto expected = facts_of(r);
        auto change = std::ranges::find_if(changes.column_changes,
            [&](syntax::ColumnChange const& c) { return ascii_iequals(c.name, r.name); });
        if (change == changes.column_changes.end()) {
            if (!column_facts_match(expected, facts_of(candidate[k])))
                return fail(DbError::not_supported(
                    "SQLite rebuild semantic proof changed unselected declaration facts for main."
                    + table + "." + r.name));
            continue;
        }
        // The edits go onto the expected copy, not the candidate. If the old default is 5 and
        // SetDefault carries 7, a candidate still showing 5 fails. A new_default holding neither
        // alternative keeps the old value.
        if (change->new_type)
            expected.facts.declared_type = change->new_type;
        if (std::holds_alternative<syntax::RemoveDefault>(change->new_default))
            expected.facts.default_value.reset();
        else if (auto const* set = std::get_if<syntax::SetDefault>(&change->new_default))
            expected.facts.default_value = set->text;
        if (change->nullable)
            expected.nullable = *change->nullable;
        if (!column_facts_match(expected, facts_of(candidate[k])))
            return fail(DbError::not_supported(
                "SQLite rebuild semantic proof cannot establish only the requested delta for main."
                + table + "." + r.name));
    }
    return {};
}

} // namespace tarvo_db_sqlite::table_rebuild
