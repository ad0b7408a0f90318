#include "db/postgres/driver/client.hpp"

#include "db/postgres/driver/text_cells.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <span>
#include <sys/socket.h>
#include <thread>

namespace tarvo_db_postgres::driver {

// The program reads and writes UTF-8 only: a session in another encoding would show converted
// texts and turn every later edit into mojibake. A SQL_ASCII server stores bytes it does not
// interpret and, to a UTF-8 session, refuses any read that meets a byte that is not UTF-8, so
// there the session keeps SQL_ASCII: the texts come as stored, and the decoder checks each one.
// The server reports each change as a parameter status; in a failed transaction a SET waits for
// its end.
void keep_program_encoding(PGconn* conn)
{
    const char* encoding = PQparameterStatus(conn, "client_encoding");
    const char* server = PQparameterStatus(conn, "server_encoding");
    const char* wanted = server && std::string_view(server) == "SQL_ASCII" ? "SQL_ASCII" : "UTF8";
    if (!encoding || std::string_view(encoding) == wanted)
        return;
    const auto state = PQtransactionStatus(conn);
    if (state != PQTRANS_IDLE && state != PQTRANS_INTRANS)
        return;
    if (PQsetClientEncoding(conn, wanted) != 0)
        spdlog::warn("[tarvo_db_postgres::driver] could not set the client encoding back to {} "
                     "from {}",
            wanted, encoding);
}
namespace query = tarvo_db_core::query;

void NoticeBuffer::push(ServerNotice notice)
{
    std::lock_guard lock(mutex_);
    if (notices_.size() >= 100) {
        ++not_kept_;
        return;
    }
    notices_.push_back(std::move(notice));
}

std::vector<ServerNotice> NoticeBuffer::take()
{
    std::vector<ServerNotice> out;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        out.swap(notices_);
        dropped = not_kept_;
        not_kept_ = 0;
    }
    if (dropped > 0)
        out.push_back(
            ServerNotice { "INFO", fmt::format("{} more notices were not kept", dropped) });
    return out;
}

void NoticeBuffer::clear()
{
    std::lock_guard lock(mutex_);
    notices_.clear();
    not_kept_ = 0;
}

void NotificationBuffer::drain(PGconn* conn)
{
    while (PGnotify* n = PQnotifies(conn)) {
        if (list_.size() >= kept_at_most) {
            list_.pop_front();
            ++dropped_;
        }
        list_.push_back(ServerNotification { n->relname ? n->relname : "", n->extra ? n->extra : "",
            static_cast<std::int64_t>(n->be_pid) });
        PQfreemem(n);
    }
}

NotificationBuffer::Taken NotificationBuffer::take()
{
    Taken out;
    out.kept.assign(std::make_move_iterator(list_.begin()), std::make_move_iterator(list_.end()));
    out.dropped = dropped_;
    // A fresh deque, so that the blocks of a flood are given back.
    std::deque<ServerNotification>().swap(list_);
    dropped_ = 0;
    return out;
}

namespace {

    PgOutcome outcome(PGconn* conn, PGresult* raw)
    {
        PgOutcome o;
        o.result.reset(raw);
        const auto status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE
            || status == PGRES_EMPTY_QUERY)
            return o;
        o.error = pg_error_from(conn, raw);
        return o;
    }

    query::ColumnKind column_kind(std::uint32_t oid)
    {
        switch (oid) {
        case 1082:
        case 1114:
        case 1184:
            return query::ColumnKind::Timestamp;
        case 700:
        case 701:
        case 1700:
            return query::ColumnKind::Float;
        case 20:
        case 21:
        case 23:
            return query::ColumnKind::Integer;
        case 19:
        case 25:
        case 1042:
        case 1043:
            return query::ColumnKind::Text;
        default:
            return query::ColumnKind::Unknown;
        }
    }

} // namespace

