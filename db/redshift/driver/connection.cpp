// Connecting a Redshift connection, its read-only statement runs and its cancellation.

#include "db/redshift/driver/connection.hpp"

#include "db/core/connection/peer_closed.hpp"
#include "db/core/core/sqlstate.hpp"
#include "db/core/query/language_service.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/postgres/driver/cancel_watch.hpp"
#include "db/postgres/driver/login_guard.hpp"
#include "db/redshift/driver/errors.hpp"
#include "db/redshift/driver/introspection.hpp"
#include "db/redshift/driver/redshift_driver.hpp"
#include "db/redshift/driver/table_views.hpp"
#include "db/redshift/driver/types.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <shared_mutex>
#include <unistd.h>
#include <variant>

namespace tarvo_db_redshift::driver::connection {

namespace pg = tarvo_db_postgres::driver;
using core::DbError;
using core::FormattedError;
using Clock = std::chrono::steady_clock;

namespace {

    constexpr const char* log_tag = "[tarvo_db_redshift::driver::connection]";
    constexpr const char* system_bundle = "/etc/ssl/certs/ca-certificates.crt";
    // A root file that never exists: libpq verifies in "require" mode when a root file is
    // found, and certificates are not checked outside the verify mode.
    constexpr const char* no_file = "/nonexistent/torvane-no-tls-file";
    constexpr std::size_t chunk_rows = 8192;

    DbError tls_error(std::string message)
    {
        return DbError::connection(FormattedError::create(std::move(message)));
    }

    std::optional<std::string> read_file(const std::string& path, std::string& error)
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        std::string out;
        char buf[8192];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        const bool failed = std::ferror(f);
        std::fclose(f);
        if (failed) {
            error = std::strerror(EIO);
            return std::nullopt;
        }
        return out;
    }

    std::string openssl_error(std::string_view otherwise)
    {
        const unsigned long code = ERR_get_error();
        ERR_clear_error();
        if (code == 0)
            return std::string(otherwise);
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        return buf;
    }

    struct BioDeleter {
        void operator()(BIO* b) const { BIO_free(b); }
    };
    struct X509Deleter {
        void operator()(X509* x) const { X509_free(x); }
    };
    struct PkeyDeleter {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };

    std::unique_ptr<X509, X509Deleter> first_certificate(const std::string& pem)
    {
        std::unique_ptr<BIO, BioDeleter> bio(
            BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        if (!bio)
            return nullptr;
        return std::unique_ptr<X509, X509Deleter>(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }

    // An unencrypted PKCS#8 key in PEM form, and the certificate it belongs to.
    std::optional<std::string> check_identity(
        const std::string& cert_pem, const std::string& key_pem)
    {
        ERR_clear_error();
        auto cert = first_certificate(cert_pem);
        if (!cert)
            return openssl_error("no PEM certificate found");
        if (key_pem.find("-----BEGIN PRIVATE KEY-----") == std::string::npos)
            return std::string("the private key is not an unencrypted PKCS#8 key in PEM form");
        std::unique_ptr<BIO, BioDeleter> bio(
            BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
        // No passphrase callback: an encrypted key cannot be read.
        std::unique_ptr<EVP_PKEY, PkeyDeleter> key(PEM_read_bio_PrivateKey(
            bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
        if (!key)
            return openssl_error("the private key could not be read");
        if (X509_check_private_key(cert.get(), key.get()) != 1)
            return openssl_error("the private key does not match the certificate");
        return std::nullopt;
    }

    const char* client_setting(RedshiftSslMode mode)
    {
        switch (mode) {
        case RedshiftSslMode::Disable:
            return "disable";
        case RedshiftSslMode::Prefer:
        case RedshiftSslMode::Require:
            return "require";
        case RedshiftSslMode::VerifyFull:
            return "verify-full";
        }
        return "require";
    }

    using Keywords = std::vector<std::pair<std::string, std::string>>;

    void set_keyword(Keywords& k, std::string key, std::string value)
    {
        for (auto& [name, v] : k)
            if (name == key) {
                v = std::move(value);
                return;
            }
        k.emplace_back(std::move(key), std::move(value));
    }

    bool has_keyword(const Keywords& k, std::string_view key)
    {
        for (const auto& [name, v] : k)
            if (name == key && !v.empty())
                return true;
        return false;
    }

    // One libpq connect; the password is passed by pointer and never copied.
    tarvo_base::Result<pg::PgConnPtr, pg::PgError> attempt(
        const Keywords& keywords, const tarvo_base::SecretString* password, bool allow_cleartext)
    {
        std::vector<const char*> keys, values;
        for (const auto& [k, v] : keywords) {
            keys.push_back(k.c_str());
            values.push_back(v.c_str());
        }
        if (password) {
            keys.push_back("password");
            values.push_back(password->c_str());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        pg::PgConnPtr conn = TRY(pg::finish_connect(
            pg::PgConnPtr(PQconnectStartParams(keys.data(), values.data(), 0)), allow_cleartext));
        // Server notices are not collected; libpq would print them to standard error.
        PQsetNoticeProcessor(
            conn.get(), [](void*, const char*) {}, nullptr);
        return conn;
    }

    // Connects by mode; Prefer tries TLS without checks first and then once without TLS.
    tarvo_base::Result<pg::PgConnPtr, std::variant<pg::PgError, DbError>> connect_by_mode(
        Keywords& keywords, RedshiftSslMode mode, const RedshiftTlsCerts& certs,
        const tarvo_base::SecretString* password)
    {
        using Failure = std::variant<pg::PgError, DbError>;
        if (mode == RedshiftSslMode::Disable) {
            set_keyword(keywords, "sslmode", "disable");
            auto r = attempt(keywords, password, certs.allow_cleartext_password);
            if (!r)
                return tarvo_base::fail(Failure(std::move(r.error())));
            return std::move(*r);
        }
        auto connector = build_tls_connector(mode != RedshiftSslMode::VerifyFull, certs);
        if (!connector)
            return tarvo_base::fail(Failure(std::move(connector.error())));
        Keywords tls = keywords;
        for (auto& [k, v] : connector->keywords())
            set_keyword(tls, k, v);
        set_keyword(tls, "sslmode", client_setting(mode));
        auto r = attempt(tls, password, certs.allow_cleartext_password);
        for (auto& [k, v] : tls)
            if (k == "password")
                tarvo_base::wipe(v.data(), v.size());
        if (r || mode != RedshiftSslMode::Prefer) {
            if (!r)
                return tarvo_base::fail(Failure(std::move(r.error())));
            return std::move(*r);
        }
        set_keyword(keywords, "sslmode", "disable");
        auto plain = attempt(keywords, password, certs.allow_cleartext_password);
        if (!plain)
            return tarvo_base::fail(Failure(std::move(plain.error())));
        return std::move(*plain);
    }

    bool is_word_char(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_';
    }

    std::vector<std::string> lower_words(std::string_view text)
    {
        std::vector<std::string> words;
        std::string current;
        for (char c : text) {
            if (is_word_char(c)) {
                current += tarvo_base::text::ascii_lower(c);
            } else if (!current.empty()) {
                words.push_back(std::move(current));
                current.clear();
            }
        }
        if (!current.empty())
            words.push_back(std::move(current));
        return words;
    }

    DbError not_supported(std::string text)
    {
        return DbError::not_supported(std::move(text));
    }

    DbError statement_error(const pg::PgError& e)
    {
        if (e.code() == core::sqlstate::query_canceled)
            return DbError::cancelled();
        return error_formatter::format_redshift_query_error(e);
    }

    struct StatementRows {
        std::vector<query::ColumnMeta> columns;
        std::vector<query::Row> rows;
        bool truncated = false;
    };

    // Prepares and runs one statement, streaming its rows; rows past the limit are still
    // read from the server but dropped undecoded.
    // A cancel asked before the statement is sent ends it there; one asked later is
    // followed up by the watch while the results are awaited.
    DbResult<StatementRows> run_statement(PgClient& client, const std::string& text,
        std::optional<std::uint32_t> limit, const core::Connection::RowChunkSink* sink,
        pg::CancelWatch& watch)
    {
        if (watch.requested())
            return tarvo_base::fail(DbError::cancelled());
        auto desc = client.prepare_described(text);
        if (!desc)
            return tarvo_base::fail(statement_error(desc.error()));
        if (watch.requested())
            return tarvo_base::fail(DbError::cancelled());
        StatementRows out;
        out.columns = types::result_columns(client, desc->get());
        std::vector<types::DecodeColumn> decode;
        for (int c = 0; c < PQnfields(desc->get()); ++c)
            decode.push_back(
                { PQftype(desc->get(), c), out.columns[static_cast<std::size_t>(c)].type_name });
        if (!PQsendQueryPrepared(client.raw(), "", 0, nullptr, nullptr, nullptr, 1))
            return tarvo_base::fail(statement_error(pg::pg_error_from(client.raw(), nullptr)));
        PQsetSingleRowMode(client.raw());
        std::optional<pg::PgError> failure;
        std::optional<DbError> sink_failure;
        std::uint64_t remaining = limit ? *limit : 0;
        while (PGresult* raw = watch.next_result(client.raw())) {
            pg::PgResultPtr r(raw);
            const auto status = PQresultStatus(r.get());
            if (status == PGRES_SINGLE_TUPLE) {
                if (limit && remaining == 0) {
                    out.truncated = true;
                    continue;
                }
                if (limit)
                    --remaining;
                if (sink_failure)
                    continue;
                out.rows.push_back(types::decode_row(r.get(), 0, decode));
                if (sink && out.rows.size() >= chunk_rows) {
                    if (auto taken = (*sink)(std::move(out.rows)); !taken)
                        sink_failure = std::move(taken.error());
                    out.rows.clear();
                }
            } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK
                && status != PGRES_EMPTY_QUERY && !failure) {
                failure = pg::pg_error_from(client.raw(), r.get());
            }
        }
        if (failure)
            return tarvo_base::fail(statement_error(*failure));
        if (sink_failure)
            return tarvo_base::fail(std::move(*sink_failure));
        if (sink && !out.rows.empty()) {
            TRY((*sink)(std::move(out.rows)));
            out.rows.clear();
        }
        return out;
    }

    DbResult<void> send_cancel(const PgCancelToken& token)
    {
        char err[256] = {};
        if (!token.token || !PQcancel(token.token, err, sizeof err)) {
            const std::string text = token.token ? err : "no cancel token";
            spdlog::error("{} [CANCEL] Failed to cancel Redshift query: {}", log_tag, text);
            return tarvo_base::fail(
                DbError::query(FormattedError::create("Failed to cancel query: " + text)));
        }
        return {};
    }

    // Hex digits in either case name the same identifier.
    bool same_query_id(std::string_view a, std::string_view b)
    {
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x))
                       == std::tolower(static_cast<unsigned char>(y));
               });
    }

    // The check and the send happen under the read side of the active-query lock, so a
    // statement that ends meanwhile cannot be replaced by a later one before the request
    // reaches the server: the executing thread clears its registration only afterwards.
    // `stopping` is set before the request is sent (by the cancels of whatever runs before
    // they come here, by the one by identifier once its statement is known to run), so the
    // executing thread ends or follows up what the server drops.
    DbResult<void> cancel_running(const PgCancelToken& token, ActiveQuery& active,
        const std::optional<std::string_view>& only, RedshiftCancelFlags& flags)
    {
        std::shared_lock lock(active.lock);
        if (only) {
            if (!active.id || !same_query_id(*active.id, *only))
                return tarvo_base::fail(
                    DbError::query(FormattedError::create("No matching active query to cancel")));
            flags.stopping.store(true);
            return send_cancel(token);
        }
        if (!active.id) {
            spdlog::debug(
                "{} [CANCEL] No Redshift query is running, no cancel request sent", log_tag);
            return {};
        }
        return send_cancel(token);
    }

} // namespace

RedshiftSslMode parse_ssl_mode(std::string_view text)
{
    const std::string lower = tarvo_base::text::ascii_lower(text);
    if (lower == "disable")
        return RedshiftSslMode::Disable;
    if (lower == "require")
        return RedshiftSslMode::Require;
    if (lower == "verify-ca" || lower == "verify-full")
        return RedshiftSslMode::VerifyFull;
    return RedshiftSslMode::Prefer;
}

TlsConnector::TlsConnector(TlsConnector&& other) noexcept
    : accept_invalid_(other.accept_invalid_)
    , root_bundle_(std::move(other.root_bundle_))
    , bundle_is_temporary_(std::exchange(other.bundle_is_temporary_, false))
    , cert_(std::move(other.cert_))
    , key_(std::move(other.key_))
{
}

TlsConnector::~TlsConnector()
{
    if (bundle_is_temporary_)
        ::unlink(root_bundle_.c_str());
}

std::vector<std::pair<std::string, std::string>> TlsConnector::keywords() const
{
    std::vector<std::pair<std::string, std::string>> k;
    k.emplace_back("sslrootcert", accept_invalid_ || root_bundle_.empty() ? no_file : root_bundle_);
    k.emplace_back("sslcert", cert_.value_or(no_file));
    k.emplace_back("sslkey", key_.value_or(no_file));
    return k;
}

DbResult<TlsConnector> build_tls_connector(bool accept_invalid, const RedshiftTlsCerts& certs)
{
    TlsConnector c;
    c.accept_invalid_ = accept_invalid;
    std::string error;
    std::optional<std::string> root_pem;
    if (certs.root_cert_path) {
        const auto& path = *certs.root_cert_path;
        root_pem = read_file(path, error);
        if (!root_pem)
            return tarvo_base::fail(tls_error(
                fmt::format("Failed to read TLS root certificate '{}': {}", path, error)));
        ERR_clear_error();
        if (!first_certificate(*root_pem))
            return tarvo_base::fail(tls_error(fmt::format("Invalid TLS root certificate '{}': {}",
                path, openssl_error("no PEM certificate found"))));
    }
    if (certs.client_cert_path && !certs.client_key_path)
        return tarvo_base::fail(
            tls_error("TLS client certificate provided without a matching private key"));
    if (certs.client_key_path && !certs.client_cert_path)
        return tarvo_base::fail(
            tls_error("TLS client private key provided without a matching certificate"));
    if (certs.client_cert_path) {
        const auto& cert_path = *certs.client_cert_path;
        const auto& key_path = *certs.client_key_path;
        auto cert = read_file(cert_path, error);
        if (!cert)
            return tarvo_base::fail(tls_error(
                fmt::format("Failed to read TLS client certificate '{}': {}", cert_path, error)));
        auto key = read_file(key_path, error);
        if (!key)
            return tarvo_base::fail(
                tls_error(fmt::format("Failed to read TLS client key '{}': {}", key_path, error)));
        auto bad = check_identity(*cert, *key);
        tarvo_base::wipe(key->data(), key->size());
        if (bad)
            return tarvo_base::fail(tls_error(fmt::format(
                "Invalid TLS client certificate '{}' or its private key: {}", cert_path, *bad)));
        c.cert_ = cert_path;
        c.key_ = key_path;
    }
    if (!accept_invalid) {
        // libpq 15 reads one root file: the system store and the extra root go into one
        // temporary bundle that lives as long as the connector.
        std::string system;
        if (std::filesystem::exists(system_bundle)) {
            auto s = read_file(system_bundle, error);
            if (s)
                system = std::move(*s);
        }
        if (!root_pem) {
            c.root_bundle_ = system.empty() ? std::string(no_file) : std::string(system_bundle);
        } else {
            const char* tmp = std::getenv("TMPDIR");
            std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/torvane-roots.XXXXXX";
            const int fd = ::mkstemp(path.data());
            if (fd < 0)
                return tarvo_base::fail(
                    tls_error(fmt::format("TLS setup failed: {}", std::strerror(errno))));
            const std::string bundle = system + "\n" + *root_pem + "\n";
            std::size_t written = 0;
            while (written < bundle.size()) {
                const auto n = ::write(fd, bundle.data() + written, bundle.size() - written);
                if (n <= 0)
                    break;
                written += static_cast<std::size_t>(n);
            }
            ::close(fd);
            c.root_bundle_ = path;
            c.bundle_is_temporary_ = true;
            if (written != bundle.size())
                return tarvo_base::fail(
                    tls_error("TLS setup failed: the root bundle could not be written"));
        }
    }
    return c;
}

std::string strip_comments_and_quoted_content(std::string_view text)
{
    enum class State { Normal, Line, Block, Single, Double } state = State::Normal;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (state) {
        case State::Normal:
            if (c == '-' && next == '-') {
                state = State::Line;
                ++i;
            } else if (c == '/' && next == '*') {
                state = State::Block;
                ++i;
            } else if (c == '\'') {
                out += ' ';
                state = State::Single;
            } else if (c == '"') {
                out += ' ';
                state = State::Double;
            } else {
                out += c;
            }
            break;
        case State::Line:
            if (c == '\n') {
                out += c;
                state = State::Normal;
            }
            break;
        case State::Block:
            if (c == '*' && next == '/') {
                state = State::Normal;
                ++i;
            }
            break;
        case State::Single:
        case State::Double: {
            const char quote = state == State::Single ? '\'' : '"';
            if (c == quote && next == quote)
                ++i;
            else if (c == quote)
                state = State::Normal;
            break;
        }
        }
    }
    return out;
}

