#include "tarvo-core/model/forward_rule.hpp"

#include "tarvo-core/model/forward_rule_json.hpp"
#include "tarvo-core/model/row_ops.hpp"

namespace tarvo_core::model {

namespace {

    constexpr const char* rule_fields[] = { "id", "label", "kind", "listen_port", "bind_addr",
        "via_host", "dest_host", "dest_port", "autostart", "position" };
    constexpr const char* kind_names[] = { "Local", "Remote", "Dynamic" };

    std::array<SqlValue, 10> rule_values(const ForwardRule& r)
    {
        return { to_db(r.id), r.label, std::string(forward_kind_row_text(r.kind)),
            std::int64_t { r.listen_port }, r.bind_addr, to_db(r.via_host), r.dest_host,
            std::int64_t { r.dest_port }, std::int64_t { r.autostart ? 1 : 0 }, r.position };
    }

    Result<ForwardRule> rule_from_row(const Statement& row)
    {
        auto via = TRY(opt_text_col(row, 5));
        std::optional<HostId> via_host;
        if (via)
            via_host = TRY(parse_id<HostId>(5, *via));
        ForwardRule r;
        r.id = TRY(id_col<ForwardId>(row, 0));
        r.label = TRY(text_col(row, 1));
        r.kind = forward_kind_from_row_text(TRY(text_col(row, 2)));
        r.listen_port = TRY(port_col(row, 3, 0));
        r.bind_addr = TRY(text_col(row, 4));
        r.dest_port = TRY(port_col(row, 7, 0));
        if (!via_host)
            return tarvo_base::fail(column_type_error(row, 5, "via_host_id"));
        r.via_host = *via_host;
        r.dest_host = TRY(text_col(row, 6));
        r.autostart = TRY(int_col(row, 8)) != 0;
        r.position = TRY(int_col(row, 9));
        return r;
    }

} // namespace

const char* forward_kind_row_text(ForwardKind kind)
{
    switch (kind) {
    case ForwardKind::Local:
        return "L";
    case ForwardKind::Remote:
        return "R";
    case ForwardKind::Dynamic:
        return "D";
    }
    return "L";
}

ForwardKind forward_kind_from_row_text(std::string_view text)
{
    if (text == "R")
        return ForwardKind::Remote;
    if (text == "D")
        return ForwardKind::Dynamic;
    return ForwardKind::Local;
}

json::Out forward_rule_to_json(const ForwardRule& r)
{
    using namespace json;
    Out out = Out::object();
    out["id"] = id_out(r.id);
    out["label"] = r.label;
    out["kind"] = kind_names[static_cast<int>(r.kind)];
    out["listen_port"] = r.listen_port;
    out["bind_addr"] = r.bind_addr;
    out["via_host"] = id_out(r.via_host);
    out["dest_host"] = r.dest_host;
    out["dest_port"] = r.dest_port;
    out["autostart"] = r.autostart;
    out["position"] = r.position;
    return out;
}

json::JResult<ForwardRule> forward_rule_from_json(const json::Value& value)
{
    using namespace json;
    auto port = [](const Value& v) { return as_int<std::uint16_t>(v, "u16"); };
    auto fields = TRY(Fields::open(value, "struct ForwardRule", rule_fields, 10));
    ForwardRule r;
    r.id = TRY(required(fields, "id", as_id<ForwardId>));
    r.label = TRY(required(fields, "label", as_string));
    r.kind = static_cast<ForwardKind>(
        TRY(required(fields, "kind", [](const Value& v) { return as_unit_enum(v, kind_names); })));
    r.listen_port = TRY(required(fields, "listen_port", port));
    r.bind_addr = TRY(required(fields, "bind_addr", as_string));
    r.via_host = TRY(required(fields, "via_host", as_id<HostId>));
    r.dest_host = TRY(required(fields, "dest_host", as_string));
    r.dest_port = TRY(required(fields, "dest_port", port));
    r.autostart = TRY(required(fields, "autostart", as_bool));
    r.position = TRY(required(
        fields, "position", [](const Value& v) { return as_int<std::int64_t>(v, "i64"); }));
    return r;
}

json::Out forward_rules_to_json(std::span<const ForwardRule> rules)
{
    json::Out out = json::Out::array();
    for (const auto& r : rules)
        out.push_back(forward_rule_to_json(r));
    return out;
}

json::JResult<std::vector<ForwardRule>> forward_rules_from_json(const json::Value& value)
{
    return json::list(value, forward_rule_from_json);
}

Result<std::vector<ForwardRule>> forward_rules(vault::Vault& vault)
{
    return list_rows<ForwardRule>(vault,
        "SELECT t.uuid, t.label, t.kind, t.listen_port, t.bind_addr, (SELECT uuid FROM servers"
        " WHERE id = t.via_host_id), t.dest_host, t.dest_port, t.autostart, t.position\n"
        "FROM forward_rules t ORDER BY t.position, t.id",
        rule_from_row);
}

Result<void> insert_forward_rule(vault::Vault& vault, const ForwardRule& rule)
{
    auto values = rule_values(rule);
    return write_row(vault,
        "INSERT INTO forward_rules (uuid, label, kind, listen_port, bind_addr,"
        " via_host_id, dest_host, dest_port, autostart, position)\nSELECT ?1, ?2,"
        " ?3, ?4, ?5, (SELECT id FROM servers WHERE uuid = ?6), ?7, ?8, ?9, ?10"
        " WHERE (SELECT id FROM servers WHERE uuid = ?6) IS NOT NULL",
        values, "host", to_db(rule.via_host));
}

Result<void> update_forward_rule(vault::Vault& vault, const ForwardRule& rule)
{
    auto values = rule_values(rule);
    return write_row(vault,
        "UPDATE forward_rules SET label=?2, kind=?3, listen_port=?4, bind_addr=?5,"
        " via_host_id=COALESCE((SELECT id FROM servers WHERE uuid = ?6),"
        " via_host_id),\ndest_host=?7, dest_port=?8, autostart=?9, position=?10"
        " WHERE uuid=?1",
        values, "forward rule", to_db(rule.id));
}

Result<void> delete_forward_rule(vault::Vault& vault, const ForwardId& id)
{
    SqlValue values[] = { to_db(id) };
    return write_row(vault, "DELETE FROM forward_rules WHERE uuid=?1", values);
}

} // namespace tarvo_core::model
