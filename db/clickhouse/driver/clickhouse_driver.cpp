/*
 * Turns what the user enters in the connection form into a profile, and a profile into an open
 * ClickHouse connection. build_config checks the form and stores the URL and timeout as text
 * options beside the user and database, and extract_values maps them back to form keys. The
 * password is in neither mapping: it reaches connect_with_secrets as an argument of its own.
 * Connecting checks the kind, timeout and address again, since a profile may hold a host and port
 * instead of a URL, and returns a connection after one statement has succeeded on it.
 */
#include "db/clickhouse/driver/clickhouse_driver.hpp"

#include "db/clickhouse/driver/connection.hpp"
#include "db/clickhouse/driver/errors.hpp"
#include "db/clickhouse/driver/http.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <charconv>
#include <cstring>

namespace tarvo_db_clickhouse::driver {

namespace drv = tarvo_db_core::driver;
using core::DbError;
using drv::FormFieldKind;
using K = drv::FormFieldKindTag;

namespace {

    std::string trimmed(std::string_view s)
    {
        return std::string(tarvo_base::text::trim_ascii(s));
    }

    // Treats a missing key and a value of nothing but blanks alike, so "  " fails with the label
    // in the message, while " default " gives "default".
    core::DbResult<std::string> required_value(
        const core::FormValues& v, const char* key, const char* label)
    {
        auto it = v.find(key);
        std::string t = it == v.end() ? std::string() : trimmed(it->second);
        if (t.empty())
            return tarvo_base::fail(DbError::invalid_profile(fmt::format("{} is required", label)));
        return t;
    }

