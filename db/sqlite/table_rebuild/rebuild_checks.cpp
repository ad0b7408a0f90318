/*
 * Proves a rebuild correct at two points: the copied rows against the source, and the finished
 * schema against what was captured at preparation. The row proof steps two ordered queries side by
 * side and compares raw values. The schema proof takes a fresh observation of the database and
 * checks it piece by piece against the capture, ending with integrity_check. Both find the table
 * through the captured catalog, and both report the first mismatch as a query error located in
 * main. Statements are finalized explicitly, so a failure there also fails the proof.
 */
#include "db/sqlite/table_rebuild/rebuild_checks.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/sqlite/table_rebuild/semantic_proof.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace tarvo_db_sqlite::table_rebuild {

using syntax::ascii_iequals;
using tarvo_base::fail;

// Replaces whatever location the error had; only the schema is filled in.
FormattedError main_located(FormattedError error)
{
    error.location
        = ErrorLocation { .schema = "main", .table = {}, .column = {}, .constraint = {} };
    return error;
}

// For mismatches found by the checks themselves, where no SQLite result code exists; the headline
// is fixed and the detail tells them apart.
DbError rebuild_execution_error(std::string detail)
{
    auto e = FormattedError::create("SQLite rebuild execution failed");
    e.detail = std::move(detail);
    return DbError::query(main_located(std::move(e)));
}

// The interrupt test comes first so that a cancelled statement is not reported as a failed query.
// Otherwise the step name leads the detail, and the extended code, when present, is carried as
// decimal text.
DbError rebuild_sqlite_execution_error(std::string const& step, SqliteFailure const& failure)
{
    if (failure.is_interrupt())
        return DbError::cancelled();
    auto e = FormattedError::create("SQLite rebuild execution failed");
    e.detail = step + ": " + sqlite_error_detail(failure);
    if (failure.extended_code)
        e.code = std::to_string(*failure.extended_code);
    return DbError::query(main_located(std::move(e)));
}

// Identifies the table by its exact captured SQL text, then reads the name from that catalog
// entry. Only the capture is consulted, so the lookup gives the same answer before and after the
// source table is dropped. Catalog entries without SQL, such as automatic indexes, are skipped.
DbResult<std::string> rebuild_table_name(RebuildCapture const& capture)
{
    auto const& catalog = capture.observation.main_catalog;
    auto it = std::ranges::find_if(catalog, [&](CatalogEntry const& e) {
        return e.object_type == "table" && e.sql && *e.sql == capture.observation.table_sql;
    });
    if (it == catalog.end())
        return fail(
            rebuild_execution_error("prepared rebuild source table is no longer identifiable"));
    return it->name;
}

namespace {

    // Storage class plus bytes; REAL compares by bit pattern, never as a number.
    bool raw_values_equal(sqlite3_stmt* a, sqlite3_stmt* b, int i)
    {
        // The type has to be read before any value accessor, because SQLite may convert the value
        // in place and leave the reported type undefined.
        int const type = sqlite3_column_type(a, i);
        // Integer 1 and REAL 1.0 differ here, although SQL equality would call them the same.
        if (type != sqlite3_column_type(b, i))
            return false;
        switch (type) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_column_int64(a, i) == sqlite3_column_int64(b, i);
        case SQLITE_FLOAT: {
            double const x = sqlite3_column_double(a, i);
            double const y = sqlite3_column_double(b, i);
            // Tells 0.0 from -0.0, which == would treat as equal.
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        default: {
            bool const text = type == SQLITE_TEXT;
            void const* pa = text ? static_cast<void const*>(sqlite3_column_text(a, i))
                                  : sqlite3_column_blob(a, i);
            // The length is asked for after the pointer, since column_text may convert the value
            // to UTF-8 and so change its byte count.
            int const na = sqlite3_column_bytes(a, i);
            void const* pb = text ? static_cast<void const*>(sqlite3_column_text(b, i))
                                  : sqlite3_column_blob(b, i);
            int const nb = sqlite3_column_bytes(b, i);
            // SQLite returns a null pointer for a zero-length blob, which must not reach memcmp,
            // hence the test for 0. Comparing by length rather than by terminator also covers text
            // with embedded NUL bytes.
            return na == nb && (na == 0 || std::memcmp(pa, pb, static_cast<std::size_t>(na)) == 0);
        }
        }
    }

