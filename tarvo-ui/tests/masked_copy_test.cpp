// A masked field of the window copies and cuts only as its eye button reveals: the password of
// a host not saved yet leaves, a saved host's password is refused while Settings asks for
// Touch ID (the status line says why, the field keeps its text), and with the setting off it
// leaves too.

#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/input_hooks.hpp"

namespace tarvo_ui::view::testing {
namespace {

    const std::string GOOD = "correct horse";

    class MaskedCopy : public MainViewTest {
    protected:
        ui::TestView<TarvoView> open_unlocked()
        {
            make_vault(dir.path, "Home", GOOD);
            auto win = open(quiet_session());
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            return win;
        }
        void focus_password(ui::TestView<TarvoView>& win)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>&) {
                v.window->focus(
                    components::input_focus(t.app(), v.vault_views.hosts.form.password));
            });
        }
        std::string password_field(ui::TestView<TarvoView>& win)
        {
            return win.read([&](const TarvoView& v) {
                return components::input_text(t.app(), v.vault_views.hosts.form.password);
            });
        }
        static std::optional<std::string> clipboard()
        {
            auto item = ui::clipboard_now();
            return item && item->text ? item->text : std::nullopt;
        }
        /// Ctrl+A and Ctrl+C in the focused field, over a clipboard that held "before".
        static void select_and_copy(ui::TestView<TarvoView>& win)
        {
            ui::write_to_clipboard(ui::ClipboardItem::with_text("before"));
            win.simulate_keystrokes("ctrl-a ctrl-c");
        }
    };

    TEST_F(MaskedCopy, APasswordLeavesItsFieldOnlyAsItsEyeShowsIt)
    {
        auto win = open_unlocked();
        win.simulate_keystrokes("ctrl-shift-h");
        win.simulate_input("10.0.0.9");
        focus_password(win);
        win.simulate_input("s3cret-new");

        // The password of a host not saved yet is the user's own typing.
        select_and_copy(win);
        EXPECT_EQ(clipboard(), std::string("s3cret-new"));

        // Saved, it is the vault's: refused while Touch ID is asked for.
        win.simulate_keystrokes("enter");
        win.read([](const TarvoView& v) { ASSERT_TRUE(v.vault_views.hosts.draft); });
        win.read([](const TarvoView& v) { ASSERT_TRUE(v.vault_views.hosts.draft->id); });
        win.simulate_keystrokes("ctrl-i");
        focus_password(win);
        select_and_copy(win);
        EXPECT_EQ(clipboard(), std::string("before"));
        win.read([](const TarvoView& v) { EXPECT_EQ(v.vault_views.error, MASKED_COPY_REFUSED); });
        win.simulate_keystrokes("ctrl-x");
        EXPECT_EQ(password_field(win), "s3cret-new") << "a refused Cut removed the password";
        EXPECT_EQ(clipboard(), std::string("before"));

        // With the setting off it leaves, as the eye shows it.
        win.update(
            [](TarvoView& v, ui::Context<TarvoView>&) { v.session.touch_id_to_reveal = false; });
        focus_password(win);
        select_and_copy(win);
        EXPECT_EQ(clipboard(), std::string("s3cret-new"));
    }

} // namespace
} // namespace tarvo_ui::view::testing
