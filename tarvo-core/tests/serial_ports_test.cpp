/*
 * Checks how serial ports are described, tidied and found. Descriptions and list tidying are
 * tested on plain values; discovery runs on a small sysfs tree and device folder built in a
 * temporary directory, so the result doesn't depend on the machine. A last test lists the real
 * ports and checks only their paths.
 */
#include "tarvo-core/serial/ports.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdlib.h>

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
        // The title is the product, else the maker, else "USB". A product that is present but
        // empty still wins, leaving the text to start with a space, while an empty serial number
        // is left out like a missing one. Ids are padded to four hex digits: 0x1 becomes 0001.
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
        // Sorted by path. The "tty." entry goes when a "cu." entry has the same ending, so
        // "/dev/tty.only" stays for want of a partner. Of two equal paths the first is kept, here
        // "second" and not "duplicate".
        std::vector<PortInfo> want = {
            { "/dev/cu.usbserial-1", "callout" },
            { "/dev/tty.only", "kept" },
            { "/dev/ttyACM0", "first" },
            { "/dev/ttyUSB1", "second" },
        };
        EXPECT_EQ(tidy_ports(in), want);
    }

    // A sysfs tree as the kernel lays it out: tty class entries whose "device" links lead into
    // the device tree, "subsystem" links naming the bus, USB ids a level or two up.
    class SysfsTree {
    public:
        SysfsTree()
        {
            std::string templ
                = (std::filesystem::temp_directory_path() / "torvane-sysfs-XXXXXX").string();
            // mkdtemp replaces the X's in the string itself, so the buffer must be writable.
            root_ = ::mkdtemp(templ.data());
            for (const char* bus : { "usb", "usb-serial", "pci", "pnp", "serial-base", "platform" })
                std::filesystem::create_directories(root_ / "bus" / bus);
            std::filesystem::create_directories(root_ / "dev");
        }
        ~SysfsTree()
        {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
        std::filesystem::path tty() const { return root_ / "class" / "tty"; }
        std::filesystem::path dev() const { return root_ / "dev"; }

        /// A class entry `name` whose device directory is `device_dir` (under devices/) on `bus`.
        void entry(const std::string& name, const std::string& device_dir, const std::string& bus,
            bool with_dev = true)
        {
            const auto device = root_ / "devices" / device_dir;
            std::filesystem::create_directories(device);
            std::filesystem::create_directories(tty() / name);
            // The link leads out of the class folder into the device tree, so the USB ids are
            // found by going up from its target, not from the entry.
            std::filesystem::create_directory_symlink(device, tty() / name / "device");
            std::filesystem::create_directory_symlink(root_ / "bus" / bus, device / "subsystem");
            if (with_dev)
                write(dev() / name, "");
        }
        void attributes(const std::string& dir, std::map<std::string, std::string> values)
        {
            // Writing a file creates no folders, so call entry() first: for
            // "usb1/1-1/1-1:1.0/ttyUSB0" it also makes "usb1/1-1", where the ids go.
            for (const auto& [k, v] : values)
                write(root_ / "devices" / dir / k, v);
        }
        static void write(const std::filesystem::path& file, const std::string& text)
        {
            std::ofstream(file) << text;
        }

    private:
        std::filesystem::path root_;
    };

    TEST(SerialPorts, WalksTheTtyClassOfASysfsTree)
    {
        SysfsTree t;
        // The ids sit two levels above this device folder, but one level above that of ttyACM0.
        // The values here end in a newline and those of ttyACM0 don't; both must read the same.
        t.entry("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0", "usb-serial");
        t.attributes("usb1/1-1",
            { { "idVendor", "0403\n" }, { "idProduct", "6001\n" }, { "serial", "S123\n" },
                { "manufacturer", "FTDI\n" }, { "product", "FT232R USB UART\n" } });
        t.entry("ttyACM0", "usb1/1-2/1-2:1.0", "usb");
        t.attributes("usb1/1-2",
            { { "idVendor", "2341" }, { "idProduct", "0043" }, { "manufacturer", "Arduino" } });
        t.entry("ttyACM1", "usb1/1-3/1-3:1.0", "usb");
        // "zz" is no hex number, so this port is missing from the expected list altogether.
        t.attributes("usb1/1-3", { { "idVendor", "zz" }, { "idProduct", "0043" } });
        t.entry("ttyS10", "pci0000:00/0000:00:16.3", "pci");
        t.entry("ttyS2", "pnp0/00:02", "pnp");
        t.entry("ttyS3", "serial8250/serial0/serial0:0.3", "serial-base");
        // Has a class entry but no file in the device folder, so it isn't listed.
        t.entry("ttyS4", "pnp0/00:04", "pnp", false);
        // Left out for its bus, although its device file exists.
        t.entry("ttyGS0", "platform/gadget", "platform");
        std::filesystem::create_directories(t.tty() / "tty0");
        // Listed as Bluetooth without any "device" link, while tty0, which has neither link nor
        // device file, is not.
        std::filesystem::create_directories(t.tty() / "rfcomm0");
        SysfsTree::write(t.dev() / "rfcomm0", "");

        auto ports = list_ports_in(t.tty(), t.dev());
        ASSERT_TRUE(ports) << ports.error().message;
        const auto dev = t.dev().string();
        // The order is by character, so "ttyS10" comes before "ttyS2".
        const std::vector<PortInfo> want = {
            { dev + "/rfcomm0", "Bluetooth" },
            { dev + "/ttyACM0", "Arduino \u00b7 2341:0043" },
            { dev + "/ttyS10", "Built in" },
            { dev + "/ttyS2", "" },
            { dev + "/ttyS3", "" },
            { dev + "/ttyUSB0", "FT232R USB UART \u00b7 0403:6001 \u00b7 S123" },
        };
        EXPECT_EQ(*ports, want);

        // A missing class folder is an error, not an empty list.
        auto missing = list_ports_in(t.tty() / "absent", t.dev());
        ASSERT_FALSE(missing);
        EXPECT_TRUE(missing.error().message.starts_with("Could not list serial ports: "))
            << missing.error().message;
    }

    TEST(SerialPorts, ListsMachinePorts)
    {
        auto ports = list_ports();
        ASSERT_TRUE(ports) << ports.error().message;
        // A machine without serial ports passes too, as the loop then checks nothing.
        for (const auto& p : *ports)
            EXPECT_TRUE(p.path.starts_with("/dev/")) << p.path;
    }

} // namespace
} // namespace tarvo_core::serial
