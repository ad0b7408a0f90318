/*
 * Checks a window frame against the union of screen areas and clamps a frame into one area.
 */
#include "ui/screen_fit.hpp"

#include <QRegion>

#include <algorithm>

namespace ui {

bool on_screens(const QRect& frame, const std::vector<QRect>& areas)
{
    QRegion free;
    for (const QRect& area : areas)
        free += area;
    return !free.isEmpty() && QRegion(frame).subtracted(free).isEmpty();
}

QRect fit_into(const QRect& frame, const QRect& area)
{
    if (area.isEmpty())
        return frame;
    const QSize size = frame.size().boundedTo(area.size());
    // The size is cut first, so the upper bound cannot fall below the lower one, as std::clamp
    // requires.
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - size.height());
    return { QPoint(x, y), size };
}

} // namespace ui
