// A vault carried from another machine: its export file, made from a data folder of its own,
// dragged onto the real program's window through XDND as a file manager drops it; the Import
// dialog unlocks it with the typed passphrase and Enter, imports it as a new vault with a click,
// and the new vault opens with the file's passphrase holding the carried host. Skipped without
// TEST_DISPLAY.

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/tests/transfer_records.hpp"
#include "tarvo-core/vault/transfer/devices.hpp"
#include "tarvo-core/vault/transfer/transfer.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "torvane/tests/x11/db_window.hpp"

namespace {

using namespace torvane_x11_db;
using namespace std::chrono_literals;
namespace vd = tarvo_core::vault::devices;
namespace vt = tarvo_core::vault::transfer;

class DevicesDrop : public DbTabWindow { };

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
    auto bytes = vt::pack_file(bundle, tarvo_base::SecretString(passphrase));
    ASSERT_TRUE(bytes) << bytes.error().message();
    const auto file = dir_ / "Torvane-carried.tvvault";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));

    const auto window = start_with({});
    ASSERT_FALSE(window.empty());
    auto [status, shell] = sh(x("xdotool getwindowgeometry --shell " + window));
    ASSERT_EQ(status, 0);
    auto value = [&](const std::string& name) {
        auto at = shell.find(name + "=");
        return at == std::string::npos ? 0 : std::stoi(shell.substr(at + name.size() + 1));
    };
    const int cx = value("X") + value("WIDTH") / 2, cy = value("Y") + value("HEIGHT") / 2;
    const auto dropped = sh(x(std::string(TORVANE_XDND_SOURCE) + " " + window + " "
        + std::to_string(cx) + " " + std::to_string(cy) + " " + file.string()));
    ASSERT_EQ(dropped.first, 0) << "the window refused the drop";
    std::this_thread::sleep_for(1500ms);
    screenshot("devices_drop_1_locked.png");

    // The passphrase field has the focus: Enter unlocks; the import button then takes a click
    // (at its place in the 1280 × 800 window, the dialog centred).
    type(window, passphrase);
    key(window, "Return");
    std::this_thread::sleep_for(4000ms);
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

} // namespace
