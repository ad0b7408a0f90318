// The confirmation dialog and how it stacks with the text prompt.

#include "tarvo-ui/tests/main_view_fixture.hpp"

namespace tarvo_ui::view::testing {
namespace {

    // Puts a counting confirmation on the main view, answers it with clicks or Escape, then checks
    // the counter and whether the view still holds a confirmation. The tests share one path: open
    // a window, set `v.confirm` inside an update, act on the drawn dialog, read the view back.
    // Confirming must run the action once, while every other way out must leave the count alone.
    // Stacking is checked with a second confirmation set by the first one's action, and with a
    // text prompt lying underneath.
    class ConfirmDialog : public MainViewTest {
    protected:
        std::shared_ptr<int> runs = std::make_shared<int>(0);

        // Writes the confirmation straight into the view, so a call replaces whatever was pending.
        // The action holds its own share of the counter and does not refer to the fixture.
        void confirm(ui::TestView<TarvoView>& win, std::string label = "Lock and continue",
            std::string title = "Leave this vault?", std::string message = "Open tabs stay.")
        {
            auto count = runs;
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.confirm = Confirm { title, message, label,
                    [count](TarvoView&, ui::Window&, ui::Context<TarvoView>&) { ++*count; } };
                cx.notify();
            });
        }
        static bool pending(const ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.confirm.has_value(); });
        }
    };

    TEST_F(ConfirmDialog, ConfirmRunsTheActionOnceAndCancelDropsIt)
    {
        auto win = open(quiet_session());
        confirm(win);
        EXPECT_TRUE(win.find("confirm_scrim"));
        EXPECT_TRUE(win.find_text("Leave this vault?"));
        EXPECT_TRUE(win.find_text("Lock and continue"));
        EXPECT_EQ(win.bounds_of("dialog_surface").size.width, 440.0F);
        win.click_on("confirm_ok");
        EXPECT_EQ(*runs, 1);
        EXPECT_FALSE(pending(win));
        // The count is already 1 from the confirming click, so it must still be 1 after the cancel
        // button and after the scrim.
        confirm(win);
        win.click_on("confirm_cancel");
        confirm(win);
        win.click_at({ 5, 400 }); // the scrim
        EXPECT_EQ(*runs, 1);
        EXPECT_FALSE(pending(win));
    }

    TEST_F(ConfirmDialog, AnEmptyLabelStillGivesAConfirmingButton)
    {
        auto win = open(quiet_session());
        confirm(win, "");
        // The button is looked up by its id, so the wording used for an empty label stays free to
        // change.
        ASSERT_TRUE(win.find("confirm_ok"));
        win.click_on("confirm_ok");
        EXPECT_EQ(*runs, 1);
    }

    TEST_F(ConfirmDialog, AnActionThatConfirmsAgainLeavesTheNewConfirmation)
    {
        auto win = open(quiet_session());
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // The action sets a new confirmation while the first is being answered. The pending
            // one therefore has to be cleared before its action runs; clearing afterwards would
            // wipe out "Second".
            v.confirm = Confirm { "First", "", "Go",
                [](TarvoView& view, ui::Window&, ui::Context<TarvoView>&) {
                    view.confirm = Confirm { "Second", "", "Again", {} };
                } };
            cx.notify();
        });
        win.click_on("confirm_ok");
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.confirm.has_value());
            EXPECT_EQ(v.confirm->title, "Second");
        });
        EXPECT_TRUE(win.find_text("Second"));
    }

    TEST_F(ConfirmDialog, TheBadgeKeepsItsSizeBesideLongTexts)
    {
        auto win = open(quiet_session());
        std::string long_text(400, 'x');
        // Puts a space at 7, 15, 23 and so on up to 399, which gives fifty words of seven letters,
        // so the text has places to wrap.
        for (std::size_t i = 7; i < long_text.size(); i += 8)
            long_text[i] = ' ';
        confirm(win, "Close", long_text, long_text);
        auto surface = win.bounds_of("dialog_surface");
        EXPECT_EQ(surface.size.width, 440.0F);
        auto badge = win.bounds_of("confirm_badge");
        // A badge squeezed by the text beside it would come out narrower than 34.
        EXPECT_EQ(badge.size.width, 34.0F);
        EXPECT_EQ(badge.size.height, 34.0F);
        EXPECT_FLOAT_EQ(badge.origin.x, surface.origin.x + 1.0F + 20.0F); // inside the 1 px border
    }

    TEST_F(ConfirmDialog, ATextPromptUnderAConfirmationLosesTheClickToIt)
    {
        auto win = open(quiet_session());
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // The prompt opens first, so the confirmation is the upper layer. Its empty callback
            // is not reached, because nothing here answers the prompt.
            v.open_text_prompt_with("Rows a page", "", false, {}, cx);
        });
        confirm(win);
        EXPECT_TRUE(win.find("text_prompt_scrim"));
        EXPECT_TRUE(win.find("confirm_scrim"));
        win.click_at({ 5, 400 });
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(v.confirm.has_value()) << "the topmost scrim took the click";
            EXPECT_TRUE(v.text_prompt.has_value());
        });
    }

    TEST_F(ConfirmDialog, EscapeClosesThePendingConfirmation)
    {
        auto win = open(quiet_session());
        confirm(win);
        win.simulate_keystrokes("escape");
        EXPECT_FALSE(pending(win));
        // Escape counts as cancelling: the dialog goes and its action does not run.
        EXPECT_EQ(*runs, 0);
    }

} // namespace
} // namespace tarvo_ui::view::testing
