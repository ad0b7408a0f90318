#include "tarvo-aws/credentials.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarvo_aws {

namespace {

    std::optional<std::string> read_file(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::optional<std::string> non_empty(const Environment& env, std::string_view name)
    {
        auto v = env(name);
        if (v && !tarvo_base::text::trim_ascii(*v).empty())
            return std::string(tarvo_base::text::trim_ascii(*v));
        return std::nullopt;
    }

    std::string file_path(const Environment& env, std::string_view variable, std::string_view leaf)
    {
        if (auto p = non_empty(env, variable))
            return *p;
        const auto home = non_empty(env, "HOME").value_or("");
        return home + "/.aws/" + std::string(leaf);
    }

    using Profile = std::map<std::string, std::string>;

    // The profile's settings from both files, the credentials file winning.
    std::optional<Profile> find_profile(const Environment& env, const std::string& name)
    {
        std::optional<Profile> out;
        if (auto text = read_file(file_path(env, "AWS_CONFIG_FILE", "config"))) {
            auto profiles = parse_profiles(*text, true);
            if (auto it = profiles.find(name); it != profiles.end())
                out = it->second;
        }
        if (auto text = read_file(file_path(env, "AWS_SHARED_CREDENTIALS_FILE", "credentials"))) {
            auto profiles = parse_profiles(*text, false);
            if (auto it = profiles.find(name); it != profiles.end()) {
                if (!out)
                    out.emplace();
                for (auto& [k, v] : it->second)
                    (*out)[k] = v;
            }
        }
        return out;
    }

    tarvo_base::Result<Credentials, std::string> from_profile(
        const Environment& env, const std::string& name)
    {
        auto profile = find_profile(env, name);
        if (!profile)
            return tarvo_base::fail(
                fmt::format("no credentials: the AWS profile \"{}\" was not found", name));
        auto get = [&](const char* key) -> std::optional<std::string> {
            auto it = profile->find(key);
            if (it == profile->end() || it->second.empty())
                return std::nullopt;
            return it->second;
        };
        auto id = get("aws_access_key_id");
        auto secret = get("aws_secret_access_key");
        if (id && secret) {
            Credentials c { *id, tarvo_base::SecretString(*secret), std::nullopt };
            if (auto token = get("aws_session_token"))
                c.session_token.emplace(*token);
            tarvo_base::wipe(secret->data(), secret->size());
            return c;
        }
        for (const char* key : { "sso_session", "sso_start_url", "role_arn", "credential_process",
                 "web_identity_token_file", "credential_source" })
            if (get(key))
                return tarvo_base::fail(fmt::format("no credentials: the AWS profile \"{}\" uses "
                                                    "{}, a credential source this build cannot "
                                                    "reach",
                    name, key));
        return tarvo_base::fail(
            fmt::format("no credentials: the AWS profile \"{}\" holds no access key", name));
    }

} // namespace

Environment process_environment()
{
    return [](std::string_view name) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(name).c_str());
        if (!v)
            return std::nullopt;
        return std::string(v);
    };
}

std::map<std::string, std::map<std::string, std::string>> parse_profiles(
    std::string_view text, bool config_style)
{
    std::map<std::string, std::map<std::string, std::string>> out;
    std::map<std::string, std::string>* current = nullptr;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view {} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            continue; // a nested setting's line
        line = tarvo_base::text::trim_ascii(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            current = nullptr;
            const auto close = line.find(']');
            if (close == std::string_view::npos)
                continue;
            auto name = tarvo_base::text::trim_ascii(line.substr(1, close - 1));
            if (config_style) {
                if (name.starts_with("profile ") || name.starts_with("profile\t"))
                    name = tarvo_base::text::trim_ascii(name.substr(8));
                else if (name != "default")
                    continue; // sso-session and services sections
            }
            if (!name.empty())
                current = &out[std::string(name)];
            continue;
        }
        const auto eq = line.find('=');
        if (!current || eq == std::string_view::npos)
            continue;
        auto value = tarvo_base::text::trim_ascii(line.substr(eq + 1));
        // An inline comment needs a blank before it.
        for (std::size_t i = 1; i < value.size(); ++i)
            if ((value[i] == '#' || value[i] == ';')
                && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
                value = tarvo_base::text::trim_ascii(value.substr(0, i));
                break;
            }
        (*current)[tarvo_base::text::ascii_lower(tarvo_base::text::trim_ascii(line.substr(0, eq)))]
            = std::string(value);
    }
    return out;
}

tarvo_base::Result<Credentials, std::string> load_credentials(
    const CredentialSettings& settings, const Environment& env)
{
    if (settings.profile && !tarvo_base::text::trim_ascii(*settings.profile).empty())
        return from_profile(env, std::string(tarvo_base::text::trim_ascii(*settings.profile)));
    if (settings.access_key_id && !settings.access_key_id->empty() && settings.secret_access_key)
        return Credentials { *settings.access_key_id, *settings.secret_access_key, std::nullopt };
    auto id = non_empty(env, "AWS_ACCESS_KEY_ID");
    auto secret = non_empty(env, "AWS_SECRET_ACCESS_KEY");
    if (id && secret) {
        Credentials c { *id, tarvo_base::SecretString(*secret), std::nullopt };
        if (auto token = non_empty(env, "AWS_SESSION_TOKEN"))
            c.session_token.emplace(*token);
        tarvo_base::wipe(secret->data(), secret->size());
        return c;
    }
    auto name = non_empty(env, "AWS_PROFILE");
    if (!name)
        name = non_empty(env, "AWS_DEFAULT_PROFILE");
    return from_profile(env, name.value_or("default"));
}

} // namespace tarvo_aws
