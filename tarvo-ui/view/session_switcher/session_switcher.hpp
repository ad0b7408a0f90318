#pragma once

// The session switcher: a drop-down under the left end of the title strip that lists every
// session the window can show (workspace panes, grouped tabs, loose tabs and the Files page),
// narrowed by typed words and brought to the front with Return or a click. The sections are
// rebuilt from the window's tabs, workspaces and vault snapshot on every drawing and every
// filter notification; TarvoView's switcher members are defined beside this header.
// Threading: UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_ui::view::session_switcher {

/// What choosing a row brings to the front.
struct SwitchTarget {
    struct Files { };
    struct Tab {
        std::uint64_t tab;
    };
    struct WorkspacePane {
        std::uint64_t workspace;
        std::uint64_t tab;
    };
    std::variant<Files, Tab, WorkspacePane> value;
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

/// Keeps the rows whose title, detail and section title (joined by spaces, lower-cased)
/// contain every word of `query`; sections left without rows are dropped.
std::vector<Section> filter_sections(std::vector<Section> sections, std::string_view query);

/// An SSH tab's connection text without a trailing ":22" (texts of at least 3 bytes).
std::string ssh_detail(std::string_view label);

/// The rows' targets in display order.
std::vector<SwitchTarget> flatten(const std::vector<Section>& sections);

} // namespace tarvo_ui::view::session_switcher
