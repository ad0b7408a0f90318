// The pairing prompt's controller: the one pairing under way drawn over the window with its
// vault, and its Allow and Deny.

#include "tarvo-ui/pairing.hpp"
#include "tarvo-ui/view/link_prompt/link_prompt.hpp"
#include "ui/app_post.hpp"

namespace tarvo_ui::view::link_prompt {

namespace {

    // The window is reached through the weak reference at click time. Once it is gone the job is
    // not run and the click does nothing, so the returned bool can be dropped.
    components::ClickHandler on_window(
        LinkPromptWindow::Ref weak, std::function<void(LinkPromptWindow&)> f)
    {
        return [weak = std::move(weak), f = std::move(f)](
                   const ui::ClickEvent&, ui::Window&, ui::App& app) { weak(app, f); };
    }

} // namespace

std::optional<ui::AnyElement> render(LinkPromptWindow& w)
{
    auto shown = pairing::prompt();
    const auto profile = w.open_profile();
    if (!shown || !profile)
        return std::nullopt;
    // A snapshot for this drawing; the handlers below do not use it.
    const PromptData data { shown->client, shown->name, shown->code, *profile, w.host_count() };
    auto weak = w.weak_link_prompt();
    PromptActions actions;
    actions.deny = on_window(weak, [](LinkPromptWindow& lw) {
        pairing::deny();
        lw.links_changed();
    });
    // The code is captured by value, so the answer names the code the user saw even if another
    // pairing has become the pending one by the time of the click.
    actions.allow = [weak, code = shown->code](const ui::ClickEvent&, ui::Window&, ui::App& app) {
        weak(app, [&](LinkPromptWindow& lw) {
            // Read again, since the window may have locked after the prompt was drawn; the click
            // then leaves the pairing unanswered.
            const auto vault = lw.open_profile();
            if (!vault)
                return;
            // Told once links.json is written, which happens behind the window.
            pairing::allow(code, lw.data_dir(), *vault,
                [post = ui::AppPost(app), weak](std::optional<std::string> problem) {
                    // The window may close before the write ends, hence the second pass through
                    // `weak`. A failure puts its text in the notice, and the windows are told
                    // either way.
                    post([weak, problem = std::move(problem)](ui::App& a) {
                        weak(a, [&](LinkPromptWindow& later) {
                            if (problem)
                                later.set_notice(*problem);
                            later.links_changed();
                        });
                    });
                });
        });
    };
    return render_prompt(w.look(), data, actions);
}

} // namespace tarvo_ui::view::link_prompt