PGresult* PgClient::next_result()
{
    PGconn* c = conn_.get();
    PGresult* r
        = watch_ ? watch_->next_result(c, [this, c] { notifications_.drain(c); }) : PQgetResult(c);
    notifications_.drain(c);
    // A result that ended the connection is remembered, whoever reads it, so that later
    // requests on it say what happened.
    if (r && PQresultStatus(r) == PGRES_FATAL_ERROR && PQstatus(conn_.get()) == CONNECTION_BAD)
        note_connection_loss(conn_.get(), r);
    if (r && is_copy_through_client(PQresultStatus(r)))
        end_copy(PQresultStatus(r));
    return r;
}

void PgClient::end_copy(ExecStatusType status)
{
    PGconn* c = conn_.get();
    if (status != PGRES_COPY_IN) {
        // A stream out ends when the server chooses, if ever, and nothing the program asks for
        // starts one: the connection is closed, and what libpq had read already is dropped.
        note_closed(c, std::string(UNASKED_COPY));
        if (const int fd = PQsocket(c); fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        char* row = nullptr;
        while (PQgetCopyData(c, &row, 0) > 0)
            PQfreemem(row);
        while (PGresult* r = PQgetResult(c))
            PQclear(r);
        return;
    }
    PQputCopyEnd(c, "no data stream from the client");
    // The server's answer to the ended COPY is dropped: the COPY result itself is the error.
    while (PGresult* r = PQgetResult(c)) {
        const bool again = is_copy_through_client(PQresultStatus(r));
        PQclear(r);
        if (again)
            break;
    }
}

PgResultPtr PgClient::last_result()
{
    PgResultPtr last;
    while (PGresult* r = next_result())
        last.reset(r);
    return last;
}

void PgClient::discard_pending()
{
    last_result();
}

PgOutcome PgClient::simple(const std::string& sql)
{
    if (!PQsendQuery(conn_.get(), sql.c_str()))
        return outcome(conn_.get(), nullptr);
    PgOutcome last;
    std::optional<PgOutcome> failed;
    while (PGresult* r = next_result()) {
        PgOutcome o = outcome(conn_.get(), r);
        if (!o) {
            if (!failed)
                failed = std::move(o);
        } else {
            last = std::move(o);
        }
    }
    if (failed)
        return std::move(*failed);
    if (!last.result)
        last = outcome(conn_.get(), PQmakeEmptyPGresult(conn_.get(), PGRES_COMMAND_OK));
    return last;
}

PgOutcome PgClient::params(
    const std::string& sql, const std::vector<std::string>& values, bool binary)
{
    std::vector<const char*> ptrs;
    ptrs.reserve(values.size());
    for (const auto& v : values)
        ptrs.push_back(v.c_str());
    return outcome(conn_.get(),
        exec_params(sql, static_cast<int>(values.size()), ptrs.data(), binary ? 1 : 0).release());
}

PgResultPtr PgClient::exec_params(
    const std::string& sql, int count, const char* const* values, int result_format)
{
    discard_pending();
    if (!PQsendQueryParams(
            conn_.get(), sql.c_str(), count, nullptr, values, nullptr, nullptr, result_format))
        return nullptr;
    return last_result();
}

PgOutcome PgClient::prepare(const std::string& sql)
{
    discard_pending();
    if (!PQsendPrepare(conn_.get(), "", sql.c_str(), 0, nullptr))
        return outcome(conn_.get(), nullptr);
    return outcome(conn_.get(), last_result().release());
}

namespace {

    // The answers of one request of a pipeline, up to the end of that request.
    PgOutcome next_answer(PgClient& client)
    {
        PGresult* first = client.next_result();
        if (!first)
            return outcome(client.raw(), nullptr);
        PgOutcome o = outcome(client.raw(), first);
        while (PGresult* more = client.next_result())
            PQclear(more);
        return o;
    }

    // Reads up to the pipeline's sync point; a lost connection answers nothing more.
    void read_to_sync(PgClient& client)
    {
        for (int nothing = 0; nothing < 2;) {
            PGresult* r = client.next_result();
            if (!r) {
                ++nothing;
                continue;
            }
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync)
                return;
            nothing = 0;
        }
    }

} // namespace

