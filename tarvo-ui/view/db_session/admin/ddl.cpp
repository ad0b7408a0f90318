// The DDL dump: every chosen table's details read through the session, turned into a table plan
// and written as CREATE statements, one block per table, to the file the tool dialog names. The
// reading and the writing both happen on a database worker.

#include "tarvo-state/db_tab/db_export.hpp"
#include "tarvo-state/db_tab/db_modify.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::db_session::admin {

namespace da = tarvo_state::db_admin;

std::string ddl_text(tarvo_db_core::sql::ddl::SqlFlavor flavor,
    const std::vector<std::pair<std::string, tarvo_db::TableDetail>>& tables)
{
    std::string text;
    for (const auto& [name, detail] : tables) {
        const auto plan = tarvo_state::db_modify::plan_from_detail(flavor, detail);
        for (const auto& statement :
            tarvo_db_core::sql::ddl::create_table(flavor, std::nullopt, name, plan).statements)
            text += statement + "\n";
        text += "\n";
    }
    return text;
}

void db_ddl_dump(DbWindow& w, TabId id, std::string path)
{
    DbTab* tab = w.db_tab(id);
    const auto flavor = tab ? da::drop_flavor(tab->engine) : std::nullopt;
    if (!flavor || !tab->tool_dialog)
        return;
    std::vector<tarvo_db::ObjectSummary> objects;
    for (const auto& name : tab->tool_dialog->tables)
        if (const auto* o = tab->object(name))
            objects.push_back(*o);
    if (!tab->session) {
        tab->tool_dialog->error = "Not connected: nothing was read";
        w.redraw();
        return;
    }
    tab->tool_dialog->running = true;
    tab->tool_dialog->error.reset();
    w.redraw();
    // The count of tables written, or why nothing was.
    using Answer = std::variant<std::size_t, std::string>;
    db_task<Answer>(
        w, id,
        [flavor = *flavor, objects = std::move(objects), path](tarvo_db::DbSession& s) -> Answer {
            std::vector<std::pair<std::string, tarvo_db::TableDetail>> tables;
            for (const auto& o : objects) {
                auto detail = s.details(o);
                if (!detail)
                    return Answer(std::in_place_index<1>, detail.error());
                tables.emplace_back(o.name, std::move(*detail));
            }
            auto saved = tarvo_state::db_export::save_text(path, ddl_text(flavor, tables));
            if (!saved)
                return Answer(std::in_place_index<1>, "Could not save the file: " + saved.error());
            return Answer(std::in_place_index<0>, objects.size());
        },
        [id, path](DbWindow& again, Answer answer) {
            DbTab* tb = again.db_tab(id);
            if (const auto* failed = std::get_if<std::string>(&answer)) {
                if (tb && tb->tool_dialog) {
                    tb->tool_dialog->running = false;
                    tb->tool_dialog->error = *failed;
                }
                db_failed(again, id, *failed);
                again.redraw();
                return;
            }
            const std::size_t n = std::get<std::size_t>(answer);
            db_close_tool(again, id); // the keys go back to where they were before the dialog
            db_toast(again, id,
                fmt::format("Wrote the DDL of {} table{} to {}", n, n == 1 ? "" : "s",
                    tarvo_state::db_export::file_name(path)),
                ToastKind::Success);
            again.redraw();
        });
}

} // namespace tarvo_ui::view::db_session::admin
