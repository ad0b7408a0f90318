// The Snippets page's controller: what the toolbar, the list, the inspector and the
// shell-history dialog show and what their controls do, and the page's entry in the registry.

#include "tarvo-ui/view/vault/snippets/page.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/hosts/duplicate.hpp"
#include "tarvo-state/snippets/snippets.hpp"
#include "tarvo-ui/view/vault/page/copies.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"
#include "tarvo-ui/view/vault/snippets/operations.hpp"
#include "tarvo-ui/view/vault/snippets/render.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::vault::snippets {

namespace {

    namespace sp = tarvo_state::snippet_page;
    namespace model = tarvo_core::model;
    namespace zemry = tarvo_core::zemry;
    using State = StateOf<SnippetsState>;

    ToolbarData toolbar_data(VaultWindow& w, SnippetsState& s)
    {
        ToolbarData d;
        d.zemry = w.zemry_enabled();
        d.by_group = s.by_group;
        d.inspector_open = !s.editing.closed();
        d.reading_history = s.reading_history;
        d.search = &s.search;
        d.find_chord = w.chord_label("find");
        return d;
    }

    ToolbarActions toolbar_actions(VaultWindow& w, State state)
    {
        ToolbarActions a;
        a.new_snippet = later(w, state, [](VaultWindow& v, State st) { new_snippet(v, st(v)); });
        a.shell_history
            = later(w, state, [](VaultWindow& v, State st) { import_shell_history(v, st); });
        auto group_by = [&](bool by_group) {
            return later(w, state, [by_group](VaultWindow& v, State st) {
                st(v).by_group = by_group;
                v.redraw();
            });
        };
        a.group_by_zemry = group_by(false);
        a.group_by_vault = group_by(true);
        a.toggle_inspector
            = later(w, state, [](VaultWindow& v, State st) { toggle_inspector(v, st(v)); });
        return a;
    }

    ListData list_data(
        VaultWindow& w, SnippetsState& s, const tarvo_state::app_state::VaultData& data)
    {
        const bool by_group = s.by_group || !w.zemry_enabled();
        const auto query = components::input_text(w.app(), s.search);
        std::vector<const model::Snippet*> matching;
        for (const auto& snippet : data.snippets)
            if (tarvo_state::snippets::snippet_matches(snippet, query))
                matching.push_back(&snippet);
        static const zemry::Learner no_learner;
        const auto* learner = w.zemry_learner();
        const bool dragging = w.app().has_active_drag();
        const auto sections = sp::list_sections(
            data.groups, matching, learner ? *learner : no_learner, by_group, dragging);
        ListData d;
        d.empty = data.snippets.empty();
        if (!by_group) {
            const auto filled
                = static_cast<std::size_t>(std::count_if(sections.begin(), sections.end(),
                    [](const sp::SnippetSection& sec) { return !sec.snippets.empty(); }));
            ZemryBarData bar { sp::zemry_bar_text(data.snippets.size(), filled), std::nullopt };
            if (auto moves = sp::override_count(data.snippets); moves > 0)
                bar.undo = sp::undo_label(moves);
            d.zemry_bar = std::move(bar);
        }
        for (const auto& sec : sections) {
            SectionData out { sec.key, sec.title, sec.color, sec.target,
                s.collapsed.contains(sec.key), {} };
            for (const model::Snippet* snippet : sec.snippets)
                out.cards.push_back(
                    { snippet->id, snippet->name, sp::host_badge(*snippet, data.hosts),
                        std::string(sp::first_line(snippet->script)), s.selected == snippet->id });
            d.sections.push_back(std::move(out));
        }
        return d;
    }

    ListActions list_actions(VaultWindow& w, State state)
    {
        ListActions a;
        a.undo_moves = later(w, state, [](VaultWindow& v, State st) { undo_moves(v, st(v)); });
        a.toggle_section = later(w, state, [](VaultWindow& v, State st, const std::string& key) {
            auto& folded = st(v).collapsed;
            if (!folded.erase(key))
                folded.insert(key);
            v.redraw();
        });
        a.select = later(w, state, [](VaultWindow& v, State st, const model::SnippetId& id) {
            select_snippet(v, st(v), id);
        });
        a.drop = later(w, state,
            [](VaultWindow& v, State st, const model::SnippetId& id, const MoveTarget& target) {
                move_snippet(v, st(v), id, target);
            });
        return a;
    }

