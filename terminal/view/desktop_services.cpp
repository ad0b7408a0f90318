#include "terminal/view/desktop_services.hpp"

#include "terminal/view/links.hpp"
#include "ui/clipboard_read.hpp"
#include "ui/platform.hpp"
#include "widget-kit/clipboard/clipboard.hpp"
#include "widget-kit/clipboard/paste.hpp"

#include <cstdio>

namespace terminal::view {

ClipboardPaste clipboard_paste_of(ui::ClipboardRead read)
{
    ClipboardPaste out;
    out.refusal = widget_kit::clipboard::paste_refusal(
        read, widget_kit::clipboard::BULK_PASTE_BYTES, widget_kit::clipboard::PasteInto::Bulk);
    if (out.refusal || !read.item)
        return out;
    ui::ClipboardItem& item = *read.item;
    if (item.text) {
        out.text = std::move(item.text);
    } else if (item.image) {
        if (auto format = pasted_image_format(item.image->mime))
            out.image = PastedImage { *format,
                std::string(reinterpret_cast<const char*>(item.image->bytes.data()),
                    item.image->bytes.size()) };
    } else if (item.png) {
        out.image = PastedImage { PastedImageFormat::Png,
            std::string(reinterpret_cast<const char*>(item.png->data()), item.png->size()) };
    }
    return out;
}

ViewportServices desktop_viewport_services()
{
    ViewportServices s;
    s.write_clipboard = [](const std::string& text) {
        widget_kit::clipboard::write_text(
            text, widget_kit::clipboard::CopySource::TerminalShortcut);
    };
    s.read_clipboard = [](std::function<void(ClipboardPaste)> done) {
        const ui::ClipboardRequest request { ui::ClipboardWant::TextOrImage,
            widget_kit::clipboard::BULK_PASTE_BYTES };
        ui::read_clipboard(request, [done = std::move(done)](ui::ClipboardRead read) {
            done(clipboard_paste_of(std::move(read)));
        });
    };
    s.open_url = [](const std::string& url) {
        // The view finds links of the allowed schemes only; nothing else reaches the desktop.
        if (!opens_as_link(url))
            return;
        if (!ui::open_url(url))
            std::fputs("No application opened the link.\n", stderr);
    };
    return s;
}

} // namespace terminal::view
