#pragma once

// Runs a shell command line for tests that drive real programs (ssh-keygen, the keyring);
// shared by the tests of every component.

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace torvane_testing {

struct CommandResult {
    int status = -1;
    std::string output; // standard output only
};

inline CommandResult run_command(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

/// Single-quotes a word for the shell.
inline std::string quoted(const std::string& word)
{
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace torvane_testing
