#pragma once

// The last step of "Duplicate selected item" on every vault list: the copy written to the
// vault, the snapshot retaken in every window, the copy shown on its page and named in the
// notice.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/page/page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarvo_ui::view::vault {

/// Whether the snapshot holds a host, key, identity, rule, snippet or database of that id under
/// that name (a forward rule's label).
template <class Id>
bool vault_holds(const tarvo_core::model::VaultData& data, const Id& id, std::string_view name)
{
    auto in = [&](const auto& items) {
        return std::any_of(items.begin(), items.end(), [&](const auto& item) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(item.id)>, Id>)
                return false;
            else if constexpr (requires { item.label; })
                return item.id == id && item.label == name;
            else
                return item.id == id && item.name == name;
        });
    };
    return in(data.hosts) || in(data.ssh_keys) || in(data.credentials) || in(data.forward_rules)
        || in(data.snippets) || in(data.databases);
}

/// `insert(vault)` writes the copy; `show()` selects it on its page once the snapshot holds
/// it. A refused write is reported as every vault change is. True when the copy was saved.
/// The notice naming the copy goes when the copy does, or is renamed.
template <class Id, class Insert, class Show>
bool insert_copy(VaultWindow& w, std::string_view name, const Id& id, Insert insert, Show show)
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
    w.set_notice_while(fmt::format("Duplicated as \u201c{}\u201d.", name),
        [id, kept = std::string(name)](
            const tarvo_core::model::VaultData& data) { return vault_holds(data, id, kept); });
    w.redraw();
    return true;
}

} // namespace tarvo_ui::view::vault
