#include "tarvo-ui/view/ssh_session/prompt_dialogs.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/components/footer.hpp"

#include <QString>
#include <fmt/format.h>

#include <algorithm>
#include <span>

namespace tarvo_ui::view::ssh_session {

using components::col;
using components::Look;
namespace ssh = tarvo_core::ssh;

namespace {

    bool blank(std::string_view s)
    {
        return tarvo_base::text::trim_ascii(s).empty();
    }

    using Kind = components::FooterButtonKind;

    /// A prompt button: a tab stop that Enter or Space presses, as a click does.
    ui::Div prompt_button(const Look& look, const char* id, std::string_view caption, Kind kind,
        const PromptActions& actions, PromptAnswer answer)
    {
        return components::footer_button(look,
            { .id = id,
                .label = std::string(caption),
                .kind = kind,
                .on_click = [f = actions.answer, answer](const ui::ClickEvent&, ui::Window&,
                                ui::App& app) { f(app, answer); } });
    }

    /// "SHA256:…", whether the stored text carries the prefix or not.
    std::string sha256(std::string_view fingerprint)
    {
        constexpr std::string_view prefix = "SHA256:";
        if (fingerprint.starts_with(prefix))
            fingerprint.remove_prefix(prefix.size());
        return fmt::format("{}{}", prefix, fingerprint);
    }

    /// "host:port · tab web": the server that asks and the place it is asked for (the place
    /// alone for a question that names no server).
    ui::Div where(const Look& look, std::string_view host, std::uint16_t port, const PromptData& d)
    {
        // One line: a long tab label is cut rather than growing the dialog.
        if (host.empty())
            return components::caption(look, d.place).min_w(0).truncate();
        return components::caption(look, fmt::format("{}:{} \u00b7 {}", host, port, d.place))
            .min_w(0)
            .truncate();
    }

    ui::Div title(const Look& look, std::string text)
    {
        return ui::div()
            .text_size(look.sz(15))
            .font_weight(600)
            .text_color(col(look.theme.foreground.emphasis))
            .min_w(0)
            .truncate()
            .child(std::move(text));
    }

    /// The dialog's content column; a press on it moves the keys to a question that has not
    /// got them (its buttons take their own presses).
    ui::Div content(const Look& look, float gap, const PromptData& d, const PromptActions& a)
    {
        auto column = ui::div().flex().flex_col().p(look.sz(22)).gap(look.sz(gap));
        if (d.keys_behind && a.take_keys)
            column.on_mouse_down(ui::MouseButton::Left,
                [f = a.take_keys](
                    const ui::MouseDownEvent&, ui::Window&, ui::App& app) { f(app, 0); });
        return column;
    }

    /// The panel: a focus trap once the question has the keys, a plain panel before.
    ui::Div surface(const Look& look, float width, const PromptData& d)
    {
        return d.keys_behind ? components::dialog_panel(look, width)
                             : components::dialog_surface(look, width);
    }

    /// A field of the question; a press on it moves the keys there while the question has
    /// not got them (its input is then no tab stop, see render_prompt in prompt_view.cpp).
    ui::Div field(const Look& look, const ui::Entity<components::TextInput>& input,
        std::optional<ui::AnyElement> leading, std::size_t index, const PromptData& d,
        const PromptActions& a)
    {
        auto frame = components::input_frame(look, input, std::move(leading));
        if (d.keys_behind && a.take_keys)
            frame.on_mouse_down(ui::MouseButton::Left,
                [f = a.take_keys, index](
                    const ui::MouseDownEvent&, ui::Window&, ui::App& app) { f(app, index); });
        return frame;
    }

    /// While the user types on past the question: where the keys go, and how to answer it.
    void note_typing_behind(const Look& look, ui::Div& body, const PromptData& d)
    {
        if (!d.typing_behind)
            return;
        body.child(components::caption(look,
            fmt::format("Your typing goes on behind this question. Click it or press {} to "
                        "answer it.",
                *d.typing_behind))
                       .id("prompt_keys_behind")
                       .text_color(col(look.theme.accent.foreground))
                       .flex_shrink_0());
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
        auto body = content(look, 12, d, a).child(std::move(header));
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
                       .child(fmt::format("{} {}", fp.key_type, sha256(fp.fingerprint))));
        if (!fp.previous.empty()) {
            std::vector<std::string> previous;
            for (const auto& f : fp.previous)
                previous.push_back(sha256(f));
            body.child(components::caption(
                look, fmt::format("Previously accepted: {}", fmt::join(previous, ", "))));
        }
        body.child(where(look, fp.host, fp.port, d));
        note_typing_behind(look, body, d);
        return surface(look, 520, d)
            .child(std::move(body))
            .child(button_row(look,
                prompt_button(
                    look, "fp_refuse", "Don't connect", Kind::Secondary, a, PromptAnswer::Refuse),
                prompt_button(look, "fp_accept",
                    fp.changed ? "Trust the new key" : "Accept and connect",
                    fp.changed ? Kind::Danger : Kind::Primary, a, PromptAnswer::Accept)));
    }

    // Notes which questions a frame shows whole: the children of the scrolling field column
    // from `first` on are the questions' groups, and the clip of the column is what is seen.
    void note_seen(const std::shared_ptr<std::vector<bool>>& seen, std::size_t first,
        std::span<const ui::Bounds> groups, ui::Window& w)
    {
        const ui::Bounds view = w.content_mask();
        const float top = view.origin.y - 0.5F, bottom = view.origin.y + view.size.height + 0.5F;
        bool more = false;
        for (std::size_t i = first; i < groups.size() && i - first < seen->size(); ++i) {
            const auto& g = groups[i];
            const float g_top = g.origin.y, g_bottom = g.origin.y + g.size.height;
            // A group taller than the column counts once it fills the column.
            const bool whole
                = (g_top >= top && g_bottom <= bottom) || (g_top <= top && g_bottom >= bottom);
            if (whole && !(*seen)[i - first]) {
                (*seen)[i - first] = true;
                more = true;
            }
        }
        // The hint of the questions below is drawn again, in a frame of its own (a refresh asked
        // inside this frame would be lost at its end).
        if (more)
            w.refresh_after(ui::Duration::zero());
    }

