// Settings › Mirelock says whether Mirelock is installed, as the window found it on PATH when it
// opened: a stand-in `mirelock` file in a folder of PATH is found, and without one the page says
// it is not installed. The hand-off switches and the linked apps show either way.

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

    TEST_F(MirelockPage, ItSaysWhetherMirelockIsOnThePath)
    {
        make_vault(dir.path, "Home", GOOD);
        const auto bin = dir.path / "bin";
        const auto empty = dir.path / "empty";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(empty);
        std::ofstream(bin / "mirelock") << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(bin / "mirelock", std::filesystem::perms::owner_all);
        const struct {
            std::string path;
            std::vector<std::string> shown;
            std::vector<std::string> not_shown;
        } cases[] = {
            { empty.string() + ":" + bin.string(),
                { "Mirelock", "Found in " + bin.string() + ". Terminals it opens land here.",
                    "Connected" },
                { "Mirelock not found", "Not installed" } },
            { empty.string(),
                { "Mirelock not found", "Install Mirelock to open its terminals in Torvane.",
                    "Not installed" },
                { "Connected" } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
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
            EXPECT_TRUE(win.find_text("No app is linked. Mirelock links from its Preferences, "
                                      "under Integrations and Terminal hosts."));
        }
    }

} // namespace
} // namespace tarvo_ui::view::testing
