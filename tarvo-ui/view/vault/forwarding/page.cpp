#include "tarvo-ui/view/vault/forwarding/page.hpp"

#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/ssh/connect.hpp"
#include "tarvo-core/ssh/forwards.hpp"
#include "tarvo-state/forwarding/forwarding_view.hpp"
#include "tarvo-state/hosts/duplicate.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/forwarding/render.hpp"
#include "tarvo-ui/view/vault/page/copies.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>

namespace tarvo_ui::view::vault::forwarding {

namespace {

    using fw::ForwardId;
    using fw::HostId;
    using SessionId = tarvo_core::model::SessionId;

    constexpr std::chrono::milliseconds AFTER_STOP { 200 };

    // ----- inputs -----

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

    const fw::ForwardRule* find_rule(
        const tarvo_state::app_state::VaultData* data, const ForwardId& id)
    {
        if (!data)
            return nullptr;
        for (const auto& r : data->forward_rules)
            if (r.id == id)
                return &r;
        return nullptr;
    }

    std::set<ForwardId> live_now(VaultWindow& w, ForwardingState& s)
    {
        return fw::live_set(s.page, w.forwarding().tunnel_statuses());
    }

    void report_vault_error(VaultWindow& w, const tarvo_core::vault::VaultError& error)
    {
        spdlog::error("vault change failed: {}", error.message());
        w.set_error(error.message());
        w.redraw();
    }

    namespace forwards = tarvo_core::ssh::forwards;

    // ----- the window's side -----

    void release(VaultWindow& w, ForwardingState& s, const HostId& host)
    {
        auto& fwin = w.forwarding();
        const auto session
            = fw::release_session(s.page, w.vault_data(), host, live_now(w, s), fwin.ssh_tabs());
        if (!session)
            return;
        if (auto manager = fwin.manager())
            forwards::end_session(manager, *session);
        w.redraw();
    }

    void rule_started(VaultWindow& w, State state, const ForwardId& rule, const HostId& via,
        std::uint64_t ticket, const fw::StartResult& result)
    {
        auto& s = state(w);
        auto follow = fw::rule_started(s.page, w.vault_data(), rule, via, ticket, result);
        if (follow.error)
            w.set_error(follow.error);
        if (std::holds_alternative<fw::TunnelId>(result) && !follow.stop_tunnel)
            s.started[rule] = ui::Instant::clock::now();
        if (follow.stop_tunnel)
            if (auto manager = w.forwarding().manager())
                forwards::stop(manager, *follow.stop_tunnel);
        for (const auto& host : follow.release)
            release(w, s, host);
        w.redraw();
    }

    struct StartWait {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        ui::Receiver<fw::StartResult> result;
        State state = nullptr;
        ForwardId rule;
        HostId via;
        std::uint64_t ticket = 0;
    };

    ui::Task<void> wait_for_start(StartWait* raw)
    {
        std::unique_ptr<StartWait> wait(raw);
        auto value = co_await wait->result.recv();
        if (!value)
            co_return;
        wait->window(*wait->app, [&](VaultWindow& w) {
            rule_started(w, wait->state, wait->rule, wait->via, wait->ticket, *value);
        });
    }

    struct StopWait {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        ui::Receiver<bool> done;
        std::function<void(VaultWindow&)> then;
    };

    ui::Task<void> wait_for_stop(StopWait* raw)
    {
        std::unique_ptr<StopWait> wait(raw);
        if (!co_await wait->done.recv())
            co_return;
        co_await ui::timer(AFTER_STOP);
        wait->window(*wait->app, wait->then);
    }

    /// Stops the rule's tunnel and runs `then` 200 ms after the stop completed; nothing runs
    /// when the rule had no tunnel or there is no core.
    void stop_rule_then(
        VaultWindow& w, State state, const ForwardId& rule, std::function<void(VaultWindow&)> then)
    {
        auto& s = state(w);
        auto& fwin = w.forwarding();
        const auto tunnel = fw::stop_rule(s.page, fwin.tunnel_statuses(), rule);
        s.started.erase(rule);
        auto manager = fwin.manager();
        if (!tunnel || !manager)
            return;
        auto [tx, rx] = ui::oneshot<bool>();
        forwards::stop(manager, *tunnel, [tx = std::move(tx)]() mutable { tx.send(true); });
        auto task = ui::spawn_on(w.app().dispatcher(), wait_for_stop,
            new StopWait { w.weak(), &w.app(), std::move(rx), std::move(then) });
        task.detach();
    }

    // ----- editing -----

    void select(VaultWindow& w, State state, const ForwardId& id)
    {
        auto& s = state(w);
        if (auto draft = fw::select_rule(s.page, w.vault_data(), id)) {
            s.via_picker.open = false;
            load(w, s, *draft);
            // The next arrow key reaches the list again.
            w.window().blur();
            w.redraw();
        }
    }

    void new_forwarding(VaultWindow& w, State state)
    {
        auto& s = state(w);
        s.via_picker.open = false;
        load(w, s, fw::new_rule(s.page, w.vault_data()));
        w.redraw();
    }

