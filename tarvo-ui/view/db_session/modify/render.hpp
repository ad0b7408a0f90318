#pragma once

// The drawing of the table structure editor, apart from any window: the header, the toolbar and
// tree of the table, the form of the selected column or index, the coloured preview of the
// statements and the footer with the status line, Cancel and OK. It draws from `ModifyData` (what
// this frame shows) and `ModifyActions` (what each control does); the editor's controller fills
// both from the tab's dialog.
// Threading: UI thread only.

#include "tarvo-state/db_tab/db_modify.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "ui/element.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_ui::view::db_session::modify {

struct ModifyData {
    /// The editor's plan and selection; read while the frame is built.
    const tarvo_state::db_modify::ModifyState* state = nullptr;
    /// The inputs of the form.
    const ModifyDialog::Fields* fields = nullptr;
    /// The statements of the plan with their preview lines.
    std::shared_ptr<const tarvo_state::db_modify::StatementCache::Made> made;
    /// The collation chips of a column: (value, label).
    std::vector<std::pair<std::string, std::string>> collations;
    /// The connection's name and database, beside the title.
    std::string subtitle;
    bool read_only = false;
    bool running = false;
    std::optional<std::string> error;
};

struct ModifyActions {
    using Action = std::function<void(ui::App&)>;
    Action close;
    Action apply;
    Action copy_sql;
    Action add;
    Action remove;
    Action duplicate;
    /// Moves the selected column up (-1) or down (+1).
    std::function<void(ui::App&, int step)> move;
    std::function<void(ui::App&, const tarvo_state::db_modify::Selection&)> select;
    /// A click on a group: it selects the group and folds or opens it.
    std::function<void(ui::App&, std::size_t group)> group;
    /// Flips "not_null", "auto", "primary" or "unique".
    std::function<void(ui::App&, const std::string& flag)> toggle;
    /// A chip of the data types (`type`) or of the collations.
    std::function<void(ui::App&, bool type, const std::string& value)> chip;
};

ui::AnyElement render_modify(
    const components::Look& look, const ModifyData& data, const ModifyActions& actions);

} // namespace tarvo_ui::view::db_session::modify
