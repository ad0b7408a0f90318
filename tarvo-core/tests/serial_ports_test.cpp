#include "tarvo-core/serial/ports.hpp"

#include <gtest/gtest.h>

namespace tarvo_core::serial {
namespace {

    PortKind kind_of_type(PortKind::Type type)
    {
        PortKind k;
        k.type = type;
        return k;
    }

    TEST(SerialPorts, DescribesEachKind)
    {
        struct Case {
            PortKind kind;
            std::string description;
        };
        PortKind bridge { PortKind::Type::Usb, 0x10c4, 0xea60, "0001", "Silicon Labs",
            "UART Bridge" };
        PortKind bare { PortKind::Type::Usb, 0x10c4, 0xea60, std::nullopt, std::nullopt,
            std::nullopt };
        PortKind maker { PortKind::Type::Usb, 0x0403, 0x6001, "", "FTDI", std::nullopt };
        PortKind empty_product { PortKind::Type::Usb, 0x1, 0x2, std::nullopt, "FTDI", "" };
        const Case cases[] = {
            { bridge, "UART Bridge \u00b7 10c4:ea60 \u00b7 0001" },
            { bare, "USB \u00b7 10c4:ea60" },
            { maker, "FTDI \u00b7 0403:6001" },
            { empty_product, " \u00b7 0001:0002" },
            { kind_of_type(PortKind::Type::Pci), "Built in" },
            { kind_of_type(PortKind::Type::Bluetooth), "Bluetooth" },
            { kind_of_type(PortKind::Type::Unknown), "" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(describe_port(c.kind), c.description);
    }

    TEST(SerialPorts, TidiesList)
    {
        std::vector<PortInfo> in = {
            { "/dev/ttyUSB1", "second" },
            { "/dev/tty.usbserial-1", "callin" },
            { "/dev/cu.usbserial-1", "callout" },
            { "/dev/tty.only", "kept" },
            { "/dev/ttyUSB1", "duplicate" },
            { "/dev/ttyACM0", "first" },
        };
        std::vector<PortInfo> want = {
            { "/dev/cu.usbserial-1", "callout" },
            { "/dev/tty.only", "kept" },
            { "/dev/ttyACM0", "first" },
            { "/dev/ttyUSB1", "second" },
        };
        EXPECT_EQ(tidy_ports(in), want);
    }

    TEST(SerialPorts, ListsMachinePorts)
    {
        auto ports = list_ports();
        ASSERT_TRUE(ports) << ports.error().message;
        for (const auto& p : *ports)
            EXPECT_TRUE(p.path.starts_with("/dev/")) << p.path;
    }

} // namespace
} // namespace tarvo_core::serial
