#include "db/postgres/driver/postgres_driver.hpp"

#include "db/postgres/driver/connection.hpp"
#include "db/postgres/driver/login_guard.hpp"
#include "db/postgres/driver/uri.hpp"
#include "db/postgres/engine.hpp"
#include "tarvo-base/data_dir.hpp"
#include "tarvo-base/percent.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>
#include <openssl/x509.h>
#include <spdlog/spdlog.h>

#include <charconv>
#include <filesystem>

namespace tarvo_db_postgres::driver {

namespace drv = tarvo_db_core::driver;
using drv::FormFieldKind;
using K = drv::FormFieldKindTag;

namespace {

    constexpr const char* log_tag = "[tarvo_db_postgres::driver]";

    bool has_white_space(std::string_view s)
    {
        static constexpr std::string_view multi[]
            = { "\u0085", "\u00A0", "\u1680", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000" };
        for (char c : s)
            if (c == ' ' || (c >= '\t' && c <= '\r'))
                return true;
        for (auto m : multi)
            if (s.find(m) != std::string_view::npos)
                return true;
        for (char32_t cp = 0x2000; cp <= 0x200A; ++cp) {
            char buf[3] = { char(0xE2), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F)) };
            if (s.find(std::string_view(buf, 3)) != std::string_view::npos)
                return true;
        }
        return false;
    }

    std::optional<std::uint16_t> parse_port(std::string_view s)
    {
        if (!s.empty() && s[0] == '+')
            s.remove_prefix(1);
        if (s.empty())
            return std::nullopt;
        for (char c : s)
            if (c < '0' || c > '9')
                return std::nullopt;
        unsigned v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size() || v > 65535)
            return std::nullopt;
        return static_cast<std::uint16_t>(v);
    }

    std::string value_of(const core::FormValues& v, const char* key)
    {
        auto it = v.find(key);
        return it == v.end() ? std::string() : it->second;
    }

    std::string option(const core::ConnectionProfile& p, const char* key)
    {
        auto it = p.config.options.find(key);
        return it == p.config.options.end() ? std::string() : it->second;
    }

    // The certificate authorities a verifying connect trusts: the system's, in OpenSSL's
    // default file (which SSL_CERT_FILE may name instead). `shown` names them in an error.
    struct TrustedRoots {
        std::string file;
        std::string shown;
    };

    TrustedRoots trusted_roots()
    {
        const char* named = std::getenv(X509_get_default_cert_file_env());
        std::string file = named && *named ? named : X509_get_default_cert_file();
        std::error_code ec;
        if (!std::filesystem::exists(file, ec))
            file.clear();
        return { std::move(file), std::string(system_roots_shown) };
    }

    // The libpq TLS settings of a host-mode connect. Both verifying modes check the server's
    // certificate and the host name it is for; no client certificate is offered.
    std::string tls_keywords(const std::string& mode)
    {
        std::string sslmode = mode == "disable"            ? "disable"
            : mode == "require"                            ? "require"
            : mode == "verify-ca" || mode == "verify-full" ? "verify-full"
                                                           : "prefer";
        std::string out = " sslmode=" + sslmode;
        if (sslmode == "disable")
            return out;
        out += " ssl_min_protocol_version=TLSv1.2 sslsni=1";
        const bool verify = sslmode == "verify-ca" || sslmode == "verify-full";
        if (verify) {
            if (const auto roots = trusted_roots(); !roots.file.empty())
                out += " sslrootcert=" + escape_keyword_value(roots.file);
        } else {
            // Certificates are not checked outside the verify modes, whatever files exist.
            out += " sslrootcert=" + escape_keyword_value("/nonexistent/torvane-no-root-cert");
        }
        // libpq would otherwise offer ~/.postgresql/postgresql.crt when it exists.
        out += " sslcert=" + escape_keyword_value("/nonexistent/torvane-no-client-cert");
        return out;
    }

    // The value of the first query parameter `name` of the URI, if it has one.
    std::optional<std::string_view> uri_parameter(std::string_view uri, std::string_view name)
    {
        const auto q = uri.find('?');
        if (q == std::string_view::npos)
            return std::nullopt;
        for (std::size_t start = q + 1; start <= uri.size();) {
            auto end = uri.find('&', start);
            if (end == std::string_view::npos)
                end = uri.size();
            const auto piece = uri.substr(start, end - start);
            const auto eq = piece.find('=');
            if (piece.substr(0, eq) == name)
                return eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
            start = end + 1;
        }
        return std::nullopt;
    }

    // A verifying URI that names no root certificate file trusts what a host-mode connect
    // does; the description of what it trusts, for its errors (empty when not verifying).
    std::string with_trusted_roots(std::string& uri)
    {
        const auto mode = uri_parameter(uri, "sslmode");
        if (!mode || (*mode != "verify-ca" && *mode != "verify-full"))
            return {};
        if (auto own = uri_parameter(uri, "sslrootcert"))
            return std::string(*own);
        const auto roots = trusted_roots();
        if (!roots.file.empty())
            uri += "&sslrootcert=" + tarvo_base::percent_encode(roots.file);
        return roots.shown;
    }

    tarvo_base::Result<PgConnPtr, PgError> connect_client(
        const std::string& text, const std::shared_ptr<NoticeBuffer>& notices, bool allow_cleartext)
    {
        PgConnPtr conn
            = TRY(finish_connect(PgConnPtr(PQconnectStart(text.c_str())), allow_cleartext));
        // The session starts in the database's encoding unless the environment names another.
        keep_program_encoding(conn.get());
        PQsetNoticeReceiver(
            conn.get(),
            [](void* arg, const PGresult* r) {
                const char* sev = PQresultErrorField(r, PG_DIAG_SEVERITY);
                const char* msg = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
                static_cast<NoticeBuffer*>(arg)->push(
                    ServerNotice { sev ? sev : "NOTICE", msg ? msg : "" });
            },
            notices.get());
        return conn;
    }

    // The URI with its first sslmode parameter in lower case, naming one of the modes the
    // driver knows; any other value becomes prefer, and verify-ca checks the host name too.
    std::string normalize_uri_sslmode(std::string uri)
    {
        const auto q = uri.find('?');
        if (q == std::string::npos)
            return uri;
        std::size_t start = q + 1;
        while (start <= uri.size()) {
            auto end = uri.find('&', start);
            if (end == std::string::npos)
                end = uri.size();
            const std::string_view piece(uri.data() + start, end - start);
            const auto eq = piece.find('=');
            if (piece.substr(0, eq) == "sslmode") {
                std::string value = tarvo_base::text::ascii_lower(
                    eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
                if (value == "verify-ca")
                    value = "verify-full";
                else if (value != "disable" && value != "require" && value != "verify-full")
                    value = "prefer";
                const std::size_t value_start
                    = start + (eq == std::string_view::npos ? piece.size() : eq + 1);
                std::string prefix = uri.substr(0, value_start);
                if (eq == std::string_view::npos)
                    prefix += "=";
                return prefix + value + uri.substr(end);
            }
            start = end + 1;
        }
        return uri;
    }

    void wipe_text(std::string& s)
    {
        tarvo_base::wipe(s.data(), s.size());
        s.clear();
    }

} // namespace

