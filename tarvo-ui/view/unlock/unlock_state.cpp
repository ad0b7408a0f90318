#include "tarvo-ui/view/unlock/unlock_state.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/vault.hpp"
#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/unlock/unlock_flow.hpp"
#include "tarvo-ui/view/widgets.hpp"
#include "ui/image_element.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::unlock {

namespace {

    using scale::px;
    using widgets::col;

    // Every handler reaches the view through a weak handle; gone views do nothing.
    template <class F> widgets::ClickFn on_view(ui::WeakEntity<TarvoView> weak, F f)
    {
        return [weak, f = std::move(f)](ui::Window&, ui::App& app) {
            weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) { f(v, cx); });
        };
    }

    void observe_input(UnlockState& s, const Input& input, ui::Context<TarvoView>& cx)
    {
        s.subscriptions.push_back(
            cx.observe(input, [](TarvoView& v, const Input& changed, ui::Context<TarvoView>& vcx) {
                InputKeys keys = take_input_keys(vcx, changed);
                if (keys.enter) {
                    unlock_submit(v, vcx);
                } else if (keys.escape && v.unlock) {
                    v.unlock->error.reset();
                    vcx.notify();
                }
            }));
    }

    ui::Div vault_rows(const TarvoView& v, const UnlockState& s, ui::Context<TarvoView>& cx)
    {
        const auto& t = v.theme;
        auto tints = theme::tints(t);
        auto list = ui::div().flex().flex_col().gap(px(4));
        for (std::size_t i = 0; i < s.vaults.size(); ++i) {
            const std::string& name = s.vaults[i];
            bool chosen = s.selected && *s.selected == name;
            auto row
                = ui::div()
                      .id(ui::ElementId("profile", static_cast<std::int64_t>(i)))
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(px(10))
                      .h(px(36))
                      .px(px(10))
                      .rounded(px(8))
                      .cursor_pointer()
                      .border(1)
                      .border_color(chosen ? col(tints.accent_outline) : col(t.stroke.default_))
                      .when(chosen,
                          [&](ui::Div d) {
                              return std::move(d).bg(col(t.interaction.selected_background));
                          })
                      .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                      .on_click([f = on_view(cx.weak_entity(),
                                     [name](TarvoView& view, ui::Context<TarvoView>& vcx) {
                                         if (!view.unlock)
                                             return;
                                         view.unlock->selected = name;
                                         vcx.notify();
                                     })](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                          f(w, app);
                      })
                      .child(widgets::icon("icons/lock.svg", col(t.accent.foreground), 13))
                      .child(ui::div().text_size(px(13)).child(name));
            list.child(std::move(row));
        }
        return ui::div()
            .flex()
            .flex_col()
            .gap(px(6))
            .child(widgets::field_label(t, "VAULT"))
            .child(std::move(list));
    }

    ui::Div keep_unlocked_row(const TarvoView& v, ui::Context<TarvoView>& cx)
    {
        const auto& t = v.theme;
        bool on = v.session.keep_unlocked;
        auto box = ui::div()
                       .id("unlock_keep")
                       .flex()
                       .items_center()
                       .justify_center()
                       .size(px(18))
                       .flex_none()
                       .rounded(px(5))
                       .cursor_pointer()
                       .border(1)
                       .bg(on ? col(t.accent.solid) : col(t.surface.input))
                       .border_color(on ? col(t.accent.solid) : col(t.stroke.control))
                       .on_mouse_down(ui::MouseButton::Left,
                           [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                               app.stop_propagation();
                           })
                       .on_click([f = on_view(cx.weak_entity(),
                                      [](TarvoView& view, ui::Context<TarvoView>& vcx) {
                                          view.session.keep_unlocked = !view.session.keep_unlocked;
                                          view.persist_session(vcx);
                                          vcx.notify();
                                      })](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                           f(w, app);
                       });
        if (on)
            box.child(widgets::icon("icons/check.svg", col(t.accent.on_solid), 12));
        auto texts = ui::div()
                         .flex()
                         .flex_col()
                         .flex_1()
                         .min_w(0)
                         .gap(px(2))
                         .child(ui::div()
                                    .text_size(px(13))
                                    .text_color(col(t.foreground.primary))
                                    .child(fmt::format("Keep unlocked on {}", "this computer")))
                         .child(widgets::caption(t,
                             fmt::format("The password stays in {}; the vault opens at launch.",
                                 "your keyring")));
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(px(12))
            .child(std::move(box))
            .child(std::move(texts));
    }

    ui::Div button_row(const TarvoView& v, const UnlockState& s, ui::Context<TarvoView>& cx)
    {
        const auto& t = v.theme;
        auto row = ui::div().flex().flex_row().items_center().gap(px(8));
        if (s.busy) {
            row.child(widgets::disabled_button(t, "Working\u2026"));
        } else {
            row.child(
                widgets::primary_button(t, "unlock_primary", s.creating ? "Create vault" : "Unlock",
                    on_view(cx.weak_entity(), [](TarvoView& view, ui::Context<TarvoView>& vcx) {
                        unlock_submit(view, vcx);
                    })));
        }
        if (!s.vaults.empty()) {
            bool creating_now = s.creating;
            row.child(
                widgets::button_base("unlock_mode", s.creating ? "Back" : "New vault",
                    on_view(cx.weak_entity(),
                        [creating_now](TarvoView& view, ui::Context<TarvoView>& vcx) {
                            if (!view.unlock)
                                return;
                            view.unlock->creating = !creating_now;
                            view.unlock->error.reset();
                            vcx.notify();
                        }))
                    .border_color(ui::transparent_black())
                    .text_color(col(t.foreground.secondary))
                    .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); }));
        }
        return row;
    }

    ui::Div password_field(
        const widgets::AppTheme& t, std::string label, std::string id, const Input& input)
    {
        return ui::div()
            .flex()
            .flex_col()
            .gap(px(6))
            .child(widgets::field_label(t, std::move(label)))
            .child(widgets::input_frame(
                t, input, widgets::icon("icons/lock.svg", col(t.foreground.placeholder), 13))
                       .id(std::move(id)));
    }

} // namespace

