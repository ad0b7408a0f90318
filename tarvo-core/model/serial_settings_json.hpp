#pragma once

// The JSON form of serial settings (json_io.hpp's rules), apart from the types so that their
// users need not read nlohmann's header.

#include "tarvo-core/model/json_io.hpp"
#include "tarvo-core/model/serial_settings.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace tarvo_core::model {

json::Out serial_settings_to_json(const SerialSettings& settings);

/// Every key may be missing (its default is taken); unknown keys are skipped; the array
/// form may stop early.
json::JResult<SerialSettings> serial_settings_from_json(const json::Value& value);

json::JResult<SerialSettings> parse_serial_settings(std::string_view text);

} // namespace tarvo_core::model
