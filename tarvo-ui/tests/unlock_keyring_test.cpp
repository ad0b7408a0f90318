// The remembered vault password: kept in the desktop keyring after an open with "Keep
// unlocked", forgotten after a wrong password or an open without it, and used to open the
// vault by itself when a window starts. The keyring is a real gnome-keyring-daemon on a
// private D-Bus session bus.

#include "testing/run_command.hpp"

#include "tarvo-state/vault_key.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"

#include <chrono>
#include <csignal>
#include <thread>

namespace tarvo_ui::view::testing {
namespace {

    namespace vault_key = tarvo_state::vault_key;
    using torvane_testing::quoted;
    using torvane_testing::run_command;

    const std::string GOOD = "correct horse";

    class Keyring : public MainViewTest {
    protected:
        static void SetUpTestSuite()
        {
            bus_dir = new DataDir;
            // A daemon that misses its login collection under load gets one more try on a new bus.
            for (int attempt = 0; attempt < 2 && !ready; ++attempt)
                start_keyring(attempt);
        }
        static void start_keyring(int attempt)
        {
            const std::string bus
                = "unix:path=" + (bus_dir->path / ("bus" + std::to_string(attempt))).string();
            auto daemon = run_command(
                "dbus-daemon --session --fork --print-pid=1 --address=" + quoted(bus));
            if (daemon.status != 0)
                return;
            int pid = std::atoi(daemon.output.c_str());
            const std::string home = (bus_dir->path / ("home" + std::to_string(attempt))).string();
            std::filesystem::create_directories(home);
            const std::string env = "env DBUS_SESSION_BUS_ADDRESS=" + quoted(bus)
                + " HOME=" + quoted(home) + " XDG_DATA_HOME=" + quoted(home + "/data")
                + " XDG_RUNTIME_DIR=" + quoted(home);
            run_command(
                "printf pw | " + env + " gnome-keyring-daemon --unlock --components=secrets");
            // The login collection appears a moment after the daemon answers; wait for it (bounded)
            // before the process first talks to the keyring, which remembers what it saw.
            const std::string probe = "env DBUS_SESSION_BUS_ADDRESS=" + quoted(bus)
                + " dbus-send --session --print-reply --dest=org.freedesktop.secrets"
                  " /org/freedesktop/secrets org.freedesktop.DBus.Properties.Get"
                  " string:org.freedesktop.Secret.Service string:Collections";
            for (int i = 0; i < 50 && !ready; ++i) {
                ready = run_command(probe).output.find("collection/login") != std::string::npos;
                if (!ready)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!ready) {
                ::kill(pid, SIGTERM);
                return;
            }
            bus_pid = pid;
            ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        }
        static void TearDownTestSuite()
        {
            if (bus_pid > 0)
                ::kill(bus_pid, SIGTERM); // the keyring daemon leaves with its bus
            delete bus_dir;
            bus_dir = nullptr;
        }
        void SetUp() override
        {
            MainViewTest::SetUp();
            ASSERT_TRUE(ready) << "a private session bus with gnome-keyring-daemon did not start";
            vault_key::forget("Home");
        }
        static UiSession keeping()
        {
            UiSession s;
            s.keep_unlocked = true;
            s.last_profile = "Home";
            return s;
        }
        static std::optional<std::string> remembered()
        {
            auto pw = vault_key::recall("Home");
            return pw ? std::optional<std::string>(std::string(pw->expose())) : std::nullopt;
        }

        static inline DataDir* bus_dir = nullptr;
        static inline int bus_pid = 0;
        static inline bool ready = false;
    };

    TEST_F(Keyring, AnOpenWithKeepUnlockedRemembersAndTheNextWindowOpensByItself)
    {
        make_vault(dir.path, "Home", GOOD);
        UiSession s = keeping();
        s.keep_unlocked = false; // the first window waits for the password
        auto first = open(s);
        first.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.session.keep_unlocked = true;
            cx.notify();
        });
        first.simulate_input(GOOD);
        first.simulate_keystrokes("enter");
        first.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
        EXPECT_EQ(remembered(), GOOD);

        auto second = open(keeping());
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
        ASSERT_EQ(vault_key::remember("Home", "an old password"), std::nullopt);
        auto win = open(keeping());
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(v.vault.has_value());
            ASSERT_TRUE(v.unlock.has_value());
            EXPECT_EQ(v.unlock->error, "That password does not open this vault.");
            EXPECT_FALSE(v.unlock->busy);
        });
        EXPECT_EQ(remembered(), std::nullopt);
    }

    TEST_F(Keyring, AnOpenWithoutKeepUnlockedForgetsTheStoredPassword)
    {
        make_vault(dir.path, "Home", GOOD);
        ASSERT_EQ(vault_key::remember("Home", GOOD), std::nullopt);
        UiSession s = keeping();
        s.keep_unlocked = false;
        auto win = open(s);
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(v.vault.has_value()) << "the keyring is not read";
        });
        win.simulate_input(GOOD);
        win.simulate_keystrokes("enter");
        win.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
        EXPECT_EQ(remembered(), std::nullopt);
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

} // namespace
} // namespace tarvo_ui::view::testing
