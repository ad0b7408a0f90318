#pragma once

#include "tarvo-base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_core::serial {

struct PortInfo {
    std::string path;
    std::string description;
    friend bool operator==(const PortInfo&, const PortInfo&) = default;
};

struct SerialError {
    std::string message;
};

/// A port as the platform reports it.
struct PortKind {
    enum class Type { Usb, Pci, Bluetooth, Unknown };
    Type type = Type::Unknown;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
};

/// The description shown beside a port: "Built in", "Bluetooth", or for USB
/// "UART Bridge · 10c4:ea60 · 0001".
std::string describe_port(const PortKind& kind);
/// Drops /dev/tty.X when /dev/cu.X is listed, sorts by path and removes repeated paths.
std::vector<PortInfo> tidy_ports(std::vector<PortInfo> ports);
/// The serial ports of the tty class directory `class_tty` (its entries in directory order)
/// whose device files lie in `dev`: rfcomm entries as Bluetooth, others by the subsystem of
/// their "device" directory (pci, pnp/amba/serial-base, usb, usb-serial; anything else is
/// left out), USB ones only with readable vendor and product ids. Tidied as `tidy_ports`.
/// Blocks on the file system: call it off the UI thread.
tarvo_base::Result<std::vector<PortInfo>, SerialError> list_ports_in(
    const std::filesystem::path& class_tty, const std::filesystem::path& dev);
/// `list_ports_in` of "/sys/class/tty" and "/dev".
tarvo_base::Result<std::vector<PortInfo>, SerialError> list_ports();

} // namespace tarvo_core::serial
