#pragma once

// The AWS tools' shared files as the tools find and read them: the config file
// (AWS_CONFIG_FILE or ~/.aws/config) and the credentials file (AWS_SHARED_CREDENTIALS_FILE or
// ~/.aws/credentials), the profile in force, and every section with its settings, nested ones
// included ("dynamodb =" followed by indented "endpoint_url = …" lines).
// Threading: pure functions over the environment passed in.

#include "tarvo-aws/credentials.hpp"
#include "tarvo-base/result.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_aws {

/// A variable's value with white space trimmed; none when unset or blank.
std::optional<std::string> env_value(const Environment& env, std::string_view name);

enum class SharedFile : std::uint8_t { Config, Credentials };
/// The most of a shared file that is read: the AWS tools' files hold a few KiB.
inline constexpr std::uint64_t MAX_SHARED_FILE_BYTES = 1u << 20;
/// The file's text; none when it cannot be read (missing, a FIFO or a device); the text that
/// says so when it is larger than MAX_SHARED_FILE_BYTES.
tarvo_base::Result<std::optional<std::string>, std::string> read_shared_file(
    SharedFile file, const Environment& env);

/// The named profile when there is one other than "default", else AWS_PROFILE,
/// AWS_DEFAULT_PROFILE, "default".
std::string profile_in_force(const std::optional<std::string>& named, const Environment& env);

/// A profile's own settings from both files, the credentials file winning; none when
/// neither file has the profile; the refusal of a file too large to read.
tarvo_base::Result<std::optional<std::map<std::string, std::string>>, std::string> profile_settings(
    const std::string& name, const Environment& env);

/// Each section by its header's text ("profile dev", "default", "services local" in the config
/// file; "dev" in the credentials file), keys lower-cased; a nested setting is kept as
/// "parent.key" ("dynamodb.endpoint_url").
using Sections = std::map<std::string, std::map<std::string, std::string>>;
Sections parse_sections(std::string_view text);

} // namespace tarvo_aws
