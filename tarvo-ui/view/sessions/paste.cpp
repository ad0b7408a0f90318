/*
 * Brings the clipboard into a terminal tab and the tabs its workspace broadcasts to. The read
 * finishes later, and its result is either refused with a notice, typed as text, or handled as a
 * picture. A picture reaches a local or database tab as the quoted path of a saved file, while an
 * SSH tab starts an upload whose outcome is applied separately and types the server path. The
 * tab's no_sftp flag links the two: an outcome sets it, and later pastes check it before
 * uploading.
 */
#include "tarvo-ui/view/sessions/paste.hpp"

#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/memory_release.hpp"
#include "terminal/view/paste.hpp"
#include "widget-kit/clipboard/paste.hpp"

namespace tarvo_ui::view::sessions {

namespace tv = terminal::view;

// The tab pasted into comes first, so it is served even when it broadcasts to nobody.
std::vector<TabId> paste_targets(SessionWindow& window, TabId tab)
{
    std::vector<TabId> out { tab };
    for (TabId other : tarvo_state::workspaces::broadcast_targets(window.workspaces(), tab))
        out.push_back(other);
    return out;
}

namespace {

    void type_into(SessionWindow& window, SessionTab& tab, const std::string& text)
    {
        tab.view.update(window.app(), [&](tv::TerminalViewportView& v, auto& vcx) {
            v.viewport.paste_text(text);
            vcx.notify();
        });
    }

    /// The picture of a clipboard item: its image entry unchanged, else the PNG form.
    std::optional<tv::PastedImage> picture_of(const ui::ClipboardItem& item)
    {
        // An image entry whose type the terminal does not know falls through to the PNG form, if
        // the item has one.
        if (item.image)
            if (auto format = tv::pasted_image_format(item.image->mime))
                return tv::PastedImage { *format,
                    std::string(reinterpret_cast<const char*>(item.image->bytes.data()),
                        item.image->bytes.size()) };
        if (item.png)
            return tv::PastedImage { tv::PastedImageFormat::Png,
                std::string(reinterpret_cast<const char*>(item.png->data()), item.png->size()) };
        return std::nullopt;
    }

    // Replaces whatever notice the tab showed before.
    void set_notice(SessionWindow& window, SessionTab& tab, std::string text, bool error)
    {
        tab.notice = TabNotice { std::move(text), error };
        window.redraw();
    }

} // namespace

void paste_clipboard_into(SessionWindow& window, TabId id)
{
    // The window may close before the read ends, so the callback holds a weak handle and the tab's
    // id, not references.
    auto ref = window.weak();
    ui::App* app = &window.app();
    const ui::ClipboardRequest request { ui::ClipboardWant::TextOrImage,
        widget_kit::clipboard::BULK_PASTE_BYTES };
    window.read_clipboard(request, [ref, app, id](ui::ClipboardRead read) {
        ref(*app, [&](SessionWindow& w) { paste_read_into(w, id, read); });
    });
}

void paste_read_into(SessionWindow& window, TabId id, const ui::ClipboardRead& read)
{
    // Checked before the item is looked at. The notice goes to the pasted tab alone, not to the
    // broadcast targets.
    if (auto line = widget_kit::clipboard::paste_refusal(read,
            widget_kit::clipboard::BULK_PASTE_BYTES, widget_kit::clipboard::PasteInto::Bulk)) {
        tarvo_ui::activity_log::logger("tarvo_ui::view::clipboard")->info("{}", *line);
        if (auto* tab = window.tab(id))
            set_notice(window, *tab, std::move(*line), true);
        return;
    }
    const auto& item = read.item;
    if (!item)
        return;
    auto targets = paste_targets(window, id);
    // Text wins: a clipboard holding both text and a picture pastes only the text.
    if (item->text) {
        for (TabId t : targets)
            if (auto* tab = window.tab(t))
                type_into(window, *tab, *item->text);
        // What a large paste held on its way goes back to the system once it is written.
        if (item->text->size() > (1u << 20))
            tarvo_ui::release_freed_memory_soon(window.app());
        return;
    }
    // An item with neither text nor a usable picture ends without a notice.
    auto picture = picture_of(*item);
    if (!picture)
        return;
    const tv::PastedImage& image = *picture;
    const std::string ext(tv::pasted_image_extension(image.format));
    std::optional<std::string> local_path; // saved once for every local target of this paste
    for (TabId t : targets) {
        // Looked up by id each round; a target no longer in the window is skipped and the others
        // still get the picture.
        SessionTab* tab = window.tab(t);
        if (!tab)
            continue;
        if (tab->kind.as<TabKind::Local>() || tab->kind.as<TabKind::Database>()) {
            // With three local targets the first one saves the file, and all three get the same
            // path typed.
            if (!local_path) {
                auto saved = window.save_pasted_image(image);
                if (!saved) {
                    // The paste ends here: no later target gets the picture.
                    tarvo_ui::activity_log::logger("tarvo_ui::view::paste_image")
                        ->error(
                            "could not save the pasted image for the terminal: {}", saved.error());
                    return;
                }
                local_path = tv::shell_quoted_path(saved->string());
            }
            type_into(window, *tab, *local_path);
        } else if (auto* ssh = tab->kind.as<TabKind::Ssh>()) {
            if (!window.ssh_manager())
                continue;
            // The connection is checked first, so a disconnected tab is told to connect even if it
            // is also known to lack SFTP.
            if (!ssh->state.connected())
                set_notice(window, *tab, CONNECT_FIRST, true);
            else if (tab->no_sftp)
                set_notice(window, *tab, NO_SFTP, true);
            else {
                // Set before the upload starts, so that the outcome's notice replaces this one and
                // not the reverse.
                set_notice(window, *tab, PUTTING, false);
                window.put_image_on_server(t, ssh->session, image.bytes, ext);
            }
        } else {
            set_notice(window, *tab, SERIAL_TEXT_ONLY, true);
        }
    }
}

void apply_upload_outcome(SessionWindow& window, TabId id, const UploadOutcome& outcome)
{
    // The tab may have been closed during the upload; its outcome is then dropped.
    SessionTab* tab = window.tab(id);
    if (!tab)
        return;
    switch (outcome.kind) {
    case UploadOutcome::Kind::Stored:
        tab->notice.reset();
        // For a stored picture outcome.text is the path on the server; in the other two cases it
        // is the reason.
        type_into(window, *tab, tv::shell_quoted_path(outcome.text));
        window.redraw();
        break;
    case UploadOutcome::Kind::NoSftp:
        // Remembered on the tab, so the next picture stops at the notice without trying an upload.
        tab->no_sftp = true;
        tarvo_ui::activity_log::logger("tarvo_ui::view::paste_image")
            ->warn("no SFTP for a pasted picture: {}", outcome.text);
        set_notice(window, *tab, NO_SFTP, true);
        break;
    case UploadOutcome::Kind::Failed:
        // Leaves no_sftp alone, so pasting again makes a new attempt.
        set_notice(
            window, *tab, "The picture didn't reach the server: " + outcome.text + ".", true);
        break;
    }
}

} // namespace tarvo_ui::view::sessions
