#pragma once

#include "tarvo-core/model/ids.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo_core::ssh::handler {

/// The question put to the user for an unknown or changed host key.
struct FingerprintPrompt {
    std::string host;
    std::string key_type;
    std::string fingerprint; // base64 SHA-256 without "SHA256:"
    std::vector<std::string> previous;
    model::SessionId session;
    std::uint64_t token = 0;
    std::uint16_t port = 0;
    bool changed = false;
    /// The key of a jump host on the way to the target, not the target's own.
    bool jump = false;
};

} // namespace tarvo_core::ssh::handler
