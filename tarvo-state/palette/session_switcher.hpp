#pragma once

// What the session switcher lists: every session the window can show (the panes of each
// workspace, the tabs of each host group, the loose tabs and the Files view) in sections, the
// row of what is shown marked, narrowed by the typed words.
// Threading: plain functions; the UI thread calls them.

#include "tarvo-state/workspaces.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_state::session_switcher {

using workspaces::TabId;
using workspaces::WorkspaceNumber;

/// What choosing a row brings to the front.
struct SwitchTarget {
    struct Files {
        friend bool operator==(const Files&, const Files&) = default;
    };
    struct Tab {
        TabId tab;
        friend bool operator==(const Tab&, const Tab&) = default;
    };
    struct WorkspacePane {
        WorkspaceNumber workspace;
        TabId tab;
        friend bool operator==(const WorkspacePane&, const WorkspacePane&) = default;
    };
    std::variant<Files, Tab, WorkspacePane> value;
    friend bool operator==(const SwitchTarget&, const SwitchTarget&) = default;
};

struct Row {
    SwitchTarget target;
    std::string title;
    std::string detail;
    bool current = false;
};

struct Section {
    std::string title;
    std::vector<Row> rows;
    std::optional<std::string> color;
};

/// One tab of the window in strip order, as the switcher lists it: its title, its second line
/// (folder, address, port or database) and its host group's name and colour.
struct SwitcherTab {
    TabId tab = 0;
    std::string title;
    std::string detail;
    std::optional<std::pair<std::string, std::string>> group;
};

/// What the window shows: something else, the Files view, one tab or one workspace.
struct Shown {
    enum class Kind : std::uint8_t { Other, Files, Session, Workspace };
    Kind kind = Kind::Other;
    std::uint64_t id = 0;
};

/// The sections in order: one per workspace (its panes in member order), one per host group, the
/// loose "Tabs", then "Files" with its one row. The shown tab, the focused pane of the shown
/// workspace and the shown Files view are current.
std::vector<Section> sections(
    const std::vector<SwitcherTab>& tabs, const workspaces::Workspaces& live, Shown shown);

/// Keeps the rows whose title, detail and section title (joined by spaces, lower-cased)
/// contain every word of `query`; sections left without rows are dropped.
std::vector<Section> filter_sections(std::vector<Section> sections, std::string_view query);

/// An SSH tab's connection text without a trailing ":22" (texts of at least 3 bytes).
std::string ssh_detail(std::string_view label);

/// The rows' targets in display order.
std::vector<SwitchTarget> flatten(const std::vector<Section>& sections);
/// The number of rows in each section, in order.
std::vector<std::size_t> row_counts(const std::vector<Section>& sections);
/// The row selected as the switcher opens: the first current row, else the first.
std::size_t opening_selection(const std::vector<Section>& sections);

} // namespace tarvo_state::session_switcher
