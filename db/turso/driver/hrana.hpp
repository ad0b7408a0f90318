#pragma once

// Our libSQL remote-protocol client: Hrana pipelines over HTTP (POST /v3/pipeline where the
// server serves it, else /v2/pipeline), positional arguments only. A `Database` is the
// address and auth token; a `Stream` is one remote stream: it keeps the server's baton (and
// base address) between requests, so that a transaction opened on it stays on it, and sends
// a close when it ends. A batch is one "batch" request whose steps run one after another,
// each only when the one before it succeeded.
// Bad input: an answer that is not the JSON this client expects, a cut body or a refused
// connection is a `ClientError`, never a crash; the token never appears in an error text.
// Threading: a `Database` is immutable and shared; a `Stream` is used by one thread at a
// time (its connection's I/O thread).

#include "db/core/core/value.hpp"
#include "tarvo-base/http.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_turso::driver::connection {

using tarvo_db_core::core::Value;

/// A failure of the client, by the server's SQLite result code where it names one.
struct ClientError {
    enum class Kind : std::uint8_t {
        Busy,
        BusySnapshot,
        Http,
        /// A statement of a batch failed; `inner` says how, `statement` where (from 0).
        Batch,
        /// The rollback after a failed batch failed too; `inner` is the batch failure.
        Rollback,
        Transport,
        /// The request went out and no answer came: the server may have run it.
        Unanswered,
        Sql,
        Misuse,
        Constraint,
        ReadOnly,
        Full,
        NotADatabase,
        Corrupt,
        Interrupted,
    };
    Kind kind = Kind::Sql;
    std::string message;
    std::size_t statement = 0;
    std::shared_ptr<const ClientError> inner;

    static ClientError of(Kind kind, std::string message)
    {
        return ClientError { kind, std::move(message), 0, nullptr };
    }
};

/// The kind a server error code (and, for servers that put SQLite's code into the text, its
/// message) stands for.
ClientError::Kind kind_of_server_error(std::string_view code, std::string_view message);

struct ClientColumn {
    std::string name;
    std::optional<std::string> decltype_;
};

/// The answer to one statement. Values are Null, Int, Float, Text or Bytes.
struct StatementResult {
    std::vector<ClientColumn> columns;
    std::vector<std::vector<Value>> rows;
    /// Rows the server sent past the batch's row budget: counted, not kept.
    std::uint64_t rows_dropped = 0;
    std::uint64_t affected_row_count = 0;
    std::optional<std::int64_t> last_insert_rowid;
};

/// One statement of a batch: its text and its positional arguments (Null, Int, Float, Text or
/// Bytes).
struct Statement {
    std::string sql;
    std::vector<Value> args;
};

template <typename T> using ClientResult = tarvo_base::Result<T, ClientError>;

class AnswerStream;

/// How a request is sent; tests shorten the time-outs.
struct ClientOptions {
    std::chrono::milliseconds connect_timeout { 10000 };
    /// A server that sends nothing for this long has stalled.
    std::chrono::milliseconds stall_timeout { 30000 };
    /// The most held of an answer that has not yet become rows: one unfinished row or value,
    /// and the answer's document besides its rows. An answer itself is read as it arrives.
    std::uint64_t max_body_bytes = 64ull << 20;
    /// The longest answer read; a server that sends more has gone wrong.
    std::uint64_t max_answer_bytes = 512ull << 20;
    /// Once set, every request of the database stops, its connection closed (a connect or test
    /// being cancelled).
    std::shared_ptr<const std::atomic<bool>> abort;
};

/// The address (scheme, host and port) and token of a database; immutable.
class Database {
public:
    /// libsql:// and turso:// addresses are reached over HTTPS.
    static ClientResult<std::shared_ptr<const Database>> make(std::string_view url,
        std::optional<tarvo_base::SecretString> token, ClientOptions options = {});

    const std::string& base() const { return base_; }
    const std::optional<tarvo_base::SecretString>& token() const { return token_; }
    const tarvo_base::http::Client& http() const { return *http_; }
    const ClientOptions& options() const { return options_; }

private:
    std::string base_;
    ClientOptions options_;
    std::optional<tarvo_base::SecretString> token_;
    std::unique_ptr<tarvo_base::http::Client> http_;
};

/// One remote stream on a database.
class Stream {
public:
    explicit Stream(std::shared_ptr<const Database> database);
    /// The flag whose setting stops this stream's request in flight, its connection closed (a
    /// cancel of the statement that runs on it); none: the database's own.
    void stop_with(std::shared_ptr<const std::atomic<bool>> flag) { stop_ = std::move(flag); }

    /// Runs the statements in order as one batch; the results in the same order. Of all their
    /// rows together only the first `keep_rows` are kept (none: all); the others are counted
    /// in `rows_dropped`.
    ClientResult<std::vector<StatementResult>> batch(const std::vector<Statement>& statements,
        std::optional<std::uint64_t> keep_rows = std::nullopt);
    /// Ends the stream on the server; nothing is sent when the server never opened one.
    ClientResult<void> close();
    /// Outside an explicit transaction. Servers of protocol 3 are asked after every batch;
    /// with older ones the client follows the transaction statements it sent.
    bool is_autocommit() const { return autocommit_; }
    /// The server keeps a stream for this client between requests (it gave a baton).
    bool holds_stream() const { return baton_.has_value(); }
    /// Leaves the stream on the server (its request was stopped halfway, so the baton in hand
    /// may be spent): the next batch opens a new one, outside any transaction.
    void abandon()
    {
        baton_.reset();
        autocommit_ = true;
    }

    /// The JSON of a batch request; exposed for tests.
    static std::string batch_request_json(
        const std::optional<std::string>& baton, const std::vector<Statement>& statements, bool v3);

private:
    /// Sends a request and hands the body of a successful answer to `answer` as it arrives;
    /// false when the server serves no protocol 3 (the stream then speaks 2).
    ClientResult<bool> post(const std::string& body, AnswerStream& answer);
    void follow_transaction_statements(const std::vector<Statement>& statements);

    std::shared_ptr<const Database> database_;
    std::shared_ptr<const std::atomic<bool>> stop_;
    std::string base_;
    std::optional<std::string> baton_;
    /// 3 until the server answers /v3 with 404, then 2.
    int version_ = 3;
    bool autocommit_ = true;
};

/// Reads the whole answer to a batch request at once; exposed for tests and fuzzing.
ClientResult<std::vector<StatementResult>> read_batch_response(std::string_view body,
    std::size_t statements, std::optional<std::string>& baton, std::optional<std::string>& base_url,
    std::optional<bool>& autocommit);

} // namespace tarvo_db_turso::driver::connection
