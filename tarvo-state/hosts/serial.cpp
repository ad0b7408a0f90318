/*
 * Turns the text of a serial connection form and the ports found by a scan into picker rows, a
 * hint line and the host record to store. Nothing is kept between calls, so the caller passes the
 * filter, the current value and the port list each time. A port row's choice holds an index into
 * that list, so a pick has to be looked up in the same list the rows were built from. Blank and
 * padded input is trimmed before it reaches a record or a suggested name.
 */
#include "tarvo-state/hosts/serial.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace tarvo_state::serial {

// The last part of the path, after either kind of slash and without a leading "cu.":
// "/dev/cu.usbserial-10" gives "usbserial-10" and "COM3" stays as it is. If nothing is left, as
// for a path ending in a slash, the name is "Serial".
std::string default_name(std::string_view path)
{
    auto slash = path.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.size() > 2 && last.starts_with("cu."))
        last.remove_prefix(3);
    return last.empty() ? std::string("Serial") : std::string(last);
}

std::string title(std::string_view typed_name, std::string_view port)
{
    const auto name = tarvo_base::text::trim(typed_name);
    return name.empty() ? default_name(tarvo_base::text::trim(port)) : std::string(name);
}

// None when the port is blank. An edited host keeps its id and the fields not set here; a new one
// gets a fresh id.
std::optional<tarvo_core::model::Host> profile_host(const tarvo_core::model::Host* existing,
    std::string_view typed_name, const std::optional<tarvo_core::model::GroupId>& group,
    const tarvo_core::model::SerialSettings& settings)
{
    const auto port = tarvo_base::text::trim(settings.port);
    if (port.empty())
        return std::nullopt;
    tarvo_core::model::Host record;
    if (existing)
        record = *existing;
    else
        record.id = tarvo_core::model::HostId::new_v4();
    record.name = title(typed_name, port);
    record.group = group;
    record.addr = std::string(port);
    // The device path serves as the address, and 0 stands for no network port.
    record.port = 0;
    record.serial = settings;
    // The settings still hold the path as typed, so the trimmed one replaces it and agrees with
    // the address.
    record.serial->port = std::string(port);
    return record;
}

std::vector<std::uint32_t> baud_choices(std::string_view filter)
{
    static constexpr std::array<std::uint32_t, 12> rates { 300, 1200, 2400, 4800, 9600, 19200,
        38400, 57600, 115200, 230400, 460800, 921600 };
    const auto prefix = tarvo_base::text::trim(filter);
    std::vector<std::uint32_t> out;
    // Rates are matched as decimal text: "1" keeps 1200, 19200 and 115200. A blank filter is a
    // prefix of every rate and keeps them all.
    for (auto rate : rates)
        if (std::to_string(rate).starts_with(prefix))
            out.push_back(rate);
    return out;
}

namespace {

    // Digits with one optional leading "+", as an unsigned 32-bit number.
    std::optional<std::uint32_t> read_rate(std::string_view text)
    {
        if (text.starts_with('+'))
            text.remove_prefix(1);
        // The empty test comes first because front() needs at least one character. A second sign,
        // as in "++9600", is refused here.
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return std::nullopt;
        std::uint32_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The number must fit 32 bits and use up the whole text, so "9600x" and "4294967296" both
        // give none.
        if (ec != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

} // namespace

std::vector<picker::PickerRow> port_rows(const std::vector<tarvo_core::serial::PortInfo>& ports,
    std::string_view current, std::string_view filter)
{
    using picker::Choice;
    std::vector<picker::PickerRow> rows;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto& p = ports[i];
        if (!picker::matches(filter, { p.path, p.description }))
            continue;
        // The index counts in the full list, not among the rows shown, so filtering does not shift
        // it.
        rows.push_back({ p.path, std::nullopt,
            p.description.empty() ? std::nullopt : std::optional(p.description),
            Choice::numbered(Choice::Kind::Port, static_cast<std::uint32_t>(i)), p.path == current,
            std::nullopt });
    }
    // Typed text is offered as a path of its own unless a port has exactly that path, whether or
    // not the filter hid any ports. The choice carries only 0, so the path itself has to come from
    // the filter text.
    const auto typed = tarvo_base::text::trim(filter);
    if (!typed.empty()
        && std::none_of(ports.begin(), ports.end(), [&](const auto& p) { return p.path == typed; }))
        rows.push_back({ fmt::format("Use {}", typed), std::nullopt, std::nullopt,
            Choice::numbered(Choice::Kind::TypedPath, 0), false, std::nullopt });
    return rows;
}

std::vector<picker::PickerRow> baud_rows(std::uint32_t current, std::string_view filter)
{
    using picker::Choice;
    const auto typed = tarvo_base::text::trim(filter);
    auto rates = baud_choices(typed);
    // A typed rate outside the table gets its own row if it lies from 50 to 4,000,000: "250000"
    // adds one. "96" lists 9600 and then 96, while "9600" is already there and is not repeated.
    if (auto n = read_rate(typed); n && *n >= 50 && *n <= 4'000'000
        && std::find(rates.begin(), rates.end(), *n) == rates.end())
        rates.push_back(*n);
    std::vector<picker::PickerRow> rows;
    for (auto rate : rates)
        rows.push_back({ std::to_string(rate), std::nullopt, std::nullopt,
            Choice::numbered(Choice::Kind::Baud, rate), rate == current, std::nullopt });
    return rows;
}

// The first case that applies wins, so a running scan hides an earlier error, and an error hides
// anything known about the ports.
std::string port_hint(bool scanning, const std::optional<std::string>& scan_error,
    std::string_view port, const std::vector<tarvo_core::serial::PortInfo>& ports)
{
    if (scanning)
        return "Looking for ports\u2026";
    if (scan_error)
        return *scan_error;
    const tarvo_core::serial::PortInfo* listed = nullptr;
    for (const auto& p : ports)
        if (p.path == port) {
            listed = &p;
            break;
        }
    if (listed && !listed->description.empty())
        return listed->description;
    // Tested before the chosen port, so with an empty list the advice appears even when a path is
    // set. A listed port without a description falls through to the count at the end.
    if (ports.empty())
        return "No serial ports found. Plug the adapter in and refresh, or type its path.";
    if (!port.empty() && !listed)
        return "Not connected right now.";
    return fmt::format("{} port{} found.", ports.size(), ports.size() == 1 ? "" : "s");
}

// Data bits, parity letter and stop bits in the usual short form: 8 data bits, no parity and one
// stop bit give "8N1".
std::string framing_summary(const tarvo_core::model::SerialSettings& settings)
{
    using tarvo_core::model::Parity;
    const char parity = settings.parity == Parity::Odd ? 'O'
        : settings.parity == Parity::Even              ? 'E'
                                                       : 'N';
    return fmt::format("{}{}{}", settings.data_bits, parity,
        settings.stop_bits == tarvo_core::model::StopBits::Two ? 2 : 1);
}

} // namespace tarvo_state::serial
