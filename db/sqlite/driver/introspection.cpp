// Schema listing, table details, columns, indexes, constraints and foreign keys.

#include "db/core/sql/engine_dialects.hpp"
#include "db/sqlite/driver/connection.hpp"
#include "db/sqlite/driver/query_error.hpp"
#include "tarvo-base/text.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <set>

namespace tarvo_db_sqlite::driver {

using tarvo_base::fail;

namespace {

    constexpr char kLog[] = "[tarvo_db_sqlite::driver]";

    DbError sqlite_error(SqliteFailure const& f)
    {
        return format_sqlite_query_error(f);
    }

    // Prepares `sql`, binds `name` to ?1 when given, and hands every row to `on_row`.
    template <typename OnRow>
    DbResult<void> each_row(
        sqlite3* db, std::string const& sql, std::optional<std::string> const& name, OnRow&& on_row)
    {
        // The statement lives only for this call, so a callback must copy what it needs from a
        // row. An error from preparing, binding, stepping or the callback ends the loop and is
        // formatted the same way; rows already handled stay with the caller's container.
        auto stmt = Statement::prepare(db, sql);
        if (!stmt)
            return fail(sqlite_error(stmt.error()));
        if (name) {
            if (auto bound = stmt->bind_text(1, *name); !bound)
                return fail(sqlite_error(bound.error()));
        }
        while (true) {
            auto row = stmt->step();
            if (!row)
                return fail(sqlite_error(row.error()));
            if (!*row)
                return {};
            SqliteResult<void> handled = on_row(*stmt);
            if (!handled)
                return fail(sqlite_error(handled.error()));
        }
    }

// Returns from the function it is written in when the expression holds an error. The expression is
// a single macro argument, so its commas must stay inside the parentheses of the each_row call. A
// TRY within the callback leaves only the callback, and each_row then passes that error out to
// here.
#define CHECK_EACH(expr)                                                                           \
    do {                                                                                           \
        auto each_result_ = (expr);                                                                \
        if (!each_result_)                                                                         \
            return ::std::unexpected(::std::move(each_result_).error());                           \
    } while (0)

    // Collects the first column of each row, in the order the query gives; a failure part way
    // returns the error and no names.
    DbResult<std::vector<std::string>> names_of(sqlite3* db, std::string const& sql)
    {
        std::vector<std::string> names;
        CHECK_EACH(each_row(db, sql, std::nullopt, [&](Statement& s) -> SqliteResult<void> {
            names.push_back(TRY(s.text_at(0)));
            return {};
        }));
        return names;
    }

    DbResult<std::vector<std::string>> get_tables(sqlite3* db)
    {
        // The engine's own tables are those whose names begin with "sqlite_"; the underscore
        // is escaped, as LIKE reads a bare one as any character (a user's SQLiteData).
        return names_of(db,
            "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' "
            "ESCAPE '\\' ORDER BY name");
    }

    DbResult<std::vector<std::string>> get_views(sqlite3* db)
    {
        return names_of(db, "SELECT name FROM sqlite_master WHERE type='view' ORDER BY name");
    }

    // Lists tables first, then views, each group sorted by name. The name argument only fills the
    // schemas entry; neither query uses it.
    DbResult<schema::DbSchemaInfo> schema_named(sqlite3* db, std::string name)
    {
        schema::DbSchemaInfo out;
        out.schemas = { std::move(name) };
        for (auto& table : TRY(get_tables(db)))
            out.tables.push_back(
                { std::move(table), std::nullopt, schema::TableKind::Table, {}, std::nullopt });
        for (auto& view : TRY(get_views(db)))
            out.tables.push_back(
                { std::move(view), std::nullopt, schema::TableKind::View, {}, std::nullopt });
        return out;
    }

