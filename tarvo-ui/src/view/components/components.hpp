#pragma once

// The building blocks every page of the window is assembled from.

#include "tarvo-ui/src/view/components/controls.hpp"
#include "tarvo-ui/src/view/components/inputs.hpp"
#include "tarvo-ui/src/view/components/surfaces.hpp"
#include "tarvo-ui/src/view/components/text.hpp"
#include "tarvo-ui/src/view/components/zoom.hpp"
