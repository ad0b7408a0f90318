#include "testing/private_keyring.hpp"
#include "testing/run_command.hpp"

#include "tarvo-core/tests/vault_fixture.hpp"
#include "tarvo-core/vault/keyring.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

using torvane_testing::quoted;
using torvane_testing::run_command;
namespace vault_key = tarvo_core::vault::keyring;

constexpr const char* CHILD_MARK = "TARVO_CORE_NO_KEYRING_CHILD";

// A private D-Bus session bus with a real gnome-keyring-daemon on it; the process's bus address
// points at it before libsecret first connects.
class PrivateKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv(CHILD_MARK) != nullptr)
            return;
        dir = new vault_test::TempDir;
        keyring = new torvane_testing::PrivateKeyring;
        ready = keyring->start(dir->path());
    }
    static void TearDownTestSuite()
    {
        if (keyring)
            keyring->stop();
        delete keyring;
        keyring = nullptr;
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        if (std::getenv(CHILD_MARK) != nullptr)
            GTEST_SKIP() << "runs in the parent process only";
        ASSERT_TRUE(ready) << keyring->error();
    }

    static inline vault_test::TempDir* dir = nullptr;
    static inline torvane_testing::PrivateKeyring* keyring = nullptr;
    static inline bool ready = false;
};

TEST_F(PrivateKeyring, RemembersRecallsAndForgetsPerProfile)
{
    EXPECT_EQ(vault_key::recall("never-remembered"), std::nullopt);
    vault_key::forget("never-remembered"); // silently nothing

    ASSERT_EQ(vault_key::remember("work", "first password"), std::nullopt);
    ASSERT_EQ(vault_key::remember("work", "p\xC3\xA4ss \xE2\x9C\x93 w\xC3\xB6rd"), std::nullopt);
    ASSERT_EQ(vault_key::remember("home", "other"), std::nullopt);

    auto work = vault_key::recall("work");
    ASSERT_TRUE(work);
    EXPECT_EQ(
        work->expose(), "p\xC3\xA4ss \xE2\x9C\x93 w\xC3\xB6rd"); // the second one, byte for byte
    vault_key::forget("work");
    EXPECT_EQ(vault_key::recall("work"), std::nullopt);
    auto home = vault_key::recall("home");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->expose(), "other");
    vault_key::forget("home");
}

// A keyring that owns its name on the bus and answers nothing (its daemon stopped, as one
// waiting on a prompt of its own): a call gives up within its bound, calls made after it fail at
// once until the keyring answers again, and then so does the next call.
TEST_F(PrivateKeyring, AKeyringThatAnswersNothingIsGivenUpOnWithinTheBound)
{
    ASSERT_EQ(vault_key::remember("stuck", "pw"), std::nullopt);
    ASSERT_TRUE(keyring->hang());
    using Clock = std::chrono::steady_clock;
    const auto asked = Clock::now();
    EXPECT_EQ(vault_key::recall("stuck"), std::nullopt);
    EXPECT_LT(Clock::now() - asked, vault_key::CALL_BOUND + std::chrono::seconds(5))
        << "the call waited for D-Bus's own time-out";
    // By now the call given up on has come back from its cancel; the keyring still answers
    // nothing, so the next call must not wait for it again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto again = Clock::now();
    EXPECT_EQ(vault_key::remember("stuck", "new"), std::string(vault_key::NO_ANSWER));
    EXPECT_FALSE(vault_key::reachable());
    EXPECT_LT(Clock::now() - again, vault_key::CALL_BOUND / 2) << "a call waited again";
    keyring->resume();
    std::optional<tarvo_base::SecretString> back;
    for (int i = 0; i < 100 && !back; ++i) {
        back = vault_key::recall("stuck");
        if (!back)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(back) << "the keyring answers again";
    EXPECT_EQ(back->expose(), "pw");
    vault_key::forget("stuck");
}

// Runs in a child process whose bus address leads nowhere, since libsecret keeps the
// connection it made first for the life of the process.
TEST(VaultKeyWithoutKeyring, ReportsItselfUnavailable)
{
    if (std::getenv(CHILD_MARK) != nullptr) {
        EXPECT_EQ(vault_key::remember("p", "pw"),
            "no secure credential store available on this platform");
        EXPECT_EQ(vault_key::recall("p"), std::nullopt);
        vault_key::forget("p");
        return;
    }
    vault_test::TempDir dir;
    auto child = run_command(std::string("env ") + CHILD_MARK
        + "=1 DBUS_SESSION_BUS_ADDRESS=" + quoted("unix:path=" + (dir.path() / "none").string())
        + " timeout 60 /proc/" + std::to_string(::getpid())
        + "/exe --gtest_filter=VaultKeyWithoutKeyring.ReportsItselfUnavailable 2>&1");
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

} // namespace
