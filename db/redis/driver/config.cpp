#include "db/redis/driver/config.hpp"

#include "db/core/core/text.hpp"
#include "db/redis/client/info.hpp"
#include "db/redis/driver/routines.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tarvo_db_redis::driver {

namespace {

    namespace opt {
        // These keys are written by to_profile and read by redis_config_of; with a changed string,
        // options stored under the old key would no longer be found.
        constexpr const char* use_uri = "use_uri";
        constexpr const char* uri = "uri";
        constexpr const char* tls_mode = "tls_mode";
        constexpr const char* tls_ca_path = "tls_ca_path";
        constexpr const char* tls_client_cert_path = "tls_client_cert_path";
        constexpr const char* tls_client_key_path = "tls_client_key_path";
        constexpr const char* topology = "topology";
        constexpr const char* sentinel_master_name = "sentinel_master_name";
        constexpr const char* additional_nodes = "additional_nodes";
        constexpr const char* tls_enabled = "tls_enabled";
    }

    // The pointer refers into the map, so it is good only while that entry exists; null means the
    // key is missing.
    const std::string* find(const core::FormValues& values, const char* key)
    {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    }

    // A missing key and an empty value both count as not given; a value of blanks still counts as
    // given.
    std::optional<std::string> non_empty(const core::FormValues& values, const char* key)
    {
        const auto* v = find(values, key);
        if (!v || v->empty())
            return std::nullopt;
        return *v;
    }

    // Also treats a value of blanks as not given, yet returns any other value untrimmed.
    std::optional<std::string> non_blank(const core::FormValues& values, const char* key)
    {
        const auto* v = find(values, key);
        if (!v || tarvo_db_core::text::trim_white_space(*v).empty())
            return std::nullopt;
        return *v;
    }

    DbError invalid(std::string text)
    {
        return DbError::invalid_profile(std::move(text));
    }

    // Unlike the form helpers, this keeps an empty stored value apart from a missing one.
    std::optional<std::string> option_of(const core::ConnectionProfile& p, const char* key)
    {
        auto it = p.config.options.find(key);
        if (it == p.config.options.end())
            return std::nullopt;
        return it->second;
    }

    core::DbResult<std::string> read_file(const std::string& path, const char* what)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            // Saved at once, since the formatting and strerror calls below may change errno.
            const int e = errno;
            return tarvo_base::fail(
                invalid(fmt::format("Failed to read Redis {} at '{}': {} (os error {})", what, path,
                    std::strerror(e), e)));
        }
        std::ostringstream buf;
        buf << in.rdbuf();
        if (in.bad())
            return tarvo_base::fail(
                invalid(fmt::format("Failed to read Redis {} at '{}': read failure", what, path)));
        return buf.str();
    }

    // Folds absent, empty and blank into one empty string, so callers need a single test.
    std::string trimmed(const std::optional<std::string>& s)
    {
        return s ? std::string(tarvo_db_core::text::trim_white_space(*s)) : std::string();
    }

} // namespace

core::ConnectionProfile to_profile(const RedisConfig& c)
{
    core::ConnectionProfile p;
    auto& d = p.config;
    d.kind = core::DriverKind::Redis;
    d.host = c.host;
    d.port = c.port;
    d.user = c.user.value_or("");
    d.database = c.database ? std::to_string(*c.database) : "";
    // Absent fields leave no key behind, so redis_config_of reads them back as absent instead of
    // empty.
    auto put = [&](const char* key, const std::optional<std::string>& v) {
        if (v)
            d.options[key] = *v;
    };
    // False is stored as no key at all; the reader compares with "true", and a missing option is
    // unequal to it.
    if (c.use_uri)
        d.options[opt::use_uri] = "true";
    put(opt::uri, c.uri);
    put(opt::tls_mode, c.tls_mode);
    put(opt::tls_ca_path, c.tls_ca_path);
    put(opt::tls_client_cert_path, c.tls_client_cert_path);
    put(opt::tls_client_key_path, c.tls_client_key_path);
    put(opt::topology, c.topology);
    put(opt::sentinel_master_name, c.sentinel_master_name);
    put(opt::additional_nodes, c.additional_nodes);
    if (c.tls_enabled)
        d.options[opt::tls_enabled] = "true";
    p.ssh_tunnel = c.ssh_tunnel;
    return p;
}

