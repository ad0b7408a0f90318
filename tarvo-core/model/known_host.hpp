#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvo_core::model {

/// One accepted host key, found by host, port and key type (it has no id of its own).
// Threading: plain value.
struct KnownHost {
    std::string host;
    std::uint16_t port = 22;
    std::optional<std::string> key_type;
    std::string fingerprint;
    std::optional<std::int64_t> first_seen; // ms since the Unix epoch

    friend bool operator==(const KnownHost&, const KnownHost&) = default;
};

} // namespace tarvo_core::model
