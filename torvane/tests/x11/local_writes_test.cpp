// Key files, the keyring and the program's own writes, in the torvane program driven through
// the X server as a user would and judged outside the program: key files forged past what any
// tool writes (2^31 bcrypt rounds, 2^31 PBKDF2 iterations) refused at once while the window
// answers, another key's .pub beside a key not taken; a keyring that answers nothing when a
// vault is made and when the program starts; the shortcuts exported to a FIFO and the
// preferences written to a full disk. Screenshots of each step are saved. Skipped without
// TEST_DISPLAY.

#include "testing/forged_keys.hpp"
#include "testing/private_keyring.hpp"
#include "testing/server_env.hpp"
#include "testing/small_tmpfs.hpp"

#include "tarvo-core/vault/keyring.hpp"
#include "torvane/tests/x11/local_window.hpp"

#include <sys/stat.h>

namespace {

using namespace torvane_x11;
namespace forged = torvane_testing::forged_keys;

class LocalWrites : public LocalWindow {
protected:
    /// The first visible window that is not the program's main window (a file dialog).
    std::string dialog(const std::string& main)
    {
        std::string found;
        eventually([&] {
            auto [status, out] = sh(x("xdotool search --onlyvisible --name '.'"));
            std::istringstream lines(out);
            for (std::string id; std::getline(lines, id);) {
                if (id.empty() || id == main)
                    continue;
                auto name = sh(x("xdotool getwindowname " + id)).second;
                if (name != "Torvane" && !name.empty()) {
                    found = id;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    /// Types the path into the file dialog that opens and accepts it.
    void choose_in_dialog(const std::string& main, const fs::path& path)
    {
        auto id = dialog(main);
        ASSERT_FALSE(id.empty()) << "no file dialog";
        type(id, path.string());
        key(id, "Return");
        settle(500ms);
    }
    std::string make_key(
        const std::string& name, const std::string& args, const std::string& passphrase)
    {
        const auto file = dir_ / name;
        EXPECT_EQ(sh("ssh-keygen -q " + args + " -N '" + passphrase + "' -C " + name + " -f "
                      + file.string())
                      .first,
            0);
        return read_file(file);
    }
};

// The Keychain's New menu and its "Import key file…" row, the New key form's passphrase field
// and its button, in the 1180 by 740 window at 100 %.
constexpr int NEW_MENU_X = 331, NEW_MENU_Y = 109, IMPORT_ITEM_X = 374, IMPORT_ITEM_Y = 183;
// (after the inspector is scrolled to its end).
constexpr int FORM_PASS_X = 1000, FORM_PASS_Y = 526, CTA_X = 1010, CTA_Y = 683;

// Key files no tool writes: 2^31 bcrypt rounds and 2^31 - 1 PBKDF2 iterations. Each is refused
// as it is read, naming the setting, and the window answers at once; nothing reaches the vault.
// A key whose .pub beside it is another key's: the form says so and the key saved carries its
// own public half.
TEST_F(LocalWrites, ForgedKeyFilesAreRefusedAndAnotherKeysPubIsNotTaken)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const auto locked = make_key("locked", "-t ed25519", "pass-phrase-1");
    std::ofstream(dir_ / "id_rounds") << forged::with_rounds(locked, 1u << 31);
    std::ofstream(dir_ / "id_pbkdf2") << forged::pbkdf2_key(2147483647);
    make_key("other", "-t ed25519", "");
    fs::copy_file(dir_ / "locked", dir_ / "id_mine");
    fs::copy_file(dir_ / "other.pub", dir_ / "id_mine.pub");
    for (const char* file : { "id_rounds", "id_pbkdf2", "id_mine" })
        ::chmod((dir_ / file).c_str(), 0600);

    auto window = create_vault();
    key(window, "ctrl+3");
    settle();
    int step = 0;
    for (const char* file : { "id_rounds", "id_pbkdf2" }) {
        click(window, NEW_MENU_X, NEW_MENU_Y);
        click(window, IMPORT_ITEM_X, IMPORT_ITEM_Y);
        choose_in_dialog(window, dir_ / file);
        screenshot("local_keys_" + std::to_string(++step) + "_" + file + "_refused.png");
        answers(window, std::string("after-") + file);
        key(window, "ctrl+3");
        settle();
    }
    EXPECT_TRUE(saved().keys.empty());

    click(window, NEW_MENU_X, NEW_MENU_Y);
    click(window, IMPORT_ITEM_X, IMPORT_ITEM_Y);
    choose_in_dialog(window, dir_ / "id_mine");
    screenshot("local_keys_3_other_pub_named.png");
    ASSERT_EQ(
        sh(x("xdotool mousemove --window " + window + " 1010 500 click --repeat 50 5")).first, 0);
    settle();
    click(window, FORM_PASS_X, FORM_PASS_Y);
    type(window, "pass-phrase-1");
    click(window, CTA_X, CTA_Y);
    screenshot("local_keys_4_checking_passphrase.png");
    Saved after;
    ASSERT_TRUE(eventually(
        [&] {
            after = saved();
            return !after.keys.empty();
        },
        20s));
    const auto own = read_file(dir_ / "locked.pub");
    EXPECT_EQ(after.keys.front().public_key.substr(0, 80), own.substr(0, 80))
        << "the other key's .pub was stored";
    screenshot("local_keys_5_imported.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// A keyring that owns its name on the bus and answers nothing: a vault is made without waiting
// for it, and the next start draws the unlock screen at once, saying it waits, and takes the
// password typed meanwhile.
TEST_F(LocalWrites, AKeyringThatAnswersNothingHoldsNeitherTheCreateNorTheStart)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    torvane_testing::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.start(dir_ / "bus")) << keyring.error();
    extra_env_["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
    session(R"("keep_unlocked": true)");
    ASSERT_TRUE(keyring.hang());

    auto window = unlock_screen();
    type(window, PASSWORD);
    key(window, "Tab");
    type(window, PASSWORD);
    key(window, "Return");
    // Well within the keyring's bound: the vault does not wait for it.
    EXPECT_TRUE(
        torvane_test::wait_for_file(vault_file(), tarvo_core::vault::keyring::CALL_BOUND / 2))
        << instance_->err();
    screenshot("local_keyring_1_created.png");
    answers(window, "made-while-hung");
    expect_exit_by(window, "ctrl+shift+q");
    instance_.reset();

    // The password is in the keyring, which stays hung at the next start.
    keyring.resume();
    ASSERT_EQ(tarvo_core::vault::keyring::remember("Personal", PASSWORD), std::nullopt);
    ASSERT_TRUE(keyring.hang());
    window = unlock_screen();
    screenshot("local_keyring_2_waiting.png");
    type(window, PASSWORD);
    key(window, "Return");
    settle(1s);
    screenshot("local_keyring_3_unlocked_by_typing.png");
    answers(window, "unlocked-while-hung");
    expect_exit_by(window, "ctrl+shift+q");
    keyring.stop();
}

// Settings › Shortcuts and its Export button, in the 1180 by 740 window at 100 %.
constexpr int SHORTCUTS_NAV_X = 264, SHORTCUTS_NAV_Y = 270, EXPORT_X = 1114, EXPORT_Y = 684;

// The shortcuts exported to a FIFO nobody reads: refused with the reason, the window answers at
// once and the FIFO stays a FIFO, with nothing left beside it.
TEST_F(LocalWrites, ShortcutsExportedToAFifoAreRefusedAndTheWindowAnswers)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const auto out = dir_ / "out";
    fs::create_directories(out);
    ASSERT_EQ(::mkfifo((out / "shortcuts.json").c_str(), 0600), 0);
    auto window = create_vault();
    key(window, "ctrl+comma");
    settle();
    click(window, SHORTCUTS_NAV_X, SHORTCUTS_NAV_Y);
    screenshot("local_fifo_1_shortcuts.png");
    click(window, EXPORT_X, EXPORT_Y);
    choose_in_dialog(window, out / "shortcuts.json");
    // Qt's dialog asks before replacing a file that is there: yes.
    if (auto again = dialog(window); !again.empty())
        key(again, "alt+y");
    settle(800ms);
    screenshot("local_fifo_2_refused.png");
    answers(window, "after-fifo");
    EXPECT_TRUE(fs::is_fifo(out / "shortcuts.json"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { "shortcuts.json" });
    expect_exit_by(window, "ctrl+shift+q");
}

// Settings › Appearance's Light choice, in the 1180 by 740 window at 100 %.
constexpr int LIGHT_X = 963, LIGHT_Y = 566;

// The data folder on a disk that fills up: a theme change is refused with the reason, in the
// status line and on the Settings page, session.json keeps what it held and nothing half written
// or left over stands beside it.
TEST_F(LocalWrites, APreferenceChangeOnAFullDiskSaysSoAndLeavesSessionJsonWhole)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    torvane_testing::SmallTmpfs disk(data_, 4u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs could be mounted here: " << disk.error();
    session("");
    auto window = create_vault();
    const auto before = read_file(data_ / "session.json");
    // Fill the disk.
    sh("dd if=/dev/zero of=" + (data_ / "filler").string() + " bs=64k");
    key(window, "ctrl+comma");
    settle();
    screenshot("local_full_disk_0_settings.png");
    click(window, LIGHT_X, LIGHT_Y);
    settle(800ms);
    screenshot("local_full_disk_1_settings_not_saved.png");
    EXPECT_EQ(read_file(data_ / "session.json"), before);
    for (const auto& entry : fs::directory_iterator(data_))
        EXPECT_FALSE(entry.path().filename().string().starts_with("session.json.")) << entry.path();
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
