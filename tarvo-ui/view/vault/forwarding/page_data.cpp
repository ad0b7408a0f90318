// The Port Forwarding page's frame: the drawing's data filled from the page state and the
// window, and the actions its controls run on the page.

#include "tarvo-state/forwarding/forwarding_view.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/forwarding/page.hpp"
#include "tarvo-ui/view/vault/forwarding/render.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"

#include <algorithm>

namespace tarvo_ui::view::vault::forwarding {

namespace {

    using fw::ForwardId;

} // namespace

PageData page_data(VaultWindow& w, ForwardingState& s)
{
    const auto& data = *w.vault_data();
    auto& in = inputs(w, s);
    auto& app = w.app();
    auto& fwin = w.forwarding();
    const auto live = live_now(w, s);
    const std::string search = components::input_text(app, in.search);
    const auto rules = fw::filter_rules(data, search, s.page.group_filter);
    PageData d;
    d.count = fw::count_text(rules.size(), data.forward_rules.size());
    d.find_hint = w.chord_label("find");
    d.search = &in.search;
    // Filters.
    for (const auto& [group, count] : fw::groups_with_rules(data))
        d.filters.chips.push_back({ group->id, group->name, group->color, count,
            std::find(s.page.group_filter.begin(), s.page.group_filter.end(), group->id)
                != s.page.group_filter.end() });
    d.filters.any_filter = !s.page.group_filter.empty();
    d.filters.filter_chord = w.chord_label("group-filter");
    d.filters.by_direction = s.page.by_direction;
    d.filters.inspector_open = s.page.inspector_open;
    d.filters.picker_open = s.page.group_picker_open;
    d.filters.highlight = s.page.group_highlight;
    d.filters.vault_has_rules = !data.forward_rules.empty();
    d.filters.group_query = &in.group_query;
    for (const auto& [group, count] :
        fw::picker_groups(&data, components::input_text(app, in.group_query)))
        d.filters.picker_rows.push_back({ group->id, group->name, group->color, count,
            std::find(s.page.group_filter.begin(), s.page.group_filter.end(), group->id)
                != s.page.group_filter.end() });
    // List.
    d.list.vault_has_rules = !data.forward_rules.empty();
    for (const auto& section : fw::sections(data, rules, s.page.by_direction)) {
        SectionData sd { section.key, section.title, section.color, section.rules.size(),
            s.page.collapsed.contains(section.key), {} };
        if (!sd.folded)
            for (const auto* rule : section.rules)
                sd.rows.push_back({ rule->id, rule->label, fw::route(*rule, data.hosts), rule->kind,
                    rule->autostart, live.contains(rule->id), s.page.selected == rule->id });
        d.list.sections.push_back(std::move(sd));
    }
    // Inspector.
    const auto shown = fw::inspector(s.page, data);
    if (shown.body != fw::InspectorBody::None) {
        InspectorData inspector;
        inspector.shown = shown;
        inspector.kind = s.page.kind;
        auto& f = inspector.form;
        f.draft = draft_of(w, s);
        f.saved_rule = shown.rule != nullptr;
        f.live_line = fw::live_line(s.page, shown.rule, live, fwin.tunnel_statuses());
        f.group = fw::group_chip(data, f.draft.via);
        f.footer = fw::footer(f.draft, shown.rule, live);
        f.via = fw::via_label(data, f.draft.via);
        // The field is the vault forms' list picker; it is drawn inside this very frame.
        f.via_select = [&w, &s, via = f.via] {
            pickers::ListSelectField field { via.text, std::nullopt, "fwd_via",
                std::string("icons/server.svg"), !via.placeholder };
            return pickers::render_list_select(w, field, s.via_picker);
        };
        f.label = &in.label;
        f.listen_port = &in.listen_port;
        f.bind_addr = &in.bind_addr;
        f.dest_host = &in.dest_host;
        f.dest_port = &in.dest_port;
        d.inspector = std::move(inspector);
    }
    return d;
}

PageActions page_actions(VaultWindow& w, State state)
{
    PageActions a;
    a.filters.new_rule
        = later(w, state, redrawing([](VaultWindow& v, State st) { new_forwarding(v, st); }));
    a.filters.toggle_picker = later(w, state, redrawing([](VaultWindow& v, State st) {
        fw::toggle_group_picker(st(v).page, ui::Instant::clock::now());
    }));
    a.filters.dismiss_picker = later(w, state, redrawing([](VaultWindow& v, State st) {
        auto& page = st(v).page;
        if (page.group_picker_open)
            page.group_picker_closed_at = ui::Instant::clock::now();
        page.group_picker_open = false;
        page.focus_group_query = false;
    }));
    a.filters.toggle_group
        = later(w, state, redrawing([](VaultWindow&, ForwardingState& s, const fw::GroupId& id) {
              tarvo_state::hosts::toggle_group(s.page.group_filter, id);
          }));
    a.filters.clear = later(
        w, state, redrawing([](VaultWindow& v, State st) { st(v).page.group_filter.clear(); }));
    a.filters.group_by
        = later(w, state, redrawing([](VaultWindow&, ForwardingState& s, bool by_direction) {
              s.page.by_direction = by_direction;
          }));
    a.filters.toggle_inspector = later(w, state, redrawing([](VaultWindow& v, State st) {
        st(v).page.inspector_open = !st(v).page.inspector_open;
    }));
    a.list.new_rule = a.filters.new_rule;
    a.list.fold
        = later(w, state, redrawing([](VaultWindow&, ForwardingState& s, const std::string& key) {
              if (!s.page.collapsed.erase(key))
                  s.page.collapsed.insert(key);
          }));
    a.list.select = later(
        w, state, [](VaultWindow& v, State st, const ForwardId& id) { select_in_list(v, st, id); });
    a.list.toggle
        = later(w, state, [](VaultWindow& v, State st, const ForwardId& id) { toggle(v, st, id); });
    auto& in = a.inspector;
    in.close = later(w, state, redrawing([](VaultWindow& v, State st) {
        st(v).page.inspector_open = false;
        st(v).via_picker.open = false;
    }));
    in.remove = later(w, state, redrawing([](VaultWindow& v, State st) {
        if (auto id = st(v).page.selected)
            remove(v, st, *id);
    }));
    in.skip_wizard = later(w, state, redrawing([](VaultWindow& v, State st) {
        st(v).page.kind_chosen = true;
        st(v).page.focus_form = false;
    }));
    in.continue_wizard = later(w, state, redrawing([](VaultWindow& v, State st) {
        st(v).page.kind_chosen = true;
        st(v).page.focus_form = true;
    }));
    in.form.kind = later(w, state,
        redrawing(
            [](VaultWindow&, ForwardingState& s, fw::ForwardKind kind) { s.page.kind = kind; }));
    in.form.toggle_autostart = later(w, state,
        redrawing([](VaultWindow& v, State st) { st(v).page.autostart = !st(v).page.autostart; }));
    in.form.save = later(w, state, redrawing([](VaultWindow& v, State st) { save(v, st); }));
    in.form.start = later(w, state, redrawing([](VaultWindow& v, State st) {
        if (auto id = st(v).page.selected)
            start_rule(v, st, *id);
    }));
    in.form.stop = later(w, state, redrawing([](VaultWindow& v, State st) {
        if (auto id = st(v).page.selected)
            stop_rule(v, st, *id);
    }));
    return a;
}

} // namespace tarvo_ui::view::vault::forwarding
