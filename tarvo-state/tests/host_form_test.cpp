/*
 * Checks the texts and picker rows that the host form shows, without any window. The helpers build
 * hosts and keys with fresh ids, and the tests pass them to functions that work from their
 * arguments alone. Rows are compared by label, and by the current mark and the choice they carry
 * where a pick matters. Ids that match no record come up throughout, as a host, key or group may
 * be gone while something still refers to it.
 */
#include "tarvo-state/hosts/host_form.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::host_form;
namespace model = tarvo_core::model;
using tarvo_state::picker::Choice;

Host host(std::string name, std::string addr = "h")
{
    Host h;
    h.id = model::HostId::new_v4();
    h.name = std::move(name);
    h.addr = std::move(addr);
    return h;
}

// A key without a type stands for one whose algorithm is not known; its rows show the word KEY
// instead.
SshKey key(std::string name, std::optional<model::KeyType> type)
{
    SshKey k;
    k.id = model::KeyId::new_v4();
    k.name = std::move(name);
    k.key_type = type;
    return k;
}

std::vector<std::string> labels(const std::vector<PickerRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.label);
    return out;
}

TEST(HostFormSummaries, ChainProxyAndEnvironment)
{
    Host a = host("a"), b = host("b");
    EXPECT_EQ(chain_summary({}, { a }), "Direct");
    // The middle hop's id belongs to no host in the list, so it is skipped; when no hop is left
    // the summary falls back to Direct.
    EXPECT_EQ(chain_summary({ a.id, model::HostId::new_v4(), b.id }, { a, b }), "via a, b");
    EXPECT_EQ(chain_summary({ model::HostId::new_v4() }, { a }), "Direct");

    EXPECT_EQ(proxy_summary(std::nullopt), "None");
    model::Proxy p { model::ProxyKind::Http, "proxy", 3128, "", "", "" };
    EXPECT_EQ(proxy_summary(p), "HTTP proxy:3128");
    p.kind = model::ProxyKind::Command;
    p.command = "ssh -W %h:%p bastion";
    // For a command proxy the command is the summary, although host and port are still filled in.
    EXPECT_EQ(proxy_summary(p), "ssh -W %h:%p bastion");

    EXPECT_EQ(env_summary({}), "None");
    // A variable whose name is blank is not counted, so two entries make one variable; an empty
    // value, as in the next check, still counts.
    EXPECT_EQ(env_summary({ { "A", "1" }, { "  ", "x" } }), "1 variable");
    EXPECT_EQ(env_summary({ { "A", "1" }, { "B", "" } }), "2 variables");
}

TEST(HostFormPickers, KeyRowsMatchNameAndAlgorithm)
{
    std::vector<SshKey> keys { key("staging", model::KeyType::Ed25519), key("old", std::nullopt) };
    tarvo_state::hosts::HostDraft d;
    EXPECT_EQ(labels(key_rows(&d, &keys, "")),
        (std::vector<std::string> { "No key \u2014 use password", "staging", "old" }));
    // With no key in the draft, the leading "No key" row is the current one.
    EXPECT_TRUE(key_rows(&d, &keys, "")[0].current);
    // The words of a query match in any order and without regard to case, one here in the
    // algorithm and the other in the name.
    EXPECT_EQ(
        labels(key_rows(&d, &keys, "ED25519 Staging")), std::vector<std::string> { "staging" });
    EXPECT_TRUE(key_rows(&d, &keys, "inged").empty()) << "words never span the join";
    // "key" finds the first row by its label and "old" by its detail KEY. The staging key shows
    // ED25519 instead, so it drops out.
    EXPECT_EQ(labels(key_rows(&d, &keys, "key")),
        (std::vector<std::string> { "No key \u2014 use password", "old" }));
    d.key = keys[0].id;
    auto rows = key_rows(&d, &keys, "");
    EXPECT_FALSE(rows[0].current);
    EXPECT_TRUE(rows[1].current);
    EXPECT_EQ(rows[1].choice, Choice::of(Choice::Kind::Key, keys[0].id));
    EXPECT_EQ(rows[2].detail, "KEY");
    // Without a draft or a key list the picker still offers the row that clears the key.
    EXPECT_EQ(labels(key_rows(nullptr, nullptr, "")),
        std::vector<std::string> { "No key \u2014 use password" });
}

