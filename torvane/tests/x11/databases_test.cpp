// The Databases page in the real torvane window, driven with keys and clicks through the X
// server against the test PostgreSQL server. One journey adds a connection by typing: the engine
// picker found by its search, the form filled from the keyboard with the password masked, a
// test with a wrong password and one with the right one, the save, the connection still listed
// after a restart, and its deletion after the question. The other browses a vault that already
// holds connections in groups: search, the group filter from the keys, grouping by engine, the
// table of rows, folding, the arrow keys and a group picked in the form. Clicks go to window
// coordinates of the 1180 by 740 layout the screenshots show; both run in the dark and the light
// theme. Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

namespace {

using namespace torvane_x11;
namespace model = tarvo_core::model;

const std::string PASSWORD = "correct horse";

class DatabasesWindowTest : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void make_vault(const std::string& theme)
    {
        theme_ = theme;
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
            << R"("window_theme": ")" << theme << R"("})";
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        vault_ = *vault;
    }
    std::vector<model::Database> saved()
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-node", false);
        EXPECT_TRUE(vault.has_value()) << vault.error().message();
        if (!vault)
            return {};
        auto list = model::databases(**vault);
        return list ? *list : std::vector<model::Database> {};
    }
    model::GroupId add_group(const std::string& name, const std::string& colour, std::int64_t at)
    {
        model::Group g { model::GroupId::new_v4(), name, colour, at };
        EXPECT_TRUE(model::insert_group(*vault_, g).has_value());
        return g.id;
    }
    void add_database(const std::string& name, model::DbEngine engine, const std::string& host,
        std::optional<model::GroupId> group, bool read_only = false)
    {
        model::Database d;
        d.id = model::DatabaseId::new_v4();
        d.name = name;
        d.engine = engine;
        d.host = host;
        d.group = group;
        d.read_only = read_only;
        if (engine == model::DbEngine::Sqlite)
            d.file = host;
        EXPECT_TRUE(model::insert_database(*vault_, d).has_value());
    }

    /// Closes the test's vault, starts the program and unlocks the vault in its window.
    std::string unlock()
    {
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
    void click(const std::string& window, int x_at, int y_at, int clicks = 1)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x_at) + " "
                         + std::to_string(y_at) + " click --repeat " + std::to_string(clicks)
                         + " --delay 80 1"))
                      .first,
            0);
        std::this_thread::sleep_for(200ms);
    }
    void scroll(const std::string& window, int x_at, int y_at, int steps)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x_at) + " "
                         + std::to_string(y_at) + " click --repeat " + std::to_string(steps)
                         + " --delay 30 5"))
                      .first,
            0);
    }
    void shot(const std::string& name)
    {
        std::this_thread::sleep_for(300ms);
        screenshot("databases_" + theme_ + "_" + name + ".png");
    }
    /// The form's result line, above the footer's buttons in the inspector, shows its dot and
    /// text in the colour of a test that passed (or failed) in the theme.
    bool form_says(const std::string& window, bool passed)
    {
        const bool dark = theme_ == "dark";
        const std::uint32_t colour
            = passed ? (dark ? 0x5fd0a0 : 0x008c5a) : (dark ? 0xf0a4aa : 0xca4756);
        const auto [left, top] = window_origin(window);
        auto box = screen_box_of(colour, 15, top + 682 - 90, top + 682 - 20);
        return box && (*box)[0] >= left + 800;
    }

    std::string theme_ = "dark";
    tarvo_core::vault::VaultPtr vault_;
};