std::optional<DbError> guard_statement(const query::QueryRequest& request)
{
    if (request.statement_timeout)
        return not_supported(
            "Redshift cannot enforce a requested statement timeout before execution");
    const std::string stripped = strip_comments_and_quoted_content(request.statement);
    std::size_t pieces = 0;
    std::size_t start = 0;
    while (start <= stripped.size()) {
        auto end = stripped.find(';', start);
        if (end == std::string::npos)
            end = stripped.size();
        const auto piece = std::string_view(stripped).substr(start, end - start);
        if (piece.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos)
            ++pieces;
        start = end + 1;
    }
    if (pieces >= 2)
        return not_supported("Redshift driver runs a single read-only statement at a time; "
                             "multiple statements are not supported");
    const auto words = lower_words(stripped);
    if (!words.empty()) {
        const auto& first = words.front();
        if (first == "with" || first == "select")
            for (std::size_t i = 1; i < words.size(); ++i)
                if (words[i] == "into")
                    return not_supported("Amazon Redshift connections are read-only in Torvane; "
                                         "SELECT ... INTO creates a table and is not supported");
        if (first == "with" || first == "explain") {
            static constexpr std::string_view writes[]
                = { "insert", "update", "delete", "merge", "truncate", "drop", "create", "alter",
                      "grant", "revoke", "copy", "unload", "vacuum" };
            for (std::size_t i = 1; i < words.size(); ++i)
                for (auto w : writes)
                    if (words[i] == w)
                        return not_supported(
                            fmt::format("Amazon Redshift connections are read-only in Torvane; {} "
                                        "is not supported",
                                w));
        }
    }
    const auto c = query::classify_query_for_language_with_service(
        tarvo_db_core::driver::QueryLanguage::sql(), request.statement, nullptr);
    if (c != query::ExecutionClassification::Metadata && c != query::ExecutionClassification::Read)
        return not_supported("Amazon Redshift connections are read-only in Torvane; only "
                             "SELECT/EXPLAIN/SHOW statements are supported");
    return std::nullopt;
}

