/*
 * Turns saved records into plain request values, with no I/O and no state kept between calls.
 * connect_spec builds the target through direct_spec, runs each usable jump host through the same
 * function, then adds tunnels made by tunnel_spec. Ids are looked up in the snapshot passed in,
 * and an id that finds nothing is no error: the login falls back to a weaker source, and a jump
 * host is left out. Results hold their own copies of secrets, so they don't depend on the snapshot
 * afterwards.
 */
#include "tarvo-core/ssh/connect.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

namespace tarvo_core::ssh::connect {

namespace model = tarvo_core::model;
namespace ssh = tarvo_core::ssh;
namespace tunnel = tarvo_core::tunnel;
using tarvo_base::SecretString;

namespace {

    // Linear search in which the first match wins. The pointer aims into the list itself, so it
    // holds only while that vector is unchanged.
    template <typename T, typename Id> const T* find(const std::vector<T>& list, const Id& id)
    {
        for (const auto& item : list)
            if (item.id == id)
                return &item;
        return nullptr;
    }

    ssh::AuthMethod no_password()
    {
        return { ssh::AuthMethod::Password { std::nullopt } };
    }

    ssh::AuthMethod password(const std::optional<std::string>& text)
    {
        // Empty text counts as no password, so the user is asked instead of an empty one being
        // tried.
        if (!text || text->empty())
            return no_password();
        return { ssh::AuthMethod::Password { SecretString(*text) } };
    }

    ssh::AuthMethod key_auth(const model::KeyId& id, const model::VaultData& data)
    {
        const model::SshKey* key = find(data.ssh_keys, id);
        if (key == nullptr)
            return no_password();
        ssh::AuthMethod::Key k;
        k.private_key = SecretString(key->private_key);
        if (key->passphrase && !key->passphrase->empty())
            k.passphrase = SecretString(*key->passphrase);
        k.name = key->name;
        k.certificate = key->certificate;
        return { std::move(k) };
    }

    // Null for a host that logs in with its own key, for one without a credential, and for a
    // credential id that is no longer in the vault.
    const model::Credential* identity_of(const model::Host& host, const model::VaultData& data)
    {
        const auto* pw = std::get_if<model::HostAuth::Password>(&host.auth.value);
        if (pw == nullptr || !pw->credential)
            return nullptr;
        return find(data.credentials, *pw->credential);
    }

    ssh::AuthMethod auth_of(const model::Host& host, const model::VaultData& data)
    {
        if (const auto* k = std::get_if<model::HostAuth::Key>(&host.auth.value))
            return key_auth(k->key, data);
        const auto* pw = std::get_if<model::HostAuth::Password>(&host.auth.value);
        if (pw == nullptr)
            return no_password();
        // A linked identity wins over the host's inline password, which serves only when the
        // identity is absent or not found.
        if (const model::Credential* identity = identity_of(host, data)) {
            if (const auto* key
                = std::get_if<model::CredentialSecret::Key>(&identity->secret.value))
                return key_auth(key->key, data);
            // std::get throws std::bad_variant_access on another alternative, so a new kind of
            // secret needs its own branch above this line.
            return password(
                std::get<model::CredentialSecret::Password>(identity->secret.value).password);
        }
        return password(pw->inline_);
    }

    ssh::ProxyKind proxy_kind(model::ProxyKind kind)
    {
        switch (kind) {
        case model::ProxyKind::Socks5:
            return ssh::ProxyKind::Socks5;
        case model::ProxyKind::Socks4:
            return ssh::ProxyKind::Socks4;
        case model::ProxyKind::Http:
            return ssh::ProxyKind::Http;
        case model::ProxyKind::Command:
            return ssh::ProxyKind::Command;
        }
        return ssh::ProxyKind::Socks5;
    }

    std::optional<ssh::ProxySpec> proxy_of(const model::Host& host)
    {
        if (!host.proxy)
            return std::nullopt;
        const auto& p = *host.proxy;
        ssh::ProxySpec spec;
        spec.kind = proxy_kind(p.kind);
        spec.port = p.port;
        spec.host = p.kind == model::ProxyKind::Command ? p.command : p.host;
        // For the other two kinds user and password stay empty, even if the saved proxy has them.
        if (p.kind == model::ProxyKind::Socks5 || p.kind == model::ProxyKind::Http) {
            spec.user = p.username;
            spec.password = SecretString(p.password);
        }
        return spec;
    }

    std::string dest_host(const model::ForwardRule& rule)
    {
        auto d = tarvo_base::text::trim(rule.dest_host);
        return d.empty() ? "127.0.0.1" : std::string(d);
    }

} // namespace

tunnel::TunnelSpec tunnel_spec(const model::ForwardRule& rule)
{
    auto bind = tarvo_base::text::trim(rule.bind_addr);
    const std::string listen
        = fmt::format("{}:{}", bind.empty() ? std::string_view("0.0.0.0") : bind, rule.listen_port);
    const std::string target = fmt::format("{}:{}", dest_host(rule), rule.dest_port);
    switch (rule.kind) {
    case model::ForwardKind::Local:
        return { listen, target, tunnel::TunnelKind::Local };
    case model::ForwardKind::Remote:
        return { listen, target, tunnel::TunnelKind::Remote };
    case model::ForwardKind::Dynamic:
        // No target here: with dynamic forwarding the client names the destination for each
        // connection.
        return { listen, {}, tunnel::TunnelKind::Dynamic };
    }
    return { listen, {}, tunnel::TunnelKind::Dynamic };
}

ssh::ConnectSpec direct_spec(const model::Host& host, const model::VaultData& data)
{
    ssh::ConnectSpec spec;
    spec.host = host.addr;
    spec.user = std::string(tarvo_base::text::trim(host.user));
    // The host's own user name goes first. If the identity gives none either, the field stays
    // empty and the name is asked for.
    if (spec.user.empty())
        if (const model::Credential* identity = identity_of(host, data))
            spec.user = identity->user;
    spec.env = host.env;
    spec.auth = auth_of(host, data);
    spec.watch = std::chrono::seconds(30);
    // Copied for every host, but Connection::establish dials through the proxy of the first hop
    // only.
    spec.proxy = proxy_of(host);
    spec.port = host.port;
    spec.agent_forwarding = host.agent_forwarding;
    spec.latin1 = host.encoding == model::Encoding::Latin1;
    return spec;
}

ssh::ConnectSpec connect_spec(const model::Host& host, const model::VaultData& data)
{
    ssh::ConnectSpec out = direct_spec(host, data);
    std::shared_ptr<const ssh::ConnectSpec> previous;
    // Links the chain backwards: for [A, B], A has no jump, B jumps through A and the target
    // through B. Connection::establish follows these links from the target and so dials A, B,
    // target.
    for (const auto& hop_id : host.chain) {
        if (hop_id == host.id)
            continue;
        const model::Host* hop = find(data.hosts, hop_id);
        if (hop == nullptr)
            continue;
        // direct_spec ignores the hop's own chain, so hosts that name each other as jump hosts
        // can't cause endless recursion.
        auto spec = std::make_shared<ssh::ConnectSpec>(direct_spec(*hop, data));
        spec->jump = previous;
        previous = std::move(spec);
    }
    out.jump = previous;
    // Only rules tied to the target are taken; those of jump hosts are not started here.
    for (const auto& rule : data.forward_rules)
        if (rule.via_host == host.id && rule.autostart)
            out.tunnels.push_back(tunnel_spec(rule));
    return out;
}

} // namespace tarvo_core::ssh::connect
