#pragma once

// Workspaces: the split-pane tree with its preset layouts, the live workspaces of a window,
// and the tab strip's grouping, splitting, closing, cycling, broadcast and reordering rules.
// Threading: plain data and functions; the UI thread calls them.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/model/workspace.hpp"
#include "tarvo-state/app/session.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_state::workspaces {

using TabId = std::uint64_t;

/// The most panes a workspace holds.
inline constexpr std::size_t MAX_PANES = 4;
using WorkspaceNumber = std::uint64_t;
using session::WorkspaceLayout;

enum class Axis : std::uint8_t { SideBySide, Stacked };
enum class SplitSide : std::uint8_t { Left, Right, Top, Bottom };

class PaneTree {
public:
    struct Leaf {
        TabId tab;
    };
    struct Split {
        Axis axis;
        std::uint16_t ratio; // the first child's share in thousandths
        std::unique_ptr<PaneTree> first;
        std::unique_ptr<PaneTree> second;
    };

    static PaneTree leaf(TabId tab);
    static PaneTree pair(Axis axis, std::uint16_t ratio, PaneTree first, PaneTree second);
    static std::optional<PaneTree> chain(Axis axis, std::vector<PaneTree> trees);
    static std::optional<PaneTree> preset(WorkspaceLayout layout, const std::vector<TabId>& tabs);

    PaneTree(const PaneTree& other);
    PaneTree& operator=(const PaneTree& other);
    PaneTree(PaneTree&&) noexcept = default;
    PaneTree& operator=(PaneTree&&) noexcept = default;

    /// Splits the leaf of `target`; false (tree unchanged) when no leaf holds it.
    bool split(TabId target, SplitSide side, TabId new_tab);
    std::vector<TabId> leaves() const;
    /// Sets the ratio of the split at `path` (0 first, 1 second child from the root); false when
    /// the path does not end on a split or the ratio is already that.
    bool set_ratio(const std::vector<std::uint8_t>& path, std::uint16_t ratio);
    /// The node at `path` (0 first, 1 second child from the root); null when the path leaves
    /// the tree.
    const PaneTree* at(const std::vector<std::uint8_t>& path) const;
    /// The shortest length along `axis` this tree takes while each of its panes keeps at least
    /// `pane` along it, with its split ratios as they are and `divider` between two sides.
    float min_length(Axis axis, float pane, float divider = 0) const;
    std::optional<PaneTree> without(TabId tab) &&;
    WorkspaceLayout nearest_layout() const;

    const std::variant<Leaf, Split>& node() const { return node_; }
    friend bool operator==(const PaneTree& a, const PaneTree& b);

private:
    explicit PaneTree(std::variant<Leaf, Split> node)
        : node_(std::move(node))
    {
    }
    std::variant<Leaf, Split> node_;
};

/// The ratio a drag of the split's divider sets, for a pointer at `wanted` thousandths of the
/// split's `length` (its two sides and the `divider` between them, which each inner split has
/// too): within 150..850, and such that both sides keep `pane` for each of their panes along
/// the split's axis. None when `node` is no split or `length` cannot give both sides that
/// room: the ratio stays as it is.
std::optional<std::uint16_t> divider_ratio(
    const PaneTree& node, float length, float pane, float divider, long wanted);

struct NewWorkspace {
    std::string name;
    std::string color;
    WorkspaceNumber id;
    tarvo_core::model::Uuid uuid;
};

struct WorkspaceLive {
    std::optional<TabId> zoomed;
    std::string name;
    std::string color;
    std::vector<TabId> members;
    PaneTree tree;
    WorkspaceNumber id;
    tarvo_core::model::Uuid uuid;
    TabId focus;
    bool broadcast = false;
    WorkspaceLayout layout = WorkspaceLayout::columns;

    static WorkspaceLive make(NewWorkspace fresh, PaneTree tree);
    void set_tree(PaneTree tree);
    std::optional<WorkspaceLayout> preset() const;
    bool contains(TabId tab) const;
};

using Workspaces = std::vector<WorkspaceLive>;

struct TabRemoval {
    struct Kept {
        WorkspaceNumber workspace;
    };
    struct Dissolved {
        WorkspaceNumber workspace;
        std::optional<TabId> remaining;
    };
    std::variant<Kept, Dissolved> value;
};
std::optional<TabRemoval> remove_tab(Workspaces& list, TabId tab);

struct SplitOffer {
    struct Same { };
    struct Join {
        WorkspaceNumber workspace;
    };
    struct Full { };
    std::variant<Same, Join, Full> value;
};
/// None: the target is a plain tab, so the two tabs would make a new workspace.
std::optional<SplitOffer> split_offer(const Workspaces& list, TabId dragged, TabId target);

/// One open tab of the window in strip order, with its host group's name and colour.
struct StripTab {
    TabId tab;
    std::optional<std::pair<std::string, std::string>> group;
};

struct StripEntry {
    struct Tab {
        TabId tab;
    };
    struct Group {
        std::string name;
        std::string color;
        std::vector<TabId> tabs;
    };
    struct Workspace {
        WorkspaceNumber workspace;
    };
    std::variant<Tab, Group, Workspace> value;
};
std::vector<StripEntry> strip_entries(const std::vector<StripTab>& items, const Workspaces& list);

struct CycleStop {
    struct Tab {
        TabId tab;
        friend bool operator==(const Tab&, const Tab&) = default;
    };
    struct Workspace {
        WorkspaceNumber workspace;
        friend bool operator==(const Workspace&, const Workspace&) = default;
    };
    std::variant<Tab, Workspace> value;
    friend bool operator==(const CycleStop&, const CycleStop&) = default;
};
std::vector<CycleStop> cycle_stops(const std::vector<StripEntry>& entries);

std::vector<TabId> broadcast_targets(const Workspaces& list, TabId tab);
std::optional<TabId> close_target_in_workspace(const Workspaces& list, WorkspaceNumber workspace);
std::optional<CycleStop> stand_in(
    const std::vector<TabId>& tabs, const Workspaces& list, TabId closing);
std::vector<const tarvo_core::model::Workspace*> restorable(
    const std::vector<tarvo_core::model::Workspace>& saved);
/// The saved record's layout in the session's terms.
WorkspaceLayout layout_of(const tarvo_core::model::Workspace& saved);
std::vector<WorkspaceNumber> prune(Workspaces& list, const std::vector<TabId>& open_tabs);

struct StripItem {
    struct Tab {
        TabId tab;
    };
    struct Workspace {
        WorkspaceNumber workspace;
    };
    struct Group {
        std::string name;
    };
    std::variant<Tab, Workspace, Group> value;
};
/// The tab order after dropping `dragged` before (or after) `target`; none when nothing changes.
/// A tab that the drop takes out of its workspace gives the current order where it moves
/// nowhere, so that the drop still takes it out.
std::optional<std::vector<TabId>> reorder(const std::vector<StripTab>& items,
    const Workspaces& list, const StripItem& dragged, const StripItem& target, bool after);

} // namespace tarvo_state::workspaces
