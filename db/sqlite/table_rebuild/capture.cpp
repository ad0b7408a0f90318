#include "db/sqlite/table_rebuild/capture.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/sqlite/driver/client.hpp"
#include "db/sqlite/table_rebuild/detail/rows.hpp"
#include "db/sqlite/table_rebuild/syntax/tokens.hpp"

#include <algorithm>
#include <array>

namespace tarvo_db_sqlite::table_rebuild {

using syntax::ascii_iequals;
using tarvo_base::fail;

using detail::for_each_row;
using detail::Prefixes;
using detail::read_failure;
using detail::same;

namespace {

    // Reads the first column of the first row; the last argument ends the query after that row.
    // The optional tells a query without rows, which is an error here, from a real 0.
    DbResult<std::int64_t> first_int(sqlite3* db, std::string const& sql, std::string const& prefix)
    {
        std::optional<std::int64_t> value;
        CHECK_ROWS(for_each_row(
            db, sql, same(prefix),
            [&](Statement& stmt) -> SqliteResult<void> {
                value = TRY(stmt.int_at(0));
                return {};
            },
            true));
        if (!value)
            return fail(read_failure(prefix, SqliteFailure::library("Query returned no rows")));
        return *value;
    }

    DbResult<std::vector<CatalogEntry>> capture_catalog(
        sqlite3* db, std::string const& from, Prefixes const& p)
    {
        std::vector<CatalogEntry> entries;
        // Names starting with sqlite_ in any letter case belong to SQLite itself, automatic
        // indexes among them, and stay out; capture_index_metadata relies on that. A LIKE pattern
        // would need an escape, as its underscore matches any character. The from text goes in
        // unquoted and must be a constant.
        auto const sql = "SELECT type, name, tbl_name, sql FROM " + from
            + " WHERE substr(lower(name), 1, 7) <> 'sqlite_' ORDER BY type, name, tbl_name";
        CHECK_ROWS(for_each_row(db, sql, p, [&](Statement& stmt) -> SqliteResult<void> {
            entries.push_back({ TRY(stmt.text_at(0)), TRY(stmt.text_at(1)), TRY(stmt.text_at(2)),
                TRY(stmt.optional_text_at(3)) });
            return {};
        }));
        return entries;
    }

    bool is_temp(std::string const& name)
    {
        return ascii_iequals(name, "temp");
    }

    DbResult<SchemaVersion> schema_version_of(sqlite3* db, std::string const& name)
    {
        auto const version = TRY(first_int(db,
            "PRAGMA " + tarvo_db_core::sql::quote_double_quoted_identifier(name)
                + ".schema_version",
            "could not read SQLite schema version: "));
        return SchemaVersion { name, version };
    }

