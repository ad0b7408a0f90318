#include "tarvo-ui/view/ssh_session/prompt_dialogs.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"

#include <QString>
#include <fmt/format.h>

namespace tarvo_ui::view::ssh_session {

using components::col;
using components::Look;
namespace ssh = tarvo_core::ssh;

namespace {

    bool blank(std::string_view s)
    {
        return tarvo_base::text::trim_ascii(s).empty();
    }

    enum class Style { Secondary, Primary, Danger };

    /// A prompt button. It is not a tab stop, so that no key presses it.
    ui::Div prompt_button(const Look& look, const char* id, std::string_view caption, Style style,
        const PromptActions& actions, PromptAnswer answer)
    {
        const auto& [t, sz] = look;
        const auto tints = tarvo_ui::theme::tints(t);
        ui::Hsla bg = ui::transparent_black();
        ui::Hsla text = col(t.foreground.primary);
        ui::Hsla border = col(t.stroke.control);
        ui::Hsla hover = col(t.interaction.hover_background);
        if (style == Style::Primary) {
            bg = col(tints.primary_fill);
            text = col(tints.primary_text);
            border = col(tints.primary_border);
            hover = col(tints.primary_hover);
        } else if (style == Style::Danger) {
            bg = col(tints.danger_fill);
            text = col(tints.danger_text);
            border = col(tints.danger_border);
            hover = col(tints.danger_hover);
        }
        return ui::div()
            .id(id)
            .flex()
            .flex_row()
            .items_center()
            .justify_center()
            .gap(sz(6))
            .h(sz(30))
            .px(sz(12))
            .rounded(sz(8))
            .cursor_pointer()
            .text_size(sz(12.5F))
            .font_weight(500)
            .border(1)
            .bg(bg)
            .text_color(text)
            .border_color(border)
            .hover([hover](ui::Style& s) { s.bg(hover); })
            .on_mouse_down(ui::MouseButton::Left,
                [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                    app.stop_propagation();
                })
            .on_click([f = actions.answer, answer](
                          const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app, answer); })
            .child(std::string(caption));
    }

    ui::Div title(const Look& look, std::string text)
    {
        return ui::div()
            .text_size(look.sz(15))
            .font_weight(600)
            .text_color(col(look.theme.foreground.emphasis))
            .child(std::move(text));
    }

    ui::Div content(const Look& look, float gap)
    {
        return ui::div().flex().flex_col().p(look.sz(22)).gap(look.sz(gap));
    }

    ui::Div button_row(const Look& look, ui::Div cancel, ui::Div confirm)
    {
        return ui::div()
            .flex()
            .flex_row()
            .justify_end()
            .gap(look.sz(8))
            .px(look.sz(22))
            .pb(look.sz(18))
            .child(std::move(cancel))
            .child(std::move(confirm));
    }

