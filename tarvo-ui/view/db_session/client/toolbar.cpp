// The toolbar of the selected inner tab: Run and Reload, with Cancel while a statement runs or a
// table's page is read, the row buttons of a table browse, the transaction switch with Commit and
// Rollback, the read-only badge, the pending changes, the shown result's size and time, and the
// export controls.

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/client/client.hpp"
#include "tarvo-ui/view/db_session/export/export.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::db_session::client {

namespace {

    using components::ClickHandler;
    using components::col;
    using components::Look;

    // The position in this list is the extractor's number: render_db_toolbar indexes it with the
    // tab's stored extractor. Reordering or inserting an entry changes the label shown for a
    // number already stored.
    constexpr std::array<const char*, 14> EXTRACTORS = { "SQL Inserts", "SQL Updates",
        "Where Clause", "CSV", "TSV", "Pipe-separated", "Semicolon-separated", "JSON", "Markdown",
        "HTML table", "XML", "SQL Insert Multirow", "One-row", "Pretty" };

    // What the toolbar shows.
    struct ToolbarData {
        // Goes into the id of every identified element in the toolbar, so the same button in two
        // tabs has two different ids.
        TabId tab = 0;
        bool console = false;
        /// A statement runs, or a table's page is being read: Cancel shows.
        bool running = false;
        // Changes only the Cancel button's label; the button keeps its click handler.
        bool cancelling = false;
        /// A console's Cancel waits: the connection can be closed at once.
        bool closable = false;
        // Filled for consoles only, and used only in the Run button's label.
        std::size_t targets = 0;
        bool manual_tx = false;
        /// A table browse: add and delete show.
        bool table = false;
        // Shows the badge and dims the add and delete buttons. Their click handlers stay attached,
        // so what a click does on a read-only tab is decided by the handlers.
        bool read_only = false;
        std::size_t pending = 0;
        // Empty when the inner tab has no grid; no status element is then added.
        std::optional<std::string> status;
        std::string extractor;
        bool extractor_menu = false;
        std::string reload_tip;
        // May be empty, in which case the reload tooltip is built without a chord.
        std::string reload_chord;
    };

    // What its controls do.
    struct ToolbarActions {
        // Each handler is moved into its button, so each can serve one control per ToolbarActions.
        // Handlers of controls that are not shown are dropped with the struct.
        ClickHandler run, cancel, close_cancelled, reload, add_row, delete_row, tx, commit,
            rollback, submit, revert, extractor, export_open, copy_page;
        /// The extractor menu, drawn under the extractor button while it is open.
        std::function<ui::AnyElement()> extractor_menu;
    };

