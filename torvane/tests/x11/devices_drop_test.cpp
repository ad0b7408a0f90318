// A vault carried from another machine: its export file, made from a data folder of its own,
// dragged onto the real program's window through XDND as a file manager drops it; the Import
// dialog unlocks it with the typed passphrase and Enter, imports it as a new vault with a click
// whatever is typed meanwhile, and the new vault opens with the passphrase that opened the file,
// holding the carried host. Skipped without TEST_DISPLAY.

#include "testing/private_keyring.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/tests/transfer_records.hpp"
#include "tarvo-core/vault/transfer/devices.hpp"
#include "tarvo-core/vault/transfer/transfer.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "torvane/tests/x11/db_window.hpp"

#include <csignal>

namespace {

using namespace torvane_x11_db;
using namespace std::chrono_literals;
namespace vd = tarvo_core::vault::devices;
namespace vt = tarvo_core::vault::transfer;

constexpr std::uint32_t PRIMARY = 0x1f5f8b; // the dark theme's primary button fill

class DevicesDrop : public DbTabWindow {
protected:
    /// Drops the file on the middle of the window as a file manager does; false when refused.
    bool drop(const std::string& window, const fs::path& file)
    {
        auto [status, shell] = sh(x("xdotool getwindowgeometry --shell " + window));
        if (status != 0)
            return false;
        const int cx = value_of(shell, "X") + value_of(shell, "WIDTH") / 2;
        const int cy = value_of(shell, "Y") + value_of(shell, "HEIGHT") / 2;
        return sh(x(std::string(TORVANE_XDND_SOURCE) + " " + window + " " + std::to_string(cx) + " "
                      + std::to_string(cy) + " " + file.string()))
                   .first
            == 0;
    }
    static int value_of(const std::string& shell, const std::string& name)
    {
        auto at = shell.find(name + "=");
        return at == std::string::npos ? 0 : std::stoi(shell.substr(at + name.size() + 1));
    }
    /// Writes the bundle as a transfer file sealed with the passphrase.
    fs::path export_file(
        const vt::Bundle& bundle, const std::string& passphrase, const std::string& name)
    {
        auto bytes = vt::pack_file(bundle, tarvo_base::SecretString(passphrase));
        EXPECT_TRUE(bytes) << bytes.error().message();
        const auto file = dir_ / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        return file;
    }
};

TEST_F(DevicesDrop, AnExportFromAnotherMachineIsDroppedUnlockedAndImported)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const std::string passphrase = "Tundra-Lantern-42";
    // The other machine: its own data folder with the vault "Work" and one host.
    const auto other = dir_ / "other-machine";
    {
        auto path = tarvo_core::vault::profile_path(other, "Work");
        ASSERT_TRUE(path);
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "other-node");
        ASSERT_TRUE(vault);
        ASSERT_TRUE(
            tarvo_core::model::insert_host(**vault, transfer_test::host("db-primary", "10.1.2.3")));
        ASSERT_TRUE((*vault)->save());
    }
    auto work = vd::read_vault(other, "Work", PASSWORD);
    ASSERT_TRUE(work) << work.error().message();
    auto bundle = vd::bundle_of({ std::move(*work) }, true, "other-machine", vd::now_ms());
    const auto file = export_file(bundle, passphrase, "Torvane-carried.tvvault");

    const auto window = start_with({});
    ASSERT_FALSE(window.empty());
    auto [status, shell] = sh(x("xdotool getwindowgeometry --shell " + window));
    ASSERT_EQ(status, 0);
    auto value = [&](const std::string& name) { return value_of(shell, name); };
    ASSERT_TRUE(drop(window, file)) << "the window refused the drop";
    std::this_thread::sleep_for(1500ms);
    screenshot("devices_drop_1_locked.png");

    // The passphrase field has the focus: Enter unlocks; the import button then takes a click
    // (at its place in the 1280 × 800 window, the dialog centred).
    type(window, passphrase);
    key(window, "Return");
    // Keys typed while it unlocks, and in the second step, which shows no passphrase field,
    // change nothing: the new vault still opens with the passphrase that opened the file.
    type(window, "typed-while-unlocking");
    std::this_thread::sleep_for(4000ms);
    type(window, "typed-unseen");
    key(window, "BackSpace");
    screenshot("devices_drop_2_unlocked.png");
    ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string(value("X") + 855) + " "
                     + std::to_string(value("Y") + 575) + " click 1"))
                  .first,
        0);
    const auto made = tarvo_core::vault::profile_path(data_, "Work");
    ASSERT_TRUE(made);
    ASSERT_TRUE(eventually([&] { return fs::exists(*made); }, 60s))
        << "no new vault was made: " << instance_->err();
    std::this_thread::sleep_for(1000ms);
    screenshot("devices_drop_3_imported.png");
    expect_exit_by(window, "ctrl+shift+q");

    auto opened = tarvo_core::vault::open_inner(*made, passphrase, "test-node", false);
    ASSERT_TRUE(opened) << "the new vault does not open with the file's passphrase";
    auto data = tarvo_state::app_state::VaultData::load(**opened);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->hosts.size(), 1U);
    EXPECT_EQ(data->hosts[0].name, "db-primary");
    EXPECT_EQ(data->hosts[0].addr, "10.1.2.3");
}

