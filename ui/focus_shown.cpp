#include "ui/focus_shown.hpp"

#include "ui/window.hpp"

#include <unordered_map>

namespace ui {

namespace {

    struct Noted {
        FocusId focus = 0;
        FocusShown shown;
    };

    // Per window, the focus noted in its latest frame. Windows are few; an entry is one id.
    std::unordered_map<const Window*, Noted>& noted()
    {
        static std::unordered_map<const Window*, Noted> map;
        return map;
    }

} // namespace

FocusShown focus_shown(const Window& window)
{
    const auto it = noted().find(&window);
    // Drawn for the focus the window holds now, not for one it has moved from since.
    if (it == noted().end() || it->second.focus != window.focused_id() || it->second.focus == 0)
        return {};
    return it->second.shown;
}

void note_focus_shown(Window& window, bool ring)
{
    noted()[&window] = { window.focused_id(), { std::string(window.id_path()), ring } };
}

} // namespace ui
