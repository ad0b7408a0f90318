/*
 * Runs statements, table pages and row edits over one open database connection, together with the
 * manual transaction and the column cache that belong to it. A typed statement passes the
 * read-only check, then ensure_transaction, then the connection, and its result comes back as a
 * grid whose key and type marks are merged in from table metadata. Two locks split the shared
 * state: tx_lock_ guards the transaction flags, columns_lock_ the cached columns. When the session
 * works on a local copy of a remote file, written() has to follow a commit to send that copy back.
 */
#include "tarvo-db/lib/session.hpp"

#include "db/core/src/query/language_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace tarvo_db {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_core::model::DbEngine;

namespace {

// Text made of blanks alone gives an empty string, which the callers use as their test for no
// input.
std::string trim(std::string_view s)
{
    auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(b, e - b + 1));
}

// Depends on the numbering of DbEngine: the values 0 to 7 count as SQL, so reordering the enum
// changes the answer without a compile error.
bool sql_engine(DbEngine e) { return static_cast<int>(e) <= 7; }

// Returns null for an engine with no entry here, and a string must not be built from that.
// ensure_transaction turns null into an error, while write_rows falls back to BEGIN.
const char* begin_statement(DbEngine e)
{
    switch (e) {
    case DbEngine::Postgres:
    case DbEngine::Redshift: return "BEGIN";
    case DbEngine::Mysql:
    case DbEngine::Mariadb: return "START TRANSACTION";
    case DbEngine::Mssql: return "BEGIN TRANSACTION";
    case DbEngine::Sqlite:
    case DbEngine::Turso: return "BEGIN";
    default: return nullptr;
    }
}

// Gives the ending alone, so 0 and 2 read "0 rows" and "2 rows" while 1 reads "1 row".
std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

// The table a plain single-table SELECT reads, for the key and type merge.
std::optional<ObjectSummary> single_table(std::string_view trimmed)
{
    std::string text(trimmed);
    while (!text.empty() && text.back() == ';') text.pop_back();
    // Blanks can stand before the removed semicolon: "select * from t ;" has to end as "select *
    // from t".
    text = trim(text);
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A semicolon still left in the text may separate two statements, so no table is guessed from
    // it.
    if (lower.size() < 6 || !lower.starts_with("select") || lower.find(';') != std::string::npos) return std::nullopt;
    // Aliases and expressions are refused because a result column could then carry the name of a
    // table column it does not come from.
    if (!ops::selects_own_columns(text)) return std::nullopt;
    // The keyword needs a plain blank on both sides. With a line break there no table is found,
    // and the grid just keeps the marks the driver gave it.
    auto from = lower.find(" from ");
    if (from == std::string::npos) return std::nullopt;
    std::string rest = text.substr(from + 6);
    rest.erase(0, rest.find_first_not_of(" \t\r\n"));
    // rest is a tail of text, and lower has the same length as text, so cutting by size from the
    // end yields the same tail in lower case.
    std::string rest_lower = lower.substr(lower.size() - rest.size());
    // With a subquery, a join, a union or a second FROM the columns may come from several tables,
    // and one table's keys would be wrong for them.
    if (rest.starts_with("(") || rest_lower.find(" join ") != std::string::npos ||
        rest_lower.find(" from ") != std::string::npos || rest_lower.find(" union ") != std::string::npos)
        return std::nullopt;
    auto end = rest.find_first_of(" \t\r\n,");
    std::string name = rest.substr(0, end);
    if (end != std::string::npos) {
        // For "a , b" the name ends at the blank and the next visible character is the comma, so a
        // list of two tables is refused.
        auto next = rest.find_first_not_of(" \t\r\n", end);
        if (next != std::string::npos && rest[next] == ',') return std::nullopt;
    }
    auto strip = [](std::string s) {
        auto junk = [](char c) { return c == '"' || c == '`' || c == '[' || c == ']'; };
        while (!s.empty() && junk(s.front())) s.erase(s.begin());
        while (!s.empty() && junk(s.back())) s.pop_back();
        return s;
    };
    ObjectSummary o;
    // The last dot separates the name, so "[dbo].[orders]" becomes schema dbo and name orders.
    // Without a dot the schema stays unset.
    auto dot = name.rfind('.');
    if (dot != std::string::npos) {
        o.schema = strip(name.substr(0, dot));
        o.name = strip(name.substr(dot + 1));
    } else {
        o.name = strip(name);
    }
    return o;
}

} // namespace