    void sort_versions(std::vector<SchemaVersion>& versions)
    {
        std::ranges::stable_sort(versions, {}, &SchemaVersion::schema);
    }

} // namespace

DbResult<std::vector<CatalogEntry>> capture_main_catalog(sqlite3* db)
{
    return capture_catalog(db, "main.sqlite_master",
        { "could not inspect SQLite catalog: ", "could not read SQLite catalog: ",
            "could not decode SQLite catalog: " });
}

DbResult<std::vector<CatalogEntry>> capture_temp_catalog(sqlite3* db)
{
    return capture_catalog(db, "temp.sqlite_temp_master",
        { "could not inspect temp catalog: ", "could not read temp catalog: ",
            "could not decode temp catalog: " });
}

DbResult<std::vector<DatabaseIdentity>> capture_database_identities(sqlite3* db)
{
    std::vector<DatabaseIdentity> databases;
    CHECK_ROWS(for_each_row(db, "PRAGMA database_list",
        { "could not list SQLite schemas: ", "could not read SQLite schemas: ",
            "could not decode SQLite schemas: " },
        [&](Statement& stmt) -> SqliteResult<void> {
            auto const seq = TRY(stmt.int_at(0));
            auto name = TRY(stmt.text_at(1));
            auto file = TRY(stmt.text_at(2));
            databases.push_back({ std::move(name), std::move(file), seq });
            return {};
        }));
    std::ranges::stable_sort(databases, {}, &DatabaseIdentity::name);
    return databases;
}

DbResult<std::vector<SchemaVersion>> capture_schema_versions(sqlite3* db)
{
    std::vector<std::string> names;
    CHECK_ROWS(for_each_row(db, "PRAGMA database_list",
        { "could not list SQLite schemas: ", "could not read SQLite schemas: ",
            "could not decode SQLite schema: " },
        [&](Statement& stmt) -> SqliteResult<void> {
            names.push_back(TRY(stmt.text_at(1)));
            return {};
        }));
    std::vector<SchemaVersion> versions;
    for (auto const& name : names) {
        if (!is_temp(name))
            versions.push_back(TRY(schema_version_of(db, name)));
    }
    sort_versions(versions);
    return versions;
}

// Takes the schema names from a list already captured instead of asking for it again, so that
// versions and identities describe the same set of databases. The temp schema is left out, as in
// capture_schema_versions.
DbResult<std::vector<SchemaVersion>> capture_rebuild_schema_versions(
    sqlite3* db, std::vector<DatabaseIdentity> const& databases)
{
    std::vector<SchemaVersion> versions;
    for (auto const& database : databases) {
        if (!is_temp(database.name))
            versions.push_back(TRY(schema_version_of(db, database.name)));
    }
    sort_versions(versions);
    return versions;
}

DbResult<std::int64_t> pragma_flag(sqlite3* db, std::string const& name)
{
    return first_int(db, "PRAGMA " + name, "could not read SQLite PRAGMA " + name + ": ");
}

DbResult<ConnectionSettingsCapture> capture_native_connection_settings(sqlite3* db)
{
    ConnectionSettingsCapture s;
    s.foreign_keys = TRY(pragma_flag(db, "foreign_keys"));
    s.writable_schema = TRY(pragma_flag(db, "writable_schema"));
    s.legacy_alter_table = TRY(pragma_flag(db, "legacy_alter_table"));
    s.ignore_check_constraints = TRY(pragma_flag(db, "ignore_check_constraints"));
    s.defer_foreign_keys = TRY(pragma_flag(db, "defer_foreign_keys"));
    // These four must be off, and the first one found on is named in the refusal. writable_schema
    // permits direct edits of the catalog, legacy_alter_table changes how a rename treats
    // references in triggers and views, ignore_check_constraints lets rows break CHECK rules, and
    // defer_foreign_keys puts foreign key errors off until commit. foreign_keys is not in the
    // list: either value passes and is only recorded.
    std::array<std::pair<char const*, std::int64_t>, 4> const unsafe { {
        { "writable_schema", s.writable_schema },
        { "legacy_alter_table", s.legacy_alter_table },
        { "ignore_check_constraints", s.ignore_check_constraints },
        { "defer_foreign_keys", s.defer_foreign_keys },
    } };
    for (auto const& [name, value] : unsafe) {
        if (value != 0)
            return fail(DbError::not_supported(
                std::string("SQLite native DROP planning rejects unsafe connection setting ")
                + name));
    }
    return s;
}

// An unknown table gives an empty list, not an error, so a caller that needs the table has to test
// for it. table_xinfo is used rather than table_info because it also lists hidden and generated
// columns, which the hidden field marks.
DbResult<std::vector<TableColumnCapture>> table_columns(sqlite3* db, std::string const& table)
{
    std::vector<TableColumnCapture> columns;
    CHECK_ROWS(for_each_row(db,
        "PRAGMA main.table_xinfo(" + tarvo_db_core::sql::quote_double_quoted_identifier(table)
            + ")",
        { "could not inspect SQLite table columns: ", "could not read SQLite table columns: ",
            "could not decode SQLite table columns: " },
        [&](Statement& stmt) -> SqliteResult<void> {
            TableColumnCapture c;
            c.name = TRY(stmt.text_at(1));
            c.declared_type = TRY(stmt.text_at(2));
            c.nullable = TRY(stmt.int_at(3)) == 0;
            c.default_sql = TRY(stmt.optional_text_at(4));
            // Position within the primary key counted from 1, with 0 for columns outside it:
            // PRIMARY KEY (b, a) gives b 1 and a 2.
            c.primary_key_position = TRY(stmt.int_at(5));
            c.hidden = TRY(stmt.int_at(6));
            columns.push_back(std::move(c));
            return {};
        }));
    return columns;
}

// Finds out which row id names resolve for the table by preparing a query with each; the statement
// is not stepped, so no row is read. A failed prepare just leaves the name out, and a WITHOUT
// ROWID table that has no columns of these names gives an empty list.
std::vector<std::string> capture_rowid_aliases(sqlite3* db, std::string const& table)
{
    std::vector<std::string> aliases;
    for (auto const* alias : { "rowid", "_rowid_", "oid" }) {
        // The alias stays unquoted: SQLite may take a double-quoted name that resolves to nothing
        // for a string literal, and the probe would then succeed regardless.
        auto const sql = std::string("SELECT ") + alias + " FROM main."
            + tarvo_db_core::sql::quote_double_quoted_identifier(table) + " LIMIT 0";
        if (Statement::prepare(db, sql).has_value())
            aliases.emplace_back(alias);
    }
    return aliases;
}

DbResult<std::vector<TableMetadataCapture>> capture_table_metadata(
    sqlite3* db, std::vector<CatalogEntry> const& main_catalog)
{
    std::vector<TableMetadataCapture> tables;
    for (auto const& entry : main_catalog) {
        // Views, indexes and triggers are passed over; SQLite's internal tables are already absent
        // from the catalog.
        if (entry.object_type != "table")
            continue;
        tables.push_back({ entry.name, TRY(table_columns(db, entry.name)),
            capture_rowid_aliases(db, entry.name) });
    }
    std::ranges::stable_sort(tables, {}, &TableMetadataCapture::name);
    return tables;
}

namespace {

