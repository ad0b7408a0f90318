#include "tarvo-ui/view/ssh_session/prompt_view.hpp"

#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"

#include <QString>
#include <asio/post.hpp>
#include <fmt/format.h>

namespace tarvo_ui::view::ssh_session {

namespace model = tarvo_core::model;
namespace ssh = tarvo_core::ssh;
using components::col;
using components::Look;

namespace {

    bool blank(std::string_view s)
    {
        return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
    }

    enum class Style { Secondary, Primary, Danger };

    /// A prompt button. It is not a tab stop, so that no key presses it.
    ui::Div prompt_button(const Look& look, const char* id, std::string_view caption, Style style,
        SshWindow::SshRef window, PromptAnswer answer)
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
            .on_click([window = std::move(window), answer](
                          const ui::ClickEvent&, ui::Window&, ui::App& app) {
                window(app, [&](SshWindow& w) {
                    answer_prompt(w, answer);
                    w.redraw();
                });
            })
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

    ui::Div host_key_dialog(SshWindow& w, const Look& look, const ConnectPrompt::HostKey& p)
    {
        const auto& [t, sz] = look;
        const auto& fp = p.prompt;
        auto ref = w.weak_ssh();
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
        body.child(components::caption(look,
            fmt::format("{}:{} \u00b7 {}", fp.host, fp.port,
                prompt_place(w, fp.session, fp.host, fp.port))));
        return components::dialog_surface(look, 520)
            .child(std::move(body))
            .child(button_row(look,
                prompt_button(look, "fp_refuse", "Don't connect", Style::Secondary, ref,
                    PromptAnswer::Refuse),
                prompt_button(look, "fp_accept",
                    fp.changed ? "Trust the new key" : "Accept and connect",
                    fp.changed ? Style::Danger : Style::Primary, ref, PromptAnswer::Accept)));
    }

    ui::Div kbi_dialog(SshWindow& w, const Look& look, const ConnectPrompt::KeyboardInteractive& p)
    {
        const auto& sz = look.sz;
        auto ref = w.weak_ssh();
        std::string heading = blank(p.prompt.name)
            ? fmt::format("{} asks for verification", prompt_tab_title(w, p.prompt.session))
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
                    look, "kbi_cancel", "Cancel", Style::Secondary, ref, PromptAnswer::Cancel),
                prompt_button(
                    look, "kbi_submit", "Continue", Style::Primary, ref, PromptAnswer::Submit)));
    }

    ui::Div secret_dialog(SshWindow& w, const Look& look, const ConnectPrompt::Secret& p)
    {
        const auto& [t, sz] = look;
        auto ref = w.weak_ssh();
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
                    look, "secret_cancel", "Cancel", Style::Secondary, ref, PromptAnswer::Cancel),
                prompt_button(
                    look, "secret_submit", "Continue", Style::Primary, ref, PromptAnswer::Submit)));
    }

    /// The typed text as a secret; the plain copy read out of the input is wiped.
    tarvo_base::SecretString secret_text(
        ui::App& app, const ui::Entity<components::TextInput>& input)
    {
        std::string plain = components::input_text(app, input);
        tarvo_base::SecretString secret(plain);
        tarvo_base::wipe(plain.data(), plain.size());
        return secret;
    }

    std::vector<tarvo_base::SecretString> kbi_answers(
        ui::App& app, const ConnectPrompt::KeyboardInteractive& p)
    {
        std::vector<tarvo_base::SecretString> out;
        for (const auto& input : p.inputs)
            out.push_back(secret_text(app, input));
        return out;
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

std::string prompt_tab_title(SshWindow& w, const model::SessionId& session)
{
    for (const auto& tab : w.tabs())
        if (const auto* s = tab.kind.as<TabKind::Ssh>(); s && s->session == session)
            return tab.title;
    if (auto place = w.session_place(session))
        return *place;
    return "Session";
}

std::string prompt_place(
    SshWindow& w, const model::SessionId& session, std::string_view host, std::uint16_t port)
{
    for (const auto& tab : w.tabs()) {
        const auto* s = tab.kind.as<TabKind::Ssh>();
        if (!s || s->session != session)
            continue;
        // The key of a hop on the way (a jump host) is asked before the target's own.
        const bool target = s->spec.host == host && s->spec.port == port;
        for (auto hop = s->spec.jump; !target && hop; hop = hop->jump)
            if (hop->host == host && hop->port == port)
                return fmt::format("jump host of tab {}", tab.title);
        return fmt::format("tab {}", tab.title);
    }
    if (auto place = w.session_place(session))
        return *place;
    return "tab Session";
}

std::optional<ui::AnyElement> render_prompt(SshWindow& w)
{
    const auto& slot = w.connect_prompt();
    if (!slot)
        return std::nullopt;
    const auto look = w.look();
    ui::Div dialog = std::visit(
        [&](const auto& p) -> ui::Div {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, ConnectPrompt::HostKey>)
                return host_key_dialog(w, look, p);
            else if constexpr (std::is_same_v<P, ConnectPrompt::KeyboardInteractive>)
                return kbi_dialog(w, look, p);
            else
                return secret_dialog(w, look, p);
        },
        slot->value);
    // A click on the backdrop leaves the prompt open: only its buttons answer it.
    return ui::into_element(
        components::scrim("prompt_scrim", [](const ui::ClickEvent&, ui::Window&, ui::App&) {
        }).child(std::move(dialog)));
}

void answer_prompt(SshWindow& w, PromptAnswer answer)
{
    std::optional<ConnectPrompt> taken = std::exchange(w.connect_prompt(), std::nullopt);
    if (!taken)
        return;
    // The keys go back to what the window shows (the prompt's input goes with the prompt).
    sessions::focus_active_tab(w);
    auto manager = w.ssh_manager();
    if (!manager)
        return;
    const model::SessionId session = taken->session();
    std::function<void()> job = std::visit(
        [&](const auto& p) -> std::function<void()> {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, ConnectPrompt::HostKey>) {
                const bool accepted = answer == PromptAnswer::Accept;
                return [manager, session, accepted] {
                    manager->answer_fingerprint(session, accepted);
                };
            } else if constexpr (std::is_same_v<P, ConnectPrompt::KeyboardInteractive>) {
                std::optional<std::vector<tarvo_base::SecretString>> answers;
                if (answer == PromptAnswer::Submit)
                    answers = kbi_answers(w.app(), p);
                return [manager, session, answers = std::move(answers)]() mutable {
                    manager->answer_keyboard_interactive(session, std::move(answers));
                };
            } else {
                std::optional<tarvo_base::SecretString> text;
                if (answer == PromptAnswer::Submit)
                    text = secret_text(w.app(), p.input);
                return [manager, session, text = std::move(text)]() mutable {
                    manager->answer_secret(session, std::move(text));
                };
            }
        },
        taken->value);
    asio::post(manager->runtime().executor(), std::move(job));
    w.redraw();
}

} // namespace tarvo_ui::view::ssh_session
