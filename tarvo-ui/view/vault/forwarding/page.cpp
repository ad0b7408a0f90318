// The Port Forwarding page's controller: its inputs and their keys, the selection, the page's
// list keys and shortcuts, and the descriptor for the vault frame.

#include "tarvo-ui/view/vault/forwarding/page.hpp"

#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-state/forwarding/forwarding_view.hpp"
#include "tarvo-state/hosts/duplicate.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/forwarding/render.hpp"
#include "tarvo-ui/view/vault/page/copies.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"

#include <algorithm>

namespace tarvo_ui::view::vault::forwarding {

namespace {

    using fw::ForwardId;

    void load(VaultWindow& w, ForwardingState& s, const fw::RuleDraft& d)
    {
        auto& in = inputs(w, s);
        auto& app = w.app();
        s.page.kind = d.kind;
        s.page.via_host = d.via;
        s.page.autostart = d.autostart;
        components::set_input_text(app, in.label, d.label);
        components::set_input_text(app, in.listen_port, d.listen_port);
        components::set_input_text(app, in.bind_addr, d.bind_addr);
        components::set_input_text(app, in.dest_host, d.dest_host);
        components::set_input_text(app, in.dest_port, d.dest_port);
    }

    struct Latches {
        bool enter = false, escape = false, up = false, down = false;
    };
    Latches take_latches(ui::App& app, const ui::Entity<TextInput>& input)
    {
        return input.update(app, [](TextInput& in, ui::Context<TextInput>&) {
            Latches l { in.submitted, in.escape_pressed, in.up_pressed, in.down_pressed };
            in.submitted = in.escape_pressed = in.up_pressed = in.down_pressed = false;
            return l;
        });
    }

    /// Enter in a form input saves; Escape in the search box empties it; the group box's
    /// keys move, toggle and close. Read at the start of each frame.
    void take_keys(VaultWindow& w, State state)
    {
        auto& s = state(w);
        auto& in = inputs(w, s);
        auto& app = w.app();
        bool save_now = false;
        for (const auto* input :
            { &in.label, &in.listen_port, &in.bind_addr, &in.dest_host, &in.dest_port })
            save_now = take_latches(app, *input).enter || save_now;
        if (take_latches(app, in.search).escape)
            components::set_input_text(app, in.search, "");
        const auto group = take_latches(app, in.group_query);
        if (group.enter || group.escape || group.up || group.down) {
            const auto visible
                = fw::picker_groups(w.vault_data(), components::input_text(app, in.group_query));
            fw::group_query_keys(s.page, { group.enter, group.escape, group.up, group.down },
                visible, ui::Instant::clock::now());
        }
        if (save_now)
            app.defer(later(w, state, [](VaultWindow& again, State st) { save(again, st); }));
    }

    ui::AnyElement render(VaultWindow& w, State state)
    {
        auto& s = state(w);
        sync_runtime(w, state);
        take_keys(w, state);
        auto& in = inputs(w, s);
        if (s.page.focus_group_query && s.page.group_picker_open) {
            s.page.focus_group_query = false;
            w.window().focus(components::input_focus(w.app(), in.group_query));
        }
        if (s.page.focus_form) {
            s.page.focus_form = false;
            w.window().focus(components::input_focus(w.app(), in.listen_port));
        }
        if (!w.vault_data())
            return ui::into_element(ui::div());
        return render_page(w.look(), page_data(w, s), page_actions(w, state));
    }

    bool step(VaultWindow& w, State state, int delta)
    {
        auto& s = state(w);
        const auto search = components::input_text(w.app(), inputs(w, s).search);
        const auto items = fw::list_items(w.vault_data(), search, s.page);
        if (items.empty())
            return true;
        std::optional<std::size_t> current;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (s.page.selected == items[i])
                current = i;
        const auto next = tarvo_state::hosts::step_selection(current, delta, items.size());
        if (!next)
            return false;
        select_in_list(w, state, items[*next]);
        return true;
    }