    // The columns a table shows; the names of its hidden ones (hidden columns of a virtual
    // table, generated columns) go to `hidden` instead.
    DbResult<std::vector<schema::ColumnInfo>> get_columns(
        sqlite3* db, std::string const& table, std::vector<std::string>* hidden_names = nullptr)
    {
        // One query serves both lists. Without a hidden_names vector the hidden columns are left
        // out altogether, so a caller that needs them must pass one.
        std::vector<schema::ColumnInfo> out;
        CHECK_EACH(each_row(db,
            "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1)",
            table, [&](Statement& s) -> SqliteResult<void> {
                schema::ColumnInfo c;
                c.name = TRY(s.text_at(0));
                c.data_type = s.column_type(1) == SQLITE_TEXT ? s.column_text(1) : std::string();
                // A value that is not an integer counts as NOT NULL, so a column is called
                // nullable only when SQLite plainly says so.
                bool const notnull
                    = s.column_type(2) == SQLITE_INTEGER ? s.column_int64(2) != 0 : true;
                if (s.column_type(3) == SQLITE_TEXT)
                    c.default_value = s.column_text(3);
                // pk is the column's position within the primary key, counted from 1, and 0 for
                // columns outside it. For PRIMARY KEY (a, b), a has 1 and b has 2.
                auto const pk = s.column_type(4) == SQLITE_INTEGER ? s.column_int64(4) : 0;
                auto const hidden = s.column_type(5) == SQLITE_INTEGER ? s.column_int64(5) : 0;
                // Primary key columns are reported as not nullable even when they are declared
                // without NOT NULL.
                c.nullable = !notnull && pk == 0;
                c.is_primary_key = pk > 0;
                // The move happens only in the first branch, so c.name is still intact when a
                // hidden column's name is copied.
                if (hidden == 0)
                    out.push_back(std::move(c));
                else if (hidden_names != nullptr)
                    hidden_names->push_back(c.name);
                return {};
            }));
        return out;
    }

    // "rowid", "oid" and "_rowid_" when the table has them: not a WITHOUT ROWID table or a view.
    std::vector<std::string> rowid_pseudo_columns(sqlite3* db, std::string const& table)
    {
        // The query is only compiled, never stepped: compiling already fails when the names cannot
        // be resolved, and no row has to be read. The table name is quoted because an identifier
        // cannot be bound as a parameter.
        auto probe = Statement::prepare(db,
            "SELECT rowid, oid, _rowid_ FROM "
                + tarvo_db_core::sql::quote_double_quoted_identifier(table));
        // A failure is an expected answer here, so it is logged at debug level and gives an empty
        // list instead of an error.
        if (!probe) {
            spdlog::debug("{} [SCHEMA] '{}' has no rowid: {}", kLog, table, probe.error().message);
            return {};
        }
        return { "rowid", "oid", "_rowid_" };
    }

    DbResult<std::vector<std::string>> index_columns(sqlite3* db, std::string const& index)
    {
        std::vector<std::string> columns;
        CHECK_EACH(each_row(db, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno", index,
            [&](Statement& s) -> SqliteResult<void> {
                // SQLite reports a null name for an index entry that is an expression or the
                // rowid. Such entries are skipped, so an index on (lower(a), b) lists only b.
                if (auto name = TRY(s.optional_text_at(0)))
                    columns.push_back(std::move(*name));
                return {};
            }));
        return columns;
    }

    // One index of a table. origin is SQLite's own code: "c" for CREATE INDEX, "u" for a UNIQUE
    // constraint, "pk" for a primary key.
    struct IndexListRow {
        std::string name;
        bool unique = false;
        std::string origin;
    };

    DbResult<std::vector<IndexListRow>> index_list(sqlite3* db, std::string const& table)
    {
        std::vector<IndexListRow> rows;
        // unique is quoted because it is an SQL keyword.
        CHECK_EACH(each_row(db, "SELECT seq, name, \"unique\", origin FROM pragma_index_list(?1)",
            table, [&](Statement& s) -> SqliteResult<void> {
                IndexListRow r;
                r.name = TRY(s.text_at(1));
                r.unique = TRY(s.int_at(2)) == 1;
                r.origin = TRY(s.text_at(3));
                rows.push_back(std::move(r));
                return {};
            }));
        return rows;
    }

    // Runs one further query per index for its columns, so the cost grows with the number of
    // indexes. Those SQLite creates for UNIQUE and PRIMARY KEY are included.
    DbResult<std::vector<schema::SchemaIndexInfo>> get_indexes(
        sqlite3* db, std::string const& table)
    {
        std::vector<schema::SchemaIndexInfo> out;
        for (auto const& row : TRY(index_list(db, table)))
            out.push_back({ std::nullopt, table, row.name, TRY(index_columns(db, row.name)),
                row.unique, false });
        return out;
    }

