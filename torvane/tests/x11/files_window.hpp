#pragma once

// The Files view's fixture for tests in the real torvane window: a vault with the test sshds as
// hosts (their key and host keys saved, so connecting asks nothing), a HOME of the test's own,
// the window coordinates of the 1180 by 740 layout, and helpers to click, drag and shoot.

#include "testing/own_sshd.hpp"
#include "testing/server_env.hpp"
#include "testing/ssh_hosts_vault.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <optional>

namespace torvane_x11_files {

using namespace torvane_x11;

/// The screen's pixels of one colour: where a dialog's primary button is.
inline std::optional<std::array<int, 4>> box_of(const std::string& display, std::uint32_t colour)
{
    return read_screen(display).box_of(colour, 200);
}
namespace model = tarvo_core::model;

const std::string PASSWORD = "correct horse";

// Window coordinates of the 1180 by 740 layout.
constexpr int FILES_TAB_X = 105, FILES_TAB_Y = 21;
constexpr int LEFT_ROWS_X = 200, RIGHT_ROWS_X = 790;
/// The first row of a pane's list ("..") and the height of a row.
constexpr int FIRST_ROW_Y = 172, ROW_H = 28;
/// The left pane's back, forward and up buttons and its path box; the right pane's are 590 on.
constexpr int BACK_X = 22, FORWARD_X = 53, UP_X = 86, TOOLS_Y = 107;
constexpr int PANE_W = 590;
/// The cancel button of the newest transfer while the panel holds one.
constexpr int CANCEL_X = 1155, LAST_TRANSFER_Y = 692;
/// The header row: the left pane's place button, the right pane's root switch.
constexpr int SOURCE_X = 73, ROOT_SWITCH_X = 1072, HEADER_Y = 65;
/// The right pane's place search.
constexpr int SEARCH_X = 885, SEARCH_Y = 130;

/// A pane's context menu opened at `anchor_y`: eleven rows of 30 in three groups, 2 between
/// rows, separators of 9 between groups, 5 of padding, pushed up to stay 8 inside the 740 high
/// window.
enum MenuRow {
    OPEN,
    OPEN_WITH,
    COPY,
    RENAME,
    DELETE,
    REFRESH,
    NEW_FOLDER,
    HIDDEN,
    SELECT_ALL,
    PERMISSIONS,
    CLOSE
};
inline int menu_row_y(int anchor_y, MenuRow row)
{
    constexpr int height = 5 + 11 * 30 + 3 * 9 + 13 * 2 + 5;
    const int top = std::min(anchor_y, 740 - 8 - height);
    const int separators = (row >= COPY) + (row >= REFRESH) + (row >= CLOSE);
    return top + 5 + row * 32 + 15 + separators * 11;
}

/// A saved S3 record over the test s3rver.
inline model::Database s3rver_record(
    const std::string& name, const std::string& port, bool read_only)
{
    model::Database d;
    d.id = model::DatabaseId::new_v4();
    d.name = name;
    d.engine = model::DbEngine::S3;
    d.aws_auth = model::AwsAuth::Keys;
    d.access_key_id = "S3RVER";
    d.secret_access_key = "S3RVER";
    d.provider = model::S3Provider::Minio;
    d.endpoint = "http://127.0.0.1:" + port;
    d.read_only = read_only;
    return d;
}

class FilesWindowTest : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void make_vault(const std::string& theme)
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        ssh_port_ = static_cast<std::uint16_t>(std::stoi(port_text));
        theme_ = theme;
        // The page says at debug level which pane lists which folder.
        extra_env_["TORVANE_LOG"] = "info,tarvo_ui::view::vault::sftp=debug";
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
            << R"("window_theme": ")" << theme << R"("})";
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        vault_ = *vault;
        hosts_.emplace(*vault_);
    }

    std::string unlock()
    {
        hosts_.reset();
        vault_.reset();
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        std::this_thread::sleep_for(500ms);
        type(window, PASSWORD);
        key(window, "Return");
        eventually([&] {
            return read_file(data_ / "session.json").find("\"last_profile\"") != std::string::npos;
        });
        std::this_thread::sleep_for(500ms);
        return window;
    }

    void click(const std::string& window, int x_at, int y_at, const std::string& button = "1",
        const std::string& mods = "")
    {
        std::string down, up;
        if (!mods.empty()) {
            down = " keydown " + mods;
            up = " keyup " + mods;
        }
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x_at) + " "
                         + std::to_string(y_at) + down + " click " + button + up))
                      .first,
            0);
        std::this_thread::sleep_for(150ms);
    }
    void double_click(const std::string& window, int x_at, int y_at)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x_at) + " "
                         + std::to_string(y_at) + " click --repeat 2 --delay 80 1"))
                      .first,
            0);
        std::this_thread::sleep_for(200ms);
    }
    /// A press on one point, moves past the drag threshold, a release on the other.
    void drag(const std::string& window, int from_x, int from_y, int to_x, int to_y)
    {
        auto at = [&](int x_at, int y_at) {
            return " mousemove --window " + window + " " + std::to_string(x_at) + " "
                + std::to_string(y_at) + " sleep 0.1";
        };
        ASSERT_EQ(
            sh(x("xdotool" + at(from_x, from_y) + " mousedown 1" + at(from_x + 20, from_y + 5)
                   + at((from_x + to_x) / 2, (from_y + to_y) / 2) + at(to_x, to_y) + " mouseup 1"))
                .first,
            0);
        std::this_thread::sleep_for(200ms);
    }
    int row_y(int row) const { return FIRST_ROW_Y + row * ROW_H; }

    void shot(const std::string& name)
    {
        std::this_thread::sleep_for(300ms);
        screenshot("files_" + theme_ + "_" + name + ".png");
    }

    /// Waits for `text` in the program's log after the mark taken by `step`.
    bool since(const std::string& text, std::chrono::milliseconds bound = 20s)
    {
        return eventually(
            [&] {
                instance_->wait_for_err("\x01", 20ms);
                return instance_->err().find(text, mark_) != std::string::npos;
            },
            bound);
    }
    void step() { mark_ = instance_->err().size(); }

    /// The test s3rver through the driver the program uses, with `bucket` made in it and its
    /// record saved in the vault; null (with the failure added) when that fails.
    tarvo_db_core::core::ObjectStoreConnection* s3_bucket(
        const model::Database& record, const std::string& bucket)
    {
        auto opened = tarvo_db::drivers::connect(record, std::nullopt);
        if (!opened) {
            ADD_FAILURE() << opened.error();
            return nullptr;
        }
        s3_ = std::move(opened->connection);
        auto* store = s3_->object_store_api();
        if (!store || !store->create_bucket(bucket, { "us-east-1", {}, false, false, false })) {
            ADD_FAILURE() << "the bucket " << bucket << " was not made";
            return nullptr;
        }
        if (!model::insert_database(*vault_, record).has_value()) {
            ADD_FAILURE() << "the S3 record was not saved";
            return nullptr;
        }
        return store;
    }

    /// The right pane's picker opens the S3 record found by `search`, then `bucket` by the
    /// filter, until its listing starts with `listed` (as "(3 entries"); the filter is closed.
    void open_bucket(const std::string& window, const std::string& search,
        const std::string& bucket, const std::string& listed)
    {
        click(window, SEARCH_X, SEARCH_Y);
        type(window, search);
        step();
        key(window, "Return");
        ASSERT_TRUE(since("s3 pane lists \"\" (")) << instance_->err();
        step();
        key(window, "ctrl+f");
        type(window, bucket);
        key(window, "Down");
        key(window, "Return");
        ASSERT_TRUE(since("s3 pane lists \"" + bucket + "/\" " + listed)) << instance_->err();
        key(window, "Escape");
    }

    /// The window unlocked on Files, the left pane in ~/work and the right pane on the host
    /// found by `search`, in the folder `remote`, which is made.
    std::string host_pane_set_up(const std::string& search, const fs::path& remote)
    {
        fs::create_directories(remote);
        auto window = unlock();
        click(window, FILES_TAB_X, FILES_TAB_Y);
        key(window, "ctrl+l");
        key(window, "ctrl+a");
        type(window, "~/work");
        key(window, "Return");
        click(window, SEARCH_X, SEARCH_Y);
        type(window, search);
        key(window, "Return");
        EXPECT_TRUE(instance_->wait_for_err("pane 1 lists ", 20s)) << instance_->err();
        click(window, RIGHT_ROWS_X, 600);
        key(window, "ctrl+l");
        key(window, "ctrl+a");
        type(window, remote.string());
        key(window, "Return");
        if (!instance_->wait_for_err("pane 1 lists " + remote.string() + " (", 10s))
            ADD_FAILURE() << "the host pane did not list " << remote << "\n" << instance_->err();
        return window;
    }

    /// A `size` byte work/big.bin, then the panes as `host_pane_set_up` leaves them.
    std::string upload_set_up(
        std::uintmax_t size, const std::string& search, const fs::path& remote)
    {
        {
            std::ofstream big(dir_ / "work" / "big.bin");
        }
        fs::resize_file(dir_ / "work" / "big.bin", size);
        return host_pane_set_up(search, remote);
    }

    /// A file of the test's home with the given text.
    void home_file(const std::string& relative, const std::string& text)
    {
        const auto p = dir_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

    /// ~/work: docs/ (two files), x/inner.txt, .hidden, alpha.txt, beta.txt, gamma.txt; and a
    /// recording "xdg-open" first on PATH.
    void fill_work()
    {
        home_file("work/docs/one.txt", "one");
        home_file("work/docs/two.txt", "two");
        home_file("work/x/inner.txt", "inner");
        home_file("work/.hidden", "h");
        home_file("work/alpha.txt", "alpha");
        home_file("work/beta.txt", "beta");
        home_file("work/gamma.txt", "gamma");
        opened_ = dir_ / "opened.txt";
        const auto bin = dir_ / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> " << opened_.string() << "\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        extra_env_["PATH"] = bin.string() + ":" + std::getenv("PATH");
    }

    /// The program's established connections to the test sshd, as `ss` sees them.
    int sshd_connections()
    {
        auto [status, out]
            = sh("ss -Htnp state established dst 127.0.0.1:" + std::to_string(ssh_port_)
                + " | grep -c 'pid=" + std::to_string(instance_->pid()) + ",'");
        return out.empty() ? 0 : std::stoi(out);
    }

    fs::path opened_;
    std::size_t mark_ = 0;
    std::unique_ptr<tarvo_db_core::core::Connection> s3_;
    std::string theme_ = "dark";
    std::uint16_t ssh_port_ = 0;
    tarvo_core::vault::VaultPtr vault_;
    std::optional<torvane_testing::SshHostsVault> hosts_;
};

} // namespace torvane_x11_files
