#pragma once

// The group picker: its rows for the typed filter, the default highlight, what a row
// stands for, and new groups.
// Threading: plain functions; the UI thread calls them.

#include "tarvo-core/model/host.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_state::groups {

using tarvo_core::model::Group;
using tarvo_core::model::GroupId;

struct GroupPick {
    struct Existing {
        std::optional<GroupId> group; // none: clear the group
        friend bool operator==(const Existing&, const Existing&) = default;
    };
    struct New {
        std::string name;
        friend bool operator==(const New&, const New&) = default;
    };
    std::variant<Existing, New> value;
    friend bool operator==(const GroupPick&, const GroupPick&) = default;
};

struct PickerRow {
    struct NoGroup {
        std::size_t count = 0;
    };
    struct GroupRow {
        const Group* group = nullptr;
        std::size_t count = 0;
    };
    struct Create {
        std::string name;
    };
    std::variant<NoGroup, GroupRow, Create> value;

    GroupPick pick() const;
};

std::vector<PickerRow> picker_rows(const std::vector<Group>& groups,
    const std::vector<tarvo_core::model::Host>& hosts, std::string_view filter);
std::optional<std::size_t> highlighted_row(const std::vector<PickerRow>& rows,
    std::optional<std::size_t> explicit_row, std::string_view filter);
/// Not yet stored: the caller inserts it.
Group new_group(const std::vector<Group>& existing, std::string_view name);

} // namespace tarvo_state::groups
