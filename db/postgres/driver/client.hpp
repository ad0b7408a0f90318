#pragma once

// The libpq session of one connection with its type cache, the notice buffer and the
// small helpers every request path uses on the locked client.
// Threading: a PgClient is used only under its connection's client mutex; the notice
// buffer has its own mutex because libpq calls the receiver inside client calls.

#include "db/core/query/types.hpp"
#include "db/postgres/driver/cancel_watch.hpp"
#include "db/postgres/driver/decode.hpp"
#include "db/postgres/driver/errors.hpp"
#include "tarvo-base/result.hpp"

#include <libpq-fe.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvo_db_postgres::driver {

using tarvo_db_core::query::ServerNotice;

/// Server notices of the running request, at most 100 kept.
class NoticeBuffer {
public:
    void push(ServerNotice notice);
    /// The kept notices in arrival order, plus one summary of those not kept.
    std::vector<ServerNotice> take();
    void clear();

private:
    std::mutex mutex_;
    std::vector<ServerNotice> notices_;
    std::size_t not_kept_ = 0;
};

using tarvo_db_core::query::ServerNotification;

/// The notifications of the channels the session listens to, the newest `kept_at_most` kept:
/// libpq holds every one it reads until asked for it, so they are taken from it after each
/// read, and a flood costs a bounded list and a count. Used under the client mutex.
class NotificationBuffer {
public:
    static constexpr std::size_t kept_at_most = 1000;
    /// Moves what libpq holds for `conn` into the list, dropping the oldest beyond the bound.
    void drain(PGconn* conn);
    struct Taken {
        std::vector<ServerNotification> kept;
        std::uint64_t dropped = 0;
    };
    /// The kept notifications, oldest first, and the count dropped since the last take.
    Taken take();

private:
    std::deque<ServerNotification> list_;
    std::uint64_t dropped_ = 0;
};

struct PgResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResultPtr = std::unique_ptr<PGresult, PgResultDeleter>;

struct PgConnDeleter {
    void operator()(PGconn* c) const
    {
        forget_connection(c);
        PQfinish(c);
    }
};
using PgConnPtr = std::unique_ptr<PGconn, PgConnDeleter>;

/// Sets the session's client encoding back to the program's when the connect or a statement
/// (SET client_encoding, set_config) left it otherwise: UTF-8, or SQL_ASCII on a SQL_ASCII
/// server. Between statements only, outside a failed transaction.
void keep_program_encoding(PGconn* conn);

/// The outcome of one libpq exchange: a result that succeeded, or the error.
struct PgOutcome {
    PgResultPtr result;
    std::optional<PgError> error;
    explicit operator bool() const { return !error; }
};

class PgClient : public PgTypeLookup {
public:
    PgClient(PgConnPtr conn, std::shared_ptr<NoticeBuffer> notices)
        : conn_(std::move(conn))
        , notices_(std::move(notices))
    {
    }

    PGconn* raw() const { return conn_.get(); }
    /// The notifications received since the last take.
    NotificationBuffer::Taken take_notifications()
    {
        notifications_.drain(conn_.get());
        return notifications_.take();
    }

    /// The bytes decoded of each text, JSON or bytea cell; 0 for every cell whole. Set for
    /// the length of a user's statement.
    std::size_t cell_bytes = 0;
    /// The longest cell, in bytes as received, of the rows the last row-limited request kept.
    std::size_t longest_cell = 0;

    /// While a user's statement runs, every wait for its results follows up a cancel the
    /// server may have dropped (see CancelWatch); `end_cancel_watch` when it is over.
    void watch_cancel(const PgCancelToken& token, const std::atomic<bool>& requested)
    {
        watch_.emplace(token, requested);
    }
    void end_cancel_watch() { watch_.reset(); }
    /// The next result of what was sent, as PQgetResult gives it.
    PGresult* next_result();
    /// Every result of what was sent, the last one kept, as PQexec gives it.
    PgResultPtr last_result();
    /// As PQexecParams, with text parameters: null when the request could not be sent.
    PgResultPtr exec_params(
        const std::string& sql, int count, const char* const* values, int result_format);