std::vector<PgOutcome> PgClient::pipelined(const std::vector<Send>& sends)
{
    PGconn* c = conn_.get();
    std::vector<PgOutcome> out;
    out.reserve(sends.size());
    if (PQenterPipelineMode(c) != 1) {
        for (std::size_t i = 0; i < sends.size(); ++i)
            out.push_back(outcome(c, nullptr));
        return out;
    }
    bool sent = true;
    for (const auto& send : sends)
        sent = sent && send(c) == 1;
    sent = sent && PQpipelineSync(c) == 1;
    for (std::size_t i = 0; i < sends.size(); ++i)
        out.push_back(sent ? next_answer(*this) : outcome(c, nullptr));
    if (sent)
        read_to_sync(*this);
    PQexitPipelineMode(c);
    return out;
}

tarvo_base::Result<PgResultPtr, PgError> PgClient::prepare_described(const std::string& text)
{
    // The statement is parsed and described in one exchange.
    auto answers = pipelined({
        [&text](PGconn* c) { return PQsendPrepare(c, "", text.c_str(), 0, nullptr); },
        [](PGconn* c) { return PQsendDescribePrepared(c, ""); },
    });
    if (!answers[0])
        return tarvo_base::fail(std::move(*answers[0].error));
    if (!answers[1])
        return tarvo_base::fail(std::move(*answers[1].error));
    PgResultPtr desc = std::move(answers[1].result);
    if (!desc || PQresultStatus(desc.get()) != PGRES_COMMAND_OK)
        return tarvo_base::fail(pg_error_from(conn_.get(), desc.get()));
    bool unknown = false;
    for (int i = 0; i < PQnfields(desc.get()); ++i)
        unknown = unknown || !find(PQftype(desc.get(), i));
    if (unknown) {
        // The type lookup replaces the unnamed statement, so it is prepared again.
        learn_types(desc.get());
        auto again = prepare(text);
        if (!again)
            return tarvo_base::fail(std::move(*again.error));
    }
    return desc;
}

void PgClient::learn_types(const PGresult* result)
{
    std::vector<std::uint32_t> oids;
    for (int c = 0; c < PQnfields(result); ++c)
        oids.push_back(PQftype(result, c));
    learn_types(std::move(oids));
}

void PgClient::learn_types(std::vector<std::uint32_t> oids)
{
    for (int round = 0; round < 8; ++round) {
        std::string list;
        std::sort(oids.begin(), oids.end());
        oids.erase(std::unique(oids.begin(), oids.end()), oids.end());
        for (auto oid : oids)
            if (oid != 0 && !types_.count(oid))
                list += (list.empty() ? "" : ",") + std::to_string(oid);
        if (list.empty())
            return;
        auto o = params(
            "SELECT oid::int8, typname::text, typtype::text, typcategory::text, typelem::int8, "
            "typbasetype::int8 FROM pg_catalog.pg_type WHERE oid = ANY($1::oid[])",
            { "{" + list + "}" });
        if (!o)
            return; // unknown types decode as unsupported
        oids.clear();
        const PGresult* rows = o.result.get();
        for (int r = 0; r < PQntuples(rows); ++r) {
            auto cell = [&](int c) {
                return std::string_view(
                    PQgetvalue(rows, r, c), static_cast<std::size_t>(PQgetlength(rows, r, c)));
            };
            auto t = pg_type_from_row({ cell(0), cell(1), cell(2), cell(3), cell(4), cell(5) });
            if (!t)
                continue; // an unreadable row leaves its type unknown
            if (t->inner)
                oids.push_back(*t->inner);
            types_[t->oid] = std::move(*t);
        }
    }
}

const PgType* PgClient::find(std::uint32_t oid) const
{
    auto it = types_.find(oid);
    return it == types_.end() ? nullptr : &it->second;
}

const PgType& PgClient::type_of(std::uint32_t oid)
{
    auto it = types_.find(oid);
    if (it != types_.end())
        return it->second;
    PgType t;
    t.oid = oid;
    t.name = std::to_string(oid);
    return types_.emplace(oid, std::move(t)).first->second;
}

