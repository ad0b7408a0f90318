#pragma once

// The last step of "Duplicate selected item" on every vault list: the copy written to the
// vault, the snapshot retaken in every window, the copy shown on its page and named in the
// notice.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/page/page.hpp"

#include <fmt/format.h>

#include <string_view>

namespace tarvo_ui::view::vault {

/// `insert(vault)` writes the copy; `show()` selects it on its page once the snapshot holds
/// it. A refused write is reported as every vault change is. True when the copy was saved.
template <class Insert, class Show>
bool insert_copy(VaultWindow& w, std::string_view name, Insert insert, Show show)
{
    auto* vault = w.vault();
    if (!vault)
        return false;
    if (auto done = insert(*vault); !done) {
        w.report_vault_failure(done.error().message());
        return false;
    }
    w.vault_changed();
    show();
    w.set_notice(fmt::format("Duplicated as \u201c{}\u201d.", name));
    w.redraw();
    return true;
}

} // namespace tarvo_ui::view::vault
