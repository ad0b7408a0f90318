/*
 * Turns a tab id and a page number into the element for that page: 1 to 3 each name one, other
 * numbers give the structure page, and a missing tab gives an empty div.
 */
#include "tarvo-ui/view/db_session/client/panels.hpp"

#include "tarvo-ui/view/db_session/panel/panel.hpp"
#include "ui/view.hpp"

namespace tarvo_ui::view::db_session::client {

ui::AnyElement render_panel_page(DbWindow& w, TabId id, std::uint8_t page)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return ui::into_element(ui::div());
    switch (page) {
    case 1:
        return panel::render_db_queries(w, id);
    case 2:
        return panel::render_db_history(w, id);
    case 3: {
        // A connection missing from the vault data gives an empty name.
        const auto* saved = saved_connection(w.vault_data(), tab->database_id);
        return panel::render_db_look(w, id, saved ? saved->name : std::string());
    }
    default:
        return panel::render_db_structure(w, id);
    }
}

} // namespace tarvo_ui::view::db_session::client