    // An absent option reads as an empty string, which the callers take as "not set" and replace
    // with a default or with the saved host.
    std::string option(const core::ConnectionProfile& p, const char* key)
    {
        auto it = p.config.options.find(key);
        return it == p.config.options.end() ? std::string() : it->second;
    }

} // namespace

// Decides whether connect_with_secrets may send a password over plain HTTP, so a wrong true would
// put it on the network unencrypted. Nothing is resolved: the answer comes from the text alone,
// and a name that merely points at this machine gives false.
bool is_loopback_host(std::string_view host)
{
    std::string_view h = host;
    while (!h.empty() && (h.front() == '[' || h.front() == ']'))
        h.remove_prefix(1);
    while (!h.empty() && (h.back() == '[' || h.back() == ']'))
        h.remove_suffix(1);
    const std::string text(h);
    unsigned char buf[16];
    if (inet_pton(AF_INET, text.c_str(), buf) == 1)
        return buf[0] == 127;
    if (inet_pton(AF_INET6, text.c_str(), buf) == 1) {
        static const unsigned char one[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
        return std::memcmp(buf, one, 16) == 0;
    }
    // Neither address form matched, so the text is a name; "localhost" has nine characters and is
    // compared without regard to case.
    if (host.size() == 9)
        return tarvo_base::text::iequals_ascii(host, "localhost");
    // Names below localhost count too, such as "db.localhost"; the leading dot in the suffix keeps
    // "notlocalhost" out.
    return host.size() >= 10 && host.ends_with(".localhost");
}

// Built on the first call and shared by the driver and its connections, so callers get a reference
// that stays valid.
const drv::DriverMetadata& clickhouse_metadata()
{
    static const drv::DriverMetadata metadata = [] {
        drv::DriverMetadata m;
        m.id = "clickhouse";
        m.name = "ClickHouse";
        m.description = "Column-oriented analytical database over HTTP";
        m.uri_scheme = "http";
        m.default_port = default_port;
        m.capabilities = clickhouse_capabilities;
        drv::QueryCapabilities q;
        q.languages = { static_cast<std::uint8_t>(drv::QueryLanguageKind::Sql) };
        m.query = q;
        drv::TransactionSupport t;
        t.enforces_read_only = true;
        m.transactions = t;
        return m;
    }();
    return metadata;
}

const drv::DriverMetadata& ClickHouseDriver::metadata() const
{
    return clickhouse_metadata();
}

// The field keys are the contract with build_config and extract_values: renaming one here without
// the other two loses its value.
const drv::DriverFormDef& ClickHouseDriver::form_definition() const
{
    static const drv::DriverFormDef form = [] {
        drv::FormSection server { "Server", {}, 0 };
        auto url
            = drv::field("url", "HTTP URL", FormFieldKind::of(K::Text), "http://localhost:8123");
        url.default_value = "http://localhost:8123";
        url.required = true;
        auto database = drv::field("database", "Database", FormFieldKind::of(K::Text), "default");
        database.default_value = "default";
        database.required = true;
        auto timeout = drv::field("request_timeout_seconds", "Request Timeout (seconds)",
            FormFieldKind::of(K::Number), "30");
        timeout.default_value = "30";
        server.fields = { url, database, timeout };
        drv::FormSection auth { "Authentication", {}, 1 };
        auto user = drv::field("user", "User", FormFieldKind::of(K::Text), "default");
        user.default_value = "default";
        user.required = true;
        auto password = drv::field("password", "Password", FormFieldKind::of(K::Password), "");
        password.help = "Stored securely; sent using HTTP Basic Auth";
        auth.fields = { user, password };
        drv::DriverFormDef f;
        f.tabs.push_back(drv::FormTab { "main", "Main", { server, auth } });
        return f;
    }();
    return form;
}

// Stops at the first field that fails, so the user sees one message at a time. The URL is parsed
// here just to reject a bad one early; the text is what gets stored, and it is parsed again on
// connecting.
core::DbResult<core::ConnectionProfile> ClickHouseDriver::build_config(
    const core::FormValues& values) const
{
    const auto url = TRY(required_value(values, option_url, "HTTP URL"));
    if (auto parsed = http::parse_endpoint(url); !parsed)
        return tarvo_base::fail(DbError::invalid_profile(parsed.error().text()));
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::ClickHouse;
    p.config.options[option_url] = url;
    p.config.user = TRY(required_value(values, "user", "User"));
    p.config.database = TRY(required_value(values, "database", "Database"));
    auto it = values.find(option_timeout);
    const std::string timeout = it == values.end() ? std::string() : trimmed(it->second);
    // A blank timeout is no error: the option stays unset and connect_with_secrets falls back to
    // 30 seconds.
    if (!timeout.empty()) {
        std::uint64_t v = 0;
        auto [ptr, ec] = std::from_chars(timeout.data(), timeout.data() + timeout.size(), v);
        // from_chars takes no plus sign, so "+30" fails the first parse and is parsed again from
        // its second character, giving 30.
        const std::size_t skip = timeout.front() == '+' ? 1 : 0;
        if (skip) {
            auto r = std::from_chars(timeout.data() + 1, timeout.data() + timeout.size(), v);
            ptr = r.ptr;
            ec = r.ec;
        }
        // The whole text must be used up: "30s" stops at the "s" and is refused, as are "-5", "+",
        // "++5" and a number too large for 64 bits.
        if (ec != std::errc() || ptr != timeout.data() + timeout.size() || timeout.size() == skip
            || (skip && timeout[1] == '+'))
            return tarvo_base::fail(
                DbError::invalid_profile("Request timeout must be a whole number"));
        if (v == 0)
            return tarvo_base::fail(
                DbError::invalid_profile("Request timeout must be greater than zero"));
        if (v > max_timeout_seconds)
            return tarvo_base::fail(DbError::invalid_profile(
                fmt::format("Request timeout must not exceed {} seconds", max_timeout_seconds)));
        // Stored from the parsed number, so "+060" is kept as "60", which the plain from_chars on
        // connecting can read.
        p.config.options[option_timeout] = std::to_string(v);
    }
    return p;
}

// Gives an empty map for a profile of another database kind. A profile saved by host and port has
// no URL option, so its URL comes back empty.
core::FormValues ClickHouseDriver::extract_values(const core::ConnectionProfile& profile) const
{
    if (profile.config.kind != core::DriverKind::ClickHouse)
        return {};
    const std::string timeout = option(profile, option_timeout);
    return { { "url", option(profile, option_url) }, { "user", profile.config.user },
        { "database", profile.config.database },
        { "request_timeout_seconds", timeout.empty() ? "30" : timeout } };
}

// The order matters: the address is parsed before the password guard, which needs its scheme and
// host, and the guard comes before the client exists, so a refused password is never sent.
core::DbResult<std::unique_ptr<core::Connection>> ClickHouseDriver::connect_with_secrets(
    const core::ConnectionProfile& profile, const tarvo_base::SecretString* password,
    const tarvo_base::SecretString*) const
{
    const auto& c = profile.config;
    if (c.kind != core::DriverKind::ClickHouse)
        return tarvo_base::fail(DbError::invalid_profile("Expected ClickHouse configuration"));
    std::uint64_t seconds = 30;
    if (const auto t = option(profile, option_timeout); !t.empty()) {
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), seconds);
        // from_chars leaves the preset 30 in place when it finds no number, so zero is set to make
        // unreadable text fail the range check below.
        if (ec != std::errc() || p != t.data() + t.size())
            seconds = 0;
    }
    if (seconds < 1 || seconds > max_timeout_seconds)
        return tarvo_base::fail(DbError::invalid_profile(
            fmt::format("Request timeout must be between 1 and {} seconds", max_timeout_seconds)));
    std::optional<tarvo_base::SecretString> secret;
    if (password)
        secret = *password;
    std::string url = trimmed(option(profile, option_url));
    if (url.empty()) {
        // A saved connection: its host and port, over TLS when it asks for it.
        const bool tls
            = c.ssl_mode == "require" || c.ssl_mode == "verify-full" || c.ssl_mode == "verify-ca";
        const std::string host = trimmed(c.host);
        const bool v6 = host.find(':') != std::string::npos && !host.starts_with("[");
        url = fmt::format("{}://{}:{}", tls ? "https" : "http", v6 ? "[" + host + "]" : host,
            c.port && *c.port ? *c.port : default_port);
    }
    auto endpoint = http::parse_endpoint(url);
    if (!endpoint)
        return tarvo_base::fail(
            error_formatter::ClickHouseErrorFormatter::into_connection_error(endpoint.error()));
    // An empty password passes, and so does one sent over HTTPS or to this machine. It has to run
    // before endpoint and secret are moved into the client.
    if (secret && !secret->empty() && endpoint->scheme == "http"
        && !is_loopback_host(endpoint->host))
        return tarvo_base::fail(error_formatter::ClickHouseErrorFormatter::into_connection_error(
            http::ClickHouseHttpError { http::ClickHouseHttpError::InvalidEndpoint {
                "non-empty passwords require HTTPS for non-loopback endpoints" } }));
    const std::string database = trimmed(c.database).empty() ? "default" : trimmed(c.database);
    auto client
        = std::make_shared<const http::ClickHouseHttpClient>(std::move(*endpoint), trimmed(c.user),
            database, std::chrono::seconds(static_cast<std::int64_t>(seconds)), std::move(secret));
    // One round trip, so that an unreachable server or a refused login is reported while
    // connecting and not at the user's first statement.
    auto probe = client->execute_with_settings("SELECT 1", std::nullopt, false, std::nullopt, {});
    if (!probe)
        return tarvo_base::fail(
            error_formatter::ClickHouseErrorFormatter::into_connection_error(probe.error()));
    return std::unique_ptr<core::Connection>(
        std::make_unique<connection::ClickHouseConnection>(std::move(client), database));
}

// Success means that the first statement of connect_with_secrets was answered; the connection
// itself is dropped at once.
core::DbResult<void> ClickHouseDriver::test_connection(const core::ConnectionProfile& profile) const
{
    TRY(connect_with_secrets(profile, nullptr, nullptr));
    return {};
}

} // namespace tarvo_db_clickhouse::driver