// Gives nothing for a profile of another database kind. Fields that are missing or unusable fall
// back to defaults here instead of failing.
std::optional<RedisConfig> redis_config_of(const core::ConnectionProfile& p)
{
    if (p.config.kind != core::DriverKind::Redis)
        return std::nullopt;
    RedisConfig c;
    c.host = p.config.host;
    c.port = p.config.port.value_or(6379);
    if (!p.config.user.empty())
        c.user = p.config.user;
    // A database text that does not parse leaves the index unset, whereas build_redis_config
    // rejects it.
    if (!p.config.database.empty())
        if (const auto db = parse_unsigned(p.config.database, 32))
            c.database = static_cast<std::uint32_t>(*db);
    c.use_uri = option_of(p, opt::use_uri) == "true";
    c.uri = option_of(p, opt::uri);
    c.tls_mode = option_of(p, opt::tls_mode);
    // Settings built for a saved entry carry its TLS choice in the shared field.
    if (!c.tls_mode && !p.config.ssl_mode.empty())
        c.tls_mode = p.config.ssl_mode;
    c.tls_ca_path = option_of(p, opt::tls_ca_path);
    c.tls_client_cert_path = option_of(p, opt::tls_client_cert_path);
    c.tls_client_key_path = option_of(p, opt::tls_client_key_path);
    c.topology = option_of(p, opt::topology);
    c.sentinel_master_name = option_of(p, opt::sentinel_master_name);
    c.additional_nodes = option_of(p, opt::additional_nodes);
    // The shared field alone is enough: with ssl_mode "verify" and no options, tls_mode becomes
    // "verify" and this becomes true.
    c.tls_enabled = option_of(p, opt::tls_enabled) == "true" || p.config.ssl_mode == "on"
        || p.config.ssl_mode == "verify";
    c.ssh_tunnel = p.ssh_tunnel;
    return c;
}

// Checks run in a fixed order and the first failure is returned, so the user sees one message at a
// time. The database index is checked before the split into URI and host mode, so a bad one fails
// in both.
core::DbResult<RedisConfig> build_redis_config(const core::FormValues& values)
{
    if (values.empty())
        return tarvo_base::fail(invalid("Host is required"));
    RedisConfig c;
    const auto* use_uri = find(values, "use_uri");
    c.use_uri = use_uri && *use_uri == "true";
    c.uri = non_empty(values, "uri");
    c.user = non_empty(values, "user");
    c.topology = non_empty(values, "topology");
    if (const auto db = non_empty(values, "database")) {
        const auto index = parse_unsigned(*db, 32);
        if (!index)
            return tarvo_base::fail(invalid("Invalid database index"));
        c.database = static_cast<std::uint32_t>(*index);
    }
    c.sentinel_master_name = non_blank(values, "sentinel_master_name");
    c.additional_nodes = non_blank(values, "additional_nodes");
    if (c.use_uri) {
        if (!c.uri)
            return tarvo_base::fail(invalid("Connection URI is required when using URI mode"));
        // In URI mode the form's host and port are not looked at; the port just gets the usual
        // Redis value.
        c.port = 6379;
        return c;
    }
    // A URI left in the form from the other mode must not travel with host settings.
    c.uri.reset();
    const auto host = non_empty(values, "host");
    if (!host)
        return tarvo_base::fail(invalid("Host is required"));
    const auto port = non_empty(values, "port");
    if (!port)
        return tarvo_base::fail(invalid("Port is required"));
    // The width of 16 matches the cast to a 16-bit port below, as 32 does for the database index.
    const auto parsed = parse_unsigned(*port, 16);
    if (!parsed)
        return tarvo_base::fail(invalid("Invalid port number"));
    c.host = *host;
    c.port = static_cast<std::uint16_t>(*parsed);
    return c;
}

// The result uses the keys build_redis_config reads, with absent fields as empty text, which that
// function takes as not given. A profile of another kind gives an empty map.
core::FormValues extract_redis_values(const core::ConnectionProfile& profile)
{
    const auto c = redis_config_of(profile);
    if (!c)
        return {};
    // A false use_uri is written as empty text, since only "true" switches URI mode on.
    return {
        { "use_uri", c->use_uri ? "true" : "" },
        { "uri", c->uri.value_or("") },
        { "host", c->host },
        { "port", std::to_string(c->port) },
        { "user", c->user.value_or("") },
        { "database", c->database ? std::to_string(*c->database) : "" },
        { "topology", c->topology.value_or("standalone") },
        { "sentinel_master_name", c->sentinel_master_name.value_or("") },
        { "additional_nodes", c->additional_nodes.value_or("") },
    };
}

