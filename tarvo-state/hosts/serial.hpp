#pragma once

// Defaults of the serial connection form. Threading: plain functions; any thread.

#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/serial_settings.hpp"
#include "tarvo-core/serial/ports.hpp"
#include "tarvo-state/pickers/picker.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::serial {

/// The last path component without a leading "cu."; "Serial" when that leaves nothing.
std::string default_name(std::string_view port_path);
/// The offered rates whose decimal text begins with the trimmed filter.
std::vector<std::uint32_t> baud_choices(std::string_view filter);

/// The port picker's rows: the listed ports the filter matches (choice Port with the position),
/// then "Use {filter}" (choice TypedPath) when the trimmed filter names no listed path.
std::vector<picker::PickerRow> port_rows(const std::vector<tarvo_core::serial::PortInfo>& ports,
    std::string_view current, std::string_view filter);
/// The speed picker's rows: the offered rates for the filter, then the typed rate when it
/// reads as a number from 50 to 4000000 that is not offered (choice Baud with the rate).
std::vector<picker::PickerRow> baud_rows(std::uint32_t current, std::string_view filter);
/// The line under the port select: the scan's progress or error, the chosen port's
/// description, or what the list says about the chosen port.
std::string port_hint(bool scanning, const std::optional<std::string>& scan_error,
    std::string_view port, const std::vector<tarvo_core::serial::PortInfo>& ports);
/// The title of a serial tab or profile: the typed name trimmed, else the port's default name.
std::string title(std::string_view typed_name, std::string_view port);
/// The stored host of a serial profile: `existing` with the form's name, group and settings on
/// the trimmed port, or a new host (new id, no stored secret) when there is none. Empty when
/// the trimmed port is empty.
std::optional<tarvo_core::model::Host> profile_host(const tarvo_core::model::Host* existing,
    std::string_view typed_name, const std::optional<tarvo_core::model::GroupId>& group,
    const tarvo_core::model::SerialSettings& settings);

/// "8N1": data bits, parity letter, stop bits.
std::string framing_summary(const tarvo_core::model::SerialSettings& settings);

} // namespace tarvo_state::serial