    void save(VaultWindow& w, State state)
    {
        auto& s = state(w);
        const auto* data = w.vault_data();
        auto* vault = w.forwarding().vault();
        if (!data || !vault)
            return;
        const auto draft = draft_of(w, s);
        auto plan = fw::plan_save(s.page, draft, *data, live_now(w, s), ForwardId::new_v4());
        if (!plan)
            return;
        const bool had_tunnel = s.page.running.contains(plan->rule.id);
        auto written = plan->update ? tarvo_core::model::update_forward_rule(*vault, plan->rule)
                                    : tarvo_core::model::insert_forward_rule(*vault, plan->rule);
        if (!written) {
            report_vault_error(w, written.error());
            return;
        }
        w.reload_vault_data();
        const ForwardId id = plan->rule.id;
        if (plan->restart) {
            s.page.starting.erase(id);
            s.page.start_tickets.erase(id);
            if (had_tunnel)
                stop_rule_then(w, state, id, [state, id](VaultWindow& later) {
                    sync_runtime(later, state);
                    start_rule(later, state, id);
                });
            if (plan->old_via)
                release(w, s, *plan->old_via);
            if (!had_tunnel)
                start_rule(w, state, id);
        }
        w.set_error(std::nullopt);
        w.set_notice(fw::saved_notice(plan->rule.label, plan->restart));
        select(w, state, id);
        w.redraw();
    }

    void remove(VaultWindow& w, State state, const ForwardId& id)
    {
        auto& s = state(w);
        const auto* rule = find_rule(w.vault_data(), id);
        if (!rule)
            return;
        const auto question = fw::delete_question(rule->label, live_now(w, s).contains(id));
        w.forwarding().confirm(question.title, question.message, question.confirm_label,
            [state, id](VaultWindow& later) {
                stop_rule(later, state, id);
                auto* vault = later.forwarding().vault();
                if (!vault)
                    return;
                auto deleted = tarvo_core::model::delete_forward_rule(*vault, id);
                if (!deleted) {
                    report_vault_error(later, deleted.error());
                    return;
                }
                later.reload_vault_data();
                auto& after = state(later);
                if (after.page.selected == id)
                    after.page.selected.reset();
                later.redraw();
            });
        w.redraw();
    }

    void toggle(VaultWindow& w, State state, const ForwardId& id)
    {
        if (live_now(w, state(w)).contains(id))
            stop_rule(w, state, id);
        else
            start_rule(w, state, id);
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
            app.defer([ref = w.weak(), state](ui::App& later) {
                ref(later, [state](VaultWindow& again) { save(again, state); });
            });
    }

    // ----- drawing -----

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
                    sd.rows.push_back({ rule->id, rule->label, fw::route(*rule, data.hosts),
                        rule->kind, rule->autostart, live.contains(rule->id),
                        s.page.selected == rule->id });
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

    /// Runs `job` on the page's window later, once the window is still there.
    template <typename Job> Action later(VaultWindow& w, State state, Job job)
    {
        return [ref = w.weak(), state, job](ui::App& app) {
            ref(app, [&](VaultWindow& again) {
                job(again, state);
                again.redraw();
            });
        };
    }

    PageActions page_actions(VaultWindow& w, State state)
    {
        PageActions a;
        auto ref = w.weak();
        a.filters.new_rule
            = later(w, state, [](VaultWindow& v, State st) { new_forwarding(v, st); });
        a.filters.toggle_picker = later(w, state, [](VaultWindow& v, State st) {
            fw::toggle_group_picker(st(v).page, ui::Instant::clock::now());
        });
        a.filters.dismiss_picker = later(w, state, [](VaultWindow& v, State st) {
            auto& page = st(v).page;
            if (page.group_picker_open)
                page.group_picker_closed_at = ui::Instant::clock::now();
            page.group_picker_open = false;
            page.focus_group_query = false;
        });
        a.filters.toggle_group = [ref, state](ui::App& app, const fw::GroupId& id) {
            ref(app, [&](VaultWindow& v) {
                tarvo_state::hosts::toggle_group(state(v).page.group_filter, id);
                v.redraw();
            });
        };
        a.filters.clear
            = later(w, state, [](VaultWindow& v, State st) { st(v).page.group_filter.clear(); });
        a.filters.group_by = [ref, state](ui::App& app, bool by_direction) {
            ref(app, [&](VaultWindow& v) {
                state(v).page.by_direction = by_direction;
                v.redraw();
            });
        };
        a.filters.toggle_inspector = later(w, state, [](VaultWindow& v, State st) {
            st(v).page.inspector_open = !st(v).page.inspector_open;
        });
        a.list.new_rule = a.filters.new_rule;
        a.list.fold = [ref, state](ui::App& app, const std::string& key) {
            ref(app, [&](VaultWindow& v) {
                auto& collapsed = state(v).page.collapsed;
                if (!collapsed.erase(key))
                    collapsed.insert(key);
                v.redraw();
            });
        };
        a.list.select = [ref, state](ui::App& app, const ForwardId& id) {
            ref(app, [&](VaultWindow& v) { select(v, state, id); });
        };
        a.list.toggle = [ref, state](ui::App& app, const ForwardId& id) {
            ref(app, [&](VaultWindow& v) { toggle(v, state, id); });
        };
        auto& in = a.inspector;
        in.close = later(w, state, [](VaultWindow& v, State st) {
            st(v).page.inspector_open = false;
            st(v).via_picker.open = false;
        });
        in.remove = later(w, state, [](VaultWindow& v, State st) {
            if (auto id = st(v).page.selected)
                remove(v, st, *id);
        });
        in.skip_wizard = later(w, state, [](VaultWindow& v, State st) {
            st(v).page.kind_chosen = true;
            st(v).page.focus_form = false;
        });
        in.continue_wizard = later(w, state, [](VaultWindow& v, State st) {
            st(v).page.kind_chosen = true;
            st(v).page.focus_form = true;
        });
        in.form.kind = [ref, state](ui::App& app, fw::ForwardKind kind) {
            ref(app, [&](VaultWindow& v) {
                state(v).page.kind = kind;
                v.redraw();
            });
        };
        in.form.toggle_autostart = later(w, state,
            [](VaultWindow& v, State st) { st(v).page.autostart = !st(v).page.autostart; });
        in.form.save = later(w, state, [](VaultWindow& v, State st) { save(v, st); });
        in.form.start = later(w, state, [](VaultWindow& v, State st) {
            if (auto id = st(v).page.selected)
                start_rule(v, st, *id);
        });
        in.form.stop = later(w, state, [](VaultWindow& v, State st) {
            if (auto id = st(v).page.selected)
                stop_rule(v, st, *id);
        });
        return a;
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
        select(w, state, items[*next]);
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
                w, copy.label,
                [&](auto& vault) { return tarvo_core::model::insert_forward_rule(vault, copy); },
                [&] { select(w, state, copy.id); });
        }
        return false;
    }

} // namespace

