#pragma once

// Where a window goes to stay on the screens: whether it lies wholly on their free areas, and
// the place and size that bring it wholly onto one of them.
// Threading: pure functions, any thread.

#include <QRect>

#include <vector>

namespace ui {

/// Whether every pixel of `frame` lies on one of `areas`; false for an empty `areas`.
bool on_screens(const QRect& frame, const std::vector<QRect>& areas);

/// `frame` made no larger than `area` and moved as little as brings it wholly inside it. An
/// empty `area` leaves `frame` as it is.
QRect fit_into(const QRect& frame, const QRect& area);

} // namespace ui
