// The Port Forwarding page's vault writes: saving the form's rule (restarting its tunnel when
// the change needs it) and deleting a rule after a question.

#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-state/forwarding/forwarding_view.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/vault/forwarding/page.hpp"

namespace tarvo_ui::view::vault::forwarding {

namespace {

    using fw::ForwardId;

    // Logs the failure and puts the same message on the window. It leaves the page's state alone,
    // so callers return right after it.
    void report_vault_error(VaultWindow& w, const tarvo_core::vault::VaultError& error)
    {
        activity_log::logger("tarvo_ui::view")->error("vault change failed: {}", error.message());
        w.set_error(error.message());
        w.redraw();
    }

} // namespace

// Plans the change, writes it, reloads the data and only then touches the tunnel.
void save(VaultWindow& w, State state)
{
    auto& s = state(w);
    const auto* data = w.vault_data();
    auto* vault = w.forwarding().vault();
    if (!data || !vault)
        return;
    const auto draft = draft_of(w, s);
    // A fresh id is passed on each call for the plan to draw on. An empty plan ends the save with
    // nothing written.
    auto plan = fw::plan_save(s.page, draft, *data, live_now(w, s), ForwardId::new_v4());
    if (!plan)
        return;
    // Read before anything is stopped, as it decides below between stopping first and starting at
    // once.
    const bool had_tunnel = s.page.running.contains(plan->rule.id);
    auto written = plan->update ? tarvo_core::model::update_forward_rule(*vault, plan->rule)
                                : tarvo_core::model::insert_forward_rule(*vault, plan->rule);
    // Returning here leaves a running tunnel untouched when the write fails.
    if (!written) {
        report_vault_error(w, written.error());
        return;
    }
    // Must come before the restart and the selection: both receive only the id, and the window's
    // data has to hold the new rule by then.
    w.reload_vault_data();
    const ForwardId id = plan->rule.id;
    if (plan->restart) {
        // Forgets a start still under way for the old settings.
        s.page.starting.erase(id);
        s.page.start_tickets.erase(id);
        // The new start waits in the callback until the old tunnel has been stopped.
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
    const auto* rule = fw::find_rule(w.vault_data(), id);
    if (!rule)
        return;
    const auto question = fw::delete_question(rule->label, live_now(w, s).contains(id));
    // Nothing is deleted until the user confirms. The closure copies the id, since the reference
    // and the rule pointer may not last that long.
    w.forwarding().confirm(
        question.title, question.message, question.confirm_label, [state, id](VaultWindow& later) {
            stop_rule(later, state, id);
            // Fetched anew because the vault may have been locked while the question was open.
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
            // Another rule selected in the meantime stays selected.
            if (after.page.selected == id)
                after.page.selected.reset();
            later.redraw();
        });
    w.redraw();
}

} // namespace tarvo_ui::view::vault::forwarding
