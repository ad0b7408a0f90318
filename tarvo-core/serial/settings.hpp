#pragma once

// The settings of one serial connection are the vault model's record; the link adds the
// text the hosts page and the tab title show.

#include "tarvo-core/model/serial_settings.hpp"

#include <string>

namespace tarvo_core::serial {

using model::FlowControl;
using model::LineEnding;
using model::Parity;
using model::SerialSettings;
using model::StopBits;

/// "/dev/ttyUSB0 · 115200 8N1": the port as stored, the speed, then bits, parity, stops.
std::string label(const SerialSettings& settings);

} // namespace tarvo_core::serial
