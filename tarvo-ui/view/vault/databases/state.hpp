#pragma once

// The Databases page's state as far as its frame reads it: the connection open in the
// inspector and the page's popover. The page itself (list, engine picker, inspector) is still to
// come and extends it.
// Threading: UI thread only.

#include "tarvo-core/model/database.hpp"

#include <optional>

namespace tarvo_ui::view::vault::databases {

struct DatabasesState {
    std::optional<tarvo_core::model::DatabaseId> selected; // open in the inspector
    std::optional<tarvo_core::model::Database> working; // the inspector's working copy
    bool engine_picker = false;
    bool inspector_closed = false;
    bool inspector_menu = false;
    bool popover = false;
};

/// Escape: closes the page's popover; true when it was open.
bool dismiss(DatabasesState& state);

} // namespace tarvo_ui::view::vault::databases