    // Steps both statements once per round, so only the current row of each is held, whatever the
    // table size. Success needs every compared value equal and both statements ending in the same
    // round.
    DbResult<void> walk_comparison(Statement& source, Statement& replacement, std::size_t width,
        std::atomic<bool> const& cancel)
    {
        // SQLite reads an unbound parameter as NULL, so a stray one would run without an error; it
        // is refused up front, as is one in the replacement query.
        if (source.parameter_count() != 0)
            return fail(rebuild_sqlite_execution_error(
                "read source comparison", SqliteFailure::library("unexpected parameters")));
        if (replacement.parameter_count() != 0)
            return fail(rebuild_sqlite_execution_error(
                "read replacement comparison", SqliteFailure::library("unexpected parameters")));
        // A cancel that is already set ends the walk before the first row is read.
        if (cancel.load())
            return fail(DbError::cancelled());
        std::uint64_t row = 0;
        while (true) {
            auto a = source.step();
            if (!a)
                return fail(rebuild_sqlite_execution_error("advance source comparison", a.error()));
            auto b = replacement.step();
            if (!b)
                return fail(
                    rebuild_sqlite_execution_error("advance replacement comparison", b.error()));
            if (!*a && !*b)
                return {};
            // With 3 source rows and 2 replacement rows, the third round gets a row from one side
            // only and stops here.
            if (*a != *b)
                return fail(rebuild_execution_error(
                    "SQLite rebuild row count changed during exact copy comparison"));
            for (std::size_t i = 0; i < width; ++i) {
                auto const index = static_cast<int>(i);
                auto invalid = SqliteFailure::library(fmt::format("Invalid column index: {}", i));
                // SQLite leaves reads beyond the last column undefined, so the index is checked
                // against both statements before any value is touched.
                if (index >= source.column_count())
                    return fail(rebuild_sqlite_execution_error("read source value", invalid));
                if (index >= replacement.column_count())
                    return fail(rebuild_sqlite_execution_error("read replacement value", invalid));
                if (!raw_values_equal(source.raw(), replacement.raw(), index))
                    return fail(rebuild_execution_error(fmt::format(
                        "SQLite rebuild exact copy comparison differed at row {}, column {}", row,
                        i)));
            }
            // Rows count from 0 in the mismatch message, as columns do. The cancel flag is polled
            // after each matching row, so a cancel seen after the last one still ends in
            // cancellation.
            ++row;
            if (cancel.load())
                return fail(DbError::cancelled());
        }
    }

    // Passes the comparison result through untouched when both statements finalized. Otherwise the
    // outcome is an error even if all rows matched, and the detail joins every failure in order:
    // comparison, source, replacement.
    DbResult<void> finish_comparison_result(DbResult<void> result, SqliteResult<void> source_final,
        SqliteResult<void> replacement_final)
    {
        if (source_final && replacement_final)
            return result;
        std::vector<std::string> lines;
        std::optional<std::string> code;
        if (!result) {
            lines.push_back("primary comparison failure: " + result.error().text());
            // The first code found wins: the comparison's own, then the source finalization's,
            // then the replacement's.
            if (auto const* f = result.error().formatted(); f != nullptr && f->code)
                code = f->code;
        }
        if (!source_final) {
            lines.push_back(
                "source statement finalization: " + sqlite_error_detail(source_final.error()));
            if (!code && source_final.error().extended_code)
                code = std::to_string(*source_final.error().extended_code);
        }
        if (!replacement_final) {
            lines.push_back("replacement statement finalization: "
                + sqlite_error_detail(replacement_final.error()));
            if (!code && replacement_final.error().extended_code)
                code = std::to_string(*replacement_final.error().extended_code);
        }
        auto e = FormattedError::create("SQLite rebuild comparison cleanup failed");
        e.detail = fmt::format("{}", fmt::join(lines, "; "));
        e.code = code;
        return fail(DbError::query(main_located(std::move(e))));
    }

} // namespace

