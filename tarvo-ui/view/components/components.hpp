#pragma once

// The building blocks every page of the window is assembled from.

#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
