#include "tarvo-core/model/host.hpp"

#include "tarvo-core/model/host_json.hpp"
#include "tarvo-core/model/serial_settings_json.hpp"

namespace tarvo_core::model {

namespace {

    using namespace json;

    constexpr const char* host_fields[] = { "id", "name", "addr", "port", "user", "auth", "group",
        "tags", "os_hint", "theme", "chain", "proxy", "run_on_connect", "agent_forwarding",
        "startup_snippet", "env", "encoding", "mosh", "autostart", "position", "serial" };
    constexpr const char* proxy_fields[]
        = { "kind", "host", "port", "command", "username", "password" };
    constexpr const char* env_fields[] = { "name", "value" };
    constexpr const char* group_fields[] = { "id", "name", "color", "position" };
    constexpr const char* password_fields[] = { "credential", "inline" };
    constexpr const char* auth_names[] = { "Password", "Key", "None" };
    constexpr bool auth_data[] = { true, true, false };
    constexpr const char* proxy_kind_names[] = { "Socks5", "Socks4", "Http", "Command" };
    constexpr const char* encoding_names[] = { "Utf8", "Latin1" };

    JResult<std::uint16_t> as_port(const Value& v)
    {
        return as_int<std::uint16_t>(v, "u16");
    }

    JResult<std::int64_t> as_i64(const Value& v)
    {
        return as_int<std::int64_t>(v, "i64");
    }

    Out auth_to_json(const HostAuth& auth)
    {
        if (const auto* p = std::get_if<HostAuth::Password>(&auth.value)) {
            Out fields = Out::object();
            fields["credential"] = opt_out(p->credential, id_out<CredentialTag>);
            fields["inline"] = opt_text_out(p->inline_);
            Out out = Out::object();
            out["Password"] = std::move(fields);
            return out;
        }
        if (const auto* k = std::get_if<HostAuth::Key>(&auth.value)) {
            Out out = Out::object();
            out["Key"] = id_out(k->key);
            return out;
        }
        return "None";
    }

    JResult<HostAuth> auth_from_json(const Value& value)
    {
        auto tagged = TRY(as_tagged(value, auth_names, auth_data));
        switch (tagged.index) {
        case 0: {
            auto fields = TRY(Fields::open(
                *tagged.data, "struct variant HostAuth::Password", password_fields, 2));
            HostAuth::Password p;
            p.credential = TRY(optional(fields, "credential", as_id<CredentialId>));
            p.inline_ = TRY(optional(fields, "inline", as_string));
            return HostAuth { p };
        }
        case 1:
            return HostAuth { HostAuth::Key { TRY(as_id<KeyId>(*tagged.data)) } };
        default:
            return HostAuth { HostAuth::None {} };
        }
    }

    Out proxy_to_json(const Proxy& proxy)
    {
        Out out = Out::object();
        out["kind"] = proxy_kind_names[static_cast<int>(proxy.kind)];
        out["host"] = proxy.host;
        out["port"] = proxy.port;
        out["command"] = proxy.command;
        out["username"] = proxy.username;
        out["password"] = proxy.password;
        return out;
    }

    JResult<Proxy> proxy_from_json(const Value& value)
    {
        auto fields = TRY(Fields::open(value, "struct Proxy", proxy_fields, 3));
        Proxy p;
        p.kind = static_cast<ProxyKind>(TRY(required(
            fields, "kind", [](const Value& v) { return as_unit_enum(v, proxy_kind_names); })));
        p.host = TRY(required(fields, "host", as_string));
        p.port = TRY(required(fields, "port", as_port));
        p.command = TRY(defaulted(fields, "command", std::string(), as_string));
        p.username = TRY(defaulted(fields, "username", std::string(), as_string));
        p.password = TRY(defaulted(fields, "password", std::string(), as_string));
        return p;
    }

