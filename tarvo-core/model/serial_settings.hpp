#pragma once

#include "tarvo-core/model/json_io.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo_core::model {

enum class Parity { None, Odd, Even };
enum class StopBits { One, Two };
enum class FlowControl { None, Software, Hardware };
enum class LineEnding { Cr, Lf, CrLf };

/// The port settings of a serial-console host. The default value is what a missing key
/// reads as.
// Threading: plain value.
struct SerialSettings {
    std::string port;
    std::uint32_t baud = 115200;
    std::uint8_t data_bits = 8;
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
    FlowControl flow_control = FlowControl::None;
    bool local_echo = false;
    LineEnding line_ending = LineEnding::Cr;

    friend bool operator==(const SerialSettings&, const SerialSettings&) = default;
};

json::Out serial_settings_to_json(const SerialSettings& settings);
/// Every key may be missing (its default is taken); unknown keys are skipped; the array
/// form may stop early.
json::JResult<SerialSettings> serial_settings_from_json(const json::Value& value);

/// The compact JSON text kept in a host row's `serial` column.
std::string serial_settings_text(const SerialSettings& settings);
json::JResult<SerialSettings> parse_serial_settings(std::string_view text);

} // namespace tarvo_core::model
