#pragma once

// Test support: reads the settings that scripts/test-servers exports for a real server.
// Outside `make test` (no servers started) a server test is skipped; under `make test`
// (TORVANE_REQUIRE_SERVERS=1) a missing setting fails the test instead of hiding it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace torvane_testing {

inline bool servers_required()
{
    const char* v = std::getenv("TORVANE_REQUIRE_SERVERS");
    return v && std::string(v) == "1";
}

} // namespace torvane_testing

/// Declares `std::string var` with the value of environment variable `name`, or skips/fails.
#define TORVANE_SERVER_ENV(var, name)                                                              \
    std::string var;                                                                               \
    do {                                                                                           \
        const char* value_ = std::getenv(name);                                                    \
        if (!value_ || !*value_) {                                                                 \
            if (::torvane_testing::servers_required())                                             \
                FAIL() << name << " is not set although the test servers were started";            \
            GTEST_SKIP() << name << " is not set: start scripts/test-servers";                     \
        }                                                                                          \
        var = value_;                                                                              \
    } while (0)
