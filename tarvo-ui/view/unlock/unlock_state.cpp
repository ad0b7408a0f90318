/*
 * Builds the unlock form's state, draws the card from it and checks the form when it is submitted.
 * Drawing only reads the state: clicks go out through the handlers in UnlockActions, whose owner
 * changes the state and asks for a new frame. The creating flag ties the parts together, since it
 * picks the fields that are drawn and the checks that check_submit runs, so both must branch on it
 * alike. Typed text lives in the input entities, not in the state, and is fetched through the app
 * at submission.
 */
#include "tarvo-ui/view/unlock/unlock_state.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/vault.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/unlock/unlock_flow.hpp"
#include "ui/image_element.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::unlock {

namespace {

    using components::col;
    using components::Look;

    // Adapts a handler that needs only the app to the click signature, dropping the event and the
    // window. The handler is owned by the returned closure, so it outlives the UnlockActions it
    // was copied from.
    auto on(Handler f)
    {
        return [f = std::move(f)](const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app); };
    }

    ui::Div vault_rows(const Look& look, const UnlockState& s, const UnlockActions& a)
    {
        const auto& [t, px] = look;
        auto list = ui::div().flex().flex_col().gap(px(4));
        for (std::size_t i = 0; i < s.vaults.size(); ++i) {
            const std::string& name = s.vaults[i];
            // The choice is held by name, not by index, so the comparison is on the text; with
            // nothing selected no row is filled.
            bool chosen = s.selected && *s.selected == name;
            // The index in the id keeps the rows' ids distinct. The click closure takes its own
            // copies of the select callback and the name, because the state is only borrowed for
            // this frame while the click comes later.
            auto row
                = ui::div()
                      .id(ui::ElementId("profile", static_cast<std::int64_t>(i)))
                      .tab_stop()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(px(10))
                      .h(px(36))
                      .px(px(10))
                      .rounded(px(8))
                      .cursor_pointer()
                      .border(1)
                      // The chosen vault is filled, not outlined: the outline is the focus's,
                      // and the password field beside it has the focus.
                      .border_color(col(t.stroke.default_))
                      .when(chosen,
                          [&](ui::Div d) {
                              return std::move(d).bg(col(t.interaction.selected_background));
                          })
                      .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                      .focus(components::focus_ring(t))
                      .on_click(on([select = a.select, name](ui::App& app) { select(app, name); }))
                      .child(components::icon(look, "icons/lock.svg", col(t.accent.foreground), 13))
                      .child(ui::div().text_size(px(13)).child(name));
            list.child(std::move(row));
        }
        return ui::div()
            .flex()
            .flex_col()
            .gap(px(6))
            .child(components::field_label(look, "VAULT"))
            .child(std::move(list));
    }

    ui::Div keep_unlocked_row(
        const Look& look, const UnlockState& s, bool keep, const UnlockActions& a)
    {
        const auto& [t, px] = look;
        // The box shows the saved choice. Without a keyring the password cannot be kept, and
        // the row says so; the choice still keeps the vault from locking for idleness.
        const bool missing = s.keyring == false;
        // The keyring flag has three states, and an empty optional does not equal false. While the
        // look at the session bus is still out, the usual caption shows; only a definite "not
        // found" replaces it.
        auto texts
            = ui::div()
                  .flex()
                  .flex_col()
                  .flex_1()
                  .min_w(0)
                  .gap(px(2))
                  .child(ui::div()
                             .text_size(px(13))
                             .text_color(col(t.foreground.primary))
                             .child(fmt::format("Keep unlocked on {}", "this computer")))
                  .child(components::caption(look,
                      missing ? std::string(tarvo_core::vault::keyring::NO_KEYRING)
                              : fmt::format("The password stays in {}; the vault opens at launch.",
                                  "your keyring")));
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(px(12))
            .child(components::checkbox(look, "unlock_keep", keep, on(a.toggle_keep)))
            .child(std::move(texts));
    }

    ui::Div button_row(const Look& look, const UnlockState& s, const UnlockActions& a)
    {
        const auto& [t, px] = look;
        auto row = ui::div().flex().flex_row().items_center().gap(px(8));
        // While a job runs, the primary button is swapped for one without a handler, so a second
        // click cannot submit. Enter in a field does not pass through here; submit_unlock checks
        // busy itself.
        if (s.busy)
            row.child(components::disabled_button(look, "Working\u2026"));
        else
            row.child(components::button(look, "unlock_primary",
                s.creating ? "Create vault" : "Unlock", false, on(a.submit)));
        // Without any vault there is nothing to go back to, so the switch is left out and the form
        // stays in create mode.
        if (!s.vaults.empty())
            row.child(components::button(
                look, "unlock_mode", s.creating ? "Back" : "New vault", true, on(a.toggle_mode))
                          .border_color(ui::transparent_black())
                          .text_color(col(t.foreground.secondary)));
        return row;
    }

    // The id goes on the input frame, not on the column that also holds the label. Pass nullopt as
    // the leading element for a field without an icon.
    ui::Div field(const Look& look, std::string label, std::string id, const Input& input,
        std::optional<ui::AnyElement> leading)
    {
        const auto& [t, px] = look;
        return ui::div()
            .flex()
            .flex_col()
            .gap(px(6))
            .child(components::field_label(look, std::move(label)))
            .child(components::input_frame(look, input, std::move(leading)).id(std::move(id)));
    }

    ui::AnyElement lock_icon(const Look& look)
    {
        const auto& [t, px] = look;
        return ui::into_element(
            components::icon(look, "icons/lock.svg", col(t.foreground.placeholder), 13));
    }

} // namespace

