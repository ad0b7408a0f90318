#include "db/mongodb/driver/uri.hpp"

namespace tarvo_db_mongodb::driver {

namespace {

    constexpr std::string_view plain_scheme = "mongodb://";
    constexpr std::string_view srv_scheme = "mongodb+srv://";

    std::string value_of(const tarvo_db_core::connection::FormValues& values, const char* key)
    {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }

    std::string_view secret_view(const tarvo_base::SecretString* s)
    {
        return s ? s->expose() : std::string_view();
    }

} // namespace

std::string build_mongodb_uri(std::string_view host, std::uint16_t port,
    const std::optional<std::string>& user, const tarvo_base::SecretString* password,
    const std::optional<std::string>& auth_database, std::string_view tls_options)
{
    std::string out(plain_scheme);
    if (user) {
        out += percent_encode(*user);
        if (password) {
            out += ':';
            out += percent_encode(password->expose());
        }
        out += '@';
    }
    out += host;
    out += ':';
    out += std::to_string(port);
    out += "/?appName=torvane&directConnection=true";
    if (auth_database)
        out += "&authSource=" + percent_encode(*auth_database);
    else if (user)
        out += "&authSource=admin";
    out += tls_options;
    return out;
}

std::string build_form_uri(
    const tarvo_db_core::connection::FormValues& values, std::string_view password)
{
    const std::string host = value_of(values, "host");
    std::string port = value_of(values, "port");
    if (values.find("port") == values.end())
        port = "27017";
    const std::string user = value_of(values, "user");
    const std::string database = value_of(values, "database");
    const std::string auth = value_of(values, "auth_database");
    std::string out(plain_scheme);
    if (!user.empty()) {
        out += percent_encode(user);
        if (!password.empty())
            out += ":" + percent_encode(password);
        out += '@';
    }
    out += host + ":" + port;
    if (!database.empty())
        out += "/" + database;
    if (!auth.empty())
        out += "?authSource=" + percent_encode(auth);
    return out;
}

std::optional<tarvo_db_core::connection::FormValues> parse_form_uri(std::string_view text)
{
    tarvo_db_core::connection::FormValues values;
    std::string_view rest;
    bool srv = false;
    if (text.starts_with(srv_scheme)) {
        srv = true;
        values["use_uri"] = "true";
        values["uri"] = std::string(text);
        values["host"] = "";
        values["port"] = "";
        rest = text.substr(srv_scheme.size());
    } else if (text.starts_with(plain_scheme)) {
        rest = text.substr(plain_scheme.size());
    } else {
        return std::nullopt;
    }
    std::string_view address = rest;
    values["user"] = "";
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        const auto userinfo = rest.substr(0, at);
        if (!userinfo.empty()) {
            const auto user = userinfo.substr(0, userinfo.find(':'));
            values["user"] = percent_decode(user).value_or("");
        }
        address = rest.substr(at + 1);
    }
    std::string_view options;
    if (const auto q = address.find('?'); q != std::string_view::npos) {
        options = address.substr(q + 1);
        address = address.substr(0, q);
    }
    std::string_view hosts = address;
    values["database"] = "";
    if (const auto slash = address.find('/'); slash != std::string_view::npos) {
        hosts = address.substr(0, slash);
        values["database"] = std::string(address.substr(slash + 1));
    }
    if (!srv) {
        if (const auto colon = hosts.rfind(':'); colon != std::string_view::npos) {
            values["host"] = std::string(hosts.substr(0, colon));
            values["port"] = std::string(hosts.substr(colon + 1));
        } else {
            values["host"] = std::string(hosts);
            values["port"] = "27017";
        }
    }
    values["auth_database"] = "";
    std::size_t start = 0;
    while (!options.empty() && start <= options.size()) {
        const auto amp = options.find('&', start);
        const auto option
            = options.substr(start, amp == std::string_view::npos ? options.npos : amp - start);
        if (option.starts_with("authSource="))
            values["auth_database"] = percent_decode(option.substr(11)).value_or("");
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return values;
}

std::optional<std::pair<std::string, tarvo_base::SecretString>> split_mongodb_uri_secret(
    std::string_view uri)
{
    std::string_view scheme;
    if (uri.starts_with(srv_scheme))
        scheme = srv_scheme;
    else if (uri.starts_with(plain_scheme))
        scheme = plain_scheme;
    else
        return std::nullopt;
    const auto rest = uri.substr(scheme.size());
    const auto at = rest.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto colon = rest.substr(0, at).find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto encoded = rest.substr(colon + 1, at - colon - 1);
    if (encoded.empty())
        return std::nullopt;
    auto decoded = percent_decode(encoded);
    tarvo_base::SecretString password(decoded ? std::string_view(*decoded) : encoded);
    if (decoded)
        tarvo_base::wipe(decoded->data(), decoded->size());
    std::string stripped(scheme);
    stripped += rest.substr(0, colon + 1);
    stripped += rest.substr(at);
    return std::make_pair(std::move(stripped), std::move(password));
}

std::string with_password(std::string_view uri, const tarvo_base::SecretString* password,
    const std::optional<std::string>& user)
{
    std::string_view scheme;
    if (uri.starts_with(srv_scheme))
        scheme = srv_scheme;
    else if (uri.starts_with(plain_scheme))
        scheme = plain_scheme;
    else
        return std::string(uri);
    const auto rest = uri.substr(scheme.size());
    const auto authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const auto userinfo = authority.substr(0, at);
        const auto colon = userinfo.find(':');
        if (colon != std::string_view::npos && colon + 1 != userinfo.size())
            return std::string(uri);
        if (!password || userinfo.empty())
            return std::string(uri);
        std::string out(scheme);
        out += userinfo;
        if (colon == std::string_view::npos)
            out += ':';
        out += percent_encode(password->expose());
        out += rest.substr(at);
        return out;
    }
    if (user && !user->empty()) {
        std::string out(scheme);
        out += percent_encode(*user) + ":" + percent_encode(secret_view(password)) + "@";
        out += rest;
        return out;
    }
    return std::string(uri);
}

} // namespace tarvo_db_mongodb::driver
