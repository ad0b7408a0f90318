/*
 * Holds a mutable zoom percentage that starts at 100, meaning unscaled.
 */
#include "tarvo-ui/scale.hpp"

namespace tarvo_ui::scale {

std::uint32_t PERCENT = 100;

} // namespace tarvo_ui::scale
