#include "tarvo-core/model/serial_settings.hpp"

#include "tarvo-core/model/serial_settings_json.hpp"

namespace tarvo_core::model {

namespace {

    constexpr const char* field_names[] = { "port", "baud", "data_bits", "parity", "stop_bits",
        "flow_control", "local_echo", "line_ending" };
    constexpr const char* parity_names[] = { "none", "odd", "even" };
    constexpr const char* stop_bits_names[] = { "1", "2" };
    constexpr const char* flow_names[] = { "none", "software", "hardware" };
    constexpr const char* line_ending_names[] = { "cr", "lf", "crlf" };

    template <typename E, std::size_t N> auto enum_reader(const char* const (&names)[N])
    {
        return [&names](const json::Value& v) -> json::JResult<E> {
            auto index = TRY(json::as_unit_enum(v, names));
            return static_cast<E>(index);
        };
    }

} // namespace

json::Out serial_settings_to_json(const SerialSettings& s)
{
    json::Out out = json::Out::object();
    out["port"] = s.port;
    out["baud"] = s.baud;
    out["data_bits"] = s.data_bits;
    out["parity"] = parity_names[static_cast<int>(s.parity)];
    out["stop_bits"] = stop_bits_names[static_cast<int>(s.stop_bits)];
    out["flow_control"] = flow_names[static_cast<int>(s.flow_control)];
    out["local_echo"] = s.local_echo;
    out["line_ending"] = line_ending_names[static_cast<int>(s.line_ending)];
    return out;
}

json::JResult<SerialSettings> serial_settings_from_json(const json::Value& value)
{
    using namespace json;
    auto fields = TRY(Fields::open(value, "struct SerialSettings", field_names, 0));
    const SerialSettings d;
    SerialSettings s;
    s.port = TRY(defaulted(fields, "port", d.port, as_string));
    s.baud = TRY(defaulted(
        fields, "baud", d.baud, [](const Value& v) { return as_int<std::uint32_t>(v, "u32"); }));
    s.data_bits = TRY(defaulted(fields, "data_bits", d.data_bits,
        [](const Value& v) { return as_int<std::uint8_t>(v, "u8"); }));
    s.parity = TRY(defaulted(fields, "parity", d.parity, enum_reader<Parity>(parity_names)));
    s.stop_bits
        = TRY(defaulted(fields, "stop_bits", d.stop_bits, enum_reader<StopBits>(stop_bits_names)));
    s.flow_control = TRY(
        defaulted(fields, "flow_control", d.flow_control, enum_reader<FlowControl>(flow_names)));
    s.local_echo = TRY(defaulted(fields, "local_echo", d.local_echo, as_bool));
    s.line_ending = TRY(defaulted(
        fields, "line_ending", d.line_ending, enum_reader<LineEnding>(line_ending_names)));
    return s;
}

std::string serial_settings_text(const SerialSettings& settings)
{
    return json::dump(serial_settings_to_json(settings));
}

json::JResult<SerialSettings> parse_serial_settings(std::string_view text)
{
    auto value = TRY(json::parse(text));
    return serial_settings_from_json(value);
}

} // namespace tarvo_core::model
