// The dump and restore dialog: the file path, the command line the engine's program runs with,
// and Run, which hands the command to a new local terminal tab that stays open with the
// program's exit status (Return in the path only gives the keys back to the tab). The password
// reaches the program through a private file that goes once read, never through an environment
// or a command line; a dump never replaces a file without asking.

#include "tarvo-base/secret.hpp"
#include "tarvo-base/secret_file.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-state/db_tab/db_export.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/admin/render.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <unistd.h>

namespace tarvo_ui::view::db_session::admin {

namespace da = tarvo_state::db_admin;
namespace fs = std::filesystem;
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

    /// Runs `job` off the UI thread, then `then` with its result on the window while it is
    /// there.
    template <class T>
    void off_ui(DbWindow& w, std::function<T()> job, std::function<void(DbWindow&, T)> then)
    {
        ui::App* app = &w.app();
        run_blocking([ref = w.weak(), app, dispatcher = app->dispatcher_ptr(), job = std::move(job),
                         then = std::move(then)] {
            auto result = std::make_shared<T>(job());
            dispatcher->post([ref, app, result, then] {
                ref(*app, [&](DbWindow& again) { then(again, std::move(*result)); });
            });
        });
    }

    /// The tab's dialog while Run's checks are under way; null once it closed meanwhile.
    ToolDialog* checking_dialog(DbWindow& w, TabId id)
    {
        DbTab* tab = w.db_tab(id);
        if (!tab || !tab->tool_dialog || !tab->tool_dialog->checking)
            return nullptr;
        tab->tool_dialog->checking = false;
        return &*tab->tool_dialog;
    }

    std::optional<std::variant<da::ToolCommand, std::string>> command_for(
        DbWindow& w, TabId id, const std::string& path, std::string_view password_file)
    {
        DbTab* tab = w.db_tab(id);
        auto target = db_tool_target(w, id);
        if (!tab || !tab->tool_dialog || !target)
            return std::nullopt;
        return da::tool_command(tab->engine, tab->tool_dialog->mode, *target, path, password_file);
    }

    /// What had the keyboard in the tab: its tree, its open grid or console.
    std::optional<ui::FocusHandle> focus_in_tab(DbWindow& w, DbTab& tab)
    {
        if (w.window().is_focused(tab.tree_focus))
            return tab.tree_focus;
        InnerTab* inner = tab.active();
        if (!inner)
            return std::nullopt;
        if (w.window().is_focused(inner->grid_focus))
            return inner->grid_focus;
        if (const auto* console = inner->kind.console()) {
            auto focus = components::input_focus(w.app(), console->editor);
            if (w.window().is_focused(focus))
                return focus;
        }
        return std::nullopt;
    }

    /// Opens the terminal tab with the command of the dialog's mode for `path`.
    void open_tool_tab(
        DbWindow& w, TabId id, const std::string& path, const std::string& password_file)
    {
        auto made = command_for(w, id, path, password_file);
        DbTab* tab = w.db_tab(id);
        if (!made || !std::holds_alternative<da::ToolCommand>(*made)) {
            if (!password_file.empty()) // unread: it goes now rather than after its bound
                run_blocking([password_file] { ::unlink(password_file.c_str()); });
            return;
        }
        const auto& command = std::get<da::ToolCommand>(*made);
        const auto target = db_tool_target(w, id);
        const std::string title = command.program + " " + (target ? target->database : "");
        const ToolMode mode = tab->tool_dialog->mode;
        tab->tool_dialog.reset();
        db_toast(w, id,
            fmt::format(
                "{} in a new terminal tab", mode == ToolMode::Dump ? "Dumping" : "Restoring"),
            ToastKind::Success);
        w.open_terminal(title, da::kept_open(command, password_file));
    }

    /// Hands the password to a private file (off the UI thread), then opens the terminal tab.
    void start_tool(DbWindow& w, TabId id, std::string path)
    {
        DbTab* tab = w.db_tab(id);
        const auto target = db_tool_target(w, id);
        if (!tab || !tab->tool_dialog || !target)
            return;
        auto secret = da::tool_password_file(tab->engine, target->password);
        if (!secret) {
            open_tool_tab(w, id, path, "");
            return;
        }
        tab->tool_dialog->checking = true;
        using Made = tarvo_base::Result<fs::path, std::string>;
        off_ui<Made>(
            w,
            [secret = std::move(*secret)]() mutable {
                auto made = tarvo_base::hand_over_secret(secret);
                tarvo_base::wipe(secret.data(), secret.size());
                return made;
            },
            [id, path](DbWindow& again, Made made) {
                ToolDialog* d = checking_dialog(again, id);
                if (!d) {
                    if (made)
                        run_blocking([file = *made] { ::unlink(file.c_str()); });
                    return;
                }
                if (!made) {
                    d->error = "The password could not be handed over: " + made.error();
                    again.redraw();
                    return;
                }
                open_tool_tab(again, id, path, made->string());
            });
        w.redraw();
    }