// Keeps the unreserved URI characters and writes each other byte as % and two hexadecimal digits:
// "p@s" becomes "p%40s". This stops an "@", ":" or "/" in a user name or password from being read
// as a separator.
std::string percent_encode(std::string_view s)
{
    std::string out;
    // Unsigned, so that a byte above 127 formats as two digits, such as "%C3", and not as a
    // negative number.
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~')
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// Falls back to the undecoded text when the decoded bytes are not valid UTF-8: "%FF" stays "%FF",
// while "a%20b" becomes "a b".
std::string decode_lossy(std::string_view text)
{
    std::string decoded = client::percent_decode(text);
    if (tarvo_db_core::text::is_valid_utf8(decoded))
        return decoded;
    return std::string(text);
}

std::string build_redis_uri(const core::FormValues& values, std::string_view password)
{
    // The fallback replaces a missing key only, not an empty value. With a null fallback the
    // result can be absent, so only calls that pass a fallback may be dereferenced unchecked.
    auto get = [&](const char* key, const char* fallback) -> std::optional<std::string> {
        if (const auto* v = find(values, key))
            return *v;
        if (fallback)
            return std::string(fallback);
        return std::nullopt;
    };
    const std::string host = *get("host", "localhost");
    const std::string port = *get("port", "6379");
    const std::string user = *get("user", "");
    const auto database = get("database", nullptr);
    std::string userinfo;
    if (!user.empty() && !password.empty())
        userinfo = percent_encode(user) + ":" + percent_encode(password) + "@";
    else if (!user.empty())
        userinfo = percent_encode(user) + "@";
    else if (!password.empty())
        userinfo = ":" + percent_encode(password) + "@";
    std::string out = "redis://" + userinfo + host + ":" + port;
    if (database && !database->empty())
        out += "/" + *database;
    return out;
}

std::optional<core::FormValues> parse_redis_uri(std::string_view uri)
{
    const auto sep = uri.find("://");
    if (sep == std::string_view::npos)
        return std::nullopt;
    const auto scheme = uri.substr(0, sep);
    if (scheme != "redis" && scheme != "rediss")
        return std::nullopt;
    core::FormValues v { { "use_uri", "true" }, { "uri", std::string(uri) } };
    const std::string_view rest = uri.substr(sep + 3);
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path
        = slash == std::string_view::npos ? std::string_view {} : rest.substr(slash + 1);
    std::string_view host_port = authority;
    // The last "@" ends the user part, so an unescaped "@" in a password stays in the password.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto userinfo = authority.substr(0, at);
        host_port = authority.substr(at + 1);
        // Here the first colon splits, so later ones belong to the password. An empty side sets no
        // key: ":pw@h" yields a password and no user.
        if (const auto colon = userinfo.find(':'); colon != std::string_view::npos) {
            if (colon > 0)
                v["user"] = decode_lossy(userinfo.substr(0, colon));
            if (colon + 1 < userinfo.size())
                v["password"] = decode_lossy(userinfo.substr(colon + 1));
        } else if (!userinfo.empty()) {
            v["user"] = decode_lossy(userinfo);
        }
    }
    if (const auto colon = host_port.rfind(':'); colon != std::string_view::npos) {
        v["host"] = std::string(host_port.substr(0, colon));
        v["port"] = std::string(host_port.substr(colon + 1));
    } else {
        v["host"] = std::string(host_port);
        v["port"] = "6379";
    }
    // Only the first path segment counts, and it is not checked as a number here;
    // build_redis_config does that.
    const auto segment = path.substr(0, path.find('/'));
    if (!segment.empty())
        v["database"] = std::string(segment);
    return v;
}

// An absent or empty mode means off. The paths matter in "verify" mode only; "off" and "on" return
// before any file is touched.
core::DbResult<RedisTlsConfig> redis_ssl_mode_to_config(const std::optional<std::string>& mode,
    const std::optional<std::string>& ca_path, const std::optional<std::string>& cert_path,
    const std::optional<std::string>& key_path)
{
    const std::string m = mode.value_or("off");
    if (m.empty() || m == "off")
        return RedisTlsConfig(RedisTlsOff {});
    if (m == "on")
        return RedisTlsConfig(RedisTlsInsecure {});
    if (m != "verify")
        return tarvo_base::fail(invalid("Unknown Redis SSL mode: '" + m + "'"));
    RedisTlsVerify verify;
    const std::string ca = trimmed(ca_path);
    const std::string cert = trimmed(cert_path);
    const std::string key = trimmed(key_path);
    // Without a CA path root_pem keeps its default. TRY hands a read failure straight to the
    // caller.
    if (!ca.empty())
        verify.root_pem = TRY(read_file(ca, "root CA"));
    // True when exactly one of the two is given; past this point, a certificate implies a key.
    if (cert.empty() != key.empty())
        return tarvo_base::fail(invalid("Redis mTLS requires both a client cert and a client key"));
    if (!cert.empty()) {
        auto cert_pem = TRY(read_file(cert, "client cert"));
        auto key_pem = TRY(read_file(key, "client key"));
        verify.identity
            = RedisTlsVerify::Identity { std::move(cert_pem), tarvo_base::SecretString(key_pem) };
        // Overwrites the local copy of the private key, and must come after the SecretString has
        // been built from it.
        tarvo_base::wipe(key_pem.data(), key_pem.size());
    }
    return RedisTlsConfig(std::move(verify));
}

// Accepts the index with or without its prefix: " db3 " and "3" both give 3. The error quotes the
// name as passed in, before trimming.
core::DbResult<std::uint32_t> parse_database_name(std::string_view name)
{
    std::string_view t = tarvo_db_core::text::trim_white_space(name);
    if (t.size() >= 2 && t.starts_with("db"))
        t.remove_prefix(2);
    if (const auto index = parse_unsigned(t, 32))
        return static_cast<std::uint32_t>(*index);
    return tarvo_base::fail(
        invalid("Invalid database name '" + std::string(name) + "': expected dbN"));
}

} // namespace tarvo_db_redis::driver