// Needs both tables to exist, so it has to run after the copy and before the source is dropped.
DbResult<void> compare_rebuild_rows(
    sqlite3* db, RebuildCapture const& capture, std::atomic<bool> const& cancel)
{
    auto const source_name = TRY(rebuild_table_name(capture));
    auto const projection = quoted_projection(capture.copy_intent.source_projection);
    // Without a shared order SQLite may return rows in any sequence; sorting both queries by the
    // identity column is what lets row n of one be paired with row n of the other.
    auto const order = " ORDER BY "
        + tarvo_db_core::sql::quote_double_quoted_identifier(capture.copy_intent.identity);
    auto source = Statement::prepare(db,
        "SELECT " + projection + " FROM main."
            + tarvo_db_core::sql::quote_double_quoted_identifier(source_name) + order);
    if (!source)
        return fail(rebuild_sqlite_execution_error("prepare source comparison", source.error()));
    auto replacement = Statement::prepare(db,
        "SELECT " + projection + " FROM main."
            + tarvo_db_core::sql::quote_double_quoted_identifier(capture.replacement_name) + order);
    if (!replacement) {
        auto const error
            = rebuild_sqlite_execution_error("prepare replacement comparison", replacement.error());
        // The source statement is already open at this point and is finalized here too. The empty
        // third argument stands for a replacement finalization that did not fail, as there is no
        // statement to close.
        auto source_final = source->finalize();
        return finish_comparison_result(fail(error), std::move(source_final), {});
    }
    auto result = walk_comparison(
        *source, *replacement, capture.copy_intent.source_projection.size(), cancel);
    // Both are finalized before either result is examined, so a failure in one does not leave the
    // other open. SQLite refuses to drop a table that a running statement is still reading, so the
    // later DROP depends on this.
    auto source_final = source->finalize();
    auto replacement_final = replacement->finalize();
    return finish_comparison_result(
        std::move(result), std::move(source_final), std::move(replacement_final));
}

namespace {

