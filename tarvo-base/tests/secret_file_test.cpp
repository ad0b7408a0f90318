#include "testing/env_guard.hpp"

#include "tarvo-base/secret_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool gone_within(const fs::path& path, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class SecretFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/tarvo-runtime-XXXXXX";
        runtime = ::mkdtemp(templ);
        env.set("XDG_RUNTIME_DIR", runtime.c_str());
    }
    void TearDown() override { fs::remove_all(runtime); }
    fs::path runtime;
    torvane_testing::EnvGuard env;
};

// The file waits, private, in the runtime folder for its one reader and is gone once that reader
// has closed it.
TEST_F(SecretFile, IsRemovedOnceItsReaderHasClosedIt)
{
    auto made = tarvo_base::hand_over_secret("*:*:*:*:pa\\:ss\n", 60s);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(made->parent_path(), runtime);
    struct stat st { };
    ASSERT_EQ(::stat(made->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(fs::exists(*made)) << "removed before anyone read it";
    {
        std::ifstream in(*made);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "*:*:*:*:pa\\:ss\n");
    }
    EXPECT_TRUE(gone_within(*made, 2s));
}

// No reader comes (the program was never found): the file goes after the bound all the same.
// Without a runtime folder it is made in shared memory.
TEST_F(SecretFile, IsRemovedUnreadAfterItsBound)
{
    env.set("XDG_RUNTIME_DIR", nullptr);
    auto made = tarvo_base::hand_over_secret("secret", 400ms);
    ASSERT_TRUE(made.has_value()) << made.error();
    if (fs::is_directory("/dev/shm")) {
        EXPECT_EQ(made->parent_path(), fs::path("/dev/shm"));
    }
    EXPECT_TRUE(gone_within(*made, 3s));
}

} // namespace
