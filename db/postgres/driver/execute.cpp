// Statement runs of a PostgreSQL connection: the single-statement, row-limited,
// read-only and batch paths, and cancellation.

#include "db/core/connection/peer_closed.hpp"
#include "db/core/core/sqlstate.hpp"
#include "db/core/driver/capabilities.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/postgres/driver/connection.hpp"
#include "db/postgres/driver/transaction_control.hpp"
#include "db/postgres/instance_catalog/instance_catalog.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>

namespace tarvo_db_postgres::driver {

namespace {

    using Clock = std::chrono::steady_clock;
    using query::QueryResult;
    constexpr const char* log_tag = "[tarvo_db_postgres::driver]";

    double ms_since(Clock::time_point t)
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    }

    query::Elapsed elapsed_since(Clock::time_point t)
    {
        return query::Elapsed::from(Clock::now() - t);
    }

    bool is_cancel(const PgError& e)
    {
        return e.code() == core::sqlstate::query_canceled;
    }

    DbError bounded_statement_error(const PgError& e, const std::string& id)
    {
        if (is_cancel(e)) {
            spdlog::info("{} [QUERY] Query {} was cancelled", log_tag, id);
            return DbError::cancelled();
        }
        DbError err = format_pg_query_error(e);
        if (e.code() == core::sqlstate::in_failed_sql_transaction)
            err = std::move(err).with_transaction_note(core::TransactionNote::Aborted);
        return err;
    }

    void finish_unsupported(QueryResult& result)
    {
        auto names = unsupported_type_names(result.rows);
        if (!names.empty())
            query::encode_unsupported_types(result.metadata, std::move(names));
    }

    std::size_t longest_cell(const PGresult* r)
    {
        std::size_t longest = 0;
        for (int row = 0; row < PQntuples(r); ++row)
            for (int c = 0; c < PQnfields(r); ++c)
                longest = std::max(longest, static_cast<std::size_t>(PQgetlength(r, row, c)));
        return longest;
    }

    std::uint64_t affected(const PGresult* r)
    {
        const char* t = PQcmdTuples(const_cast<PGresult*>(r));
        if (!t || !*t)
            return 0;
        return std::strtoull(t, nullptr, 10);
    }

    // Runs the prepared unnamed statement as a row stream, keeping at most `budget` rows.
    tarvo_base::Result<QueryResult, PgError> stream_bounded_statement(
        PgClient& c, const PGresult* desc, std::uint64_t& budget, Clock::time_point start)
    {
        QueryResult result;
        result.columns = result_columns(c, desc);
        if (!PQsendQueryPrepared(c.raw(), "", 0, nullptr, nullptr, nullptr, 1))
            return tarvo_base::fail(pg_error_from(c.raw(), nullptr));
        PQsetSingleRowMode(c.raw());
        std::optional<PgError> failure;
        bool truncated = false;
        std::uint64_t count = 0;
        while (PGresult* raw = c.next_result()) {
            PgResultPtr r(raw);
            auto st = PQresultStatus(r.get());
            if (st == PGRES_SINGLE_TUPLE) {
                if (budget > 0) {
                    c.longest_cell = std::max(c.longest_cell, longest_cell(r.get()));
                    bool ignored = false;
                    decode_rows(c, r.get(), result.rows, 1, ignored);
                    --budget;
                } else {
                    truncated = true;
                }
            } else if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK || st == PGRES_EMPTY_QUERY) {
                count = affected(r.get());
            } else if (!failure) {
                failure = pg_error_from(c.raw(), r.get());
            }
        }
        if (failure)
            return tarvo_base::fail(std::move(*failure));
        if (result.columns.empty())
            result.affected_rows = count;
        result.elapsed = elapsed_since(start);
        if (truncated)
            result.set_rows_truncated(true);
        finish_unsupported(result);
        return result;
    }

    // The paths that read a result whole hand it to a chunk sink in one chunk.
    DbResult<QueryResult> hand_over(
        DbResult<QueryResult> result, const core::Connection::RowChunkSink* sink)
    {
        if (!sink || !result || result->rows.empty())
            return result;
        std::vector<query::Row> rows = std::move(result->rows);
        result->rows.clear();
        if (auto taken = (*sink)(std::move(rows)); !taken)
            return tarvo_base::fail(std::move(taken.error()));
        return result;
    }

    // The same for a packed run: the rows the paths packed, then those of a path that kept them
    // as values (a batch, a streamed statement), go to the sink in one chunk.
    DbResult<QueryResult> hand_over_packed(DbResult<QueryResult> result, query::PackedRows packed,
        const core::Connection::PackedSink& sink)
    {
        if (!result)
            return result;
        for (auto& row : result->rows) {
            packed.append(row);
            row = {};
        }
        result->rows.clear();
        if (packed.empty())
            return result;
        if (auto taken = sink(std::move(packed)); !taken)
            return tarvo_base::fail(std::move(taken.error()));
        return result;
    }

    enum class BlockState : std::uint8_t { Outside, Implicit, Explicit };

    void rollback_implicit_block(PgClient& c)
    {
        auto o = c.simple("ROLLBACK");
        if (!o)
            spdlog::warn("{} [QUERY] ROLLBACK of a failed bounded batch failed: {}", log_tag,
                flatten_error(*o.error));
    }

    std::vector<std::string> statement_list(const std::string& text)
    {
        std::vector<std::string> out;
        for (auto& s : tarvo_db_core::driver::QueryLanguage::split_statements(text))
            if (!is_blank_statement(s))
                out.push_back(std::move(s));
        return out;
    }

} // namespace

