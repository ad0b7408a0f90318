// The pairing prompt's controller: the one pairing under way drawn over the window with its
// vault, and its Allow and Deny.

#include "tarvo-ui/pairing.hpp"
#include "tarvo-ui/view/link_prompt/link_prompt.hpp"

namespace tarvo_ui::view::link_prompt {

namespace {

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
    const PromptData data { shown->client, shown->name, shown->code, *profile, w.host_count() };
    auto weak = w.weak_link_prompt();
    PromptActions actions;
    actions.deny = on_window(weak, [](LinkPromptWindow& lw) {
        pairing::deny();
        lw.links_changed();
    });
    actions.allow = on_window(weak, [code = shown->code](LinkPromptWindow& lw) {
        const auto vault = lw.open_profile();
        if (!vault)
            return;
        if (auto problem = pairing::allow(code, lw.data_dir(), *vault))
            lw.set_notice(*problem);
        lw.links_changed();
    });
    return render_prompt(w.look(), data, actions);
}

} // namespace tarvo_ui::view::link_prompt
