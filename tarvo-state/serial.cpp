/*
 * Supplies the serial form with a connection name taken from the port path and with the baud rates
 * that match the typed text.
 */
#include "tarvo-state/serial.hpp"

#include "tarvo-state/text.hpp"

#include <array>

namespace tarvo_state::serial {

std::string default_name(std::string_view path)
{
    auto slash = path.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "/dev/cu.usb1" gives "usb1"; a bare "cu." leaves nothing and so becomes "Serial".
    if (last.size() > 2 && last.starts_with("cu."))
        last.remove_prefix(3);
    return last.empty() ? std::string("Serial") : std::string(last);
}

std::vector<std::uint32_t> baud_choices(std::string_view filter)
{
    static constexpr std::array<std::uint32_t, 12> rates { 300, 1200, 2400, 4800, 9600, 19200,
        38400, 57600, 115200, 230400, 460800, 921600 };
    const auto prefix = text::trim(filter);
    std::vector<std::uint32_t> out;
    // A blank filter is a prefix of every rate and keeps them all; "96" leaves only 9600.
    for (auto rate : rates)
        if (std::to_string(rate).starts_with(prefix))
            out.push_back(rate);
    return out;
}

} // namespace tarvo_state::serial