DbError recover_from_failed_batch(PgClient& c, const std::string& text, const PgError& error)
{
    DbError formatted = format_pg_query_error(error);
    auto probe = c.simple("SELECT 1");
    if (probe)
        return formatted;
    if (probe.error->code() != core::sqlstate::in_failed_sql_transaction) {
        spdlog::warn("{} [QUERY] Transaction probe after failed batch failed: {}", log_tag,
            flatten_error(*probe.error));
        return formatted;
    }
    if (error.code() == core::sqlstate::in_failed_sql_transaction)
        return std::move(formatted).with_transaction_note(core::TransactionNote::Aborted);
    bool opened = false;
    for (const auto& s : tarvo_db_core::driver::QueryLanguage::split_statements(text))
        opened = opened || statement_opens_transaction(s);
    if (!opened)
        return std::move(formatted).with_transaction_note(core::TransactionNote::Aborted);
    auto rb = c.simple("ROLLBACK");
    if (rb)
        return std::move(formatted).with_transaction_note(core::TransactionNote::RolledBack);
    spdlog::warn(
        "{} [QUERY] ROLLBACK after failed batch failed: {}", log_tag, flatten_error(*rb.error));
    return std::move(formatted).with_transaction_note(core::TransactionNote::Aborted);
}

// The execution paths over a locked client.
class ExecutionPaths {
public:
    /// With `packed`, the paths that read a result whole (a single statement, a row-limited
    /// cursor) decode its rows into it instead of the result's rows.
    ExecutionPaths(PgClient& c, const std::string& text, const std::string& id,
        Clock::time_point start, const std::atomic<bool>& cancelled,
        query::PackedRows* packed = nullptr)
        : c_(c)
        , text_(text)
        , id_(id)
        , start_(start)
        , cancelled_(cancelled)
        , packed_(packed)
    {
    }

    // What the server gave for one statement run whole: its rows as received, its columns and
    // a copy of their types, so that the rows are decoded once the client is free.
    struct Fetched {
        PgResultPtr rows;
        std::optional<TypeSnapshot> types;
        std::vector<query::ColumnMeta> columns;
        std::optional<std::uint64_t> affected_rows;
    };

