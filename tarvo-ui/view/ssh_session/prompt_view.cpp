#include "tarvo-ui/view/ssh_session/prompt_view.hpp"

#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-state/sessions/key_home.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/ssh_session/prompt_dialogs.hpp"

#include <asio/post.hpp>
#include <fmt/format.h>

namespace tarvo_ui::view::ssh_session {

namespace model = tarvo_core::model;

namespace {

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

std::string prompt_tab_title(SshWindow& w, const model::SessionId& session)
{
    for (const auto& tab : w.tabs())
        if (const auto* s = tab.kind.as<TabKind::Ssh>(); s && s->session == session)
            return tab.title;
    if (auto place = w.session_place(session))
        return *place;
    return "Session";
}

std::string prompt_place(SshWindow& w, const model::SessionId& session, bool jump)
{
    // A jump host's questions come before the target's, on the same session.
    auto place = [jump](std::string_view where) {
        return jump ? fmt::format("jump host of {}", where) : std::string(where);
    };
    for (const auto& tab : w.tabs())
        if (const auto* s = tab.kind.as<TabKind::Ssh>(); s && s->session == session)
            return place(fmt::format("tab {}", tab.title));
    if (auto named = w.session_place(session))
        return place(*named);
    return place("tab Session");
}

namespace {
    std::vector<ui::FocusHandle> prompt_fields(SshWindow& w, const ConnectPrompt& prompt);

    /// The last key typed elsewhere than into a question: keys up to the moment a question
    /// that had them went were its answer (Return on a host key, a password retyped), so the
    /// question that follows does not take them for typing in a tab.
    std::optional<ui::Instant> last_key_elsewhere(SshWindow& w)
    {
        const auto last = w.last_keystroke();
        const auto gone = w.question_keys_gone();
        if (last && gone && *last <= *gone)
            return std::nullopt;
        return last;
    }
} // namespace

std::optional<ui::AnyElement> render_prompt(SshWindow& w)
{
    auto& slot = w.connect_prompt();
    if (!slot)
        return std::nullopt;
    if (!slot->shown_at) {
        slot->shown_at = w.app().now();
        // Shown while nobody types: the question has the keys from its first frame, so that a
        // password typed as soon as it is seen lands in its field.
        if (!slot->keys
            && tarvo_state::key_home::question_takes_keys(
                *slot->shown_at, last_key_elsewhere(w), *slot->shown_at))
            take_prompt_keys(w, 0);
        else
            schedule_prompt_keys(w);
    }
    if (slot->keys)
        keep_prompt_keys(w);
    if (auto* kbi = std::get_if<ConnectPrompt::KeyboardInteractive>(&slot->value);
        kbi && !kbi->seen)
        kbi->seen = std::make_shared<std::vector<bool>>(
            std::min(kbi->prompt.prompts.size(), kbi->inputs.size()), false);
    PromptData data;
    data.window_height = w.window().viewport_size().height;
    std::visit(
        [&](const auto& p) { data.place = prompt_place(w, p.prompt.session, p.prompt.jump); },
        slot->value);
    if (std::holds_alternative<ConnectPrompt::KeyboardInteractive>(slot->value))
        data.tab_title = prompt_tab_title(w, slot->session());
    data.keys_behind = !slot->keys;
    // Tab reaches the question's fields only once it has the keys: before, Tab goes on among
    // what lies behind it.
    for (auto field : prompt_fields(w, *slot))
        field.set_tab_stop(slot->keys);
    // The line that says where the keys go shows once the user types on past the question.
    const auto last_key = w.last_keystroke();
    if (data.keys_behind && last_key && *last_key >= *slot->shown_at)
        data.typing_behind = ui::keystroke_label(TAKE_KEYS_CHORD).value_or(TAKE_KEYS_CHORD);
    PromptActions actions;
    actions.answer = [ref = w.weak_ssh()](ui::App& app, PromptAnswer answer) {
        ref(app, [&](SshWindow& sw) {
            answer_prompt(sw, answer);
            sw.redraw();
        });
    };
    actions.take_keys = [ref = w.weak_ssh()](ui::App& app, std::size_t field) {
        ref(app, [&](SshWindow& sw) { take_prompt_keys(sw, field); });
    };
    return render_prompt(w.look(), *slot, data, actions);
}

void focus_prompt_input(SshWindow& w, const ui::Entity<components::TextInput>& input)
{
    w.window().focus(components::input_focus(w.app(), input));
}

namespace {

