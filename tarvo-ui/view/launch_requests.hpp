#pragma once

// What a launch request reaches besides the local terminal tabs: the SSH tab openers and the
// link answerer of the sibling app. Openers installed here replace the main view's own (the
// tests record with them); a link request without an answerer is answered with an error, so no
// peer waits.
// Threading: UI thread only.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/launch.hpp"
#include "ui/context.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarvo_ui::view {

struct TarvoView;

/// What a local terminal tab opens with.
struct LocalTabSpec {
    std::optional<std::string> cwd, title, group, branch, from, command;
};

struct LaunchTargets {
    std::function<void(TarvoView&, LocalTabSpec, ui::Context<TarvoView>&)> open_local_tab;
    std::function<void(TarvoView&, tarvo_core::model::HostId, ui::Context<TarvoView>&)>
        open_ssh_tab;
    std::function<void(TarvoView&, tarvo_state::hosts::AdHocTarget, ui::Context<TarvoView>&)>
        open_adhoc_tab;
    /// Answers a socket request through its reply sender, with a copy of the launch.
    std::function<void(ui::App&, LaunchRequest::Link, Launch)> answer_link;
};

/// The first saved host whose name equals the trimmed target, ASCII letters folded.
std::optional<tarvo_core::model::HostId> host_for_target(
    const std::vector<tarvo_core::model::Host>& hosts, std::string_view target);

} // namespace tarvo_ui::view
