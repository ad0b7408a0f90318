#pragma once

// The commands a user types most often, from the zsh, bash and fish histories of the home
// directory: each file parsed in its own format, empty and trivial commands dropped, equal
// commands counted, the most used first.
// Threading: plain functions; `read_ranked` reads files and belongs off the UI thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::import::shell_history {

struct HistoryCommand {
    std::string command; // trimmed; may hold line feeds
    std::uint32_t count = 0;
    friend bool operator==(const HistoryCommand&, const HistoryCommand&) = default;
};

/// At most this many commands are ranked.
inline constexpr std::size_t MAX_COMMANDS = 200;
/// Of a longer history file only the last this many bytes are read (from the first line start
/// in them): the newest commands, without holding a huge file in memory.
inline constexpr std::size_t MAX_FILE_BYTES = 32U << 20;

std::vector<std::string> parse_bash(std::string_view text);
std::vector<std::string> parse_zsh(std::string_view text);
std::vector<std::string> parse_fish(std::string_view text);
std::string unescape_fish(std::string_view text);

/// Drops blank, one-word and trivial commands, merges equal ones, sorts by count (stable)
/// and keeps the first MAX_COMMANDS.
std::vector<HistoryCommand> rank(const std::vector<std::string>& commands);

/// HOME when set and not empty, else the account database's home directory.
std::optional<std::filesystem::path> home_directory();
/// The ranked commands of the three files under `home`; a missing or unreadable file adds
/// nothing, invalid UTF-8 is replaced. Never fails.
std::vector<HistoryCommand> read_ranked_in(const std::filesystem::path& home);
/// `read_ranked_in` of `home_directory()`; empty without a home directory.
std::vector<HistoryCommand> read_ranked();

} // namespace tarvo_core::import::shell_history