    JResult<EnvVar> env_var_from_json(const Value& value)
    {
        auto fields = TRY(Fields::open(value, "struct EnvVar", env_fields, 2));
        EnvVar e;
        e.name = TRY(required(fields, "name", as_string));
        e.value = TRY(required(fields, "value", as_string));
        return e;
    }

} // namespace

Out env_to_json(const std::vector<EnvVar>& env)
{
    Out out = Out::array();
    for (const auto& e : env) {
        Out item = Out::object();
        item["name"] = e.name;
        item["value"] = e.value;
        out.push_back(std::move(item));
    }
    return out;
}

JResult<std::vector<EnvVar>> env_from_json(const Value& value)
{
    return list(value, env_var_from_json);
}

Out host_to_json(const Host& h)
{
    Out out = Out::object();
    out["id"] = id_out(h.id);
    out["name"] = h.name;
    out["addr"] = h.addr;
    out["port"] = h.port;
    out["user"] = h.user;
    out["auth"] = auth_to_json(h.auth);
    out["group"] = opt_out(h.group, id_out<GroupTag>);
    out["tags"] = h.tags;
    out["os_hint"] = opt_text_out(h.os_hint);
    out["theme"] = opt_text_out(h.theme);
    Out chain = Out::array();
    for (const auto& hop : h.chain)
        chain.push_back(id_out(hop));
    out["chain"] = std::move(chain);
    out["proxy"] = opt_out(h.proxy, proxy_to_json);
    out["run_on_connect"] = opt_text_out(h.run_on_connect);
    out["agent_forwarding"] = h.agent_forwarding;
    out["startup_snippet"] = opt_out(h.startup_snippet, id_out<SnippetTag>);
    out["env"] = env_to_json(h.env);
    out["encoding"] = encoding_names[static_cast<int>(h.encoding)];
    out["mosh"] = h.mosh;
    out["autostart"] = h.autostart;
    out["position"] = h.position;
    out["serial"] = opt_out(h.serial, serial_settings_to_json);
    return out;
}

JResult<Host> host_from_json(const Value& value)
{
    // `serial`, the last field, is optional, so the array form may leave it out.
    auto fields = TRY(Fields::open(value, "struct Host", host_fields, 20));
    Host h;
    h.id = TRY(required(fields, "id", as_id<HostId>));
    h.name = TRY(required(fields, "name", as_string));
    h.addr = TRY(required(fields, "addr", as_string));
    h.port = TRY(required(fields, "port", as_port));
    h.user = TRY(required(fields, "user", as_string));
    h.auth = TRY(required(fields, "auth", auth_from_json));
    h.group = TRY(optional(fields, "group", as_id<GroupId>));
    h.tags = TRY(required(fields, "tags", as_strings));
    h.os_hint = TRY(optional(fields, "os_hint", as_string));
    h.theme = TRY(optional(fields, "theme", as_string));
    h.chain = TRY(required(fields, "chain", as_ids<HostId>));
    h.proxy = TRY(optional(fields, "proxy", proxy_from_json));
    h.run_on_connect = TRY(optional(fields, "run_on_connect", as_string));
    h.agent_forwarding = TRY(required(fields, "agent_forwarding", as_bool));
    h.startup_snippet = TRY(optional(fields, "startup_snippet", as_id<SnippetId>));
    h.env = TRY(required(fields, "env", env_from_json));
    h.encoding = static_cast<Encoding>(TRY(required(
        fields, "encoding", [](const Value& v) { return as_unit_enum(v, encoding_names); })));
    h.mosh = TRY(required(fields, "mosh", as_bool));
    h.autostart = TRY(required(fields, "autostart", as_bool));
    h.position = TRY(required(fields, "position", as_i64));
    h.serial = TRY(optional(fields, "serial", serial_settings_from_json));
    return h;
}

Out hosts_to_json(std::span<const Host> hosts)
{
    Out out = Out::array();
    for (const auto& h : hosts)
        out.push_back(host_to_json(h));
    return out;
}

JResult<std::vector<Host>> hosts_from_json(const Value& value)
{
    return list(value, host_from_json);
}

Out group_to_json(const Group& g)
{
    Out out = Out::object();
    out["id"] = id_out(g.id);
    out["name"] = g.name;
    out["color"] = g.color;
    out["position"] = g.position;
    return out;
}

JResult<Group> group_from_json(const Value& value)
{
    auto fields = TRY(Fields::open(value, "struct Group", group_fields, 4));
    Group g;
    g.id = TRY(required(fields, "id", as_id<GroupId>));
    g.name = TRY(required(fields, "name", as_string));
    g.color = TRY(required(fields, "color", as_string));
    g.position = TRY(required(fields, "position", as_i64));
    return g;
}

Out groups_to_json(std::span<const Group> groups)
{
    Out out = Out::array();
    for (const auto& g : groups)
        out.push_back(group_to_json(g));
    return out;
}

JResult<std::vector<Group>> groups_from_json(const Value& value)
{
    return list(value, group_from_json);
}

} // namespace tarvo_core::model
