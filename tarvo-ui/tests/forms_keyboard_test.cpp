// Forms and dialogs filled from the keyboard alone: Tab and Shift+Tab walk the fields, boxes and
// buttons in the order they are drawn, Enter or Space presses the focused button, a dialog keeps
// Tab among its own stops, and a field never takes Tab as text.

#include "tarvo-ui/tests/main_view_fixture.hpp"

#include <memory>

namespace tarvo_ui::view::testing {
namespace {

    // Drives the unlock screen by keystrokes and finds out where the focus went by comparing it
    // with each input of the form. Boxes, vault rows and buttons all read as "button", so the
    // tests tell them apart by their place in the Tab order and by what a key press on them
    // changes. The same approach then covers the text prompt and the confirmation, which lie over
    // that screen. Key presses build on each other within a test, so adding a stop to a form
    // shifts the steps that follow it.
    class FormsKeyboard : public MainViewTest {
    protected:
        /// Which unlock field has the focus: "name", "password", "confirm", else "" (a button or
        /// box when `pressable`).
        std::string focused_field(ui::TestView<TarvoView>& win)
        {
            return win.read([&](const TarvoView& v) -> std::string {
                // The form is optional in the view, so it is checked before its inputs are
                // reached.
                if (!v.unlock)
                    return "no form";
                auto& w = win.window();
                if (w.is_focused(components::input_focus(t.app(), v.unlock->name_input)))
                    return "name";
                if (w.is_focused(components::input_focus(t.app(), v.unlock->password_input)))
                    return "password";
                if (w.is_focused(components::input_focus(t.app(), v.unlock->confirm_input)))
                    return "confirm";
                return w.focused_is_pressable() ? "button" : "";
            });
        }
    };

