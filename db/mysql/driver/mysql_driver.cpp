/*
 * Takes a MySQL or MariaDB login from form values to an open session. `build_config` checks the
 * form and makes a profile, and `extract_values` turns a profile back into form values.
 * `endpoint_of` checks a profile again, since one need not come from the form, and yields the
 * `Endpoint` that `connect_with_secrets` opens. The open client is then wrapped in a
 * `MysqlConnection` together with a `CancelTarget`, a second copy of the login details for a later
 * KILL. Passwords stay out of the profile: they arrive as a separate argument and go straight into
 * the endpoint.
 */
#include "db/mysql/driver/mysql_driver.hpp"

#include "db/core/driver/bit_sets.hpp"
#include "db/mysql/driver/connection.hpp"
#include "db/mysql/driver/errors.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <charconv>

namespace tarvo_db_mysql::driver {

namespace drv = tarvo_db_core::driver;
using drv::FormFieldKind;
using K = drv::FormFieldKindTag;

namespace {

    constexpr const char* log_tag = "[tarvo_db_mysql::driver]";

    // Accepts the whole text or nothing. `from_chars` takes no leading plus, so one is stripped
    // first: "+3306" gives 3306, while "", "+", "-1" and "33x6" give nothing. With a `max` of
    // 65535, "70000" parses but is refused by the range check. Zero passes, so callers that cannot
    // use it test for it themselves.
    std::optional<unsigned> parse_unsigned(std::string_view s, unsigned max)
    {
        if (!s.empty() && s[0] == '+')
            s.remove_prefix(1);
        if (s.empty())
            return std::nullopt;
        unsigned v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size() || v > max)
            return std::nullopt;
        return v;
    }

    // A missing key and an empty value look the same to the caller, so an untouched field and a
    // cleared one are handled alike.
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

    // Guards the functions that are handed a ready profile, which may belong to another engine.
    // `build_config` needs no such test because it sets the kind itself.
    bool serves(core::DriverKind kind)
    {
        return kind == core::DriverKind::MySQL || kind == core::DriverKind::MariaDB;
    }

    drv::DriverMetadata build_metadata(core::DriverKind kind)
    {
        const bool maria = kind == core::DriverKind::MariaDB;
        drv::DriverMetadata m;
        m.id = maria ? "mariadb" : "mysql";
        m.name = maria ? "MariaDB" : "MySQL";
        m.description = maria ? "Community-developed fork of MySQL"
                              : "Popular open-source relational database";
        m.uri_scheme = maria ? "mariadb" : "mysql";
        m.default_port = 3306;
        m.capabilities = drv::requires_password_capability | drv::bit_run(0, 3)
            | drv::bit_set({ 5 }) | drv::bit_run(7, 14) | drv::bit_run(18, 26)
            | drv::bit_run(46, 48) | drv::bit_run(53, 58) | drv::bit_run(62, 63);
        // These are the same names that `endpoint_of` lists when it refuses a mode, so the two
        // lists have to change together.
        for (const char* mode :
            { "DISABLED", "PREFERRED", "REQUIRED", "VERIFY_CA", "VERIFY_IDENTITY" })
            m.ssl_modes.emplace_back(mode, mode);
        drv::QueryCapabilities q;
        q.languages = { static_cast<std::uint8_t>(drv::QueryLanguageKind::Sql) };
        using W = drv::WhereOperator;
        q.where_operators = { W::Eq, W::Ne, W::Gt, W::Gte, W::Lt, W::Lte, W::Like, W::Null, W::In,
            W::NotIn, W::And, W::Or, W::Not };
        q.parameter_limit = 65535;
        q.supports_explain = q.supports_transactions = q.supports_multiple_statements = true;
        m.query = q;
        drv::TransactionSupport t;
        t.isolation_levels = maria ? std::vector<std::uint8_t> { 1, 2, 3, 4 }
                                   : std::vector<std::uint8_t> { 1, 2, 3 };
        t.default_isolation = 2;
        t.supports_savepoints = t.supports_read_only = true;
        t.enforces_read_only = true;
        m.transactions = t;
        m.limits = drv::EngineLimits { 65535, 64, 0, 4096 };
        return m;
    }

} // namespace

const char* engine_label(core::DriverKind kind)
{
    return kind == core::DriverKind::MariaDB ? "MariaDB" : "MySQL";
}

// Both records are built on the first call, whichever kind it asks for, and live until the program
// ends, so callers may keep the reference.
const drv::DriverMetadata& mysql_metadata(core::DriverKind kind)
{
    static const drv::DriverMetadata mysql = build_metadata(core::DriverKind::MySQL);
    static const drv::DriverMetadata mariadb = build_metadata(core::DriverKind::MariaDB);
    return kind == core::DriverKind::MariaDB ? mariadb : mysql;
}

