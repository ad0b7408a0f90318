// One vault file, one writer, in the torvane program itself under the X server. Two programs on
// one data folder (the first's socket file gone, so the second cannot hand its launch over): the
// second is refused the vault the first holds, says so in its window, writes nothing, and opens
// it once the first has quit. A vault file replaced outside the program (as a sync tool or a
// restored backup does) while a window has it open: the next save, or the quit after the last
// one, leaves that file as it is and keeps the session's vault beside it, so the hosts of both
// survive. A wrong password stays in the unlock card to be corrected. The files are read back
// outside the program. Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/claim.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <algorithm>
#include <set>

namespace {

using namespace torvane_x11;
namespace model = tarvo_core::model;
namespace vault = tarvo_core::vault;

constexpr const char* PASSWORD = "correct horse";
constexpr std::array<int, 3> DANGER { 0xf0, 0xa4, 0xaa }; // the dark theme's danger text

class VaultFileWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
            << R"("window_theme": "dark"})";
        path_ = vault::profile_path(data_, "Personal").value();
        make_vault(path_, { "ours-1" });
    }
    void TearDown() override
    {
        second_.reset();
        WindowTest::TearDown();
    }

    /// A vault file at `at` with hosts of these names, closed again.
    static void make_vault(const fs::path& at, const std::vector<std::string>& names)
    {
        fs::create_directories(at.parent_path());
        auto made = vault::create(at, PASSWORD, "test-node");
        ASSERT_TRUE(made.has_value()) << made.error().message();
        for (const auto& name : names) {
            model::Host host;
            host.id = model::HostId::new_v4();
            host.name = name;
            host.addr = "192.0.2.1";
            ASSERT_TRUE(model::insert_host(**made, host).has_value());
        }
    }
    /// The names of the hosts in the vault file at `at`, read without changing it.
    static std::set<std::string> host_names(const fs::path& at)
    {
        auto opened = vault::open_inner(at, PASSWORD, "test-node", false);
        EXPECT_TRUE(opened.has_value()) << at << ": " << opened.error().message();
        if (!opened)
            return {};
        auto hosts = model::hosts(**opened);
        EXPECT_TRUE(hosts.has_value());
        std::set<std::string> names;
        for (const auto& host : hosts ? *hosts : std::vector<model::Host> {})
            names.insert(host.name);
        return names;
    }
    /// The conflict copies beside the vault file.
    std::vector<fs::path> copies() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
            const auto name = entry.path().filename().string();
            if (name.starts_with("Personal-conflict-") && name.ends_with(".torvane"))
                found.push_back(entry.path());
        }
        return found;
    }

    void settle(std::chrono::milliseconds d = 300ms) { std::this_thread::sleep_for(d); }
    /// Types the password into the window's unlock card and presses Enter.
    void unlock(const std::string& window)
    {
        settle(500ms);
        type(window, PASSWORD);
        key(window, "Return");
    }
    /// The first program, started and unlocked; its window.
    std::string start_unlocked()
    {
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        unlock(window);
        EXPECT_TRUE(eventually([&] { return read_file(lock_file()) == pid_line(*instance_); }, 20s))
            << instance_->err();
        settle(500ms);
        return window;
    }
    /// A host made in the window from the keyboard: its form saves it with Enter.
    void add_host(const std::string& window, const std::string& name)
    {
        key(window, "ctrl+shift+h");
        settle();
        type(window, "198.51.100.7");
        key(window, "Tab");
        type(window, name);
        key(window, "Return");
        settle(800ms);
    }
    fs::path lock_file() const { return vault::lock_path_for(path_); }
    static std::string pid_line(const torvane_test::Child& program)
    {
        return std::to_string(program.pid()) + "\n";
    }
    /// Pixels of the window near the danger colour: the text of an error in it.
    std::size_t danger_in(const std::string& window)
    {
        auto [status, shell] = sh(x("xdotool getwindowgeometry --shell " + window));
        auto value = [&](const std::string& name) {
            auto at = shell.find(name + "=");
            return at == std::string::npos ? 0 : std::stoi(shell.substr(at + name.size() + 1));
        };
        const int x0 = value("X"), y0 = value("Y"), w = value("WIDTH"), h = value("HEIGHT");
        const Screen screen = grab_screen();
        std::size_t count = 0;
        for (int y = std::max(y0, 0); y < std::min(y0 + h, screen.height); ++y)
            for (int x_at = std::max(x0, 0); x_at < std::min(x0 + w, screen.width); ++x_at) {
                const std::uint32_t c = screen.at(x_at, y);
                const int d = std::abs(int(c >> 16) - DANGER[0])
                    + std::abs(int((c >> 8) & 0xff) - DANGER[1])
                    + std::abs(int(c & 0xff) - DANGER[2]);
                count += d < 60 ? 1 : 0;
            }
        return count;
    }
    /// Replaces the vault file with another one, written beside it and renamed over it.
    void replace_outside(const std::vector<std::string>& names)
    {
        auto other = dir_ / "elsewhere" / "profiles" / "Personal.torvane";
        make_vault(other, names);
        auto part = path_.parent_path() / ".Personal.torvane.sync";
        fs::copy_file(other, part);
        fs::rename(part, path_);
    }

    fs::path path_;
    std::unique_ptr<torvane_test::Child> second_;
};

