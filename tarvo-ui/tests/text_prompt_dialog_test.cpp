// The window's one-line text prompt: opening, Enter and Escape, the dialog's buttons and
// scrim, masking, and callbacks that open another prompt. The windows are locked, so every
// prompt here is drawn above the unlock screen.

#include "tarvo-ui/tests/main_view_fixture.hpp"

#include <memory>

namespace tarvo_ui::view::testing {
namespace {

    // Opens a prompt in a locked window, drives it with keys and clicks, then compares the texts
    // its callback received with the expected list. An opening is deferred to the end of the
    // update that asks for it, so the tests look at the prompt only after that update has
    // returned. Submitting takes the prompt off the view before calling back, whereas dismissing
    // it leaves the list untouched.
    class TextPromptTest : public MainViewTest {
    protected:
        // What the prompt's callback received, one entry per call.
        std::shared_ptr<std::vector<std::string>> calls
            = std::make_shared<std::vector<std::string>>();

        void ask(
            ui::TestView<TarvoView>& win, bool masked = false, std::string title = "Rows a page")
        {
            // The callback captures its own shared pointer to the list, not the fixture, so the
            // list lives as long as either of them needs it.
            auto seen = calls;
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.open_text_prompt_with(
                    title, "How many rows each page shows, from 1 to 100,000.", masked,
                    [seen](TarvoView&, std::string text, ui::Window&, ui::Context<TarvoView>&) {
                        seen->push_back(std::move(text));
                    },
                    cx);
                // The opening waits for the end of this update.
                EXPECT_FALSE(v.text_prompt.has_value());
            });
        }
        static bool open_prompt(const ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.text_prompt.has_value(); });
        }
    };

    TEST_F(TextPromptTest, EnterSubmitsTheTypedTextAndClosesThePrompt)
    {
        auto win = open(quiet_session());
        ask(win);
        ASSERT_TRUE(open_prompt(win));
        EXPECT_TRUE(win.find("text_prompt_scrim"));
        EXPECT_TRUE(win.find_text("Rows a page"));
        EXPECT_EQ(win.bounds_of("dialog_surface").size.width, 420.0F);
        // Focus is checked first because the typing below goes to the focused input without a
        // click.
        win.read([&](const TarvoView& v) {
            EXPECT_TRUE(
                win.window().is_focused(components::input_focus(t.app(), v.text_prompt->input)));
        });
        win.simulate_input(" 250 ");
        win.simulate_keystrokes("enter");
        // The spaces around 250 survive: trimming or parsing the text is left to the callback.
        EXPECT_EQ(*calls, std::vector<std::string> { " 250 " }) << "submitted as typed";
        EXPECT_FALSE(open_prompt(win));
        EXPECT_FALSE(win.find("text_prompt_scrim"));
    }

    TEST_F(TextPromptTest, EnterInAnEmptyInputSubmitsTheEmptyText)
    {
        auto win = open(quiet_session());
        ask(win);
        win.simulate_keystrokes("enter");
        // One empty entry differs from an empty list: the callback did run, once, with no text.
        EXPECT_EQ(*calls, std::vector<std::string> { "" });
    }

    TEST_F(TextPromptTest, EscapeCancelAndTheScrimCloseWithoutCallingBack)
    {
        auto win = open(quiet_session());
        // All three ways run in the same window, so each must also leave it able to open the next
        // prompt.
        for (std::string how : { "escape", "cancel", "scrim" }) {
            ask(win);
            ASSERT_TRUE(open_prompt(win)) << how;
            win.simulate_input("typed");
            if (how == "escape")
                win.simulate_keystrokes("escape");
            if (how == "cancel")
                win.click_on("text_prompt_cancel");
            // The point lies near the left edge of the window, on the scrim and away from the
            // dialog.
            if (how == "scrim")
                win.click_at({ 5, 400 });
            EXPECT_FALSE(open_prompt(win)) << how;
        }
        // Checked after the loop, so a call made by any of the three ways would show up here.
        EXPECT_TRUE(calls->empty());
    }

    TEST_F(TextPromptTest, AClickInsideTheDialogDoesNothingAndContinueSubmits)
    {
        auto win = open(quiet_session());
        ask(win);
        // A click on the title must not fall through to the scrim behind the dialog, which would
        // close the prompt.
        win.click_at(win.find_text("Rows a page")->center());
        EXPECT_TRUE(open_prompt(win));
        // Clicking the input first puts the typed text there, whatever the click on the title did
        // to the focus.
        win.click_on("text_prompt_input");
        win.simulate_input("12");
        win.click_on("text_prompt_ok");
        EXPECT_EQ(*calls, std::vector<std::string> { "12" });
        EXPECT_FALSE(open_prompt(win));
    }

    TEST_F(TextPromptTest, AMaskedPromptHidesTheTextButSubmitsIt)
    {
        auto win = open(quiet_session());
        ask(win, true, "Kaltmere vault password");
        win.simulate_input("s3cret!");
        // The search covers the text the window draws, while the callback below still receives the
        // real characters.
        EXPECT_FALSE(win.find_text("s3cret!")) << "the characters are hidden";
        win.simulate_keystrokes("enter");
        EXPECT_EQ(*calls, std::vector<std::string> { "s3cret!" });
    }

    TEST_F(TextPromptTest, ACallbackThatAsksAgainLeavesTheNewPromptOpen)
    {
        auto win = open(quiet_session());
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.open_text_prompt_with(
                "First", "one", false,
                [](TarvoView& view, std::string, ui::Window&, ui::Context<TarvoView>& vcx) {
                    EXPECT_FALSE(view.text_prompt.has_value()) << "taken before the callback";
                    // This opening is deferred too. As the first prompt was already removed before
                    // the callback ran, no later clean-up can take the second one away. Its
                    // callback is empty because it is never submitted.
                    view.open_text_prompt_with("Second", "two", false, {}, vcx);
                },
                cx);
        });
        win.simulate_keystrokes("enter");
        win.read([](const TarvoView& v) {
            // The assertion stops this lambda before the title of a missing prompt is read.
            ASSERT_TRUE(v.text_prompt.has_value());
            EXPECT_EQ(v.text_prompt->title, "Second");
        });
    }

    TEST_F(TextPromptTest, TwoOpeningsInOneUpdateLeaveTheLaterOne)
    {
        auto win = open(quiet_session());
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            // Both openings wait for the end of the same update and take effect in the order
            // asked, so "Second" replaces "First".
            v.open_text_prompt_with("First", "", false, {}, cx);
            v.open_text_prompt_with("Second", "", false, {}, cx);
        });
        win.read([](const TarvoView& v) { EXPECT_EQ(v.text_prompt->title, "Second"); });
    }

} // namespace
} // namespace tarvo_ui::view::testing