DbResult<void> RedshiftCancelHandle::cancel()
{
    flags_->requested.store(true);
    flags_->stopping.store(true);
    return cancel_running(*token_, *active_, std::nullopt, *flags_);
}

RedshiftConnection::RedshiftConnection(pg::PgConnPtr conn)
    : client_mutex_(std::make_shared<std::mutex>())
    , cancel_token_(std::make_shared<PgCancelToken>())
    , active_query_(std::make_shared<ActiveQuery>())
    , cancel_flags_(std::make_shared<RedshiftCancelFlags>())
{
    cancel_token_->token = PQgetCancel(conn.get());
    client_ = std::make_shared<PgClient>(std::move(conn), std::make_shared<pg::NoticeBuffer>());
}

const tarvo_db_core::driver::DriverMetadata& RedshiftConnection::metadata() const
{
    return driver::redshift_metadata();
}

const tarvo_db_core::sql::SqlDialect& RedshiftConnection::dialect() const
{
    return tarvo_db_core::sql::RedshiftDialect::instance();
}

DbResult<void> RedshiftConnection::ping()
{
    std::lock_guard lock(*client_mutex_);
    auto o = client_->simple("SELECT 1");
    if (!o)
        return tarvo_base::fail(error_formatter::format_redshift_query_error(*o.error));
    return {};
}

