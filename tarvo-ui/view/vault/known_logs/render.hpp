#pragma once

// The drawing of the Known hosts and Session logs pages, from a data struct (the rows this
// frame shows) and an actions struct (what the import, forget, bookmark and "Saved only"
// controls do); no builder reaches into the window. Also the table blocks both pages share.
// Threading: UI thread only.

#include "tarvo-state/known_logs/known_logs.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/components.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::vault::known_logs {

using components::Look;
using Action = std::function<void(ui::App&)>;
using RowAction = std::function<void(ui::App&, const std::size_t&)>;

struct KnownHostsData {
    const ui::Entity<components::TextInput>* filter = nullptr;
    /// The records the filter leaves, in list order; a row is made of one only while it is in
    /// sight (a vault may hold hundreds of thousands).
    std::vector<const tarvo_core::model::KnownHost*> rows;
    tarvo_state::known_logs::ZoneOffset zone;
    std::string empty_text;
    /// While an import runs: how far it is (the import button gives way to its Cancel).
    std::optional<std::string> progress;
};
struct KnownHostsActions {
    Action import;
    Action cancel_import;
    /// Asks to forget the row at that position.
    RowAction forget;
};
ui::AnyElement render_known_hosts(
    const Look& look, const KnownHostsData& data, const KnownHostsActions& actions);

struct LogsData {
    std::vector<tarvo_state::known_logs::LogRow> rows;
    /// The vault's initial, shown as the origin's avatar.
    std::string initial;
    bool saved_only = false;
    std::string empty_text;
};
struct LogsActions {
    Action toggle_saved_only;
    /// Bookmarks the row at that position, or drops its bookmark.
    RowAction toggle_saved;
};
ui::AnyElement render_logs(const Look& look, const LogsData& data, const LogsActions& actions);

// The table blocks of both pages.
ui::Div toolbar(const Look& look);
ui::Div table_header(const Look& look);
ui::Div table_row(const Look& look, ui::ElementId id);
ui::Div mono_text(const Look& look, std::string text);
ui::Div empty_state(const Look& look, std::string_view text);

} // namespace tarvo_ui::view::vault::known_logs
