#include "tarvo-ui/view/dialogs.hpp"

#include "tarvo-ui/view/tarvo_view.hpp"

namespace tarvo_ui::view {

namespace {

    template <class F> components::ClickHandler on_view(ui::WeakEntity<TarvoView> weak, F f)
    {
        return [weak, f = std::move(f)](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
            weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) { f(v, w, cx); });
        };
    }

} // namespace

void run_confirm(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
{
    std::optional<Confirm> taken = std::exchange(v.confirm, std::nullopt);
    if (taken && taken->action)
        taken->action(v, w, cx);
    cx.notify();
}

std::optional<ui::AnyElement> render_text_prompt_dialog(TarvoView& v, ui::Context<TarvoView>& cx)
{
    if (!v.text_prompt)
        return std::nullopt;
    const TextPrompt& p = *v.text_prompt;
    auto weak = cx.weak_entity();
    DialogActions actions;
    actions.cancel = on_view(weak, [](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
        view.text_prompt.reset();
        vcx.notify();
    });
    actions.confirm
        = on_view(weak, [](TarvoView& view, ui::Window& w, ui::Context<TarvoView>& vcx) {
              view.submit_text_prompt(w, vcx);
          });
    return text_prompt_dialog(v.look(), { p.title, p.label, p.input }, actions);
}

std::optional<ui::AnyElement> render_confirm_dialog(TarvoView& v, ui::Context<TarvoView>& cx)
{
    if (!v.confirm)
        return std::nullopt;
    const Confirm& c = *v.confirm;
    auto weak = cx.weak_entity();
    DialogActions actions;
    actions.cancel = on_view(weak, [](TarvoView& view, ui::Window&, ui::Context<TarvoView>& vcx) {
        view.confirm.reset();
        vcx.notify();
    });
    actions.confirm
        = on_view(weak, [](TarvoView& view, ui::Window& w, ui::Context<TarvoView>& vcx) {
              run_confirm(view, w, vcx);
          });
    actions.alternate
        = on_view(weak, [](TarvoView& view, ui::Window& w, ui::Context<TarvoView>& vcx) {
              std::optional<Confirm> taken = std::exchange(view.confirm, std::nullopt);
              if (taken && taken->alternate)
                  taken->alternate(view, w, vcx);
              vcx.notify();
          });
    return confirm_dialog(
        v.look(), { c.title, c.message, c.confirm_label, c.alternate_label }, actions);
}

} // namespace tarvo_ui::view