    ui::Div kbi_dialog(const Look& look, const ConnectPrompt::KeyboardInteractive& p,
        const PromptData& d, const PromptActions& a)
    {
        const auto& [t, sz] = look;
        std::string heading = blank(p.prompt.name)
            ? fmt::format("{} asks for verification", d.tab_title)
            : p.prompt.name;
        // The questions scroll when the dialog would be taller than the window; each keeps its
        // height, and Tab reaches those out of view.
        auto fields
            = ui::div().id("kbi_fields").flex().flex_col().gap(sz(10)).min_h(0).overflow_y_scroll();
        std::size_t first = 0;
        if (!blank(p.prompt.instructions)) {
            fields.child(components::caption(look, p.prompt.instructions).flex_shrink_0());
            ++first;
        }
        if (!blank(p.prompt.note)) {
            fields.child(ui::div()
                             .id("kbi_note")
                             .flex_shrink_0()
                             .text_size(sz(12))
                             .text_color(col(t.status.danger.foreground))
                             .child(p.prompt.note));
            ++first;
        }
        const std::size_t pairs = std::min(p.prompt.prompts.size(), p.inputs.size());
        for (std::size_t i = 0; i < pairs; ++i)
            fields.child(
                ui::div()
                    .flex()
                    .flex_col()
                    .flex_shrink_0()
                    .gap(sz(5))
                    .child(components::field_label(look, question_label(p.prompt.prompts[i].text)))
                    .child(field(look, p.inputs[i], std::nullopt, i, d, a).id(kbi_input_id(i))));
        if (p.seen)
            fields.on_children_prepainted(
                [seen = p.seen, first](std::span<const ui::Bounds> b, ui::Window& w, ui::App&) {
                    note_seen(seen, first, b, w);
                });
        auto body = content(look, 12, d, a)
                        .min_h(0)
                        .child(title(look, std::move(heading)).flex_shrink_0())
                        .child(std::move(fields))
                        .child(where(look, p.prompt.host, p.prompt.port, d).flex_shrink_0());
        // Continue goes to the first question not yet seen before it sends anything. Before a
        // frame has shown any question nothing is known yet: no hint then, so that a dialog
        // whose questions all fit never shows one.
        const std::size_t unseen = unseen_questions(p);
        if (unseen > 0 && p.seen && unseen < p.seen->size())
            body.child(components::caption(look,
                unseen == 1 ? std::string("1 more question below.")
                            : fmt::format("{} more questions below.", unseen))
                           .id("kbi_unseen")
                           .flex_shrink_0());
        note_typing_behind(look, body, d);
        auto dialog = surface(look, 440, d);
        if (d.window_height > 0)
            dialog.max_h(std::max(sz(160), d.window_height - sz(48)));
        return std::move(dialog)
            .child(std::move(body))
            .child(button_row(look,
                prompt_button(
                    look, "kbi_cancel", "Cancel", Kind::Secondary, a, PromptAnswer::Cancel),
                prompt_button(
                    look, "kbi_submit", "Continue", Kind::Primary, a, PromptAnswer::Submit))
                       .flex_shrink_0());
    }

    ui::Div secret_dialog(const Look& look, const ConnectPrompt::Secret& p, const PromptData& d,
        const PromptActions& a)
    {
        const auto& [t, sz] = look;
        using Secret = ssh::auth::SecretKind;
        const char* heading = p.prompt.kind == Secret::Password ? "Password"
            : p.prompt.kind == Secret::Passphrase               ? "Key passphrase"
                                                                : "Username";
        auto body = content(look, 10, d, a).child(title(look, heading));
        body.child(components::caption(look, p.prompt.text));
        if (!blank(p.prompt.note))
            body.child(ui::div()
                           .text_size(sz(12))
                           .text_color(col(t.status.danger.foreground))
                           .child(p.prompt.note));
        body.child(field(look, p.input,
            ui::into_element(
                components::icon(look, "icons/lock.svg", col(t.foreground.placeholder), 13)),
            0, d, a)
                       .id("secret_input"));
        body.child(where(look, p.prompt.host, p.prompt.port, d));
        note_typing_behind(look, body, d);
        return surface(look, 420, d)
            .child(std::move(body))
            .child(button_row(look,
                prompt_button(
                    look, "secret_cancel", "Cancel", Kind::Secondary, a, PromptAnswer::Cancel),
                prompt_button(
                    look, "secret_submit", "Continue", Kind::Primary, a, PromptAnswer::Submit)));
    }

} // namespace

ui::ElementId kbi_input_id(std::size_t index)
{
    return ui::ElementId("kbi_input", std::int64_t(index));
}

std::size_t unseen_questions(const ConnectPrompt::KeyboardInteractive& prompt)
{
    if (!prompt.seen)
        return 0;
    return std::size_t(std::count(prompt.seen->begin(), prompt.seen->end(), false));
}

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
                return secret_dialog(look, p, data, actions);
        },
        prompt.value);
    // A click on the backdrop leaves the prompt open: only its buttons answer it.
    return ui::into_element(
        components::scrim("prompt_scrim", [](const ui::ClickEvent&, ui::Window&, ui::App&) {
        }).child(std::move(dialog)));
}

} // namespace tarvo_ui::view::ssh_session