TEST_P(DatabasesWindowTest, AConnectionIsAddedByTypingTestedSavedKeptAndDeleted)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(pg_password, "TEST_PASSWORD");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure())
        return;
    auto window = unlock();
    key(window, "ctrl+2");
    shot("01_empty_list");
    click(window, 291, 162);
    shot("02_picker");
    // The search box has the focus: Enter picks the first engine the search matches.
    type(window, "postg");
    key(window, "Return");
    shot("03_form_postgres");
    // The blank connection holds the engine's defaults: each is replaced.
    key(window, "Tab");
    type(window, "Shop");
    // The group chip is a stop of its own between the name and the host.
    key(window, "Tab");
    for (const auto& text : { std::string("127.0.0.1"), std::string(pg_port), std::string("appdb"),
             std::string("app") }) {
        key(window, "Tab");
        key(window, "ctrl+a");
        type(window, text);
    }
    // An unsaved connection shows its password on request, and masks it again.
    click(window, 1130, 486);
    click(window, 1000, 486);
    type(window, "wrong-password");
    shot("04a_revealed");
    click(window, 1130, 486);
    shot("04_filled_masked");

    // A wrong password gives the driver's text; the right one connects.
    click(window, 1000, 486);
    click(window, 920, 682);
    ASSERT_TRUE(eventually([&] { return form_says(window, false); }, 20s)) << instance_->err();
    shot("05_failed_test");
    key(window, "ctrl+a");
    type(window, pg_password);
    click(window, 920, 682);
    ASSERT_TRUE(eventually([&] { return form_says(window, true); }, 20s)) << instance_->err();
    EXPECT_FALSE(form_says(window, false));
    EXPECT_EQ(instance_->err().find(pg_password), std::string::npos) << "no password in the log";
    shot("06_connected_test");
    scroll(window, 1000, 500, 25);
    shot("06b_connects_to");

    click(window, 1084, 682);
    shot("07_saved");
    auto after_save = saved();
    ASSERT_EQ(after_save.size(), 1u);
    EXPECT_EQ(after_save.front().name, "Shop");
    EXPECT_EQ(after_save.front().host, "127.0.0.1");
    EXPECT_EQ(after_save.front().port, std::stoi(pg_port));
    EXPECT_EQ(after_save.front().database, "appdb");
    EXPECT_EQ(after_save.front().user, "app");
    EXPECT_EQ(after_save.front().password, pg_password);
    expect_exit_by(window, "ctrl+shift+q");

    // After a restart the connection is still listed; the delete card asks first.
    window = unlock();
    key(window, "ctrl+2");
    shot("08_after_restart");
    click(window, 382, 288);
    shot("09_inspector");
    key(window, "ctrl+BackSpace");
    shot("10_delete_card");
    EXPECT_EQ(saved().size(), 1u);
    click(window, 1117, 209);
    shot("11_deleted");
    EXPECT_TRUE(eventually([&] { return saved().empty(); }));
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(DatabasesWindowTest, TheListIsSearchedFilteredGroupedFoldedAndWalked)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure())
        return;
    const auto prod = add_group("Production", "#e0564f", 0);
    const auto lab = add_group("Lab", "#5fd0a0", 1);
    add_database("Billing", model::DbEngine::Postgres, "billing.internal", prod);
    add_database("Orders", model::DbEngine::Mysql, "orders.internal", prod, true);
    add_database("Sessions", model::DbEngine::Redis, "cache.internal", lab);
    add_database("Local notes", model::DbEngine::Sqlite, "/home/me/notes.db", std::nullopt);
    add_database(std::string(80, 'W') + " long name", model::DbEngine::Mongo, "docs.internal", lab);
    model::Host bastion;
    bastion.id = model::HostId::new_v4();
    bastion.name = "bastion";
    bastion.addr = "10.0.0.9";
    ASSERT_TRUE(model::insert_host(*vault_, bastion).has_value());
    auto window = unlock();
    key(window, "ctrl+2");
    shot("21_tiles");

    key(window, "ctrl+f");
    type(window, "cache");
    shot("22_search");
    key(window, "Escape");

    // The group filter by keys: opened, narrowed, a row toggled, closed; then cleared.
    key(window, "ctrl+g");
    type(window, "la");
    key(window, "Return");
    shot("23_filter_popover");
    key(window, "Escape");
    shot("24_filtered");
    key(window, "ctrl+shift+g");

    // Grouped by engine, as rows, with a section folded.
    click(window, 508, 162);
    click(window, 1113, 162);
    shot("25_rows_by_engine");
    click(window, 300, 283);
    shot("26_folded");
    click(window, 300, 283);

    // The arrow keys walk what is shown and open the inspector of each.
    key(window, "Down");
    key(window, "Down");
    shot("27_walked");

    // The form's group field lists the vault's groups: typing narrows the list, Enter picks, and
    // Save changes writes the group into the vault file.
    click(window, 1002, 209);
    shot("27b_group_field");
    type(window, "Lab");
    key(window, "Return");
    click(window, 1002, 682);
    shot("27c_group_saved");
    EXPECT_TRUE(eventually([&] {
        for (const auto& d : saved())
            if (d.name == "Orders")
                return d.group == std::optional<model::GroupId>(lab);
        return false;
    }));

    // A SQLite file opened on a saved SSH host: the switch shows the hosts, the first chosen.
    click(window, 400, 411);
    shot("28_sqlite_form");
    click(window, 1000, 378);
    shot("29_sqlite_remote");
    // The file is fetched through the host, never read from this computer: the test waits for
    // bastion, which no server answers, while the window stays live.
    const auto started = std::chrono::steady_clock::now();
    click(window, 892, 682);
    shot("30_remote_test");
    EXPECT_TRUE(eventually([&] { return form_says(window, false); }, 45s)) << instance_->err();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 25s) << "it waited for the host";
    expect_exit_by(window, "ctrl+shift+q");
}