// The local copy details travel from the endpoint into the session. Without them written() has
// nothing to send back and succeeds at once.
Outcome<std::shared_ptr<DbSession>> DbSession::open(const tarvo_core::model::Database& saved,
                                                    const std::optional<Endpoint>& endpoint)
{
    auto opened = drivers::connect(saved, endpoint);
    if (!opened) return tarvo_base::fail(std::move(opened.error()));
    return std::make_shared<DbSession>(saved, std::move(opened->connection), std::move(opened->server),
                                       endpoint ? endpoint->local : std::nullopt);
}

Outcome<std::shared_ptr<DbSession>> connect(const tarvo_core::model::Database& saved, const std::optional<Endpoint>& endpoint)
{
    return DbSession::open(saved, endpoint);
}

// Measures connecting alone, on the steady clock so that a change of the system time can't distort
// it. The session is released on return; the report keeps the server text and the milliseconds.
Outcome<TestReport> test(const tarvo_core::model::Database& saved, const std::optional<Endpoint>& endpoint)
{
    const auto start = std::chrono::steady_clock::now();
    auto session = TRY(connect(saved, endpoint));
    const auto took = std::chrono::steady_clock::now() - start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    return TestReport{session->server(), static_cast<std::uint64_t>(std::max<std::int64_t>(0, ms))};
}

// Members are initialized in the order of their declaration, so connection_ must be declared ahead
// of cancel_, which reads it here. The connection may not be null, because it is dereferenced at
// once.
DbSession::DbSession(tarvo_core::model::Database saved, std::unique_ptr<core::Connection> connection, std::string server,
                     std::optional<LocalCopy> local)
    : saved_(std::move(saved)), local_(std::move(local)), connection_(std::move(connection)),
      server_(std::move(server)), cancel_(connection_->cancel_handle())
{
}

// Sends the local copy back after a committed change. A failed upload is reported as an error
// although the change itself stands in the local copy, and the message says so. The result of the
// SQLite checkpoint is ignored, so the upload is tried either way.
Outcome<void> DbSession::written()
{
    if (!local_ || !local_->save_back) return {};
    if (saved_.engine == DbEngine::Sqlite) // so that the file holds every committed change
        (void)connection_->execute(query::QueryRequest::from_statement("PRAGMA wal_checkpoint(TRUNCATE)"));
    auto saved = (*local_->save_back)();
    if (!saved)
        return tarvo_base::fail(
            fmt::format("The change is in the local copy but was not saved to {}: {}", local_->remote_path, saved.error()));
    return {};
}

// Compares positions in ExecutionClassification: whatever ranks above Read counts as a write, so
// the order of that enum matters.
bool DbSession::writes(std::string_view text) const
{
    return static_cast<int>(classify(text)) > static_cast<int>(query::ExecutionClassification::Read);
}

query::ExecutionClassification DbSession::classify(std::string_view text) const
{
    return query::classify_query_for_language_with_service(tarvo_db_core::driver::QueryLanguage::sql(), text,
                                                           &connection_->language_service());
}

// Refuses a statement before it reaches the server, and names its first word in capitals: a
// refused "drop table t" reports "cannot execute DROP in a read-only transaction".
Outcome<void> DbSession::check_read_only(std::string_view statement) const
{
    if (!saved_.read_only) return {};
    if (static_cast<int>(classify(statement)) <= 1) return {};
    std::string word = trim(statement);
    word = word.substr(0, word.find_first_of(" \t\r\n\f\v"));
    if (word.empty()) word = "statement";
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return tarvo_base::fail(fmt::format("ERROR: cannot execute {} in a read-only transaction", word));
}

