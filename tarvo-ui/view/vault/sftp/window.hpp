#pragma once

// What the Files page needs of its window beyond the vault pages' share: the SSH core and its
// sink, the window's SSH tabs, the confirmation dialog and the transfers the core reported.
// The main view implements it once (ViewVault), with the same members as the Port Forwarding
// page's share.
// Threading: UI thread only.

#include "tarvo-state/forwarding/forwarding_runtime.hpp"
#include "tarvo-state/sftp/sftp_page.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvo_core::ssh {
class SshManager;
class EventSink;
} // namespace tarvo_core::ssh

namespace tarvo_ui::view::vault {
class VaultWindow;
}

namespace tarvo_ui::view::vault::sftp {

struct SftpState;

class SftpWindow {
public:
    virtual ~SftpWindow() = default;
    /// The page's state of this window.
    virtual SftpState& sftp_state() = 0;
    virtual std::shared_ptr<tarvo_core::ssh::SshManager> manager() = 0;
    virtual std::shared_ptr<tarvo_core::ssh::EventSink> sink() = 0;
    virtual std::vector<tarvo_state::forwarding::SshTab> ssh_tabs() const = 0;
    virtual void confirm(std::string title, std::string message, std::string confirm_label,
        std::function<void(VaultWindow&)> action)
        = 0;
    /// The window's transfers by id, filled from the core's progress events.
    virtual tarvo_state::sftp::Transfers& transfers() = 0;
};

} // namespace tarvo_ui::view::vault::sftp