    /// A simple-protocol query; the last result is kept, any failure is the error.
    PgOutcome simple(const std::string& sql);
    /// An extended-protocol query with text parameters and binary or text results.
    PgOutcome params(
        const std::string& sql, const std::vector<std::string>& values, bool binary = false);
    /// Prepares the unnamed statement.
    PgOutcome prepare(const std::string& sql);
    /// Sends one request each (a PQsend* call) to the server together and reads their answers
    /// in order: one round trip for all of them. Once one fails the server skips those behind
    /// it, whose outcomes are then errors too.
    using Send = std::function<int(PGconn*)>;
    std::vector<PgOutcome> pipelined(const std::vector<Send>& sends);
    /// Prepares the unnamed statement and learns its column types: the description of its
    /// result columns. The server refuses a text of more than one command.
    tarvo_base::Result<PgResultPtr, PgError> prepare_described(const std::string& sql);

    /// Makes sure every column type of `result` (and their element and base types) is known.
    void learn_types(const PGresult* result);
    void learn_types(std::vector<std::uint32_t> oids);
    const PgType* find(std::uint32_t oid) const override;
    /// The known type, or a placeholder named by the number.
    const PgType& type_of(std::uint32_t oid);

private:
    /// Reads and drops what an earlier request left unread, as PQexec does before it sends.
    void discard_pending();
    /// Ends a COPY to or from the client, which has no data stream here: the rows going out
    /// are dropped, one coming in is ended with an error, and the server's answer is read.
    void end_copy(ExecStatusType status);

    PgConnPtr conn_;
    std::shared_ptr<NoticeBuffer> notices_;
    NotificationBuffer notifications_;
    std::unordered_map<std::uint32_t, PgType> types_;
    std::optional<CancelWatch> watch_;
};

/// Copies of the types of a result's columns, their element and base types with them, so that
/// its rows can be decoded once the client is released (and used by the next statement).
class TypeSnapshot : public PgTypeLookup {
public:
    TypeSnapshot(PgClient& client, const PGresult* result);
    const PgType* find(std::uint32_t oid) const override;
    /// The type of column `c` of the result.
    const PgType& column(int c) const;
    /// The client's cell bound when the snapshot was taken (0: cells are decoded whole).
    std::size_t cell_bytes() const { return cell_bytes_; }

private:
    std::unordered_map<std::uint32_t, PgType> types_;
    std::vector<std::uint32_t> columns_;
    std::size_t cell_bytes_ = 0;
};

/// Column descriptions of a result.
std::vector<tarvo_db_core::query::ColumnMeta> result_columns(
    PgClient& client, const PGresult* result);
/// Appends the decoded rows of a binary-format result.
void decode_rows(PgClient& client, const PGresult* result,
    std::vector<tarvo_db_core::query::Row>& rows, std::uint64_t budget, bool& truncated);
/// Appends the rows of a binary-format result packed, and the type names of their unsupported
/// cells to `unsupported`.
void decode_rows(PgClient& client, const PGresult* result, tarvo_db_core::query::PackedRows& rows,
    std::uint64_t budget, bool& truncated, std::set<std::string>& unsupported);
/// The same over a snapshot of the result's types, without the client.
void decode_rows(const TypeSnapshot& types, const PGresult* result,
    std::vector<tarvo_db_core::query::Row>& rows, std::uint64_t budget, bool& truncated);
void decode_rows(const TypeSnapshot& types, const PGresult* result,
    tarvo_db_core::query::PackedRows& rows, std::uint64_t budget, bool& truncated,
    std::set<std::string>& unsupported);
/// Text of a text-format cell (empty for NULL).
std::string cell_text(const PGresult* r, int row, int col);

} // namespace tarvo_db_postgres::driver
