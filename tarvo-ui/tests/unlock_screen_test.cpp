// The unlock screen and the unlock and create flow on a headless window over real vault files.

#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-state/app/session.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"

#include <fstream>

namespace tarvo_ui::view::testing {
namespace {

    const std::string GOOD = "correct horse";

    // Adds nothing to the base fixture; it gives these tests a suite name of their own.
    class UnlockScreen : public MainViewTest { };

    TEST_F(UnlockScreen, FirstStartShowsTheCreateVaultCard)
    {
        // The data directory holds no vault yet, which is what puts the screen in create mode.
        auto win = open(quiet_session());
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.unlock.has_value());
            EXPECT_TRUE(v.unlock->creating);
            EXPECT_TRUE(v.unlock->vaults.empty());
            EXPECT_FALSE(v.vault.has_value());
        });
        EXPECT_TRUE(win.find_text("Create a vault to keep hosts, keys and snippets in."));
        EXPECT_TRUE(win.find_text("NAME"));
        // The name field comes filled with this default, so a first vault can be made by typing
        // just the password twice.
        EXPECT_TRUE(win.find_text("Personal"));
        EXPECT_TRUE(win.find_text("PASSWORD"));
        EXPECT_TRUE(win.find_text("CONFIRM"));
        EXPECT_TRUE(win.find_text("Create vault"));
        EXPECT_FALSE(win.find("unlock_mode")) << "no mode button without vaults";
        EXPECT_EQ(win.bounds_of("unlock_card").size.width, 420.0F);
    }

    // A window shorter than the card (a small screen at a large scale): the card keeps its
    // height and scrolls, no field is drawn over another, and Tab brings each into view.
    TEST_F(UnlockScreen, AWindowShorterThanTheCardScrollsItWhole)
    {
        auto win = open(quiet_session(), std::nullopt, { 960, 400 });
        // Listed from top to bottom as they stand on the card, because the loop compares each row
        // with the one before it.
        const char* rows[] = { "unlock_name", "unlock_password", "unlock_confirm", "unlock_keep",
            "unlock_primary" };
        for (std::size_t i = 1; i < std::size(rows); ++i)
            EXPECT_GE(win.bounds_of(rows[i]).top(), win.bounds_of(rows[i - 1]).bottom())
                << rows[i] << " overlaps " << rows[i - 1];
        // The visible area is measured before scrolling. The card must be taller than it,
        // otherwise the checks below would pass without any scrolling.
        const ui::Bounds room = win.bounds_of("unlock_screen");
        EXPECT_GT(win.bounds_of("unlock_card").size.height, room.size.height);
        EXPECT_GE(win.bounds_of("unlock_name").top(), room.top()) << "the top shows first";
        // The button starts below the visible edge, so finding it inside after the Tab presses
        // proves that moving the focus scrolled the card.
        EXPECT_GT(win.bounds_of("unlock_primary").bottom(), room.bottom());
        win.save_png(output_dir() / "unlock_short_window.png");
        // Name, password, confirmation, keep unlocked, then the primary button.
        win.simulate_keystrokes("tab tab tab tab");
        const ui::Bounds primary = win.bounds_of("unlock_primary");
        EXPECT_GE(primary.top(), room.top());
        EXPECT_LE(primary.bottom(), room.bottom()) << "brought into view with the focus";
    }

    TEST_F(UnlockScreen, CreateValidationRefusesInOrderAndKeepsTheTexts)
    {
        struct Case {
            std::string name, password, confirm, error;
        };
        // Each row breaks one rule, except the 14-byte one, which breaks two: it is too short and
        // its confirmation differs. The length error must win there, so length is checked before
        // the match. A count of bytes would have let that password through to the mismatch
        // message.
        const Case cases[] = {
            { "   ", "longenough", "longenough", "profile name cannot be empty" },
            { "bad name", "longenough", "longenough",
                "profile name may only contain letters, numbers, '-' and '_'" },
            { "Home", "short77", "short77", "Use at least 8 characters." },
            // Seven characters that take 14 bytes are still seven.
            { "Home", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", "x",
                "Use at least 8 characters." },
            { "Home", "longenough", "longenougH", "The passwords do not match." },
        };
        // One window serves all the cases, so each refusal must also leave the screen ready for
        // the next attempt.
        auto win = open(quiet_session());
        for (const Case& c : cases) {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                components::set_input_text(cx, v.unlock->name_input, c.name);
                components::set_input_text(cx, v.unlock->password_input, c.password);
                components::set_input_text(cx, v.unlock->confirm_input, c.confirm);
            });
            win.click_on("unlock_primary");
            win.read([&](const TarvoView& v) {
                ASSERT_TRUE(v.unlock.has_value());
                EXPECT_EQ(v.unlock->error, c.error) << c.name << " / " << c.password;
                EXPECT_FALSE(v.unlock->busy);
            });
            EXPECT_TRUE(win.find_text(c.error));
            // The name field keeps the exact text, even the three spaces that were refused as
            // empty.
            win.read([&](const TarvoView& v) {
                EXPECT_EQ(components::input_text(t.app(), v.unlock->name_input), c.name);
            });
        }
        // Validation runs before anything touches the disk, so not even the profiles directory may
        // appear.
        EXPECT_FALSE(std::filesystem::exists(dir.path / "profiles")) << "nothing was created";
    }

    // The password is five letters and three spaces, exactly the minimum of eight characters. It
    // is accepted only if the spaces count; trimmed to "eight" it would be refused as too short.
    TEST_F(UnlockScreen, TypedPasswordCreatesAVaultAndShowsTheVaultFrame)
    {
        auto win = open(quiet_session());
        // The password input has the focus from the start.
        win.simulate_input("eight   ");
        type_into(win, "unlock_confirm", "eight   ");
        win.simulate_keystrokes("enter");
        // Creating also opens the vault: the unlock state is gone, and the core and the vault page
        // are in place without a second password prompt.
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(v.unlock.has_value());
            ASSERT_TRUE(v.vault.has_value());
            EXPECT_EQ(v.vault->profile, "Personal");
            EXPECT_TRUE(v.core.has_value());
            EXPECT_EQ(v.core_profile, "Personal");
            EXPECT_EQ(v.view, MainView::vault());
            EXPECT_EQ(v.vault_page, VaultPage::Hosts);
            EXPECT_EQ(v.session.last_profile, "Personal");
        });
        EXPECT_TRUE(std::filesystem::exists(dir.path / "profiles" / "Personal.torvane"));
        EXPECT_TRUE(win.find("vault_sidebar"));
        EXPECT_EQ(win.bounds_of("vault_sidebar").size.width, 212.0F);
        // Read back from the saved session, which shows that the profile name was written out and
        // not just set in the view.
        EXPECT_EQ(tarvo_state::session::load().last_profile, "Personal");
    }

    TEST_F(UnlockScreen, CreatingAnExistingNameStaysInCreateModeWithTheVaultText)
    {
        make_vault(dir.path, "Home", GOOD);
        auto win = open(quiet_session());
        // With a vault present the screen starts in unlock mode, so the test has to switch to
        // create mode first.
        win.click_on("unlock_mode");
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            // The name is trimmed before use: " Home " must collide with the existing "Home"
            // instead of failing the check for allowed characters.
            components::set_input_text(cx, v.unlock->name_input, " Home ");
            components::set_input_text(cx, v.unlock->password_input, GOOD);
            components::set_input_text(cx, v.unlock->confirm_input, GOOD);
        });
        win.click_on("unlock_primary");
        auto path = *tarvo_core::vault::profile_path(dir.path, "Home");
        win.read([&](const TarvoView& v) {
            ASSERT_TRUE(v.unlock.has_value());
            EXPECT_TRUE(v.unlock->creating);
            // This text comes from the vault layer with the full path, unlike the validation
            // messages, which are decided before the file is looked at.
            EXPECT_EQ(v.unlock->error, "a profile already exists at " + path.string());
        });
    }

    TEST_F(UnlockScreen, WrongPasswordShowsTheSentenceAndStays)
    {
        make_vault(dir.path, "Home", GOOD);
        auto win = open(quiet_session());
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.unlock.has_value());
            EXPECT_FALSE(v.unlock->creating);
            // The session names no vault the test relies on; the one vault there is gets selected
            // by itself.
            EXPECT_EQ(v.unlock->selected, "Home");
        });
        EXPECT_TRUE(win.find_text("Unlock your vault."));
        win.simulate_input("not the password");
        win.click_on("unlock_primary");
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.unlock.has_value());
            EXPECT_FALSE(v.vault.has_value());
            EXPECT_FALSE(v.unlock->busy);
            EXPECT_EQ(v.unlock->error, "That password does not open this vault.");
        });
        EXPECT_TRUE(win.find_text("That password does not open this vault."));
        // The typed password stays in its field, to be corrected.
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(
                components::input_text(t.app(), v.unlock->password_input), "not the password");
        });
        // Escape in the input clears the line and nothing else.
        win.simulate_input(" again");
        win.simulate_keystrokes("escape");
        win.read([&](const TarvoView& v) {
            // Escape removes the error, while the field keeps both pieces of text.
            EXPECT_FALSE(v.unlock->error.has_value());
            EXPECT_EQ(components::input_text(t.app(), v.unlock->password_input),
                "not the password again");
        });
    }

    TEST_F(UnlockScreen, AnEmptyOrForeignProfileFileIsNamedWithWhatToDo)
    {
        struct Case {
            std::string bytes;
            std::string what;
        };
        // Neither file can be recognised as a vault, so the password typed below makes no
        // difference. The message has to tell an empty file from one with foreign content, since
        // the rest of the sentence is the same.
        const Case cases[] = {
            { "", "is empty" },
            { "plain text, not a vault", "is not a vault file Torvane can read" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto path = tarvo_core::vault::profile_path(dir.path, "Home");
            std::filesystem::create_directories(path->parent_path());
            // Both cases write the same path, so the file is truncated to leave nothing of the
            // previous case. The temporary stream closes at the end of the statement, before the
            // window opens.
            std::ofstream(*path, std::ios::binary | std::ios::trunc) << c.bytes;
            auto win = open(quiet_session());
            win.simulate_input("any password");
            win.click_on("unlock_primary");
            const std::string expected = path->string() + " " + c.what
                + " (vault format: not a vault file). It was left as it is: restore it from a "
                  "backup, or move it out of "
                + path->parent_path().string() + " to create the profile again.";
            win.read([&](const TarvoView& v) {
                ASSERT_TRUE(v.unlock.has_value());
                EXPECT_EQ(v.unlock->error, expected);
            });
            // The error promises that the file was left alone, so its bytes are compared with
            // those written above.
            std::ifstream in(*path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes)
                << "the file is left as it was";
        }
    }

    TEST_F(UnlockScreen, RightPasswordOpensTheSelectedVault)
    {
        make_vault(dir.path, "Home", GOOD);
        // The two passwords differ on purpose. "Work" is preselected, and GOOD does not open it,
        // so a successful open proves that the click on the row changed which file is used.
        make_vault(dir.path, "Work", GOOD + "!");
        UiSession s = quiet_session();
        s.last_profile = "Work";
        auto win = open(s);
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.unlock->vaults, (std::vector<std::string> { "Home", "Work" }));
            EXPECT_EQ(v.unlock->selected, "Work");
        });
        // Row ids follow the order of the vault list, so index 0 is "Home" and index 1 is "Work".
        win.click_on("profile#0");
        type_into(win, "unlock_password", GOOD);
        win.simulate_keystrokes("enter");
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.vault.has_value());
            EXPECT_EQ(v.vault->profile, "Home");
        });
    }

    // The card outlines one control at a time, the one the keys go to; the vault chosen in the
    // list is filled, not outlined, so that it does not look like a second field being typed in.
    TEST_F(UnlockScreen, OnlyTheFocusedControlIsOutlined)
    {
        make_vault(dir.path, "Home", GOOD);
        make_vault(dir.path, "Work", GOOD);
        UiSession s = quiet_session();
        s.last_profile = "Work";
        auto win = open(s);
        // The colour is taken from the window's own theme, so the comparison below holds whichever
        // theme is active.
        const auto outline = win.read([](const TarvoView& v) {
            return components::col(theme::tints(v.theme).accent_outline);
        });
        // The quads drawn in the outline's colour all lie on `id` (its ring stands 2 px around).
        auto outlines_only = [&](std::string_view id) {
            const ui::Bounds on = win.bounds_of(id);
            int seen = 0;
            // Searches what was really painted instead of the focus state, so a stray outline on
            // another control is found too.
            for (const auto& p : win.window().scene().primitives()) {
                auto* q = std::get_if<ui::PaintQuad>(&p.item);
                // Quads without a border, or with a border of another colour, are not focus
                // outlines and are skipped.
                if (!q || q->border_color != outline || q->border_widths.top <= 0)
                    continue;
                ++seen;
                // The ring stands 2 px outside the control; the limit of 3 leaves one pixel for
                // rounding.
                EXPECT_TRUE(q->bounds.left() >= on.left() - 3 && q->bounds.right() <= on.right() + 3
                    && q->bounds.top() >= on.top() - 3 && q->bounds.bottom() <= on.bottom() + 3)
                    << "an outline outside " << id << " at " << q->bounds.left() << ","
                    << q->bounds.top();
            }
            // Without this check the loop would also pass when no outline is drawn at all.
            EXPECT_GT(seen, 0) << id << " is not outlined";
        };
        // "Work" is the selected vault here, yet its row must have no outline because the password
        // field has the focus.
        outlines_only("unlock_password");
        win.save_png(output_dir() / "unlock_open_one_outline.png");
        // Going backwards from the password reaches the last row first, then the one above it.
        win.simulate_keystrokes("shift-tab");
        outlines_only("profile#1");
        win.simulate_keystrokes("shift-tab");
        outlines_only("profile#0");
    }

    TEST_F(UnlockScreen, UnknownLastProfileSelectsTheFirstVault)
    {
        make_vault(dir.path, "Home", GOOD);
        make_vault(dir.path, "Work", GOOD);
        UiSession s = quiet_session();
        // No file has this name, so the selection falls back to the first entry of the list
        // instead of staying empty.
        s.last_profile = "Gone";
        auto win = open(s);
        win.read([](const TarvoView& v) { EXPECT_EQ(v.unlock->selected, "Home"); });
    }

    TEST_F(UnlockScreen, ModeButtonClearsTheErrorButRowsKeepIt)
    {
        make_vault(dir.path, "Home", GOOD);
        make_vault(dir.path, "Work", GOOD);
        auto win = open(quiet_session());
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // The error is planted directly, so the test depends on no particular failure and sees
            // just what each click does to it.
            v.unlock->error = "shown";
            cx.notify();
        });
        win.click_on("profile#1");
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.unlock->selected, "Work");
            EXPECT_EQ(v.unlock->error, "shown");
        });
        // The same button leads both ways: it enters create mode, is then labelled "Back", and
        // returns to the vault list on the next click.
        win.click_on("unlock_mode");
        win.read([](const TarvoView& v) {
            EXPECT_TRUE(v.unlock->creating);
            EXPECT_FALSE(v.unlock->error.has_value());
        });
        EXPECT_TRUE(win.find_text("Back"));
        win.click_on("unlock_mode");
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.unlock->creating); });
    }

    TEST_F(UnlockScreen, OpenWithoutASelectionAsksToChoose)
    {
        make_vault(dir.path, "Home", GOOD);
        auto win = open(quiet_session());
        // The screen preselects a vault by itself, so the selection is cleared by hand to reach
        // this case. No password is typed either, and the missing vault is what gets reported.
        win.update([](TarvoView& v, ui::Context<TarvoView>&) { v.unlock->selected.reset(); });
        win.click_on("unlock_primary");
        win.read([](const TarvoView& v) { EXPECT_EQ(v.unlock->error, "Choose a vault first."); });
    }

    TEST_F(UnlockScreen, KeepUnlockedToggleSavesTheSessionAtOnce)
    {
        auto win = open(quiet_session());
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // Set by hand so that the result does not depend on whether the machine running the
            // test has a keyring.
            v.unlock->keyring = true;
            cx.notify();
        });
        win.click_on("unlock_keep");
        win.read([](const TarvoView& v) { EXPECT_TRUE(v.session.keep_unlocked); });
        // Loaded from the saved session right after the click, with no unlock in between, so the
        // toggle itself must do the saving. The second click checks that turning it off is saved
        // as well.
        EXPECT_TRUE(tarvo_state::session::load().keep_unlocked);
        win.click_on("unlock_keep");
        EXPECT_FALSE(tarvo_state::session::load().keep_unlocked);
    }

    // Without a keyring the box still shows and changes the saved choice, which the idle lock
    // follows; the row says that the password cannot be kept, and nothing is kept.
    TEST_F(UnlockScreen, WithoutAKeyringKeepUnlockedFollowsTheSavedChoiceSaysWhyAndKeepsNothing)
    {
        make_vault(dir.path, "Home", GOOD);
        UiSession keeping = quiet_session();
        keeping.keep_unlocked = true;
        auto win = open(keeping);
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // Overrides whatever the window found at start, so the row shows its text for a
            // missing keyring on every machine.
            v.unlock->keyring = false;
            cx.notify();
        });
        EXPECT_TRUE(win.find_text(std::string(tarvo_core::vault::keyring::NO_KEYRING)));
        EXPECT_FALSE(
            win.find_text("The password stays in your keyring; the vault opens at launch."));
        win.read([](const TarvoView& v) {
            // Keeping the password needs both the user's choice and a keyring. The choice is on
            // here, so the missing keyring is what makes this false.
            EXPECT_FALSE(unlock::keeps_password(*v.unlock, v.session.keep_unlocked));
        });
        // The session started with the choice on, so this click turns it off and the next one
        // turns it on again.
        win.click_on("unlock_keep");
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.session.keep_unlocked); });
        EXPECT_FALSE(tarvo_state::session::load().keep_unlocked) << "saved at once";
        win.click_on("unlock_keep");
        win.read([](const TarvoView& v) {
            EXPECT_TRUE(v.session.keep_unlocked);
            EXPECT_FALSE(unlock::keeps_password(*v.unlock, v.session.keep_unlocked));
        });
        // Where a keyring answers, the same choice keeps the password.
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // Only the keyring flag changes here; the choice stays on from the last click, and
            // that is enough to change both the text and the result.
            v.unlock->keyring = true;
            cx.notify();
        });
        EXPECT_TRUE(
            win.find_text("The password stays in your keyring; the vault opens at launch."));
        win.read([](const TarvoView& v) {
            EXPECT_TRUE(unlock::keeps_password(*v.unlock, v.session.keep_unlocked));
        });
    }

    TEST_F(UnlockScreen, WhileBusyEnterAndThePrimaryButtonDoNothing)
    {
        make_vault(dir.path, "Home", GOOD);
        auto win = open(quiet_session());
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // Busy is set by hand, because a real unlock would be over before the test could press
            // anything.
            v.unlock->busy = true;
            cx.notify();
        });
        // While busy the button is not drawn under its id at all, and the progress text is shown
        // in the card.
        EXPECT_FALSE(win.find("unlock_primary"));
        EXPECT_TRUE(win.find_text("Working\u2026"));
        // This is the right password, so if Enter were not ignored the vault would open and the
        // check below would fail.
        win.simulate_input(GOOD);
        win.simulate_keystrokes("enter");
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(v.vault.has_value());
            EXPECT_TRUE(v.unlock->busy);
        });
    }

    TEST_F(UnlockScreen, UnreadableProfilesDirectoryCountsAsNoVault)
    {
        // A file where the directory should be cannot be listed, for root too.
        std::ofstream(dir.path / "profiles") << "not a directory";
        // A failed listing must not stop the window from opening: it is treated like an empty
        // list, so the screen goes to create mode with the default name filled in.
        auto win = open(quiet_session());
        win.read([&](const TarvoView& v) {
            EXPECT_TRUE(v.unlock->creating);
            EXPECT_EQ(components::input_text(t.app(), v.unlock->name_input), "Personal");
        });
    }

} // namespace
} // namespace tarvo_ui::view::testing