std::string escape_keyword_value(std::string_view value)
{
    if (!value.empty() && !has_white_space(value) && value.find('\'') == std::string_view::npos
        && value.find('\\') == std::string_view::npos)
        return std::string(value);
    std::string out = "'";
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\'')
            out += "\\'";
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string with_client_identity(std::string text)
{
    const std::string key = "application_name=";
    for (std::size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + 1))
        if (pos == 0 || text[pos - 1] == ' ' || text[pos - 1] == '?' || text[pos - 1] == '&')
            return text;
    if (text.starts_with("postgres://") || text.starts_with("postgresql://")) {
        text += text.find('?') != std::string::npos ? "&" : "?";
        text += key + application_name;
    } else {
        text += " " + key + application_name;
    }
    return text;
}

std::string insert_uri_password(std::string uri, std::string_view password)
{
    if (password.empty())
        return uri;
    std::size_t scheme = 0;
    if (uri.starts_with("postgresql://"))
        scheme = 13;
    else if (uri.starts_with("postgres://"))
        scheme = 11;
    else
        return uri;
    const auto at = uri.find('@', scheme);
    if (at == std::string::npos)
        return uri;
    const std::string userinfo = uri.substr(scheme, at - scheme);
    const auto colon = userinfo.find(':');
    if (colon != std::string::npos && colon + 1 < userinfo.size())
        return uri;
    const std::string user = userinfo.substr(0, colon);
    return uri.substr(0, scheme) + user + ":" + tarvo_base::percent_encode(password)
        + uri.substr(at);
}

