#pragma once

// Pasting the clipboard into a tab and the other panes of its broadcasting workspace: the
// clipboard is read off the UI thread (at most BULK_PASTE_BYTES); text is typed; a picture
// becomes a path (saved locally, or put on the SSH server); serial consoles refuse pictures.
// Refusals (a clipboard that did not answer or held too much) and progress show as the tab's
// notice.
// Threading: UI thread only; uploads run on the core runtime and answer on the UI thread.

#include "tarvo-ui/view/sessions/session_window.hpp"
#include "ui/clipboard_read.hpp"

#include <string>

namespace tarvo_ui::view::sessions {

inline constexpr const char* CONNECT_FIRST
    = "Connect first: the picture goes to the server over this session.";
inline constexpr const char* NO_SFTP = "This server doesn't offer SFTP, so pictures can't be "
                                       "pasted into it. Copy the file there another way "
                                       "(scp, rsync) and give its path instead.";
inline constexpr const char* PUTTING = "Putting the picture on the server\u2026";
inline constexpr const char* SERIAL_TEXT_ONLY
    = "A serial line carries text only, so a picture can't be pasted here.";

/// The tab first, then the other panes of its broadcasting workspace.
std::vector<TabId> paste_targets(SessionWindow& window, TabId tab);

void paste_clipboard_into(SessionWindow& window, TabId tab);
/// Applies a finished read of the clipboard to the tab and the panes it broadcasts to.
void paste_read_into(SessionWindow& window, TabId tab, const ui::ClipboardRead& read);

/// The outcome of a picture upload, applied to the tab when it still exists.
struct UploadOutcome {
    enum class Kind { Stored, NoSftp, Failed };
    Kind kind = Kind::Failed;
    std::string text; // the remote path, the reason or the error
};
void apply_upload_outcome(SessionWindow& window, TabId tab, const UploadOutcome& outcome);

} // namespace tarvo_ui::view::sessions