    // The single statement's server work: prepared, then run with binary results.
    DbResult<Fetched> fetch_single()
    {
        auto desc = c_.prepare_described(text_);
        if (!desc) {
            if (is_cancel(desc.error())) {
                spdlog::info("{} [QUERY] Query {} was cancelled during prepare", log_tag, id_);
                return tarvo_base::fail(DbError::cancelled());
            }
            return tarvo_base::fail(bounded_statement_error(desc.error(), id_));
        }
        Fetched out;
        out.columns = result_columns(c_, desc->get());
        out.types.emplace(c_, desc->get());
        desc->reset();
        PgResultPtr r;
        if (PQsendQueryPrepared(c_.raw(), "", 0, nullptr, nullptr, nullptr, 1))
            r = c_.last_result();
        auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK && st != PGRES_EMPTY_QUERY)
            return tarvo_base::fail(bounded_statement_error(pg_error_from(c_.raw(), r.get()), id_));
        if (out.columns.empty() && st == PGRES_COMMAND_OK)
            out.affected_rows = affected(r.get());
        out.rows = std::move(r);
        return out;
    }

    // The rows of a fetched statement decoded, with the statement's timing logged. Needs
    // nothing of the client.
    static QueryResult decode_fetched(
        Fetched fetched, Clock::time_point start, double query_ms, query::PackedRows* packed)
    {
        QueryResult result;
        result.columns = std::move(fetched.columns);
        result.affected_rows = fetched.affected_rows;
        bool truncated = false;
        const PGresult* r = fetched.rows.get();
        if (packed) {
            std::set<std::string> names;
            decode_rows(*fetched.types, r, *packed, UINT32_MAX, truncated, names);
            if (!names.empty())
                query::encode_unsupported_types(result.metadata, std::move(names));
        } else {
            decode_rows(*fetched.types, r, result.rows, UINT32_MAX, truncated);
            finish_unsupported(result);
        }
        const int rows = PQntuples(r);
        fetched.rows.reset();
        const double total_ms = ms_since(start);
        spdlog::debug(
            "{} [QUERY] Completed in {:.2}ms (query: {:.2}ms, parse: {:.2}ms), {} rows, {} cols",
            log_tag, total_ms, query_ms, total_ms - query_ms, rows, result.columns.size());
        result.elapsed = elapsed_since(start);
        return result;
    }

    // The single statement fetched and decoded here, for the paths that keep the client
    // meanwhile.
    DbResult<QueryResult> single()
    {
        auto fetched = TRY(fetch_single());
        return decode_fetched(std::move(fetched), start_, ms_since(start_), packed_);
    }

    // The rows of a result read whole, into the result or packed, and the names of the types
    // of its unsupported cells.
    void keep_rows(QueryResult& result, const PGresult* r, std::uint64_t budget, bool& truncated)
    {
        if (!packed_) {
            decode_rows(c_, r, result.rows, budget, truncated);
            finish_unsupported(result);
            return;
        }
        std::set<std::string> names;
        decode_rows(c_, r, *packed_, budget, truncated, names);
        if (!names.empty())
            query::encode_unsupported_types(result.metadata, std::move(names));
    }

    // A whole result fetched through a cursor a chunk at a time, each chunk decoded and handed
    // to the sink before the next is read, so neither the client library's result nor the
    // decoded values of all rows are held at once. Inside the user's own transaction, and for
    // statements that cannot be a cursor, the result is read whole. The chunks go to `sink` as
    // values, or packed to `packed_sink` when it is given.
    DbResult<QueryResult> streamed(const core::Connection::RowChunkSink* sink,
        const core::Connection::PackedSink* packed_sink = nullptr)
    {
        auto whole = [&]() -> DbResult<QueryResult> {
            auto r = TRY(single());
            if (packed_sink)
                return r; // its packed rows are handed over with the result
            std::vector<query::Row> rows = std::move(r.rows);
            r.rows.clear();
            TRY((*sink)(std::move(rows)));
            return r;
        };
        auto desc = c_.prepare_described(text_);
        if (!desc)
            return whole(); // reports the statement's error the usual way
        const auto kw = tarvo_base::text::ascii_upper(split_leading_keyword(text_).first);
        if (PQnfields(desc->get()) == 0 || kw == "CALL")
            return whole();
        if (!outside_transaction())
            return whole();
        auto begin = c_.simple("BEGIN");
        if (!begin)
            return tarvo_base::fail(bounded_statement_error(*begin.error, id_));
        auto declare = c_.params("DECLARE torvane_stream BINARY NO SCROLL CURSOR FOR " + text_, {});
        if (!declare) {
            c_.simple("ROLLBACK");
            if (declare.error->code() == core::sqlstate::syntax_error
                || declare.error->code() == core::sqlstate::feature_not_supported)
                return whole();
            return tarvo_base::fail(bounded_statement_error(*declare.error, id_));
        }
        QueryResult result;
        result.columns = result_columns(c_, desc->get());
        desc->reset();
        std::set<std::string> unsupported;
        constexpr int chunk_rows = 65536;
        const std::string fetch_sql
            = fmt::format("FETCH FORWARD {} FROM torvane_stream", chunk_rows);
        // The next chunk is asked for before the current one is decoded, so the server
        // produces it while this side decodes.
        auto send_fetch = [&]() {
            return PQsendQueryParams(
                       c_.raw(), fetch_sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1)
                == 1;
        };
        auto collect = [&]() {
            PgOutcome o;
            while (PGresult* raw = c_.next_result()) {
                PgResultPtr r(raw);
                const auto st = PQresultStatus(raw);
                if (o.error)
                    continue;
                if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
                    o.error = pg_error_from(c_.raw(), raw);
                else
                    o.result = std::move(r);
            }
            return o;
        };
        auto abandon = [&](DbError e) -> DbResult<QueryResult> {
            c_.simple("ROLLBACK");
            return tarvo_base::fail(std::move(e));
        };
        if (!send_fetch())
            return abandon(bounded_statement_error(pg_error_from(c_.raw(), nullptr), id_));
        PgOutcome fetch = collect();
        for (;;) {
            if (!fetch)
                return abandon(bounded_statement_error(*fetch.error, id_));
            const int n = PQntuples(fetch.result.get());
            const bool more = n >= chunk_rows;
            if (more && !send_fetch())
                return abandon(bounded_statement_error(pg_error_from(c_.raw(), nullptr), id_));
            bool truncated = false;
            auto taken = [&]() -> DbResult<void> {
                if (packed_sink) {
                    query::PackedRows rows;
                    decode_rows(c_, fetch.result.get(), rows, UINT32_MAX, truncated, unsupported);
                    fetch.result.reset();
                    return (*packed_sink)(std::move(rows));
                }
                std::vector<query::Row> rows;
                decode_rows(c_, fetch.result.get(), rows, UINT32_MAX, truncated);
                fetch.result.reset();
                unsupported.merge(unsupported_type_names(rows));
                return (*sink)(std::move(rows));
            }();
            if (more)
                fetch = collect(); // drains the chunk in flight whatever happens next
            if (!taken)
                return abandon(std::move(taken.error()));
            if (!more)
                break;
        }
        auto commit = c_.simple("COMMIT");
        if (!commit)
            return tarvo_base::fail(bounded_statement_error(*commit.error, id_));
        if (!unsupported.empty())
            query::encode_unsupported_types(result.metadata, std::move(unsupported));
        result.elapsed = elapsed_since(start_);
        return result;
    }

    DbResult<QueryResult> bounded(std::uint32_t limit)
    {
        auto statements = statement_list(text_);
        // One statement is parsed by the run itself; only a batch is tried whole first.
        if (statements.size() < 2)
            return single_bounded(limit);
        BlockState initial = BlockState::Outside;
        std::optional<PgOutcome> prepared;
        auto probe = c_.simple("SAVEPOINT torvane_batch_probe");
        if (probe) {
            // Inside the user's transaction the whole text is tried under the savepoint: its
            // failure to parse (as several commands do) must not abort that transaction.
            initial = BlockState::Explicit;
            prepared = c_.prepare(text_);
            if (!*prepared) {
                auto rb = c_.simple("ROLLBACK TO SAVEPOINT torvane_batch_probe");
                if (!rb)
                    return tarvo_base::fail(bounded_statement_error(*rb.error, id_));
            }
            auto rel = c_.simple("RELEASE SAVEPOINT torvane_batch_probe");
            if (!rel)
                return tarvo_base::fail(bounded_statement_error(*rel.error, id_));
        } else if (probe.error->code() == core::sqlstate::no_active_sql_transaction) {
            prepared = c_.prepare(text_);
        } else if (probe.error->code() == core::sqlstate::in_failed_sql_transaction) {
            initial = BlockState::Explicit;
            prepared = c_.prepare(text_);
        } else {
            return tarvo_base::fail(bounded_statement_error(*probe.error, id_));
        }
        if (!*prepared) {
            if (prepared->error->code() == core::sqlstate::syntax_error)
                return statement_by_statement(statements, limit, initial);
            return tarvo_base::fail(bounded_statement_error(*prepared->error, id_));
        }
        return single_bounded(limit);
    }

    DbResult<QueryResult> read_only(std::optional<std::uint32_t> limit)
    {
        const std::string not_here = "PostgreSQL: read-only execution cannot run inside an open "
                                     "transaction; end it with COMMIT or ROLLBACK "
                                     "first. The request was rejected before execution";
        auto probe = c_.simple("SAVEPOINT torvane_read_only_probe");
        if (probe) {
            auto rel = c_.simple("RELEASE SAVEPOINT torvane_read_only_probe");
            if (!rel)
                spdlog::warn("{} [QUERY] Releasing the read-only probe savepoint failed: {}",
                    log_tag, flatten_error(*rel.error));
            return tarvo_base::fail(DbError::not_supported(not_here));
        }
        if (probe.error->code() == core::sqlstate::in_failed_sql_transaction)
            return tarvo_base::fail(DbError::not_supported(not_here));
        if (probe.error->code() != core::sqlstate::no_active_sql_transaction)
            return tarvo_base::fail(bounded_statement_error(*probe.error, id_));
        auto begin = c_.simple("BEGIN READ ONLY; SELECT 1");
        if (!begin) {
            auto rb = c_.simple("ROLLBACK");
            if (!rb)
                spdlog::warn("{} [QUERY] ROLLBACK of a read-only request failed: {}", log_tag,
                    flatten_error(*rb.error));
            return tarvo_base::fail(bounded_statement_error(*begin.error, id_));
        }
        auto result = bounded(limit.value_or(UINT32_MAX));
        if (!result)
            result = tarvo_base::fail(strip_aborted_note(std::move(result.error())));
        auto rb = c_.simple("ROLLBACK");
        if (!rb) {
            spdlog::warn("{} [QUERY] ROLLBACK of a read-only request failed: {}", log_tag,
                flatten_error(*rb.error));
            if (result)
                return tarvo_base::fail(format_pg_query_error(*rb.error));
        }
        return result;
    }

    DbResult<QueryResult> batch()
    {
        if (!PQsendQuery(c_.raw(), text_.c_str()))
            return tarvo_base::fail(format_pg_query_error(pg_error_from(c_.raw(), nullptr)));
        std::vector<PgResultPtr> results;
        std::optional<PgError> failure;
        while (PGresult* raw = c_.next_result()) {
            PgResultPtr r(raw);
            auto st = PQresultStatus(r.get());
            if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
                if (!failure)
                    results.push_back(std::move(r));
            } else if (st != PGRES_EMPTY_QUERY && !failure) {
                failure = pg_error_from(c_.raw(), r.get());
            }
        }
        if (failure) {
            if (is_cancel(*failure)) {
                spdlog::info("{} [QUERY] Batch query {} was cancelled", log_tag, id_);
                return tarvo_base::fail(DbError::cancelled());
            }
            return tarvo_base::fail(recover_from_failed_batch(c_, text_, *failure));
        }
        const auto elapsed = elapsed_since(start_);
        std::vector<QueryResult> sets;
        for (const auto& r : results) {
            QueryResult set;
            set.elapsed = elapsed;
            const int nrows = PQntuples(r.get());
            if (nrows > 0) {
                for (int col = 0; col < PQnfields(r.get()); ++col) {
                    query::ColumnMeta m;
                    m.name = PQfname(r.get(), col);
                    m.kind = query::ColumnKind::Unknown;
                    set.columns.push_back(std::move(m));
                }
                set.rows.reserve(static_cast<std::size_t>(nrows));
                for (int row = 0; row < nrows; ++row) {
                    query::Row values;
                    for (int col = 0; col < PQnfields(r.get()); ++col)
                        values.push_back(PQgetisnull(r.get(), row, col)
                                ? core::Value::null()
                                : core::Value::text(cell_text(r.get(), row, col)));
                    set.rows.push_back(std::move(values));
                }
            } else {
                set.affected_rows = affected(r.get());
            }
            sets.push_back(std::move(set));
        }
        spdlog::debug("{} [QUERY] Batch completed in {:.2}ms, {} result set(s)", log_tag,
            ms_since(start_), sets.size());
        if (sets.empty()) {
            QueryResult empty;
            empty.elapsed = elapsed;
            return empty;
        }
        QueryResult first = std::move(sets.front());
        for (std::size_t i = 1; i < sets.size(); ++i)
            first.push_additional_result(std::move(sets[i]));
        return first;
    }

