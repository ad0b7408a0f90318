// The dump and restore dialog: the file path, the command line the engine's program runs with
// (its password only in the environment), and Run, which hands the command to a new local
// terminal tab that stays open with the program's exit status.

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-state/db_tab/db_export.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/dialog_parts.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace tarvo_ui::view::db_session::admin {

namespace da = tarvo_state::db_admin;
using components::col;
using da::ToolMode;

namespace {

    components::ClickHandler on(DbWindow& w, std::function<void(DbWindow&)> f)
    {
        return [f = later(w, std::move(f))](
                   const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app); };
    }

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
    t.database = std::string(tarvo_base::text::trim(saved->database));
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
    for (const auto& o : tab->objects)
        if (o.kind == tarvo_db_core::core::SchemaObjectKind::Table
            && tab->tree_selection.contains(o.name))
            d.tables.push_back(o.name);
    if (d.tables.empty())
        for (const auto& o : tab->objects)
            if (o.kind == tarvo_db_core::core::SchemaObjectKind::Table)
                d.tables.push_back(o.name);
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
    const auto look = w.look();
    const auto& [t, sz] = look;
    const std::string program = da::tool_program(tab->engine, d.mode).value_or("");
    const std::string title = d.mode == ToolMode::Ddl ? "Dump DDL to file"
        : d.mode == ToolMode::Dump                    ? "Export with " + program
                                                      : "Restore with " + program;
    std::string preview;
    std::optional<std::string> refused;
    if (d.mode == ToolMode::Ddl)
        preview = fmt::format(
            "create table \u2026 for {} table{}", d.tables.size(), d.tables.size() == 1 ? "" : "s");
    else if (auto made = db_tool_command(w, id)) {
        if (const auto* c = std::get_if<da::ToolCommand>(&*made))
            preview = c->line();
        else
            refused = std::get<std::string>(*made);
    }
    auto body = components::scroll_column(ui::ElementId("db_tool_body"))
                    .flex()
                    .flex_col()
                    .gap(sz(12))
                    .pt(sz(16))
                    .pb(sz(16))
                    .px(sz(20));
    body.child(ui::div()
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(sz(16))
                   .child(ui::div()
                              .flex_none()
                              .w(sz(90))
                              .text_size(sz(12.5F))
                              .text_color(col(t.foreground.secondary))
                              .child("File"))
                   .child(components::input_frame(look, d.path)
                              .flex_1()
                              .min_w(0)
                              .h(sz(32))
                              .font_family(components::MONO_FAMILY)));
    body.child(section_caps(look, "PREVIEW"));
    body.child(ui::div()
                   .id("db_tool_preview")
                   .p(sz(12))
                   .rounded(sz(8))
                   .bg(col(t.surface.input))
                   .border(1)
                   .border_color(col(t.stroke.control))
                   .font_family(components::MONO_FAMILY)
                   .text_size(sz(12))
                   .text_color(col(t.foreground.primary))
                   .child(tarvo_base::text::printable(preview)));
    body.child(ui::div()
                   .text_size(sz(12))
                   .text_color(col(t.foreground.secondary))
                   .child(d.mode == ToolMode::Ddl
                           ? std::string("The tables' structure is read from the server and "
                                         "written as CREATE statements")
                           : fmt::format("{} must be on your PATH. It runs in a new local "
                                         "terminal tab, with the password in its environment",
                               program)));
    const auto error = d.error ? d.error : refused;
    auto close = on(w, [id](DbWindow& again) { db_close_tool(again, id); });
    const bool ddl = d.mode == ToolMode::Ddl;
    auto footer = components::dialog_footer(look,
        {
            .buttons = {
                { .id = "db_tool_cancel", .label = "Cancel", .on_click = close, .tab_stop = false },
                { .id = "db_tool_ok", .label = ddl ? "Save" : "Run",
                    .kind = components::FooterButtonKind::Primary,
                    .on_click = on(w, [id](DbWindow& again) { db_tool_run(again, id); }),
                    .availability = d.running ? components::Availability::Dimmed
                                              : components::Availability::Enabled,
                    .tab_stop = false },
            },
            .message = components::FooterMessage {
                .text = error ? tarvo_base::text::printable(*error)
                              : std::string(d.running ? "Reading the tables\u2026" : ""),
                .colour = error ? col(t.status.danger.foreground) : col(t.foreground.secondary) },
            .size = components::FooterButtonSize::Large,
        });
    return dialog_frame(
        look, "db_tool", title, "", 600, 360, std::move(body), std::move(footer), close);
}

} // namespace tarvo_ui::view::db_session::admin
