#include "tarvo-ui/view/dialogs.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"

namespace tarvo_ui::view {

namespace {

    using components::col;

    template <class F> components::ClickHandler on_view(ui::WeakEntity<TarvoView> weak, F f)
    {
        return [weak, f = std::move(f)](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
            weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) { f(v, w, cx); });
        };
    }

    ui::Div button_row(
        components::Zoom px, ui::Div cancel, ui::Div confirm, float side, float bottom)
    {
        return ui::div()
            .flex()
            .flex_row()
            .justify_end()
            .gap(px(8))
            .px(px(side))
            .pb(px(bottom))
            .child(std::move(cancel))
            .child(std::move(confirm));
    }

} // namespace

void run_confirm(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
{
    std::optional<Confirm> taken = std::exchange(v.confirm, std::nullopt);
    if (taken && taken->action)
        taken->action(v, w, cx);
    cx.notify();
}

ui::AnyElement text_prompt_dialog(
    const components::Look& look, const TextPromptData& p, const DialogActions& actions)
{
    const auto& [t, px] = look;
    auto body = ui::div()
                    .flex()
                    .flex_col()
                    .gap(px(10))
                    .p(px(22))
                    .child(ui::div()
                               .text_size(px(15))
                               .font_weight(600)
                               .text_color(col(t.foreground.emphasis))
                               .child(p.title))
                    .child(components::caption(look, p.label))
                    .child(components::input_frame(look, p.input).id("text_prompt_input"));
    auto dialog
        = components::dialog_surface(look, 420)
              .child(std::move(body))
              .child(button_row(px,
                  components::button(look, "text_prompt_cancel", "Cancel", true, actions.cancel),
                  components::button(look, "text_prompt_ok", "Continue", false, actions.confirm),
                  22, 18));
    return ui::into_element(
        components::scrim("text_prompt_scrim", actions.cancel).child(std::move(dialog)));
}

ui::AnyElement confirm_dialog(
    const components::Look& look, const ConfirmData& c, const DialogActions& actions)
{
    const auto& [t, px] = look;
    auto tints = theme::tints(t);
    auto badge
        = ui::div()
              .id("confirm_badge")
              .size(px(34))
              .flex_none()
              .rounded(px(9))
              .bg(col(tints.danger_fill))
              .flex()
              .items_center()
              .justify_center()
              .child(components::icon(look, "icons/warning.svg", col(tints.danger_text), 17));
    auto texts = ui::div()
                     .flex_1()
                     .min_w(0)
                     .flex()
                     .flex_col()
                     .gap(px(6))
                     .child(ui::div()
                                .text_size(px(14))
                                .font_weight(600)
                                .text_color(col(t.foreground.emphasis))
                                .child(c.title))
                     .child(ui::div()
                                .text_size(px(12.5F))
                                .text_color(col(t.foreground.secondary))
                                .child(c.message));
    auto body = ui::div()
                    .flex()
                    .flex_row()
                    .gap(px(14))
                    .p(px(20))
                    .child(std::move(badge))
                    .child(std::move(texts));
    auto dialog
        = components::dialog_surface(look, 440)
              .child(std::move(body))
              .child(button_row(px,
                  components::button(look, "confirm_cancel", "Cancel", true, actions.cancel),
                  components::danger_button(look, "confirm_ok", c.confirm_label, actions.confirm),
                  20, 16));
    return ui::into_element(
        components::scrim("confirm_scrim", actions.cancel).child(std::move(dialog)));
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
    return confirm_dialog(v.look(), { c.title, c.message, c.confirm_label }, actions);
}

} // namespace tarvo_ui::view