    using Constraint = schema::ConstraintInfo;

    // Reads CHECK expressions from the stored text: a textual cut at every CHECK, as a
    // reader of ordinary CREATE TABLE texts needs; quotes and comments are not special.
    std::vector<Constraint> check_constraints(std::string const& sql)
    {
        // Lowering ASCII letters keeps the length, so positions found in this copy are also valid
        // in sql, from which the expression is cut with its original case.
        const std::string lower = tarvo_base::text::ascii_lower(sql);
        std::vector<std::size_t> cuts;
        // The 5 is the length of "check"; the search resumes behind each hit.
        for (auto at = lower.find("check"); at != std::string::npos;
             at = lower.find("check", at + 5))
            cuts.push_back(at);
        std::vector<Constraint> out;
        // Each cut reaches to the next one or to the end of the text. If no parenthesis opens
        // within it, the cut is skipped but still uses up its number: in "checked INT, CHECK (a >
        // 0)" the first hit is the column name, and the constraint comes out as check_1.
        for (std::size_t n = 0; n < cuts.size(); ++n) {
            auto const begin = cuts[n] + 5;
            auto const end = n + 1 < cuts.size() ? cuts[n + 1] : sql.size();
            auto const open = sql.find('(', begin);
            if (open == std::string::npos || open >= end)
                continue;
            // The count starts at 1 for the parenthesis at open. In "(b IN (1, 2))" it rises to 2
            // at the inner one, falls back to 1, and the loop stops at the last, leaving "b IN (1,
            // 2)".
            std::size_t depth = 1;
            std::size_t i = open + 1;
            for (; i < end; ++i) {
                if (sql[i] == '(') {
                    ++depth;
                } else if (sql[i] == ')') {
                    if (depth == 1)
                        break;
                    --depth;
                }
            }
            std::string expr(
                tarvo_base::text::trim_ascii(std::string_view(sql).substr(open + 1, i - open - 1)));
            out.push_back({ "check_" + std::to_string(n), schema::ConstraintKind::Check, {},
                std::move(expr) });
        }
        return out;
    }

    // CHECK expressions, then UNIQUE constraints with their columns.
    DbResult<std::vector<Constraint>> get_constraints(sqlite3* db, std::string const& table)
    {
        // Stays empty for a view, as the query asks for tables only; a view therefore gets no
        // CHECK entries.
        std::optional<std::string> sql;
        CHECK_EACH(each_row(db, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?",
            table, [&](Statement& s) -> SqliteResult<void> {
                if (!sql)
                    sql = s.column_type(0) == SQLITE_TEXT ? std::optional(s.column_text(0))
                                                          : std::nullopt;
                return {};
            }));
        auto out = sql ? check_constraints(*sql) : std::vector<Constraint> {};
        // SQLite backs a UNIQUE constraint with an index of origin "u". A unique index made by
        // CREATE INDEX has another origin and is not listed as a constraint.
        for (auto const& row : TRY(index_list(db, table)))
            if (row.origin == "u")
                out.push_back({ row.name, schema::ConstraintKind::Unique,
                    TRY(index_columns(db, row.name)), std::nullopt });
        return out;
    }

    // One column pair of a foreign key; the pairs of a composite key share an id.
    struct FkRow {
        std::int64_t id = 0;
        std::string parent;
        std::string from;
        std::string to;
        std::string on_update;
        std::string on_delete;
    };