    // The common base of the toolbar's buttons: centred flex row, rounding, pointer cursor and
    // click handler, without size or colours. Callers chain those onto the returned Div, and a
    // later setter overrides an earlier one, as run_button does with its rounding of 7 over the 6
    // set here.
    ui::Div plain_button(
        const Look& look, ui::ElementId id, ClickHandler click, bool consume = true)
    {
        const auto& [t, sz] = look;
        auto d = ui::div()
                     .id(std::move(id))
                     .flex()
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .justify_center()
                     .rounded(sz(6))
                     .cursor_pointer()
                     .on_click(std::move(click));
        // Stops the left mouse-down here, so handlers further along its path do not see the press.
        // Run and Submit pass false and let it through. The call's result is dropped and d
        // returned, which relies on the builder changing d in place.
        if (consume)
            std::move(d).on_mouse_down(
                ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                    app.stop_propagation();
                });
        return d;
    }

    // A square-ish button holding one icon. The dim flag picks the disabled colour for the icon at
    // rest and nothing more: the click handler and the hover style are the same either way.
    ui::Div icon_action(
        const Look& look, ui::ElementId id, std::string_view icon, bool dim, ClickHandler click)
    {
        const auto& [t, sz] = look;
        const ui::Hsla colour = col(dim ? t.foreground.disabled : t.foreground.secondary);
        return plain_button(look, std::move(id), std::move(click))
            .w(sz(30))
            .h(sz(28))
            .text_color(colour)
            .hover([bg = col(t.interaction.hover_background), fg = col(t.foreground.primary)](
                       ui::Style& s) { s.bg(bg).text_color(fg); })
            .child(components::icon(look, icon, colour, 14));
    }

    // An outlined button with a text label. The returned Div can still be adjusted: toolbar
    // recolours it for Cancel, pending lowers its height from 26 to 24, and the transaction switch
    // appends a chevron, which lands after the label because children keep their order.
    ui::Div text_action(const Look& look, ui::ElementId id, std::string label, ClickHandler click)
    {
        const auto& [t, sz] = look;
        return plain_button(look, std::move(id), std::move(click))
            .h(sz(26))
            .px(sz(9))
            .gap(sz(6))
            .border(1)
            .border_color(col(t.stroke.control))
            .text_size(sz(12))
            .text_color(col(t.foreground.primary))
            .hover([bg = col(t.interaction.hover_background)](ui::Style& s) { s.bg(bg); })
            .child(std::move(label));
    }

    // Run, with the count of statements it runs and its chord.
    ui::Div run_button(const Look& look, ui::ElementId id, const ToolbarData& d, ClickHandler run)
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        // The false leaves the mouse-down unconsumed, unlike the buttons made by text_action and
        // icon_action.
        return plain_button(look, std::move(id), std::move(run), false)
            .h(sz(28))
            .pl(sz(9))
            .pr(sz(11))
            .mr(sz(4))
            .gap(sz(7))
            .rounded(sz(7))
            .border(1)
            .bg(col(tints.primary_fill))
            .text_color(col(tints.primary_text))
            .border_color(col(tints.primary_border))
            .hover([h = col(tints.primary_hover)](ui::Style& s) { s.bg(h); })
            .text_size(sz(12.5F))
            .font_weight(600)
            .child(components::icon(look, "icons/db_play.svg", col(tints.primary_text), 11))
            .child(tarvo_state::db_tab::run_button_label(d.running, d.targets))
            .child(ui::div()
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(10.5F))
                       .font_weight(400)
                       .text_color(col(tints.muted_text))
                       .child("Ctrl+\u21b5"));
    }

    // A small framed badge of 11 px caps in one status's colour, after the toolbar's buttons.
    ui::Div badge(const Look& look, ui::ElementId id, ui::Hsla colour, ui::Hsla border)
    {
        // Sets only the frame and text style; the caller adds the icon and the words. It has an id
        // but no click handler.
        const auto& sz = look.sz;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .h(sz(22))
            .px(sz(8))
            .ml(sz(6))
            .rounded(sz(6))
            .border(1)
            .border_color(border)
            .text_size(sz(11))
            .font_weight(600)
            .text_color(colour);
    }

    ui::Div read_only_badge(const Look& look, ui::ElementId id)
    {
        const auto& [t, sz] = look;
        const ui::Hsla warn = col(t.status.warning.foreground);
        return badge(look, std::move(id), warn, col(t.status.warning.border))
            .gap(sz(6))
            .child(components::icon(look, "icons/lock.svg", warn, 11))
            .child("READ-ONLY");
    }

    // The count of pending changes with Submit and Revert.
    ui::Div pending(const Look& look, ui::ElementId submit_id, ui::ElementId revert_id,
        std::size_t count, ClickHandler submit, ClickHandler revert)
    {
        // Submit is filled with the warning colour and takes the canvas colour for its text, while
        // Revert is the plain outlined button, so the two differ in weight. Submit also lets the
        // mouse-down through, and Revert consumes it by way of text_action.
        const auto& [t, sz] = look;
        const ui::Hsla warn = col(t.status.warning.foreground);
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(8))
            .ml(sz(10))
            .text_size(sz(12))
            .child(ui::div().text_color(warn).child(tarvo_state::db_tab::pending_text(count)))
            .child(plain_button(look, std::move(submit_id), std::move(submit), false)
                       .h(sz(24))
                       .px(sz(9))
                       .font_weight(600)
                       .bg(warn)
                       .text_color(col(t.surface.canvas))
                       .child("Submit"))
            .child(text_action(look, std::move(revert_id), "Revert", std::move(revert)).h(sz(24)));
    }

    // The extractor button with its menu, Export and Copy page.
    template <class Id>
    ui::Div export_group(const Look& look, const Id& id, const ToolbarData& d, ToolbarActions& a)
    {
        // The id parameter is a template because toolbar passes its local lambda. The actions come
        // by non-const reference because the handlers are moved out of them here.
        const auto& [t, sz] = look;
        // The relative position makes this group the reference for the absolutely placed menu
        // below.
        auto group = ui::div().relative().flex().flex_row().flex_none().items_center().gap(sz(4));
        group.child(
            plain_button(look, id("db_extractor"), std::move(a.extractor))
                .h(sz(26))
                .pl(sz(10))
                .pr(sz(8))
                .gap(sz(6))
                .border(1)
                .border_color(col(t.stroke.control))
                .text_size(sz(12))
                .when(d.extractor_menu,
                    [&](ui::Div x) {
                        return std::move(x)
                            .bg(col(t.interaction.selected_background))
                            .text_color(col(t.foreground.emphasis));
                    })
                .when(!d.extractor_menu,
                    [&](ui::Div x) { return std::move(x).text_color(col(t.foreground.primary)); })
                .child(d.extractor)
                .child(components::icon(
                    look, "icons/chevron_down.svg", col(t.foreground.secondary), 10)));
        // The tuples hold pointers to the handlers because the elements of a braced list are const
        // and could only be copied from. Through the pointer, the handler itself is moved out of
        // the actions.
        for (auto [name, icon, click] :
            { std::tuple { "db_export_open", "icons/db_download.svg", &a.export_open },
                std::tuple { "db_copy_page", "icons/copy.svg", &a.copy_page } })
            group.child(
                plain_button(look, id(name), std::move(*click))
                    .w(sz(28))
                    .h(sz(26))
                    .border(1)
                    .border_color(col(t.stroke.control))
                    .hover([bg = col(t.interaction.hover_background)](ui::Style& s) { s.bg(bg); })
                    .child(components::icon(look, icon, col(t.foreground.primary), 13)));
        // The second test guards against calling an empty std::function, which would throw. The
        // menu is built right here, during the render. Its top of 30 against a button height of 26
        // leaves a gap of 4, and right(0) lines it up with the group's right edge.
        if (d.extractor_menu && a.extractor_menu)
            group.child(ui::div().absolute().top(sz(30)).right(0).child(
                ui::deferred(ui::anchored()
                                 .anchor(ui::Corner::TopRight)
                                 .fit(ui::Fit::SnapToWindowWithMargin)
                                 .snap_margin(8)
                                 .child(a.extractor_menu()))
                    .priority(2)));
        return group;
    }

    // Builds the row from the data alone, without reading the window's state. The order of the
    // child calls is the order on screen from left to right. The actions are taken by value so
    // that their handlers can be moved into the buttons.
    ui::AnyElement toolbar(const Look& look, const ToolbarData& d, ToolbarActions a)
    {
        const auto& [t, sz] = look;
        // Pairs a fixed name with the tab's number. Names must therefore be unique within one
        // toolbar.
        const auto id = [&](const char* name) {
            return ui::ElementId(name, static_cast<std::int64_t>(d.tab));
        };
        auto row = ui::div()
                       .id(id("db_toolbar"))
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(2))
                       .h(sz(42))
                       .px(sz(10))
                       .border_b(1)
                       .border_color(col(t.stroke.default_))
                       .whitespace_nowrap();
        // Run stays in place while a statement runs; only its label is told about it, through
        // run_button_label.
        if (d.console)
            row.child(run_button(look, id("db_run"), d, std::move(a.run)));
        if (d.running)
            row.child(text_action(look, id("db_cancel"),
                d.cancelling ? "Cancelling\u2026" : "Cancel", std::move(a.cancel))
                          .mr(sz(4))
                          .text_color(col(t.status.danger.foreground)));
        // The running test is needed as well, because closable is worked out from the cancel flag
        // and the session without looking at whether anything still runs.
        if (d.running && d.closable)
            row.child(text_action(
                look, id("db_close_cancelled"), "Close connection", std::move(a.close_cancelled))
                          .mr(sz(4))
                          .text_color(col(t.status.warning.foreground)));
        // Shown for consoles and tables alike. An empty chord is turned into nullopt so that the
        // tooltip gets no chord rather than a blank one.
        row.child(
            icon_action(look, id("db_reload"), "icons/db_reload.svg", false, std::move(a.reload))
                .tooltip(components::tooltip(look, d.reload_tip,
                    d.reload_chord.empty() ? std::nullopt : std::optional(d.reload_chord))));
        if (d.table) {
            row.child(icon_action(
                look, id("db_add_row"), "icons/plus.svg", d.read_only, std::move(a.add_row)));
            row.child(icon_action(look, id("db_delete_row"), "icons/db_minus.svg", d.read_only,
                std::move(a.delete_row)));
        }
        row.child(
            ui::div().flex_none().w(ui::px(1)).h(sz(18)).mx(sz(6)).bg(col(t.stroke.default_)));
        // The label names the mode in force now, not the one a click would switch to.
        row.child(
            text_action(look, id("db_tx"), d.manual_tx ? "Tx: Manual" : "Tx: Auto", std::move(a.tx))
                .child(components::icon(
                    look, "icons/chevron_down.svg", col(t.foreground.secondary), 10)));
        // Commit and Rollback exist only in manual mode. The row's own gap of 2 falls on both
        // sides of each spacer of 4, so neighbouring buttons here stand 2 + 4 + 2 = 8 apart.
        if (d.manual_tx) {
            row.child(ui::div().w(sz(4)).flex_none());
            row.child(text_action(look, id("db_commit"), "Commit", std::move(a.commit)));
            row.child(ui::div().w(sz(4)).flex_none());
            row.child(text_action(look, id("db_rollback"), "Rollback", std::move(a.rollback)));
        }
        if (d.read_only)
            row.child(read_only_badge(look, id("db_read_only")));
        if (d.pending > 0)
            row.child(pending(look, id("db_submit"), id("db_revert"), d.pending,
                std::move(a.submit), std::move(a.revert)));
        // Takes up the free width, which pushes the status and the export group to the right end.
        row.child(ui::div().flex_1());
        if (d.status)
            row.child(ui::div()
                          .id(id("db_result_status"))
                          .mr(sz(8))
                          .font_family(components::MONO_FAMILY)
                          .text_size(sz(11.5F))
                          .text_color(col(t.foreground.placeholder))
                          .child(*d.status));
        // The actions are passed on after several handlers were moved out of them. That works
        // because export_group reads only the extractor, export and copy handlers and the menu
        // function, none of which is touched above.
        row.child(export_group(look, id, d, a));
        return ui::into_element(std::move(row));
    }

    // Adapts a callback on the window to a click handler. The event and the ui::Window are
    // ignored; the callable made by later() needs only the app and hands the callback its
    // DbWindow. Callbacks should use that argument rather than capture a window of their own.
    ClickHandler on(DbWindow& w, std::function<void(DbWindow&)> f)
    {
        return [f = later(w, std::move(f))](
                   const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app); };
    }

} // namespace