UnlockState UnlockState::create(std::optional<std::string> preferred,
    const std::filesystem::path& data_dir, const widget_kit::theme::AppTheme& theme, ui::Window&,
    ui::Context<TarvoView>& cx)
{
    UnlockState s;
    if (auto listed = tarvo_core::vault::list_profiles(data_dir))
        s.vaults = std::move(*listed);
    if (preferred && std::find(s.vaults.begin(), s.vaults.end(), *preferred) != s.vaults.end())
        s.selected = *preferred;
    else if (!s.vaults.empty())
        s.selected = s.vaults.front();
    s.name_input = make_input(cx, theme, "Vault name, e.g. Personal");
    s.password_input = make_input(cx, theme, "Password");
    s.confirm_input = make_input(cx, theme, "Confirm password");
    set_input_masked(cx, s.password_input, true);
    set_input_masked(cx, s.confirm_input, true);
    if (s.vaults.empty())
        set_input_text(cx, s.name_input, "Personal");
    observe_input(s, s.name_input, cx);
    observe_input(s, s.password_input, cx);
    observe_input(s, s.confirm_input, cx);
    s.creating = s.vaults.empty();
    return s;
}

ui::AnyElement render_unlock(TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx)
{
    if (!v.unlock)
        return ui::into_element(ui::div());
    const UnlockState& s = *v.unlock;
    const auto& t = v.theme;

    auto header
        = ui::div()
              .flex()
              .flex_row()
              .items_center()
              .gap(px(12))
              .child(ui::img("torvane-icon.png").size(px(44)).flex_none())
              .child(ui::div()
                         .flex()
                         .flex_col()
                         .child(ui::div()
                                    .text_size(px(18))
                                    .font_weight(600)
                                    .text_color(col(t.foreground.emphasis))
                                    .child("Torvane"))
                         .child(widgets::caption(t,
                             s.creating ? "Create a vault to keep hosts, keys and snippets in."
                                        : "Unlock your vault.")));

    auto card = ui::div()
                    .id("unlock_card")
                    .w(px(420))
                    .flex()
                    .flex_col()
                    .gap(px(18))
                    .p(px(28))
                    .rounded(px(14))
                    .bg(col(t.surface.panel))
                    .border(1)
                    .border_color(col(t.stroke.control))
                    .child(std::move(header));
    if (s.creating)
        card.child(
            ui::div()
                .flex()
                .flex_col()
                .gap(px(6))
                .child(widgets::field_label(t, "NAME"))
                .child(widgets::input_frame(t, s.name_input, std::nullopt).id("unlock_name")));
    else
        card.child(vault_rows(v, s, cx));
    card.child(password_field(t, "PASSWORD", "unlock_password", s.password_input));
    if (s.creating)
        card.child(password_field(t, "CONFIRM", "unlock_confirm", s.confirm_input));
    card.child(keep_unlocked_row(v, cx));
    if (s.error)
        card.child(ui::div()
                       .id("unlock_error")
                       .text_size(px(12.5F))
                       .text_color(col(t.status.danger.foreground))
                       .child(*s.error));
    card.child(button_row(v, s, cx))
        .child(widgets::caption(t,
            fmt::format(
                "Vaults are encrypted with your password on {}. A Kaltmere vault can be imported "
                "from Settings once a vault is open.",
                "this computer")));

    return ui::into_element(
        ui::div().flex_1().min_w(0).min_h(0).flex().items_center().justify_center().child(
            std::move(card)));
}

void unlock_submit(TarvoView& v, ui::Context<TarvoView>& cx)
{
    if (!v.unlock || v.unlock->busy)
        return;
    UnlockState& s = *v.unlock;
    std::string typed = input_text(cx, s.password_input);
    tarvo_base::SecretString password(typed);
    tarvo_base::wipe(typed.data(), typed.size());
    if (s.creating) {
        std::string name(tarvo_base::text::trim_ascii(input_text(cx, s.name_input)));
        std::string confirm = input_text(cx, s.confirm_input);
        if (auto valid = tarvo_core::vault::validate_profile_name(name); !valid) {
            s.error = describe(std::move(valid).error());
        } else if (tarvo_core::vault::count_chars(password.expose()) < 8) {
            s.error = "Use at least 8 characters.";
        } else if (confirm != password.expose()) {
            s.error = "The passwords do not match.";
        } else {
            tarvo_base::wipe(confirm.data(), confirm.size());
            v.start_unlock(std::move(name), std::move(password), true, cx);
            return;
        }
        tarvo_base::wipe(confirm.data(), confirm.size());
        cx.notify();
        return;
    }
    if (s.selected) {
        v.start_unlock(*s.selected, std::move(password), false, cx);
        return;
    }
    s.error = "Choose a vault first.";
    cx.notify();
}

} // namespace tarvo_ui::view::unlock