// A password one letter short is refused and stays in its field: the missing letter typed after
// it opens the vault, which the session file shows (its last profile), with no second refusal.
TEST_F(VaultFileWindow, AWrongPasswordStaysInItsFieldToBeCorrected)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    settle(500ms);
    const std::string typed(PASSWORD);
    type(window, typed.substr(0, typed.size() - 1));
    key(window, "Return");
    const std::string refused = "unlock failed: That password does not open this vault.";
    ASSERT_TRUE(instance_->wait_for_err(refused, 20s)) << instance_->err();
    settle(500ms);
    screenshot("vault_file_wrong_password_kept.png");
    type(window, typed.substr(typed.size() - 1));
    key(window, "Return");
    EXPECT_TRUE(eventually(
        [&] {
            return read_file(data_ / "session.json").find(R"("last_profile": "Personal")")
                != std::string::npos;
        },
        20s))
        << instance_->err();
    (void)instance_->wait_for_err("\x01", 30ms); // reads what the program wrote so far
    const auto& err = instance_->err();
    EXPECT_EQ(err.find(refused), err.rfind(refused)) << "refused twice:\n" << err;
    settle(500ms);
    screenshot("vault_file_wrong_password_corrected.png");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(VaultFileWindow, ASecondProgramIsRefusedTheVaultTheFirstHoldsAndWritesNothing)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto first = start_unlocked();
    add_host(first, "ours-2");
    ASSERT_EQ(host_names(path_), (std::set<std::string> { "ours-1", "ours-2" }));

    // The first program's socket file is gone: a second launch cannot reach it and opens a
    // full window of its own on the same data folder.
    fs::remove(data_ / "ipc.sock");
    second_
        = std::make_unique<torvane_test::Child>(std::vector<std::string> { TORVANE_BINARY }, env());
    ASSERT_TRUE(torvane_test::wait_for_answer(data_, 15s)) << second_->err();
    std::string second;
    ASSERT_TRUE(eventually([&] {
        for (const auto& id : visible_windows())
            if (id != first)
                second = id;
        return !second.empty();
    })) << second_->err();
    const auto before = read_file(path_);
    const std::size_t danger_before = danger_in(second);
    unlock(second);

    const std::string refused = "unlock failed: This vault is open in another Torvane window "
                                "(process "
        + std::to_string(instance_->pid())
        + "). Use that window, or quit it and unlock here again; if it does not respond, end "
          "process "
        + std::to_string(instance_->pid()) + ".";
    EXPECT_TRUE(second_->wait_for_err(refused, 20s)) << second_->err();
    settle(500ms);
    screenshot("vault_file_1_second_refused.png");
    EXPECT_GT(danger_in(second), danger_before + 200) << "the refusal is written in the window";
    EXPECT_EQ(read_file(lock_file()), pid_line(*instance_)) << "the first still holds the vault";

    // The first goes on saving; the refused second never wrote the file.
    add_host(first, "ours-3");
    EXPECT_NE(read_file(path_), before);
    const auto saved_by_first = read_file(path_);
    expect_exit_by(first, "ctrl+shift+q");
    EXPECT_EQ(read_file(path_), saved_by_first);
    EXPECT_EQ(host_names(path_), (std::set<std::string> { "ours-1", "ours-2", "ours-3" }));

    // With the first gone, the same card unlocks the vault in the second.
    key(second, "Return");
    EXPECT_TRUE(eventually([&] { return read_file(lock_file()) == pid_line(*second_); }, 20s))
        << second_->err();
    settle(800ms);
    screenshot("vault_file_2_second_unlocked.png");
    EXPECT_TRUE(copies().empty());
}

TEST_F(VaultFileWindow, AVaultReplacedOutsideIsKeptAndTheSaveGoesBesideIt)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = start_unlocked();

    replace_outside({ "theirs-1" });
    const auto theirs = read_file(path_);
    const std::size_t danger_before = danger_in(window);
    add_host(window, "ours-2");
    ASSERT_TRUE(eventually([&] { return copies().size() == 1; })) << instance_->err();
    const auto copy = copies().front();
    EXPECT_TRUE(instance_->wait_for_err("vault file changed outside: " + copy.filename().string()
            + " keeps this window's vault: Personal.torvane was changed outside Torvane",
        10s))
        << instance_->err();
    settle(500ms);
    screenshot("vault_file_3_changed_outside.png");
    EXPECT_GT(danger_in(window), danger_before + 100) << "the window says where its vault went";

    // Later changes go to the copy; the replaced file stays as it came.
    add_host(window, "ours-3");
    expect_exit_by(window, "ctrl+shift+q");
    EXPECT_EQ(read_file(path_), theirs);
    EXPECT_EQ(host_names(path_), (std::set<std::string> { "theirs-1" }));
    EXPECT_EQ(host_names(copy), (std::set<std::string> { "ours-1", "ours-2", "ours-3" }));
    EXPECT_EQ(copies().size(), 1u);
}

TEST_F(VaultFileWindow, AVaultReplacedAfterTheLastSaveIsKeptBesideItAtQuit)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = start_unlocked();
    add_host(window, "ours-2");
    ASSERT_EQ(host_names(path_), (std::set<std::string> { "ours-1", "ours-2" }));

    // Nothing is saved after the file is replaced: only the check at quit sees it.
    replace_outside({ "theirs-1" });
    const auto theirs = read_file(path_);
    expect_exit_by(window, "ctrl+shift+q");
    ASSERT_EQ(copies().size(), 1u) << instance_->err();
    EXPECT_TRUE(instance_->wait_for_err("the vault file " + path_.string()
            + " was changed outside Torvane since this session "
              "last saved it",
        5s))
        << instance_->err();
    EXPECT_TRUE(instance_->wait_for_err(copies().front().string(), 5s));
    EXPECT_EQ(read_file(path_), theirs);
    EXPECT_EQ(host_names(path_), (std::set<std::string> { "theirs-1" }));
    EXPECT_EQ(host_names(copies().front()), (std::set<std::string> { "ours-1", "ours-2" }));
}

} // namespace
