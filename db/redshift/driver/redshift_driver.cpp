#include "db/redshift/driver/redshift_driver.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <charconv>

namespace tarvo_db_redshift::driver {

namespace drv = tarvo_db_core::driver;
using core::DbError;
using drv::FormFieldKind;
using K = drv::FormFieldKindTag;

namespace {

    std::optional<std::string> value_of(const core::FormValues& v, const char* key)
    {
        auto it = v.find(key);
        if (it == v.end() || it->second.empty())
            return std::nullopt;
        return it->second;
    }

    std::optional<std::string> trimmed_path(const core::FormValues& v, const char* key)
    {
        auto it = v.find(key);
        if (it == v.end())
            return std::nullopt;
        const auto t = tarvo_base::text::trim_ascii(it->second);
        if (t.empty())
            return std::nullopt;
        return std::string(t);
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
        unsigned long v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size() || v > 65535)
            return std::nullopt;
        return static_cast<std::uint16_t>(v);
    }

    std::string percent_encode(std::string_view s)
    {
        std::string out;
        for (unsigned char c : s) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                || c == '-' || c == '_' || c == '.' || c == '~')
                out.push_back(static_cast<char>(c));
            else
                out += fmt::format("%{:02X}", c);
        }
        return out;
    }

    std::vector<std::string_view> query_pairs(std::string_view query)
    {
        std::vector<std::string_view> out;
        std::size_t start = 0;
        while (true) {
            const auto end = query.find('&', start);
            out.push_back(query.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos)
                return out;
            start = end + 1;
        }
    }

    void put_path(core::ConnectionProfile& p, const core::FormValues& values, const char* key)
    {
        if (auto path = trimmed_path(values, key))
            p.config.options[key] = *path;
    }

} // namespace

const drv::DriverMetadata& redshift_metadata()
{
    static const drv::DriverMetadata metadata = [] {
        drv::DriverMetadata m;
        m.id = "redshift";
        m.name = "Amazon Redshift";
        m.description = "AWS managed data warehouse, wire-compatible with PostgreSQL (read-only)";
        m.uri_scheme = "redshift";
        m.default_schema = "public";
        m.default_port = default_port;
        m.capabilities = redshift_capabilities;
        for (const char* mode :
            { "disable", "allow", "prefer", "require", "verify-ca", "verify-full" })
            m.ssl_modes.emplace_back(mode, mode);
        drv::QueryCapabilities q;
        q.languages = { static_cast<std::uint8_t>(drv::QueryLanguageKind::Sql) };
        q.parameter_limit = 32767;
        m.query = q;
        drv::TransactionSupport t;
        t.enforces_read_only = true;
        m.transactions = t;
        return m;
    }();
    return metadata;
}

const drv::DriverMetadata& RedshiftDriver::metadata() const
{
    return redshift_metadata();
}

const drv::DriverFormDef& RedshiftDriver::form_definition() const
{
    static const drv::DriverFormDef form = [] {
        constexpr const char* endpoint = "cluster.abc123.us-east-1.redshift.amazonaws.com";
        drv::FormSection server { "Server", {}, 0 };
        auto use_uri
            = drv::field("use_uri", "Use Connection URI", FormFieldKind::of(K::Toggle), "");
        auto uri = drv::field("uri", "Connection URI", FormFieldKind::of(K::Text),
            std::string("redshift://user:pass@") + endpoint + ":5439/dev");
        uri.required = true;
        uri.shown_when_on = "use_uri";
        auto host = drv::field("host", "Host", FormFieldKind::of(K::Text), endpoint);
        host.required = true;
        host.hidden_when_on = "use_uri";
        auto port = drv::field("port", "Port", FormFieldKind::of(K::Number), "5439");
        port.default_value = "5439";
        port.required = true;
        port.hidden_when_on = "use_uri";
        auto database = drv::field("database", "Database", FormFieldKind::of(K::Text), "dev");
        database.default_value = "dev";
        database.required = true;
        database.hidden_when_on = "use_uri";
        server.fields = { use_uri, uri, host, port, database };
        drv::FormSection auth { "Authentication", {}, 1 };
        auto user = drv::field("user", "User", FormFieldKind::of(K::Text), "awsuser");
        user.default_value = "awsuser";
        user.required = true;
        user.hidden_when_on = "use_uri";
        auto password = drv::field("password", "Password", FormFieldKind::of(K::Password), "");
        password.help = "via Auth Profile \u00B7 resolved at runtime, never persisted on disk";
        auth.fields = { user, password };
        drv::DriverFormDef f;
        f.tabs.push_back(drv::FormTab { "main", "Main", { server, auth } });
        f.tabs.push_back(drv::ssh_tab());
        return f;
    }();
    return form;
}