    /// Runs `go` at once for a path where no file is (a folder is left to the program, which
    /// refuses it), and for the file the footer has named already; for any other existing file
    /// the footer says that Run replaces it, and nothing runs yet.
    void unless_replacing(
        DbWindow& w, TabId id, std::string path, std::function<void(DbWindow&, std::string)> go)
    {
        ToolDialog& dialog = *w.db_tab(id)->tool_dialog;
        if (dialog.replacing == path) {
            go(w, path);
            return;
        }
        dialog.checking = true;
        off_ui<bool>(
            w,
            [path] {
                std::error_code ec;
                const auto status = fs::symlink_status(path, ec);
                return fs::exists(status) && !fs::is_directory(status);
            },
            [id, path, go](DbWindow& again, bool exists) {
                ToolDialog* d = checking_dialog(again, id);
                if (!d)
                    return;
                if (!exists) {
                    go(again, path);
                    return;
                }
                d->replacing = path;
                again.redraw();
            });
        w.redraw();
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
    const bool file = da::tool_password_file(tab->engine, target->password).has_value();
    return command_for(w, id, expanded_path(w, *tab->tool_dialog),
        file ? da::PASSWORD_FILE_SHOWN : std::string_view());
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
        in.set_text(da::default_tool_path(base, mode, home()), cx);
        in.set_selected_range(0, 0, true, cx);
    });
    d.path_observer = app.observe_raw(d.path.id(), [ref = w.weak(), id](ui::App& a) {
        ref(a, [&](DbWindow& again) {
            DbTab* tb = again.db_tab(id);
            if (!tb || !tb->tool_dialog)
                return;
            const auto keys = components::take_input_keys(a, tb->tool_dialog->path);
            if (keys.escape)
                db_close_tool(again, id);
            else if (keys.enter)
                tb->pending_focus = tb->tool_dialog->back_focus.value_or(tb->tree_focus);
            again.redraw();
        });
    });
    d.back_focus = focus_in_tab(w, *tab);
    tab->transfer_menu.reset();
    tab->pending_focus = components::input_focus(app, d.path);
    tab->tool_dialog = std::move(d);
    w.redraw();
}

void db_close_tool(DbWindow& w, TabId id)
{
    if (DbTab* tab = w.db_tab(id); tab && tab->tool_dialog) {
        tab->pending_focus = tab->tool_dialog->back_focus.value_or(tab->tree_focus);
        tab->tool_dialog.reset();
    }
    w.redraw();
}

void db_tool_run(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->tool_dialog || tab->tool_dialog->running || tab->tool_dialog->checking)
        return;
    if (tarvo_base::text::trim(components::input_text(w.app(), tab->tool_dialog->path)).empty()) {
        db_toast(w, id, "Give the file a path", ToastKind::Warning);
        return;
    }
    const ToolMode mode = tab->tool_dialog->mode;
    std::string path = expanded_path(w, *tab->tool_dialog);
    if (mode == ToolMode::Ddl) {
        unless_replacing(w, id, std::move(path),
            [id](DbWindow& again, std::string to) { db_ddl_dump(again, id, std::move(to)); });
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
    tab->tool_dialog->error.reset();
    if (mode == ToolMode::Restore)
        start_tool(w, id, std::move(path));
    else
        unless_replacing(w, id, std::move(path),
            [id](DbWindow& again, std::string to) { start_tool(again, id, std::move(to)); });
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
    data.running = d.running || d.checking;
    data.replace = d.replacing && *d.replacing == expanded_path(w, d);
    std::optional<std::string> refused;
    if (data.ddl)
        data.preview = da::ddl_preview(d.tables.size());
    else if (auto made = db_tool_command(w, id)) {
        if (const auto* c = std::get_if<da::ToolCommand>(&*made))
            data.preview = c->line();
        else
            refused = std::get<std::string>(*made);
    }
    const auto problem = d.error ? d.error : refused;
    data.note = !problem && data.replace
        ? da::replace_note(tarvo_state::db_export::file_name(*d.replacing))
        : da::tool_note(problem, d.running);
    ToolActions actions;
    actions.close = later(w, [id](DbWindow& again) { db_close_tool(again, id); });
    actions.run = later(w, [id](DbWindow& again) { db_tool_run(again, id); });
    return tool_dialog(w.look(), data, actions);
}

} // namespace tarvo_ui::view::db_session::admin
