#pragma once

// The cloud-import page as far as the Hosts page reads it: whether it is open, for which
// provider and for which open vault, and its two popovers. The page itself comes later; until
// then it shows its title.
// Threading: UI thread only.

#include "tarvo-core/cloud/discovered_server.hpp"

#include <optional>
#include <string>

namespace tarvo_ui::view::vault::cloud_import {

struct CloudImportState {
    bool open = false;
    std::optional<tarvo_core::cloud::Provider> provider;
    std::string profile; // the open vault it was opened for
    bool region_menu_open = false;
    bool key_picker_open = false;

    /// Closed, forgetting the provider; its popovers close too.
    void close()
    {
        open = false;
        provider.reset();
        region_menu_open = key_picker_open = false;
    }
};

} // namespace tarvo_ui::view::vault::cloud_import
