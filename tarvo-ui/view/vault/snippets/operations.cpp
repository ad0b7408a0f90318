// What the Snippets page does: the toolbar's actions, selection, drops and their undo, saving,
// deleting, running on the target hosts and the shell-history import.

#include "tarvo-ui/view/vault/snippets/operations.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/import/shell_history.hpp"
#include "tarvo-state/snippets/snippets.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace tarvo_ui::view::vault::snippets {

namespace {

    namespace sp = tarvo_state::snippet_page;
    namespace model = tarvo_core::model;
    namespace zemry = tarvo_core::zemry;

    const model::Snippet* find_snippet(VaultWindow& w, const SnippetId& id)
    {
        const auto* data = w.vault_data();
        if (!data)
            return nullptr;
        for (const auto& s : data->snippets)
            if (s.id == id)
                return &s;
        return nullptr;
    }

    void set_text(VaultWindow& w, const Input& in, std::string text)
    {
        components::set_input_text(w.app(), in, std::move(text));
    }
    std::string text_of(VaultWindow& w, const Input& in)
    {
        return components::input_text(w.app(), in);
    }

    std::optional<CategoryId> category_of_override(const std::optional<std::string>& key)
    {
        return key ? zemry::parse(*key) : std::nullopt;
    }

    /// The draft as the inputs and fields hold it now.
    sp::Draft draft_of(VaultWindow& w, const SnippetsState& s)
    {
        sp::Draft d;
        if (const auto* id = s.editing.existing())
            d.existing = *id;
        d.name = text_of(w, s.name_input);
        d.script = text_of(w, s.script_input);
        d.targets = s.draft_targets;
        d.group = s.draft_group;
        d.category = s.draft_category;
        return d;
    }

    struct HistoryRun {
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        StateOf<SnippetsState> state_of;
    };

    ui::Task<void> finish_history(const std::shared_ptr<HistoryRun>& kept)
    {
        auto job = kept;
        auto work = [] { return tarvo_core::import::shell_history::read_ranked(); };
        auto commands = co_await ui::background(std::move(work));
        job->ref(*job->app, [&](VaultWindow& w) {
            SnippetsState& s = job->state_of(w);
            s.reading_history = false;
            s.history = HistoryPicker { std::move(commands), {} };
            w.redraw();
        });
    }

} // namespace

void new_snippet(VaultWindow& w, SnippetsState& s)
{
    s.selected.reset();
    s.category_menu_open = false;
    s.editing = InspectorMode { InspectorMode::New {} };
    s.group_picker.open = false;
    s.draft_targets.clear();
    s.draft_category.reset();
    s.draft_group.reset();
    s.notice.reset();
    s.run.clear();
    set_text(w, s.name_input, "");
    set_text(w, s.script_input, "");
    set_text(w, s.target_search, "");
    w.focus(components::input_focus(w.app(), s.name_input));
    w.redraw();
}

void toggle_inspector(VaultWindow& w, SnippetsState& s)
{
    if (!s.editing.closed())
        s.editing = InspectorMode { InspectorMode::Closed {} };
    else if (s.selected)
        s.editing = InspectorMode { InspectorMode::Existing { *s.selected } };
    else
        s.editing = InspectorMode { InspectorMode::New {} };
    w.redraw();
}

void select_snippet(VaultWindow& w, SnippetsState& s, const SnippetId& id)
{
    const auto* snippet = find_snippet(w, id);
    if (!snippet)
        return;
    s.selected = id;
    s.editing = InspectorMode { InspectorMode::Existing { id } };
    s.category_menu_open = false;
    s.group_picker.open = false;
    s.notice.reset();
    s.run.clear();
    s.draft_targets = snippet->targets;
    s.draft_category = category_of_override(snippet->category_override);
    s.draft_group = snippet->group;
    set_text(w, s.name_input, snippet->name);
    set_text(w, s.script_input, snippet->script);
    set_text(w, s.target_search, "");
    w.redraw();
}

void move_snippet(VaultWindow& w, SnippetsState& s, const SnippetId& id, const MoveTarget& target)
{
    const auto* snippet = find_snippet(w, id);
    auto* vault = w.vault();
    if (!snippet || !vault)
        return;
    const auto outcome = sp::move_snippet(*snippet, target, w.zemry_learns());
    if (outcome.record)
        if (auto* learner = w.zemry_learner())
            learner->record_move(id, snippet->name, snippet->script, *outcome.record);
    if (!outcome.write)
        return;
    const model::Snippet written = *outcome.write;
    if (auto done = model::update_snippet(*vault, written); !done) {
        w.report_vault_failure(done.error().message());
        return;
    }
    w.vault_changed();
    if (outcome.record)
        w.save_zemry();
    if (const auto* editing = s.editing.existing(); editing && *editing == id) {
        s.draft_category = category_of_override(written.category_override);
        s.draft_group = written.group;
    }
    w.redraw();
}

void undo_moves(VaultWindow& w, SnippetsState& s)
{
    const auto* data = w.vault_data();
    auto* vault = w.vault();
    if (!data || !vault)
        return;
    std::vector<model::Snippet> moved;
    for (const auto& snippet : data->snippets)
        if (snippet.category_override)
            moved.push_back(snippet);
    if (moved.empty())
        return;
    for (auto& snippet : moved) {
        snippet.category_override.reset();
        if (auto done = model::update_snippet(*vault, snippet); !done) {
            w.report_vault_failure(done.error().message());
            return;
        }
    }
    w.vault_changed();
    if (auto* learner = w.zemry_learner()) {
        learner->moves.clear();
        learner->weights.clear();
        w.save_zemry();
    }
    s.draft_category.reset();
    w.set_notice("Snippets are back where Zemry sorted them.");
    w.redraw();
}