// An unknown keyring counts as present, because an empty optional differs from false. With the
// choice on, unknown gives true and a keyring found missing gives false; with the choice off the
// result is false whatever the keyring. start_unlock puts this into the job, where false leads to
// the Forget step.
bool keeps_password(const UnlockState& state, bool keep_unlocked)
{
    return keep_unlocked && state.keyring != false;
}

UnlockState UnlockState::create(std::optional<std::string> preferred,
    const std::filesystem::path& data_dir, const widget_kit::theme::AppTheme& theme, ui::App& app)
{
    UnlockState s;
    if (auto listed = tarvo_core::vault::list_profiles(data_dir))
        s.vaults = std::move(*listed);
    // The preferred name must match a listed one exactly. With "Home" and "Work" listed, "Work"
    // selects "Work", while a vanished "Old" falls back to "Home". With an empty list nothing is
    // selected.
    if (preferred && std::find(s.vaults.begin(), s.vaults.end(), *preferred) != s.vaults.end())
        s.selected = *preferred;
    else if (!s.vaults.empty())
        s.selected = s.vaults.front();
    // All three inputs are made whatever the mode, because switching modes later only flips the
    // creating flag. The same inputs then serve both modes, so a typed password is still there
    // after the switch.
    s.name_input = components::new_input(app, theme, "Vault name, e.g. Personal");
    s.password_input = components::new_input(app, theme, "Password");
    s.confirm_input = components::new_input(app, theme, "Confirm password");
    components::set_input_masked(app, s.password_input, true);
    components::set_input_masked(app, s.confirm_input, true);
    if (s.vaults.empty())
        components::set_input_text(app, s.name_input, "Personal");
    // Only the starting value: show_unlock may still force create mode on, and the mode button
    // flips it afterwards.
    s.creating = s.vaults.empty();
    return s;
}

