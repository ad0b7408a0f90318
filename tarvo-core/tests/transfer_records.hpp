#pragma once

// Small record makers for the transfer and merge tests: every field a test does not name
// takes the record's default.

#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/known_host.hpp"
#include "tarvo-core/model/snippet.hpp"

#include <cstdint>
#include <string>

namespace transfer_test {

namespace m = tarvo_core::model;

/// A fixed id whose last byte is `n`, so that expected JSON can spell it.
template <typename IdT> IdT fixed_id(std::uint8_t n, std::uint8_t kind = 0)
{
    IdT id;
    id.uuid.bytes[0] = kind;
    id.uuid.bytes[6] = 0x40; // version 4
    id.uuid.bytes[8] = 0x80;
    id.uuid.bytes[15] = n;
    return id;
}

inline m::Group group(std::string name, std::int64_t position = 0)
{
    return m::Group { m::GroupId::new_v4(), std::move(name), "#3b82f6", position };
}

inline m::Host host(
    std::string name, std::string addr, std::string user = "root", std::uint16_t port = 22)
{
    m::Host h;
    h.id = m::HostId::new_v4();
    h.name = std::move(name);
    h.addr = std::move(addr);
    h.user = std::move(user);
    h.port = port;
    return h;
}

inline m::SshKey key(std::string name, std::string public_key, std::string private_key = "PRIV")
{
    m::SshKey k;
    k.id = m::KeyId::new_v4();
    k.name = std::move(name);
    k.public_key = std::move(public_key);
    k.private_key = std::move(private_key);
    return k;
}

inline m::Credential credential(std::string name, std::string user, std::optional<std::string> pw)
{
    m::Credential c;
    c.id = m::CredentialId::new_v4();
    c.name = std::move(name);
    c.user = std::move(user);
    c.secret.value = m::CredentialSecret::Password { std::move(pw) };
    return c;
}

inline m::ForwardRule rule(m::HostId via, std::uint16_t listen, std::string label = "rule")
{
    m::ForwardRule r;
    r.id = m::ForwardId::new_v4();
    r.label = std::move(label);
    r.via_host = via;
    r.listen_port = listen;
    r.bind_addr = "127.0.0.1";
    r.dest_host = "db.internal";
    r.dest_port = 5432;
    return r;
}

inline m::Snippet snippet(std::string name, std::string script)
{
    m::Snippet s;
    s.id = m::SnippetId::new_v4();
    s.name = std::move(name);
    s.script = std::move(script);
    return s;
}

inline m::Database database(std::string name, std::string host, std::string password = "")
{
    m::Database d;
    d.id = m::DatabaseId::new_v4();
    d.name = std::move(name);
    d.host = std::move(host);
    d.port = 5432;
    d.database = "app";
    d.user = "app";
    d.password = std::move(password);
    return d;
}

inline m::KnownHost known(std::string host, std::string fingerprint, std::uint16_t port = 22)
{
    m::KnownHost k;
    k.host = std::move(host);
    k.port = port;
    k.key_type = "ssh-ed25519";
    k.fingerprint = std::move(fingerprint);
    k.first_seen = 1700000000000;
    return k;
}

} // namespace transfer_test
