#pragma once

// What the application tells every text input about the clipboard: whether the text of a
// masked input may leave it, and where the line of a paste that took nothing goes. Both are
// set once for the application; they are defined with the input's copy and paste
// (context_menu.cpp).
// Threading: UI thread only.

#include "ui/app.hpp"
#include "ui/focus.hpp"

#include <functional>
#include <string>

namespace widget_kit::kit::text_input {

/// Decides whether the text of a masked input may leave it by Copy or Cut; when it refuses it
/// says why where the user acted. Without one a masked input's text never leaves.
using MaskedCopyGuard
    = std::function<bool(ui::App& app, ui::EntityId input, const ui::FocusHandle& focus)>;
void set_masked_copy_guard(MaskedCopyGuard guard);

/// Shows the line saying why a paste into the input took nothing (the clipboard did not
/// answer, or held more than the input takes).
using PasteNotice = std::function<void(const std::string& line)>;
/// Asked as a paste starts, so that its line goes where the user pasted (the view shown then),
/// whenever the clipboard answers. Without one, or when it gives none, the line goes to
/// standard error.
using PasteNoticeFor
    = std::function<PasteNotice(ui::App& app, ui::EntityId input, const ui::FocusHandle& focus)>;
void set_paste_notice(PasteNoticeFor notice);

} // namespace widget_kit::kit::text_input
