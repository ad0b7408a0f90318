#pragma once

// Pieces shared by the database tab's dialogs: the caps caption of a section, the check box
// with its label and the frame of a modal dialog (backdrop, centred panel, header with title,
// summary and close button, body, footer).
// Threading: UI thread only.

#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "ui/element.hpp"

#include <string>
#include <string_view>

namespace tarvo_ui::view::db_session {

/// The 11 px caps caption above a section of a dialog.
ui::Div section_caps(const components::Look& look, std::string_view text);
/// A 16 px check box and its label; while not `enabled` it is dimmed and ignores clicks.
ui::Div check_box(const components::Look& look, const char* id, std::string_view label,
    bool checked, bool enabled, components::ClickHandler on_click);

/// The shell of a modal dialog: the backdrop `{prefix}_scrim` (a click closes) and the centred
/// `dialog_panel` at most `max_w` by `max_h` holding the header, the body (which takes the
/// room left) and the footer; clicks, presses and wheel turns inside the panel stay there.
ui::AnyElement dialog_shell(const components::Look& look, const std::string& prefix, float max_w,
    float max_h, ui::Div header, ui::Div body, ui::Div footer, components::ClickHandler close);

/// A modal dialog: the backdrop `{prefix}_scrim` (a click closes), the centred `dialog_panel` at
/// most `max_w` by `max_h`, its header with the title, the muted summary and `{prefix}_close`,
/// then the body and the footer as given.
ui::AnyElement dialog_frame(const components::Look& look, const std::string& prefix,
    std::string title, std::string summary, float max_w, float max_h, ui::Div body, ui::Div footer,
    components::ClickHandler close);

} // namespace tarvo_ui::view::db_session
