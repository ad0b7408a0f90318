#pragma once

// What the Port Forwarding page needs of its window beyond the vault pages' share: the SSH
// core, the tunnel statuses the core reported, the window's SSH tabs and the confirmation
// dialog. The main view implements it once (ViewVault).
// Threading: UI thread only.

#include "tarvo-state/forwarding/forwarding_runtime.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvo_core::ssh {
class SshManager;
class EventSink;
} // namespace tarvo_core::ssh
namespace tarvo_core::vault {
class Vault;
}

namespace tarvo_ui::view::vault::forwarding {

namespace fw = tarvo_state::forwarding;

class ForwardingWindow {
public:
    virtual ~ForwardingWindow() = default;
    /// The session manager and the sink its sessions report to; null while locked.
    virtual std::shared_ptr<tarvo_core::ssh::SshManager> manager() = 0;
    virtual std::shared_ptr<tarvo_core::ssh::EventSink> sink() = 0;
    /// The open vault the page writes its rules to; null while locked.
    virtual tarvo_core::vault::Vault* vault() = 0;
    /// The last status of every tunnel heard of, by tunnel.
    virtual std::map<fw::TunnelId, fw::TunnelStatus>& tunnel_statuses() = 0;
    /// The window's SSH tabs in tab order.
    virtual std::vector<fw::SshTab> ssh_tabs() const = 0;
    /// Asks before a destructive action; `action` runs when the user confirms.
    virtual void confirm(std::string title, std::string message, std::string confirm_label,
        std::function<void(VaultWindow&)> action)
        = 0;
};

} // namespace tarvo_ui::view::vault::forwarding
