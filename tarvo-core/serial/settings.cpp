#include "tarvo-core/serial/settings.hpp"

#include <fmt/format.h>

namespace tarvo_core::serial {

std::string SerialSettings::label() const
{
    char parity_letter = 'N';
    switch (parity) {
    case Parity::None: parity_letter = 'N'; break;
    case Parity::Odd: parity_letter = 'O'; break;
    case Parity::Even: parity_letter = 'E'; break;
    }
    char stop = stop_bits == StopBits::Two ? '2' : '1';
    return fmt::format("{} \u00b7 {} {}{}{}", port, baud, unsigned(data_bits), parity_letter, stop);
}

} // namespace tarvo_core::serial