ui::AnyElement render_unlock(const Look& look, const UnlockData& data, const UnlockActions& a)
{
    const auto& [t, px] = look;
    // The caller passes null when the window has no unlock state; an empty element is drawn then,
    // and the state is not touched.
    if (!data.state)
        return ui::into_element(ui::div());
    const UnlockState& s = *data.state;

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
                         .child(components::caption(look,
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
    // From here on the children are appended in the order they appear, and that is the order in
    // which Tab visits them, so moving a call moves the focus order too.
    if (s.creating)
        card.child(field(look, "NAME", "unlock_name", s.name_input, std::nullopt));
    else
        card.child(vault_rows(look, s, a));
    // Shared by both modes: the existing vault's password when unlocking, the new one when
    // creating.
    card.child(field(look, "PASSWORD", "unlock_password", s.password_input, lock_icon(look)));
    if (s.creating)
        card.child(field(look, "CONFIRM", "unlock_confirm", s.confirm_input, lock_icon(look)));
    card.child(keep_unlocked_row(look, s, data.keep_unlocked, a));
    // The remembered password is on its way; the field above takes a typed one meanwhile.
    if (s.waiting_for_keyring && !s.busy)
        card.child(ui::div()
                       .id("unlock_keyring_wait")
                       .text_size(px(12.5F))
                       .text_color(col(t.foreground.secondary))
                       .child("Waiting for the keyring\u2026 or type the password and press "
                              "Return."));
    // An error stays on the card until a new attempt starts, the mode is switched or Escape is
    // pressed in a field; a further refused submission replaces its text.
    if (s.error)
        card.child(ui::div()
                       .id("unlock_error")
                       .text_size(px(12.5F))
                       .text_color(col(t.status.danger.foreground))
                       .child(*s.error));
    card.child(button_row(look, s, a))
        .child(components::caption(look,
            fmt::format(
                "Vaults are encrypted with your password on {}. A Kaltmere vault can be imported "
                "from Settings once a vault is open.",
                "this computer")));

    // Centred while the window has room for the card; in a window shorter than the card (a
    // small screen at a large scale) the card keeps its height and the block scrolls, so that no
    // field is drawn over another and each can be reached.
    return ui::into_element(ui::div()
                                .id("unlock_screen")
                                .flex_1()
                                .min_w(0)
                                .min_h(0)
                                .flex()
                                .flex_col()
                                .items_center()
                                .justify_center()
                                .overflow_y_scroll()
                                .child(std::move(card).flex_none()));
}

// Returns a Submit when the form can go ahead, else the sentence to show. It changes neither the
// state nor the inputs, so after a refusal the user can correct what was typed.
Checked check_submit(ui::App& app, const UnlockState& s)
{
    // The plain text is wiped as soon as the SecretString has been made from it, before any
    // branch, so that no return below can skip the wipe.
    std::string typed = components::input_text(app, s.password_input);
    tarvo_base::SecretString password(typed);
    tarvo_base::wipe(typed.data(), typed.size());
    if (!s.creating) {
        if (!s.selected)
            return std::string("Choose a vault first.");
        // No length check here: the 8-character rule applies to new vaults only, and whether the
        // password fits an existing one shows when the job tries to open it.
        return Submit { *s.selected, std::move(password), false };
    }
    // Only the name is trimmed, so " Work " becomes "Work". The password and its confirmation are
    // compared as typed, spaces included.
    std::string name(tarvo_base::text::trim_ascii(components::input_text(app, s.name_input)));
    std::string confirm = components::input_text(app, s.confirm_input);
    // The result is collected here instead of being returned from the branches, so that each
    // create-mode path reaches the wipe of the confirmation below. Every branch replaces the empty
    // string.
    Checked out = std::string();
    // The first failed check decides the message: name, then length, then match. A 7-character
    // password with a different confirmation is refused for its length; with 8 characters the
    // mismatch is reported. The password is moved out only in the last branch, after the
    // comparisons that read it.
    if (auto valid = tarvo_core::vault::validate_profile_name(name); !valid)
        out = describe(std::move(valid).error());
    else if (tarvo_core::vault::count_chars(password.expose()) < 8)
        out = std::string("Use at least 8 characters.");
    else if (confirm != password.expose())
        out = std::string("The passwords do not match.");
    else
        out = Submit { std::move(name), std::move(password), true };
    tarvo_base::wipe(confirm.data(), confirm.size());
    return out;
}

} // namespace tarvo_ui::view::unlock
