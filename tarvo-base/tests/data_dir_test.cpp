#include "testing/env_guard.hpp"

#include "tarvo-base/data_dir.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DataDir, FollowsTheEnvironmentRules)
{
    struct Case {
        const char* data_dir;
        const char* home;
        const char* xdg;
        const char* expected;
    };
    const Case cases[] = {
        { "rel/dir", "/home/a", "/x", "rel/dir" },
        { "", "/home/a", nullptr, "" },
        { nullptr, "/home/a", nullptr, "/home/a/.local/share/Torvane" },
        { nullptr, "/home/a", "/data", "/data/Torvane" },
        { nullptr, "/home/a", "relative", "/home/a/.local/share/Torvane" },
        { nullptr, "/home/a", "", "/home/a/.local/share/Torvane" },
    };
    for (const auto& c : cases) {
        torvane_testing::EnvGuard env;
        env.set("TORVANE_DATA_DIR", c.data_dir);
        env.set("HOME", c.home);
        env.set("XDG_DATA_HOME", c.xdg);
        auto dir = tarvo_base::data_dir();
        ASSERT_TRUE(dir.has_value());
        EXPECT_EQ(dir->native(), c.expected);
    }
}

} // namespace
