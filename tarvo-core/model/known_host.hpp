#pragma once

#include "tarvo-core/model/json_io.hpp"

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

json::Out known_host_to_json(const KnownHost& known);
json::JResult<KnownHost> known_host_from_json(const json::Value& value);
json::Out known_hosts_to_json(std::span<const KnownHost> list);
json::JResult<std::vector<KnownHost>> known_hosts_from_json(const json::Value& value);

} // namespace tarvo_core::model
