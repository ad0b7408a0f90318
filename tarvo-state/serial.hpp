#pragma once

// Defaults of the serial connection form. Threading: plain functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::serial {

/// The last path component without a leading "cu."; "Serial" when that leaves nothing.
std::string default_name(std::string_view port_path);
/// The offered rates whose decimal text begins with the trimmed filter.
std::vector<std::uint32_t> baud_choices(std::string_view filter);

} // namespace tarvo_state::serial