private:
    // Whether the session is outside any transaction block, as the server's last ready
    // message said: no round trip.
    bool outside_transaction() const { return PQtransactionStatus(c_.raw()) == PQTRANS_IDLE; }

    static DbError strip_aborted_note(DbError error)
    {
        const auto* f = error.formatted();
        if (!f || !f->hint)
            return error;
        const std::string note = core::transaction_note_sentence(core::TransactionNote::Aborted);
        std::string hint = *f->hint;
        if (hint == note) {
            hint.clear();
        } else if (hint.size() > note.size()
            && hint.compare(hint.size() - note.size(), note.size(), note) == 0) {
            hint.erase(hint.size() - note.size());
            while (
                !hint.empty() && (hint.back() == ' ' || hint.back() == '\n' || hint.back() == '\t'))
                hint.pop_back();
        } else {
            return error;
        }
        core::FormattedError copy = *f;
        copy.hint = hint.empty() ? std::nullopt : std::optional<std::string>(hint);
        return DbError::with_kind(error.kind(), std::move(copy));
    }

    DbResult<QueryResult> single_bounded(std::uint32_t limit)
    {
        const auto kw = tarvo_base::text::ascii_upper(split_leading_keyword(text_).first);
        // A query goes to its cursor at once, without being parsed and described first: the
        // cursor's answer describes its columns. When the cursor cannot be declared, the
        // statement is parsed first below, which reports its own error.
        bool refused = false;
        if (limit > 0 && c_.cell_bytes > 0 && outside_transaction() && reads_rows(kw))
            if (auto cut = cut_on_server(limit))
                return std::move(*cut);
        if (limit > 0 && outside_transaction() && reads_rows(kw)) {
            Declared declared = Declared::Ok;
            auto direct = run_portal(nullptr, limit, &declared);
            if (declared == Declared::Ok)
                return direct;
            refused = declared == Declared::Refused;
        }
        auto desc = c_.prepare_described(text_);
        if (!desc)
            return tarvo_base::fail(bounded_statement_error(desc.error(), id_));
        const bool returns_rows = PQnfields(desc->get()) > 0;
        std::uint64_t budget = limit;
        if (limit > 0 && returns_rows && kw != "CALL" && !refused) {
            if (outside_transaction()) {
                auto portal = run_portal(desc->get(), limit);
                if (portal)
                    return portal;
                if (portal.error().kind() != core::DbErrorKind::NotSupported)
                    return portal;
            }
            auto again = c_.prepare_described(text_);
            if (!again)
                return tarvo_base::fail(bounded_statement_error(again.error(), id_));
            desc = std::move(again);
        }
        auto streamed = stream_bounded_statement(c_, desc->get(), budget, start_);
        if (!streamed)
            return tarvo_base::fail(bounded_statement_error(streamed.error(), id_));
        return std::move(*streamed);
    }

    static bool reads_rows(std::string_view keyword)
    {
        return keyword == "SELECT" || keyword == "WITH" || keyword == "VALUES"
            || keyword == "TABLE";
    }

    // A query whose cells may pass the cell bound, its rows read through the cursor with those
    // cells cut by the server (see browse.hpp), so that neither libpq nor this side holds a huge
    // value. Described first; a query whose columns take no cut is read as it is. Nothing when
    // the statement does not describe or its cursor is refused: the usual paths then run it.
    std::optional<DbResult<QueryResult>> cut_on_server(std::uint32_t limit)
    {
        auto desc = c_.prepare_described(text_);
        if (!desc)
            return std::nullopt;
        auto columns = page_columns(c_, desc->get());
        Declared declared = Declared::Ok;
        if (!columns || !any_cut(*columns)) {
            auto whole = run_portal(desc->get(), limit, &declared);
            if (declared != Declared::Ok)
                return std::nullopt;
            return whole;
        }
        std::string_view body = text_;
        while (!body.empty()
            && (body.back() == ';' || std::isspace(static_cast<unsigned char>(body.back()))))
            body.remove_suffix(1);
        const std::string wrapped
            = cut_page_sql(std::string(body), *columns, c_.cell_bytes, [](std::string_view name) {
                  return tarvo_db_core::sql::PostgresDialect::instance().quote_identifier(name);
              });
        auto cut = run_portal(desc->get(), limit, &declared, &wrapped, &*columns);
        if (declared != Declared::Ok)
            return std::nullopt;
        return cut;
    }

    // How the DECLARE of a statement not parsed before went: declared (or cancelled), refused
    // as a cursor (the statement is streamed instead), or failed otherwise.
    enum class Declared : std::uint8_t { Ok, Refused, Failed };

    // Fetches at most limit + 1 rows through a cursor inside a short transaction. A
    // statement that cannot be a cursor (a data-changing one with RETURNING) gives a
    // not-supported marker so that the caller streams it instead. Without `desc` (the statement
    // not described), the columns are the fetch's and a failed DECLARE is told in `declared`.
    // With `text`, the cursor reads that query instead of the statement; with `cut`, that query
    // is the statement wrapped by cut_page_sql over these columns, and its extra cells are
    // folded back.
    DbResult<QueryResult> run_portal(const PGresult* desc, std::uint32_t limit,
        Declared* declared = nullptr, const std::string* text = nullptr,
        const std::vector<PageColumn>* cut = nullptr)
    {
        // The cursor's short transaction goes in one exchange: a step that fails makes the
        // server skip the steps behind it, so the first failure is the answer.
        const std::uint64_t want = std::min<std::uint64_t>(limit, 2'147'483'646u) + 1;
        const std::string begin_sql = "BEGIN", commit_sql = "COMMIT";
        const std::string declare_sql
            = "DECLARE torvane_portal BINARY NO SCROLL CURSOR FOR " + (text ? *text : text_);
        const std::string fetch_sql = fmt::format("FETCH FORWARD {} FROM torvane_portal", want);
        auto step = [](const std::string& sql, int format) -> PgClient::Send {
            return [&sql, format](PGconn* c) {
                return PQsendQueryParams(
                    c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, format);
            };
        };
        auto steps = c_.pipelined(
            { step(begin_sql, 0), step(declare_sql, 0), step(fetch_sql, 1), step(commit_sql, 0) });
        if (!steps[0])
            return tarvo_base::fail(bounded_statement_error(*steps[0].error, id_));
        if (const auto& declare = steps[1]; !declare) {
            c_.simple("ROLLBACK");
            const bool refused = declare.error->code() == core::sqlstate::syntax_error
                || declare.error->code() == core::sqlstate::feature_not_supported;
            if (declared && !is_cancel(*declare.error))
                *declared = refused ? Declared::Refused : Declared::Failed;
            if (refused)
                return tarvo_base::fail(DbError::not_supported("cursor"));
            return tarvo_base::fail(bounded_statement_error(*declare.error, id_));
        }
        PgOutcome& fetch = steps[2];
        if (!fetch) {
            c_.simple("ROLLBACK");
            return tarvo_base::fail(bounded_statement_error(*fetch.error, id_));
        }
        if (!steps[3])
            return tarvo_base::fail(bounded_statement_error(*steps[3].error, id_));
        const PGresult* rows = fetch.result.get();
        // The wrapping query's extra columns (the cut parts and sizes) are not in `desc`: their
        // types may be new to this connection too.
        if (!desc || cut)
            learn_unknown_types(rows);
        QueryResult result;
        result.columns = result_columns(c_, desc ? desc : rows);
        // A query of no columns counts its rows, as a stream does; past the limit the count is
        // that of the rows fetched, as the cursor reads no further.
        if (result.columns.empty())
            result.affected_rows = affected(rows);
        c_.longest_cell = std::max(c_.longest_cell, longest_cell(rows));
        bool truncated = false;
        if (cut) {
            decode_rows(c_, rows, result.rows, limit, truncated);
            fold_cut_cells(result, *cut);
            finish_unsupported(result);
            if (packed_) {
                for (auto& row : result.rows)
                    packed_->append(row);
                result.rows.clear();
            }
        } else {
            keep_rows(result, rows, limit, truncated);
        }
        result.elapsed = elapsed_since(start_);
        if (truncated)
            result.set_rows_truncated(true);
        return result;
    }

    void learn_unknown_types(const PGresult* r)
    {
        for (int i = 0; i < PQnfields(r); ++i)
            if (!c_.find(PQftype(r, i))) {
                c_.learn_types(r);
                return;
            }
    }

    DbResult<QueryResult> statement_by_statement(
        const std::vector<std::string>& statements, std::uint32_t limit, BlockState initial)
    {
        std::vector<TransactionControlKind> kinds;
        std::vector<bool> implicit_begin;
        BlockState state = initial;
        for (const auto& s : statements) {
            auto k = classify_transaction_control(s);
            kinds.push_back(k);
            implicit_begin.push_back(false);
            switch (k) {
            case TransactionControlKind::PrepareTransaction:
                return tarvo_base::fail(
                    DbError::not_supported("PostgreSQL: PREPARE TRANSACTION cannot run in a "
                                           "row-limited batch; rejected before execution"));
            case TransactionControlKind::SavepointOrChain:
                if (state == BlockState::Implicit)
                    return tarvo_base::fail(
                        DbError::not_supported("PostgreSQL: a row-limited batch cannot run "
                                               "SAVEPOINT, RELEASE, ROLLBACK TO or a chained "
                                               "COMMIT/ROLLBACK after statements outside an "
                                               "explicit transaction; rejected before execution"));
                break;
            case TransactionControlKind::NotControl:
                implicit_begin.back() = state == BlockState::Outside;
                if (state != BlockState::Explicit)
                    state = BlockState::Implicit;
                break;
            case TransactionControlKind::Opens:
                state = BlockState::Explicit;
                break;
            case TransactionControlKind::Ends:
                state = BlockState::Outside;
                break;
            }
        }
        std::uint64_t budget = limit;
        state = initial;
        std::vector<QueryResult> sets;
        for (std::size_t i = 0; i < statements.size(); ++i) {
            if (cancelled_.load()) {
                if (state == BlockState::Implicit)
                    rollback_implicit_block(c_);
                spdlog::info("{} [QUERY] Batch query {} was cancelled", log_tag, id_);
                return tarvo_base::fail(DbError::cancelled());
            }
            if (kinds[i] == TransactionControlKind::Opens && state == BlockState::Implicit
                && is_plain_begin(statements[i])) {
                QueryResult empty;
                empty.affected_rows = 0;
                empty.elapsed = elapsed_since(start_);
                sets.push_back(std::move(empty));
                state = BlockState::Explicit;
                continue;
            }
            if (implicit_begin[i] && state == BlockState::Outside) {
                auto b = c_.simple("BEGIN");
                if (!b)
                    return tarvo_base::fail(recover_from_failed_batch(c_, text_, *b.error));
                state = BlockState::Implicit;
            }
            auto desc = c_.prepare_described(statements[i]);
            tarvo_base::Result<QueryResult, PgError> one = desc
                ? stream_bounded_statement(c_, desc->get(), budget, start_)
                : tarvo_base::Result<QueryResult, PgError>(
                    tarvo_base::fail(std::move(desc.error())));
            if (!one) {
                if (state == BlockState::Implicit)
                    rollback_implicit_block(c_);
                if (is_cancel(one.error())) {
                    spdlog::info("{} [QUERY] Batch query {} was cancelled", log_tag, id_);
                    return tarvo_base::fail(DbError::cancelled());
                }
                return tarvo_base::fail(recover_from_failed_batch(c_, text_, one.error()));
            }
            sets.push_back(std::move(*one));
            if (kinds[i] == TransactionControlKind::Ends)
                state = BlockState::Outside;
            if (kinds[i] == TransactionControlKind::Opens)
                state = BlockState::Explicit;
        }
        if (state == BlockState::Implicit) {
            auto commit = c_.simple("COMMIT");
            if (!commit)
                return tarvo_base::fail(recover_from_failed_batch(c_, text_, *commit.error));
        }
        QueryResult first = std::move(sets.front());
        for (std::size_t i = 1; i < sets.size(); ++i)
            first.push_additional_result(std::move(sets[i]));
        return first;
    }

    PgClient& c_;
    const std::string& text_;
    const std::string& id_;
    Clock::time_point start_;
    const std::atomic<bool>& cancelled_;
    query::PackedRows* packed_;
};

