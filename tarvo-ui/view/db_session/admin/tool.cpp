// The dump and restore dialog: the file path, the command line the engine's program runs with
// (its password only in the environment), and Run, which hands the command to a new local
// terminal tab that stays open with the program's exit status.

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-state/db_tab/db_export.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/admin/render.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace tarvo_ui::view::db_session::admin {

namespace da = tarvo_state::db_admin;
using da::ToolMode;

namespace {

    std::optional<std::string> home()
    {
        const char* h = std::getenv("HOME");
        return h ? std::optional<std::string>(h) : std::nullopt;
    }

    std::string expanded_path(DbWindow& w, const ToolDialog& d)
    {
        const std::string typed(tarvo_base::text::trim(components::input_text(w.app(), d.path)));
        return tarvo_base::utf8::to_valid(
            tarvo_state::db_export::expand_home(typed, home()).string());
    }

} // namespace

std::optional<da::ToolTarget> db_tool_target(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    const auto* saved = tab ? saved_connection(w.vault_data(), tab->database_id) : nullptr;
    if (!saved)
        return std::nullopt;
    da::ToolTarget t;
    t.host = saved->host;
    t.port = saved->port;
    if (tab->endpoint && !tab->endpoint->local) {
        t.host = tab->endpoint->host;
        t.port = tab->endpoint->port;
    }
    t.user = saved->user;
    t.password = saved->password;
    // A blank database is the one the tab opened (PostgreSQL's "postgres"), not the tool's
    // default of a database named after the user.
    t.database = tarvo_db::drivers::database_name(*saved);
    t.ssl = saved->ssl;
    return t;
}

std::optional<std::variant<da::ToolCommand, std::string>> db_tool_command(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->tool_dialog || tab->tool_dialog->mode == ToolMode::Ddl)
        return std::nullopt;
    auto target = db_tool_target(w, id);
    if (!target)
        return std::nullopt;
    return da::tool_command(
        tab->engine, tab->tool_dialog->mode, *target, expanded_path(w, *tab->tool_dialog));
}

void db_open_tool(DbWindow& w, TabId id, ToolMode mode)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    std::string base = "database";
    if (const auto* saved = saved_connection(w.vault_data(), tab->database_id)) {
        base = std::string(tarvo_base::text::trim(saved->database));
        if (base.empty())
            base = saved->name;
    }
    ToolDialog d;
    d.mode = mode;
    // The tables by the tab's keys, as the tree selects them, so that a name two schemas share
    // finds the table the user chose.
    for (const auto& o : tab->objects)
        if (o.kind == tarvo_db_core::core::SchemaObjectKind::Table
            && tab->tree_selection.contains(tab->key_of(o)))
            d.tables.push_back(tab->key_of(o));
    if (d.tables.empty())
        for (const auto& o : tab->objects)
            if (o.kind == tarvo_db_core::core::SchemaObjectKind::Table)
                d.tables.push_back(tab->key_of(o));
    ui::App& app = w.app();
    d.path = db_input(app, w.look().theme, "Where the file is", false);
    d.path.update(app, [&](TextInput& in, ui::Context<TextInput>& cx) {
        in.set_text(da::default_tool_path(base, mode), cx);
        in.set_selected_range(0, 0, true, cx);
    });
    d.path_observer = app.observe_raw(d.path.id(), [ref = w.weak(), id](ui::App& a) {
        ref(a, [&](DbWindow& again) {
            DbTab* tb = again.db_tab(id);
            if (!tb || !tb->tool_dialog)
                return;
            const auto keys = components::take_input_keys(a, tb->tool_dialog->path);
            if (keys.escape)
                tb->tool_dialog.reset();
            else if (keys.enter)
                tb->pending_focus = tb->tree_focus;
            again.redraw();
        });
    });
    tab->transfer_menu.reset();
    tab->pending_focus = components::input_focus(app, d.path);
    tab->tool_dialog = std::move(d);
    w.redraw();
}

void db_close_tool(DbWindow& w, TabId id)
{
    if (DbTab* tab = w.db_tab(id))
        tab->tool_dialog.reset();
    w.redraw();
}

void db_tool_run(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->tool_dialog || tab->tool_dialog->running)
        return;
    if (tarvo_base::text::trim(components::input_text(w.app(), tab->tool_dialog->path)).empty()) {
        db_toast(w, id, "Give the file a path", ToastKind::Warning);
        return;
    }
    const ToolMode mode = tab->tool_dialog->mode;
    if (mode == ToolMode::Ddl) {
        db_ddl_dump(w, id, expanded_path(w, *tab->tool_dialog));
        return;
    }
    auto made = db_tool_command(w, id);
    if (!made)
        return;
    if (const auto* refused = std::get_if<std::string>(&*made)) {
        tab->tool_dialog->error = *refused;
        w.redraw();
        return;
    }
    const auto& command = std::get<da::ToolCommand>(*made);
    const auto target = db_tool_target(w, id);
    const std::string title = command.program + " " + (target ? target->database : "");
    tab->tool_dialog.reset();
    db_toast(w, id,
        fmt::format("{} in a new terminal tab", mode == ToolMode::Dump ? "Dumping" : "Restoring"),
        ToastKind::Success);
    w.open_terminal(title, da::kept_open(command));
}

std::optional<ui::AnyElement> render_db_tool_dialog(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->tool_dialog)
        return std::nullopt;
    const ToolDialog& d = *tab->tool_dialog;
    const std::string program = da::tool_program(tab->engine, d.mode).value_or("");
    ToolData data;
    data.title = da::tool_title(d.mode, program);
    data.path = &d.path;
    data.hint = da::tool_hint(d.mode, program);
    data.ddl = d.mode == ToolMode::Ddl;
    data.running = d.running;
    std::optional<std::string> refused;
    if (data.ddl)
        data.preview = da::ddl_preview(d.tables.size());
    else if (auto made = db_tool_command(w, id)) {
        if (const auto* c = std::get_if<da::ToolCommand>(&*made))
            data.preview = c->line();
        else
            refused = std::get<std::string>(*made);
    }
    data.note = da::tool_note(d.error ? d.error : refused, d.running);
    ToolActions actions;
    actions.close = later(w, [id](DbWindow& again) { db_close_tool(again, id); });
    actions.run = later(w, [id](DbWindow& again) { db_tool_run(again, id); });
    return tool_dialog(w.look(), data, actions);
}

} // namespace tarvo_ui::view::db_session::admin
