// The structure editor's controller: fills the editor's data from the tab's dialog and its
// actions with the editing operations, the copy of the statements, Cancel and OK; the drawing
// is `render_modify`.

#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/modify/modify.hpp"
#include "tarvo-ui/view/db_session/modify/parts.hpp"
#include "tarvo-ui/view/db_session/modify/render.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

namespace tarvo_ui::view::db_session::modify {

namespace {

    namespace dm = tarvo_state::db_modify;
    using Kind = dm::Selection::Kind;

    // An action that runs an editing step on the tab's plan (refilling the inputs when the
    // selection may have moved).
    ModifyActions::Action edit(
        DbWindow& w, TabId id, std::function<void(dm::ModifyState&)> step, bool refill)
    {
        // The step is stored in the action and handed to `act` at the click, so it works on the
        // plan as it stands then. A dialog closed between the drawing and the click makes it do
        // nothing.
        return later(w, [id, step = std::move(step), refill](DbWindow& again) {
            act(again, id, step, refill);
        });
    }

    // Builds the callbacks afresh for one drawing. They capture the tab's id and a way back to the
    // window, but no pointer to the dialog, since the dialog may be closed or replaced before a
    // click arrives.
    ModifyActions actions(DbWindow& w, TabId id)
    {
        ModifyActions a;
        const auto ref = w.weak();
        a.close = later(w, [id](DbWindow& again) { close(again, id); });
        a.apply = later(w, [id](DbWindow& again) { apply(again, id); });
        a.copy_sql = later(w, [id](DbWindow& again) {
            ModifyDialog* d = dialog_of(again, id);
            if (!d)
                return;
            widget_kit::clipboard::write_text(
                d->preview.of(d->state)->copy, widget_kit::clipboard::CopySource::ContextMenu);
            db_toast(again, id, "Copied the SQL", ToastKind::Success);
        });
        a.add = later(w, [id](DbWindow& again) {
            // The add has to come first: `focus_added` picks the name input by the kind of the
            // selection that this step leaves behind.
            act(
                again, id, [](dm::ModifyState& st) { dm::add(st); }, true);
            focus_added(again, id);
        });
        a.remove = edit(
            w, id, [](dm::ModifyState& st) { dm::remove(st); }, true);
        a.duplicate = edit(
            w, id, [](dm::ModifyState& st) { dm::duplicate(st); }, true);
        // Moving leaves the texts of the selected item as they are, so the inputs aren't refilled.
        a.move = [ref, id](ui::App& app, int step) {
            ref(app, [&](DbWindow& again) {
                act(
                    again, id, [step](dm::ModifyState& st) { dm::move(st, step); }, false);
            });
        };
        a.select = [ref, id](ui::App& app, const dm::Selection& sel) {
            ref(app, [&](DbWindow& again) {
                // The refill matters here: `field_changed` copies the form's inputs into whatever
                // is selected, so texts left over from the previous item would be written into the
                // new one at the next keystroke.
                act(
                    again, id, [&](dm::ModifyState& st) { st.selection = sel; }, true);
            });
        };
        a.group = [ref, id](ui::App& app, std::size_t group) {
            ref(app, [&](DbWindow& again) {
                act(
                    again, id,
                    [group](dm::ModifyState& st) {
                        // Clicking a group's row both flips it open or shut and selects it.
                        // `group` indexes `expanded` directly, so it must be one of the group
                        // numbers the tree draws.
                        st.expanded[group] = !st.expanded[group];
                        st.selection = { Kind::Group, group, {} };
                    },
                    true);
            });
        };
        a.toggle = [ref, id](ui::App& app, const std::string& flag) {
            ref(app, [&](DbWindow& again) {
                // The flags have no text input of their own, so nothing needs refilling; the
                // redraw in `act` shows the new state of the box.
                act(
                    again, id, [&](dm::ModifyState& st) { dm::toggle(st, flag); }, false);
            });
        };
        a.chip = [ref, id](ui::App& app, bool type, const std::string& value) {
            ref(app, [&](DbWindow& again) {
                act(
                    again, id,
                    [&](dm::ModifyState& st) {
                        // `type` picks the target: true writes the chip's value to the data type,
                        // false to the collation. The refill afterwards brings the data type input
                        // in line; otherwise the next keystroke in the form would copy the old
                        // type back over the chip's choice.
                        if (auto* c = dm::selected_column(st))
                            (type ? c->spec.data_type : c->spec.collation) = value;
                    },
                    true);
            });
        };
        return a;
    }

} // namespace

std::optional<ui::AnyElement> render_db_modify_dialog(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->modify_dialog)
        return std::nullopt;
    ModifyDialog& d = *tab->modify_dialog;
    ModifyData data;
    // The state and the inputs are passed as pointers into the open dialog, so `data` is good for
    // this drawing and must not be kept.
    data.state = &d.state;
    data.fields = &d.fields;
    data.made = d.preview.of(d.state);
    data.collations = dm::collation_chips(d.state.dialect, tab->server_collations);
    if (const auto* saved = saved_connection(w.vault_data(), tab->database_id)) {
        const auto label = tarvo_state::db_tab::database_label(*saved);
        // A connection named "Shop" with the label "orders" reads "Shop · orders"; without a label
        // the name stands alone, and without a saved connection the subtitle isn't set.
        data.subtitle = label.empty() ? saved->name : saved->name + " \u00b7 " + label;
    }
    data.read_only = tab->read_only;
    data.running = d.running;
    data.error = d.error;
    return render_modify(w.look(), data, actions(w, id));
}

} // namespace tarvo_ui::view::db_session::modify