query::QueryRequest DbSession::request(std::string statement) const
{
    auto r = query::QueryRequest::from_statement(std::move(statement));
    // A blank saved name leaves the choice to the database the connection is on now.
    const std::string db = trim(saved_.database);
    if (!db.empty()) r.database = db;
    else r.database = connection_->active_database();
    const bool guarded_engine = saved_.engine == DbEngine::Postgres || saved_.engine == DbEngine::Mysql ||
                                saved_.engine == DbEngine::Mariadb || saved_.engine == DbEngine::Sqlite;
    // A read-only request is one whose Read ceiling is enforced by the driver.
    r.enforce_ceiling = saved_.read_only && guarded_engine;
    // The ceiling is the highest class of statement the request may carry. It is set for every
    // engine, but the driver is asked to enforce it just for the four guarded ones.
    r.ceiling = saved_.read_only ? query::ExecutionClassification::Read : query::ExecutionClassification::AdminDestructive;
    return r;
}

// Sends a statement without the read-only check, the opening of a transaction or the write-back.
// It takes no lock, so the transaction methods can call it while they hold tx_lock_.
Outcome<void> DbSession::exec_plain(std::string statement)
{
    auto r = connection_->execute(request(std::move(statement)));
    if (!r) return tarvo_base::fail(r.error().text());
    return {};
}

// Opens the manual transaction late: switching the mode on sends nothing, and the first statement
// after it sends the BEGIN. The lock is held across the round trip so that two threads can't both
// start one.
Outcome<void> DbSession::ensure_transaction()
{
    std::lock_guard lock(tx_lock_);
    if (!tx_.manual || tx_.open) return {};
    const char* begin = begin_statement(saved_.engine);
    if (!begin) return tarvo_base::fail(drivers::engine_name(saved_.engine) + " has no transactions here");
    TRY(exec_plain(begin));
    // Set after BEGIN has succeeded, so a failed start is tried again by the next statement.
    tx_.open = true;
    return {};
}

// Tells the mode, not whether a BEGIN has been sent yet. It takes tx_lock_ itself, so don't call
// it from code that already holds that lock.
bool DbSession::in_manual_transaction()
{
    std::lock_guard lock(tx_lock_);
    return tx_.manual;
}

// Switching on just records the mode. Switching off commits a transaction that is still open, so
// pending work is kept and not dropped.
Outcome<void> DbSession::set_manual_transactions(bool on)
{
    if (on && saved_.read_only) return tarvo_base::fail(std::string("A read-only connection has no transactions to manage"));
    if (on && static_cast<int>(saved_.engine) >= 6)
        return tarvo_base::fail(drivers::engine_name(saved_.engine) + " has no transactions here");
    std::lock_guard lock(tx_lock_);
    if (!on && tx_.open) {
        // If the COMMIT fails, TRY returns before the flags change, and both the mode and the open
        // transaction stay for another attempt. A failed upload comes after the flags are cleared
        // and does not bring them back.
        TRY(exec_plain("COMMIT"));
        tx_.open = false;
        tx_.manual = false;
        return written();
    }
    tx_.manual = on;
    return {};
}

// Ends the open transaction with the given statement and does nothing when none is open. The
// manual mode stays on, so the next statement opens a new transaction.
Outcome<void> DbSession::finish_transaction(const std::string& statement)
{
    std::lock_guard lock(tx_lock_);
    if (!tx_.open) return {};
    TRY(exec_plain(statement));
    tx_.open = false;
    // The comparison is exact: another spelling, such as "commit", would end the transaction
    // without the write-back.
    if (statement == "COMMIT") return written();
    return {};
}

Outcome<RunOutcome> DbSession::run_impl(std::string_view statement, std::uint32_t row_limit)
{
    const std::string text = trim(statement);
    if (text.empty()) return RunOutcome{std::nullopt, "Nothing to run", 0};
    // Checked ahead of ensure_transaction, so that a refused statement doesn't leave a transaction
    // open behind it.
    TRY(check_read_only(text));
    TRY(ensure_transaction());
    const auto start = std::chrono::steady_clock::now();
    auto req = request(text);
    req.row_limit = row_limit;
    auto result = connection_->execute(req);
    if (!result) return tarvo_base::fail("ERROR: " + result.error().text());
    // In manual mode the upload waits for the COMMIT, since the change could still be rolled back.
    if (!in_manual_transaction() && writes(text)) TRY(written());
    const auto ms = static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
    RunOutcome out;
    out.elapsed_ms = ms;
    // Columns decide the form of the outcome, not rows: a SELECT that finds nothing still gives a
    // grid with its headings. Without columns the server's message comes first, then the affected
    // count, then a plain note.
    if (!result->columns.empty()) {
        Grid g = ops::grid(std::move(*result));
        // The merge is a best effort: if no single table is recognized or its columns can't be
        // read, the grid is returned as the driver described it.
        if (sql_engine(saved_.engine))
            if (auto table = single_table(text))
                if (auto cols = columns_impl(*table)) ops::merge_columns(g, *cols);
        // Counts the rows fetched by this run, not the rows the table holds.
        g.total = g.rows.size();
        g.elapsed_ms = ms;
        out.status = fmt::format("{} row{} retrieved in {} ms", g.rows.size(), plural(g.rows.size()), ms);
        out.grid = std::move(g);
    } else if (result->message && !trim(*result->message).empty()) {
        out.status = trim(*result->message);
    } else if (result->affected_rows) {
        out.status = fmt::format("{} row{} affected in {} ms", *result->affected_rows, plural(*result->affected_rows), ms);
    } else {
        out.status = fmt::format("Statement executed in {} ms", ms);
    }
    return out;
}

