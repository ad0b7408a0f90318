#pragma once

// The upload of a picture pasted into a connected SSH tab: the SFTP work runs on the core
// runtime, and a foreground task applies its outcome to the tab when it still holds the same
// session (its path typed, or the notice of why not).
// Threading: UI thread; the upload itself runs on the core runtime.

#include "tarvo-ui/view/sessions/session_window.hpp"

#include <string>

namespace tarvo_ui::view::paste_image {

void put_image_on_server(sessions::SessionWindow& window, sessions::TabId tab,
    tarvo_core::model::SessionId session, std::string bytes, std::string extension);

} // namespace tarvo_ui::view::paste_image