// Copies the state of the tab and its active inner tab into ToolbarData, wires the actions, and
// lets toolbar draw them. It yields an empty div when the tab is gone or has no active inner tab.
ui::AnyElement render_db_toolbar(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->active() : nullptr;
    if (!inner)
        return ui::into_element(ui::div());
    ToolbarData d;
    d.tab = id;
    if (const auto* c = inner->kind.console()) {
        d.console = true;
        d.running = c->running;
        d.cancelling = c->cancelling;
        // Closing is offered only after a cancel was requested and while the tab still has a
        // session.
        d.closable = c->cancelling && tab->session;
        d.targets = console_targets(w, *tab, *c, WhileIndexing::none).size();
    } else {
        // A page being read has the same Cancel.
        d.running = inner->busy && tab->session;
        d.cancelling = inner->page_cancelling;
    }
    d.manual_tx = tab->manual_tx;
    d.table = inner->kind.table() != nullptr;
    d.read_only = tab->read_only;
    d.pending = inner->pending_count();
    if (inner->grid) {
        // A table with a known total reports that total, and everything else the rows in the grid.
        // A table of 5000 rows with 100 of them loaded gives 5000, or 100 while the total is
        // unknown.
        const auto rows = inner->kind.table() && inner->grid->total ? *inner->grid->total
                                                                    : inner->grid->row_count();
        d.status = tarvo_state::db_tab::result_status(rows, inner->page_ms);
    }
    // Clamps the stored number to the last entry: with 14 labels the highest index is 13, so a
    // stored 20 shows "Pretty" instead of reading past the array.
    d.extractor = EXTRACTORS[std::min<std::size_t>(tab->extractor, EXTRACTORS.size() - 1)];
    // The export dialog hides the menu without clearing the tab's flag, so the menu shows again
    // once the dialog is gone if the flag is still set.
    d.extractor_menu = tab->extractor_menu_open && !tab->export_dialog;
    d.reload_chord = w.chord_label("db-refresh");
    d.reload_tip = inner->kind.table() ? "Refresh rows" : "Run again";

    ToolbarActions a;
    // The handlers capture the tab's id, not the tab or inner pointers, because a click comes
    // after this render, when those may no longer be valid.
    a.run = on(w, [id](DbWindow& again) { db_run(again, id); });
    a.cancel = on(w, [id](DbWindow& again) { db_cancel(again, id); });
    a.close_cancelled = on(w, [id](DbWindow& again) { db_close_cancelled(again, id); });
    a.reload = on(w, [id](DbWindow& again) { db_reload(again, id); });
    a.add_row = on(w, [id](DbWindow& again) { grid::db_add_row(again, id); });
    a.delete_row = on(w, [id](DbWindow& again) { grid::db_delete_row(again, id); });
    a.tx = on(w, [id](DbWindow& again) { db_toggle_tx(again, id); });
    // Commit and Rollback share one function; true commits and false rolls back.
    a.commit = on(w, [id](DbWindow& again) { db_finish_tx(again, id, true); });
    a.rollback = on(w, [id](DbWindow& again) { db_finish_tx(again, id, false); });
    a.submit = on(w, [id](DbWindow& again) { grid::db_submit(again, id); });
    a.revert = on(w, [id](DbWindow& again) { grid::db_revert(again, id); });
    // Looks the tab up again and flips its menu flag. The flag is plain state, so a redraw is
    // requested for the next render to pick it up.
    a.extractor = on(w, [id](DbWindow& again) {
        if (DbTab* tb = again.db_tab(id))
            tb->extractor_menu_open = !tb->extractor_menu_open;
        again.redraw();
    });
    a.export_open = on(w, [id](DbWindow& again) { export_::db_open_export(again, id); });
    a.copy_page = on(w, [id](DbWindow& again) { export_::db_copy_page(again, id); });
    // Holds the window by reference, unlike the click handlers. It is called within toolbar,
    // before this function returns, and must not be kept for later.
    a.extractor_menu = [&w, id] { return export_::render_db_extractor_menu(w, id); };
    return toolbar(w.look(), d, std::move(a));
}

} // namespace tarvo_ui::view::db_session::client
