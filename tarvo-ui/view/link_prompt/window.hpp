#pragma once

// What the pairing prompt needs of its window: the look, the open vault (its profile and host
// count) and the data folder its links are kept in, the status bar's notice, and the telling of
// every window once a link was allowed or denied. The main view implements it once
// (ViewOverlays).
// Threading: UI thread only.

#include "tarvo-ui/view/components/look.hpp"
#include "ui/app.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarvo_ui::view::link_prompt {

class LinkPromptWindow {
public:
    virtual ~LinkPromptWindow() = default;

    virtual components::Look look() const = 0;
    /// The open vault's profile; none while the window is locked.
    virtual std::optional<std::string> open_profile() const = 0;
    /// The number of hosts of the open vault.
    virtual std::size_t host_count() const = 0;
    virtual std::filesystem::path data_dir() const = 0;
    /// The status bar's notice.
    virtual void set_notice(std::string text) = 0;
    /// After a link was allowed or denied: the tray item, this window and the others redrawn.
    virtual void links_changed() = 0;

    /// Runs the job on the window later; false (not run) once the window is gone.
    using Ref = std::function<bool(ui::App&, const std::function<void(LinkPromptWindow&)>&)>;
    virtual Ref weak_link_prompt() = 0;
};

} // namespace tarvo_ui::view::link_prompt
