#pragma once

// What fills the middle of a window: the vault pages, the file browser, a tab or a workspace.
// Threading: plain values.

#include <cstdint>

namespace tarvo_ui::view {

struct MainView {
    enum class Kind : std::uint8_t { Vault, Files, Session, Workspace };
    Kind kind = Kind::Vault;
    std::uint64_t id = 0; // the tab id of Session, the workspace id of Workspace

    static MainView vault() { return { Kind::Vault, 0 }; }
    static MainView files() { return { Kind::Files, 0 }; }
    static MainView session(std::uint64_t tab) { return { Kind::Session, tab }; }
    static MainView workspace(std::uint64_t workspace) { return { Kind::Workspace, workspace }; }
    bool operator==(const MainView&) const = default;
};

} // namespace tarvo_ui::view