const drv::DriverMetadata& MysqlDriver::metadata() const
{
    return mysql_metadata(kind_);
}

std::string MysqlDriver::driver_key() const
{
    return kind_ == core::DriverKind::MariaDB ? "builtin:mariadb" : "builtin:mysql";
}

// One form serves both kinds. The field names "host", "port", "database", "user" and "password"
// are the keys of the form values; `build_config` looks up all of them but the password, so
// renaming one here means renaming it there.
const drv::DriverFormDef& MysqlDriver::form_definition() const
{
    static const drv::DriverFormDef form = [] {
        drv::FormSection server { "Server", {}, 0 };
        auto host = drv::field("host", "Host", FormFieldKind::of(K::Text), "localhost");
        host.default_value = "localhost";
        host.required = true;
        auto port = drv::field("port", "Port", FormFieldKind::of(K::Number), "3306");
        port.default_value = "3306";
        port.required = true;
        auto database = drv::field("database", "Database", FormFieldKind::of(K::Text), "Optional");
        server.fields = { host, port, database };
        drv::FormSection auth { "Authentication", {}, 1 };
        auto user = drv::field("user", "User", FormFieldKind::of(K::Text), "root");
        user.default_value = "root";
        user.required = true;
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

core::DbResult<core::ConnectionProfile> MysqlDriver::build_config(
    const core::FormValues& values) const
{
    const std::string host = value_of(values, "host");
    if (host.empty())
        return tarvo_base::fail(DbError::invalid_profile("Host is required"));
    const std::string port = value_of(values, "port");
    // An empty port means 3306, but a written one must be from 1 to 65535; that upper bound is
    // what makes the narrowing to 16 bits below lossless.
    auto parsed = port.empty() ? std::optional<unsigned>(3306) : parse_unsigned(port, 65535);
    if (!parsed || *parsed == 0)
        return tarvo_base::fail(DbError::invalid_profile("Invalid port number"));
    const std::string user = value_of(values, "user");
    if (user.empty())
        return tarvo_base::fail(DbError::invalid_profile("User is required"));
    // The server and authentication sections have no field for the TLS mode, so it may well be
    // absent. Absent is fine and becomes PREFERRED below; a mode that is present but unknown is an
    // error.
    const std::string ssl_mode = value_of(values, "ssl_mode");
    if (!ssl_mode.empty() && !tls_mode_from(ssl_mode))
        return tarvo_base::fail(DbError::invalid_profile("Unknown TLS mode '" + ssl_mode + "'"));
    core::ConnectionProfile p;
    p.config.kind = kind_;
    p.config.host = host;
    p.config.port = static_cast<std::uint16_t>(*parsed);
    p.config.user = user;
    p.config.database = value_of(values, "database");
    p.config.ssl_mode = ssl_mode.empty() ? "PREFERRED" : tls_mode_name(*tls_mode_from(ssl_mode));
    // Only filled-in settings are stored, so a missing option keeps meaning "use the default". The
    // texts are copied as they are; the timeout is parsed in `endpoint_of`.
    for (const char* key :
        { option_ssl_ca, option_ssl_cert, option_ssl_key, option_connect_timeout })
        if (auto v = value_of(values, key); !v.empty())
            p.config.options[key] = v;
    return p;
}

// The reverse of `build_config`, with two differences: a profile without a port shows 3306, and
// another engine's profile gives an empty form. Optional settings appear only when they are set,
// and the password is not among the values because the profile does not supply it.
core::FormValues MysqlDriver::extract_values(const core::ConnectionProfile& profile) const
{
    if (!serves(profile.config.kind))
        return {};
    const auto& c = profile.config;
    core::FormValues v { { "host", c.host }, { "port", std::to_string(c.port.value_or(3306)) },
        { "user", c.user } };
    if (!c.database.empty())
        v["database"] = c.database;
    if (!c.ssl_mode.empty())
        v["ssl_mode"] = c.ssl_mode;
    for (const char* key :
        { option_ssl_ca, option_ssl_cert, option_ssl_key, option_connect_timeout })
        if (auto o = option(profile, key); !o.empty())
            v[key] = o;
    return v;
}

// Changes the database in a copy and leaves the caller's profile alone. An empty name is accepted
// and later makes `endpoint_of` name no database at all.
std::optional<core::ConnectionProfile> MysqlDriver::with_database(
    const core::ConnectionProfile& profile, std::string_view database) const
{
    if (!serves(profile.config.kind))
        return std::nullopt;
    core::ConnectionProfile copy = profile;
    copy.config.database = std::string(database);
    return copy;
}

core::DbResult<Endpoint> endpoint_of(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password)
{
    const auto& c = profile.config;
    if (!serves(c.kind))
        return tarvo_base::fail(
            DbError::invalid_profile("Expected MySQL or MariaDB configuration"));
    // Going on would dial `c.host` directly, past the tunnel the profile asks for, so a profile
    // that still names one is refused.
    if (profile.ssh_tunnel)
        return tarvo_base::fail(DbError::connection(core::FormattedError::create(fmt::format(
            "SSH tunnel through {} was not opened by Torvane", profile.ssh_tunnel->host))));
    if (c.host.empty())
        return tarvo_base::fail(DbError::invalid_profile("Host is required"));
    const std::string mode_text = c.ssl_mode.empty() ? "PREFERRED" : c.ssl_mode;
    // An unknown mode is refused rather than read as a weaker one.
    auto mode = tls_mode_from(mode_text);
    if (!mode)
        return tarvo_base::fail(DbError::invalid_profile(
            fmt::format("Unknown TLS mode '{}'; use DISABLED, PREFERRED, REQUIRED, VERIFY_CA or "
                        "VERIFY_IDENTITY",
                mode_text)));
    Endpoint e;
    e.host = c.host;
    e.port = c.port.value_or(3306);
    e.user = c.user;
    // A null password and an empty one are treated alike: the endpoint's password stays unset.
    if (password && !password->empty())
        e.password = *password;
    if (!c.database.empty())
        e.database = c.database;
    e.tls.mode = *mode;
    e.tls.ca_path = option(profile, option_ssl_ca);
    e.tls.cert_path = option(profile, option_ssl_cert);
    e.tls.key_path = option(profile, option_ssl_key);
    e.clear_password = tarvo_db_core::connection::allows_cleartext_password(c);
    // Without the option the endpoint keeps its own default. A given value must be from 1 to 3600
    // seconds: "30" is taken, while "0", "3601" and "30s" fail the connect instead of falling back
    // to the default.
    if (auto t = option(profile, option_connect_timeout); !t.empty()) {
        auto seconds = parse_unsigned(t, 3600);
        if (!seconds || *seconds == 0)
            return tarvo_base::fail(DbError::invalid_profile("Invalid connect timeout"));
        e.connect_timeout_seconds = *seconds;
    }
    return e;
}

// The second secret is ignored. A profile that `endpoint_of` refuses returns its error before any
// network traffic.
core::DbResult<std::unique_ptr<core::Connection>> MysqlDriver::connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
    const tarvo_base::SecretString*) const
{
    Endpoint endpoint = TRY(endpoint_of(profile, password));
    // Logs and error texts use this form of the host, while `open_session` gets the endpoint's
    // host unchanged.
    const std::string shown_host = core::sanitize_uri(endpoint.host);
    spdlog::info("{} [CONNECT] Connecting to {} at {}:{} as {} (database: {}, TLS: {})", log_tag,
        engine_label(kind_), shown_host, endpoint.port, endpoint.user,
        endpoint.database.value_or("none"), tls_mode_name(endpoint.tls.mode));
    std::string fingerprint;
    auto handle = open_session(endpoint, &fingerprint);
    if (!handle)
        return tarvo_base::fail(connection_error(handle.error(), shown_host, endpoint.port));
    // From here the client owns the session, so an early return would close it.
    auto client = std::make_unique<MysqlClient>(std::move(*handle), kind_);
    // Comes before the client is handed over, because the result readers decode cells with the
    // client's zone offset.
    client->learn_time_zone();
    // The first log line shows the TLS mode asked for, this one what was negotiated. The two can
    // differ: PREFERRED ends with "none" when the server offers no TLS.
    const char* cipher = mysql_get_ssl_cipher(client->raw());
    spdlog::info("{} [CONNECT] Connected to {}:{} (session {}, TLS: {})", log_tag, shown_host,
        endpoint.port, client->thread_id(), cipher ? cipher : "none");
    // The endpoint is moved away here, so anything that needs its port or user must come earlier.
    // The thread id names the session a KILL has to hit.
    CancelTarget target { std::move(endpoint), client->thread_id(), kind_ };
    // Carries the fingerprint reported by this login into the cancel endpoint, tying a later KILL
    // login to the same server certificate.
    target.endpoint.tls.pinned_fingerprint = fingerprint;
    target.endpoint.database.reset(); // KILL needs none, and the database may be dropped later
    return std::unique_ptr<core::Connection>(
        std::make_unique<MysqlConnection>(std::move(client), std::move(target)));
}

// Opens a full session with both secrets null, then pings it. The connection is destroyed on
// return, so the session does not outlive the test.
core::DbResult<void> MysqlDriver::test_connection(const core::ConnectionProfile& profile) const
{
    auto conn = TRY(connect_with_secrets(profile, nullptr, nullptr));
    return conn->ping();
}

} // namespace tarvo_db_mysql::driver
