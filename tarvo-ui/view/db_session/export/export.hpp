#pragma once

// Taking a result page out of a database tab: the export dialog (options, a preview of the first
// rows, the output file), the extractor menu, copying the page to the clipboard and saving it to
// a file. Extracting and writing run on the database workers; the window only shows the outcome.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::export_ {

/// Opens the dialog over the page of `inner`, leaving out the named columns; a dialog already
/// open is replaced. Without a page: the warning "Open a table or run a query first".
void open_export_dialog(
    DbWindow& w, TabId id, InnerId inner, std::vector<std::string> hidden_columns);
/// The same for the active inner tab and the columns its grid hides.
void db_open_export(DbWindow& w, TabId id);
/// Copies the active inner tab's page as the tab's extractor gives it.
void db_copy_page(DbWindow& w, TabId id);
/// Writes the page to the dialog's path.
void db_export_save(DbWindow& w, TabId id);

/// The dialog of the shown database tab; none while it is closed or its inner tab is gone.
std::optional<ui::AnyElement> render_db_export_dialog(DbWindow& w, TabId id);
/// The "Data extractors" menu.
ui::AnyElement render_db_extractor_menu(DbWindow& w, TabId id);

} // namespace tarvo_ui::view::db_session::export_
