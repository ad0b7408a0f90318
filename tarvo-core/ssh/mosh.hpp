#pragma once

// The local command that starts a mosh session for a host, run through /bin/sh.
// Threading: plain function; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_core::ssh::mosh {

struct MoshLaunch {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
};

/// With a key file the script removes it when mosh ends or the shell is hung up,
/// interrupted or terminated.
MoshLaunch mosh_launch(const std::filesystem::path& mosh, std::string_view path_env,
    std::string_view user, std::string_view host, std::uint16_t port,
    const std::optional<std::filesystem::path>& key_file);

/// POSIX shell single quoting: "'" + text with "'" as "'\''" + "'".
std::string quote(std::string_view text);

} // namespace tarvo_core::ssh::mosh