    struct IndexListRow {
        std::string name;
        bool unique = false;
        std::string origin;
        bool partial = false;
    };

    DbResult<std::vector<IndexKeyCapture>> capture_index_keys(sqlite3* db, std::string const& index)
    {
        std::vector<IndexKeyCapture> keys;
        // The row callback can only report an SQLite failure, so a refusal is kept here and
        // returned after the loop. The first one wins, since later rows are skipped once it is
        // set.
        std::optional<DbError> refusal;
        auto const p = Prefixes { "could not inspect index main." + index + ": ",
            "could not read index main." + index + ": ",
            "could not decode index main." + index + ": " };
        CHECK_ROWS(for_each_row(db,
            "PRAGMA main.index_xinfo(" + tarvo_db_core::sql::quote_double_quoted_identifier(index)
                + ")",
            p, [&](Statement& stmt) -> SqliteResult<void> {
                auto const seqno = TRY(stmt.int_at(0));
                auto const cid = TRY(stmt.int_at(1));
                auto name = TRY(stmt.optional_text_at(2));
                auto const desc = TRY(stmt.int_at(3));
                auto coll = TRY(stmt.text_at(4));
                auto const key = TRY(stmt.int_at(5));
                // Rows with key 0 are columns SQLite appends to find the table row and are not
                // part of the declared key.
                if (key == 0 || refusal)
                    return {};
                // An expression has no column name and a negative cid; a key on the row id is
                // negative too and is refused in the same way.
                if (!name || cid < 0) {
                    refusal = DbError::not_supported(
                        "SQLite rebuild rejects expression index main." + index);
                } else if (coll != "BINARY" && coll != "NOCASE" && coll != "RTRIM") {
                    // BINARY, NOCASE and RTRIM are the collations built into SQLite; another one
                    // depends on a function registered on the connection.
                    refusal = DbError::not_supported(
                        "SQLite rebuild rejects custom collation on index main." + index);
                } else {
                    keys.push_back({ std::move(*name), std::move(coll), seqno, desc != 0 });
                }
                return {};
            }));
        if (refusal)
            return fail(std::move(*refusal));
        // This also catches an index unknown to main, for which index_xinfo returns no rows.
        if (keys.empty())
            return fail(DbError::not_supported(
                "SQLite rebuild cannot prove key columns for main." + index));
        std::ranges::stable_sort(keys, {}, &IndexKeyCapture::seqno);
        return keys;
    }

} // namespace

DbResult<std::vector<IndexCapture>> capture_index_metadata(
    sqlite3* db, std::string const& table, std::vector<CatalogEntry> const& main_catalog)
{
    std::vector<IndexListRow> rows;
    auto const p = Prefixes { "could not inspect indexes for main." + table + ": ",
        "could not read indexes for main." + table + ": ",
        "could not decode index for main." + table + ": " };
    CHECK_ROWS(for_each_row(db,
        "PRAGMA main.index_list(" + tarvo_db_core::sql::quote_double_quoted_identifier(table) + ")",
        p, [&](Statement& stmt) -> SqliteResult<void> {
            IndexListRow row;
            row.name = TRY(stmt.text_at(1));
            row.unique = TRY(stmt.int_at(2)) != 0;
            row.origin = TRY(stmt.text_at(3));
            row.partial = TRY(stmt.int_at(4)) != 0;
            rows.push_back(std::move(row));
            return {};
        }));
    std::vector<IndexCapture> indexes;
    for (auto const& row : rows) {
        // Origin c stands for CREATE INDEX, u for a UNIQUE constraint and pk for a PRIMARY KEY.
        bool const known_origin = row.origin == "c" || row.origin == "u" || row.origin == "pk";
        if (!known_origin || row.partial)
            return fail(DbError::not_supported(
                "SQLite rebuild cannot prove index main." + row.name + " metadata"));
        std::optional<std::string> sql;
        auto entry = std::ranges::find_if(main_catalog,
            [&](CatalogEntry const& e) { return e.object_type == "index" && e.name == row.name; });
        if (entry != main_catalog.end())
            sql = entry->sql;
        // An index made by CREATE INDEX must have its SQL in the catalog. One that backs a
        // constraint must not, because SQLite names it sqlite_autoindex_ and the catalog capture
        // leaves such names out. Origin c without SQL, or u with it, means that the two sources
        // disagree.
        if ((row.origin == "c") != sql.has_value())
            return fail(DbError::not_supported(
                "SQLite rebuild catalog proof disagrees with index origin for main." + row.name));
        indexes.push_back({ row.name, row.origin, TRY(capture_index_keys(db, row.name)),
            std::move(sql), row.unique, false });
    }
    std::ranges::stable_sort(indexes, {}, &IndexCapture::name);
    return indexes;
}

// Gives one triple for each column pair: FOREIGN KEY (a, b) REFERENCES p (x, y) yields (p, a, x)
// and (p, b, y). The key's id is not kept, so a composite key looks like two separate ones here;
// capture_all_foreign_key_metadata keeps the id.
DbResult<std::vector<ForeignKeyTriple>> foreign_keys_for_table(
    sqlite3* db, std::string const& table)
{
    std::vector<ForeignKeyTriple> triples;
    CHECK_ROWS(for_each_row(db,
        "PRAGMA main.foreign_key_list(" + tarvo_db_core::sql::quote_double_quoted_identifier(table)
            + ")",
        { "could not inspect SQLite foreign keys: ", "could not read SQLite foreign keys: ",
            "could not decode SQLite foreign key: " },
        [&](Statement& stmt) -> SqliteResult<void> {
            auto parent = TRY(stmt.text_at(2));
            auto from = TRY(stmt.text_at(3));
            // NULL when the reference names no parent column and so means the parent's primary
            // key.
            auto to = TRY(stmt.optional_text_at(4));
            triples.emplace_back(std::move(parent), std::move(from), std::move(to));
            return {};
        }));
    return triples;
}

DbResult<std::vector<ForeignKeyLink>> capture_all_foreign_keys(
    sqlite3* db, std::vector<std::string> const& names)
{
    std::vector<ForeignKeyLink> links;
    for (auto const& name : names) {
        for (auto& [parent, from, to] : TRY(foreign_keys_for_table(db, name)))
            links.emplace_back(name, std::move(parent), std::move(from), std::move(to));
    }
    // std::optional orders an absent value before any present one.
    std::ranges::stable_sort(links);
    return links;
}

DbResult<std::vector<ForeignKeyCapture>> capture_all_foreign_key_metadata(
    sqlite3* db, std::vector<std::string> const& names)
{
    std::vector<ForeignKeyCapture> rows;
    for (auto const& name : names) {
        auto const p = Prefixes { "could not inspect foreign keys for main." + name + ": ",
            "could not read foreign keys for main." + name + ": ",
            "could not decode foreign key for main." + name + ": " };
        CHECK_ROWS(for_each_row(db,
            "PRAGMA main.foreign_key_list("
                + tarvo_db_core::sql::quote_double_quoted_identifier(name) + ")",
            p, [&](Statement& stmt) -> SqliteResult<void> {
                ForeignKeyCapture fk;
                fk.table = name;
                fk.id = TRY(stmt.int_at(0));
                fk.seq = TRY(stmt.int_at(1));
                fk.referenced_table = TRY(stmt.text_at(2));
                fk.from_column = TRY(stmt.text_at(3));
                fk.to_column = TRY(stmt.optional_text_at(4));
                fk.on_update = TRY(stmt.text_at(5));
                fk.on_delete = TRY(stmt.text_at(6));
                fk.match_clause = TRY(stmt.text_at(7));
                rows.push_back(std::move(fk));
                return {};
            }));
    }
    // An id is unique only within its table, so the table is compared first. The rows of a
    // composite key share an id and are put in column order by seq.
    std::ranges::stable_sort(rows, [](ForeignKeyCapture const& a, ForeignKeyCapture const& b) {
        return std::tie(a.table, a.id, a.seq, a.referenced_table)
            < std::tie(b.table, b.id, b.seq, b.referenced_table);
    });
    return rows;
}

DbResult<std::optional<std::string>> capture_foreign_key_violation(sqlite3* db)
{
    // One step: the first violation is all the rebuild needs, and the check stops there.
    std::optional<std::string> table;
    CHECK_ROWS(for_each_row(
        db, "PRAGMA main.foreign_key_check", same("could not check SQLite foreign keys: "),
        [&](Statement& stmt) -> SqliteResult<void> {
            table = TRY(stmt.text_at(0));
            return {};
        },
        true));
    return table;
}

// Makes one pass of separate reads and opens no transaction of its own. The first read that fails
// or refuses ends it, and no partial observation is returned.
DbResult<RebuildObservation> capture_rebuild_observation_once(sqlite3* db, std::string const& table)
{
    RebuildObservation o;
    o.main_catalog = TRY(capture_main_catalog(db));
    // Names match without regard to ASCII case, as in SQLite, so a request for users finds a table
    // stored as Users.
    auto entry = std::ranges::find_if(o.main_catalog, [&](CatalogEntry const& e) {
        return e.object_type == "table" && ascii_iequals(e.name, table);
    });
    if (entry == o.main_catalog.end() || !entry->sql)
        return fail(DbError::not_supported(
            "SQLite rebuild planning requires catalog SQL for main." + table));
    o.table_sql = *entry->sql;
    o.temp_catalog = TRY(capture_temp_catalog(db));
    o.databases = TRY(capture_database_identities(db));
    o.tables = TRY(capture_table_metadata(db, o.main_catalog));
    auto meta = std::ranges::find_if(
        o.tables, [&](TableMetadataCapture const& t) { return ascii_iequals(t.name, table); });
    if (meta == o.tables.end())
        return fail(DbError::not_supported(
            "SQLite rebuild planning cannot find table metadata for main." + table));
    o.target_columns = meta->columns;
    // Holds the names of all captured tables, not just the target, so that foreign keys pointing
    // at the target from other tables are found too.
    std::vector<std::string> names;
    for (auto const& t : o.tables)
        names.push_back(t.name);
    o.settings = TRY(capture_native_connection_settings(db));
    o.schema_versions = TRY(capture_rebuild_schema_versions(db, o.databases));
    o.indexes = TRY(capture_index_metadata(db, table, o.main_catalog));
    o.foreign_key_links = TRY(capture_all_foreign_keys(db, names));
    o.foreign_key_details = TRY(capture_all_foreign_key_metadata(db, names));
    o.foreign_key_violation = TRY(capture_foreign_key_violation(db));
    return o;
}

} // namespace tarvo_db_sqlite::table_rebuild
