/*
 * Converts between the connection form's values and PostgreSQL URIs, and separates the password
 * from a URI. Building percent-encodes the user and password; parsing cuts the text at the last
 * "@", the first "/" and the last ":" before it, and leaves the password out of its result. Export
 * goes through the split, so the URI text and the secret leave as two values.
 */
#include "db/postgres/driver/uri.hpp"

#include "tarvo-base/percent.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_db_postgres::driver {

namespace {

    constexpr std::string_view long_scheme = "postgresql://";
    constexpr std::string_view short_scheme = "postgres://";

    // The fallback stands in for a missing key only; a key present with an empty value returns
    // that empty value.
    std::string value_of(const FormValues& values, const char* key, std::string fallback = {})
    {
        auto it = values.find(key);
        return it == values.end() ? fallback : it->second;
    }

    // The length of the URI's scheme, or 0 when it is no PostgreSQL URI.
    std::size_t scheme_length(std::string_view uri)
    {
        if (uri.starts_with(long_scheme))
            return long_scheme.size();
        if (uri.starts_with(short_scheme))
            return short_scheme.size();
        return 0;
    }

} // namespace

std::string build_postgres_uri(const FormValues& values, std::string_view password)
{
    const std::string user = value_of(values, "user");
    std::string userinfo;
    // Without a user the whole user part is left out, and a password given alone is not written.
    if (!user.empty())
        userinfo = password.empty() ? fmt::format("{}@", tarvo_base::percent_encode(user))
                                    : fmt::format("{}:{}@", tarvo_base::percent_encode(user),
                                        tarvo_base::percent_encode(password));
    return fmt::format("postgresql://{}{}:{}/{}", userinfo, value_of(values, "host"),
        value_of(values, "port", "5432"), value_of(values, "database"));
}

std::optional<FormValues> parse_postgres_uri(std::string_view uri)
{
    const std::size_t scheme = scheme_length(uri);
    if (scheme == 0)
        return std::nullopt;
    std::string_view rest = uri.substr(scheme);
    FormValues out;
    // A password may hold an unencoded "@": the host part starts after the last one.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = rest.substr(0, at);
        rest.remove_prefix(at + 1);
        if (!userinfo.empty())
            out["user"]
                = tarvo_base::percent_decode(userinfo.substr(0, userinfo.find(':'))).value_or("");
    }
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    // The branch is needed because npos + 1 wraps to 0, which would make the whole authority the
    // path. For "db:5433/app?x=1" the path is "app?x=1", the database app, the host db and the
    // port 5433.
    const std::string_view path
        = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    out["database"] = std::string(path.substr(0, path.find('?')));
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        out["host"] = std::string(authority.substr(0, colon));
        out["port"] = std::string(authority.substr(colon + 1));
    } else {
        out["host"] = std::string(authority);
        out["port"] = "5432";
    }
    return out;
}

std::optional<std::pair<std::string, tarvo_base::SecretString>> split_postgres_uri_secret(
    std::string_view uri)
{
    const std::size_t scheme = scheme_length(uri);
    if (scheme == 0)
        return std::nullopt;
    const std::string_view rest = uri.substr(scheme);
    const auto at = rest.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    // Searches only before the "@", so the colon in front of a port is not taken for the start of
    // a password.
    const auto colon = rest.substr(0, at).find(':');
    if (colon == std::string_view::npos || colon + 1 == at)
        return std::nullopt;
    const std::string_view raw = rest.substr(colon + 1, at - colon - 1);
    auto decoded = tarvo_base::percent_decode(raw);
    // A password that cannot be percent-decoded is kept as it was written.
    tarvo_base::SecretString secret(decoded ? std::string_view(*decoded) : raw);
    if (decoded)
        std::fill(decoded->begin(), decoded->end(), '\0');
    return std::pair { fmt::format("{}{}:{}", uri.substr(0, scheme), rest.substr(0, colon),
                           rest.substr(at)),
        std::move(secret) };
}

std::optional<std::pair<std::string, tarvo_base::SecretString>> export_postgres_uri(
    std::string_view key, const FormValues& values)
{
    // The field counts as active only when use_uri holds exactly "true".
    if (key != "uri" || value_of(values, "use_uri") != "true")
        return std::nullopt;
    const std::string uri = value_of(values, "uri");
    if (uri.empty())
        return std::nullopt;
    return split_postgres_uri_secret(uri);
}

} // namespace tarvo_db_postgres::driver
