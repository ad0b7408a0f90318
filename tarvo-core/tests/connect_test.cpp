/*
 * Checks how a stored host becomes the specification for an SSH connection. direct_spec() settles
 * one host's key or password, user, proxy and flags by looking up ids in VaultData; the
 * connect_spec() test covers the jump chain and the tunnels that start by themselves. The records
 * are built in memory with fresh ids, so an id that was never added to the data stands for a
 * deleted record.
 */
#include "tarvo-core/ssh/connect.hpp"

#include <gtest/gtest.h>

namespace {

namespace model = tarvo_core::model;
namespace ssh = tarvo_core::ssh;
using tarvo_core::model::VaultData;
using tarvo_core::ssh::connect::connect_spec;
using tarvo_core::ssh::connect::direct_spec;

model::Host host(std::string name, model::HostAuth auth = {}, std::string user = "")
{
    model::Host h;
    h.id = model::HostId::new_v4();
    h.name = name;
    // The leading space is there to show that the address reaches the specification untrimmed.
    h.addr = " " + name + ".lan";
    h.user = std::move(user);
    h.auth = std::move(auth);
    return h;
}

std::optional<std::string> password_of(const ssh::ConnectSpec& spec)
{
    // std::get throws if another method was chosen, so each use of this helper also checks that
    // the host ended up with password login. An empty result means that no password is known.
    const auto& p = std::get<ssh::AuthMethod::Password>(spec.auth.value);
    return p.password ? std::optional<std::string>(std::string(p.password->expose()))
                      : std::nullopt;
}

TEST(ConnectSpec, ResolvesTheIdentityOrKey)
{
    VaultData data;
    model::SshKey key;
    key.id = model::KeyId::new_v4();
    key.name = "deploy";
    key.private_key = "PRIVATE";
    key.passphrase = "";
    key.certificate = "cert";
    data.ssh_keys = { key };
    model::Credential with_password { model::CredentialId::new_v4(), "ops", "ops-user",
        { model::CredentialSecret::Password { "idpw" } } };
    model::Credential asks { model::CredentialId::new_v4(), "ask", "asker",
        { model::CredentialSecret::Password {} } };
    model::Credential with_key { model::CredentialId::new_v4(), "k", "kuser",
        { model::CredentialSecret::Key { key.id } } };
    // One identity with a password, one without and one that uses a key. Only these can be found;
    // the ids created inside the checks below match nothing.
    data.credentials = { with_password, asks, with_key };

    auto pw = [](std::optional<model::CredentialId> c, std::optional<std::string> inline_) {
        return model::HostAuth { model::HostAuth::Password { c, std::move(inline_) } };
    };
    // Key form.
    auto spec = direct_spec(host("a", model::HostAuth { model::HostAuth::Key { key.id } }), data);
    const auto& k = std::get<ssh::AuthMethod::Key>(spec.auth.value);
    EXPECT_EQ(k.private_key.expose(), "PRIVATE");
    EXPECT_FALSE(k.passphrase); // an empty passphrase is none
    EXPECT_EQ(k.name, "deploy");
    EXPECT_EQ(k.certificate, "cert");
    EXPECT_EQ(spec.host, " a.lan"); // not trimmed
    EXPECT_EQ(spec.watch, std::chrono::seconds(30));

    // Password forms.
    EXPECT_EQ(
        password_of(direct_spec(
            host("b", model::HostAuth { model::HostAuth::Key { model::KeyId::new_v4() } }), data)),
        std::nullopt);
    EXPECT_EQ(password_of(direct_spec(host("c"), data)), std::nullopt);
    // An identity that exists wins over the host's own password. That holds even when it has none,
    // as for host "e", where "own" is ignored; only an identity that cannot be found lets the
    // host's own password through.
    EXPECT_EQ(password_of(direct_spec(host("d", pw(with_password.id, "own")), data)), "idpw");
    EXPECT_EQ(password_of(direct_spec(host("e", pw(asks.id, "own")), data)), std::nullopt);
    EXPECT_EQ(
        password_of(direct_spec(host("f", pw(model::CredentialId::new_v4(), "own")), data)), "own");
    // An empty password counts as none, like the empty passphrase above.
    EXPECT_EQ(password_of(direct_spec(host("g", pw(std::nullopt, "")), data)), std::nullopt);
    // The identity decides the method: the host is set to password login but gets the key its
    // identity points to.
    EXPECT_TRUE(std::holds_alternative<ssh::AuthMethod::Key>(
        direct_spec(host("h", pw(with_key.id, {})), data).auth.value));

    // Users.
    EXPECT_EQ(direct_spec(host("i", pw(with_password.id, {}), " root "), data).user, "root");
    // A user of only white space counts as unset and the identity's user takes its place, while
    // the " root " above is trimmed and wins. With no identity to be found the user stays empty.
    EXPECT_EQ(direct_spec(host("j", pw(with_password.id, {}), "  "), data).user, "ops-user");
    EXPECT_EQ(direct_spec(host("k", pw(model::CredentialId::new_v4(), {})), data).user, "");
}

TEST(ConnectSpec, ProxiesAndFlags)
{
    VaultData data;
    auto h = host("p");
    // User and password are filled in on purpose: for SOCKS4 neither may reach the specification.
    h.proxy = model::Proxy { model::ProxyKind::Socks4, "proxy", 1080, "", "user", "secret" };
    h.encoding = model::Encoding::Latin1;
    h.agent_forwarding = true;
    h.port = 2200;
    h.env = { { "A", "1" } };
    auto spec = direct_spec(h, data);
    ASSERT_TRUE(spec.proxy);
    EXPECT_EQ(spec.proxy->kind, ssh::ProxyKind::Socks4);
    EXPECT_EQ(spec.proxy->user, "");
    EXPECT_TRUE(spec.proxy->password.empty());
    EXPECT_TRUE(spec.latin1);
    EXPECT_TRUE(spec.agent_forwarding);
    EXPECT_EQ(spec.port, 2200);
    EXPECT_EQ(spec.env.size(), 1u);

    // For a command proxy the specification carries the command line in its host field, with %h
    // and %p not yet replaced; the host "ignored" and the login are dropped.
    h.proxy = model::Proxy { model::ProxyKind::Command, "ignored", 0, "nc %h %p", "u", "p" };
    spec = direct_spec(h, data);
    EXPECT_EQ(spec.proxy->host, "nc %h %p");
    EXPECT_EQ(spec.proxy->user, "");
    // The HTTP kind is the one in this test that keeps its user and password.
    h.proxy = model::Proxy { model::ProxyKind::Http, "proxy", 3128, "", "u", "p" };
    spec = direct_spec(h, data);
    EXPECT_EQ(spec.proxy->user, "u");
    EXPECT_EQ(spec.proxy->password.expose(), "p");
}

TEST(ConnectSpec, JumpChainAndAutostartForwards)
{
    VaultData data;
    auto a = host("a");
    auto b = host("b");
    auto target = host("t");
    // Besides two real hops the chain holds an id with no host and the target itself; both must
    // drop out, or the connection would look for a missing host or loop back to its goal.
    target.chain = { a.id, model::HostId::new_v4(), target.id, b.id };
    data.hosts = { a, b, target };
    auto fw = [&](model::HostId via, bool autostart, std::uint16_t port) {
        model::ForwardRule r;
        r.id = model::ForwardId::new_v4();
        r.via_host = via;
        r.autostart = autostart;
        r.listen_port = port;
        r.kind = model::ForwardKind::Dynamic;
        return r;
    };
    // The ports serve as marks for the rules: 2 does not start by itself and 3 belongs to host a,
    // so the target keeps 1 and 4, in stored order.
    data.forward_rules = { fw(target.id, true, 1), fw(target.id, false, 2), fw(a.id, true, 3),
        fw(target.id, true, 4) };

    auto out = connect_spec(target, data);
    // The nesting runs backwards through the chain: the target's jump is b, the last hop, and b's
    // jump is a, the first one to be reached.
    ASSERT_TRUE(out.jump);
    EXPECT_EQ(out.jump->host, " b.lan");
    ASSERT_TRUE(out.jump->jump);
    EXPECT_EQ(out.jump->jump->host, " a.lan");
    // Nothing lies behind a, which shows that the two unusable ids left no hop.
    EXPECT_FALSE(out.jump->jump->jump);
    ASSERT_EQ(out.tunnels.size(), 2u);
    // The rules set no listen address, and the result listens on 0.0.0.0.
    EXPECT_EQ(out.tunnels[0].listen, "0.0.0.0:1");
    EXPECT_EQ(out.tunnels[0].kind, tarvo_core::tunnel::TunnelKind::Dynamic);
    EXPECT_EQ(out.tunnels[1].listen, "0.0.0.0:4");
    // Asking for host a picks up rule 3, so the rules are chosen by the host being connected to.
    EXPECT_TRUE(connect_spec(a, data).tunnels.size() == 1u);
}

} // namespace
