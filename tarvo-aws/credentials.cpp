/*
 * Finds an access key pair by going through its possible sources in turn and stopping at the first
 * that is complete. load_credentials tries the static pair, a named profile, the environment's
 * pair and at last the profile in force. Both profile steps end in from_profile, which reads
 * settings merged from the two shared files; parse_profiles turns the text of one such file into
 * profiles. Variables are looked up through the Environment passed in.
 */
#include "tarvo-aws/credentials.hpp"

#include "tarvo-aws/shared_files.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace tarvo_aws {

namespace {

    tarvo_base::Result<Credentials, std::string> from_profile(
        const Environment& env, const std::string& name)
    {
        // A shared file over the size limit leaves here with its own message, so it is not
        // reported as a missing profile.
        auto profile = TRY(profile_settings(name, env));
        if (!profile)
            return tarvo_base::fail(
                fmt::format("no credentials: the AWS profile \"{}\" was not found", name));
        // An empty setting counts as absent: a bare "aws_session_token =" gives no token rather
        // than an empty one.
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
            // The plain copy is overwritten only after c has been built from it; wiping earlier
            // would put a blanked secret into the result.
            tarvo_base::wipe(secret->data(), secret->size());
            return c;
        }
        // Reached only when the key pair is incomplete. The first setting found in this order is
        // the one named, so a profile with both sso_session and sso_start_url is reported under
        // sso_session.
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
    // getenv needs a terminated string, which a string_view does not promise, hence the temporary.
    // A variable set to nothing comes back as an empty string, not as none, and
    // configured_endpoint relies on that difference.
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
    for (auto& [header, settings] : parse_sections(text)) {
        std::string_view name = header;
        if (config_style) {
            // Both prefixes are 8 characters long, so "profile dev" leaves "dev"; the trim takes
            // further blanks between the two words.
            if (name.starts_with("profile ") || name.starts_with("profile\t"))
                name = tarvo_base::text::trim_ascii(name.substr(8));
            else if (name != "default")
                continue; // sso-session and services sections
        }
        if (name.empty())
            continue;
        // The entry is made even for a section without settings, so such a profile is found but
        // holds no key. "[default]" and "[profile default]" share one entry; sections come in
        // sorted order, so the keys of the second win.
        auto& profile = out[std::string(name)];
        // A nested setting belongs to a service, not to the profile's own keys.
        for (auto& [key, value] : settings)
            if (key.find('.') == std::string::npos)
                profile[key] = std::move(value);
    }
    return out;
}

tarvo_base::Result<Credentials, std::string> load_credentials(
    const CredentialSettings& settings, const Environment& env)
{
    if (settings.access_key_id && !settings.access_key_id->empty() && settings.secret_access_key)
        return Credentials { *settings.access_key_id, *settings.secret_access_key, std::nullopt };
    // "default" is the profile a form offers when the user picked none: it leaves the order of
    // the AWS tools, where the environment's keys come before the shared files.
    if (auto named = chosen_profile(settings.profile))
        return from_profile(env, *named);
    // A named profile has already returned by now, with its error if it had no keys: it never
    // falls back to the environment.
    auto id = env_value(env, "AWS_ACCESS_KEY_ID");
    auto secret = env_value(env, "AWS_SECRET_ACCESS_KEY");
    // Both halves must come from the environment; an ID without its secret is dropped, not
    // completed from a file.
    if (id && secret) {
        Credentials c { *id, tarvo_base::SecretString(*secret), std::nullopt };
        if (auto token = env_value(env, "AWS_SESSION_TOKEN"))
            c.session_token.emplace(*token);
        tarvo_base::wipe(secret->data(), secret->size());
        return c;
    }
    // No name is passed because chosen_profile gave none above; AWS_PROFILE still decides here.
    return from_profile(env, profile_in_force(std::nullopt, env));
}

std::optional<std::string> chosen_profile(const std::optional<std::string>& profile)
{
    if (!profile)
        return std::nullopt;
    const auto name = tarvo_base::text::trim_ascii(*profile);
    if (name.empty() || name == "default")
        return std::nullopt;
    return std::string(name);
}

} // namespace tarvo_aws
