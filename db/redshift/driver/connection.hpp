#pragma once

// One read-only Redshift connection over the PostgreSQL wire protocol: connecting with the
// TLS modes and certificate files, guarded single-statement execution with row limits, and
// cancellation from another thread.
// Threading: every server exchange holds the client lock; the cancel operations never take
// it: they read the active query and send the server's cancel request on a new connection.

#include "db/core/core/traits.hpp"
#include "db/postgres/driver/client.hpp"
#include "db/postgres/driver/connection.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_db_redshift::driver::connection {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_db_core::core::DbResult;
using tarvo_db_postgres::driver::ActiveQuery;
using tarvo_db_postgres::driver::PgCancelToken;
using tarvo_db_postgres::driver::PgClient;

enum class RedshiftSslMode : std::uint8_t { Disable = 0, Prefer = 1, Require = 2, VerifyFull = 3 };

/// "disable", "require", "verify-ca" and "verify-full" in any ASCII case; anything else is
/// Prefer.
RedshiftSslMode parse_ssl_mode(std::string_view text);

struct RedshiftTlsCerts {
    std::optional<std::string> root_cert_path;
    std::optional<std::string> client_cert_path;
    std::optional<std::string> client_key_path;
    /// The login may send the password as plain text to a server without TLS that asks.
    bool allow_cleartext_password = false;
};

/// The checked TLS material of a connect: libpq reads the files itself, so this only proves
/// them usable and names the root bundle the verify mode trusts. Removes its temporary bundle.
class TlsConnector {
public:
    TlsConnector() = default;
    TlsConnector(TlsConnector&& other) noexcept;
    TlsConnector& operator=(TlsConnector&&) = delete;
    ~TlsConnector();
    /// The libpq keywords of the connector: sslmode, sslrootcert, sslcert, sslkey.
    std::vector<std::pair<std::string, std::string>> keywords() const;

private:
    friend DbResult<TlsConnector> build_tls_connector(
        bool accept_invalid, const RedshiftTlsCerts& certs);
    bool accept_invalid_ = true;
    std::string root_bundle_;
    bool bundle_is_temporary_ = false;
    std::optional<std::string> cert_, key_;
};

/// Reads and checks the certificate files: the first certificate of the root file, the
/// client certificate with its unencrypted PKCS#8 key. Fails with `DbError::Connection`.
DbResult<TlsConnector> build_tls_connector(bool accept_invalid, const RedshiftTlsCerts& certs);

/// The text with comments removed and every quoted string or identifier replaced by one
/// space; unterminated quotes and comments swallow the rest.
std::string strip_comments_and_quoted_content(std::string_view text);

/// The refusal of a statement the read-only guards do not let through, if any.
std::optional<core::DbError> guard_statement(const query::QueryRequest& request);

/// What the cancels of one connection tell its running statement.
struct RedshiftCancelFlags {
    /// Set by the cancels of whatever runs (`cancel_active`, a handle), also with nothing
    /// running; cleared when a statement starts. A handle's `is_cancelled` reads it.
    std::atomic<bool> requested { false };
    /// Set by every cancel that targets the running statement, the one by identifier too;
    /// cleared when a statement starts. The statement's cancel watch reads it, to end a
    /// statement not yet sent and to send again a request the server dropped.
    std::atomic<bool> stopping { false };
};

class RedshiftCancelHandle : public core::QueryCancelHandle {
public:
    RedshiftCancelHandle(std::shared_ptr<PgCancelToken> token, std::shared_ptr<ActiveQuery> active,
        std::shared_ptr<RedshiftCancelFlags> flags)
        : token_(std::move(token))
        , active_(std::move(active))
        , flags_(std::move(flags))
    {
    }
    DbResult<void> cancel() override;
    bool is_cancelled() const override { return flags_->requested.load(); }

private:
    std::shared_ptr<PgCancelToken> token_;
    std::shared_ptr<ActiveQuery> active_;
    std::shared_ptr<RedshiftCancelFlags> flags_;
};

class RedshiftConnection : public core::Connection {
public:
    RedshiftConnection(tarvo_db_postgres::driver::PgConnPtr conn);

    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    DbResult<void> ping() override;
    DbResult<query::QueryResult> execute(const query::QueryRequest& request) override;
    /// The same guards and statement; the kept rows reach `sink` in chunks as they arrive.
    DbResult<query::QueryResult> execute_chunked(
        const query::QueryRequest& request, const RowChunkSink& sink) override;
    /// Cancels whatever statement runs.
    DbResult<void> cancel() override { return cancel_active(); }
    /// Cancels only the running statement registered under `query_id`; leaves `is_cancelled`
    /// of the handles as it was.
    DbResult<void> cancel(std::string_view query_id) override;
    DbResult<void> cancel_active() override;
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;
    /// The identifier of the statement now running, if any.
    std::optional<std::string> running_query() const;

    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override;
    DbResult<std::vector<std::string>> list_databases() override;
    DbResult<core::TableDetails> table_details(const core::ObjectSummary& object) override;
    core::DriverKind kind() const override { return core::DriverKind::Redshift; }
    std::uint8_t schema_loading_strategy() const override { return 1; }
    core::FeatureSet schema_features() const override { return 5; }
    core::FeatureSet table_view_features() const override { return 17; }
    DbResult<tarvo_db_core::data::TableProfile> table_profile(
        const core::ObjectSummary& object) override;
    const tarvo_db_core::sql::SqlDialect& dialect() const override;

private:
    DbResult<query::QueryResult> run(const query::QueryRequest& request, const RowChunkSink* sink);
    std::shared_ptr<std::mutex> client_mutex_;
    std::shared_ptr<PgClient> client_;
    std::shared_ptr<PgCancelToken> cancel_token_;
    std::shared_ptr<ActiveQuery> active_query_;
    std::shared_ptr<RedshiftCancelFlags> cancel_flags_;
};

/// Host-mode connect: TLS by the mode text, a 30-second connect timeout, the application name.
tarvo_base::Result<tarvo_db_postgres::driver::PgConnPtr, core::DbError> connect_redshift(
    const std::string& host, const std::string& user, const tarvo_base::SecretString& password,
    const std::string& database, const std::string& mode_text, const RedshiftTlsCerts& certs,
    std::uint16_t port);

/// Opens a connection from Redshift settings in host or URI mode.
DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password);

} // namespace tarvo_db_redshift::driver::connection