    ui::Div host_key_dialog(const Look& look, const ConnectPrompt::HostKey& p, const PromptData& d,
        const PromptActions& a)
    {
        const auto& [t, sz] = look;
        const auto& fp = p.prompt;
        auto header = ui::div().flex().flex_row().items_center().gap(sz(10));
        if (fp.changed)
            header
                .child(components::icon(
                    look, "icons/warning.svg", col(t.status.danger.foreground), 18))
                .child(title(look, fmt::format("The host key for {} has changed", fp.host)));
        else
            header
                .child(
                    components::icon(look, "icons/shield_check.svg", col(t.accent.foreground), 18))
                .child(title(look, fmt::format("Verify {}", fp.host)));
        auto body = content(look, 12).child(std::move(header));
        body.child(components::caption(look,
            fp.changed
                ? "The server presented a different key than the one you accepted before. "
                  "This happens after a reinstall, and also when someone is intercepting the "
                  "connection. Check the fingerprint with whoever runs the server before "
                  "continuing."
                : "Torvane has not seen this server before. Compare the fingerprint with the one "
                  "the server's administrator published, then accept it. It is remembered "
                  "under Known Hosts."));
        body.child(components::field_label(look, "FINGERPRINT"));
        body.child(ui::div()
                       .id("fp_value")
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(12))
                       .text_color(col(t.foreground.primary))
                       .p(sz(10))
                       .rounded(sz(7))
                       .bg(col(t.surface.input))
                       .child(fmt::format("{} SHA256:{}", fp.key_type, fp.fingerprint)));
        if (!fp.previous.empty())
            body.child(components::caption(
                look, fmt::format("Previously accepted: {}", fmt::join(fp.previous, ", "))));
        body.child(
            components::caption(look, fmt::format("{}:{} \u00b7 {}", fp.host, fp.port, d.place)));
        return components::dialog_surface(look, 520)
            .child(std::move(body))
            .child(button_row(look,
                prompt_button(
                    look, "fp_refuse", "Don't connect", Style::Secondary, a, PromptAnswer::Refuse),
                prompt_button(look, "fp_accept",
                    fp.changed ? "Trust the new key" : "Accept and connect",
                    fp.changed ? Style::Danger : Style::Primary, a, PromptAnswer::Accept)));
    }

    ui::Div kbi_dialog(const Look& look, const ConnectPrompt::KeyboardInteractive& p,
        const PromptData& d, const PromptActions& a)
    {
        const auto& sz = look.sz;
        std::string heading = blank(p.prompt.name)
            ? fmt::format("{} asks for verification", d.tab_title)
            : p.prompt.name;
        auto fields = ui::div().flex().flex_col().gap(sz(10));
        if (!blank(p.prompt.instructions))
            fields.child(components::caption(look, p.prompt.instructions));
        const std::size_t pairs = std::min(p.prompt.prompts.size(), p.inputs.size());
        for (std::size_t i = 0; i < pairs; ++i)
            fields.child(
                ui::div()
                    .flex()
                    .flex_col()
                    .gap(sz(5))
                    .child(components::field_label(look, question_label(p.prompt.prompts[i].text)))
                    .child(components::input_frame(look, p.inputs[i])
                               .id(ui::ElementId("kbi_input", std::int64_t(i)))));
        return components::dialog_surface(look, 440)
            .child(
                content(look, 12).child(title(look, std::move(heading))).child(std::move(fields)))
            .child(button_row(look,
                prompt_button(
                    look, "kbi_cancel", "Cancel", Style::Secondary, a, PromptAnswer::Cancel),
                prompt_button(
                    look, "kbi_submit", "Continue", Style::Primary, a, PromptAnswer::Submit)));
    }

    ui::Div secret_dialog(const Look& look, const ConnectPrompt::Secret& p, const PromptActions& a)
    {
        const auto& [t, sz] = look;
        using Kind = ssh::auth::SecretKind;
        const char* heading = p.prompt.kind == Kind::Password ? "Password"
            : p.prompt.kind == Kind::Passphrase               ? "Key passphrase"
                                                              : "Username";
        auto body = content(look, 10).child(title(look, heading));
        body.child(components::caption(look, p.prompt.text));
        if (!blank(p.prompt.note))
            body.child(ui::div()
                           .text_size(sz(12))
                           .text_color(col(t.status.danger.foreground))
                           .child(p.prompt.note));
        body.child(components::input_frame(look, p.input,
            ui::into_element(
                components::icon(look, "icons/lock.svg", col(t.foreground.placeholder), 13)))
                       .id("secret_input"));
        return components::dialog_surface(look, 420)
            .child(std::move(body))
            .child(button_row(look,
                prompt_button(
                    look, "secret_cancel", "Cancel", Style::Secondary, a, PromptAnswer::Cancel),
                prompt_button(
                    look, "secret_submit", "Continue", Style::Primary, a, PromptAnswer::Submit)));
    }

} // namespace

std::string question_label(std::string_view question)
{
    while (!question.empty() && question.back() == ':')
        question.remove_suffix(1);
    return QString::fromUtf8(question.data(), static_cast<qsizetype>(question.size()))
        .toUpper()
        .toStdString();
}

ui::AnyElement render_prompt(const Look& look, const ConnectPrompt& prompt, const PromptData& data,
    const PromptActions& actions)
{
    ui::Div dialog = std::visit(
        [&](const auto& p) -> ui::Div {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, ConnectPrompt::HostKey>)
                return host_key_dialog(look, p, data, actions);
            else if constexpr (std::is_same_v<P, ConnectPrompt::KeyboardInteractive>)
                return kbi_dialog(look, p, data, actions);
            else
                return secret_dialog(look, p, actions);
        },
        prompt.value);
    // A click on the backdrop leaves the prompt open: only its buttons answer it.
    return ui::into_element(
        components::scrim("prompt_scrim", [](const ui::ClickEvent&, ui::Window&, ui::App&) {
        }).child(std::move(dialog)));
}

} // namespace tarvo_ui::view::ssh_session