TEST(HostFormPickers, SnippetIdentityAndEncodingRows)
{
    model::Snippet s { model::SnippetId::new_v4(), "deploy", "cd /srv\r\nmake install", {}, {},
        {} };
    std::vector<model::Snippet> snippets { s };
    auto rows = snippet_rows(nullptr, &snippets, "");
    ASSERT_EQ(rows.size(), 2u);
    // The detail is the command's first line, cut before the \r as well as the \n.
    EXPECT_EQ(rows[1].detail, "cd /srv");
    EXPECT_TRUE(rows[0].current);
    EXPECT_EQ(
        labels(snippet_rows(nullptr, &snippets, "NONE")), std::vector<std::string> { "None" });
    // "install" stands in the second line of the command, which the search does not look at.
    EXPECT_TRUE(snippet_rows(nullptr, &snippets, "install").size() == 0);

    model::Credential c { model::CredentialId::new_v4(), "ops", "root", {} };
    std::vector<model::Credential> ids { c };
    EXPECT_EQ(identity_rows(&ids, "root").size(), 1u);
    EXPECT_FALSE(identity_rows(&ids, "").front().current);
    // Identities have no "None" row, so a missing list gives no rows.
    EXPECT_TRUE(identity_rows(nullptr, "").empty());

    tarvo_state::hosts::HostDraft d;
    d.encoding = model::Encoding::Latin1;
    auto enc = encoding_rows(&d, "");
    EXPECT_EQ(labels(enc), (std::vector<std::string> { "UTF-8", "ISO-8859-1" }));
    EXPECT_TRUE(enc[1].current);
    // The choice carries a number rather than an id: 1 for the second encoding.
    EXPECT_EQ(enc[1].choice.number, 1u);
}

TEST(HostFormIdentity, DetailLines)
{
    std::vector<SshKey> keys { key("k", model::KeyType::Ed25519) };
    model::Credential pw { model::CredentialId::new_v4(), "a", "",
        { model::CredentialSecret::Password { "secret" } } };
    // An empty user name leaves out the separator too, so the line is just the kind of secret.
    EXPECT_EQ(identity_detail(pw, keys), "Password");
    model::Credential ask { model::CredentialId::new_v4(), "b", "ops",
        { model::CredentialSecret::Password { std::nullopt } } };
    EXPECT_EQ(identity_detail(ask, keys), "ops \u00B7 Asks for a password");
    model::Credential with_key { model::CredentialId::new_v4(), "c", "deploy",
        { model::CredentialSecret::Key { keys[0].id } } };
    EXPECT_EQ(identity_detail(with_key, keys), "deploy \u00B7 ED25519 key");
    // The key id now matches none of the keys, so the algorithm falls back to KEY.
    with_key.secret = { model::CredentialSecret::Key { model::KeyId::new_v4() } };
    EXPECT_EQ(identity_detail(with_key, keys), "deploy \u00B7 KEY key");
}

TEST(HostFormChain, CandidatesAndDestination)
{
    Host me = host("me"), a = host("alpha"), b = host("beta"), serial = host("tty");
    serial.serial = model::SerialSettings {};
    a.tags = { "prod" };
    std::vector<Host> all { me, a, b, serial };
    auto names = [](const std::vector<const Host*>& hs) {
        std::vector<std::string> out;
        for (const Host* h : hs)
            out.push_back(h->name);
        return out;
    };
    // The edited host, a host already in the chain and a serial host are left out, and a blank
    // query filters nothing: of four hosts, alpha remains.
    EXPECT_EQ(
        names(chain_candidates(all, me.id, { b.id }, "  ")), std::vector<std::string> { "alpha" });
    EXPECT_EQ(names(chain_candidates(all, std::nullopt, {}, "PROD")),
        std::vector<std::string> { "alpha" });
    EXPECT_EQ(names(chain_candidates(all, std::nullopt, {}, "")),
        (std::vector<std::string> { "me", "alpha", "beta" }));
    EXPECT_EQ(destination_name("   ", "10.0.0.1"), "10.0.0.1");
    // The name is trimmed only to see whether it is blank; otherwise it comes back with its
    // spaces.
    EXPECT_EQ(destination_name(" web ", "10.0.0.1"), " web ");
}

TEST(HostFormDelete, QuestionTexts)
{
    auto q = delete_question("web", true);
    EXPECT_EQ(q.title, "Delete \u201cweb\u201d?");
    EXPECT_EQ(q.message,
        "The host and its saved credentials are removed from the vault. Its open sessions stay "
        "connected until you close them.");
    EXPECT_EQ(delete_question("web", false).message,
        "The host and its saved credentials are removed from the vault.");
}

} // namespace