// Looks in the cache, then in the table metadata, then at the columns of a fetched page. Failures
// are not cached, so a later call tries again.
Outcome<std::vector<GridColumn>> DbSession::columns_impl(const ObjectSummary& table)
{
    // An unset schema and an empty one share a cache entry.
    const auto key = std::make_pair(table.schema.value_or(""), table.name);
    {
        // The lock is released before the server is asked, so a slow lookup doesn't block other
        // readers. Two threads may then fetch the same table, and the later one replaces an equal
        // entry.
        std::lock_guard lock(columns_lock_);
        if (auto it = columns_.find(key); it != columns_.end()) return it->second;
    }
    std::vector<GridColumn> cols;
    if (sql_engine(saved_.engine))
        if (auto details = connection_->table_details(table))
            for (const auto& c : details->columns)
                cols.push_back({c.name, c.data_type, c.is_primary_key, ops::numeric_type(query::ColumnKind::Unknown, c.data_type)});
    if (cols.empty()) {
        // Without table metadata the columns come from a one-row page.
        auto page = browse_page({table, "", "", 0, 1});
        if (!page) return tarvo_base::fail(std::move(page.error()));
        cols = std::move(page->columns);
    }
    std::lock_guard lock(columns_lock_);
    columns_[key] = cols;
    return cols;
}

// A page that can't be read is an error, while missing column metadata just leaves the grid
// without the merged marks.
Outcome<Grid> DbSession::browse(const BrowseRequest& b)
{
    Grid g = TRY(browse_page(b));
    if (auto cols = columns_impl(b.object)) ops::merge_columns(g, *cols);
    return g;
}

Outcome<Grid> DbSession::browse_page(const BrowseRequest& b)
{
    const auto& dialect = connection_->dialect();
    std::string sql = "SELECT * FROM " + dialect.qualified_table(b.object.schema, b.object.name);
    const std::string filter = trim(b.filter), order = trim(b.order);
    // The user's filter and order texts are their own SQL; they may not end the statement.
    for (const auto* part : {&filter, &order})
        if (tarvo_db_core::driver::QueryLanguage::statement_count(*part) > 1)
            return tarvo_base::fail(std::string("A filter or order may hold one expression only."));
    if (!filter.empty()) sql += " WHERE " + filter;
    if (!order.empty()) sql += " ORDER BY " + order;
    // Pages count from 0, so page 2 of size 100 starts at offset 200. The product is taken in 64
    // bits: page 50000 of size 100000 needs offset 5000000000, which 32 bits can't hold.
    sql += " " + dialect.limit_offset_clause(b.page_size, static_cast<std::uint64_t>(b.page) * b.page_size);
    auto req = request(sql);
    auto result = connection_->execute(req);
    if (!result) return tarvo_base::fail("ERROR: " + result.error().text());
    return ops::grid(std::move(*result));
}

Outcome<std::vector<ObjectSummary>> DbSession::objects()
{
    auto info = connection_->schema();
    if (!info) return tarvo_base::fail(info.error().text());
    std::vector<ObjectSummary> out;
    // Two kinds are told apart here: whatever is not a plain table is listed as a view.
    for (const auto& t : info->tables)
        out.push_back({t.name, t.schema,
                       t.kind == tarvo_db_core::schema::TableKind::Table ? core::SchemaObjectKind::Table
                                                                         : core::SchemaObjectKind::View});
    return out;
}