    // Reads the foreign keys as column pairs and fills in parent columns the declaration left out.
    // A key whose pairs cannot be completed is logged and dropped as a whole, so callers never
    // receive part of one.
    DbResult<std::vector<FkRow>> foreign_key_rows(sqlite3* db, std::string const& table)
    {
        // to is null when the key was declared as REFERENCES parent without columns, which means
        // the parent's primary key.
        struct PragmaRow {
            std::int64_t id, seq;
            std::string table, from;
            std::optional<std::string> to;
            std::string on_update, on_delete;
        };
        std::vector<PragmaRow> raw;
        CHECK_EACH(each_row(db,
            "SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete FROM "
            "pragma_foreign_key_list(?1) ORDER BY id, seq",
            table, [&](Statement& s) -> SqliteResult<void> {
                raw.push_back(
                    { TRY(s.int_at(0)), TRY(s.int_at(1)), TRY(s.text_at(2)), TRY(s.text_at(3)),
                        TRY(s.optional_text_at(4)), TRY(s.text_at(5)), TRY(s.text_at(6)) });
                return {};
            }));
        // Holds each parent's key columns by table name, so several keys to one parent need a
        // single lookup. A parent without a primary key is stored as an empty list.
        std::map<std::string, std::vector<std::string>> pk_cache;
        // For keys with implied parent columns: the number of columns the key lists, then the
        // number in the parent's primary key.
        std::map<std::int64_t, std::pair<std::size_t, std::size_t>> counts;
        std::set<std::int64_t> skipped;
        std::vector<FkRow> rows;
        for (auto const& r : raw) {
            std::string to;
            if (r.to) {
                to = *r.to;
            } else {
                auto cached = pk_cache.find(r.table);
                if (cached == pk_cache.end()) {
                    auto names = std::vector<std::string> {};
                    // Ordered by pk so that the vector index matches seq: the pair with seq 0
                    // belongs to the column whose pk is 1.
                    CHECK_EACH(each_row(db,
                        "SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", r.table,
                        [&](Statement& s) -> SqliteResult<void> {
                            names.push_back(TRY(s.text_at(0)));
                            return {};
                        }));
                    cached = pk_cache.emplace(r.table, std::move(names)).first;
                }
                auto const& pk = cached->second;
                // Counted before the range check, so the total also includes pairs that are
                // skipped below.
                auto& count = counts.try_emplace(r.id, 0, pk.size()).first->second;
                ++count.first;
                // The test for a negative seq comes before the cast, which would turn it into a
                // huge unsigned number.
                if (r.seq < 0 || static_cast<std::size_t>(r.seq) >= pk.size()) {
                    spdlog::warn("{} [SCHEMA] Foreign key {} of {} references {}, which has no "
                                 "primary key column at position {}",
                        kLog, r.id, table, r.table, r.seq);
                    skipped.insert(r.id);
                    continue;
                }
                to = pk[static_cast<std::size_t>(r.seq)];
            }
            rows.push_back({ r.id, r.table, r.from, std::move(to), r.on_update, r.on_delete });
        }
        // Catches keys that list too few columns, which the range check cannot see: one column
        // against a two-column primary key gives 1 and 2. With three columns against two, the
        // third was already skipped, so insert reports nothing new and no second warning is
        // logged. The comparison must stay first, as insert marks the key as skipped.
        for (auto const& [id, count] : counts) {
            if (count.first != count.second && skipped.insert(id).second)
                spdlog::warn("{} [SCHEMA] Foreign key {} of {} lists {} columns, but the primary "
                             "key it references has {}",
                    kLog, id, table, count.first, count.second);
        }
        // Done last because earlier pairs of a key may have been stored before a later one showed
        // it to be unusable.
        std::erase_if(rows, [&](FkRow const& r) { return skipped.contains(r.id); });
        return rows;
    }

    // NO ACTION is SQLite's default and is reported as no action at all; other texts, such as
    // CASCADE, pass through.
    std::optional<std::string> action(std::string const& text)
    {
        return text == "NO ACTION" ? std::nullopt : std::optional(text);
    }

