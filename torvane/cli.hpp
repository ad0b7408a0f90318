#pragma once

#include "tarvo-link/protocol.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

// The command line: `torvane [--background] [open [options] | connect TARGET]`.
// Threading: main thread, at start-up.
namespace torvane::cli {

struct OpenArgs {
    std::optional<std::string> cwd;
    std::optional<std::string> title;
    std::optional<std::string> group;
    std::optional<std::string> branch;
    std::optional<std::string> from;
};

struct ConnectArgs {
    std::string target;
};

using Command = std::variant<OpenArgs, ConnectArgs>;

struct Cli {
    bool background = false;
    std::optional<Command> command;

    /// The socket request of this launch: "show", "open" or "connect", fields unchanged.
    tarvo_link::protocol::Request request() const;
};

/// The parser ends the process: help with 0 (text on standard output), a rejected
/// command line with 2 (error and usage on standard error).
struct Exit {
    int status = 0;
};

/// Parses the process arguments (argv[0] names the program in usage lines).
std::variant<Cli, Exit> parse(const std::vector<std::string>& args);

} // namespace torvane::cli
