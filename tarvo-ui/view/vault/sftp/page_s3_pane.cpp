// The object-storage pane's controller: what the pane and its menu show this frame and what
// their controls do, filled from the pane's state and the window.

#include "tarvo-base/text.hpp"
#include "tarvo-state/sftp/s3_pane.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"

namespace tarvo_ui::view::vault::sftp {

namespace s3s = tarvo_state::s3;

namespace {

    SftpState& state(VaultWindow& w)
    {
        return w.sftp().sftp_state();
    }

    // Lists the current path again if the S3 state is set, and asks for a redraw in either case.
    void refresh_s3(VaultWindow& w)
    {
        if (auto& st = state(w); st.s3)
            s3_list(w, st.s3->s.path);
        w.redraw();
    }

} // namespace

// Needs the S3 state to be set, as it is dereferenced here without a test. The database may be
// missing: then the title is "S3", the engine is S3, the location is empty and the pane is not
// writable.
S3PaneData s3_pane_data(VaultWindow& w)
{
    auto& s = state(w);
    auto& pane = s.s3->s;
    auto& right = s.pane(Side::Right);
    const auto* database = s3_database(w);
    S3PaneData d;
    d.title = database ? database->name : "S3";
    d.provider_line = s3s::provider_line(database);
    d.engine = database ? database->engine : tarvo_core::model::DbEngine::S3;
    d.writable = database && !database->read_only;
    d.filter_open = pane.filter_open;
    d.editing_path = pane.editing_path;
    // The inputs are handed over by address, so this data must not be used after right.inputs is
    // gone.
    if (right.inputs) {
        d.filter_input = &right.inputs->filter;
        d.path_input = &right.inputs->path;
    }
    // The location goes through printable because it is meant for display; d.path below keeps the
    // pane's path unchanged.
    d.location = database ? tarvo_base::text::printable(s3s::location(*database, pane.path))
                          : std::string();
    d.summary = s3s::summary(pane);
    d.notice = pane.notice;
    d.error = pane.error;
    if (pane.cut && !pane.loading)
        d.cut = s3s::cut_text(pane.entries.size());
    // Joins the two remarks with a space when the listing is both cut and has unreadable entries;
    // with one of them, that text stands alone. While the pane is loading neither is set.
    if (pane.unreadable > 0 && !pane.loading)
        d.cut = (d.cut ? *d.cut + " " : std::string()) + s3s::unreadable_text(pane.unreadable);
    d.path = pane.path;
    // The entries, shown rows and selection are copied into const vectors and sets, so a later
    // change to the pane's state does not alter what this frame's data holds.
    d.entries = std::make_shared<const std::vector<tarvo_db::S3Entry>>(pane.entries);
    d.shown = std::make_shared<const std::vector<std::size_t>>(s3s::visible(pane));
    d.selection = std::make_shared<const std::set<std::size_t>>(pane.selection);
    // Filled from two selected rows up: with one row selected the list is empty, with three it
    // comes from selected_items.
    d.selected_items = std::make_shared<const std::vector<S3Item>>(
        pane.selection.size() >= 2 ? s3s::selected_items(pane) : std::vector<S3Item> {});
    d.focus = right.focus;
    d.scroll = s.s3->scroll;
    return d;
}

// The handlers hold the window weakly, so a stored handler does not keep it alive.
S3PaneActions s3_pane_actions(VaultWindow& w)
{
    auto ref = w.weak();
    S3PaneActions a;
    a.open_picker = later(w, [](VaultWindow& x) { open_picker(x, Side::Right); });
    a.open_filter = later(w, [](VaultWindow& x) { s3_set_filter_open(x, true); });
    a.close_filter = later(w, [](VaultWindow& x) { s3_set_filter_open(x, false); });
    a.close = later(w, s3_close);
    a.edit_path = later(w, s3_edit_path);
    a.up = later(w, [](VaultWindow& x) { s3_open_entry(x, std::nullopt); });
    a.refresh = later(w, refresh_s3);
    // The inner lambda takes index and press by reference, so ref must run it before this handler
    // returns.
    a.press_row = [ref](ui::App& app, std::size_t index, RowPress press) {
        ref(app, [&](VaultWindow& x) { s3_press_row(x, index, press); });
    };
    a.click_row = [ref](ui::App& app, std::size_t index, RowPress release) {
        ref(app, [&](VaultWindow& x) { s3_click_row(x, index, release); });
    };
    a.menu = [ref](ui::App& app, std::optional<std::size_t> index, ui::Point at) {
        ref(app, [&](VaultWindow& x) { s3_open_menu(x, index, at); });
    };
    a.focus_pane = later(w, s3_focus);
    a.drop_paths = [ref](ui::App& app, std::vector<std::string> paths) {
        ref(app, [&](VaultWindow& x) { s3_upload(x, tarvo_db::s3::upload_paths(paths)); });
    };
    a.drop_rows = [ref](ui::App& app, const RowDrag& drag) {
        ref(app, [&](VaultWindow& x) { s3_upload(x, dragged_items(x, drag)); });
    };
    return a;
}

// Needs both the S3 state and pane.menu to be set, since the menu's position is read from
// pane.menu at the end.
std::pair<MenuData, MenuActions> s3_menu(VaultWindow& w)
{
    const auto& pane = state(w).s3->s;
    const auto* database = s3_database(w);
    const bool writable = database && !database->read_only;
    const bool any = !pane.selection.empty();
    MenuData d;
    d.min_width = 240;
    MenuActions a;
    // Adds a row and its job together, so that both lists stay in step: render_menu pairs them by
    // index. Add rows through this lambda alone, or a label may run its neighbour's job.
    auto add = [&](const char* id, std::string label, std::optional<std::string> hint, bool enabled,
                   bool danger, bool divided, std::function<void(VaultWindow&)> job) {
        d.rows.push_back(MenuRow {
            ui::ElementId(id), std::move(label), std::move(hint), enabled, danger, divided });
        a.rows.push_back(later(w, std::move(job)));
    };
    // The job reads the selection when it runs, not when the menu is built, and tests the S3 state
    // again because it may have gone since.
    add("s3_menu_download", "Download to this computer", std::nullopt, any, false, false,
        [](VaultWindow& x) {
            if (auto& st = state(x); st.s3)
                s3_download(x, s3s::selected_items(st.s3->s));
        });
    add("s3_menu_upload", "Upload the left pane's selection", std::nullopt, writable, false, false,
        [](VaultWindow& x) { s3_upload(x, left_selection_items(x)); });
    // Needs a writable database and a selection; either one missing greys the row.
    add("s3_menu_delete", "Delete…", chord_hint(w, "sftp-delete"), writable && any, true, true,
        [](VaultWindow& x) { s3_ask_delete(x); });
    add("s3_menu_refresh", "Refresh", chord_hint(w, "sftp-refresh"), true, false, true,
        [](VaultWindow& x) {
            if (auto& st = state(x); st.s3)
                s3_list(x, st.s3->s.path);
        });
    add("s3_menu_folder", "New folder…", std::nullopt, writable, false, false, s3_ask_new_folder);
    d.at = ui::Point { pane.menu->first, pane.menu->second };
    return { std::move(d), std::move(a) };
}

void s3_press_row(VaultWindow& w, std::size_t index, RowPress press)
{
    auto& s = state(w);
    if (!s.s3)
        return;
    s.active = Side::Right;
    w.window().focus(s.pane(Side::Right).focus);
    // A press changes no selection, so that a row dragged away leaves the selection as it was;
    // the click that ends a press without a drag selects.
    if (press.clicks >= 2)
        s3_open_entry(w, index);
}

void s3_click_row(VaultWindow& w, std::size_t index, RowPress release)
{
    auto& s = state(w);
    // A double click arrives as press 1, click 1, press 2, click 2: click 1 selects, press 2 opens
    // the entry and click 2 is dropped here, so it cannot select by an index from before the
    // opening.
    if (!s.s3 || release.clicks >= 2)
        return;
    s3s::click(s.s3->s, index, release.toggle, release.shift);
    w.redraw();
}

void s3_open_menu(VaultWindow& w, std::optional<std::size_t> index, ui::Point at)
{
    auto& s = state(w);
    if (!s.s3)
        return;
    // Clears the menus of all panes, this one's included, before right_click gets the new point,
    // so no earlier menu stays open beside it.
    for (auto& p : s.panes)
        p.s.menu_at.reset();
    s.s3->s.menu.reset();
    s.active = Side::Right;
    w.window().focus(s.pane(Side::Right).focus);
    s3s::right_click(s.s3->s, index, { at.x, at.y });
    w.redraw();
}

void s3_focus(VaultWindow& w)
{
    auto& s = state(w);
    s.active = Side::Right;
    w.window().focus(s.pane(Side::Right).focus);
    w.redraw();
}

} // namespace tarvo_ui::view::vault::sftp
