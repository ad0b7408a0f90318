// The theme preview of the Settings page: the prompt's coloured pieces, the sample names without
// a vault, and a vault whose hosts give the names and the right pane's theme; and the note of a
// system-wide shortcut on its row.

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/global_hotkey/hotkeys.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/vault/settings/render.hpp"

namespace tarvo_ui::view::testing {
namespace {

    namespace st = tarvo_ui::view::vault::settings;
    namespace model = tarvo_core::model;
    // The vault is made and unlocked with this same password, so both uses have to go through one
    // constant.
    const std::string GOOD = "correct horse";

    TEST(ThemePreview, PromptSegments)
    {
        const auto& theme = tarvo_state::terminal_themes::themes().front();
        // An empty command still yields the fourth piece, "$ " with its trailing blank, so a pane
        // with nothing typed shows a bare prompt. With "uptime" the command is joined to that same
        // piece, giving "$ uptime".
        auto pieces = st::prompt_segments(theme, "u@h", "");
        ASSERT_EQ(pieces.size(), 4U);
        EXPECT_EQ(pieces[3].first, "$ ");
        EXPECT_EQ(st::prompt_segments(theme, "u@h", "uptime")[3].first, "$ uptime");
    }

    class PreviewPage : public MainViewTest {
    protected:
        // The vault has to be on disk before start_unlock names it, and the Settings click comes
        // last because it needs the unlocked view. A test that wants app state in place at the
        // first drawing sets it before this call.
        ui::TestView<TarvoView> open_settings()
        {
            make_vault(dir.path, "Home", GOOD);
            auto win = open(quiet_session());
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            win.click_on("Settings");
            return win;
        }
    };

    TEST_F(PreviewPage, AnEmptyVaultShowsTheSamplesAndAThemedHostTakesTheRightPane)
    {
        auto win = open_settings();
        ASSERT_TRUE(win.find("theme_preview"));
        for (const char* text : { "Home Servers", "Deploy", "Local", "Microserver", "MI",
                 "ubuntu@local", "$ uptime", "pelvor@microserver", "$ docker ps",
                 "Live preview. Both panes use your default theme until a host sets its own in "
                 "its details." })
            EXPECT_TRUE(win.find_text(text)) << text;

        const auto& other = tarvo_state::terminal_themes::themes().back();
        // The hosts are written straight into the vault, behind the view's back, so
        // reload_vault_data has to follow before the new rows are looked for.
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            model::Host plain;
            plain.id = model::HostId::new_v4();
            plain.name = "Web Server 01";
            plain.addr = "10.0.0.1";
            plain.user = "deploy";
            // The copy brings along the address, user and id of the first host, so the id is made
            // anew and the user is cleared below.
            model::Host themed = plain;
            themed.id = model::HostId::new_v4();
            themed.name = "nas";
            themed.user = "";
            themed.theme = std::string(other.id);
            ASSERT_TRUE(model::insert_host(*v.vault->vault, plain));
            ASSERT_TRUE(model::insert_host(*v.vault->vault, themed));
            v.reload_vault_data(cx);
        });
        for (const char* text : { "Web Server 01", "deploy@01", "nas", "NA", "pelvor@nas",
                 "Live preview. The left pane uses your default theme; nas keeps the theme set "
                 "on its host." })
            EXPECT_TRUE(win.find_text(text)) << text;
        EXPECT_TRUE(win.find_text(std::string(other.name) + " \u00B7 host theme"));
        win.save_png(output_dir() / "settings_theme_preview.png");
    }

    // A system-wide chord that could not be registered says why on its row.
    TEST_F(PreviewPage, AShortcutRowShowsWhyItsSystemWideChordIsNotActive)
    {
        // The note is stored under the shortcut's id before the window opens, so the page finds it
        // when it is first drawn. The quick-connect row gets no note here and must have no such
        // element.
        t.app().default_global<tarvo_ui::global_hotkey::Hotkeys>().notes["show-app"]
            = tarvo_ui::global_hotkey::NOT_AVAILABLE;
        auto win = open_settings();
        win.click_on("Shortcuts");
        ASSERT_TRUE(win.find("shortcut_system_show-app"));
        EXPECT_TRUE(win.find_text("Not available on this desktop"));
        EXPECT_FALSE(win.find("shortcut_system_quick-connect"));
    }

} // namespace
} // namespace tarvo_ui::view::testing
