// The pairing prompt of the main view: the one pairing under way (tarvo-ui/pairing.hpp) drawn
// over every window with an open vault, and its Allow and Deny.

#include "tarvo-ui/pairing.hpp"
#include "tarvo-ui/tray/tray.hpp"
#include "tarvo-ui/view/link_prompt/link_prompt.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/windows/registry.hpp"

namespace tarvo_ui::view {

namespace {

    // The handler holds the view weakly, so it does not keep a closed window's view alive; a click
    // after that finds no view to update and `f` is not called.
    template <class F> components::ClickHandler on_view(ui::WeakEntity<TarvoView> weak, F f)
    {
        return [weak, f = std::move(f)](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
            weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) { f(v, w, cx); });
        };
    }

} // namespace

std::optional<ui::AnyElement> TarvoView::render_link_prompt(ui::Window&, ui::Context<TarvoView>& cx)
{
    auto shown = pairing::prompt();
    // The view's own vault decides, so a locked window shows nothing while an unlocked one can
    // show the same pairing.
    if (!shown || !vault)
        return std::nullopt;
    auto weak = cx.weak_entity();
    const link_prompt::PromptData data { shown->client, shown->name, shown->code, vault->profile,
        vault->data.hosts.size() };
    link_prompt::PromptActions actions;
    actions.deny = on_view(weak, [](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& vcx) {
        pairing::deny();
        v.link_changed(w, vcx);
    });
    actions.allow = on_view(
        weak, [code = shown->code](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& vcx) {
            // The vault can have been locked between drawing and click, and its profile is needed
            // below.
            if (!v.vault)
                return;
            // A returned text means the link failed and becomes the notice; the redraw follows in
            // both cases.
            if (auto problem = pairing::allow(code, v.launch.data_dir, v.vault->profile))
                v.vault_views.notice = *problem;
            v.link_changed(w, vcx);
        });
    return link_prompt::render(look(), data, actions);
}

// Meant to run after the pairing has been answered, so that the redraws find the new state.
void TarvoView::link_changed(ui::Window& w, ui::Context<TarvoView>& cx)
{
    tray::sync(cx, launch);
    cx.notify();
    // The other views only redraw. Calling link_changed on them instead would make each one
    // broadcast in turn.
    if (auto own = windows::handle_of<TarvoView>(cx, w))
        windows::broadcast<TarvoView>(cx, *own,
            [](TarvoView&, ui::Window&, ui::Context<TarvoView>& other) { other.notify(); });
}

} // namespace tarvo_ui::view
