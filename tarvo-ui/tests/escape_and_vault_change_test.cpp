// Escape and vault changes in a window: Escape closes the Settings page's terminal font menu and
// ends the editing of a Files pane's folder path when the focus is elsewhere; a place picker's
// close button gives the keys to its pane; a change of the vault's contents closes the Files
// panes' place pickers, whose cards came from the old contents.

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"

namespace tarvo_ui::view::testing {
namespace {

    const std::string GOOD = "correct horse";

    class EscapeAndVaultChange : public MainViewTest {
    protected:
        ui::TestView<TarvoView> open_unlocked() { return MainViewTest::open_unlocked(GOOD); }
    };

    TEST_F(EscapeAndVaultChange, EscapeClosesTheTerminalFontMenu)
    {
        auto win = open_unlocked();
        win.click_on("Settings");
        win.click_on("Terminal & themes");
        win.click_on("terminal_font");
        ASSERT_TRUE(win.find("terminal_font_menu"));
        win.simulate_keystrokes("escape");
        EXPECT_FALSE(win.find("terminal_font_menu"));
        EXPECT_TRUE(win.find("terminal_font")) << "the page stays";
    }

    TEST_F(EscapeAndVaultChange, EscapeEndsTheEditingOfAFolderPathLeftForTheOtherPane)
    {
        auto win = open_unlocked();
        win.click_on("sftp_tab");
        win.click_on("sftp_path#0");
        win.read(
            [](const TarvoView& v) { EXPECT_TRUE(v.vault_views.sftp.panes[0].s.editing_path); });
        // The other pane takes the focus; the typed path stays open in the left one.
        win.click_on("sftp_pane#1");
        win.read(
            [](const TarvoView& v) { EXPECT_TRUE(v.vault_views.sftp.panes[0].s.editing_path); });
        win.simulate_keystrokes("escape");
        win.read(
            [](const TarvoView& v) { EXPECT_FALSE(v.vault_views.sftp.panes[0].s.editing_path); });
    }

    // The place picker opened over a place and closed by its button gives the keys to its pane;
    // opened again, it still holds the search typed before.
    TEST_F(EscapeAndVaultChange, ThePlacePickerClosedByItsButtonGivesTheKeysToItsPane)
    {
        auto win = open_unlocked();
        win.click_on("sftp_tab");
        win.click_on("sftp_source#0");
        ASSERT_TRUE(win.find("sftp_picker_close#0"));
        win.simulate_input("thi");
        win.click_on("sftp_picker_close#0");
        win.read([&](const TarvoView& v) {
            EXPECT_FALSE(v.vault_views.sftp.panes[0].s.picker_open);
            EXPECT_TRUE(win.window().is_focused(v.vault_views.sftp.panes[0].focus));
        });
        win.click_on("sftp_source#0");
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(
                components::input_text(t.app(), v.vault_views.sftp.panes[0].inputs->search), "thi");
        });
    }

    TEST_F(EscapeAndVaultChange, AVaultChangeClosesThePlacePickers)
    {
        auto win = open_unlocked();
        win.click_on("sftp_tab");
        win.click_on("sftp_source#1");
        ASSERT_TRUE(win.find("sftp_picker#1"));
        // A host saved in the vault, as any page save does: the picker's cards are stale.
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            tarvo_core::model::Host h;
            h.id = tarvo_core::model::HostId::new_v4();
            h.name = "web";
            h.addr = "10.0.0.5";
            h.port = 22;
            ASSERT_TRUE(tarvo_core::model::insert_host(*v.vault->vault, h).has_value());
            v.reload_vault_data(cx);
            v.vault_views.vault_changed();
            cx.notify();
        });
        win.read(
            [](const TarvoView& v) { EXPECT_FALSE(v.vault_views.sftp.panes[1].s.picker_open); });
    }

} // namespace
} // namespace tarvo_ui::view::testing
