/*
 * Decides whether a table can be rebuilt and, if so, packs all that execution needs into a plan
 * without writing to the database. The schema is captured twice, parsed and checked against the
 * request, and cases whose effects cannot be proved are refused. The CREATE TABLE text is then
 * rewritten and parsed again, so that the checks apply to the statement that will really run. A
 * row identity is chosen along the way, which leads the list of columns to copy. The capture stays
 * in the plan, because execution compares the live schema with it before changing anything.
 */
#include "db/sqlite/table_rebuild/rebuild_plan.hpp"

#include "db/sqlite/table_rebuild/expected_source.hpp"
#include "db/sqlite/table_rebuild/keys.hpp"
#include "db/sqlite/table_rebuild/semantic_proof.hpp"

#include <algorithm>

namespace tarvo_db_sqlite::table_rebuild {

using syntax::ascii_iequals;
using tarvo_base::fail;

namespace {

    // Planning refusals are reported as unsupported operations, distinct from failed queries.
    DbError refuse(std::string text)
    {
        return DbError::not_supported(std::move(text));
    }

    // Ignores ASCII case only, as SQLite does for identifiers: "Name" matches "NAME", but accented
    // letters must be identical.
    bool contains_ci(std::vector<std::string> const& names, std::string const& name)
    {
        return std::ranges::any_of(
            names, [&](std::string const& n) { return ascii_iequals(n, name); });
    }

    // Refuses if a view or trigger exists anywhere in main or temp, even one unrelated to the
    // table. Their bodies may mention the table and are not analysed here, so no exception can be
    // made for harmless ones.
    DbResult<void> reject_rebuild_global_objects(std::string const& table,
        std::vector<CatalogEntry> const& main_catalog,
        std::vector<CatalogEntry> const& temp_catalog)
    {
        auto is_global = [](CatalogEntry const& e) {
            return e.object_type == "trigger" || e.object_type == "view";
        };
        if (auto it = std::ranges::find_if(main_catalog, is_global); it != main_catalog.end())
            return fail(refuse("SQLite rebuild for main." + table
                + " rejects global main view or trigger " + it->name));
        if (std::ranges::any_of(temp_catalog, is_global))
            return fail(refuse("SQLite rebuild for main." + table
                + " rejects global main or temp view or trigger"));
        return {};
    }

    // Only main and temp may be present. An attached schema could hold objects that the captured
    // catalogs do not cover.
    DbResult<void> reject_rebuild_attachments(std::vector<DatabaseIdentity> const& databases)
    {
        if (std::ranges::any_of(databases,
                [](DatabaseIdentity const& d) { return d.name != "main" && d.name != "temp"; }))
            return fail(
                refuse("SQLite rebuild planning rejects connections with attached schemas"));
        return {};
    }

    // Stops the rebuild when a changed or dropped column takes part in a primary key, an index key
    // or a foreign key. Columns that are merely retained may do so, since their definitions are
    // not being altered.
    DbResult<void> reject_rebuild_dependencies(std::string const& table,
        std::vector<std::string> const& selected,
        std::vector<TableColumnCapture> const& target_columns,
        std::vector<IndexCapture> const& indexes,
        std::vector<ResolvedForeignKeyRelationship> const& relationships)
    {
        std::string const lead = "SQLite rebuild found known dependency: ";
        for (auto const& column : selected) {
            // Position 0 marks a column outside the primary key; members of a composite key count
            // from 1.
            if (std::ranges::any_of(target_columns, [&](TableColumnCapture const& c) {
                    return ascii_iequals(c.name, column) && c.primary_key_position != 0;
                }))
                return fail(refuse(lead + "primary key main." + table + "." + column));
            for (auto const& index : indexes) {
                if (std::ranges::any_of(index.keys,
                        [&](IndexKeyCapture const& k) { return ascii_iequals(k.column, column); }))
                    return fail(refuse(
                        lead + "index main." + index.name + " uses selected column " + column));
            }
            for (auto const& r : relationships) {
                // A column can matter on either side of a relationship. If orders.customer_id
                // references customers.id, changing customer_id in orders is caught as the child
                // side, and changing id in customers as the parent side.
                bool const child
                    = ascii_iequals(r.table, table) && contains_ci(r.from_columns, column);
                bool const parent
                    = ascii_iequals(r.referenced_table, table) && contains_ci(r.to_columns, column);
                if (!child && !parent)
                    continue;
                auto const detail = ascii_iequals(r.table, table)
                    ? "from main." + r.table + "." + column
                    : "from main." + r.table + " references main." + r.referenced_table + "."
                        + column;
                return fail(refuse(lead + "foreign key " + detail));
            }
        }
        return {};
    }

