#include "tarvo-core/serial/ports.hpp"

#include <fmt/format.h>
#include <libserialport.h>

#include <algorithm>
#include <memory>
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
    std::set<std::string> paths;
    for (const auto& p : ports)
        paths.insert(p.path);
    std::erase_if(ports, [&](const PortInfo& p) {
        return p.path.starts_with("/dev/tty.") && paths.count("/dev/cu." + p.path.substr(9)) > 0;
    });
    std::stable_sort(ports.begin(), ports.end(),
        [](const PortInfo& a, const PortInfo& b) { return a.path < b.path; });
    auto last = std::unique(ports.begin(), ports.end(),
        [](const PortInfo& a, const PortInfo& b) { return a.path == b.path; });
    ports.erase(last, ports.end());
    return ports;
}

namespace {

    std::optional<std::string> text_of(const char* s)
    {
        if (!s)
            return std::nullopt;
        return std::string(s);
    }

    PortKind kind_of(const sp_port* port)
    {
        PortKind kind;
        // sp_get_port_* take non-const pointers in this library version's signatures.
        auto* p = const_cast<sp_port*>(port);
        switch (sp_get_port_transport(p)) {
        case SP_TRANSPORT_NATIVE:
            kind.type = PortKind::Type::Pci;
            break;
        case SP_TRANSPORT_BLUETOOTH:
            kind.type = PortKind::Type::Bluetooth;
            break;
        case SP_TRANSPORT_USB: {
            kind.type = PortKind::Type::Usb;
            int vid = 0, pid = 0;
            if (sp_get_port_usb_vid_pid(p, &vid, &pid) == SP_OK) {
                kind.vendor_id = uint16_t(vid);
                kind.product_id = uint16_t(pid);
            }
            kind.product = text_of(sp_get_port_usb_product(p));
            kind.manufacturer = text_of(sp_get_port_usb_manufacturer(p));
            kind.serial_number = text_of(sp_get_port_usb_serial(p));
            break;
        }
        }
        return kind;
    }

} // namespace

tarvo_base::Result<std::vector<PortInfo>, SerialError> list_ports()
{
    sp_port** raw = nullptr;
    if (sp_list_ports(&raw) != SP_OK) {
        char* text = sp_last_error_message();
        std::string message
            = fmt::format("Could not list serial ports: {}", text ? text : "unknown error");
        sp_free_error_message(text);
        return tarvo_base::fail(SerialError { message });
    }
    std::unique_ptr<sp_port*, decltype(&sp_free_port_list)> list(raw, sp_free_port_list);
    std::vector<PortInfo> ports;
    for (sp_port** p = raw; *p; ++p)
        ports.push_back({ sp_get_port_name(*p), describe_port(kind_of(*p)) });
    return tidy_ports(std::move(ports));
}

} // namespace tarvo_core::serial
