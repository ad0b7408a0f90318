#include "terminal/view/desktop_services.hpp"

#include "terminal/view/links.hpp"
#include "ui/platform.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

#include <cstdio>

namespace terminal::view {

ViewportServices desktop_viewport_services()
{
    ViewportServices s;
    s.write_clipboard = [](const std::string& text) {
        widget_kit::clipboard::write_text(
            text, widget_kit::clipboard::CopySource::TerminalShortcut);
    };
    s.clipboard_text = []() -> std::optional<std::string> {
        auto item = ui::read_from_clipboard();
        if (!item || !item->text)
            return std::nullopt;
        return std::move(item->text);
    };
    s.clipboard_image = []() -> std::optional<PastedImage> {
        auto item = ui::read_from_clipboard();
        if (!item || !item->png)
            return std::nullopt;
        PastedImage image;
        image.format = PastedImageFormat::Png;
        image.bytes.assign(reinterpret_cast<const char*>(item->png->data()), item->png->size());
        return image;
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
