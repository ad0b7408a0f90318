// Settings from the keyboard alone in the headless window, over a real vault: Ctrl+, opens the
// page; Tab walks the navigation and then each control of the page in reading order, the focus
// ring standing around the control it is on; Up and Down move within the navigation and Left
// and Right within a choice; Return or Space acts. The terminal's size, the cursor, the window's
// theme and the idle lock change that way, each in session.json. Return in the Change password
// form's fields does not submit it.

#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/look.hpp"

#include <QColor>
#include <QImage>

#include <fstream>
#include <sstream>

namespace tarvo_ui::view::testing {
namespace {

    namespace sp = tarvo_state::settings_page;
    using sp::SettingsPage;
    const std::string GOOD = "correct horse";

    class SettingsKeys : public MainViewTest {
    protected:
        ui::TestView<TarvoView> open_unlocked()
        {
            auto win = MainViewTest::open_unlocked(GOOD);
            t.run_until_parked();
            return win;
        }
        /// Whether the focus ring stands around the element: its colour just outside the left
        /// edge of the element's box.
        bool ringed(ui::TestView<TarvoView>& win, std::string_view id)
        {
            t.run_until_parked();
            const auto box = win.find(id);
            if (!box)
                return false;
            const auto ring = win.read([](const TarvoView& v) {
                return components::col(theme::tints(v.theme).accent_outline);
            });
            const QImage image = win.window().render_image();
            const ui::Rgba rgb = ui::to_rgba(ring);
            const QColor want = QColor::fromRgbF(rgb.r, rgb.g, rgb.b);
            const QColor got
                = image.pixelColor(int(std::floor(box->left())) - 1, int(box->center().y));
            return std::abs(got.red() - want.red()) <= 3
                && std::abs(got.green() - want.green()) <= 3
                && std::abs(got.blue() - want.blue()) <= 3;
        }
        /// Tab, at most `bound` times, until the ring stands around `id`; the number of Tabs.
        int tab_to(ui::TestView<TarvoView>& win, std::string_view id, int bound = 60)
        {
            for (int n = 1; n <= bound; ++n) {
                win.simulate_keystrokes("tab");
                if (ringed(win, id))
                    return n;
            }
            return -1;
        }
        static SettingsPage page(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.vault_views.settings.page; });
        }
        /// What session.json on disk holds.
        UiSession saved() const
        {
            std::ifstream in(dir.path / "session.json");
            std::stringstream text;
            text << in.rdbuf();
            auto read = tarvo_state::session::from_text(text.str());
            EXPECT_TRUE(read.has_value());
            return read ? *read : UiSession {};
        }
    };

    TEST_F(SettingsKeys, TabWalksEveryControlInReadingOrderAndKeysChangeWhatIsSaved)
    {
        auto win = open_unlocked();
        win.simulate_keystrokes("ctrl-,");
        t.run_until_parked();
        win.read([](const TarvoView& v) { EXPECT_EQ(v.vault_page, VaultPage::Settings); });

        // The navigation first, one entry per Tab; Down moves along it, Return shows the page.
        ASSERT_GT(tab_to(win, "Appearance"), 0) << "Tab reaches the navigation";
        win.simulate_keystrokes("tab");
        EXPECT_TRUE(ringed(win, "Terminal & themes"));
        win.simulate_keystrokes("up");
        EXPECT_TRUE(ringed(win, "Appearance"));
        win.simulate_keystrokes("down enter");
        t.run_until_parked();
        EXPECT_EQ(page(win), SettingsPage::Terminal);
        win.save_png(output_dir() / "settings_keys_nav_dark.png");

        // On from the navigation: its entries below, then the page's controls as they read.
        const std::vector<std::string> order = { "Workspaces", "Snippet sorting", "Mirelock",
            "Shortcuts", "Security", "Devices", "Updates", "About", "terminal_font",
            "font_size_down", "font_size_up", "cursor_shape/segment#0", "cursor_shape/segment#1" };
        for (const auto& id : order) {
            SCOPED_TRACE(id);
            win.simulate_keystrokes("tab");
            EXPECT_TRUE(ringed(win, id));
        }
        win.simulate_keystrokes("shift-tab shift-tab");
        EXPECT_TRUE(ringed(win, "font_size_up")) << "Shift+Tab goes back";
        win.save_png(output_dir() / "settings_keys_size_dark.png");
        win.simulate_keystrokes("space enter");
        t.run_until_parked();
        EXPECT_EQ(saved().terminal_font_size, 15.0F) << "13 px, two steps up";
        // Right moves within the cursor's choice; Space picks the shape.
        win.simulate_keystrokes("tab right right");
        EXPECT_TRUE(ringed(win, "cursor_shape/segment#2"));
        win.simulate_keystrokes("right");
        EXPECT_TRUE(ringed(win, "cursor_shape/segment#0")) << "round the choice";
        win.simulate_keystrokes("left space");
        t.run_until_parked();
        EXPECT_EQ(saved().cursor, tarvo_state::session::CursorShape::underline);

        // The window's theme on Appearance: Shift+Tab back into the navigation.
        ASSERT_GT(tab_to(win, "Appearance"), 0);
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        EXPECT_EQ(page(win), SettingsPage::Appearance);
        ASSERT_GT(tab_to(win, "window_theme/segment#0"), 0);
        win.simulate_keystrokes("right");
        EXPECT_TRUE(ringed(win, "window_theme/segment#1"));
        win.simulate_keystrokes("space");
        t.run_until_parked();
        EXPECT_EQ(saved().window_theme, "light");
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.theme.dark); });

        // The idle lock on Security.
        ASSERT_GT(tab_to(win, "Security"), 0);
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        EXPECT_EQ(page(win), SettingsPage::Security);
        ASSERT_GT(tab_to(win, "lock_after/segment#0"), 0);
        const auto intervals = sp::lock_intervals();
        ASSERT_GE(intervals.size(), 3U);
        win.simulate_keystrokes("right right enter");
        t.run_until_parked();
        EXPECT_EQ(saved().lock_after_minutes, intervals[2].value);
        win.save_png(output_dir() / "settings_keys_security_light.png");
    }

    // The Change password form is submitted by its button only: Return in any of its three
    // fields starts nothing and shows nothing.
    TEST_F(SettingsKeys, ReturnInThePasswordFieldsDoesNotSubmitTheForm)
    {
        auto win = open_unlocked();
        win.simulate_keystrokes("ctrl-,");
        t.run_until_parked();
        win.click_on("Security");
        t.run_until_parked();
        win.click_on("change_password_toggle");
        t.run_until_parked();
        auto password = [&] {
            return win.read([](const TarvoView& v) { return v.vault_views.settings.password; });
        };
        for (const char* field :
            { "change_password_current", "change_password_new", "change_password_confirm" }) {
            SCOPED_TRACE(field);
            win.click_on(field);
            win.simulate_input("short");
            win.simulate_keystrokes("enter");
            t.run_until_parked();
            const auto pw = password();
            EXPECT_FALSE(pw.busy);
            EXPECT_EQ(pw.error, std::nullopt);
            EXPECT_TRUE(pw.open);
        }
        win.click_on("change_password_submit");
        t.run_until_parked();
        EXPECT_EQ(password().error, "Use at least 8 characters for the new password.");
    }

} // namespace
} // namespace tarvo_ui::view::testing