    void hold_question(SshWindow& w, const model::SessionId& session, bool held)
    {
        auto manager = w.ssh_manager();
        if (!manager)
            return;
        asio::post(manager->runtime().executor(),
            [manager, session, held] { manager->hold_question(session, held); });
    }

    /// The focus handles of the question's fields, in order.
    std::vector<ui::FocusHandle> prompt_fields(SshWindow& w, const ConnectPrompt& prompt)
    {
        std::vector<ui::FocusHandle> fields;
        if (const auto* kbi = std::get_if<ConnectPrompt::KeyboardInteractive>(&prompt.value))
            for (const auto& input : kbi->inputs)
                fields.push_back(components::input_focus(w.app(), input));
        else if (const auto* secret = std::get_if<ConnectPrompt::Secret>(&prompt.value))
            fields.push_back(components::input_focus(w.app(), secret->input));
        return fields;
    }

    /// Gives the keys back to where they were when the gone question took them, while that
    /// still shows: the shown tab's terminal, or a text field drawn in the last frame; else to
    /// the control of what the window shows.
    void give_back_keys(SshWindow& w, const ConnectPrompt& gone)
    {
        w.question_keys_gone() = w.app().now();
        const auto* active = w.active_tab();
        if (gone.keys_tab && active && active->id == gone.keys_tab) {
            w.window().focus(active->focus);
            return;
        }
        if (gone.keys_field && w.window().rendered(gone.keys_field->id())) {
            w.window().focus(components::input_focus(w.app(), *gone.keys_field));
            return;
        }
        w.focus_shown_control();
    }

    /// Gives the keyboard to the shown question: the field `index` (the last one when there
    /// are fewer), else the window itself (a host key: the keys leave the terminal behind the
    /// dialog, so that Tab reaches its buttons).
    void focus_shown_prompt(SshWindow& w, std::size_t index)
    {
        auto& slot = w.connect_prompt();
        if (!slot)
            return;
        const auto fields = prompt_fields(w, *slot);
        if (fields.empty())
            w.window().focus(w.own_focus());
        else
            w.window().focus(fields[std::min(index, fields.size() - 1)]);
    }

} // namespace

bool prompt_keys_behind(SshWindow& w)
{
    const auto& slot = w.connect_prompt();
    return slot && !slot->keys;
}

void take_prompt_keys(SshWindow& w, std::size_t field)
{
    auto& slot = w.connect_prompt();
    if (!slot || slot->keys)
        return;
    slot->keys = true;
    // Where the keys were, so that they go back there when the question goes.
    for (const auto& tab : w.tabs())
        if (w.window().is_focused(tab.focus))
            slot->keys_tab = tab.id;
    if (!slot->keys_tab)
        slot->keys_field = components::focused_input(w.app(), w.window());
    focus_shown_prompt(w, field);
    w.redraw();
}

void schedule_prompt_keys(SshWindow& w)
{
    auto& slot = w.connect_prompt();
    if (!slot || slot->keys || !slot->shown_at)
        return;
    const auto due = tarvo_state::key_home::keys_due(*slot->shown_at, w.last_keystroke());
    ui::App* app = &w.app();
    app->dispatcher().post_at(due, [ref = w.weak_ssh(), app] {
        ref(*app, [&](SshWindow& again) {
            auto& shown = again.connect_prompt();
            if (!shown || shown->keys || !shown->shown_at)
                return;
            // Typed on meanwhile: the pause starts again from the last key.
            if (!tarvo_state::key_home::question_takes_keys(
                    *shown->shown_at, again.last_keystroke(), again.app().now())) {
                schedule_prompt_keys(again);
                return;
            }
            take_prompt_keys(again, 0);
        });
    });
}

void keep_prompt_keys(SshWindow& w)
{
    auto& slot = w.connect_prompt();
    if (!slot || !slot->keys)
        return;
    // The focus went back to what lies behind the question (a tab closed or opened under it,
    // its terminal or the window): the question takes it again, so that no click is needed.
    const ui::FocusId focused = w.window().focused_id();
    bool behind = focused == 0;
    for (const auto& tab : w.tabs())
        behind = behind || (tab.focus && tab.focus.id() == focused);
    const auto fields = prompt_fields(w, *slot);
    if (!fields.empty() && focused == w.own_focus().id())
        behind = true;
    if (behind)
        focus_shown_prompt(w, 0);
}

void show_or_queue_prompt(SshWindow& w, ConnectPrompt prompt)
{
    auto& slot = w.connect_prompt();
    if (slot && slot->session() != prompt.session()) {
        hold_question(w, prompt.session(), true);
        w.queued_prompts().push_back(std::move(prompt));
        w.redraw();
        return;
    }
    // Its first frame gives it the keys unless the user is typing elsewhere (render_prompt).
    // A session asking anew keeps the keys its question had, and where they came from.
    const bool had_keys = slot && slot->keys;
    prompt.shown_at.reset();
    prompt.keys = had_keys;
    if (had_keys) {
        prompt.keys_tab = slot->keys_tab;
        prompt.keys_field = slot->keys_field;
    }
    slot = std::move(prompt);
    if (had_keys)
        focus_shown_prompt(w, 0);
    w.redraw();
}

void show_next_prompt(SshWindow& w)
{
    auto& queue = w.queued_prompts();
    if (w.connect_prompt() || queue.empty())
        return;
    ConnectPrompt next = std::move(queue.front());
    queue.pop_front();
    next.shown_at.reset();
    const model::SessionId session = next.session();
    w.connect_prompt() = std::move(next);
    hold_question(w, session, false);
    w.redraw();
}

void drop_prompt_of(SshWindow& w, const model::SessionId& session)
{
    auto& queue = w.queued_prompts();
    std::erase_if(queue, [&](const ConnectPrompt& p) { return p.session() == session; });
    auto& slot = w.connect_prompt();
    if (slot && slot->session() == session) {
        const ConnectPrompt gone = std::move(*slot);
        slot.reset();
        if (gone.keys)
            give_back_keys(w, gone);
        show_next_prompt(w);
    }
    w.redraw();
}

namespace {

