/*
 * Finds the machine's serial ports by walking the tty class directory and gives each a short
 * description. Each entry is classified from its name or its sysfs links, dropped if it is no
 * serial port or has no device file, and described; the list is then sorted and freed of repeats.
 * A failure to read the directory fails the whole call, while an unreadable entry is just left
 * out.
 */
#include "tarvo-core/serial/ports.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>

namespace tarvo_core::serial {

std::string describe_port(const PortKind& kind)
{
    switch (kind.type) {
    case PortKind::Type::Pci:
        return "Built in";
    case PortKind::Type::Bluetooth:
        return "Bluetooth";
    case PortKind::Type::Unknown:
        return "";
    case PortKind::Type::Usb:
        break;
    }
    // The product name wins over the manufacturer, and "USB" stands in when neither is known. The
    // ids are padded to four hex digits, so vendor 0x403 shows as 0403.
    std::string name = kind.product ? *kind.product
        : kind.manufacturer         ? *kind.manufacturer
                                    : "USB";
    std::string out = fmt::format("{} \u00b7 {:04x}:{:04x}", name, kind.vendor_id, kind.product_id);
    if (kind.serial_number && !kind.serial_number->empty())
        out += " \u00b7 " + *kind.serial_number;
    return out;
}

std::vector<PortInfo> tidy_ports(std::vector<PortInfo> ports)
{
    // The paths are copied first because erase_if moves elements while its test is still looking
    // up others.
    std::set<std::string> paths;
    for (const auto& p : ports)
        paths.insert(p.path);
    std::erase_if(ports, [&](const PortInfo& p) {
        // The prefix "/dev/tty." is 9 characters long, so "/dev/tty.modem" is looked up as
        // "/dev/cu.modem". Linux names such as /dev/ttyUSB0 lack the dot and are not touched.
        return p.path.starts_with("/dev/tty.") && paths.count("/dev/cu." + p.path.substr(9)) > 0;
    });
    // Equal paths must be neighbours for unique() to see them, and the stable sort makes the one
    // listed first survive. The order is by character, so ttyUSB10 comes before ttyUSB2.
    std::stable_sort(ports.begin(), ports.end(),
        [](const PortInfo& a, const PortInfo& b) { return a.path < b.path; });
    auto last = std::unique(ports.begin(), ports.end(),
        [](const PortInfo& a, const PortInfo& b) { return a.path == b.path; });
    ports.erase(last, ports.end());
    return ports;
}

namespace {

    namespace fs = std::filesystem;

    // A file that cannot be opened or read gives nothing, while an empty one gives an empty
    // string. The trim removes the newline that ends a sysfs value.
    std::optional<std::string> attribute(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            return std::nullopt;
        return std::string(tarvo_base::text::trim_ascii(text));
    }

    std::optional<std::uint16_t> hex16(const std::optional<std::string>& text)
    {
        if (!text || text->empty())
            return std::nullopt;
        unsigned value = 0;
        const auto* end = text->data() + text->size();
        const auto [at, ec] = std::from_chars(text->data(), end, value, 16);
        // The whole text must be a hex number of at most 16 bits: "10c4" gives 0x10c4, while
        // "0x10" stops at the x and "12345" is too large, so both give nothing.
        if (ec != std::errc {} || at != end || value > 0xFFFF)
            return std::nullopt;
        return static_cast<std::uint16_t>(value);
    }

    // The kind of one tty class entry, or nothing when it is no serial port.
    std::optional<PortKind> kind_of(const fs::path& entry, const std::string& name)
    {
        PortKind kind;
        // Decided by name alone, before the "device" directory is asked for, so an rfcomm entry
        // without one is still listed.
        if (name.starts_with("rfcomm")) {
            kind.type = PortKind::Type::Bluetooth;
            return kind;
        }
        std::error_code ec;
        const auto device = entry / "device";
        if (!fs::is_directory(device, ec))
            return std::nullopt;
        const auto subsystem = fs::canonical(device / "subsystem", ec);
        if (ec)
            return std::nullopt;
        const auto system = subsystem.filename().string();
        if (system == "pci") {
            kind.type = PortKind::Type::Pci;
            return kind;
        }
        // The kind stays Unknown, so these ports are listed with an empty description.
        if (system == "pnp" || system == "amba" || system == "serial-base")
            return kind;
        if (system != "usb" && system != "usb-serial")
            return std::nullopt;
        // The ids belong to the USB device, whose directory lies above that of its interface. For
        // "usb" the link ends at the interface (1-1:1.0), one step below 1-1; for "usb-serial" it
        // ends at a port directory inside the interface, so a second step up is needed.
        auto attributes = fs::canonical(device, ec).parent_path();
        if (ec)
            return std::nullopt;
        if (system == "usb-serial")
            attributes = attributes.parent_path();
        const auto vendor = hex16(attribute(attributes / "idVendor"));
        const auto product = hex16(attribute(attributes / "idProduct"));
        if (!vendor || !product)
            return std::nullopt;
        kind.type = PortKind::Type::Usb;
        kind.vendor_id = *vendor;
        kind.product_id = *product;
        kind.serial_number = attribute(attributes / "serial");
        kind.manufacturer = attribute(attributes / "manufacturer");
        kind.product = attribute(attributes / "product");
        return kind;
    }

    SerialError listing_error(const std::error_code& ec)
    {
        return SerialError { fmt::format("Could not list serial ports: {}", ec.message()) };
    }

} // namespace

tarvo_base::Result<std::vector<PortInfo>, SerialError> list_ports_in(
    const fs::path& class_tty, const fs::path& dev)
{
    std::error_code ec;
    fs::directory_iterator it(class_tty, ec);
    if (ec)
        return tarvo_base::fail(listing_error(ec));
    std::vector<PortInfo> ports;
    // A failed increment turns the iterator into the end iterator, so the loop stops as if
    // finished; the test of ec after it tells the two apart.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const auto name = it->path().filename().string();
        const auto kind = kind_of(it->path(), name);
        if (!kind)
            continue;
        const auto device_file = dev / name;
        // A separate code, so that trouble with one device file is not taken for a failure of the
        // listing.
        std::error_code exists_ec;
        if (!fs::exists(device_file, exists_ec))
            continue;
        ports.push_back({ device_file.string(), describe_port(*kind) });
    }
    if (ec)
        return tarvo_base::fail(listing_error(ec));
    return tidy_ports(std::move(ports));
}

tarvo_base::Result<std::vector<PortInfo>, SerialError> list_ports()
{
    return list_ports_in("/sys/class/tty", "/dev");
}

} // namespace tarvo_core::serial
