/*
 * Derives the host inspector's display texts and picker rows from a draft and the vault's lists.
 * Ids are looked up in those lists with by_id, and one that is not found falls back to a neutral
 * text or is left out. The row functions share one pattern: test the filter, then build a row with
 * its text, its detail, the choice it stands for and whether it is the current one. The labels and
 * the rows use the same helpers, such as key_algorithm and NO_KEY, so a value reads alike in both.
 * Nothing is kept between calls.
 */
#include "tarvo-state/hosts/host_form.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_state::host_form {

namespace model = tarvo_core::model;

namespace {

    constexpr std::string_view NO_KEY = "No key \u2014 use password";

    std::string first_line(const std::string& command)
    {
        // Cuts at the line feed and drops a carriage return before it: "ls\r\npwd" gives "ls".
        // Text without a line feed comes back whole.
        auto lf = command.find('\n');
        if (lf == std::string::npos)
            return command;
        std::string line = command.substr(0, lf);
        if (line.ends_with('\r'))
            line.pop_back();
        return line;
    }

    // The result points into the list, so it holds only while the list is unchanged; null means no
    // entry has the id.
    template <class T, class Id> const T* by_id(const std::vector<T>& list, const Id& id)
    {
        auto it = std::find_if(list.begin(), list.end(), [&](const T& x) { return x.id == id; });
        return it == list.end() ? nullptr : &*it;
    }

} // namespace

std::string chain_summary(const std::vector<HostId>& chain, const std::vector<Host>& hosts)
{
    std::string names;
    // The separator depends on the names gathered so far, not on the hop's position, so a missing
    // first hop leaves no leading comma. If none of the hops is found, the text is "Direct".
    for (const auto& hop : chain)
        if (const Host* h = by_id(hosts, hop))
            names += (names.empty() ? "" : ", ") + h->name;
    return names.empty() ? "Direct" : "via " + names;
}

std::string proxy_summary(const std::optional<model::Proxy>& proxy)
{
    if (!proxy)
        return "None";
    switch (proxy->kind) {
    case model::ProxyKind::Command:
        return proxy->command;
    case model::ProxyKind::Socks5:
        return fmt::format("SOCKS5 {}:{}", proxy->host, proxy->port);
    case model::ProxyKind::Socks4:
        return fmt::format("SOCKS4 {}:{}", proxy->host, proxy->port);
    case model::ProxyKind::Http:
        return fmt::format("HTTP {}:{}", proxy->host, proxy->port);
    }
    // Reached only by a kind outside the cases above; without a default label, compilers can warn
    // when a new enumerator is not handled.
    return "None";
}

std::string env_summary(const std::vector<model::EnvVar>& env)
{
    // Counts what clean_env keeps, not the raw entries, so the number can be lower than the rows
    // in the editor.
    std::size_t n = hosts::clean_env(env).size();
    if (n == 0)
        return "None";
    return n == 1 ? "1 variable" : fmt::format("{} variables", n);
}

std::string key_label(const std::optional<model::KeyId>& key, const std::vector<SshKey>& keys)
{
    if (key)
        if (const SshKey* k = by_id(keys, *key))
            return k->name;
    return std::string(NO_KEY);
}

std::string snippet_label(
    const std::optional<model::SnippetId>& id, const std::vector<Snippet>& snippets)
{
    if (id)
        if (const Snippet* s = by_id(snippets, *id))
            return "Startup snippet: " + s->name;
    return "Startup snippet: none";
}

std::string key_algorithm(const SshKey& key)
{
    // The type is optional and must be tested before it is dereferenced below.
    if (!key.key_type)
        return "KEY";
    switch (model::KeyType::Kind(*key.key_type)) {
    case model::KeyType::Ed25519:
        return "ED25519";
    case model::KeyType::Ecdsa:
        return "ECDSA";
    case model::KeyType::Rsa:
        return "RSA";
    }
    return "KEY";
}

std::string identity_detail(const Credential& identity, const std::vector<SshKey>& keys)
{
    std::string secret;
    if (const auto* pw = std::get_if<model::CredentialSecret::Password>(&identity.secret.value)) {
        secret = pw->password ? "Password" : "Asks for a password";
    } else {
        // The secret is taken to be a key once it is not a password; std::get would throw for
        // another alternative.
        const auto& k = std::get<model::CredentialSecret::Key>(identity.secret.value);
        const SshKey* key = by_id(keys, k.key);
        // A key that is not in the list reads the same as one without a detected type.
        secret = (key ? key_algorithm(*key) : std::string("KEY")) + " key";
    }
    return identity.user.empty() ? secret : identity.user + " \u00B7 " + secret;
}

