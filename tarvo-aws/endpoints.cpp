/*
 * Looks for an endpoint configured outside the application and checks the shape of region names.
 * configured_endpoint merges the settings of the profile in force, lets the ignore switch end the
 * search, then goes from the variables to the config file's services section and the profile
 * itself. The first value that is not blank wins and is returned with a text saying where it was
 * found. region_problem stands apart and works on its argument alone.
 */
#include "tarvo-aws/endpoints.hpp"

#include "tarvo-aws/shared_files.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_aws {

namespace text = tarvo_base::text;

namespace {

    // "CloudWatch Logs" as "CLOUDWATCH_LOGS" (variables) or "cloudwatch_logs" (config keys).
    std::string service_key(std::string_view service_id, bool upper)
    {
        std::string out = upper ? text::ascii_upper(service_id) : text::ascii_lower(service_id);
        std::replace(out.begin(), out.end(), ' ', '_');
        return out;
    }

    bool is_true(std::string_view value)
    {
        return text::iequals_ascii(text::trim_ascii(value), "true");
    }

    // A blank value counts as absent, so the search moves on to the next source instead of
    // returning an empty address.
    std::optional<std::string> setting(
        const std::map<std::string, std::string>& settings, const std::string& key)
    {
        const auto it = settings.find(key);
        if (it == settings.end() || text::trim_ascii(it->second).empty())
            return std::nullopt;
        return std::string(text::trim_ascii(it->second));
    }

} // namespace

std::optional<ConfiguredEndpoint> configured_endpoint(
    std::string_view service_id, const std::optional<std::string>& profile, const Environment& env)
{
    const std::string name = profile_in_force(profile, env);
    // A file too large to read gives no endpoint here; connecting says why.
    auto read = profile_settings(name, env);
    // A failed read and an unknown profile both become an empty map, so the environment variables
    // below still work without any shared file.
    const auto settings = read && *read ? **read : std::map<std::string, std::string> {};
    // The variable, when set, decides alone; else the profile's setting.
    const auto ignore_variable = env("AWS_IGNORE_CONFIGURED_ENDPOINT_URLS");
    // The variable was read directly, not through env_value, so one set to an empty string still
    // decides: it is not "true", and a "true" in the profile is not consulted.
    const auto ignore
        = ignore_variable ? ignore_variable : setting(settings, "ignore_configured_endpoint_urls");
    if (ignore && is_true(*ignore))
        return std::nullopt;
    const std::string variable = "AWS_ENDPOINT_URL_" + service_key(service_id, true);
    if (auto url = env_value(env, variable))
        return ConfiguredEndpoint { *url, variable };
    if (auto url = env_value(env, "AWS_ENDPOINT_URL"))
        return ConfiguredEndpoint { *url, "AWS_ENDPOINT_URL" };
    if (const auto services = setting(settings, "services"))
        if (const auto config = read_shared_file(SharedFile::Config, env); config && *config) {
            // parse_sections is used because parse_profiles drops services sections and nested
            // keys. With "services = local" and the service "DynamoDB", the section is "services
            // local" and the key "dynamodb.endpoint_url".
            const auto sections = parse_sections(**config);
            const auto it = sections.find("services " + *services);
            if (it != sections.end())
                if (auto url
                    = setting(it->second, service_key(service_id, false) + ".endpoint_url"))
                    return ConfiguredEndpoint { *url,
                        fmt::format("the [services {}] section of the AWS config", *services) };
        }
    // Also reached when the services section is missing or has no address for this service.
    if (auto url = setting(settings, "endpoint_url"))
        return ConfiguredEndpoint { *url,
            fmt::format("endpoint_url of the AWS profile \"{}\"", name) };
    return std::nullopt;
}

std::optional<std::string> region_problem(std::string_view region)
{
    // Two letters, words joined by "-", a number: us-east-1, us-gov-west-1, cn-north-1.
    const auto last = region.rfind('-');
    const bool lower = std::all_of(region.begin(), region.end(),
        [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
    // The last "-" splits the name: "us-gov-west-1" gives the head "us-gov-west" and the number
    // "1". Without a "-" both parts are empty and the name is refused.
    const auto number
        = last == std::string_view::npos ? std::string_view {} : region.substr(last + 1);
    const auto head = last == std::string_view::npos ? std::string_view {} : region.substr(0, last);
    // The size test must come before head[2], which would otherwise read past a short head: "us-1"
    // has the head "us" and stops there. The later test of head only rules out digits; capitals,
    // blanks and dots are already caught by lower.
    const bool shaped = lower && !number.empty() && head.size() >= 4 && head[2] == '-'
        && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })
        && std::all_of(head.begin(), head.end(), [](char c) { return c < '0' || c > '9'; })
        && head.find("--") == std::string_view::npos && head.back() != '-';
    if (shaped)
        return std::nullopt;
    return fmt::format("\"{}\" is not an AWS region name: a region reads like us-east-1 or "
                       "eu-central-1",
        region);
}

} // namespace tarvo_aws
