#pragma once

// What fills the middle of a window, and the vault page shown while that is the vault pages.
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

enum class VaultPage : std::uint8_t {
    Hosts = 0,
    Databases = 1,
    Keychain = 2,
    Forwarding = 3,
    Snippets = 4,
    KnownHosts = 5,
    Logs = 6,
    Settings = 7,
};

} // namespace tarvo_ui::view