    bool shortcut(VaultWindow& w, State state, std::string_view id)
    {
        auto& s = state(w);
        if (id == "find") {
            w.window().focus(components::input_focus(w.app(), inputs(w, s).search));
            return true;
        }
        if (id == "group-filter") {
            fw::toggle_group_picker(s.page, ui::Instant::clock::now());
            w.redraw();
            return true;
        }
        if (id == "clear-group-filter") {
            s.page.group_filter.clear();
            w.redraw();
            return true;
        }
        if (id == "delete-item" && s.page.selected) {
            remove(w, state, *s.page.selected);
            return true;
        }
        if (id == "duplicate-item" && s.page.selected) {
            const auto* data = w.vault_data();
            if (!data)
                return false;
            const auto& rules = data->forward_rules;
            auto source = std::find_if(rules.begin(), rules.end(),
                [&](const auto& r) { return r.id == *s.page.selected; });
            if (source == rules.end())
                return false;
            auto copy = tarvo_state::duplicate::duplicate_forward_rule(*source, rules);
            return insert_copy(
                w, copy.label, copy.id,
                [&](auto& vault) { return tarvo_core::model::insert_forward_rule(vault, copy); },
                [&] { select(w, state, copy.id); });
        }
        return false;
    }

} // namespace

ForwardingInputs& inputs(VaultWindow& w, ForwardingState& s)
{
    if (!s.inputs) {
        auto& app = w.app();
        const auto& theme = w.theme();
        auto make = [&](const char* placeholder) {
            return components::new_input(app, theme, placeholder);
        };
        s.inputs = ForwardingInputs { make("Search rules by name, host, address or port"),
            make("Filter groups"), make("e.g. Staging MySQL"), make("3306"), make("0.0.0.0"),
            make("127.0.0.1"), make("3306") };
    }
    return *s.inputs;
}

fw::RuleDraft draft_of(VaultWindow& w, ForwardingState& s)
{
    auto& in = inputs(w, s);
    auto& app = w.app();
    fw::RuleDraft d;
    d.label = components::input_text(app, in.label);
    d.listen_port = components::input_text(app, in.listen_port);
    d.bind_addr = components::input_text(app, in.bind_addr);
    d.dest_host = components::input_text(app, in.dest_host);
    d.dest_port = components::input_text(app, in.dest_port);
    d.via = s.page.via_host;
    d.autostart = s.page.autostart;
    d.kind = s.page.kind;
    return d;
}

std::set<ForwardId> live_now(VaultWindow& w, ForwardingState& s)
{
    return fw::live_set(s.page, w.forwarding().tunnel_statuses());
}

void select(VaultWindow& w, State state, const ForwardId& id)
{
    auto& s = state(w);
    if (auto draft = fw::select_rule(s.page, w.vault_data(), id)) {
        s.via_picker.open = false;
        load(w, s, *draft);
        w.redraw();
    }
}

void select_in_list(VaultWindow& w, State state, const ForwardId& id)
{
    select(w, state, id);
    // The next arrow key reaches the list again.
    w.focus_view();
}

void new_forwarding(VaultWindow& w, State state)
{
    auto& s = state(w);
    s.via_picker.open = false;
    load(w, s, fw::new_rule(s.page, w.vault_data()));
    w.redraw();
}

void toggle(VaultWindow& w, State state, const ForwardId& id)
{
    if (live_now(w, state(w)).contains(id))
        stop_rule(w, state, id);
    else
        start_rule(w, state, id);
}

Page page(State state)
{
    Page p;
    p.id = VaultPage::Forwarding;
    p.label = "Port Forwarding";
    p.icon = "icons/forward.svg";
    p.command = "view-forwarding";
    p.render = [state](VaultWindow& w) { return render(w, state); };
    p.controller.step_list = [state](VaultWindow& w, int delta) { return step(w, state, delta); };
    p.controller.activate_list = [state](VaultWindow& w) {
        auto& s = state(w);
        if (!s.page.selected)
            return false;
        toggle(w, state, *s.page.selected);
        return true;
    };
    p.controller.shortcut
        = [state](VaultWindow& w, std::string_view id) { return shortcut(w, state, id); };
    return p;
}

} // namespace tarvo_ui::view::vault::forwarding