DbResult<query::QueryResult> RedshiftConnection::execute(const query::QueryRequest& request)
{
    return run(request, nullptr);
}

DbResult<query::QueryResult> RedshiftConnection::execute_chunked(
    const query::QueryRequest& request, const RowChunkSink& sink)
{
    return run(request, &sink);
}

DbResult<query::QueryResult> RedshiftConnection::run(
    const query::QueryRequest& request, const RowChunkSink* sink)
{
    if (auto refusal = guard_statement(request))
        return tarvo_base::fail(std::move(*refusal));
    const auto start = Clock::now();
    const std::string id = core::new_uuid_v4();
    std::lock_guard client_lock(*client_mutex_);
    const bool was_open = PQstatus(client_->raw()) == CONNECTION_OK
        && !tarvo_db_core::connection::peer_closed(PQsocket(client_->raw()));
    // Cleared only once this run holds the client: a run waiting for it must not clear the
    // cancel of the statement still running.
    cancel_flags_->requested.store(false);
    cancel_flags_->stopping.store(false);
    {
        std::unique_lock slot(active_query_->lock);
        active_query_->id = id;
    }
    struct ActiveQueryGuard {
        ActiveQuery& slot;
        ~ActiveQueryGuard()
        {
            std::unique_lock lock(slot.lock);
            slot.id.reset();
        }
    };
    pg::CancelWatch watch(cancel_token_->token, cancel_flags_->stopping);
    DbResult<StatementRows> rows = [&]() -> DbResult<StatementRows> {
        ActiveQueryGuard guard { *active_query_ };
        if (!pg::request_is_read_only(request))
            return run_statement(*client_, request.statement, request.row_limit, sink, watch);
        auto begin = client_->simple("BEGIN READ ONLY");
        if (!begin)
            return tarvo_base::fail(statement_error(*begin.error));
        auto ran = run_statement(*client_, request.statement, request.row_limit, sink, watch);
        auto rollback = client_->simple("ROLLBACK");
        if (!rollback) {
            spdlog::warn("{} [QUERY] ROLLBACK of a read-only Redshift request failed: {}", log_tag,
                pg::flatten_error(*rollback.error));
            if (ran)
                return tarvo_base::fail(
                    error_formatter::format_redshift_query_error(*rollback.error));
        }
        return ran;
    }();
    if (!rows)
        return tarvo_base::fail(
            pg::unanswered_if_lost(std::move(rows.error()), client_->raw(), was_open));
    query::QueryResult result;
    result.columns = std::move(rows->columns);
    result.rows = std::move(rows->rows);
    result.elapsed = query::Elapsed::from(Clock::now() - start);
    result.set_rows_truncated(rows->truncated);
    return result;
}

