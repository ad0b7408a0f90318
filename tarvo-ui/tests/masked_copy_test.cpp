// A masked field of the window copies and cuts only as its eye button reveals: the password of
// a host or database not saved yet leaves, a saved one's password and a key's passphrase are
// refused while Settings asks for Touch ID (the status line says why, the field keeps its
// text), and with the setting off they leave too.

#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/input_hooks.hpp"

#include <functional>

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
        using Field = std::function<const ui::Entity<components::TextInput>&(const TarvoView&)>;
        void focus(ui::TestView<TarvoView>& win, const Field& field)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>&) {
                v.window->focus(components::input_focus(t.app(), field(v)));
            });
        }
        std::string text_of(ui::TestView<TarvoView>& win, const Field& field)
        {
            return win.read(
                [&](const TarvoView& v) { return components::input_text(t.app(), field(v)); });
        }
        void focus_password(ui::TestView<TarvoView>& win) { focus(win, host_password); }
        static const ui::Entity<components::TextInput>& host_password(const TarvoView& v)
        {
            return v.vault_views.hosts.form.password;
        }
        static const ui::Entity<components::TextInput>& database_password(const TarvoView& v)
        {
            return (*v.vault_views.databases.inputs)[tarvo_state::databases::FormInput::Password];
        }
        static std::optional<std::string> error(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.vault_views.error; });
        }
        std::string password_field(ui::TestView<TarvoView>& win)
        {
            return text_of(win, host_password);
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

    TEST_F(MaskedCopy, ADatabasePasswordAndAKeysPassphraseFollowTheSameRule)
    {
        auto win = open_unlocked();
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_page = vault::VaultPage::Databases;
            cx.notify();
        });
        win.click_on("databases_new");
        win.simulate_input("postgres");
        win.simulate_keystrokes("enter");
        focus(win, database_password);
        win.simulate_input("db-secret");
        select_and_copy(win);
        EXPECT_EQ(clipboard(), std::string("db-secret")) << "a connection not saved yet";

        win.click_on("databases_save");
        win.read([](const TarvoView& v) { ASSERT_TRUE(v.vault_views.databases.selected); });
        win.click_on("databases_inspector_toggle");
        focus(win, database_password);
        select_and_copy(win);
        win.simulate_keystrokes("ctrl-x");
        EXPECT_EQ(clipboard(), std::string("before")) << "a saved connection's password";
        EXPECT_EQ(text_of(win, database_password), "db-secret");
        EXPECT_EQ(error(win), std::optional<std::string>(MASKED_COPY_REFUSED));

        // A key's passphrase: its eye refuses it while the setting is on, and so does Copy.
        win.update([](TarvoView& v, ui::Context<TarvoView>&) { v.vault_views.error.reset(); });
        win.simulate_keystrokes("ctrl-3");
        win.click_on("new_key_menu_button");
        win.click_on("key_menu_generate");
        auto passphrase = [](const TarvoView& v) -> const ui::Entity<components::TextInput>& {
            return v.vault_views.keychain.passphrase;
        };
        focus(win, passphrase);
        win.simulate_input("kc-secret");
        select_and_copy(win);
        EXPECT_EQ(clipboard(), std::string("before"));
        EXPECT_EQ(error(win), std::optional<std::string>(MASKED_COPY_REFUSED_PASSPHRASE));
        win.update(
            [](TarvoView& v, ui::Context<TarvoView>&) { v.session.touch_id_to_reveal = false; });
        focus(win, passphrase);
        select_and_copy(win);
        EXPECT_EQ(clipboard(), std::string("kc-secret"));
    }

} // namespace
} // namespace tarvo_ui::view::testing
