#include "db/mssql/driver/mssql_driver.hpp"

#include "db/core/core/error_formatter.hpp"
#include "db/mssql/driver/connection.hpp"
#include "db/mssql/driver/connection_string.hpp"
#include "db/mssql/driver/errors.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <array>
#include <charconv>
#include <random>

namespace tarvo_db_mssql::driver {

namespace drv = tarvo_db_core::driver;
using drv::FormFieldKind;
using K = drv::FormFieldKindTag;

namespace {

    constexpr const char* log_tag = "[tarvo_db_mssql::driver]";
    // Separates this use of SHA-256 from any other; 41 bytes.
    constexpr std::string_view fingerprint_prefix = "torvane-mssql-password-fingerprint-v1:abc";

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

    std::optional<std::uint16_t> parse_port(std::string_view s)
    {
        if (!s.empty() && s[0] == '+')
            s.remove_prefix(1);
        if (s.empty())
            return std::nullopt;
        unsigned v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size() || v > 65535)
            return std::nullopt;
        return static_cast<std::uint16_t>(v);
    }

    std::string some(const std::optional<std::string>& v)
    {
        return v ? fmt::format("Some(\"{}\")", *v) : std::string("None");
    }

    std::size_t scalar_count(std::string_view s)
    {
        std::size_t n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80;
        return n;
    }

    // The SPID (a small integer, widened with its sign) and the current database.
    std::pair<int, std::optional<std::string>> session_info(const BatchOutput& info)
    {
        int spid = 0;
        std::optional<std::string> database;
        if (!info.results.empty() && !info.results.front().rows.empty()) {
            const auto& row = info.results.front().rows.front();
            if (auto n = row[0].get_if<std::int64_t>())
                spid = static_cast<int>(static_cast<std::int16_t>(*n));
            if (row.size() > 1)
                if (auto t = row[1].get_if<tarvo_db_core::core::Text>())
                    database = t->text;
        }
        return { spid, database };
    }

    drv::DriverMetadata build_metadata()
    {
        drv::DriverMetadata m;
        m.id = "mssql";
        m.name = "SQL Server";
        m.description = "Microsoft SQL Server relational database";
        m.uri_scheme = "sqlserver";
        m.default_schema = "dbo";
        m.default_port = 1433;
        m.capabilities = 0xC3E1C00007DC3FBFull;
        m.ssl_modes = { { "off", "off" }, { "on", "on (accept self-signed)" },
            { "required", "required (validate cert)" } };
        drv::QueryCapabilities q;
        q.languages = { static_cast<std::uint8_t>(drv::QueryLanguageKind::Sql) };
        using W = drv::WhereOperator;
        q.where_operators = { W::Eq, W::Ne, W::Gt, W::Gte, W::Lt, W::Lte, W::Like, W::Null, W::In,
            W::NotIn, W::And, W::Or, W::Not };
        q.parameter_limit = 2100;
        q.supports_explain = q.supports_transactions = q.supports_multiple_statements = true;
        m.query = q;
        drv::TransactionSupport t;
        t.isolation_levels = { 0, 1, 2, 3, 4 };
        t.default_isolation = 1;
        t.supports_savepoints = true;
        t.supports_read_only = false;
        m.transactions = t;
        m.limits = drv::EngineLimits { 2100, 128, 0, 1024 };
        m.batch_rows = 1000;
        return m;
    }

} // namespace

std::string password_fingerprint(std::string_view password)
{
    // Keyed with a random key of this process: two log lines of one run can be compared, but a
    // log file gives nothing to test guessed passwords against.
    static const std::array<unsigned char, 32> key = [] {
        std::array<unsigned char, 32> k {};
        if (RAND_bytes(k.data(), int(k.size())) != 1) {
            std::random_device random;
            for (auto& byte : k)
                byte = static_cast<unsigned char>(random());
        }
        return k;
    }();
    std::string input(fingerprint_prefix);
    input.append(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()),
        reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest, &length);
    std::fill(input.begin(), input.end(), '\0');
    std::string out;
    for (int i = 0; i < 8; ++i)
        out += fmt::format("{:02x}", digest[i]);
    return out;
}

const drv::DriverMetadata& mssql_metadata()
{
    static const drv::DriverMetadata m = build_metadata();
    return m;
}

const drv::DriverMetadata& MssqlDriver::metadata() const
{
    return mssql_metadata();
}