TypeSnapshot::TypeSnapshot(PgClient& client, const PGresult* result)
    : cell_bytes_(client.cell_bytes)
{
    for (int c = 0; c < PQnfields(result); ++c) {
        const std::uint32_t oid = PQftype(result, c);
        columns_.push_back(oid);
        const PgType* t = &client.type_of(oid);
        // An array's element and a domain's base, to any depth the decoders follow.
        for (int depth = 0; depth < 32 && t && !types_.count(t->oid); ++depth) {
            types_.emplace(t->oid, *t);
            t = t->inner ? client.find(*t->inner) : nullptr;
        }
    }
}

const PgType* TypeSnapshot::find(std::uint32_t oid) const
{
    auto it = types_.find(oid);
    return it == types_.end() ? nullptr : &it->second;
}

const PgType& TypeSnapshot::column(int c) const
{
    return types_.at(columns_.at(static_cast<std::size_t>(c)));
}

std::vector<query::ColumnMeta> result_columns(PgClient& client, const PGresult* result)
{
    std::vector<query::ColumnMeta> cols;
    for (int c = 0; c < PQnfields(result); ++c) {
        query::ColumnMeta m;
        m.name = PQfname(result, c);
        m.type_name = client.type_of(PQftype(result, c)).name;
        m.nullable = true;
        m.kind = column_kind(PQftype(result, c));
        cols.push_back(std::move(m));
    }
    return cols;
}

namespace {

    std::vector<ColumnDecoder> column_decoders(PgClient& client, const PGresult* result)
    {
        const int ncols = PQnfields(result);
        std::vector<ColumnDecoder> decoders;
        decoders.reserve(static_cast<std::size_t>(ncols));
        for (int c = 0; c < ncols; ++c)
            decoders.emplace_back(client.type_of(PQftype(result, c)), client, client.cell_bytes);
        return decoders;
    }

    std::vector<ColumnDecoder> column_decoders(const TypeSnapshot& types, const PGresult* result)
    {
        const int ncols = PQnfields(result);
        std::vector<ColumnDecoder> decoders;
        decoders.reserve(static_cast<std::size_t>(ncols));
        for (int c = 0; c < ncols; ++c)
            decoders.emplace_back(types.column(c), types, types.cell_bytes());
        return decoders;
    }

    /// The rows of `result` that fit in `budget`; `truncated` is set when some do not.
    std::uint64_t rows_kept(const PGresult* result, std::uint64_t budget, bool& truncated)
    {
        const auto nrows = static_cast<std::uint64_t>(PQntuples(result));
        const std::uint64_t keep = std::min(budget, nrows);
        if (keep < nrows)
            truncated = true;
        return keep;
    }

    PgCell cell_at(const PGresult* result, int row, int col)
    {
        // A NULL has the length 0: only an empty cell is asked whether it is one.
        const int length = PQgetlength(result, row, col);
        if (length == 0 && PQgetisnull(result, row, col))
            return {};
        return std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(PQgetvalue(result, row, col)),
            static_cast<std::size_t>(length));
    }

    // Large results are decoded on several threads; decoding only reads the result and the
    // type cache, which is complete by now.
    std::uint64_t decode_workers(std::uint64_t rows)
    {
        return rows < 50'000 ? 1
                             : std::clamp<std::uint64_t>(std::thread::hardware_concurrency(), 1, 8);
    }

    /// Calls `part(w, from, to)` for `workers` equal ranges of `rows` rows, the first on this
    /// thread and each other one on a thread of its own; returns when all are done.
    template <class Part> void in_parts(std::uint64_t rows, std::uint64_t workers, const Part& part)
    {
        const std::uint64_t step = (rows + workers - 1) / workers;
        auto one = [&](std::uint64_t w) {
            part(w, std::min(rows, w * step), std::min(rows, (w + 1) * step));
        };
        std::vector<std::thread> threads;
        for (std::uint64_t w = 1; w < workers; ++w)
            threads.emplace_back(one, w);
        one(0);
        for (auto& t : threads)
            t.join();
    }

} // namespace

namespace {

