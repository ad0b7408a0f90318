/*
 * Converts MongoDB connection settings between three shapes: the form's text values, MongoConfig
 * and the stored ConnectionProfile. Saving goes from form values through MongoConfig to a profile,
 * and connecting or editing reads the profile back. Fields without a place of their own in the
 * profile are kept in its options map, so writer and readers must agree on the option keys. Bad
 * numbers fall back to defaults; apart from a missing URI in URI mode, input is not rejected here.
 */
#include "db/mongodb/driver/config.hpp"

#include "db/mongodb/driver/uri.hpp"

#include <climits>

namespace tarvo_db_mongodb::driver {

namespace core = tarvo_db_core::core;
using tarvo_db_core::connection::DriverKind;

namespace {

    // Treats an empty form field like a missing one.
    std::optional<std::string> non_empty(const FormValues& values, const char* key)
    {
        auto it = values.find(key);
        if (it == values.end() || it->second.empty())
            return std::nullopt;
        return it->second;
    }

    // Unlike non_empty, an option stored as an empty string is returned as present.
    std::optional<std::string> option_of(const ConnectionProfile& p, const char* key)
    {
        auto it = p.config.options.find(key);
        if (it == p.config.options.end())
            return std::nullopt;
        return it->second;
    }

    std::optional<std::string> present(const std::string& s)
    {
        return s.empty() ? std::nullopt : std::optional<std::string>(s);
    }

    // A signed 32-bit decimal with an optional sign.
    std::optional<std::int64_t> read_i32(std::string_view text)
    {
        std::size_t i = 0;
        bool negative = false;
        if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
            negative = text[0] == '-';
            i = 1;
        }
        if (i == text.size())
            return std::nullopt;
        std::int64_t n = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            n = n * 10 + (text[i] - '0');
            // The limit is checked per digit, so `n` cannot overflow however long the text is. It
            // lets 2147483648 through because "-2147483648" is valid; the range check after the
            // sign is applied then refuses the positive form.
            if (n > static_cast<std::int64_t>(INT32_MAX) + 1)
                return std::nullopt;
        }
        n = negative ? -n : n;
        if (n > INT32_MAX || n < INT32_MIN)
            return std::nullopt;
        return n;
    }

} // namespace

// Accepts one leading plus sign. "+27018" gives 27018, while "", "12a" and "70000" give the
// default 27017. "0" is returned as 0, which mongo_config_of later replaces with the default.
std::uint16_t parse_port(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return 27017;
    std::uint32_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 27017;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
        if (n > 65535)
            return 27017;
    }
    return static_cast<std::uint16_t>(n);
}

// Absent user, database and SSL mode become empty strings, which mongo_config_of turns back into
// absent ones. Absent options are left out of the map altogether.
ConnectionProfile to_profile(const MongoConfig& c)
{
    ConnectionProfile p;
    auto& d = p.config;
    d.kind = DriverKind::MongoDB;
    d.host = c.host;
    d.port = c.port;
    d.user = c.user.value_or("");
    d.database = c.database.value_or("");
    d.ssl_mode = c.ssl_mode.value_or("");
    auto put = [&](const char* key, const std::optional<std::string>& v) {
        if (v)
            d.options[key] = *v;
    };
    // Written only when set; a missing key reads back as false.
    if (c.use_uri)
        d.options[option::use_uri] = "true";
    put(option::uri, c.uri);
    put(option::auth_database, c.auth_database);
    put(option::ca_file, c.ca_file);
    put(option::client_cert, c.client_cert);
    put(option::client_key, c.client_key);
    p.ssh_tunnel = c.ssh_tunnel;
    return p;
}

// Gives nothing for a profile of another driver. A missing port and port 0 both become 27017.
std::optional<MongoConfig> mongo_config_of(const ConnectionProfile& p)
{
    if (p.config.kind != DriverKind::MongoDB)
        return std::nullopt;
    MongoConfig c;
    c.host = p.config.host;
    c.port = p.config.port.value_or(27017);
    if (c.port == 0)
        c.port = 27017;
    c.use_uri = option_of(p, option::use_uri) == "true";
    c.uri = option_of(p, option::uri);
    c.user = present(p.config.user);
    c.database = present(p.config.database);
    c.auth_database = option_of(p, option::auth_database);
    c.ssl_mode = present(p.config.ssl_mode);
    c.ca_file = option_of(p, option::ca_file);
    c.client_cert = option_of(p, option::client_cert);
    c.client_key = option_of(p, option::client_key);
    c.ssh_tunnel = p.ssh_tunnel;
    return c;
}

// The URI is required only in URI mode; otherwise one that was typed in is still stored with the
// host and port.
DbResult<ConnectionProfile> build_mongo_config(const FormValues& values)
{
    MongoConfig c;
    auto use = values.find("use_uri");
    c.use_uri = use != values.end() && use->second == "true";
    c.uri = non_empty(values, "uri");
    c.user = non_empty(values, "user");
    c.database = non_empty(values, "database");
    c.auth_database = non_empty(values, "auth_database");
    c.host = non_empty(values, "host").value_or("localhost");
    auto port = values.find("port");
    c.port = port == values.end() ? 27017 : parse_port(port->second);
    if (c.use_uri && !c.uri)
        return tarvo_base::fail(
            core::DbError::invalid_profile("Connection URI is required when using URI mode"));
    return to_profile(c);
}

// Fills the form from a stored profile, with absent options as empty text; a profile of another
// driver gives an empty map.
FormValues extract_mongo_values(const ConnectionProfile& p)
{
    FormValues v;
    if (p.config.kind != DriverKind::MongoDB)
        return v;
    v["use_uri"] = option_of(p, option::use_uri) == "true" ? "true" : "";
    v["uri"] = option_of(p, option::uri).value_or("");
    v["user"] = p.config.user;
    v["database"] = p.config.database;
    v["auth_database"] = option_of(p, option::auth_database).value_or("");
    v["host"] = p.config.host;
    v["port"] = std::to_string(p.config.port.value_or(27017));
    return v;
}

// Answers only for the "uri" key while URI mode is on. When the URI cannot be split, nothing is
// returned rather than the original text.
std::optional<std::string> export_uri_without_secret(std::string_view key, const FormValues& values)
{
    if (key != "uri")
        return std::nullopt;
    auto use = values.find("use_uri");
    auto uri = values.find("uri");
    if (use == values.end() || use->second != "true" || uri == values.end() || uri->second.empty())
        return std::nullopt;
    auto split = split_mongodb_uri_secret(uri->second);
    if (!split)
        return std::nullopt;
    return std::move(split->first);
}

// Starts from the defaults and overrides what is readable. A sample size of "0", "-5" or "many"
// keeps the default, whereas any text but "true" for the system databases turns them off.
MongoSettings read_settings(const ConnectionProfile& p)
{
    MongoSettings s;
    if (auto it = p.settings.find("schema_sample_size"); it != p.settings.end())
        if (auto n = read_i32(it->second); n && *n > 0)
            s.schema_sample_size = static_cast<std::uint32_t>(*n);
    if (auto it = p.settings.find("show_system_databases"); it != p.settings.end())
        s.show_system_databases = it->second == "true";
    return s;
}

} // namespace tarvo_db_mongodb::driver