Outcome<core::TableDetails> DbSession::table_detail(const ObjectSummary& table)
{
    auto d = connection_->table_details(table);
    if (!d) return tarvo_base::fail(d.error().text());
    return std::move(*d);
}

// Builds the SQL text for one row change and sends nothing. Names and values go through the
// dialect, which knows the quoting of the engine.
Outcome<std::string> DbSession::change_statement(const RowChange& c) const
{
    const auto& d = connection_->dialect();
    const std::string table = d.qualified_table(c.table.schema, c.table.name);
    auto where = [&]() -> Outcome<std::string> {
        // An empty key would leave the WHERE without a condition, and the statement would no
        // longer be bound to one row.
        if (c.key.empty()) return tarvo_base::fail(std::string("The row has no key to find it by."));
        std::string w;
        for (std::size_t i = 0; i < c.key.size(); ++i) {
            w += i ? " AND " : "";
            w += d.quote_identifier(c.key[i].first);
            // In SQL a comparison with NULL by "=" is not true for any row, so a null key part has
            // to be tested with IS NULL.
            w += c.key[i].second.is_null() ? " IS NULL" : " = " + d.value_to_literal(c.key[i].second);
        }
        return w;
    };
    switch (c.kind) {
    case RowChange::Kind::Update: {
        if (c.values.empty()) return tarvo_base::fail(std::string("Nothing was changed."));
        std::string sets;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            sets += (i ? ", " : "") + d.quote_identifier(c.values[i].first) + " = " + d.value_to_literal(c.values[i].second);
        return "UPDATE " + table + " SET " + sets + " WHERE " + TRY(where());
    }
    case RowChange::Kind::Insert: {
        if (c.values.empty()) return "INSERT INTO " + table + " DEFAULT VALUES";
        std::string names, values;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            names += (i ? ", " : "") + d.quote_identifier(c.values[i].first);
            values += (i ? ", " : "") + d.value_to_literal(c.values[i].second);
        }
        return "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")";
    }
    case RowChange::Kind::Delete: return "DELETE FROM " + table + " WHERE " + TRY(where());
    }
    return tarvo_base::fail(std::string("Unknown change."));
}

// Writes a batch of row changes and returns how many rows were written. Outside manual mode the
// batch gets its own transaction, so it is committed as a whole or rolled back.
Outcome<std::uint64_t> DbSession::write_rows(const std::vector<RowChange>& changes)
{
    if (saved_.read_only) return tarvo_base::fail(std::string("ERROR: cannot write rows on a read-only connection"));
    std::vector<std::string> statements;
    // The texts are all built before the first is sent, so a change without a key or values stops
    // the batch while the database is still untouched.
    for (const auto& c : changes) statements.push_back(TRY(change_statement(c)));
    TRY(ensure_transaction());
    const bool own = !in_manual_transaction();
    if (own) TRY(exec_plain(begin_statement(saved_.engine) ? begin_statement(saved_.engine) : "BEGIN"));
    std::uint64_t count = 0;
    for (const auto& s : statements) {
        auto r = connection_->execute(request(s));
        if (!r) {
            if (own) (void)exec_plain("ROLLBACK");
            return tarvo_base::fail("ERROR: " + r.error().text());
        }
        const auto n = r->affected_rows.value_or(0);
        // Each change is meant for exactly one row. A count of 0 means the key no longer finds it,
        // and 2 or more that the key is not unique.
        if (n != 1) {
            if (own) (void)exec_plain("ROLLBACK");
            return tarvo_base::fail(fmt::format("The change matched {} rows instead of one; nothing was written.", n));
        }
        count += n;
    }
    // In manual mode the commit and the upload are left to the end of the user's transaction.
    if (own) {
        TRY(exec_plain("COMMIT"));
        TRY(written());
    }
    return count;
}

// Goes through the handle taken at construction and takes neither session lock, so a statement
// running in another thread doesn't hold it up.
Outcome<void> DbSession::cancel()
{
    auto r = cancel_->cancel();
    if (!r) return tarvo_base::fail(r.error().text());
    return {};
}

} // namespace tarvo_db
