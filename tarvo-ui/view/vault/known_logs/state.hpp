#pragma once

// What the Known hosts and Session logs pages share in a window: the Known hosts page's filter
// input, the time zone both show dates in (read when the window opened), whether the logs
// show only bookmarked sessions, and the known_hosts import running. Each window has its own;
// nothing of it is saved. Threading: UI thread only.

#include "tarvo-state/known_logs/known_logs.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/page/ssh_file.hpp"

#include <memory>

namespace tarvo_ui::view::vault::known_logs {

struct KnownLogsState {
    ui::Entity<components::TextInput> filter;
    tarvo_state::known_logs::ZoneOffset time_zone;
    bool saved_only = false;
    ui::Subscription observer;
    /// The import of ~/.ssh/known_hosts started here, while it runs (and after, until the next).
    std::shared_ptr<ImportRun> importing;

    /// The filter "Search hosts" (a change redraws) and the system's zone.
    static KnownLogsState create(PageBuilder& builder, const components::AppTheme& theme);
};

} // namespace tarvo_ui::view::vault::known_logs