    InspectorData inspector_data(
        VaultWindow& w, SnippetsState& s, const tarvo_state::app_state::VaultData& data)
    {
        auto& app = w.app();
        InspectorData d;
        d.existing = s.editing.existing() != nullptr;
        d.name = &s.name_input;
        d.script = &s.script_input;
        const auto name = components::input_text(app, s.name_input);
        const auto script = components::input_text(app, s.script_input);
        d.suggestion = sp::suggestion(name, script);
        d.category = s.draft_category
            ? std::string(tarvo_state::snippets::category_title(*s.draft_category))
            : "Automatic";
        d.category_menu_open = s.category_menu_open;
        d.categories.push_back({ std::nullopt, "Automatic", !s.draft_category });
        for (std::size_t i = 0; i < zemry::CATEGORY_COUNT; ++i) {
            auto c = static_cast<CategoryId>(i);
            d.categories.push_back({ std::string(tarvo_state::snippets::category_color(c)),
                std::string(tarvo_state::snippets::category_title(c)), s.draft_category == c });
        }
        d.group
            = pickers::group_select_data(w, "snippet_group_picker", s.group_picker, s.draft_group);
        d.targets = tarvo_state::snippets::target_chips(s.draft_targets, data.hosts, data.groups);
        auto offer = tarvo_state::snippets::target_offer(
            data.hosts, s.draft_targets, components::input_text(app, s.target_search));
        if (offer.search)
            d.target_search = &s.target_search;
        for (const auto* host : offer.hosts)
            d.candidates.emplace_back(host->id, host->name);
        d.notice = s.notice;
        for (auto& entry : s.run) {
            sp::RunLine line { entry.name, sp::RunOutcome::NoShell, {} };
            if (entry.tab) {
                line.outcome = w.run_outcome(*entry.tab, entry.typed, line.reason);
                // Once typed, the script stays sent whatever the tab does later.
                entry.typed = line.outcome == sp::RunOutcome::Sent;
            }
            d.run_report.push_back(std::move(line));
        }
        d.blank = tarvo_base::text::trim(script).empty();
        d.run = sp::run_button(s.draft_targets.size(), script);
        return d;
    }

    InspectorActions inspector_actions(VaultWindow& w, SnippetsState& s, State state)
    {
        InspectorActions a;
        a.close = later(w, state, [](VaultWindow& v, State st) {
            auto& page = st(v);
            page.category_menu_open = false;
            page.group_picker.open = false;
            page.editing = InspectorMode { InspectorMode::Closed {} };
            v.redraw();
        });
        a.toggle_category_menu = later(w, state, [](VaultWindow& v, State st) {
            auto& page = st(v);
            page.category_menu_open = !page.category_menu_open;
            v.redraw();
        });
        a.category = later(w, state, [](VaultWindow& v, State st, const std::size_t& row) {
            auto& page = st(v);
            if (row == 0)
                page.draft_category.reset();
            else if (row <= zemry::CATEGORY_COUNT)
                page.draft_category = static_cast<CategoryId>(row - 1);
            page.category_menu_open = false;
            v.redraw();
        });
        a.group = pickers::group_select_actions(w, s.group_picker);
        a.remove_target = later(w, state, [](VaultWindow& v, State st, const model::HostId& id) {
            std::erase(st(v).draft_targets, id);
            v.redraw();
        });
        a.add_target = later(w, state, [](VaultWindow& v, State st, const model::HostId& id) {
            sp::add_target(st(v).draft_targets, id);
            v.redraw();
        });
        if (const auto* id = s.editing.existing())
            a.remove = later(w, state,
                [id = *id](VaultWindow& v, State st) { confirm_delete_snippet(v, st, id); });
        a.save
            = later(w, state, [](VaultWindow& v, State st) { (void)save_snippet_draft(v, st(v)); });
        a.run = later(w, state, [](VaultWindow& v, State st) { run_snippet(v, st(v)); });
        return a;
    }