// A file sent by someone else: its vault is named with ten million characters. The dialog
// shows the name cut with its length and answers at once (the whole name in the wrapped "New:"
// line held the window for seconds per frame); the unlock reaches its second step and the window
// goes on taking keys.
TEST_F(DevicesDrop, AHugeVaultNameIsShownCutAndTheDialogStaysResponsive)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const std::string passphrase = "Tundra-Lantern-42";
    vt::Bundle bundle;
    bundle.exported_from = "far-away";
    vt::VaultTransfer huge;
    huge.name = std::string(10'000'000, 'n');
    huge.transfer.hosts.push_back(transfer_test::host(std::string(10'000'000, 'h'), "10.9.9.9"));
    bundle.vaults.push_back(std::move(huge));
    const auto file = export_file(bundle, passphrase, "huge-name.tvvault");

    const auto window = start_with({});
    ASSERT_FALSE(window.empty());
    const std::uint32_t bare = grab_screen().at(1100, 720);
    ASSERT_TRUE(drop(window, file));
    ASSERT_TRUE(eventually([&] { return grab_screen().at(1100, 720) != bare; }, 10s));
    std::this_thread::sleep_for(500ms);
    type(window, passphrase);
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return screen_box_of(PRIMARY, 200, 400, 800).has_value(); }, 20s))
        << "no Import button";
    screenshot("devices_huge_unlocked.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// Cancel while "Unlocking…" closes the dialog, and the unlock's late result opens nothing. The
// unlock is held in a step that can take as long as the desktop wants: the file's vault is named
// like a local one, so the unlock asks the keyring for that vault's password, and the keyring
// (a real daemon on a bus of the test's own) is stopped, as one that waits on its own prompt
// would be. So the click provably lands while "Unlocking…" shows; the keyring is let go once the
// file is dropped again, and the late result leaves that new dialog alone.
TEST_F(DevicesDrop, CancelWhileUnlockingClosesTheDialogAndTheLateResultOpensNothing)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    // The keyring's bus becomes this process's session bus for the test's length.
    const char* bus_before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    struct Stop {
        torvane_testing::PrivateKeyring k;
        std::optional<std::string> before;
        ~Stop()
        {
            k.stop();
            if (before)
                ::setenv("DBUS_SESSION_BUS_ADDRESS", before->c_str(), 1);
            else
                ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    } stop_keyring { {}, bus_before ? std::optional<std::string>(bus_before) : std::nullopt };
    auto& keyring = stop_keyring.k;
    fs::create_directories(dir_ / "keyring");
    ASSERT_TRUE(keyring.start(dir_ / "keyring")) << keyring.error();
    extra_env_["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The process that answers for the Secret Service on that bus.
    auto [status, owner]
        = sh("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
             "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
             "string:org.freedesktop.secrets");
    ASSERT_EQ(status, 0) << owner;
    const auto uint32_at = owner.find("uint32 ");
    ASSERT_NE(uint32_at, std::string::npos) << owner;
    const pid_t daemon = std::stoi(owner.substr(uint32_at + 7));
    ASSERT_GT(daemon, 0);

    const std::string passphrase = "Tundra-Lantern-42";
    vt::Bundle bundle;
    bundle.exported_from = "far-away";
    vt::VaultTransfer personal;
    personal.name = "Personal"; // the data folder's own vault
    personal.transfer.hosts.push_back(transfer_test::host("carried", "10.9.9.9"));
    bundle.vaults.push_back(std::move(personal));
    const auto file = export_file(bundle, passphrase, "same-name.tvvault");

    const auto window = start_with({});
    ASSERT_FALSE(window.empty());
    // A point of the page away from the dialog: the dialog's backdrop darkens it.
    const std::uint32_t bare = grab_screen().at(1100, 720);
    auto dialog_shown = [&] { return grab_screen().at(1100, 720) != bare; };
    // The dialog's primary button: Unlock, and Import in the second step. "Unlocking…" is inert.
    auto primary_shown = [&] { return screen_box_of(PRIMARY, 200, 400, 800).has_value(); };

    ASSERT_TRUE(drop(window, file));
    ASSERT_TRUE(eventually(dialog_shown, 10s));
    std::this_thread::sleep_for(500ms);
    type(window, passphrase);
    ASSERT_TRUE(primary_shown()) << "no Unlock button";

    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume { daemon };
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return !primary_shown(); }, 5s)) << "the unlock did not start";
    std::this_thread::sleep_for(1000ms);
    const auto before = grab_screen();
    screenshot("devices_cancel_1_unlocking.png");
    ASSERT_NE(before.at(1100, 720), bare) << "the dialog went before Cancel";
    ASSERT_FALSE(before.box_where([](std::uint32_t c) { return c == PRIMARY; }, 200, 400, 800))
        << "the unlock ended before Cancel";
    click(window, 775, 537); // Cancel, beside "Unlocking…" in the centred 580-wide dialog
    EXPECT_TRUE(eventually([&] { return !dialog_shown(); }, 5s)) << "Cancel left the dialog";
    screenshot("devices_cancel_2_closed.png");

    // The same file dropped again while the cancelled unlock still waits: the new dialog shows
    // its first step. The keyring then answers and the cancelled unlock ends: its result moves
    // neither this dialog on to the second step nor closes it.
    ASSERT_TRUE(drop(window, file));
    ASSERT_TRUE(eventually(primary_shown, 10s)) << "the second dialog shows no Unlock button";
    const auto unlock_button = screen_box_of(PRIMARY, 200, 400, 800);
    ASSERT_EQ(::kill(daemon, SIGCONT), 0);
    std::this_thread::sleep_for(4000ms);
    EXPECT_TRUE(dialog_shown()) << "the cancelled unlock closed the new dialog";
    EXPECT_EQ(screen_box_of(PRIMARY, 200, 400, 800), unlock_button)
        << "the cancelled unlock moved the new dialog on";
    screenshot("devices_cancel_3_dropped_again.png");

    // Unlocked with its own passphrase, it reaches its second step.
    type(window, passphrase);
    key(window, "Return");
    ASSERT_TRUE(eventually(
        [&] {
            auto box = screen_box_of(PRIMARY, 200, 400, 800);
            return box && box != unlock_button;
        },
        20s))
        << "no Import button";
    screenshot("devices_cancel_4_unlocked.png");
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