    /// Focuses the first question of a keyboard-interactive prompt not yet seen whole; false
    /// when there is none.
    bool reveal_unseen_question(SshWindow& w)
    {
        auto* kbi = w.connect_prompt()
            ? std::get_if<ConnectPrompt::KeyboardInteractive>(&w.connect_prompt()->value)
            : nullptr;
        if (!kbi || !kbi->seen)
            return false;
        const auto& seen = *kbi->seen;
        const auto first = std::find(seen.begin(), seen.end(), false);
        if (first == seen.end())
            return false;
        // The focus brings the question into view; the next frame notes it as seen.
        focus_prompt_input(w, kbi->inputs[std::size_t(first - seen.begin())]);
        w.redraw();
        return true;
    }

} // namespace

bool return_in_prompt(SshWindow& w)
{
    auto& slot = w.connect_prompt();
    if (!slot)
        return false;
    auto focused = [&](const ui::Entity<components::TextInput>& input) {
        return w.window().is_focused(components::input_focus(w.app(), input));
    };
    if (auto* secret = std::get_if<ConnectPrompt::Secret>(&slot->value)) {
        if (!focused(secret->input))
            return false;
        answer_prompt(w, PromptAnswer::Submit);
        return true;
    }
    if (auto* kbi = std::get_if<ConnectPrompt::KeyboardInteractive>(&slot->value)) {
        const auto& inputs = kbi->inputs;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (!focused(inputs[i]))
                continue;
            // Return in a field goes on to the next one, and from the last answers.
            if (i + 1 < inputs.size()) {
                focus_prompt_input(w, inputs[i + 1]);
                w.redraw();
            } else {
                answer_prompt(w, PromptAnswer::Submit);
            }
            return true;
        }
    }
    return false;
}

void answer_prompt(SshWindow& w, PromptAnswer answer)
{
    // Continue of a question whose fields have not had the keys sends nothing: it gives them
    // the keys. Answers are sent only for questions the user has seen: Continue first shows
    // the next.
    if (answer == PromptAnswer::Submit && prompt_keys_behind(w)) {
        take_prompt_keys(w, 0);
        return;
    }
    if (answer == PromptAnswer::Submit && reveal_unseen_question(w))
        return;
    std::optional<ConnectPrompt> taken = std::exchange(w.connect_prompt(), std::nullopt);
    if (!taken)
        return;
    // The keys go back to what the window shows (the prompt's input goes with the prompt); the
    // next question waiting takes them as it shows, unless the user types elsewhere first.
    if (taken->keys)
        give_back_keys(w, *taken);
    show_next_prompt(w);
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