    HistoryData history_data(const HistoryPicker& h)
    {
        HistoryData d;
        d.summary = sp::history_summary(h.commands.size());
        for (std::size_t i = 0; i < h.commands.size(); ++i)
            d.rows.push_back({ sp::history_row_text(h.commands[i].command),
                fmt::format("\u00D7{}", h.commands[i].count), h.ticked.contains(i) });
        d.ticked = h.ticked.size();
        return d;
    }

    HistoryActions history_actions(VaultWindow& w, State state)
    {
        HistoryActions a;
        a.toggle = later(w, state, [](VaultWindow& v, State st, const std::size_t& i) {
            auto& history = st(v).history;
            if (!history)
                return;
            if (!history->ticked.erase(i))
                history->ticked.insert(i);
            v.redraw();
        });
        a.all = later(w, state, [](VaultWindow& v, State st) {
            auto& history = st(v).history;
            if (!history)
                return;
            for (std::size_t i = 0; i < history->commands.size(); ++i)
                history->ticked.insert(i);
            v.redraw();
        });
        a.none = later(w, state, [](VaultWindow& v, State st) {
            auto& history = st(v).history;
            if (!history)
                return;
            history->ticked.clear();
            v.redraw();
        });
        a.cancel = later(w, state, [](VaultWindow& v, State st) {
            st(v).history.reset();
            v.redraw();
        });
        a.import
            = later(w, state, [](VaultWindow& v, State st) { import_ticked_history(v, st(v)); });
        return a;
    }

    /// A copy of the selected snippet, selected once saved.
    bool duplicate_selected(VaultWindow& w, SnippetsState& s)
    {
        const auto* data = w.vault_data();
        if (!data || !s.selected)
            return false;
        auto source = std::find_if(data->snippets.begin(), data->snippets.end(),
            [&](const model::Snippet& x) { return x.id == *s.selected; });
        if (source == data->snippets.end())
            return false;
        auto copy = tarvo_state::duplicate::duplicate_snippet(*source, data->snippets);
        return insert_copy(
            w, copy.name, copy.id, [&](auto& vault) { return model::insert_snippet(vault, copy); },
            [&] { select_snippet(w, s, copy.id); });
    }

    bool shortcut(VaultWindow& w, StateOf<SnippetsState> state_of, std::string_view id)
    {
        SnippetsState& s = state_of(w);
        if (id == "find") {
            w.focus(s.search_focus);
            w.redraw();
            return true;
        }
        if (id == "inspector") {
            toggle_inspector(w, s);
            return true;
        }
        if (id == "duplicate-item")
            return duplicate_selected(w, s);
        return false;
    }

} // namespace

ui::AnyElement render_snippets(VaultWindow& w, StateOf<SnippetsState> state)
{
    SnippetsState& s = state(w);
    const auto* data = w.vault_data();
    repair(w, s);
    const auto look = w.look();
    std::optional<ui::Div> list, inspector, history;
    if (data)
        list = render_list(look, list_data(w, s, *data), list_actions(w, state));
    if (!s.editing.closed())
        inspector = data
            ? render_inspector(look, inspector_data(w, s, *data), inspector_actions(w, s, state))
            : render_inspector(look, {}, {});
    if (s.history)
        history = render_history(look, history_data(*s.history), history_actions(w, state));
    return render_page(render_toolbar(look, toolbar_data(w, s), toolbar_actions(w, state)),
        std::move(list), std::move(inspector), std::move(history));
}

Page page(StateOf<SnippetsState> state)
{
    Page p;
    p.id = VaultPage::Snippets;
    p.label = "Snippets";
    p.icon = "icons/braces.svg";
    p.command = "view-snippets";
    p.render = [state](VaultWindow& w) { return render_snippets(w, state); };
    p.controller.shortcut
        = [state](VaultWindow& w, std::string_view id) { return shortcut(w, state, id); };
    return p;
}

} // namespace tarvo_ui::view::vault::snippets