    // Compares by position, not by lookup: prepared {a, b} against final {b, a} fails as "name or
    // order". The order in which indexes are recreated is therefore part of the contract.
    DbResult<void> validate_final_index_capture(
        std::vector<IndexCapture> const& prepared, std::vector<IndexCapture> const& final_)
    {
        std::string const lead = "SQLite rebuild ";
        // The two size tests give separate messages and also keep final_[i] in range below.
        if (final_.size() < prepared.size())
            return fail(rebuild_execution_error(
                lead + "expected index is absent from the final observation"));
        if (final_.size() > prepared.size())
            return fail(
                rebuild_execution_error(lead + "final observation contains an extra index"));
        auto differs = [&](char const* what) {
            return rebuild_execution_error(
                lead + "index " + what + " differs from the prepared expectation");
        };
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            auto const& a = prepared[i];
            auto const& b = final_[i];
            if (a.name != b.name)
                return fail(differs("name or order"));
            if (a.unique != b.unique)
                return fail(differs("uniqueness"));
            if (a.origin != b.origin)
                return fail(differs("origin"));
            if (a.sql != b.sql)
                return fail(differs("SQL"));
            // Equal key counts must be settled before the loop indexes both lists with k.
            if (a.keys.size() != b.keys.size())
                return fail(differs("key membership"));
            for (std::size_t k = 0; k < a.keys.size(); ++k) {
                if (a.keys[k].seqno != b.keys[k].seqno)
                    return fail(differs("key order"));
                if (a.keys[k].column != b.keys[k].column)
                    return fail(differs("key column"));
                if (a.keys[k].descending != b.keys[k].descending)
                    return fail(differs("key direction"));
                if (a.keys[k].collation != b.keys[k].collation)
                    return fail(differs("key collation"));
            }
        }
        return {};
    }

    // Reports the first setting that moved.
    DbResult<void> validate_final_connection_settings(
        ConnectionSettingsCapture const& prepared, ConnectionSettingsCapture const& final_)
    {
        // foreign_keys is held to 0 and not to its prepared value, because the rebuild runs with
        // it off and restores it after the transaction. The other settings must equal what was
        // captured.
        std::pair<char const*, bool> const checks[] = {
            { "foreign_keys", final_.foreign_keys == 0 },
            { "writable_schema", final_.writable_schema == prepared.writable_schema },
            { "legacy_alter_table", final_.legacy_alter_table == prepared.legacy_alter_table },
            { "ignore_check_constraints",
                final_.ignore_check_constraints == prepared.ignore_check_constraints },
            { "defer_foreign_keys", final_.defer_foreign_keys == prepared.defer_foreign_keys },
        };
        for (auto const& [name, ok] : checks) {
            if (!ok)
                return fail(rebuild_execution_error(
                    std::string("SQLite rebuild changed protected connection setting ") + name));
        }
        return {};
    }

    // Checks the final table against the prepared expectation in stages: retained columns,
    // identity, indexes, then connection settings.
    DbResult<void> validate_prepared_final_facts(std::string const& table,
        RebuildCapture const& capture, RebuildObservation const& final_,
        syntax::CreateTable const& parsed)
    {
        auto const& expected = capture.expected;
        std::vector<std::string> names;
        for (auto const& c : parsed.columns) {
            // Final columns id, a, b with identity id leave {a, b}, which must equal the retained
            // list in both order and spelling. Only the identity is matched without regard to
            // case.
            if (!ascii_iequals(c.name, expected.identity))
                names.push_back(c.name);
        }
        if (names != expected.retained_columns)
            return fail(rebuild_execution_error("SQLite rebuild retained column names or order "
                                                "differ from the prepared expectation"));
        // The metadata entry supplies the rowid aliases needed to work out the identity again.
        auto meta = std::ranges::find_if(final_.tables,
            [&](TableMetadataCapture const& t) { return ascii_iequals(t.name, table); });
        if (meta == final_.tables.end())
            return fail(rebuild_execution_error("SQLite rebuild cannot find final table metadata"));
        auto const identity
            = TRY(rebuild_identity(table, final_.target_columns, parsed, meta->rowid_aliases));
        // The identity is derived afresh from the final table, so a rebuild that lost or changed
        // its key column fails here. This comparison is exact, case included.
        if (identity != expected.identity)
            return fail(rebuild_execution_error(
                "SQLite rebuild identity differs from the prepared expectation"));
        // Final indexes are checked twice: against the prepared ones, then together with the
        // parsed table and its columns.
        TRY(validate_final_index_capture(capture.observation.indexes, final_.indexes));
        TRY(validate_rebuild_index_metadata(table, parsed, final_.target_columns, final_.indexes));
        TRY(validate_final_connection_settings(capture.observation.settings, final_.settings));
        return {};
    }

    // SQLite answers integrity_check with a single row "ok" when it finds no problem, and with
    // rows describing the problems otherwise. Anything but that one row is a failure, including no
    // row at all.
    DbResult<void> check_integrity_row(Statement& stmt)
    {
        if (stmt.column_count() != 1)
            return fail(rebuild_execution_error(
                "SQLite rebuild integrity_check must return exactly one column"));
        if (stmt.parameter_count() != 0)
            return fail(rebuild_sqlite_execution_error(
                "run integrity_check", SqliteFailure::library("unexpected parameters")));
        auto first = stmt.step();
        if (!first)
            return fail(rebuild_sqlite_execution_error("read integrity_check", first.error()));
        if (!*first)
            return fail(rebuild_execution_error("SQLite rebuild integrity_check returned no rows"));
        // The type is tested first, so a value that merely converts to the text "ok" does not
        // pass.
        if (stmt.column_type(0) != SQLITE_TEXT || stmt.column_text(0) != "ok")
            return fail(rebuild_execution_error(
                "SQLite rebuild integrity_check did not return exactly raw TEXT ok"));
        // The first value has been read by now, as stepping again invalidates it. This extra step
        // is what proves that no second row follows.
        auto second = stmt.step();
        if (!second)
            return fail(rebuild_sqlite_execution_error("read integrity_check", second.error()));
        if (*second)
            return fail(rebuild_execution_error(
                "SQLite rebuild integrity_check returned more than one row"));
        return {};
    }

    // Finalizes whether or not the check passed. With a good finalization the check's result
    // stands; with a failed one, even a passing check becomes an error.
    DbResult<void> validate_single_integrity_text_row(sqlite3* db)
    {
        auto stmt = Statement::prepare(db, "PRAGMA main.integrity_check");
        if (!stmt)
            return fail(rebuild_sqlite_execution_error("prepare integrity_check", stmt.error()));
        auto result = check_integrity_row(*stmt);
        auto finalized = stmt->finalize();
        if (finalized)
            return result;
        if (result)
            return fail(
                rebuild_sqlite_execution_error("finalize integrity_check", finalized.error()));
        // Both failed: the check's error leads, the finalization's follows.
        auto e = FormattedError::create("SQLite rebuild integrity_check cleanup failed");
        e.detail = "primary integrity_check failure: " + result.error().text()
            + "; statement finalization: " + sqlite_error_detail(finalized.error());
        // The check's code takes precedence, and the finalization's is used only when the check
        // has none.
        if (auto const* f = result.error().formatted(); f != nullptr && f->code)
            e.code = f->code;
        else if (finalized.error().extended_code)
            e.code = std::to_string(*finalized.error().extended_code);
        return fail(DbError::query(main_located(std::move(e))));
    }

    // Drops the table itself and whatever is attached to it. An index has its own name but carries
    // the table's name in table_name, so both fields are tested. Order is kept, so comparing two
    // filtered catalogs also notices reordering.
    std::vector<CatalogEntry> non_target(
        std::vector<CatalogEntry> const& catalog, std::string const& table)
    {
        std::vector<CatalogEntry> out;
        for (auto const& e : catalog) {
            if (!ascii_iequals(e.name, table) && !ascii_iequals(e.table_name, table))
                out.push_back(e);
        }
        return out;
    }

} // namespace