    // Joins the pairs that share an id into one entry. The result is ordered by id, and columns
    // within a key keep the order of the rows, which foreign_key_rows sorts by seq.
    std::vector<schema::ForeignKeyInfo> group_foreign_keys(std::vector<FkRow> const& rows)
    {
        std::map<std::int64_t, schema::ForeignKeyInfo> grouped;
        for (auto const& r : rows) {
            auto [it, fresh] = grouped.try_emplace(r.id);
            if (fresh)
                it->second = schema::ForeignKeyInfo { "fk_" + std::to_string(r.id), {},
                    std::nullopt, r.parent, {}, action(r.on_update), action(r.on_delete) };
            // Both lists grow together, so equal positions in them form a pair.
            it->second.columns.push_back(r.from);
            it->second.referenced_columns.push_back(r.to);
        }
        std::vector<schema::ForeignKeyInfo> out;
        for (auto& [id, fk] : grouped)
            out.push_back(std::move(fk));
        return out;
    }

} // namespace

DbResult<schema::DbSchemaInfo> SqliteConnection::schema()
{
    auto lock = TRY(lock_checked(state_));
    return schema_named(lock.db(), "main");
}

// Returns the same listing as schema(), labelled with name, and counts the views only for the log
// line.
DbResult<schema::DbSchemaInfo> SqliteConnection::schema_for_database(std::string const& name)
{
    auto lock = TRY(lock_checked(state_));
    auto info = TRY(schema_named(lock.db(), name));
    const auto views = static_cast<std::size_t>(std::count_if(info.tables.begin(),
        info.tables.end(), [](const auto& t) { return t.kind == schema::TableKind::View; }));
    spdlog::debug("{} [SCHEMA] schema_for_database({}): {} tables, {} views", kLog, name,
        info.tables.size() - views, views);
    return info;
}

// Looks the object up first and fails with object_not_found before reading anything else. The
// remaining queries run under the same lock and use the stored spelling of the name.
DbResult<core::TableDetails> SqliteConnection::table_details(core::ObjectSummary const& object)
{
    auto const& table = object.name;
    spdlog::debug("{} [SCHEMA] Fetching details for table: {}", kLog, table);
    auto lock = TRY(lock_checked(state_));
    sqlite3* db = lock.db();
    // The lookup ignores case, but get_constraints compares the name exactly. Asking for "users"
    // when the table was created as "Users" therefore continues with "Users".
    std::optional<std::string> resolved;
    bool view = false;
    CHECK_EACH(each_row(db,
        "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1 "
        "COLLATE NOCASE",
        table, [&](Statement& s) -> SqliteResult<void> {
            if (!resolved) {
                resolved = TRY(s.text_at(0));
                view = s.column_type(1) == SQLITE_TEXT && s.column_text(1) == "view";
            }
            return {};
        }));
    if (!resolved)
        return fail(
            DbError::object_not_found(FormattedError::create("Table '" + table + "' not found")));
    core::TableDetails out;
    // Hidden columns go into system_columns here; the rowid names are added after them below.
    out.columns = TRY(get_columns(db, *resolved, &out.system_columns));
    for (auto const& c : out.columns)
        if (c.is_primary_key)
            out.primary_key.push_back(c.name);
    out.indexes = TRY(get_indexes(db, *resolved));
    // The entries carry the resolved spelling; the caller gets back the name it asked with.
    for (auto& index : out.indexes)
        index.table = table;
    out.foreign_keys = group_foreign_keys(TRY(foreign_key_rows(db, *resolved)));
    out.constraints = TRY(get_constraints(db, *resolved));
    // A view's rowid, where the library offers one, names no stored row.
    if (!view)
        for (auto& name : rowid_pseudo_columns(db, *resolved))
            out.system_columns.push_back(std::move(name));
    spdlog::debug("{} [SCHEMA] Table {}: {} columns, {} indexes, {} FKs, {} constraints", kLog,
        table, out.columns.size(), out.indexes.size(), out.foreign_keys.size(),
        out.constraints.size());
    return out;
}

DbResult<std::vector<schema::SchemaIndexInfo>> SqliteConnection::schema_indexes()
{
    auto lock = TRY(lock_checked(state_));
    std::vector<schema::SchemaIndexInfo> out;
    for (auto const& table : TRY(get_tables(lock.db()))) {
        // origin "pk" sets the last field, marking the index SQLite made for a primary key. A
        // failure on any table ends the call with no partial list.
        for (auto const& row : TRY(index_list(lock.db(), table)))
            out.push_back({ std::nullopt, table, row.name, TRY(index_columns(lock.db(), row.name)),
                row.unique, row.origin == "pk" });
    }
    return out;
}

DbResult<std::vector<schema::SchemaForeignKeyInfo>> SqliteConnection::schema_foreign_keys()
{
    auto lock = TRY(lock_checked(state_));
    std::vector<schema::SchemaForeignKeyInfo> out;
    for (auto const& table : TRY(get_tables(lock.db()))) {
        for (auto& fk : group_foreign_keys(TRY(foreign_key_rows(lock.db(), table)))) {
            // The table name is put in front because fk_0 alone repeats across tables: the first
            // key of orders becomes orders_fk_0. It is set before fk is moved into the result.
            fk.name = table + "_" + fk.name;
            out.push_back({ std::nullopt, table, std::move(fk) });
        }
    }
    return out;
}

} // namespace tarvo_db_sqlite::driver
