#pragma once

// The wall-clock seconds a shell command takes, for a benchmark's peer run beside its own
// (curl, the aws client); -1 with the command on stderr when it fails.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench_command {

inline double seconds_of(const std::string& command)
{
    const auto t = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace bench_command