// Runs on the finished table, under its original name, while the transaction can still be rolled
// back. Any error returned from here means that the rebuild must not be committed.
DbResult<void> validate_rebuild_final_state(sqlite3* db, RebuildCapture const& capture)
{
    auto const table = TRY(rebuild_table_name(capture));
    // A fresh read from the database; everything below compares it with the capture made at
    // preparation.
    auto const final_ = TRY(capture_rebuild_observation_once(db, table));
    if (final_.foreign_key_violation)
        return fail(rebuild_execution_error("SQLite rebuild foreign_key_check found a violation"));
    // Both the old and the new SQL are parsed, so that the column differences can be judged
    // against the requested changes instead of comparing text that is meant to differ.
    auto source = syntax::parse_create_table(capture.observation.table_sql);
    if (!source)
        return fail(
            rebuild_execution_error("could not parse prepared source SQL: " + source.error()));
    auto parsed = syntax::parse_create_table(final_.table_sql);
    if (!parsed)
        return fail(
            rebuild_execution_error("could not parse final replacement SQL: " + parsed.error()));
    TRY(validate_rebuild_semantic_delta(
        table, source->columns, parsed->columns, capture.expected.changes));
    TRY(validate_parsed_table_metadata(table, *parsed, final_.target_columns));
    TRY(validate_prepared_final_facts(table, capture, final_, *parsed));
    // Indexes without SQL belong to table constraints and are left out; the rest must match the
    // expected statements exactly and in order.
    std::vector<std::string> final_index_sql;
    for (auto const& index : final_.indexes) {
        if (index.sql)
            final_index_sql.push_back(*index.sql);
    }
    if (final_index_sql != capture.expected.index_statements)
        return fail(rebuild_execution_error(
            "SQLite rebuild did not restore the prepared explicit indexes"));
    auto const relationships
        = TRY(resolve_foreign_key_relationships(table, final_.tables, final_.foreign_key_details));
    if (relationships != capture.expected.foreign_keys)
        return fail(rebuild_execution_error(
            "SQLite rebuild foreign-key metadata differs from the prepared intent"));
    auto const& replacement = capture.replacement_name;
    // Testing table_name as well catches an index or trigger still attached to the private name,
    // even if no table of that name remains.
    if (std::ranges::any_of(final_.main_catalog, [&](CatalogEntry const& e) {
            return ascii_iequals(e.name, replacement) || ascii_iequals(e.table_name, replacement);
        }))
        return fail(
            rebuild_execution_error("SQLite rebuild leaked its private replacement object"));
    // Filtering both sides the same way keeps the intended changes to the target from counting,
    // while an added, removed or altered entry elsewhere fails.
    if (non_target(capture.observation.main_catalog, table)
        != non_target(final_.main_catalog, table))
        return fail(
            rebuild_execution_error("SQLite rebuild changed non-target main catalog metadata"));
    // Unlike the main catalog, this one is compared unfiltered, so a changed temp entry that
    // refers to the target fails as well.
    if (final_.temp_catalog != capture.observation.temp_catalog)
        return fail(
            rebuild_execution_error("SQLite rebuild changed non-target temp catalog metadata"));
    if (final_.databases != capture.observation.databases)
        return fail(rebuild_execution_error("SQLite rebuild changed database list metadata"));
    // Left until last because it scans the whole main database, so the cheaper checks can reject
    // first.
    return validate_single_integrity_text_row(db);
}

} // namespace tarvo_db_sqlite::table_rebuild