std::optional<model::Snippet> save_snippet_draft(VaultWindow& w, SnippetsState& s)
{
    auto saved = sp::snippet_of_draft(draft_of(w, s));
    if (!saved)
        return std::nullopt;
    auto* vault = w.vault();
    if (!vault)
        return std::nullopt;
    const model::Snippet& snippet = saved->snippet;
    auto written = saved->is_new ? model::insert_snippet(*vault, snippet)
                                 : model::update_snippet(*vault, snippet);
    if (!written) {
        w.report_vault_failure(written.error().message());
        return std::nullopt;
    }
    w.vault_changed();
    if (s.draft_category && w.zemry_learns())
        if (auto* learner = w.zemry_learner()) {
            learner->record_move(snippet.id, snippet.name, snippet.script, *s.draft_category);
            w.save_zemry();
        }
    s.selected = snippet.id;
    s.editing = InspectorMode { InspectorMode::Existing { snippet.id } };
    set_text(w, s.name_input, snippet.name);
    w.set_notice(fmt::format("Saved \u201C{}\u201D.", snippet.name));
    w.redraw();
    return snippet;
}

void confirm_delete_snippet(VaultWindow& w, StateOf<SnippetsState> state_of, const SnippetId& id)
{
    w.ask_confirm("Delete this snippet?", "The snippet is removed from the vault.", "Delete",
        [state_of, id](VaultWindow& win) {
            auto* vault = win.vault();
            if (!vault)
                return;
            if (auto done = model::delete_snippet(*vault, id); !done) {
                win.report_vault_failure(done.error().message());
                return;
            }
            win.vault_changed();
            SnippetsState& s = state_of(win);
            s.editing = InspectorMode { InspectorMode::Closed {} };
            s.selected.reset();
            win.redraw();
        });
    w.redraw();
}

void run_snippet(VaultWindow& w, SnippetsState& s)
{
    auto stored = save_snippet_draft(w, s);
    if (!stored)
        return;
    const auto* data = w.vault_data();
    if (!data)
        return;
    const std::string typed = sp::typed_text(stored->script);
    s.run.clear();
    const auto before = w.run_tabs();
    for (const auto& target : sp::plan_run(stored->targets, data->hosts, before)) {
        SnippetsState::RunEntry entry { target.name, std::nullopt, false };
        switch (target.step) {
        case sp::RunStep::Write:
            w.write_to_tab(target.tab, typed);
            entry.tab = before[target.tab].id;
            entry.typed = true;
            break;
        case sp::RunStep::Queue:
            w.queue_on_tab(target.tab, stored->script);
            entry.tab = before[target.tab].id;
            break;
        case sp::RunStep::Open: {
            w.open_ssh_tab(target.host);
            // The new tab is the last; it is used only when it is an SSH tab of this host.
            auto tabs = w.run_tabs();
            if (!tabs.empty() && tabs.back().kind == sp::RunTab::Kind::Ssh
                && tabs.back().host == target.host) {
                w.queue_on_tab(tabs.size() - 1, stored->script);
                entry.tab = tabs.back().id;
            }
            break;
        }
        }
        s.run.push_back(std::move(entry));
    }
    // Opening a tab shows its session; the page stays where the user ran the snippet.
    w.show_page(VaultPage::Snippets);
    w.focus_view();
    s.notice.reset();
    w.redraw();
}

void import_shell_history(VaultWindow& w, StateOf<SnippetsState> state_of)
{
    SnippetsState& s = state_of(w);
    if (s.reading_history)
        return;
    s.reading_history = true;
    w.redraw();
    ui::spawn_job(
        w.app().dispatcher(), finish_history, HistoryRun { w.weak(), &w.app(), state_of });
}

void import_ticked_history(VaultWindow& w, SnippetsState& s)
{
    if (!s.history)
        return;
    HistoryPicker picker = std::move(*s.history);
    s.history.reset();
    std::vector<model::Snippet> made;
    for (std::size_t i = 0; i < picker.commands.size(); ++i)
        if (picker.ticked.contains(i))
            made.push_back(sp::snippet_of_command(picker.commands[i].command));
    auto* vault = w.vault();
    if (!vault) {
        w.redraw();
        return;
    }
    for (const auto& snippet : made)
        if (auto done = model::insert_snippet(*vault, snippet); !done) {
            w.report_vault_failure(done.error().message());
            return;
        }
    w.vault_changed();
    w.set_notice(sp::import_notice(made.size()));
    w.redraw();
}

void repair(VaultWindow& w, SnippetsState& s)
{
    const auto* data = w.vault_data();
    if (!data)
        return;
    auto present = [&](const SnippetId& id) {
        return std::any_of(data->snippets.begin(), data->snippets.end(),
            [&](const model::Snippet& x) { return x.id == id; });
    };
    if (s.selected && !present(*s.selected))
        s.selected.reset();
    if (const auto* id = s.editing.existing(); id && !present(*id))
        s.editing = InspectorMode { InspectorMode::Closed {} };
}

} // namespace tarvo_ui::view::vault::snippets
