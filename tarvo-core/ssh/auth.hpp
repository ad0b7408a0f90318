#pragma once

#include "tarvo-core/model/ids.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo_core::ssh::auth {

struct KbiPromptField {
    std::string text;
    bool echo = false;
};

/// One round of server questions (keyboard-interactive).
struct KeyboardInteractivePrompt {
    std::string name;
    std::string instructions;
    /// Set when the server asks again after it did not accept the last answers.
    std::string note;
    std::vector<KbiPromptField> prompts;
    model::SessionId session;
    std::uint64_t token = 0;
    /// The server that asks: the target or a jump host on the way.
    std::string host;
    std::uint16_t port = 0;
    /// Asked by a jump host on the way to the target, not by the target.
    bool jump = false;
};

enum class SecretKind : std::uint8_t { Password = 0, Passphrase = 1, Username = 2 };

/// A single line asked of the user: a password, a key passphrase or a user name.
struct SecretPrompt {
    std::string text;
    std::string note;
    model::SessionId session;
    std::uint64_t token = 0;
    SecretKind kind = SecretKind::Password;
    /// The server the login is for: the target or a jump host on the way.
    std::string host;
    std::uint16_t port = 0;
    /// Asked for a jump host's login on the way to the target, not for the target's.
    bool jump = false;
};

} // namespace tarvo_core::ssh::auth
