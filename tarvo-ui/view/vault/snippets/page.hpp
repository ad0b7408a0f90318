#pragma once

// The Snippets page: the saved commands of the vault in Zemry categories or vault groups,
// narrowed by the search, with the toolbar above, the inspector of the draft beside and the
// shell-history dialog over it. Cards are dragged onto sections to move them.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/snippets/state.hpp"

namespace tarvo_ui::view::vault::snippets {

Page page(StateOf<SnippetsState> state);

/// The page element of one frame (the state repaired first).
ui::AnyElement render_snippets(VaultWindow& window, StateOf<SnippetsState> state);

} // namespace tarvo_ui::view::vault::snippets