const drv::DriverMetadata& postgres_metadata()
{
    static const drv::DriverMetadata metadata = [] {
        drv::DriverMetadata m;
        m.id = "postgres";
        const auto& engine = postgres_engine();
        m.name = std::string(engine.name);
        m.description = "Advanced open-source relational database";
        m.uri_scheme = "postgresql";
        m.default_schema = "public";
        m.default_port = engine.default_port;
        m.capabilities = engine.capabilities;
        for (const char* mode :
            { "disable", "allow", "prefer", "require", "verify-ca", "verify-full" })
            m.ssl_modes.emplace_back(mode, mode);
        drv::QueryCapabilities q;
        q.languages = { static_cast<std::uint8_t>(drv::QueryLanguageKind::Sql) };
        for (std::size_t i = 0; i < drv::where_operator_count; ++i)
            q.where_operators.push_back(static_cast<drv::WhereOperator>(i));
        q.parameter_limit = 32767;
        q.supports_explain = q.supports_transactions = q.supports_multiple_statements = true;
        m.query = q;
        drv::TransactionSupport t;
        t.isolation_levels = { 1, 2, 3 };
        t.default_isolation = 1;
        t.supports_savepoints = t.supports_read_only = t.supports_deferrable = true;
        t.enforces_read_only = true;
        m.transactions = t;
        m.limits = drv::EngineLimits { 32767, 63, 0, 250 };
        return m;
    }();
    return metadata;
}

const drv::DriverMetadata& PostgresDriver::metadata() const
{
    return postgres_metadata();
}

const drv::DriverFormDef& PostgresDriver::form_definition() const
{
    static const drv::DriverFormDef form = [] {
        drv::FormSection server { "Server", {}, 0 };
        auto use_uri
            = drv::field("use_uri", "Use Connection URI", FormFieldKind::of(K::Toggle), "");
        auto uri = drv::field("uri", "Connection URI", FormFieldKind::of(K::Text),
            "postgresql://user:password@localhost:5432/database");
        uri.required = true;
        uri.shown_when_on = "use_uri";
        auto host = drv::field("host", "Host", FormFieldKind::of(K::Text), "localhost");
        host.default_value = "localhost";
        host.required = true;
        host.hidden_when_on = "use_uri";
        auto port = drv::field("port", "Port", FormFieldKind::of(K::Number), "5432");
        port.default_value = "5432";
        port.required = true;
        port.hidden_when_on = "use_uri";
        auto database = drv::field("database", "Database", FormFieldKind::of(K::Text), "postgres");
        database.default_value = "postgres";
        database.required = true;
        database.hidden_when_on = "use_uri";
        server.fields = { use_uri, uri, host, port, database };
        drv::FormSection auth { "Authentication", {}, 1 };
        auto user = drv::field("user", "User", FormFieldKind::of(K::Text), "postgres");
        user.default_value = "postgres";
        user.required = true;
        user.hidden_when_on = "use_uri";
        auto password = drv::field("password", "Password", FormFieldKind::of(K::Secret), "");
        password.help = "via Auth Profile \u00B7 resolved at runtime, never persisted on disk";
        auth.fields = { user, password };
        drv::DriverFormDef f;
        f.tabs.push_back(drv::FormTab { "main", "Main", { server, auth } });
        f.tabs.push_back(drv::ssh_tab());
        return f;
    }();
    return form;
}

core::DbResult<core::ConnectionProfile> PostgresDriver::build_config(
    const core::FormValues& values) const
{
    if (values.empty())
        return tarvo_base::fail(DbError::invalid_profile("Host is required"));
    const bool use_uri = value_of(values, "use_uri") == "true";
    const std::string uri = value_of(values, "uri");
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::PostgreSQL;
    p.config.ssl_mode = "prefer";
    if (!uri.empty() && use_uri) {
        p.config.port = 5432;
        p.config.options[option_use_uri] = "true";
        p.config.options[option_uri] = uri;
        return p;
    }
    if (use_uri)
        return tarvo_base::fail(
            DbError::invalid_profile("Connection URI is required when using URI mode"));
    const std::string host = value_of(values, "host"), port = value_of(values, "port");
    if (host.empty())
        return tarvo_base::fail(DbError::invalid_profile("Host is required"));
    if (port.empty())
        return tarvo_base::fail(DbError::invalid_profile("Port is required"));
    auto parsed = parse_port(port);
    if (!parsed)
        return tarvo_base::fail(DbError::invalid_profile("Invalid port number"));
    const std::string user = value_of(values, "user"), database = value_of(values, "database");
    if (user.empty())
        return tarvo_base::fail(DbError::invalid_profile("User is required"));
    if (database.empty())
        return tarvo_base::fail(DbError::invalid_profile("Database is required"));
    p.config.host = host;
    p.config.port = *parsed;
    p.config.user = user;
    p.config.database = database;
    return p;
}

