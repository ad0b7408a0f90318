// The builders of the window's two modal dialogs, the text prompt and the confirmation.

#include "tarvo-ui/view/dialog_views.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"

namespace tarvo_ui::view {

namespace {

    using components::col;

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
    auto cancel = components::button(look, "confirm_cancel", "Cancel", true, actions.cancel);
    if (!c.alternate_label.empty())
        cancel = ui::div()
                     .flex()
                     .flex_row()
                     .gap(px(8))
                     .child(std::move(cancel))
                     .child(components::button(
                         look, "confirm_alternate", c.alternate_label, true, actions.alternate));
    auto dialog
        = components::dialog_surface(look, c.alternate_label.empty() ? 440 : 500)
              .child(std::move(body))
              .child(button_row(px, std::move(cancel),
                  components::danger_button(look, "confirm_ok", c.confirm_label, actions.confirm),
                  20, 16));
    return ui::into_element(
        components::scrim("confirm_scrim", actions.cancel).child(std::move(dialog)));
}

} // namespace tarvo_ui::view