    void decode_with(const std::vector<ColumnDecoder>& decoders, const PGresult* result,
        std::vector<query::Row>& rows, std::uint64_t budget, bool& truncated)
    {
        const int ncols = PQnfields(result);
        const std::uint64_t keep = rows_kept(result, budget, truncated);
        const std::size_t first = rows.size();
        rows.resize(first + keep);
        auto decode_range = [&](std::uint64_t from, std::uint64_t to) {
            for (std::uint64_t r = from; r < to; ++r) {
                query::Row& row = rows[first + r];
                row.reserve(static_cast<std::size_t>(ncols));
                const int ri = static_cast<int>(r);
                for (int c = 0; c < ncols; ++c)
                    row.push_back(decoders[static_cast<std::size_t>(c)](cell_at(result, ri, c)));
            }
        };
        const std::uint64_t workers = decode_workers(keep);
        if (workers == 1) {
            decode_range(0, keep);
            return;
        }
        in_parts(keep, workers,
            [&](std::uint64_t, std::uint64_t from, std::uint64_t to) { decode_range(from, to); });
    }

    void decode_with(const std::vector<ColumnDecoder>& decoders, const PGresult* result,
        query::PackedRows& rows, std::uint64_t budget, bool& truncated,
        std::set<std::string>& unsupported)
    {
        const int ncols = PQnfields(result);
        const std::uint64_t keep = rows_kept(result, budget, truncated);
        // Each part is written into its own rows, and its unsupported cells, when it has any, read
        // back while they are fresh; the parts are then spliced in order.
        auto decode_range = [&](std::uint64_t from, std::uint64_t to, query::PackedRows& out,
                                std::set<std::string>& names) {
            const std::size_t first = out.size();
            out.reserve(first + (to - from));
            bool unsupported_cells = false;
            for (std::uint64_t r = from; r < to; ++r) {
                const int ri = static_cast<int>(r);
                out.begin_row();
                for (int c = 0; c < ncols; ++c)
                    unsupported_cells
                        |= decoders[static_cast<std::size_t>(c)].put(cell_at(result, ri, c), out);
                out.end_row();
            }
            if (unsupported_cells)
                add_unsupported_type_names(out, first, names);
        };
        const std::uint64_t workers = decode_workers(keep);
        if (workers == 1) {
            decode_range(0, keep, rows, unsupported);
            return;
        }
        // Each part gives back the room its blocks kept beyond its rows before it is spliced: a
        // block left partly filled would otherwise be copied into a fresh block of its own, one
        // mostly empty block a part.
        std::vector<query::PackedRows> parts(workers);
        std::vector<std::set<std::string>> names(workers);
        in_parts(keep, workers, [&](std::uint64_t w, std::uint64_t from, std::uint64_t to) {
            decode_range(from, to, parts[w], names[w]);
            parts[w].shrink_to_fit();
        });
        for (std::size_t i = 0; i < parts.size(); ++i) {
            rows.splice(std::move(parts[i]));
            unsupported.merge(names[i]);
        }
    }

} // namespace

void decode_rows(PgClient& client, const PGresult* result, std::vector<query::Row>& rows,
    std::uint64_t budget, bool& truncated)
{
    decode_with(column_decoders(client, result), result, rows, budget, truncated);
}

void decode_rows(PgClient& client, const PGresult* result, query::PackedRows& rows,
    std::uint64_t budget, bool& truncated, std::set<std::string>& unsupported)
{
    decode_with(column_decoders(client, result), result, rows, budget, truncated, unsupported);
}

void decode_rows(const TypeSnapshot& types, const PGresult* result, std::vector<query::Row>& rows,
    std::uint64_t budget, bool& truncated)
{
    decode_with(column_decoders(types, result), result, rows, budget, truncated);
}

void decode_rows(const TypeSnapshot& types, const PGresult* result, query::PackedRows& rows,
    std::uint64_t budget, bool& truncated, std::set<std::string>& unsupported)
{
    decode_with(column_decoders(types, result), result, rows, budget, truncated, unsupported);
}

std::string cell_text(const PGresult* r, int row, int col)
{
    if (PQgetisnull(r, row, col))
        return {};
    return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
}

} // namespace tarvo_db_postgres::driver
