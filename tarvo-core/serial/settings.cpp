/*
 * Builds the one-line text for a serial connection from its port, speed and frame, where the data
 * bits, parity letter and stop bits run together as in 8N1.
 */
#include "tarvo-core/serial/settings.hpp"

#include <fmt/format.h>

namespace tarvo_core::serial {

std::string label(const SerialSettings& settings)
{
    char parity = 'N';
    switch (settings.parity) {
    case Parity::None:
        parity = 'N';
        break;
    case Parity::Odd:
        parity = 'O';
        break;
    case Parity::Even:
        parity = 'E';
        break;
    }
    char stop = settings.stop_bits == StopBits::Two ? '2' : '1';
    return fmt::format("{} \u00b7 {} {}{}{}", settings.port, settings.baud,
        unsigned(settings.data_bits), parity, stop);
}

} // namespace tarvo_core::serial
