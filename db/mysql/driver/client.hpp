#pragma once

// The Connector/C session of one connection: how it is opened (timeouts, character set,
// no reconnect, no local files, TCP only, every TLS mode), the handles that close what the
// library hands out, the library's own errors, and the small text reads that catalogue
// and monitoring queries share.
// Threading: a MysqlClient is used only under its connection's client mutex; the library
// is initialised once per process, before the first handle is made.

#include "db/core/connection/profile.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"

#include <mysql.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_mysql::driver {

using tarvo_db_core::connection::DriverKind;

/// A failure of the client library or of the server: its decimal error number, its
/// SQLSTATE ("HY000" when the library has none) and its message.
struct MysqlClientError {
    unsigned code = 0;
    std::string sqlstate;
    std::string message;
};

/// The library's error of `m`, or a generic one when it records none.
MysqlClientError client_error(MYSQL* m);
MysqlClientError client_error_text(unsigned code, std::string message);

/// Wipes the library's copy of the password before the handle is closed.
struct MysqlCloser {
    void operator()(MYSQL* m) const;
};
using MysqlPtr = std::unique_ptr<MYSQL, MysqlCloser>;

struct MysqlResultFree {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using MysqlResultPtr = std::unique_ptr<MYSQL_RES, MysqlResultFree>;

enum class TlsMode : std::uint8_t { Disabled, Preferred, Required, VerifyCa, VerifyIdentity };

/// The mode a configuration text names ("DISABLED", ..., "VERIFY_IDENTITY", any case);
/// absent for an unknown text.
std::optional<TlsMode> tls_mode_from(std::string_view text);
const char* tls_mode_name(TlsMode mode);

struct TlsSettings {
    TlsMode mode = TlsMode::Preferred;
    /// Certificate authorities the verify modes trust; empty: the system's (which honours
    /// SSL_CERT_FILE and SSL_CERT_DIR).
    std::string ca_path;
    std::string cert_path;
    std::string key_path;
    /// The SHA-1 fingerprint the server's certificate must have. Set after a VERIFY_CA or
    /// REQUIRED login so that the cancel connection reaches the same server without a probe.
    std::string pinned_fingerprint;
};

/// Everything a session is opened with. The cancel handle keeps a copy of it.
struct Endpoint {
    std::string host;
    std::uint16_t port = 3306;
    std::string user;
    tarvo_base::SecretString password;
    std::optional<std::string> database;
    TlsSettings tls;
    unsigned connect_timeout_seconds = 10;
    /// 0 leaves reads unbounded, so that a statement may run as long as it needs.
    unsigned read_timeout_seconds = 0;
    /// The user allows the password as plain text to a server without TLS that asks for it.
    bool clear_password = false;
};

/// Opens a session. TLS follows the mode: DISABLED never asks for it; PREFERRED takes it
/// when offered; REQUIRED fails unless the session is encrypted; VERIFY_CA checks the
/// server's certificate chain (not its name) and pins the certificate for the login;
/// VERIFY_IDENTITY checks chain and name. On success `endpoint.tls.pinned_fingerprint` of
/// the returned settings names the certificate a VERIFY_CA session verified.
/// Blocking: at most the connect timeout per stage. Any thread.
tarvo_base::Result<MysqlPtr, MysqlClientError> open_session(
    const Endpoint& endpoint, std::string* verified_fingerprint = nullptr);

/// The cells of a result read as text; NULL is absent.
using TextRow = std::vector<std::optional<std::string>>;

/// The session of one open connection and what the driver learns about it as it runs.
class MysqlClient {
public:
    MysqlClient(MysqlPtr handle, DriverKind kind);

    MYSQL* raw() const { return handle_.get(); }
    DriverKind kind() const { return kind_; }
    /// The server's id of this session, the one KILL QUERY names.
    unsigned long thread_id() const { return thread_id_; }

    /// Seconds east of UTC of the session's time zone when it is a fixed offset (or the
    /// server's own zone is UTC); absent for a named zone the driver cannot convert.
    std::optional<int> zone_offset() const { return zone_offset_; }
    /// Reads the session's time zone at connect time.
    void learn_time_zone();
    /// Picks up a time zone or character set change the server reported with the last result.
    void track_session_changes();
    /// Sets the session's character set back to utf8mb4 after a statement changed it (SET
    /// NAMES, SET character_set_client): the program reads and writes UTF-8 only.
    void keep_utf8();
    /// Server status bits of the last answer.
    unsigned server_status() const;
    bool in_transaction() const { return (server_status() & SERVER_STATUS_IN_TRANS) != 0; }
    bool no_backslash_escapes() const
    {
        return (server_status() & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
    }
    /// The session's current database, absent when none is selected.
    std::optional<std::string> current_database() const;

    /// Runs a statement and drops whatever it returns; the first failure is the error.
    tarvo_base::Result<void, MysqlClientError> exec(std::string_view sql);
    /// The rows of a statement with one result set, every cell as text.
    tarvo_base::Result<std::vector<TextRow>, MysqlClientError> text_rows(std::string_view sql);

private:
    MysqlPtr handle_;
    DriverKind kind_;
    unsigned long thread_id_ = 0;
    std::optional<int> zone_offset_;
    std::string system_zone_;
    bool charset_changed_ = false;
};

/// Seconds east of UTC of a zone text such as "+05:30" or "-03:00"; "SYSTEM" uses the
/// server's own zone; "UTC" and its aliases are 0; other names are absent.
std::optional<int> zone_offset_of(std::string_view zone, std::string_view system_zone);

} // namespace tarvo_db_mysql::driver