// The SQLite form from the keyboard: Tab from the file's field reaches "Choose…", and Enter
// there opens the file chooser, a window of its own beside the program's.
TEST_P(DatabasesWindowTest, TabFromTheFileReachesChooseAndEnterOpensTheChooser)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure())
        return;
    add_database(
        "Local notes", model::DbEngine::Sqlite, (dir_ / "notes.db").string(), std::nullopt);
    auto window = unlock();
    key(window, "ctrl+2");
    key(window, "Down");
    click(window, 960, 302); // the file's field
    key(window, "Tab");
    shot("51_choose_focused");
    const auto before = sh(x("xdotool search --onlyvisible --name '.'")).second;
    key(window, "Return");
    std::string chooser;
    EXPECT_TRUE(eventually([&] {
        const auto now = sh(x("xdotool search --onlyvisible --name '.'")).second;
        std::istringstream lines(now);
        for (std::string id; std::getline(lines, id);)
            if (!id.empty() && before.find(id) == std::string::npos && id != window)
                chooser = id;
        return !chooser.empty();
    })) << "no chooser opened";
    shot("52_chooser");
    // Escape in the chooser (it has the keyboard) closes it; the program stays.
    EXPECT_EQ(sh(x("xdotool key Escape")).first, 0);
    EXPECT_TRUE(eventually([&] {
        return sh(x("xdotool search --onlyvisible --name '.'")).second.find(chooser)
            == std::string::npos;
    })) << "the chooser stays open";
    expect_exit_by(window, "ctrl+shift+q");
}

// A double click on a card when nothing was picked: its first click shows the inspector, which
// narrows the list and moves the cards, and the second click lands where another card or no card
// now stands; the card first clicked is the one that opens, as the file the program holds open
// shows.
TEST_P(DatabasesWindowTest, ADoubleClickOpensTheCardItsFirstClickLandedOn)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure())
        return;
    const char* names[] = { "Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot" };
    for (const char* name : names) {
        const auto file = dir_ / (std::string(name) + ".db");
        sh("sqlite3 " + file.string() + " 'create table t(x)'");
        add_database(name, model::DbEngine::Sqlite, file.string(), std::nullopt);
    }
    // The middles of Bravo's and Charlie's cards before the inspector shows: Charlie's card
    // then stands where Bravo's was, and the inspector where Charlie's was.
    const struct {
        const char* name;
        int x, y;
    } cases[] = { { "Bravo", 695, 288 }, { "Charlie", 1009, 288 } };
    for (const auto& c : cases) {
        auto window = unlock();
        key(window, "ctrl+2");
        std::this_thread::sleep_for(300ms);
        click(window, c.x, c.y, 2);
        std::string open;
        EXPECT_TRUE(eventually([&] {
            open = sh("ls -l /proc/" + std::to_string(instance_->pid()) + "/fd").second;
            return open.find(std::string(c.name) + ".db") != std::string::npos;
        })) << c.name
            << " opened; the program holds " << open;
        for (const char* other : names) {
            if (other != std::string(c.name)) {
                EXPECT_EQ(open.find(std::string(other) + ".db"), std::string::npos)
                    << other << " opened for a double click on " << c.name;
            }
        }
        shot(std::string("41_double_click_") + c.name);
        expect_exit_by(window, "ctrl+shift+q");
    }
}

// Both themes, for the screenshots.
INSTANTIATE_TEST_SUITE_P(Themes, DatabasesWindowTest, ::testing::Values("dark", "light"),
    [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

} // namespace
