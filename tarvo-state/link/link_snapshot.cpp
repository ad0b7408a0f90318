#include "tarvo-state/link/link_snapshot.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-state/databases/databases.hpp"

#include <algorithm>
#include <cctype>

namespace tarvo_state::link_snapshot {

namespace dbs = tarvo_state::databases;

void Live::add_database_tab(const model::DatabaseId& database, std::uint64_t tab, bool connected,
    std::optional<std::int64_t> connected_ms, const std::string& server_version)
{
    auto& entry = databases[database];
    entry.tabs.push_back(tab);
    if (!connected)
        return;
    entry.connected = true;
    if (connected_ms)
        entry.connected_since_ms = entry.connected_since_ms
            ? std::min(*entry.connected_since_ms, *connected_ms)
            : *connected_ms;
    if (!entry.server_version)
        entry.server_version = server_version;
}

namespace {

    std::optional<std::string> key_word(const model::KeyId& id, const app_state::VaultData& data)
    {
        auto it = std::find_if(data.ssh_keys.begin(), data.ssh_keys.end(),
            [&](const model::SshKey& k) { return k.id == id; });
        if (it == data.ssh_keys.end() || !it->key_type)
            return std::string("key");
        return tarvo_base::text::ascii_lower(it->key_type->name());
    }

    template <class Tag> std::optional<std::string> opt_id(const std::optional<model::Id<Tag>>& id)
    {
        if (!id)
            return std::nullopt;
        return id_text(*id);
    }

} // namespace

std::optional<std::string> key_hint(const model::Host& host, const app_state::VaultData& data)
{
    if (const auto* key = std::get_if<model::HostAuth::Key>(&host.auth.value))
        return key_word(key->key, data);
    const auto* password = std::get_if<model::HostAuth::Password>(&host.auth.value);
    if (!password || !password->credential)
        return std::nullopt;
    auto it = std::find_if(data.credentials.begin(), data.credentials.end(),
        [&](const model::Credential& c) { return c.id == *password->credential; });
    if (it == data.credentials.end())
        return std::nullopt;
    if (const auto* key = std::get_if<model::CredentialSecret::Key>(&it->secret.value))
        return key_word(key->key, data);
    return std::nullopt;
}

std::string color_name(model::ConnColor color)
{
    switch (color) {
    case model::ConnColor::None:
        return "";
    case model::ConnColor::Production:
        return "red";
    case model::ConnColor::Staging:
        return "yellow";
    case model::ConnColor::Development:
        return "green";
    case model::ConnColor::Testing:
        return "blue";
    case model::ConnColor::Local:
        return "purple";
    }
    return "";
}

std::string tls_word(model::DbSsl ssl)
{
    switch (ssl) {
    case model::DbSsl::Disable:
        return "disable";
    case model::DbSsl::Prefer:
        return "prefer";
    case model::DbSsl::Require:
        return "require";
    case model::DbSsl::Verify:
        return "verify";
    }
    return "prefer";
}

proto::Group group_record(const model::Group& group)
{
    return { id_text(group.id), group.name, group.color };
}

proto::Host host_record(const model::Host& host, const app_state::VaultData& data, const Live& live)
{
    proto::Host out;
    out.id = id_text(host.id);
    out.name = host.name;
    out.addr = host.addr;
    out.user = host.user;
    out.port = host.port;
    out.group = opt_id(host.group);
    out.os_hint = host.os_hint;
    out.connected = live.connected_hosts.contains(host.id);
    out.key_hint = key_hint(host, data);
    for (const auto& hop : host.chain) {
        auto it = std::find_if(data.hosts.begin(), data.hosts.end(),
            [&](const model::Host& h) { return h.id == hop; });
        if (it != data.hosts.end())
            out.jump.push_back(it->name);
    }
    return out;
}

proto::Forward forward_record(const model::ForwardRule& rule, const Live& live)
{
    proto::Forward out;
    out.id = id_text(rule.id);
    out.label = rule.label;
    out.kind = rule.kind == model::ForwardKind::Local ? proto::ForwardKind::local
        : rule.kind == model::ForwardKind::Remote     ? proto::ForwardKind::remote
                                                      : proto::ForwardKind::dynamic;
    out.listen_port = rule.listen_port;
    out.via_host = id_text(rule.via_host);
    out.dest_host = rule.dest_host;
    out.dest_port = rule.dest_port;
    out.running = live.running.contains(rule.id);
    out.starting = !out.running && live.starting.contains(rule.id);
    return out;
}

proto::Database database_record(const model::Database& db, const Live& live)
{
    const auto& row = dbs::engine(db.engine);
    proto::Database out;
    out.id = id_text(db.id);
    out.name = db.name;
    out.engine = row.name;
    out.mono = row.badge;
    out.color = row.color;
    out.addr = dbs::subtitle(db);
    out.group = opt_id(db.group);
    if (auto it = live.databases.find(db.id); it != live.databases.end()) {
        out.tabs = it->second.tabs;
        out.connected = it->second.connected;
        out.connected_since_ms = it->second.connected_since_ms;
        out.server_version = it->second.server_version.value_or("");
    }
    out.user = db.user;
    out.host = db.host;
    out.port = dbs::port(db.port, db.engine);
    out.db_name = row.access == dbs::Access::File ? db.file : db.database;
    out.via_host = dbs::can_tunnel(db.engine) ? opt_id(db.via) : std::nullopt;
    out.tls = tls_word(db.ssl);
    out.read_only = db.read_only;
    out.color_name = color_name(db.color);
    return out;
}

void fill(proto::Snapshot& out, const app_state::VaultData& data, const Live& live)
{
    out.groups.reserve(data.groups.size());
    for (const auto& g : data.groups)
        out.groups.push_back(group_record(g));
    out.hosts.reserve(data.hosts.size());
    for (const auto& h : data.hosts)
        out.hosts.push_back(host_record(h, data, live));
    out.forwards.reserve(data.forward_rules.size());
    for (const auto& r : data.forward_rules)
        out.forwards.push_back(forward_record(r, live));
    out.databases.reserve(data.databases.size());
    for (const auto& d : data.databases)
        out.databases.push_back(database_record(d, live));
}

std::string folder_text(const std::string& bytes)
{
    return tarvo_base::utf8::to_valid(bytes);
}

} // namespace tarvo_state::link_snapshot