void note_status(ForwardingState& state, const fw::TunnelStatus& status, ui::Instant now)
{
    if (status.state != tarvo_core::tunnel::TunnelState::Running)
        return;
    for (const auto& [rule, tunnel] : state.page.running)
        if (tunnel == status.id && !state.started.contains(rule))
            state.started[rule] = now;
}

void start_rule(VaultWindow& w, State state, const ForwardId& id)
{
    auto& s = state(w);
    auto& fwin = w.forwarding();
    auto manager = fwin.manager();
    const auto* data = w.vault_data();
    if (!manager || !data)
        return;
    const SessionId fresh = SessionId::new_v4();
    auto plan = fw::start_rule(s.page, data, id, fwin.ssh_tabs(), live_now(w, s), fresh);
    if (auto* refused = std::get_if<fw::StartRefused>(&plan)) {
        w.set_error(refused->message);
        w.redraw();
        return;
    }
    auto* start = std::get_if<fw::StartRule>(&plan);
    if (!start)
        return;
    forwards::StartRequest request;
    request.session = start->session;
    request.sink = fwin.sink();
    request.spec = start->spec;
    request.connect_wait = std::chrono::seconds(fw::CONNECT_WAIT_SECONDS);
    if (start->new_private)
        for (const auto& host : data->hosts)
            if (host.id == start->via) {
                // The page's own session carries only what the page starts on it.
                request.connect = tarvo_core::ssh::connect::connect_spec(host, *data);
                request.connect->tunnels.clear();
            }
    auto [tx, rx] = ui::oneshot<fw::StartResult>();
    forwards::start(manager, std::move(request),
        [tx = std::move(tx), host = start->host_name](forwards::StartOutcome outcome) mutable {
            if (outcome)
                tx.send(fw::StartResult(*outcome));
            else if (outcome.error().not_connected)
                tx.send(fw::StartResult(fw::not_connected_text(host)));
            else
                tx.send(fw::StartResult(outcome.error().message));
        });
    auto task = ui::spawn_on(w.app().dispatcher(), wait_for_start,
        new StartWait { w.weak(), &w.app(), std::move(rx), state, id, start->via, start->ticket });
    task.detach();
    w.redraw();
}

void stop_rule(VaultWindow& w, State state, const ForwardId& id)
{
    const auto* rule = find_rule(w.vault_data(), id);
    std::optional<HostId> via;
    if (rule)
        via = rule->via_host;
    stop_rule_then(w, state, id, [state](VaultWindow& later) { sync_runtime(later, state); });
    if (via)
        release(w, state(w), *via);
    w.redraw();
}

void stop_all(VaultWindow& w, State state)
{
    for (const auto& id : fw::all_forwards(state(w).page))
        stop_rule(w, state, id);
}

void sync_runtime(VaultWindow& w, State state)
{
    auto& s = state(w);
    auto out = fw::sync_runtime(s.page, w.forwarding().tunnel_statuses(), w.vault_data());
    for (auto it = s.started.begin(); it != s.started.end();)
        it = s.page.running.contains(it->first) ? std::next(it) : s.started.erase(it);
    if (out.error)
        w.set_error(out.error);
    for (const auto& host : out.release)
        release(w, s, host);
    if (out.redraw)
        w.redraw();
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
