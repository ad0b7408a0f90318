#include "tarvo-core/model/known_host.hpp"

#include "tarvo-core/model/known_host_json.hpp"

namespace tarvo_core::model {

namespace {

    using namespace json;

    constexpr const char* known_host_fields[]
        = { "host", "port", "key_type", "fingerprint", "first_seen" };

} // namespace

Out known_host_to_json(const KnownHost& k)
{
    Out out = Out::object();
    out["host"] = k.host;
    out["port"] = k.port;
    out["key_type"] = opt_text_out(k.key_type);
    out["fingerprint"] = k.fingerprint;
    out["first_seen"] = k.first_seen ? Out(*k.first_seen) : Out(nullptr);
    return out;
}

JResult<KnownHost> known_host_from_json(const Value& value)
{
    auto fields = TRY(Fields::open(value, "struct KnownHost", known_host_fields, 5));
    KnownHost k;
    k.host = TRY(required(fields, "host", as_string));
    k.port = TRY(
        required(fields, "port", [](const Value& v) { return as_int<std::uint16_t>(v, "u16"); }));
    k.key_type = TRY(optional(fields, "key_type", as_string));
    k.fingerprint = TRY(required(fields, "fingerprint", as_string));
    k.first_seen = TRY(optional(
        fields, "first_seen", [](const Value& v) { return as_int<std::int64_t>(v, "i64"); }));
    return k;
}

Out known_hosts_to_json(std::span<const KnownHost> list)
{
    Out out = Out::array();
    for (const auto& k : list)
        out.push_back(known_host_to_json(k));
    return out;
}

JResult<std::vector<KnownHost>> known_hosts_from_json(const Value& value)
{
    return json::list(value, known_host_from_json);
}

} // namespace tarvo_core::model
