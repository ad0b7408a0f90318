// The remembered vault password: kept in the desktop keyring after an open with "Keep
// unlocked", forgotten after a wrong password or an open without it, and used to open the
// vault by itself when a window starts. The keyring is a real gnome-keyring-daemon on a
// private D-Bus session bus.

#include "testing/private_keyring.hpp"
#include "testing/run_command.hpp"

#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"

#include <chrono>
#include <csignal>
#include <thread>

namespace tarvo_ui::view::testing {
namespace {

    namespace vault_key = tarvo_core::vault::keyring;
    using torvane_testing::quoted;
    using torvane_testing::run_command;

    const std::string GOOD = "correct horse";

    // One bus and one daemon serve the whole suite, so what a test stores outlives it. SetUp
    // therefore forgets the "Home" entry before each test.
    class Keyring : public MainViewTest {
    protected:
        static void SetUpTestSuite()
        {
            bus_dir = new DataDir;
            keyring = new torvane_testing::PrivateKeyring;
            // The result is kept and asserted in SetUp, so a daemon that did not start fails each
            // test with the keyring's own error text.
            ready = keyring->start(bus_dir->path);
        }
        static void TearDownTestSuite()
        {
            // The daemon is stopped before its directory object is deleted, since it was started
            // on that path.
            keyring->stop();
            delete keyring;
            keyring = nullptr;
            delete bus_dir;
            bus_dir = nullptr;
        }
        void SetUp() override
        {
            MainViewTest::SetUp();
            ASSERT_TRUE(ready) << keyring->error();
            vault_key::forget("Home");
        }
        // The session of a user who chose to stay unlocked: a window opened with it asks the
        // keyring for the password of "Home".
        static UiSession keeping()
        {
            UiSession s;
            s.keep_unlocked = true;
            s.last_profile = "Home";
            return s;
        }
        // Copies the exposed password into a plain string so that tests can compare it with ==;
        // nullopt means nothing is stored.
        static std::optional<std::string> remembered()
        {
            auto pw = vault_key::recall("Home");
            return pw ? std::optional<std::string>(std::string(pw->expose())) : std::nullopt;
        }
        /// The keyring is asked and told on threads of its own: runs the window's work until
        /// `done` holds (at most 20 s).
        template <class Done> bool until(Done done)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < end) {
                // Work handed back by the keyring threads runs only when the test pumps it here.
                // The short sleep gives those threads time to finish before the next pass.
                t.run_until_parked();
                if (done())
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // One last check, for a condition that came true during the final sleep.
            return done();
        }

        static inline DataDir* bus_dir = nullptr;
        static inline torvane_testing::PrivateKeyring* keyring = nullptr;
        static inline bool ready = false;
    };

