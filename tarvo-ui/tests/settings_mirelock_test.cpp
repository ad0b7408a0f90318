// Settings › Mirelock says whether Mirelock is installed, as the window found it on PATH when it
// opened: a stand-in `mirelock` program in a folder of PATH is found (a file of that name that
// may not be run is not), and without one the page says it is not installed. The pill says
// "Connected" only while a Mirelock app is linked in links.json. The hand-off switches show
// either way. Settings › About names this machine as the rest of the window does.

#include "tarvo-state/link/links.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"

#include <cstdlib>
#include <fstream>

namespace tarvo_ui::view::testing {
namespace {

    const std::string GOOD = "correct horse";

    /// PATH set for the life of the value, and put back after.
    class PathSet {
    public:
        explicit PathSet(const std::string& value)
        {
            if (const char* old = std::getenv("PATH"))
                old_ = old;
            ::setenv("PATH", value.c_str(), 1);
        }
        ~PathSet()
        {
            if (old_)
                ::setenv("PATH", old_->c_str(), 1);
            else
                ::unsetenv("PATH");
        }
        PathSet(const PathSet&) = delete;
        PathSet& operator=(const PathSet&) = delete;

    private:
        std::optional<std::string> old_;
    };

    class MirelockPage : public MainViewTest { };

    TEST_F(MirelockPage, ItSaysWhetherMirelockIsOnThePathAndWhetherItIsLinked)
    {
        make_vault(dir.path, "Home", GOOD);
        const auto bin = dir.path / "bin";
        const auto empty = dir.path / "empty";
        const auto plain = dir.path / "plain";
        for (const auto& d : { bin, empty, plain })
            std::filesystem::create_directories(d);
        std::ofstream(bin / "mirelock") << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(bin / "mirelock", std::filesystem::perms::owner_all);
        std::ofstream(plain / "mirelock") << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(plain / "mirelock",
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const std::string found = "Found in " + bin.string() + ". Terminals it opens land here.";
        const std::string none = "Install Mirelock to open its terminals in Torvane.";
        const struct {
            std::string path;
            std::vector<std::string> linked; // the clients in links.json
            std::vector<std::string> shown;
            std::vector<std::string> not_shown;
        } cases[] = {
            { empty.string() + ":" + bin.string(), {}, { "Mirelock", found, "Installed" },
                { "Mirelock not found", "Not installed", "Connected" } },
            { empty.string() + ":" + bin.string(), { "mirelock" }, { found, "Connected" },
                { "Installed", "Not installed" } },
            { empty.string() + ":" + bin.string(), { "pellury" }, { found, "Installed" },
                { "Connected" } },
            { plain.string(), {}, { "Mirelock not found", none, "Not installed" },
                { "Connected", "Installed" } },
            { empty.string(), {}, { "Mirelock not found", none, "Not installed" },
                { "Connected", "Installed" } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path + " linked " + std::to_string(c.linked.size()));
            tarvo_state::links::LinkStore store;
            for (const auto& client : c.linked)
                store.apps.push_back({ client, "App " + client, std::string(64, '0'), "Home", 0 });
            ASSERT_TRUE(tarvo_state::links::LinkStore::save(store, dir.path));
            PathSet path(c.path);
            auto win = open(quiet_session());
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            win.click_on("Settings");
            win.click_on("Mirelock");
            ASSERT_TRUE(win.find("mirelock_connection"));
            for (const auto& text : c.shown)
                EXPECT_TRUE(win.find_text(text)) << text;
            for (const auto& text : c.not_shown)
                EXPECT_FALSE(win.find_text(text)) << text;
            EXPECT_TRUE(win.find("mirelock_handoff"));
            EXPECT_EQ(win.find_text("No app is linked. Mirelock links from its Preferences, "
                                    "under Integrations and Terminal hosts.")
                          .has_value(),
                c.linked.empty());
        }
    }

    TEST_F(MirelockPage, AboutNamesThisComputer)
    {
        make_vault(dir.path, "Home", GOOD);
        auto win = open(quiet_session());
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
        });
        win.click_on("Settings");
        win.click_on("About");
        EXPECT_TRUE(win.find_text("THIS COMPUTER"));
        EXPECT_FALSE(win.find_text("THIS MAC"));
    }

} // namespace
} // namespace tarvo_ui::view::testing
