#pragma once

// One TDS session over FreeTDS's db-lib: login with a bounded time, batches read result by
// result and row by row, every value decoded from the library's native form, and the
// server's messages kept per session.
// db-lib's message and error handlers are process-wide; they find the session a message
// belongs to through the DBPROCESS's user data (and, during a login, before the DBPROCESS
// exists, through the thread that logs in), so no message reaches another session.
// Threading: a TdsSession is used by one thread at a time (its connection's mutex); opening
// sessions from several threads at once is safe. `attention` may be asked from any thread: it
// only raises a flag that the session's interrupt check reads while it waits on the server.

#include "db/core/core/value.hpp"
#include "db/core/query/types.hpp"
#include "tarvo-base/product.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct tds_dblib_dbprocess;

namespace tarvo_db_mssql::driver {

namespace query = tarvo_db_core::query;
using tarvo_db_core::core::Value;

/// One ERROR or INFO token of the server.
struct ServerMessage {
    std::int32_t number = 0;
    int state = 0;
    int severity = 0;
    std::string text;
    std::string procedure;
    int line = 0;
};

/// What went wrong in the TDS client.
struct TdsError {
    enum class Kind : std::uint8_t { Io, Protocol, Conversion, Server, Other };
    Kind kind = Kind::Other;
    /// The client's own description (for a server error, the server's message).
    std::string text;
    std::optional<ServerMessage> server;
    /// db-lib's own error number (SYBEFCON, SYBECONN...) of a failed login; 0 otherwise.
    int client_code = 0;
};

template <typename T> using TdsResult = tarvo_base::Result<T, TdsError>;

/// How a login asks for TLS: not at all; when the server offers it (a server without TLS is
/// reached in the clear); always, any certificate accepted; always, the certificate checked.
enum class Encryption : std::uint8_t { Off, Prefer, On, Required };

struct LoginSettings {
    std::string host;
    std::uint16_t port = 1433;
    /// A named instance: its port is asked of the host's Browser, and `port` is not used.
    std::optional<std::string> instance;
    std::string user;
    tarvo_base::SecretString password;
    std::optional<std::string> database;
    std::string application = tarvo_base::product_agent;
    Encryption encryption = Encryption::On;
    bool trust_server_certificate = true;
    /// The CA certificate file the server's certificate is checked against; absent: the one
    /// SSL_CERT_FILE names, or the system's.
    std::optional<std::string> ca_file;
    bool read_only_intent = false;
    /// Prefer may log in without TLS to a server that offers none. The login carries the
    /// password as plain text (only scrambled), so only where the user allowed that.
    bool allow_cleartext_password = false;
};

/// Bound of the TCP connect and the whole login, for every session of the process.
inline constexpr unsigned login_timeout_seconds = 10;

/// A column of a result, as the server described it.
struct ColumnInfo {
    std::string name;
    /// The name of the column's TDS type ("Intn", "NVarchar", "Decimaln").
    std::string type_name;
    /// The TDS type byte the server sent (0x26 INTN, 0xE7 NVARCHAR) and its length; 0 when
    /// db-lib did not tell it.
    int wire_type = 0;
    int wire_size = 0;
    int server_type = 0;
    int max_length = 0;
    int precision = 0;
    int scale = 0;
    bool nullable = true;
};

/// One result of a batch: a row set or a count.
struct BatchResult {
    std::vector<ColumnInfo> columns;
    std::vector<query::Row> rows;
    std::optional<std::uint64_t> affected;
    /// Rows past the limit were read and dropped.
    bool truncated = false;
};

struct BatchOutput {
    std::vector<BatchResult> results;
    /// The server ended the batch on an ATTENTION.
    bool attention_acknowledged = false;
};

struct BatchOptions {
    /// Rows kept over all results; the rest are read and dropped.
    std::optional<std::uint64_t> row_budget;
    /// Receives the rows of the first row set in chunks instead of keeping them.
    const std::function<tarvo_base::Result<void, std::string>(std::vector<query::Row>&&)>*
        first_result_sink
        = nullptr;
    std::size_t chunk_rows = 2000;
};

class TdsSession {
public:
    ~TdsSession();
    TdsSession(const TdsSession&) = delete;
    TdsSession& operator=(const TdsSession&) = delete;

    /// Logs in; the error carries the server's message when the server refused the login.
    static TdsResult<std::unique_ptr<TdsSession>> open(const LoginSettings& settings);

    /// Runs one batch, draining every response even after an error, so that the next batch
    /// never finds results pending. The first server error of severity above 10 fails it.
    TdsResult<BatchOutput> run(std::string_view sql, const BatchOptions& options = {});

    /// Asks the running batch to stop with an ATTENTION; harmless when none runs.
    void attention() { attention_->store(true); }
    std::shared_ptr<std::atomic<bool>> attention_flag() const { return attention_; }

    /// True once the server or the network ended the session.
    bool dead() const;

    /// Called by the process-wide handlers.
    void on_message(ServerMessage m);
    void on_error(int severity, int dberr, int oserr, std::string text);

private:
    explicit TdsSession(tds_dblib_dbprocess* proc);
    TdsError take_error(std::string fallback);
    /// Closes a connection whose reply the library could not follow.
    void close_broken();

    tds_dblib_dbprocess* proc_;
    std::vector<ServerMessage> messages_;
    std::optional<TdsError> client_error_;
    std::shared_ptr<std::atomic<bool>> attention_ = std::make_shared<std::atomic<bool>>(false);
    bool attention_sent_ = false;
    bool decoding_ = false;

    friend int tds_check_interrupt(void*);
    friend int tds_handle_interrupt(void*);
};

/// A connection's session, shared with its instance catalogue. Every exchange holds `lock`;
/// `session` is absent once the connection closed or its session was killed and not yet
/// replaced.
struct SessionSlot {
    std::mutex lock;
    std::unique_ptr<TdsSession> session;
    bool closed = false;
};

/// A decimal signed 64-bit integer, white space around it ignored, one leading "+" or "-".
std::optional<std::int64_t> parse_integer(std::string_view text);

/// Decodes one value from db-lib's native form (exposed for tests of the byte layouts).
Value decode_value(
    int server_type, int length, const unsigned char* data, int scale, tds_dblib_dbprocess* proc);

/// "SQL Server" type name of a column description.
std::string type_name_of(int server_type, int max_length, const char* declaration);

} // namespace tarvo_db_mssql::driver