std::vector<const Host*> chain_candidates(const std::vector<Host>& hosts,
    const std::optional<HostId>& inspected, const std::vector<HostId>& chain,
    std::string_view query)
{
    std::vector<const Host*> out;
    for (const auto& h : hosts) {
        // A host cannot be its own hop. Without an inspected host this test excludes nothing.
        if (inspected && h.id == *inspected)
            continue;
        if (std::find(chain.begin(), chain.end(), h.id) != chain.end() || h.serial)
            continue;
        if (hosts::host_matches(h, query))
            out.push_back(&h);
    }
    return out;
}

std::string destination_name(std::string_view label, std::string_view address)
{
    // Trimming only decides which of the two is used; the chosen text keeps its spaces.
    return std::string(tarvo_base::text::trim(label).empty() ? address : label);
}

std::vector<PickerRow> key_rows(std::string_view no_key, const std::optional<model::KeyId>& chosen,
    const std::vector<SshKey>* keys, std::string_view filter)
{
    std::vector<PickerRow> rows;
    // The no-key row goes through the filter like the others, so typing can hide it. It is current
    // only when no id is chosen: an id that the list lacks leaves no row current, although
    // key_label shows the no-key text for it.
    if (picker::matches(filter, { std::string(no_key) }))
        rows.push_back({ std::string(no_key), std::nullopt, std::nullopt, picker::Choice::none(),
            !chosen, std::nullopt });
    // Without a key list the no-key row can still be picked.
    if (!keys)
        return rows;
    for (const auto& k : *keys) {
        std::string algorithm = key_algorithm(k);
        if (!picker::matches(filter, { k.name, algorithm }))
            continue;
        // Comparing the optional with an id is false when it is empty, so no key row is current
        // then.
        rows.push_back({ k.name, std::nullopt, algorithm,
            picker::Choice::of(picker::Choice::Kind::Key, k.id), chosen == k.id, std::nullopt });
    }
    return rows;
}

std::vector<PickerRow> key_rows(
    const HostDraft* draft, const std::vector<SshKey>* keys, std::string_view filter)
{
    return key_rows(NO_KEY, draft ? draft->key : std::nullopt, keys, filter);
}

std::vector<PickerRow> identity_rows(
    const std::vector<Credential>* identities, std::string_view filter)
{
    std::vector<PickerRow> rows;
    if (!identities)
        return rows;
    // The filter looks at the identity's name and user. No draft is passed in, so none of these
    // rows is marked as current.
    for (const auto& c : *identities)
        if (picker::matches(filter, { c.name, c.user }))
            rows.push_back({ c.name, std::nullopt, c.user,
                picker::Choice::of(picker::Choice::Kind::Identity, c.id), false, std::nullopt });
    return rows;
}

std::vector<PickerRow> snippet_rows(
    const HostDraft* draft, const std::vector<Snippet>* snippets, std::string_view filter)
{
    std::vector<PickerRow> rows;
    // Also guards the dereference further down: the && there stops before it reads a null draft or
    // an empty id.
    const bool chosen = draft && draft->startup_snippet;
    if (picker::matches(filter, { "None" }))
        rows.push_back(
            { "None", std::nullopt, std::nullopt, picker::Choice::none(), !chosen, std::nullopt });
    if (!snippets)
        return rows;
    for (const auto& s : *snippets) {
        // The filter sees the same single line that the row shows, so a word from a later line of
        // the script does not find the snippet.
        std::string line = first_line(s.script);
        if (!picker::matches(filter, { s.name, line }))
            continue;
        rows.push_back(
            { s.name, std::nullopt, line, picker::Choice::of(picker::Choice::Kind::Snippet, s.id),
                chosen && *draft->startup_snippet == s.id, std::nullopt });
    }
    return rows;
}

std::string_view encoding_name(model::Encoding encoding)
{
    // A value other than Latin1 reads as UTF-8.
    return encoding == model::Encoding::Latin1 ? "ISO-8859-1" : "UTF-8";
}

std::vector<PickerRow> encoding_rows(const HostDraft* draft, std::string_view filter)
{
    std::vector<PickerRow> rows;
    // Without a draft, UTF-8 is marked as current.
    const auto current = draft ? draft->encoding : model::Encoding::Utf8;
    for (auto e : { model::Encoding::Utf8, model::Encoding::Latin1 }) {
        std::string name(encoding_name(e));
        // The choice carries the enumerator's number, so whoever reads it has to turn that number
        // back into an Encoding.
        if (picker::matches(filter, { name }))
            rows.push_back({ name, std::nullopt, std::nullopt,
                picker::Choice::numbered(
                    picker::Choice::Kind::Encoding, static_cast<std::uint32_t>(e)),
                e == current, std::nullopt });
    }
    return rows;
}

DeleteQuestion delete_question(std::string_view name, bool has_open_tabs)
{
    std::string message = "The host and its saved credentials are removed from the vault.";
    if (has_open_tabs)
        message += " Its open sessions stay connected until you close them.";
    return { fmt::format("Delete \u201c{}\u201d?", name), std::move(message) };
}

} // namespace tarvo_state::host_form
