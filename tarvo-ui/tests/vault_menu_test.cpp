// The vault menu over the real main view in the headless window: its tiles, opened folded with
// one profile and unfolded with two, a switch to another profile's unlock screen (which takes
// the status line of the vault left with it), the open vault's own row, Lock vault, New vault,
// Security, and the catcher. Screenshots in both themes.

#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/overlay_window.hpp"
#include "tarvo-ui/view/vault_menu/vault_menu.hpp"
#include "tarvo-ui/view/vault_window.hpp"

namespace tarvo_ui::view::testing {
namespace {

    const std::string GOOD = "correct horse";

    class VaultMenu : public MainViewTest, public ::testing::WithParamInterface<bool> {
    protected:
        ui::TestView<TarvoView> open_unlocked(bool dark)
        {
            make_vault(dir.path, "Home", GOOD);
            UiSession s = quiet_session();
            s.window_theme = dark ? "dark" : "light";
            auto win = open(s, std::nullopt, { 1200, 800 });
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            t.run_until_parked();
            return win;
        }
        static bool is_open(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.vault_menu.has_value(); });
        }
        static bool expanded(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.vault_menu->expanded; });
        }
        void reopen(ui::TestView<TarvoView>& win)
        {
            win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            t.run_until_parked();
            ASSERT_TRUE(win.read([](const TarvoView& v) { return v.vault.has_value(); }));
        }
    };

    TEST_P(VaultMenu, FoldsListsSwitchesLocksAndCreates)
    {
        const std::string tag = GetParam() ? "dark" : "light";
        auto win = open_unlocked(GetParam());

        // One profile: folded; the current row unfolds the list with the open row marked.
        win.click_on("vault_chip");
        t.run_until_parked();
        ASSERT_TRUE(is_open(win));
        EXPECT_FALSE(expanded(win));
        EXPECT_TRUE(win.find_text("0 hosts \u00B7 Only you"));
        win.click_on("vault_menu_current");
        t.run_until_parked();
        EXPECT_TRUE(expanded(win));
        EXPECT_TRUE(win.find_text("Open \u00B7 0 hosts"));
        // The open vault's own row only closes the menu.
        win.click_on("vault_menu_vault#0");
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
        EXPECT_TRUE(win.read([](const TarvoView& v) { return v.vault.has_value(); }));

        // Two profiles: unfolded from the start; the shortcut opens it.
        make_vault(dir.path, "Work", GOOD);
        win.simulate_keystrokes("ctrl-alt-shift-v");
        t.run_until_parked();
        ASSERT_TRUE(is_open(win));
        EXPECT_TRUE(expanded(win));
        EXPECT_TRUE(win.find_text("Locked \u00B7 asks for its password"));
        t.run_until_parked();
        win.save_png(output_dir() / ("vault_menu_" + tag + ".png"));
        // A press in the panel keeps it; Escape closes it; so does a press outside.
        auto panel = win.bounds_of("vault_menu_panel");
        win.click_at({ panel.origin.x + 5, panel.origin.y + 5 });
        t.run_until_parked();
        EXPECT_TRUE(is_open(win));
        win.simulate_keystrokes("escape");
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
        win.simulate_keystrokes("ctrl-alt-shift-v");
        t.run_until_parked();
        win.click_at({ 300, 600 });
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));

        // Security: the Settings page.
        win.simulate_keystrokes("ctrl-alt-shift-v");
        t.run_until_parked();
        win.click_on("vault_menu_security");
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.view, MainView::vault());
            EXPECT_EQ(v.vault_page, VaultPage::Settings);
            EXPECT_EQ(v.vault_views.settings.page, vault::settings::SettingsPage::Security);
        });

        // Another profile, with nothing live: that profile's unlock screen.
        win.simulate_keystrokes("ctrl-alt-shift-v");
        t.run_until_parked();
        win.click_on("vault_menu_vault#1");
        t.run_until_parked();
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(v.vault.has_value());
            ASSERT_TRUE(v.unlock.has_value());
            EXPECT_EQ(v.unlock->selected, std::optional<std::string>("Work"));
            EXPECT_FALSE(v.vault_menu.has_value());
        });

        // Lock vault: the same profile's unlock screen.
        reopen(win);
        win.simulate_keystrokes("ctrl-alt-shift-v");
        t.run_until_parked();
        win.click_on("vault_menu_lock");
        t.run_until_parked();
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(v.vault.has_value());
            ASSERT_TRUE(v.unlock.has_value());
            EXPECT_EQ(v.unlock->selected, std::optional<std::string>("Home"));
            EXPECT_FALSE(v.unlock->creating);
        });
        // While locked the menu draws nothing.
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_overlays(v, *v.window, cx, [](ViewOverlays& o) { vault_menu::toggle(o); });
        });
        t.run_until_parked();
        EXPECT_FALSE(win.find("vault_menu_panel"));
        win.update([](TarvoView& v, ui::Context<TarvoView>&) { v.vault_menu.reset(); });

        // New vault: the unlock screen in create mode.
        reopen(win);
        win.simulate_keystrokes("ctrl-alt-shift-v");
        t.run_until_parked();
        win.click_on("vault_menu_new");
        t.run_until_parked();
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(v.vault.has_value());
            ASSERT_TRUE(v.unlock.has_value());
            EXPECT_TRUE(v.unlock->creating);
        });
    }

    // The status line belongs to the vault that raised it: switching to another vault leaves
    // neither the notice nor the error of the one left behind in the status bar, nor do they
    // come back over the next vault.
    TEST_P(VaultMenu, SwitchingVaultsClearsTheStatusLineOfTheVaultLeft)
    {
        auto win = open_unlocked(GetParam());
        make_vault(dir.path, "Work", GOOD);
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            ViewVault page(v, *v.window, cx);
            page.set_notice("Saved host-in-home.");
        });
        t.run_until_parked();
        ASSERT_TRUE(win.find_text("Saved host-in-home.")) << "the status bar shows the notice";
        win.simulate_keystrokes("ctrl-alt-shift-v");
        t.run_until_parked();
        win.click_on("vault_menu_vault#1");
        t.run_until_parked();
        EXPECT_FALSE(win.find_text("Saved host-in-home.")) << "not over the unlock screen";
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.start_unlock("Work", tarvo_base::SecretString(GOOD), false, cx);
        });
        t.run_until_parked();
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.vault);
            EXPECT_EQ(v.vault->profile, "Work");
            EXPECT_FALSE(v.vault_views.notice);
            EXPECT_FALSE(v.vault_views.error);
        });
        EXPECT_FALSE(win.find_text("Saved host-in-home.")) << "nor over the vault switched to";
    }

    INSTANTIATE_TEST_SUITE_P(Themes, VaultMenu, ::testing::Bool());

} // namespace
} // namespace tarvo_ui::view::testing
