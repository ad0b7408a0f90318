#pragma once

// A login that asks the user nothing: a host key not already known is refused, no secret is
// typed and nothing is cancelled.

#include "tarvo-core/ssh/connection.hpp"

namespace ssh_prompts {

class NullPrompter final : public tarvo_core::ssh::Prompter {
public:
    void log(tarvo_core::events::LogLevel, std::string) override { }
    std::optional<bool> ask_host_key(tarvo_core::ssh::handler::FingerprintPrompt) override
    {
        return false;
    }
    std::optional<tarvo_base::SecretString> ask_secret(tarvo_core::ssh::auth::SecretPrompt) override
    {
        return std::nullopt;
    }
    std::optional<std::vector<tarvo_base::SecretString>> ask_keyboard_interactive(
        tarvo_core::ssh::auth::KeyboardInteractivePrompt) override
    {
        return std::nullopt;
    }
    bool cancelled() const override { return false; }
};

} // namespace ssh_prompts