const drv::DriverFormDef& MssqlDriver::form_definition() const
{
    static const drv::DriverFormDef form = [] {
        auto uri_only = [](drv::FormFieldDef f) {
            f.shown_when_on = option_use_uri;
            return f;
        };
        auto fields_only = [](drv::FormFieldDef f) {
            f.hidden_when_on = option_use_uri;
            return f;
        };
        drv::FormSection server { "Server", {}, 0 };
        auto use_uri
            = drv::field(option_use_uri, "Use Connection URI", FormFieldKind::of(K::Toggle), "");
        auto uri = drv::field(option_uri, "Connection URI", FormFieldKind::of(K::Text),
            "sqlserver://sa:password@localhost:1433/master");
        uri.required = true;
        auto host = drv::field("host", "Host", FormFieldKind::of(K::Text), "localhost");
        host.default_value = "localhost";
        host.required = true;
        auto port = drv::field("port", "Port", FormFieldKind::of(K::Number), "1433");
        port.default_value = "1433";
        port.required = true;
        auto database = drv::field("database", "Database", FormFieldKind::of(K::Text),
            "optional - leave empty for default");
        auto instance = drv::field(
            option_instance, "Instance", FormFieldKind::of(K::Text), "optional - e.g. SQLEXPRESS");
        server.fields = { use_uri, uri_only(uri), fields_only(host), fields_only(port),
            fields_only(database), fields_only(instance) };
        drv::FormSection auth { "Authentication", {}, 1 };
        auto user = drv::field("user", "User", FormFieldKind::of(K::Text), "sa");
        user.default_value = "sa";
        user.required = true;
        auto password = drv::field("password", "Password", FormFieldKind::of(K::Password), "");
        auth.fields = { fields_only(user), password };
        drv::DriverFormDef f;
        f.tabs.push_back(drv::FormTab { "main", "Main", { server, auth } });
        f.tabs.push_back(drv::ssh_tab());
        return f;
    }();
    return form;
}

core::DbResult<core::ConnectionProfile> MssqlDriver::build_config(
    const core::FormValues& values) const
{
    core::ConnectionProfile p;
    auto& c = p.config;
    c.kind = core::DriverKind::SqlServer;
    const bool use_uri = value_of(values, option_use_uri) == "true";
    const std::string uri = value_of(values, option_uri);
    if (use_uri) {
        if (uri.empty())
            return tarvo_base::fail(
                DbError::invalid_profile("Connection URI is required when using URI mode"));
        c.port = 1433;
        c.ssl_mode = "on";
        c.options[option_use_uri] = "true";
        c.options[option_uri] = uri;
        c.options[option_trust] = "true";
        return p;
    }
    const std::string host = value_of(values, "host");
    if (host.empty())
        return tarvo_base::fail(DbError::invalid_profile("Host is required"));
    const std::string port = value_of(values, "port");
    if (port.empty())
        return tarvo_base::fail(DbError::invalid_profile("Port is required"));
    auto parsed = parse_port(port);
    if (!parsed)
        return tarvo_base::fail(DbError::invalid_profile("Invalid port number"));
    const std::string user = value_of(values, "user");
    if (user.empty())
        return tarvo_base::fail(DbError::invalid_profile("User is required"));
    c.host = host;
    c.port = *parsed;
    c.user = user;
    c.database = value_of(values, "database");
    if (auto i = value_of(values, option_instance); !i.empty())
        c.options[option_instance] = i;
    const std::string mode = value_of(values, "ssl_mode");
    c.ssl_mode = mode.empty() ? "on" : mode;
    c.options[option_trust] = c.ssl_mode == "required" ? "false" : "true";
    return p;
}

core::FormValues MssqlDriver::extract_values(const core::ConnectionProfile& profile) const
{
    if (profile.config.kind != core::DriverKind::SqlServer)
        return {};
    const auto& c = profile.config;
    return { { option_use_uri, option(profile, option_use_uri) == "true" ? "true" : "" },
        { option_uri, option(profile, option_uri) }, { "host", c.host },
        { "port", std::to_string(c.port.value_or(1433)) }, { "user", c.user },
        { "database", c.database }, { option_instance, option(profile, option_instance) } };
}

std::optional<core::ConnectionProfile> MssqlDriver::with_database(
    const core::ConnectionProfile& profile, std::string_view database) const
{
    if (profile.config.kind != core::DriverKind::SqlServer)
        return std::nullopt;
    core::ConnectionProfile copy = profile;
    copy.config.database = std::string(database);
    return copy;
}

core::DbResult<LoginSettings> login_settings_of(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password)
{
    const auto& c = profile.config;
    if (c.kind != core::DriverKind::SqlServer)
        return tarvo_base::fail(DbError::invalid_profile("Expected SQL Server configuration"));
    if (profile.ssh_tunnel)
        return tarvo_base::fail(DbError::connection(core::FormattedError::create(fmt::format(
            "SSH tunnel through {} was not opened by Torvane", profile.ssh_tunnel->host))));
    LoginSettings s;
    s.host = c.host;
    s.port = c.port.value_or(1433);
    s.user = c.user;
    if (password)
        s.password = *password;
    if (!c.database.empty())
        s.database = c.database;
    if (auto it = c.options.find(option_instance); it != c.options.end())
        s.instance = it->second;
    const std::string mode = c.ssl_mode.empty() ? "on" : c.ssl_mode;
    // The form's modes (off, on, required) and the saved connection's (disable, prefer,
    // require, verify-full): only require and verify insist on TLS, and only verify checks
    // the certificate.
    const bool verify = mode == "verify-full" || mode == "verify-ca";
    s.encryption = mode == "off" || mode == "disabled" || mode == "disable" ? Encryption::Off
        : mode == "prefer"                                                  ? Encryption::Prefer
        : mode == "required" || verify                                      ? Encryption::Required
                                                                            : Encryption::On;
    s.trust_server_certificate = !verify && option(profile, option_trust) != "false";
    s.allow_cleartext_password = tarvo_db_core::connection::allows_cleartext_password(c);
    return s;
}