    /// The screen as where a keyring answers: "Keep unlocked" takes keys only then.
    template <class W> void with_keyring(W& win)
    {
        // Sets the flag on the form itself, so the result does not hang on the machine having a
        // keyring. The unlock form must be showing, as it is dereferenced unchecked.
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.unlock->keyring = true;
            cx.notify();
        });
    }

    TEST_F(FormsKeyboard, TheCreateFormIsFilledWithTabAndSubmittedFromItsButton)
    {
        auto win = open(quiet_session());
        with_keyring(win);
        ASSERT_EQ(focused_field(win), "password");
        win.simulate_input("eight ch");
        win.simulate_keystrokes("tab");
        EXPECT_EQ(focused_field(win), "confirm");
        win.simulate_input("eight ch");
        // Two steps back from the confirm field pass the password and reach the name. The three
        // Tabs after that go password, confirm, box.
        win.simulate_keystrokes("shift-tab shift-tab");
        EXPECT_EQ(focused_field(win), "name");
        win.simulate_keystrokes("tab tab tab");
        EXPECT_EQ(focused_field(win), "button") << "the keep-unlocked box";
        win.simulate_keystrokes("space");
        win.read([](const TarvoView& v) { EXPECT_TRUE(v.session.keep_unlocked); });
        // By now Tab has passed through both fields and Space has pressed the box, yet each field
        // must hold just the eight characters typed.
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(components::input_text(t.app(), v.unlock->password_input), "eight ch")
                << "Tab is not typed into a field";
            EXPECT_EQ(components::input_text(t.app(), v.unlock->confirm_input), "eight ch");
        });
        win.simulate_keystrokes("tab");
        EXPECT_EQ(focused_field(win), "button") << "Create vault";
        win.simulate_keystrokes("enter");
        win.read([](const TarvoView& v) {
            // On failure the form's own error is printed, if the form is still there to give one.
            EXPECT_TRUE(v.vault.has_value())
                << (v.unlock && v.unlock->error ? *v.unlock->error : "");
        });
        // No name was typed, so the file takes the one the form already held.
        EXPECT_TRUE(std::filesystem::exists(dir.path / "profiles" / "Personal.torvane"));
    }

    TEST_F(FormsKeyboard, TheKeepUnlockedBoxTogglesWithSpace)
    {
        UiSession s = quiet_session();
        auto win = open(s);
        with_keyring(win);
        // From the password, where the focus starts, the first Tab reaches the confirm field and
        // the second the box.
        win.simulate_keystrokes("tab tab");
        ASSERT_EQ(focused_field(win), "button");
        win.simulate_keystrokes("space");
        win.read([](const TarvoView& v) { EXPECT_TRUE(v.session.keep_unlocked); });
        // Enter presses the box just as Space does, so the second press turns it off again.
        win.simulate_keystrokes("enter");
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.session.keep_unlocked); });
    }

    TEST_F(FormsKeyboard, TheOpenFormWalksTheVaultRowsThenThePasswordAndButtons)
    {
        // Both vaults must exist before the window opens, so that it offers them for unlocking and
        // does not start on the create form.
        make_vault(dir.path, "Home", "correct horse");
        make_vault(dir.path, "Work", "correct horse");
        auto win = open(quiet_session());
        ASSERT_EQ(focused_field(win), "password");
        win.simulate_keystrokes("shift-tab");
        EXPECT_EQ(focused_field(win), "button") << "the second vault row";
        win.simulate_keystrokes("space");
        win.read([](const TarvoView& v) { EXPECT_EQ(v.unlock->selected, "Work"); });
        win.simulate_keystrokes("tab tab tab");
        EXPECT_EQ(focused_field(win), "button") << "Unlock";
        win.simulate_keystrokes("tab");
        EXPECT_EQ(focused_field(win), "button") << "New vault";
        win.simulate_keystrokes("enter");
        // "Unlock" and "New vault" both read as "button"; the switch to creating shows which one
        // had the focus.
        win.read([](const TarvoView& v) { EXPECT_TRUE(v.unlock->creating); });
    }

    // Opens a text prompt whose callback records each answer, so a test can check both what was
    // handed over and how often. The confirmation test below keeps its own counter and uses only
    // the window from here.
    class PromptKeyboard : public MainViewTest {
    protected:
        std::shared_ptr<std::vector<std::string>> calls
            = std::make_shared<std::vector<std::string>>();
        void ask(ui::TestView<TarvoView>& win)
        {
            // The callback keeps its own share of the list, so it does not depend on the fixture.
            auto seen = calls;
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.open_text_prompt_with(
                    "Rows a page", "How many rows each page shows.", false,
                    [seen](TarvoView&, std::string text, ui::Window&, ui::Context<TarvoView>&) {
                        seen->push_back(std::move(text));
                    },
                    cx);
            });
            // Queued work is finished before the caller looks at the focus or sends keys.
            t.run_until_parked();
        }
        bool input_focused(ui::TestView<TarvoView>& win)
        {
            // Reads false when no prompt is open, as well as when the focus is on one of its
            // buttons.
            return win.read([&](const TarvoView& v) {
                return v.text_prompt
                    && win.window().is_focused(
                        components::input_focus(t.app(), v.text_prompt->input));
            });
        }
        static bool prompt_open(const ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.text_prompt.has_value(); });
        }
    };

    // Over the unlock screen: Tab goes input, Cancel, Continue and back to the input, never to
    // the form behind the scrim.
    TEST_F(PromptKeyboard, TabStaysInTheDialogAndTheButtonsAnswerEnterAndSpace)
    {
        auto win = open(quiet_session());
        ask(win);
        ASSERT_TRUE(input_focused(win));
        win.simulate_input("250");
        // Three Tabs make a full circle, and the second round shows that the circle closes and
        // does not leak to the form behind after the first.
        for (int round = 0; round < 2; ++round) {
            win.simulate_keystrokes("tab");
            EXPECT_TRUE(win.window().focused_is_pressable()) << "Cancel";
            win.simulate_keystrokes("tab");
            EXPECT_TRUE(win.window().focused_is_pressable()) << "Continue";
            win.simulate_keystrokes("tab");
            EXPECT_TRUE(input_focused(win)) << "round " << round;
        }
        // The loop ends on the input, so one step back wraps to Continue, the last stop. The
        // answer must still be "250" after six Tabs.
        win.simulate_keystrokes("shift-tab space");
        EXPECT_EQ(*calls, std::vector<std::string> { "250" }) << "Space pressed Continue";
        EXPECT_FALSE(prompt_open(win));

        ask(win);
        win.simulate_keystrokes("tab enter");
        EXPECT_FALSE(prompt_open(win)) << "Enter pressed Cancel";
        // The one entry is from the first prompt.
        EXPECT_EQ(calls->size(), 1U) << "a cancelled prompt calls nothing";
    }

    // Enter confirms unless a button of the dialog has the focus; then it presses that button.
    TEST_F(PromptKeyboard, EnterOnTheFocusedCancelButtonOfAConfirmationCancels)
    {
        auto win = open(quiet_session());
        auto runs = std::make_shared<int>(0);
        // The count carries over the three confirmations below: 0 after Cancel, 1 after Space on
        // the confirming button, 2 after a plain Enter.
        auto confirm = [&] {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.confirm = Confirm { "Delete host?", "It goes for good.", "Delete",
                    [runs](TarvoView&, ui::Window&, ui::Context<TarvoView>&) { ++*runs; } };
                cx.notify();
            });
            t.run_until_parked();
        };
        confirm();
        // Opening the confirmation leaves the focus in the form behind, and the first Tab brings
        // it to Cancel. A second Tab would reach the confirming button.
        win.simulate_keystrokes("tab");
        ASSERT_TRUE(win.window().focused_is_pressable());
        win.simulate_keystrokes("enter");
        EXPECT_EQ(*runs, 0);
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.confirm); });

        confirm();
        win.simulate_keystrokes("tab tab space");
        EXPECT_EQ(*runs, 1) << "Space on the confirming button";

        confirm();
        // No Tab comes first, so no button of the dialog has the focus and Enter falls to the
        // dialog itself.
        win.simulate_keystrokes("enter");
        EXPECT_EQ(*runs, 2) << "Enter with the focus in the form behind confirms";
    }

} // namespace
} // namespace tarvo_ui::view::testing
