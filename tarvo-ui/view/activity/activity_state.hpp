#pragma once

// The activity panel's per-window state and its row types, as the views use them. The
// data itself is plain (tarvo_state::activity); this module adds what needs the views.
// Threading: UI thread.

#include "tarvo-state/activity/activity.hpp"

namespace tarvo_ui::view::activity {

using tarvo_state::activity::ActivityState;
using tarvo_state::activity::ActivityTab;
using tarvo_state::activity::BadgeColour;
using tarvo_state::activity::Cell;
using tarvo_state::activity::Column;
using tarvo_state::activity::Problem;
using tarvo_state::activity::ProblemSource;
using tarvo_state::activity::QueryLine;
using tarvo_state::activity::Row;
using tarvo_state::activity::RowDetail;
using tarvo_state::activity::RowStatus;

} // namespace tarvo_ui::view::activity
