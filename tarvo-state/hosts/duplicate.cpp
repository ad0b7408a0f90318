#include "tarvo-state/hosts/duplicate.hpp"

#include "tarvo-base/text.hpp"

#include <algorithm>
#include <cstdint>

namespace tarvo_state::duplicate {

namespace model = tarvo_core::model;

namespace {

    template <typename T, typename Name>
    std::vector<std::string> names_of(const std::vector<T>& all, Name name)
    {
        std::vector<std::string> out;
        out.reserve(all.size());
        for (const auto& item : all)
            out.push_back(name(item));
        return out;
    }

} // namespace

model::Host duplicate_host(const model::Host& host, const std::vector<model::Host>& all)
{
    model::Host copy = host;
    copy.id = model::HostId::new_v4();
    copy.name = copy_name(host.name, names_of(all, [](const model::Host& h) { return h.name; }));
    copy.position = host.position + 1;
    return copy;
}

model::Snippet duplicate_snippet(
    const model::Snippet& snippet, const std::vector<model::Snippet>& all)
{
    model::Snippet copy = snippet;
    copy.id = model::SnippetId::new_v4();
    copy.name
        = copy_name(snippet.name, names_of(all, [](const model::Snippet& s) { return s.name; }));
    return copy;
}

model::Database duplicate_database(
    const model::Database& database, const std::vector<model::Database>& all)
{
    model::Database copy = database;
    copy.id = model::DatabaseId::new_v4();
    copy.name
        = copy_name(database.name, names_of(all, [](const model::Database& d) { return d.name; }));
    copy.position = database.position + 1;
    return copy;
}

model::ForwardRule duplicate_forward_rule(
    const model::ForwardRule& rule, const std::vector<model::ForwardRule>& all)
{
    model::ForwardRule copy = rule;
    copy.id = model::ForwardId::new_v4();
    copy.label
        = copy_name(rule.label, names_of(all, [](const model::ForwardRule& r) { return r.label; }));
    copy.position = rule.position + 1;
    copy.autostart = false;
    return copy;
}

model::SshKey duplicate_key(const model::SshKey& key, const std::vector<model::SshKey>& all)
{
    model::SshKey copy = key;
    copy.id = model::KeyId::new_v4();
    copy.name = copy_name(key.name, names_of(all, [](const model::SshKey& k) { return k.name; }));
    return copy;
}

model::Credential duplicate_identity(
    const model::Credential& identity, const std::vector<model::Credential>& all)
{
    model::Credential copy = identity;
    copy.id = model::CredentialId::new_v4();
    copy.name = copy_name(
        identity.name, names_of(all, [](const model::Credential& c) { return c.name; }));
    return copy;
}

} // namespace tarvo_state::duplicate