bool request_is_read_only(const query::QueryRequest& request)
{
    return request.enforce_ceiling && request.ceiling
        && (*request.ceiling == query::ExecutionClassification::Read
            || *request.ceiling == query::ExecutionClassification::Metadata);
}

DbResult<QueryResult> PostgresConnection::execute(const query::QueryRequest& request)
{
    return run(request, nullptr);
}

DbResult<QueryResult> PostgresConnection::execute_chunked(
    const query::QueryRequest& request, const RowChunkSink& sink)
{
    return run(request, &sink);
}

DbResult<QueryResult> PostgresConnection::execute_packed(
    const query::QueryRequest& request, const PackedSink& sink)
{
    return run(request, nullptr, &sink);
}

DbResult<QueryResult> PostgresConnection::run(
    const query::QueryRequest& request, const RowChunkSink* sink, const PackedSink* packed_sink)
{
    if (request.statement_timeout)
        return tarvo_base::fail(DbError::not_supported(
            "PostgreSQL: requested statement timeout is unsupported; rejected before execution"));
    const bool read_only = request_is_read_only(request);
    // The instance catalogue answers from its own views: it can neither cut its rows nor run
    // inside a read-only transaction.
    const bool catalogue_request = request.context && request.context->operation;
    if (catalogue_request && request.row_limit)
        return tarvo_base::fail(DbError::not_supported("PostgreSQL: row limits on instance "
                                                       "catalog queries are unsupported; rejected "
                                                       "before execution"));
    if (catalogue_request && read_only)
        return tarvo_base::fail(DbError::not_supported(
            fmt::format("{}: read-only enforcement cannot be applied to an instance catalog "
                        "query; the request was rejected before execution",
                "PostgreSQL")));
    if (read_only) {
        for (const auto& s :
            tarvo_db_core::driver::QueryLanguage::split_statements(request.statement))
            if (classify_transaction_control(s) != TransactionControlKind::NotControl)
                return tarvo_base::fail(
                    DbError::not_supported("PostgreSQL: a read-only request cannot run "
                                           "transaction-control statements (BEGIN, COMMIT, "
                                           "ROLLBACK, SAVEPOINT, RELEASE, PREPARE TRANSACTION); "
                                           "rejected before execution"));
    }
    // The server would wait for the rows of a COPY from the client (with a transaction open,
    // the failure at that point aborts it): such a statement is refused before anything is sent.
    // Only a text that names the stream is split to look.
    if (tarvo_base::text::contains_lower(request.statement, "stdin")
        || tarvo_base::text::contains_lower(request.statement, "stdout"))
        for (const auto& s :
            tarvo_db_core::driver::QueryLanguage::split_statements(request.statement))
            if (copies_through_client(s))
                return tarvo_base::fail(DbError::not_supported(std::string(COPY_THROUGH_CLIENT)));
    const auto start = Clock::now();
    const std::string id = core::new_uuid_v4();
    std::unique_lock client_lock(*client_mutex_);
    const bool was_open = PQstatus(client_->raw()) == CONNECTION_OK
        && !tarvo_db_core::connection::peer_closed(PQsocket(client_->raw()));
    // A cancel asked while an earlier statement held the client was that statement's.
    cancelled_->store(false);
    {
        std::unique_lock slot(active_query_->lock);
        active_query_->id = id;
    }
    client_->watch_cancel(*cancel_token_, *cancelled_);
    // Text, JSON and bytea cells past the connection's cell bound are decoded in part.
    client_->cell_bytes = cell_bytes();
    client_->longest_cell = 0;
    struct Guard {
        Guard(ActiveQuery& s, PgClient& c)
            : slot(s)
            , client(c)
        {
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ActiveQuery& slot;
        PgClient& client;
        ~Guard()
        {
            keep_program_encoding(client.raw());
            client.cell_bytes = 0;
            client.end_cancel_watch();
            std::unique_lock lock(slot.lock);
            slot.id.reset();
        }
    };
    std::optional<Guard> guard;
    guard.emplace(*active_query_, *client_);
    // A cancel that came before the statement was known to be running sent no request: the
    // statement ends here instead of being sent.
    if (cancelled_->load()) {
        spdlog::info("{} [QUERY] Query {} was cancelled", log_tag, id);
        return tarvo_base::fail(DbError::cancelled());
    }

    if (catalogue_request) { // answered by the instance catalogue, no SQL run, no notices
        const auto& op = *request.context->operation;
        using Kind = query::ExecutionContext::InstanceQuery::Kind;
        auto answer = op.kind == Kind::MetricSeries
            ? instance_catalog::dispatch_metric_series(*client_, op.id)
            : instance_catalog::dispatch_inspector_snapshot(*client_, op.id);
        if (packed_sink)
            return hand_over_packed(std::move(answer), {}, *packed_sink);
        return hand_over(std::move(answer), sink);
    }
    std::string shown = tarvo_db_core::truncate_string_safe(request.statement, 80);
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    spdlog::debug("{} [QUERY] Executing (id={}): {}", log_tag, id, shown);
    notices_->clear();

    query::PackedRows packed;
    ExecutionPaths paths(
        *client_, request.statement, id, start, *cancelled_, packed_sink ? &packed : nullptr);
    if (!read_only && !request.row_limit && !sink && !packed_sink
        && tarvo_db_core::driver::QueryLanguage::statement_count(request.statement) <= 1) {
        // One statement whose rows come whole: the connection is freed before they are
        // decoded, so a cancel or the next request does not wait for the decoding.
        auto fetched = paths.fetch_single();
        if (!fetched && fetched.error().kind() != core::DbErrorKind::Cancelled
            && cancelled_->load()) {
            spdlog::info("{} [QUERY] Query {} was cancelled", log_tag, id);
            fetched = tarvo_base::fail(DbError::cancelled());
        }
        if (!fetched)
            fetched = tarvo_base::fail(
                unanswered_if_lost(std::move(fetched.error()), client_->raw(), was_open));
        auto notices = notices_->take();
        // A failed statement leaves the notifications to the next one's result.
        auto notifications = fetched ? client_->take_notifications() : NotificationBuffer::Taken {};
        guard.reset();
        client_lock.unlock();
        if (!fetched)
            return tarvo_base::fail(std::move(fetched.error()));
        const double query_ms = ms_since(start);
        QueryResult result
            = ExecutionPaths::decode_fetched(std::move(*fetched), start, query_ms, nullptr);
        result.set_server_notices(std::move(notices));
        result.set_notifications(std::move(notifications.kept), notifications.dropped);
        return result;
    }
    DbResult<QueryResult> result = [&]() -> DbResult<QueryResult> {
        if (read_only)
            return paths.read_only(request.row_limit);
        if (request.row_limit)
            return paths.bounded(*request.row_limit);
        if (tarvo_db_core::driver::QueryLanguage::statement_count(request.statement) <= 1)
            return paths.streamed(sink, packed_sink);
        return paths.batch();
    }();
    // A cancel can land in a step of the statement whose own failure is not the answer (a type
    // lookup, whose loss leaves a transaction block aborted for the next step): a statement
    // that failed after its cancel was asked for was cancelled.
    if (!result && result.error().kind() != core::DbErrorKind::Cancelled && cancelled_->load()) {
        spdlog::info("{} [QUERY] Query {} was cancelled", log_tag, id);
        result = tarvo_base::fail(DbError::cancelled());
    }
    if (!result)
        result = tarvo_base::fail(
            unanswered_if_lost(std::move(result.error()), client_->raw(), was_open));
    if (packed_sink)
        result = hand_over_packed(std::move(result), std::move(packed), *packed_sink);
    else
        result = hand_over(std::move(result), sink);
    auto notices = notices_->take();
    if (result) {
        // Taken only with a result to carry them: a failed statement leaves them to the next.
        auto notifications = client_->take_notifications();
        result->set_server_notices(std::move(notices));
        result->set_notifications(std::move(notifications.kept), notifications.dropped);
    }
    return result;
}

DbResult<void> PostgresConnection::begin_own_writes()
{
    std::lock_guard lock(*client_mutex_);
    auto set = client_->simple("SELECT set_config('torvane.user_time_zone', "
                               "current_setting('TimeZone'), false), set_config('TimeZone', "
                               "'UTC', false)");
    if (!set)
        return tarvo_base::fail(format_pg_query_error(*set.error));
    return {};
}

void PostgresConnection::end_own_writes()
{
    std::lock_guard lock(*client_mutex_);
    // In a transaction that the writes aborted this fails; its rollback puts the zone back.
    if (PQtransactionStatus(client_->raw()) == PQTRANS_INERROR)
        return;
    if (auto back = client_->simple("SELECT set_config('TimeZone', "
                                    "current_setting('torvane.user_time_zone'), false)");
        !back)
        spdlog::warn(
            "{} the session's TimeZone was not put back: {}", log_tag, flatten_error(*back.error));
}

core::TransactionState PostgresConnection::transaction_state()
{
    std::lock_guard lock(*client_mutex_);
    switch (PQtransactionStatus(client_->raw())) {
    case PQTRANS_IDLE:
        return core::TransactionState::Idle;
    case PQTRANS_INTRANS:
        return core::TransactionState::Open;
    case PQTRANS_INERROR:
        return core::TransactionState::Aborted;
    case PQTRANS_ACTIVE:
    case PQTRANS_UNKNOWN:
        break;
    }
    return core::TransactionState::Unknown;
}

DbResult<void> PostgresConnection::ping()
{
    std::lock_guard lock(*client_mutex_);
    auto o = client_->simple("SELECT 1");
    if (!o)
        return tarvo_base::fail(format_pg_query_error(*o.error));
    return {};
}

} // namespace tarvo_db_postgres::driver
