#pragma once

// The closed-tab stack of one window: how to open a tab like a closed one, and the last
// twenty closed tabs with the workspace that held each.
// Threading: plain data; the window's UI thread owns it.

#include "tarvo-core/model/ids.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_state::closed_tabs {

/// How to open a tab like another one.
struct ClosedTab {
    struct Local {
        std::filesystem::path cwd;
        std::optional<std::string> title;
        std::optional<std::string> group;
        friend bool operator==(const Local&, const Local&) = default;
    };
    struct Host {
        tarvo_core::model::HostId host;
        friend bool operator==(const Host&, const Host&) = default;
    };
    struct Database {
        tarvo_core::model::DatabaseId database;
        friend bool operator==(const Database&, const Database&) = default;
    };
    std::variant<Local, Host, Database> value;

    friend bool operator==(const ClosedTab&, const ClosedTab&) = default;
};

/// One closed tab and the live workspace whose panes held it.
struct ClosedEntry {
    ClosedTab tab;
    std::optional<std::uint64_t> workspace;

    friend bool operator==(const ClosedEntry&, const ClosedEntry&) = default;
};

/// The window's closed tabs, oldest first; never saved.
class ClosedTabs {
public:
    static constexpr std::size_t LIMIT = 20;

    /// Appends the entry; beyond LIMIT the oldest entry is dropped.
    void push(ClosedEntry entry);
    /// Removes and returns the newest entry; none when the stack is empty.
    std::optional<ClosedEntry> pop();
    void clear() { entries_.clear(); }

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const std::vector<ClosedEntry>& entries() const { return entries_; }

private:
    std::vector<ClosedEntry> entries_;
};

} // namespace tarvo_state::closed_tabs