DbResult<void> RedshiftConnection::cancel_active()
{
    cancel_flags_->requested.store(true);
    cancel_flags_->stopping.store(true);
    return cancel_running(*cancel_token_, *active_query_, std::nullopt, *cancel_flags_);
}

std::shared_ptr<core::QueryCancelHandle> RedshiftConnection::cancel_handle()
{
    return std::make_shared<RedshiftCancelHandle>(cancel_token_, active_query_, cancel_flags_);
}

DbResult<void> RedshiftConnection::cancel(std::string_view query_id)
{
    return cancel_running(*cancel_token_, *active_query_, query_id, *cancel_flags_);
}

std::optional<std::string> RedshiftConnection::running_query() const
{
    std::shared_lock lock(active_query_->lock);
    return active_query_->id;
}

DbResult<tarvo_db_core::schema::DbSchemaInfo> RedshiftConnection::schema()
{
    std::lock_guard lock(*client_mutex_);
    return introspection::get_schema(*client_);
}

DbResult<std::vector<std::string>> RedshiftConnection::list_databases()
{
    std::lock_guard lock(*client_mutex_);
    return introspection::get_databases(*client_);
}

DbResult<core::TableDetails> RedshiftConnection::table_details(const core::ObjectSummary& object)
{
    std::lock_guard lock(*client_mutex_);
    return introspection::get_table_details(
        *client_, object.schema.value_or("public"), object.name);
}

DbResult<tarvo_db_core::data::TableProfile> RedshiftConnection::table_profile(
    const core::ObjectSummary& object)
{
    std::lock_guard lock(*client_mutex_);
    return table_views::table_profile(*client_, object);
}

tarvo_base::Result<pg::PgConnPtr, DbError> connect_redshift(const std::string& host,
    const std::string& user, const tarvo_base::SecretString& password, const std::string& database,
    const std::string& mode_text, const RedshiftTlsCerts& certs, std::uint16_t port)
{
    const auto mode = parse_ssl_mode(mode_text);
    Keywords k { { "host", host }, { "port", std::to_string(port) }, { "user", user },
        { "dbname", database }, { "connect_timeout", "30" },
        { "application_name", driver::application_name } };
    auto conn = connect_by_mode(k, mode, certs, &password);
    if (conn)
        return std::move(*conn);
    if (auto* db = std::get_if<DbError>(&conn.error()))
        return tarvo_base::fail(std::move(*db));
    auto formatted = error_formatter::RedshiftErrorFormatter::format_connection_error(
        std::get<pg::PgError>(conn.error()), host, port);
    spdlog::error("[tarvo_db_redshift::driver::error_formatter] Redshift connection failed: {}",
        formatted.message);
    return tarvo_base::fail(DbError::connection(std::move(formatted)));
}

