// The Databases page's vault writes: saving the form's connection (a new one or the changes
// to a saved one) and deleting the saved one.

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/databases/page.hpp"
#include "tarvo-ui/view/vault/databases/render.hpp"

namespace tarvo_ui::view::vault::databases {

namespace {
    using State = StateOf<DatabasesState>;
} // namespace

// Yields the connection's id when it was written or had nothing to change, and nothing when there
// is no draft, no vault at hand or the write failed. A failed write returns before the draft is
// reloaded, so the form keeps what was typed.
std::optional<DatabaseId> save(VaultWindow& w, State state)
{
    auto& s = state(w);
    read_form(w, s);
    if (!s.draft)
        return std::nullopt;
    const bool is_new = !s.selected;
    const auto* data = w.vault_data();
    auto plan = dbs::plan_save(*s.draft, is_new, data ? &data->databases : nullptr);
    if (plan.unchanged) {
        s.status = DbStatus { DbStatus::Kind::Success, std::string(dbs::SAVED_CHANGES) };
        w.redraw();
        return plan.record.id;
    }
    auto* vault = w.vault();
    if (!data || !vault)
        return std::nullopt;
    auto written = is_new ? tarvo_core::model::insert_database(*vault, plan.record)
                          : tarvo_core::model::update_database(*vault, plan.record);
    if (!written) {
        w.report_vault_failure(written.error().message());
        return std::nullopt;
    }
    w.vault_changed();
    // Name and id are copied out first because the record is moved into load_draft below. The
    // state is looked up afresh after vault_changed instead of through `s`.
    const std::string name = plan.record.name;
    const DatabaseId id = plan.record.id;
    auto& again = state(w);
    load_draft(w, again, id, std::move(plan.record));
    again.status = DbStatus { DbStatus::Kind::Success,
        std::string(is_new ? dbs::SAVED_NEW : dbs::SAVED_CHANGES) };
    // A new connection ends the engine picker and hides the form. Emptying the search keeps an old
    // query from filtering the new card out of the list.
    if (is_new) {
        again.picking_engine = false;
        again.inspector_hidden = true;
        components::set_input_text(w.app(), inputs(w, again).search, "");
        w.set_notice(dbs::saved_notice(name));
    }
    w.redraw();
    return id;
}

// Does nothing for a draft that was never saved, as it has no id to delete. The draft is dropped
// only after the delete succeeds.
void remove(VaultWindow& w, State state)
{
    auto& s = state(w);
    auto* vault = w.vault();
    if (!s.selected || !vault)
        return;
    auto deleted = tarvo_core::model::delete_database(*vault, *s.selected);
    if (!deleted) {
        w.report_vault_failure(deleted.error().message());
        return;
    }
    w.vault_changed();
    drop_draft(state(w));
    w.redraw();
}

} // namespace tarvo_ui::view::vault::databases