core::DbResult<std::unique_ptr<core::Connection>> MssqlDriver::connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
    const tarvo_base::SecretString*) const
{
    if (profile.config.kind == core::DriverKind::SqlServer
        && option(profile, option_use_uri) == "true")
        return connect_with_uri(option(profile, option_uri), password);
    LoginSettings s = TRY(login_settings_of(profile, password));
    const std::string mode = profile.config.ssl_mode.empty() ? "on" : profile.config.ssl_mode;
    spdlog::info("{} Connecting directly to SQL Server at {}:{} as {} (database: {}, instance: {}, "
                 "ssl_mode: {})",
        log_tag, s.host, s.port, s.user, some(s.database), some(s.instance), mode);
    if (spdlog::should_log(spdlog::level::debug))
        spdlog::debug("{} Auth payload \u2014 user_len: {}, password_chars: {}, password_bytes: "
                      "{}, password_fingerprint: {}",
            log_tag, scalar_count(s.user), scalar_count(s.password.expose()),
            s.password.expose().size(), password_fingerprint(s.password.expose()));
    auto session = TdsSession::open(s);
    if (!session)
        return tarvo_base::fail(format_mssql_connect_error(session.error(), s.host, s.port));
    auto info = (*session)->run("SELECT @@SPID, DB_NAME()");
    if (!info)
        return tarvo_base::fail(format_mssql_connect_error(info.error(), s.host, s.port));
    auto [spid, database] = session_info(*info);
    spdlog::info("{} Successfully connected to {}:{} (spid: {}, database: {})", log_tag, s.host,
        s.port, spid, some(database));
    if (!database && s.database)
        database = s.database;
    return std::unique_ptr<core::Connection>(std::make_unique<MssqlConnection>(
        std::move(*session), std::move(s), spid, std::move(database)));
}

DbError format_mssql_uri_error(const TdsError& error, std::string_view text)
{
    const std::string message = fmt::format(
        "Connection error with URI {}: {}", mask_connection_text(text), client_text(error));
    spdlog::error("{} SQL Server URI connection failed: {}", log_tag, message);
    return DbError::connection(core::FormattedError::create(message));
}

core::DbResult<std::unique_ptr<core::Connection>> MssqlDriver::connect_with_uri(
    std::string_view text, const tarvo_base::SecretString* password) const
{
    const std::string effective = with_password(text, password ? password->expose() : "");
    spdlog::info(
        "{} Connecting to SQL Server via URI {}", log_tag, mask_connection_text(effective));
    if (password && spdlog::should_log(spdlog::level::debug))
        spdlog::debug("{} URI auth payload \u2014 password_chars: {}, password_bytes: {}, "
                      "password_fingerprint: {}",
            log_tag, scalar_count(password->expose()), password->expose().size(),
            password_fingerprint(password->expose()));
    auto read = read_connection_text(effective);
    if (!read)
        return tarvo_base::fail(format_mssql_uri_error(read.error(), text));
    LoginSettings s = std::move(read->login);
    // db-lib announces "encryption off" as "not supported" itself, so DANGER_PLAINTEXT is
    // the off level.
    auto session = TdsSession::open(s);
    if (!session)
        return tarvo_base::fail(format_mssql_uri_error(session.error(), text));
    auto info = (*session)->run("SELECT @@SPID, DB_NAME()");
    if (!info)
        return tarvo_base::fail(format_mssql_uri_error(info.error(), text));
    auto [spid, database] = session_info(*info);
    spdlog::info("{} [CONNECT] SQL Server connection established via URI (spid: {}, database: {})",
        log_tag, spid, some(database));
    return std::unique_ptr<core::Connection>(std::make_unique<MssqlConnection>(
        std::move(*session), std::move(s), spid, std::move(database)));
}

core::DbResult<void> MssqlDriver::test_connection(const core::ConnectionProfile& profile) const
{
    auto conn = TRY(connect_with_secrets(profile, nullptr, nullptr));
    auto r = conn->ping();
    (void)conn->close();
    return r;
}

std::optional<std::string> MssqlDriver::build_uri(
    const core::FormValues& values, std::string_view password) const
{
    return build_form_uri(values, password);
}

std::optional<core::FormValues> MssqlDriver::parse_uri(std::string_view text) const
{
    return parse_form_uri(text);
}

} // namespace tarvo_db_mssql::driver
