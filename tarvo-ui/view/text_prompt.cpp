// Opening, keys and submission of the window's one-line text prompt.

#include "tarvo-ui/view/text_prompt.hpp"

#include "tarvo-ui/view/tarvo_view.hpp"
#include "ui/task.hpp"

namespace tarvo_ui::view {

namespace {

    // The arguments of open_text_prompt_with and the theme at that moment, kept on the heap until
    // the deferred task uses them.
    struct Opening {
        theme::AppTheme theme;
        std::string title;
        std::string label;
        bool masked = false;
        std::shared_ptr<TextPromptCallback> callback;
    };

    // Deferred by one task so the input is made with access to the window.
    ui::Task<void> open_prompt(
        ui::WeakEntity<TarvoView> weak, ui::App& app, std::shared_ptr<Opening>& opening)
    {
        Opening& o = *opening;
        // The weak handle makes this a no-op when the view went away before the task ran: no
        // prompt opens and the callback is not called.
        weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            auto input = components::new_input(cx, o.theme, "");
            if (o.masked)
                components::set_input_masked(cx, input, true);
            ui::Subscription observer = cx.observe(input,
                [](TarvoView& view, const ui::Entity<components::TextInput>& changed,
                    ui::Context<TarvoView>& vcx) {
                    auto keys = components::take_input_keys(vcx, changed);
                    // Enter submits and wins if both keys are reported; Escape drops the prompt
                    // without calling its callback.
                    if (keys.enter) {
                        if (view.window)
                            view.submit_text_prompt(*view.window, vcx);
                    } else if (keys.escape) {
                        view.text_prompt.reset();
                        vcx.notify();
                    }
                });
            if (v.window)
                v.window->focus(components::input_focus(cx, input));
            // The stored handler shares ownership of the callback, so it stays valid after the
            // Opening is gone.
            auto callback = o.callback;
            // Replaces a prompt that is still open, whose text is then never submitted. The
            // observer is stored with its input, so both end together.
            v.text_prompt = TextPrompt { std::move(o.title), std::move(o.label), std::move(input),
                [callback](TarvoView& view, std::string text, ui::Window& w,
                    ui::Context<TarvoView>& vcx) { (*callback)(view, std::move(text), w, vcx); },
                std::move(observer) };
            cx.notify();
        });
        co_return;
    }

} // namespace

// Returns before the prompt exists: text_prompt is set when the task runs, so callers get the text
// through the callback and cannot read it after this call.
void TarvoView::open_text_prompt_with(std::string title, std::string label, bool masked,
    TextPromptCallback callback, ui::Context<TarvoView>& cx)
{
    auto o = std::make_shared<Opening>(Opening { theme, std::move(title), std::move(label), masked,
        std::make_shared<TextPromptCallback>(std::move(callback)) });
    auto task = ui::spawn_on(
        cx.app().dispatcher(), open_prompt, cx.weak_entity(), std::ref(cx.app()), std::move(o));
    task.detach();
}

void TarvoView::submit_text_prompt(ui::Window& w, ui::Context<TarvoView>& cx)
{
    // Emptied before the callback runs, so a second submit finds nothing and returns, and a prompt
    // set meanwhile is not wiped afterwards.
    std::optional<TextPrompt> taken = std::exchange(text_prompt, std::nullopt);
    if (!taken)
        return;
    // Read from the taken prompt, which keeps the input alive until this method ends; empty text
    // is passed on too.
    std::string text = components::input_text(cx, taken->input);
    taken->on_submit(*this, std::move(text), w, cx);
    cx.notify();
    // The taken prompt goes here, after the callback (which may have opened a new one).
}

} // namespace tarvo_ui::view
