#pragma once

// The settings an S3 connection is made from.
// Threading: plain value.

#include <optional>
#include <string>

namespace tarvo_db_s3::driver {

struct S3ProfileConfig {
    /// Trimmed, never empty.
    std::string region;
    /// Trimmed; a blank one is absent.
    std::optional<std::string> profile;
    std::optional<std::string> access_key_id;
    /// The endpoint override, used as stored.
    std::optional<std::string> endpoint;
    bool path_style = false;
};

} // namespace tarvo_db_s3::driver