    // Makes sure the copy list can be used against the rewritten table: the identity comes first
    // and appears once, and each other name still exists as a column there.
    DbResult<void> validate_identity_after_rewrite(std::string const& table,
        std::string const& identity, syntax::CreateTable const& rewritten,
        RebuildCopyIntent const& intent)
    {
        // The emptiness test must precede front(), which is undefined on an empty vector.
        bool ok = intent.identity == identity && !intent.source_projection.empty()
            && intent.source_projection.front() == identity
            && intent.source_projection.size() == intent.replacement_projection.size();
        // Index 0 is left out because a hidden rowid is not a declared column. With id, a, b only
        // a and b are looked up; if the rewrite had lost b, the plan would be refused.
        for (std::size_t i = 1; ok && i < intent.source_projection.size(); ++i) {
            auto const& name = intent.source_projection[i];
            ok = !ascii_iequals(name, identity)
                && std::ranges::any_of(rewritten.columns,
                    [&](syntax::Column const& c) { return ascii_iequals(c.name, name); });
        }
        if (!ok)
            return fail(
                refuse("SQLite rebuild identity projection is not stable after rewrite for main."
                    + table));
        return {};
    }

} // namespace

// One capture takes several reads, and another connection may change the schema between them. Two
// equal captures in a row are required before planning trusts the picture; on a mismatch the user
// has to refresh.
DbResult<RebuildObservation> capture_rebuild_observation(sqlite3* db, std::string const& table)
{
    auto first = TRY(capture_rebuild_observation_once(db, table));
    auto second = TRY(capture_rebuild_observation_once(db, table));
    if (!(first == second))
        return fail(refuse("SQLite rebuild source changed during planning for main." + table
            + "; refresh the preview"));
    return first;
}

// Picks the name through which a row keeps its rowid across the copy. A primary key column that
// aliases the rowid is preferred, then a rowid name not hidden by a real column. With neither,
// rows could not be paired reliably and the rebuild is refused.
DbResult<std::string> rebuild_identity(std::string const& table,
    std::vector<TableColumnCapture> const& target_columns, syntax::CreateTable const& parsed,
    std::vector<std::string> const& rowid_aliases)
{
    std::vector<ResolvedKeyDeclaration> declarations;
    // Each key declaration is resolved, including UNIQUE ones, so a declaration that cannot be
    // resolved ends planning even if it would not supply the identity.
    for (auto& declaration : parsed.key_declarations())
        declarations.push_back(
            TRY(resolve_key_declaration(table, parsed.columns, std::move(declaration))));
    std::vector<TableColumnCapture const*> primary;
    for (auto const& c : target_columns) {
        if (c.primary_key_position != 0)
            primary.push_back(&c);
    }
    // A composite key cannot alias the rowid, so only a single primary key column is considered.
    if (primary.size() == 1 && primary.front()->primary_key_position == 1) {
        for (auto const& d : declarations) {
            // Skips UNIQUE declarations and leaves the final word to the alias check, because a
            // primary key of another type, such as TEXT, is separate from the rowid.
            if (!d.unique && d.terms.size() == 1
                && ascii_iequals(d.terms.front().column, primary.front()->name)
                && integer_primary_key_is_rowid_alias(d, parsed.columns, target_columns))
                return primary.front()->name;
        }
    }
    // A declared column shadows a rowid name. If the table has a column called rowid, that alias
    // would read the user's data, so the next free one is used. An empty list ends in the refusal
    // below.
    for (auto const& alias : rowid_aliases) {
        if (std::ranges::none_of(target_columns,
                [&](TableColumnCapture const& c) { return ascii_iequals(c.name, alias); }))
            return alias;
    }
    return fail(refuse("SQLite rebuild for main." + table
        + " requires an INTEGER PRIMARY KEY or accessible hidden rowid"));
}

// Runs the checks in order and stops at the first refusal, so nothing is built for a table that
// fails. The state and cancel flag are only passed on to the plan.
DbResult<std::unique_ptr<RebuildPlan>> prepare_rebuild_plan(sqlite3* db,
    std::shared_ptr<driver::SqliteConnectionState> state, CancelFlag cancel_flag,
    TableAlterRequest const& request, syntax::RebuildChanges changes)
{
    auto const& table = request.table;
    auto observation = TRY(capture_rebuild_observation(db, table));
    auto parsed = syntax::parse_create_table(observation.table_sql);
    if (!parsed)
        return fail(refuse(
            "SQLite rebuild cannot safely reconstruct main." + table + ": " + parsed.error()));
    // Changed and dropped columns are joined because the existence and dependency checks treat
    // both alike.
    std::vector<std::string> selected;
    for (auto const& change : changes.column_changes)
        selected.push_back(change.name);
    selected.insert(selected.end(), changes.dropped_columns.begin(), changes.dropped_columns.end());
    auto const& target = observation.target_columns;
    // Looks at the whole table, not just the selected columns: a generated column cannot be the
    // target of an INSERT, so the plain copy would not work.
    if (auto hidden
        = std::ranges::find_if(target, [](TableColumnCapture const& c) { return c.hidden != 0; });
        hidden != target.end())
        return fail(refuse("SQLite rebuild for main." + table
            + " rejects hidden or generated column " + hidden->name));
    // A misspelled name would otherwise match no dependency and pass those checks unnoticed.
    for (auto const& name : selected) {
        if (std::ranges::none_of(
                target, [&](TableColumnCapture const& c) { return ascii_iequals(c.name, name); }))
            return fail(
                refuse("SQLite rebuild cannot find selected column " + name + " on main." + table));
    }
    TRY(validate_expected_source(table, selected, request.expected_columns, target));
    // The parsed text and the metadata SQLite reports must agree, since the rewrite relies on the
    // parser's reading of the table.
    TRY(validate_parsed_table_metadata(table, *parsed, target));
    TRY(validate_rebuild_index_metadata(table, *parsed, target, observation.indexes));
    auto relationships = TRY(resolve_foreign_key_relationships(
        table, observation.tables, observation.foreign_key_details));
    TRY(validate_parsed_foreign_keys(table, *parsed, relationships));
    TRY(reject_rebuild_global_objects(table, observation.main_catalog, observation.temp_catalog));
    TRY(reject_rebuild_attachments(observation.databases));
    // The rebuild runs with enforcement off, and violations that already exist could not be told
    // apart from ones it caused.
    if (observation.foreign_key_violation)
        return fail(refuse("SQLite rebuild for main." + table
            + " rejects pre-existing foreign key violation in main."
            + *observation.foreign_key_violation));
    TRY(reject_rebuild_dependencies(table, selected, target, observation.indexes, relationships));
    // Needed for the list of rowid names, which the column capture does not carry.
    auto meta = std::ranges::find_if(observation.tables,
        [&](TableMetadataCapture const& t) { return ascii_iequals(t.name, table); });
    if (meta == observation.tables.end())
        return fail(
            refuse("SQLite rebuild planning cannot find captured metadata for main." + table));
    auto identity = TRY(rebuild_identity(table, target, *parsed, meta->rowid_aliases));
    // For a table named orders this gives "__torvane_rebuild_orders".
    auto const replacement_name = "__torvane_rebuild_" + table;
    // Searches all captured catalog entries, not just tables, because tables, indexes and views
    // share one namespace. A name taken later is found when execution compares the catalog again.
    if (std::ranges::any_of(observation.main_catalog,
            [&](CatalogEntry const& e) { return ascii_iequals(e.name, replacement_name); }))
        return fail(refuse("SQLite rebuild replacement name main." + replacement_name
            + " collides with an existing catalog object"));
    auto replacement_sql = syntax::rewrite_rebuild(
        *parsed, changes.column_changes, changes.dropped_columns, replacement_name);
    if (!replacement_sql)
        return fail(refuse(
            "SQLite rebuild cannot reconstruct main." + table + ": " + replacement_sql.error()));
    // Reads the generated SQL back, so the proofs below rest on what it says and not on what the
    // rewrite intended.
    auto rewritten = syntax::parse_create_table(*replacement_sql);
    if (!rewritten)
        return fail(
            refuse("SQLite rebuild cannot validate reconstructed foreign key source for main."
                + table + ": " + rewritten.error()));
    // Foreign key declarations must come through the rewrite unchanged; selected columns that take
    // part in one were refused earlier.
    if (parsed->foreign_key_declaration_sources() != rewritten->foreign_key_declaration_sources())
        return fail(refuse(
            "SQLite rebuild catalog proof cannot preserve foreign key source for main." + table));
    // Compares columns before and after, so that the requested changes are the only differences
    // accepted.
    TRY(validate_rebuild_semantic_delta(table, parsed->columns, rewritten->columns, changes));
    // Keeps the original column order, without dropped columns and without the identity, which
    // would otherwise be copied twice. Columns id, a, b, c with b dropped and identity id leave a,
    // c. When the identity is a hidden rowid, no column is left out on its account.
    std::vector<std::string> retained;
    for (auto const& column : parsed->columns) {
        if (!contains_ci(changes.dropped_columns, column.name)
            && !ascii_iequals(column.name, identity))
            retained.push_back(column.name);
    }
    auto intent = RebuildCopyIntent::make(identity, retained);
    TRY(validate_identity_after_rewrite(table, identity, *rewritten, intent));
    TableAlterPreview preview;
    preview.statements = lifecycle_preview_statements(
        table, replacement_name, *replacement_sql, intent, observation.indexes);
    preview.notes = {
        "NOT EXECUTABLE: driver-managed illustrative lifecycle intent only; do not submit preview "
        "statements as apply SQL.",
        "Preparation remains read-only; driver-managed execution validates and copies data with "
        "exact "
        "streamed ValueRef comparison."
    };
    preview.rebuilds_table = preview.second_flag = preview.third_flag = true;
    std::vector<std::string> index_statements;
    // Indexes that SQLite creates for UNIQUE or PRIMARY KEY constraints have no SQL text. They
    // come back with the new CREATE TABLE, so only explicit ones need a statement.
    for (auto const& index : observation.indexes) {
        if (index.sql)
            index_statements.push_back(*index.sql);
    }
    // The moves come last because the preview and all checks read these values. After this line
    // target and meta refer into a moved-from observation and must not be used.
    RebuildCapture capture { std::move(observation), std::move(*replacement_sql),
        RebuildExpectedFacts { std::move(changes), std::move(retained), std::move(identity),
            std::move(index_statements), std::move(relationships) },
        replacement_name, std::move(intent) };
    return std::make_unique<RebuildPlan>(
        std::move(capture), std::move(preview), std::move(state), std::move(cancel_flag));
}

} // namespace tarvo_db_sqlite::table_rebuild