core::DbResult<core::ConnectionProfile> RedshiftDriver::build_config(
    const core::FormValues& values) const
{
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::Redshift;
    p.config.ssl_mode = "prefer";
    put_path(p, values, option_root_cert);
    put_path(p, values, option_client_cert);
    put_path(p, values, option_client_key);
    const auto use = values.find(option_use_uri);
    if (use != values.end() && use->second == "true") {
        auto uri = value_of(values, option_uri);
        if (!uri)
            return tarvo_base::fail(
                DbError::invalid_profile("Connection URI is required when using URI mode"));
        p.config.port = default_port;
        p.config.options[option_use_uri] = "true";
        p.config.options[option_uri] = *uri;
        return p;
    }
    auto host = value_of(values, "host");
    if (!host)
        return tarvo_base::fail(DbError::invalid_profile("Host is required"));
    auto port_text = value_of(values, "port");
    auto port = parse_port(port_text.value_or("5439"));
    if (!port)
        return tarvo_base::fail(DbError::invalid_profile("Invalid port number"));
    auto user = value_of(values, "user");
    if (!user)
        return tarvo_base::fail(DbError::invalid_profile("User is required"));
    auto database = value_of(values, "database");
    if (!database)
        return tarvo_base::fail(DbError::invalid_profile("Database is required"));
    p.config.host = *host;
    p.config.port = *port;
    p.config.user = *user;
    p.config.database = *database;
    return p;
}

core::FormValues RedshiftDriver::extract_values(const core::ConnectionProfile& profile) const
{
    if (profile.config.kind != core::DriverKind::Redshift)
        return {};
    const auto& o = profile.config.options;
    auto get = [&](const char* key) {
        auto it = o.find(key);
        return it == o.end() ? std::string() : it->second;
    };
    core::FormValues v { { "use_uri", get(option_use_uri) == "true" ? "true" : "" },
        { "uri", get(option_uri) }, { "host", profile.config.host },
        { "port", std::to_string(profile.config.port.value_or(default_port)) },
        { "user", profile.config.user }, { "database", profile.config.database } };
    for (const char* key : { option_root_cert, option_client_cert, option_client_key })
        if (o.count(key))
            v[key] = o.at(key);
    return v;
}

core::DbResult<std::unique_ptr<core::Connection>> RedshiftDriver::connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
    const tarvo_base::SecretString*) const
{
    return connection::connect_with_secrets(profile, password);
}

core::DbResult<void> RedshiftDriver::test_connection(const core::ConnectionProfile& profile) const
{
    auto conn = TRY(connect_with_secrets(profile, nullptr, nullptr));
    return conn->ping();
}

std::string strip_sslmode_query_param(std::string_view uri)
{
    const auto q = uri.find('?');
    if (q == std::string_view::npos)
        return std::string(uri);
    std::string kept;
    std::size_t count = 0;
    for (auto pair : query_pairs(uri.substr(q + 1))) {
        if (tarvo_base::text::iequals_ascii(pair.substr(0, pair.find('=')), "sslmode"))
            continue;
        kept += (count++ ? "&" : "") + std::string(pair);
    }
    if (count == 0)
        return std::string(uri.substr(0, q));
    return std::string(uri.substr(0, q)) + "?" + kept;
}

std::pair<std::string, connection::RedshiftSslMode> prepare_uri(
    std::string_view uri, const tarvo_base::SecretString* password)
{
    std::string text(uri);
    if (text.starts_with("redshift://"))
        text = "postgresql://" + text.substr(11);
    if (password && !password->empty()) {
        std::size_t scheme = text.starts_with("postgresql://") ? 13
            : text.starts_with("postgres://")                  ? 11
                                                               : 0;
        const auto at = scheme ? text.find('@', scheme) : std::string::npos;
        if (at != std::string::npos) {
            const std::string userinfo = text.substr(scheme, at - scheme);
            const auto colon = userinfo.find(':');
            if (colon == std::string::npos || colon + 1 == userinfo.size())
                text = text.substr(0, scheme) + userinfo.substr(0, colon) + ":"
                    + percent_encode(password->expose()) + text.substr(at);
        }
    }
    auto mode = connection::RedshiftSslMode::Prefer;
    if (const auto q = text.find('?'); q != std::string::npos)
        for (auto pair : query_pairs(std::string_view(text).substr(q + 1))) {
            const auto eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == "sslmode") {
                mode = connection::parse_ssl_mode(pair.substr(eq + 1));
                break;
            }
        }
    return { strip_sslmode_query_param(text), mode };
}

} // namespace tarvo_db_redshift::driver
