#pragma once

// Where the keys of an AWS request come from, in the AWS tools' order: static keys, a named
// profile of the shared files, or the default chain (the AWS_* environment, then the shared
// credentials and config files under AWS_PROFILE or "default"). A profile named "default"
// is the default chain. Single sign-on, assumed roles, credential processes,
// web identity, container and instance credentials need services this application does not
// reach; a profile that relies on them is refused with its reason.
// The files are read with the same rules as the AWS command-line tools: the credentials file
// names a profile "[name]", the config file "[profile name]" (and "[default]"); "#" and ";"
// begin comments; indented lines belong to a nested setting and are skipped.
// Threading: pure functions over the environment passed in.

#include "tarvo-aws/sigv4.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_aws {

/// Looks up one environment variable; tests pass their own.
using Environment = std::function<std::optional<std::string>(std::string_view)>;
Environment process_environment();

struct CredentialSettings {
    /// A profile other than "default" wins over the environment and the shared files' default.
    std::optional<std::string> profile;
    /// Used together with a secret; they win over everything else.
    std::optional<std::string> access_key_id;
    std::optional<tarvo_base::SecretString> secret_access_key;
};

/// The credentials, or the reason none were found; every reason names credentials.
tarvo_base::Result<Credentials, std::string> load_credentials(
    const CredentialSettings& settings, const Environment& env);

/// The profile a connection names, trimmed; none when blank or "default".
std::optional<std::string> chosen_profile(const std::optional<std::string>& profile);

/// The settings of every profile of one shared file, keys lower-cased. `config_style` reads
/// "[profile name]" sections as the profile "name".
std::map<std::string, std::map<std::string, std::string>> parse_profiles(
    std::string_view text, bool config_style);

} // namespace tarvo_aws