namespace {

    std::optional<std::string> tls_path(const core::ConnectionProfile& p, const char* key)
    {
        auto it = p.config.options.find(key);
        if (it == p.config.options.end())
            return std::nullopt;
        const auto t = tarvo_base::text::trim_ascii(it->second);
        if (t.empty())
            return std::nullopt;
        return std::string(t);
    }

    DbResult<pg::PgConnPtr> connect_uri(const std::string& uri,
        const tarvo_base::SecretString* password, const RedshiftTlsCerts& certs)
    {
        auto [prepared, mode] = driver::prepare_uri(uri, password);
        char* err = nullptr;
        PQconninfoOption* parsed = PQconninfoParse(prepared.c_str(), &err);
        tarvo_base::wipe(prepared.data(), prepared.size());
        if (!parsed) {
            std::string text = err ? err : "invalid connection string";
            PQfreemem(err);
            return tarvo_base::fail(
                error_formatter::format_redshift_uri_error(pg::pg_error_text(text), uri));
        }
        Keywords k;
        for (auto* o = parsed; o->keyword; ++o)
            if (o->val && *o->val)
                k.emplace_back(o->keyword, o->val);
        PQconninfoFree(parsed);
        if (!has_keyword(k, "connect_timeout"))
            set_keyword(k, "connect_timeout", "30");
        if (!has_keyword(k, "application_name"))
            set_keyword(k, "application_name", driver::application_name);
        // A password in the URI is kept; libpq uses it before the separate one.
        auto conn = connect_by_mode(k, mode, certs, nullptr);
        for (auto& [key, value] : k)
            if (key == "password")
                tarvo_base::wipe(value.data(), value.size());
        if (conn)
            return std::move(*conn);
        if (auto* db = std::get_if<DbError>(&conn.error()))
            return tarvo_base::fail(std::move(*db));
        return tarvo_base::fail(
            error_formatter::format_redshift_uri_error(std::get<pg::PgError>(conn.error()), uri));
    }

} // namespace

DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password)
{
    if (profile.config.kind != core::DriverKind::Redshift)
        return tarvo_base::fail(DbError::invalid_profile("Expected Redshift configuration"));
    const auto& c = profile.config;
    RedshiftTlsCerts certs { tls_path(profile, driver::option_root_cert),
        tls_path(profile, driver::option_client_cert), tls_path(profile, driver::option_client_key),
        tarvo_db_core::connection::allows_cleartext_password(c) };
    pg::PgConnPtr conn;
    auto use_uri = c.options.find(driver::option_use_uri);
    if (use_uri != c.options.end() && use_uri->second == "true") {
        auto uri = c.options.find(driver::option_uri);
        conn = TRY(
            connect_uri(uri == c.options.end() ? std::string() : uri->second, password, certs));
        spdlog::info("{} [CONNECT] Redshift connection established via URI", log_tag);
    } else {
        if (profile.ssh_tunnel)
            return tarvo_base::fail(DbError::connection(FormattedError::create(fmt::format(
                "SSH tunnel through {} was not opened by Torvane", profile.ssh_tunnel->host))));
        static const tarvo_base::SecretString empty;
        const std::uint16_t port = c.port.value_or(driver::default_port);
        // The settings' texts go as they are: the operations layer trims the saved host and
        // puts "dev" for a saved connection without a database.
        conn = TRY(connect_redshift(c.host, c.user, password ? *password : empty, c.database,
            c.ssl_mode.empty() ? "prefer" : c.ssl_mode, certs, port));
        spdlog::info("{} [CONNECT] Connected to Redshift at {}:{}", log_tag, c.host, port);
    }
    return std::unique_ptr<core::Connection>(std::make_unique<RedshiftConnection>(std::move(conn)));
}

} // namespace tarvo_db_redshift::driver::connection
