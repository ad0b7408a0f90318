// The key map and the application menus built by rebind_all_keys, and the application actions.

#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/shortcuts/keys.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/startup/startup.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "ui/testing/test_app.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_ui;
namespace fs = std::filesystem;

// Checks key lookups and menu contents on a fresh TestApp with a headless platform and a shortcuts
// folder private to the process. rebind_all_keys fills both the key map and the AppMenus global;
// the tests then ask bound() which action a chord reaches and read the menus by position. Changed
// shortcuts go in through shortcuts::apply, and the same lookups show the result. The last test
// dispatches actions directly and watches the platform for a quit request.
class KeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at once apart; clearing the folder first
        // drops what an earlier process with the same id left.
        dir_ = fs::temp_directory_path() / ("tvkeys-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        app().set_global(shortcuts::ShortcutsHome { dir_ });
        platform_ = std::make_shared<windows::HeadlessPlatform>();
        windows::set_platform(app(), platform_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    ui::App& app() { return t_.app(); }
    std::string bound(std::string_view chord, std::vector<std::string> context = {})
    {
        // No match becomes an empty string, so "" in an expectation means the chord is unbound in
        // that context. The chord must parse, as the result is dereferenced unchecked.
        auto* a = app().keymap().match(*ui::Keystroke::parse(chord), context);
        return a ? std::string(a->name()) : std::string();
    }
    fs::path dir_;
    ui::TestApp t_;
    std::shared_ptr<windows::HeadlessPlatform> platform_;
};

TEST_F(KeysTest, DefaultBindingsAndMenus)
{
    rebind_all_keys(app());
    struct Case {
        std::string_view chord, action;
    };
    for (auto c :
        { Case { "ctrl-shift-t", "torvane::NewTab" }, Case { "ctrl-shift-w", "torvane::CloseTab" },
            Case { "ctrl-shift-q", "torvane::Quit" }, Case { "ctrl-shift-n", "torvane::NewWindow" },
            Case { "ctrl-alt-shift-w", "torvane::CloseWindow" },
            Case { "cmd-h", "torvane::HideApp" }, Case { "cmd-alt-h", "torvane::HideOthers" },
            Case { "ctrl-shift-p", "" }, Case { "ctrl-=", "" } })
        EXPECT_EQ(bound(c.chord), c.action) << c.chord;

    // 49 text-input keys, two fixed application keys, five window actions.
    EXPECT_EQ(app().keymap().size(), 56u);
    // The same chord depends on the context: ctrl-a selects all in a text input and is unbound in
    // a terminal.
    EXPECT_EQ(bound("ctrl-a", { "TextInput" }), "text_input::SelectAll");
    EXPECT_EQ(bound("ctrl-a", { "Terminal" }), "");
    EXPECT_EQ(bound("alt-backspace", { "TextInput" }), "text_input::DeleteWordLeft");
    EXPECT_EQ(bound("ctrl-backspace", { "TextInput" }), "text_input::DeleteWordLeft");
    EXPECT_EQ(bound("cmd-shift-z", { "TextInput" }), "text_input::Redo");

    const auto& menus = app().global<AppMenus>().menus;
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[0].name, "Torvane");
    EXPECT_EQ(menus[0].items.back().name, "Quit Torvane");
    EXPECT_TRUE(menus[0].items[3].separator());
    EXPECT_EQ(menus[1].items[0].name, "New Local Terminal");
    EXPECT_EQ(menus[1].items[0].action, "torvane::NewTab");
    EXPECT_EQ(menus[2].items[6].action, "text_input::SelectAll");
    EXPECT_EQ(menus[2].items[6].os_action, "selectAll");
    EXPECT_FALSE(menus[1].items[0].os_action);
}

TEST_F(KeysTest, RebindingStartsFromAnEmptyKeyMap)
{
    rebind_all_keys(app());
    // Compared as a count: a second call that appended would give 112 bindings instead of 56.
    auto once = app().keymap().size();
    rebind_all_keys(app());
    EXPECT_EQ(app().keymap().size(), once);

    auto next = shortcuts::overrides(app());
    // No value unbinds an action, while a chord replaces its default. Quit loses its key and
    // new-tab only moves, so 56 bindings become 55.
    next.set("quit", std::nullopt);
    next.set("new-tab", "ctrl-alt-t");
    shortcuts::apply(app(), next);
    EXPECT_EQ(bound("ctrl-shift-q"), "");
    EXPECT_EQ(bound("ctrl-alt-t"), "torvane::NewTab");
    EXPECT_EQ(bound("ctrl-shift-t"), "");
    EXPECT_EQ(app().keymap().size(), once - 1);
    // The menu still dispatches what no key does.
    EXPECT_EQ(app().global<AppMenus>().menus[0].items[4].action, "torvane::Quit");
}

TEST_F(KeysTest, ApplicationActions)
{
    tarvo_ui::startup::install_app_menu(app());
    // Built by name with any argument ignored; equal to itself only.
    auto quit = ui::ActionRegistry::build("torvane::Quit");
    ASSERT_TRUE(quit);
    EXPECT_TRUE(quit->equals(torvane::Quit {}));
    EXPECT_FALSE(quit->equals(torvane::ShowAll {}));

    bool hook_ran = false;
    platform_->on_app_quit([&](ui::App&) { hook_ran = true; });
    // Hiding goes first to show that an action other than Quit requests no quit.
    EXPECT_TRUE(app().dispatch_app_action(torvane::HideApp {}));
    EXPECT_FALSE(platform_->quit_requested());
    EXPECT_TRUE(app().dispatch_app_action(*quit));
    EXPECT_TRUE(platform_->quit_requested());
    EXPECT_TRUE(hook_ran);
}

} // namespace