    TEST_F(Keyring, AnOpenWithKeepUnlockedRemembersAndTheNextWindowOpensByItself)
    {
        make_vault(dir.path, "Home", GOOD);
        UiSession s = keeping();
        s.keep_unlocked = false; // the first window waits for the password
        auto first = open(s);
        first.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // The flag is turned on after the window has started, so the window does not unlock by
            // itself, but the open below still counts as one that keeps the password.
            v.session.keep_unlocked = true;
            cx.notify();
        });
        first.simulate_input(GOOD);
        first.simulate_keystrokes("enter");
        first.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
        // The vault is already open here, but the password is stored on another thread, so this
        // has to be polled.
        EXPECT_TRUE(until([] { return remembered() == GOOD; }));

        auto second = open(keeping());
        bool opened = false;
        EXPECT_TRUE(until([&] {
            second.read([&](const TarvoView& v) { opened = v.vault.has_value(); });
            return opened;
        }));
        second.read([](const TarvoView& v) {
            ASSERT_TRUE(v.vault.has_value())
                << "opened with the remembered password, nothing typed";
            EXPECT_EQ(v.vault->profile, "Home");
            EXPECT_FALSE(v.unlock.has_value());
        });
    }

    TEST_F(Keyring, AWrongRememberedPasswordIsShownAndForgotten)
    {
        make_vault(dir.path, "Home", GOOD);
        // nullopt from remember means that the password was stored.
        ASSERT_EQ(vault_key::remember("Home", "an old password"), std::nullopt);
        auto win = open(keeping());
        bool refused = false;
        EXPECT_TRUE(until([&] {
            // The screen may still be waiting for the keyring's answer, so the poll ends when an
            // error appears and the details are checked afterwards.
            win.read([&](const TarvoView& v) { refused = v.unlock && v.unlock->error; });
            return refused;
        }));
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(v.vault.has_value());
            ASSERT_TRUE(v.unlock.has_value());
            EXPECT_EQ(v.unlock->error, "That password does not open this vault.");
            EXPECT_FALSE(v.unlock->busy);
        });
        // Forgetting also runs on its own thread and may finish after the error is shown.
        EXPECT_TRUE(until([] { return remembered() == std::nullopt; }));
    }

    TEST_F(Keyring, AnOpenWithoutKeepUnlockedForgetsTheStoredPassword)
    {
        make_vault(dir.path, "Home", GOOD);
        ASSERT_EQ(vault_key::remember("Home", GOOD), std::nullopt);
        UiSession s = keeping();
        s.keep_unlocked = false;
        auto win = open(s);
        // A matching password is stored, so a closed vault here shows that the session flag alone
        // decides whether the window unlocks itself.
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(v.vault.has_value()) << "the keyring is not read";
        });
        win.simulate_input(GOOD);
        win.simulate_keystrokes("enter");
        win.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
        // The typed password equals the stored one, so the entry goes because of the choice not to
        // keep it, not because it was wrong.
        EXPECT_TRUE(until([] { return remembered() == std::nullopt; }));
    }

    TEST_F(Keyring, WithNothingRememberedTheScreenWaits)
    {
        make_vault(dir.path, "Home", GOOD);
        auto win = open(keeping());
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.unlock.has_value());
            EXPECT_FALSE(v.unlock->busy);
            EXPECT_FALSE(v.unlock->error.has_value());
            EXPECT_FALSE(v.vault.has_value());
        });
    }

    TEST_F(Keyring, ACreateModeScreenNeverReadsTheKeyring)
    {
        // No vault: the screen opens in create mode, where no start-up unlock is tried.
        ASSERT_EQ(vault_key::remember("Home", GOOD), std::nullopt);
        auto win = open(keeping());
        win.read([](const TarvoView& v) {
            EXPECT_TRUE(v.unlock->creating);
            EXPECT_FALSE(v.unlock->busy);
        });
        vault_key::forget("Home");
    }

    // A keyring that owns its name on the bus and answers nothing (its daemon stopped): the
    // screen says it waits and takes the password typed meanwhile, which opens the vault.
    TEST_F(Keyring, AKeyringThatAnswersNothingLeavesTheScreenToThePasswordTyped)
    {
        make_vault(dir.path, "Home", GOOD);
        ASSERT_EQ(vault_key::remember("Home", GOOD), std::nullopt);
        // The daemon is hung after the password is stored, because storing needs a daemon that
        // answers.
        ASSERT_TRUE(keyring->hang());
        auto win = open(keeping());
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.unlock.has_value());
            // Waiting is a state apart from busy: a busy screen ignores Enter, while a waiting one
            // must still accept the typed password.
            EXPECT_TRUE(v.unlock->waiting_for_keyring);
            EXPECT_FALSE(v.unlock->busy);
            EXPECT_FALSE(v.vault.has_value());
        });
        EXPECT_TRUE(
            win.find_text("Waiting for the keyring\u2026 or type the password and press Return.")
                .has_value());
        win.simulate_input(GOOD);
        win.simulate_keystrokes("enter");
        bool opened = false;
        EXPECT_TRUE(until([&] {
            win.read([&](const TarvoView& v) { opened = v.vault.has_value(); });
            return opened;
        })) << "the unlock waited for the keyring";
        // The daemon must answer again before the next test, whose SetUp calls forget, and before
        // the suite stops it.
        keyring->resume();
    }

} // namespace
} // namespace tarvo_ui::view::testing