core::FormValues PostgresDriver::extract_values(const core::ConnectionProfile& profile) const
{
    if (profile.config.kind != core::DriverKind::PostgreSQL)
        return {};
    return { { "use_uri", option(profile, option_use_uri) == "true" ? "true" : "" },
        { "uri", option(profile, option_uri) }, { "host", profile.config.host },
        { "port", std::to_string(profile.config.port.value_or(5432)) },
        { "user", profile.config.user }, { "database", profile.config.database } };
}

std::optional<core::ExportedField> PostgresDriver::export_field_transform(
    std::string_view key, const core::FormValues& values) const
{
    auto split = export_postgres_uri(key, values);
    if (!split)
        return std::nullopt;
    return core::ExportedField { std::move(split->first), std::move(split->second) };
}

std::optional<std::string> PostgresDriver::build_uri(
    const core::FormValues& values, std::string_view password) const
{
    return build_postgres_uri(values, password);
}

std::optional<core::FormValues> PostgresDriver::parse_uri(std::string_view uri) const
{
    return parse_postgres_uri(uri);
}

std::optional<core::ConnectionProfile> PostgresDriver::with_database(
    const core::ConnectionProfile& profile, std::string_view database) const
{
    if (profile.config.kind != core::DriverKind::PostgreSQL)
        return std::nullopt;
    core::ConnectionProfile copy = profile;
    copy.config.database = std::string(database);
    return copy;
}

core::DbResult<std::unique_ptr<core::Connection>> PostgresDriver::connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
    const tarvo_base::SecretString*) const
{
    if (profile.config.kind != core::DriverKind::PostgreSQL)
        return tarvo_base::fail(DbError::invalid_profile("Expected PostgreSQL configuration"));
    const auto& c = profile.config;
    const std::string ssl_mode = c.ssl_mode.empty() ? "prefer" : c.ssl_mode;
    const std::uint16_t port = c.port.value_or(5432);
    auto notices = std::make_shared<NoticeBuffer>();
    const bool allow_cleartext = tarvo_db_core::connection::allows_cleartext_password(c);
    PgConnPtr conn;
    if (option(profile, option_use_uri) != "true") {
        if (profile.ssh_tunnel)
            return tarvo_base::fail(DbError::connection(core::FormattedError::create(fmt::format(
                "SSH tunnel through {} was not opened by Torvane", profile.ssh_tunnel->host))));
        spdlog::info("{} Connecting directly to PostgreSQL at {}:{} as {} (database: {})", log_tag,
            c.host, port, c.user, c.database);
        std::string text = "host=" + escape_keyword_value(c.host) + " port=" + std::to_string(port)
            + " user=" + escape_keyword_value(c.user);
        if (password && !password->empty())
            text += " password=" + escape_keyword_value(password->expose());
        text += " dbname=" + escape_keyword_value(c.database) + " connect_timeout=30";
        text += tls_keywords(ssl_mode);
        text = with_client_identity(std::move(text));
        auto r = connect_client(text, notices, allow_cleartext);
        wipe_text(text);
        if (!r) {
            const bool verify = ssl_mode == "verify-ca" || ssl_mode == "verify-full";
            return tarvo_base::fail(format_pg_error(
                r.error(), c.host, port, verify ? trusted_roots().shown : std::string()));
        }
        conn = std::move(*r);
        spdlog::info("{} Successfully connected to {}:{}", log_tag, c.host, port);
    } else {
        const std::string uri = option(profile, option_uri);
        std::string text
            = normalize_uri_sslmode(insert_uri_password(uri, password ? password->expose() : ""));
        const std::string trusted = with_trusted_roots(text);
        text = with_client_identity(std::move(text));
        auto r = connect_client(text, notices, allow_cleartext);
        wipe_text(text);
        if (!r)
            return tarvo_base::fail(format_pg_uri_error(r.error(), uri, trusted));
        conn = std::move(*r);
        spdlog::info("{} [CONNECT] PostgreSQL connection established via URI", log_tag);
    }
    return std::unique_ptr<core::Connection>(
        std::make_unique<PostgresConnection>(std::move(conn), std::move(notices)));
}

core::DbResult<void> PostgresDriver::test_connection(const core::ConnectionProfile& profile) const
{
    auto conn = TRY(connect_with_secrets(profile, nullptr, nullptr));
    return conn->ping();
}

} // namespace tarvo_db_postgres::driver
