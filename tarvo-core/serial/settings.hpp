#pragma once

// The settings of one serial connection (the "serial" field of a host record).
// The vault's model owns the record and its JSON form; this is the shape the link opens.

#include <cstdint>
#include <string>

namespace tarvo_core::serial {

enum class Parity { None, Odd, Even };
enum class StopBits { One, Two };
enum class FlowControl { None, Software, Hardware };
enum class LineEnding { Cr, Lf, Crlf };

struct SerialSettings {
    std::string port;
    uint32_t baud = 115200;
    uint8_t data_bits = 8;
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
    FlowControl flow_control = FlowControl::None;
    bool local_echo = false;
    LineEnding line_ending = LineEnding::Cr;

    /// "/dev/ttyUSB0 · 115200 8N1": the port as stored, the speed, then bits, parity, stops.
    std::string label() const;
    friend bool operator==(const SerialSettings&, const SerialSettings&) = default;
};

} // namespace tarvo_core::serial
