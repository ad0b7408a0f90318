#pragma once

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

/// The compact JSON text kept in a host row's `serial` column.
std::string serial_settings_text(const SerialSettings& settings);

} // namespace tarvo_core::model
