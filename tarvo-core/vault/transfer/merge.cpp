/*
 * Works out how the records of an imported transfer fit into a vault, then writes the outcome.
 * Planning runs on in-memory data: incoming records are matched with the vault's by id or content,
 * the conflict answer settles what happens to a match, and references between records are
 * rewritten to the ids they will have in the vault. The resulting Merge, returned with its counts,
 * lists rows to insert, update or replace, and the writing step puts them in under one savepoint.
 * A Merge carries ids and positions of the vault data it was planned on, so apply it before that
 * vault changes.
 */
#include "tarvo-core/vault/transfer/merge.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/model/text.hpp"
#include "tarvo-core/model/vault_data.hpp"
#include "tarvo-core/vault/sqlite.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tarvo_core::vault::merge {

namespace model = tarvo_core::model;
using transfer::Transfer;

namespace {

    /// The form under which two names are the same name.
    std::string name_key(std::string_view name)
    {
        // " Web-1 " and "web-1" both become "web-1". The result serves comparison alone; the
        // records themselves keep the spelling they came with.
        return tarvo_base::text::ascii_lower(tarvo_base::text::trim(name));
    }

    /// Builds an unambiguous key from several texts: each one length-prefixed.
    class Key {
    public:
        // The length prefix keeps the borders between parts: "ab" then "c" gives "2:ab1:c", while
        // "a" then "bc" gives "1:a2:bc". Plain joining would give "abc" for both and match
        // unrelated records.
        Key& text(std::string_view part)
        {
            out_ += std::to_string(part.size());
            out_ += ':';
            out_ += part;
            return *this;
        }
        // Goes through text, so a number is prefixed too: 22 is added as "2:22".
        Key& number(std::uint64_t n) { return text(std::to_string(n)); }
        // Moves the text out, so call it last and once per builder.
        std::string done() { return std::move(out_); }

    private:
        std::string out_;
    };

    /// First stored position per id and per content key: the first vault record that passes
    /// either test is the smaller of the two positions, as a scan in stored order finds it.
    template <typename IdT> struct Index {
        // The values are positions in the vault's list, not in the transfer's. Incoming records
        // are not added, so two of them are not matched with each other.
        std::unordered_map<IdT, std::size_t> by_id;
        std::unordered_map<std::string, std::size_t> by_content;

        // emplace leaves an entry that is already there, which is what makes the first stored
        // record win. That holds as long as callers add records in ascending position, as the
        // planning loops do. A record without a content key can be found by its id alone.
        void add(const IdT& id, std::optional<std::string> content, std::size_t at)
        {
            by_id.emplace(id, at);
            if (content)
                by_content.emplace(std::move(*content), at);
        }
        // With the id stored at position 5 and the content at position 2, the answer is 2: an
        // earlier content match beats a later id match. The result is empty when neither is found.
        std::optional<std::size_t> find(
            const IdT& id, const std::optional<std::string>& content) const
        {
            std::optional<std::size_t> best;
            if (auto it = by_id.find(id); it != by_id.end())
                best = it->second;
            if (content) {
                if (auto it = by_content.find(*content); it != by_content.end())
                    best = best ? std::min(*best, it->second) : it->second;
            }
            // Callers must take the id from the record at this position, since a content match may
            // carry another id than the one asked for.
            return best;
        }
    };

    // Gives a key for every group, even one with an empty name; the optional is there to suit
    // Index::add and Index::find.
    std::optional<std::string> group_key(const model::Group& g)
    {
        return name_key(g.name);
    }

    // Compares the public key text exactly apart from surrounding whitespace. A key without that
    // text gets no content key; otherwise all such keys would count as one and the first would
    // absorb the rest.
    std::optional<std::string> ssh_key_key(const model::SshKey& k)
    {
        std::string_view trimmed = tarvo_base::text::trim(k.public_key);
        if (trimmed.empty())
            return std::nullopt;
        return std::string(trimmed);
    }

    // The user is compared exactly, the name loosely: "Admin" and "admin " for user "root" are one
    // credential, but "root" and "Root" as users make two.
    std::optional<std::string> credential_key(const model::Credential& c)
    {
        return Key().text(name_key(c.name)).text(c.user).done();
    }

    // A host is recognised by where it connects and as whom, not by its display name. Address
    // "db1", port 22 and user "root" give "3:db12:224:root", so a renamed host still matches.
    std::optional<std::string> host_key(const model::Host& h)
    {
        return Key().text(name_key(h.addr)).number(h.port).text(h.user).done();
    }

    // The host id must be one valid in the vault. For an incoming rule, pass the mapped id, or the
    // key cannot meet those built from stored rules.
    std::string rule_key(const model::HostId& via, model::ForwardKind kind, std::uint16_t port)
    {
        return Key().text(via.uuid.row_text()).number(std::uint64_t(kind)).number(port).done();
    }

    // Covers what the connection points at; display name, group and secrets stay out, so a change
    // in those still leads to a match. Host is compared loosely, the other texts exactly.
    std::optional<std::string> database_key(const model::Database& d)
    {
        return Key()
            .number(std::uint64_t(d.engine))
            .text(name_key(d.host))
            .number(d.port)
            .text(d.database)
            .text(d.user)
            .text(d.file)
            .text(d.bucket)
            .done();
    }

    // The fingerprint is left out on purpose of matching: a changed fingerprint for the same host
    // and port must show up as a conflict, not as an unrelated new record.
    std::string known_host_key(const model::KnownHost& k)
    {
        return Key().text(name_key(k.host)).number(k.port).done();
    }

    // Uses the highest position rather than the list's size, because positions may have gaps and
    // the list need not be sorted: 0, 4, 2 gives 5, where the size would give 3 and land among
    // existing records. An empty list starts at 0.
    template <typename T> std::int64_t next_position(const std::vector<T>& list)
    {
        if (list.empty())
            return 0;
        std::int64_t top = list.front().position;
        for (const auto& item : list)
            top = std::max(top, item.position);
        return top + 1;
    }

    // Returns a copy of the mapped id, or nothing for an unknown one. Unlike operator[], it adds
    // no entry to the map.
    template <typename IdT, typename Map> std::optional<IdT> lookup(const Map& map, const IdT& id)
    {
        if (auto it = map.find(id); it != map.end())
            return it->second;
        return std::nullopt;
    }

    /// Ids taken by inserts of one kind in this call. A transfer that carries two records of
    /// one kind under one id would otherwise make the second insert fail the whole import;
    /// the second gets a fresh id instead.
    template <typename IdT> struct Fresh {
        // Holds ids claimed during this planning run, not those of the vault. An incoming id that
        // the vault already has is caught by the id match before the record can be placed as new.
        std::unordered_set<IdT> taken;
        // The first claim of an id gets it unchanged; a second claim of the same id gets a random
        // one, which is recorded as well. Callers must store the returned id, not the wanted one.
        IdT claim(const IdT& wanted)
        {
            if (taken.insert(wanted).second)
                return wanted;
            IdT id = IdT::new_v4();
            taken.insert(id);
            return id;
        }
    };

    // New and Copy both lead to an insert. Copy is for a record that matched but is kept beside
    // the stored one, so it gets a fresh id and a copy name and is counted separately.
    enum class Place : std::uint8_t { New, Copy, Replace, Skip };
    template <typename IdT> struct Placement {
        Place place = Place::New;
        // The id that references to the incoming record will be rewritten to. It is set for Skip
        // too, where it names the vault's record, so that other imported records can still point
        // there.
        IdT id;
        std::size_t existing = 0; // the matched vault record, for Replace
    };

    // Holds the state of one planning run. The vault data and the transfer are held by reference
    // and must outlive it. The plan functions append to merge and report and rely on the maps
    // filled by earlier ones, so call run once on a fresh object rather than the steps on their
    // own.
    struct Planner {
        const tarvo_core::model::VaultData& vault;
        const Transfer& in;
        ConflictChoice answer;
        Merge merge;
        MergeReport report;

        // This and the four maps below lead from an incoming id to the id used in the vault. When
        // two incoming records of a kind share an id, the later one overwrites the entry, and
        // references follow it.
        std::unordered_map<model::GroupId, model::GroupId> groups;
        std::unordered_map<model::KeyId, model::KeyId> keys;
        std::unordered_map<model::CredentialId, model::CredentialId> credentials;
        std::unordered_map<model::HostId, model::HostId> hosts;
        std::unordered_map<model::SnippetId, model::SnippetId> snippets;
        std::unordered_set<model::HostId> vault_hosts;
        // Runs parallel to the incoming hosts by position, not by id, so that two hosts under one
        // id each keep their own placement. The snippet list below works the same way.
        std::vector<Placement<model::HostId>> host_places;
        std::vector<Placement<model::SnippetId>> snippet_places;

        // Resolves incoming groups alone. Unlike host, it does not fall back to a group of the
        // vault, so a reference to a group that the transfer does not carry becomes no group.
        std::optional<model::GroupId> group(const std::optional<model::GroupId>& id) const
        {
            return id ? lookup(groups, *id) : std::nullopt;
        }

        /// A host reference: the imported host's new id, else a host of the vault unchanged.
        std::optional<model::HostId> host(const model::HostId& id) const
        {
            if (auto mapped = lookup(hosts, id))
                return mapped;
            if (vault_hosts.contains(id))
                return id;
            return std::nullopt;
        }

        // Keeps the order, which matters for a chain, and drops hosts that cannot be resolved, so
        // the result may be shorter than the input or empty.
        std::vector<model::HostId> host_list(const std::vector<model::HostId>& ids) const
        {
            std::vector<model::HostId> out;
            out.reserve(ids.size());
            for (const auto& id : ids) {
                if (auto mapped = host(id))
                    out.push_back(*mapped);
            }
            return out;
        }

        // The order follows the references. Groups come first because the later kinds name them,
        // keys come before the credentials that use them, and both come before hosts. Hosts and
        // snippets name each other (startup snippet, targets), so the ids of both are settled by
        // the place functions before either is built. Rules and databases then need the host ids.
        void run()
        {
            // Must be filled before the first call of host, which falls back to this set for hosts
            // that are not part of the transfer.
            for (const auto& h : vault.hosts)
                vault_hosts.insert(h.id);
            plan_groups();
            plan_keys();
            plan_credentials();
            place_hosts();
            place_snippets();
            plan_hosts();
            plan_snippets();
            plan_rules();
            plan_databases();
            plan_known_hosts();
        }

        // A matching group is reused as it stands, whatever the conflict answer, and is not
        // counted in the report. Its name and colour are not updated; the match serves to redirect
        // the references of the other records.
        void plan_groups()
        {
            Index<model::GroupId> index;
            for (std::size_t i = 0; i < vault.groups.size(); ++i)
                index.add(vault.groups[i].id, group_key(vault.groups[i]), i);
            std::int64_t position = next_position(vault.groups);
            Fresh<model::GroupId> fresh;
            for (const auto& g : in.groups) {
                if (auto at = index.find(g.id, group_key(g))) {
                    // The stored id may differ from the incoming one when the names matched, so it
                    // is this entry that moves the members into the vault's group.
                    groups[g.id] = vault.groups[*at].id;
                    continue;
                }
                model::Group added { fresh.claim(g.id), g.name, g.color, position++ };
                groups[g.id] = added.id;
                merge.insert.groups.push_back(std::move(added));
                ++report.added;
            }
        }

        // Keys have no copy: with KeepBoth a match is skipped just as with Skip, and the records
        // that use the incoming key are pointed at the stored one.
        void plan_keys()
        {
            Index<model::KeyId> index;
            for (std::size_t i = 0; i < vault.ssh_keys.size(); ++i)
                index.add(vault.ssh_keys[i].id, ssh_key_key(vault.ssh_keys[i]), i);
            Fresh<model::KeyId> fresh;
            for (const auto& k : in.keys) {
                model::SshKey key = k;
                key.group = group(k.group);
                if (auto at = index.find(k.id, ssh_key_key(k))) {
                    const model::SshKey& stored = vault.ssh_keys[*at];
                    // Recorded before the answer is looked at, since credentials and hosts need
                    // the mapping for a skipped key as well.
                    keys[k.id] = stored.id;
                    if (answer != ConflictChoice::Replace) {
                        ++report.skipped;
                        continue;
                    }
                    key.id = stored.id;
                    // An export without secrets carries empty private keys, and replacing with one
                    // would erase the stored key. The passphrase is taken over along with it
                    // because it belongs to that private key, even if the incoming record has one
                    // of its own.
                    if (k.private_key.empty()) {
                        key.private_key = stored.private_key;
                        key.passphrase = stored.passphrase;
                    }
                    merge.update.keys.push_back(std::move(key));
                    ++report.updated;
                    continue;
                }
                key.id = fresh.claim(k.id);
                keys[k.id] = key.id;
                merge.insert.keys.push_back(std::move(key));
                ++report.added;
            }
        }

        // Follows the same course as the keys: KeepBoth acts like Skip on a match, and the mapping
        // is recorded in either case. It must run after plan_keys, whose map it reads.
        void plan_credentials()
        {
            Index<model::CredentialId> index;
            for (std::size_t i = 0; i < vault.credentials.size(); ++i)
                index.add(vault.credentials[i].id, credential_key(vault.credentials[i]), i);
            Fresh<model::CredentialId> fresh;
            for (const auto& c : in.credentials) {
                model::Credential credential = c;
                // A key that did not come with the transfer cannot be referred to, so the secret
                // turns into a password without a value. For a new credential that is what gets
                // inserted; for a replaced one the check further down brings back the stored
                // secret.
                if (const auto* key = std::get_if<model::CredentialSecret::Key>(&c.secret.value)) {
                    if (auto mapped = lookup(keys, key->key))
                        credential.secret.value = model::CredentialSecret::Key { *mapped };
                    else
                        credential.secret.value = model::CredentialSecret::Password {};
                }
                if (auto at = index.find(c.id, credential_key(c))) {
                    const model::Credential& stored = vault.credentials[*at];
                    credentials[c.id] = stored.id;
                    if (answer != ConflictChoice::Replace) {
                        ++report.skipped;
                        continue;
                    }
                    credential.id = stored.id;
                    const auto* password
                        = std::get_if<model::CredentialSecret::Password>(&credential.secret.value);
                    // Covers both a password left out of the export and a key reference lost
                    // above. The stored secret is kept whole, so a credential that uses a key in
                    // the vault goes on using it.
                    if (password != nullptr && !password->password)
                        credential.secret = stored.secret;
                    merge.update.credentials.push_back(std::move(credential));
                    ++report.updated;
                    continue;
                }
                credential.id = fresh.claim(c.id);
                credentials[c.id] = credential.id;
                merge.insert.credentials.push_back(std::move(credential));
                ++report.added;
            }
        }

        // Decides the id and fate of each incoming host without building it. Chains can name hosts
        // that come later in the list, so the whole map has to exist before plan_hosts resolves
        // the first reference.
        void place_hosts()
        {
            Index<model::HostId> index;
            for (std::size_t i = 0; i < vault.hosts.size(); ++i)
                index.add(vault.hosts[i].id, host_key(vault.hosts[i]), i);
            Fresh<model::HostId> fresh;
            for (const auto& h : in.hosts) {
                Placement<model::HostId> p;
                if (auto at = index.find(h.id, host_key(h))) {
                    p.existing = *at;
                    switch (answer) {
                    case ConflictChoice::KeepBoth:
                        p = { Place::Copy, fresh.claim(model::HostId::new_v4()), *at };
                        break;
                    case ConflictChoice::Replace:
                        p = { Place::Replace, vault.hosts[*at].id, *at };
                        break;
                    case ConflictChoice::Skip:
                        p = { Place::Skip, vault.hosts[*at].id, *at };
                        break;
                    }
                } else {
                    p = { Place::New, fresh.claim(h.id), 0 };
                }
                // For Skip and Replace this is the vault's id, for Copy the new one. Chains,
                // targets, rules and databases that name the incoming host therefore follow it to
                // whichever record it ended up as.
                hosts[h.id] = p.id;
                host_places.push_back(p);
            }
        }

        // Does without Index because the two tests mean different things here: the same name and
        // script is a duplicate, while the same id with other content is a conflict. A snippet
        // that merely shares its name with a stored one is new.
        void place_snippets()
        {
            std::unordered_map<model::SnippetId, std::size_t> by_id;
            std::unordered_map<std::string, std::size_t> identical;
            for (std::size_t i = 0; i < vault.snippets.size(); ++i) {
                const auto& s = vault.snippets[i];
                by_id.emplace(s.id, i);
                identical.emplace(Key().text(name_key(s.name)).text(s.script).done(), i);
            }
            Fresh<model::SnippetId> fresh;
            for (const auto& s : in.snippets) {
                Placement<model::SnippetId> p;
                auto same = identical.find(Key().text(name_key(s.name)).text(s.script).done());
                auto id = by_id.find(s.id);
                // Checked before the id, and whatever the answer: with KeepBoth, an identical
                // snippet would otherwise be copied again on every import of the same file.
                if (same != identical.end()) {
                    p = { Place::Skip, vault.snippets[same->second].id, same->second };
                } else if (id != by_id.end()) {
                    switch (answer) {
                    case ConflictChoice::KeepBoth:
                        p = { Place::Copy, fresh.claim(model::SnippetId::new_v4()), id->second };
                        break;
                    case ConflictChoice::Replace:
                        // The match was by id, so the incoming id already is the vault's.
                        p = { Place::Replace, s.id, id->second };
                        break;
                    case ConflictChoice::Skip:
                        p = { Place::Skip, s.id, id->second };
                        break;
                    }
                } else {
                    p = { Place::New, fresh.claim(s.id), 0 };
                }
                snippets[s.id] = p.id;
                snippet_places.push_back(p);
            }
        }

        // Chooses the login of a host being replaced, so that details missing from the transfer do
        // not erase what the vault has. It needs both forms: a resolved None can mean that the
        // import asked for none, which is honoured, or that its key could not be mapped, which
        // keeps the stored login.
        model::HostAuth replaced_auth(const model::HostAuth& imported,
            const model::HostAuth& resolved, const model::Host& stored)
        {
            if (std::holds_alternative<model::HostAuth::None>(resolved.value)) {
                if (std::holds_alternative<model::HostAuth::Key>(imported.value))
                    return stored.auth; // its key did not come with the transfer
                return resolved;
            }
            if (const auto* password = std::get_if<model::HostAuth::Password>(&resolved.value)) {
                // Without a password of its own, the incoming login takes the one stored on the
                // host, while the credential still comes from the import. If the stored host logs
                // in some other way, there is nothing to take over and the resolved login is used
                // as it is.
                if (!password->inline_) {
                    if (const auto* own
                        = std::get_if<model::HostAuth::Password>(&stored.auth.value))
                        return model::HostAuth { model::HostAuth::Password {
                            password->credential, own->inline_ } };
                }
            }
            return resolved;
        }

        // Rewrites key and credential ids to the vault's. An unmapped key leaves no login at all;
        // an unmapped credential is dropped while the host's own password stays. Other kinds pass
        // through unchanged.
        model::HostAuth resolve_auth(const model::HostAuth& auth) const
        {
            if (const auto* key = std::get_if<model::HostAuth::Key>(&auth.value)) {
                if (auto mapped = lookup(keys, key->key))
                    return model::HostAuth { model::HostAuth::Key { *mapped } };
                return model::HostAuth { model::HostAuth::None {} };
            }
            if (const auto* password = std::get_if<model::HostAuth::Password>(&auth.value)) {
                model::HostAuth::Password out = *password;
                out.credential = password->credential ? lookup(credentials, *password->credential)
                                                      : std::nullopt;
                return model::HostAuth { out };
            }
            return auth;
        }

        // Builds the host rows from the placements, with references resolved through the finished
        // maps. Each incoming host raises exactly one counter: added, copied, updated or skipped.
        void plan_hosts()
        {
            // Names handed to copy_name: those of the vault's hosts plus the copies made so far,
            // so that a second copy is named with the first in view.
            std::vector<std::string> taken;
            taken.reserve(vault.hosts.size());
            for (const auto& h : vault.hosts)
                taken.push_back(h.name);
            // One counter serves new hosts and copies, which keeps them in the transfer's order
            // behind the stored ones. With a highest stored position of 7 they get 8, 9 and so on;
            // skipped and replaced hosts use up no number.
            std::int64_t position = next_position(vault.hosts);
            for (std::size_t i = 0; i < in.hosts.size(); ++i) {
                const model::Host& h = in.hosts[i];
                const auto& p = host_places[i];
                if (p.place == Place::Skip) {
                    ++report.skipped;
                    continue;
                }
                model::Host host = h;
                host.id = p.id;
                host.auth = resolve_auth(h.auth);
                host.group = group(h.group);
                host.chain = host_list(h.chain);
                host.startup_snippet
                    = h.startup_snippet ? lookup(snippets, *h.startup_snippet) : std::nullopt;
                switch (p.place) {
                case Place::New:
                    host.position = position++;
                    merge.insert.hosts.push_back(std::move(host));
                    ++report.added;
                    break;
                case Place::Copy:
                    host.name = model::copy_name(h.name, taken);
                    taken.push_back(host.name);
                    host.position = position++;
                    merge.insert.hosts.push_back(std::move(host));
                    ++report.copied;
                    break;
                case Place::Replace: {
                    const model::Host& stored = vault.hosts[p.existing];
                    // A replaced host keeps its place in the vault's list; the position in the
                    // transfer belongs to another list.
                    host.position = stored.position;
                    host.auth = replaced_auth(h.auth, host.auth, stored);
                    merge.update.hosts.push_back(std::move(host));
                    ++report.updated;
                    break;
                }
                // Already handled by the check above; listed so that the switch names every Place.
                case Place::Skip:
                    break;
                }
            }
        }

        // Works like plan_hosts but without positions. Targets can be resolved to new, copied and
        // existing hosts alike, because place_hosts has settled their ids.
        void plan_snippets()
        {
            std::vector<std::string> taken;
            taken.reserve(vault.snippets.size());
            for (const auto& s : vault.snippets)
                taken.push_back(s.name);
            for (std::size_t i = 0; i < in.snippets.size(); ++i) {
                const model::Snippet& s = in.snippets[i];
                const auto& p = snippet_places[i];
                if (p.place == Place::Skip) {
                    ++report.skipped;
                    continue;
                }
                model::Snippet snippet = s;
                snippet.id = p.id;
                snippet.targets = host_list(s.targets);
                snippet.group = group(s.group);
                switch (p.place) {
                case Place::New:
                    merge.insert.snippets.push_back(std::move(snippet));
                    ++report.added;
                    break;
                case Place::Copy:
                    snippet.name = model::copy_name(s.name, taken);
                    taken.push_back(snippet.name);
                    merge.insert.snippets.push_back(std::move(snippet));
                    ++report.copied;
                    break;
                case Place::Replace:
                    merge.update.snippets.push_back(std::move(snippet));
                    ++report.updated;
                    break;
                case Place::Skip:
                    break;
                }
            }
        }

        // Imports a rule only if its host was not skipped and can be found. Rules compare by the
        // mapped host, so for a host that matched the vault by address under another id, its rules
        // still meet the stored ones.
        void plan_rules()
        {
            // Holds incoming ids. The hosts map gives a skipped host the vault's id, so without
            // this set its rules would be attached to a host the user chose to leave alone.
            std::unordered_set<model::HostId> skipped_hosts;
            for (std::size_t i = 0; i < in.hosts.size(); ++i) {
                if (host_places[i].place == Place::Skip)
                    skipped_hosts.insert(in.hosts[i].id);
            }
            Index<model::ForwardId> index;
            for (std::size_t i = 0; i < vault.forward_rules.size(); ++i) {
                const auto& r = vault.forward_rules[i];
                index.add(r.id, rule_key(r.via_host, r.kind, r.listen_port), i);
            }
            std::int64_t position = next_position(vault.forward_rules);
            Fresh<model::ForwardId> fresh;
            for (const auto& r : in.forward_rules) {
                // Stays empty for a skipped host and for one found neither in the transfer nor in
                // the vault. A rule cannot do without its host, so it is counted as skipped rather
                // than added with the reference cleared.
                std::optional<model::HostId> via;
                if (!skipped_hosts.contains(r.via_host))
                    via = host(r.via_host);
                if (!via) {
                    ++report.skipped;
                    continue;
                }
                model::ForwardRule rule = r;
                rule.via_host = *via;
                // For a copied host the content key holds the new host id and meets no stored
                // rule, but the rule's own id can still match. KeepBoth then gives the rule a new
                // id too and counts it as copied.
                auto at = index.find(r.id, rule_key(*via, r.kind, r.listen_port));
                if (!at) {
                    rule.id = fresh.claim(r.id);
                    rule.position = position++;
                    merge.insert.forward_rules.push_back(std::move(rule));
                    ++report.added;
                    continue;
                }
                switch (answer) {
                case ConflictChoice::KeepBoth:
                    rule.id = fresh.claim(model::ForwardId::new_v4());
                    rule.position = position++;
                    merge.insert.forward_rules.push_back(std::move(rule));
                    ++report.copied;
                    break;
                case ConflictChoice::Replace:
                    rule.id = vault.forward_rules[*at].id;
                    // Position and id both come from the stored rule, so replacing does not
                    // reorder the list.
                    rule.position = vault.forward_rules[*at].position;
                    merge.update.forward_rules.push_back(std::move(rule));
                    ++report.updated;
                    break;
                case ConflictChoice::Skip:
                    ++report.skipped;
                    break;
                }
            }
        }

        // Databases offer all three answers on a match, and a copy gets a new id, a copy name and
        // a position at the end.
        void plan_databases()
        {
            Index<model::DatabaseId> index;
            std::vector<std::string> taken;
            taken.reserve(vault.databases.size());
            for (std::size_t i = 0; i < vault.databases.size(); ++i) {
                index.add(vault.databases[i].id, database_key(vault.databases[i]), i);
                taken.push_back(vault.databases[i].name);
            }
            std::int64_t position = next_position(vault.databases);
            Fresh<model::DatabaseId> fresh;
            for (const auto& d : in.databases) {
                model::Database database = d;
                database.group = group(d.group);
                // A tunnel host that cannot be resolved is dropped and the database is kept, in
                // contrast to a rule, which is skipped in that case.
                database.via = d.via ? host(*d.via) : std::nullopt;
                auto at = index.find(d.id, database_key(d));
                if (!at) {
                    database.id = fresh.claim(d.id);
                    database.position = position++;
                    merge.insert.databases.push_back(std::move(database));
                    ++report.added;
                    continue;
                }
                const model::Database& stored = vault.databases[*at];
                switch (answer) {
                case ConflictChoice::KeepBoth:
                    database.id = fresh.claim(model::DatabaseId::new_v4());
                    database.name = model::copy_name(d.name, taken);
                    taken.push_back(database.name);
                    database.position = position++;
                    merge.insert.databases.push_back(std::move(database));
                    ++report.copied;
                    break;
                case ConflictChoice::Replace:
                    database.id = stored.id;
                    database.position = stored.position;
                    // Each of the three secrets is checked on its own: a transfer with a new
                    // password but an empty token replaces the first and keeps the stored second.
                    if (database.password.empty())
                        database.password = stored.password;
                    if (database.token.empty())
                        database.token = stored.token;
                    if (database.secret_access_key.empty())
                        database.secret_access_key = stored.secret_access_key;
                    merge.update.databases.push_back(std::move(database));
                    ++report.updated;
                    break;
                case ConflictChoice::Skip:
                    ++report.skipped;
                    break;
                }
            }
        }

        // Known hosts are matched by host and port and have no copy, so KeepBoth leaves the stored
        // record in place just as Skip does.
        void plan_known_hosts()
        {
            std::unordered_map<std::string, std::size_t> index;
            for (std::size_t i = 0; i < vault.known_hosts.size(); ++i)
                index.emplace(known_host_key(vault.known_hosts[i]), i);
            for (const auto& k : in.known_hosts) {
                auto at = index.find(known_host_key(k));
                if (at == index.end()) {
                    merge.insert.known_hosts.push_back(k);
                    ++report.added;
                    continue;
                }
                const model::KnownHost& stored = vault.known_hosts[at->second];
                // The same fingerprint means there is nothing to do; the record is not counted, so
                // the totals can be lower than the number of incoming records.
                if (stored.fingerprint == k.fingerprint)
                    continue;
                // A changed fingerprint takes the place of the stored one only on an explicit
                // Replace. The two lists are filled together, so that equal positions pair the new
                // record with the old one to delete.
                if (answer == ConflictChoice::Replace) {
                    merge.replace_known_hosts.push_back(k);
                    merge.replaced_known_hosts.push_back(stored);
                    ++report.updated;
                } else {
                    ++report.skipped;
                }
            }
        }
    };

} // namespace

// Uses the same form as the matching of groups, so " Work" and "work" are the same name here as
// well.
bool same_name(std::string_view a, std::string_view b)
{
    return name_key(a) == name_key(b);
}

// Changes neither argument and touches no vault; the result has to be passed to apply to take
// effect. Ids for copies are random, so two plans of the same input can differ in them.
std::pair<Merge, MergeReport> plan(const tarvo_core::model::VaultData& existing,
    const Transfer& imported, ConflictChoice on_conflict)
{
    // The empty braces stand for merge, report, the five id maps, the host set and the two
    // placement lists, in the order of declaration. A member added to Planner has to be fitted in
    // here.
    Planner planner { existing, imported, on_conflict, {}, {}, {}, {}, {}, {}, {}, {}, {}, {} };
    planner.merge.insert.schema = 0;
    planner.merge.update.schema = 0;
    planner.run();
    return { std::move(planner.merge), planner.report };
}

namespace {

    using tarvo_core::vault::VaultError;
    template <typename T> using VResult = tarvo_base::Result<T, VaultError>;

    VResult<void> statement(tarvo_core::vault::Vault& vault, const char* sql)
    {
        return vault.read([&](sqlite3* db) { return tarvo_core::vault::exec(db, sql); });
    }

    // Deletes by all four values, so another key recorded for the same host and port stays.
    VResult<void> remove_known_host(tarvo_core::vault::Vault& vault, const model::KnownHost& k)
    {
        model::SqlValue values[]
            = { k.host, std::int64_t { k.port }, k.fingerprint, model::opt_value(k.key_type) };
        return vault.read([&](sqlite3* db) -> VResult<void> {
            // In SQL, NULL = NULL is not true, so a plain comparison would miss a record without a
            // key type. COALESCE turns both sides into '' first, which also makes a missing type
            // equal to an empty one.
            TRY(model::run_statement(db,
                "DELETE FROM known_hosts WHERE host=?1 AND port=?2 AND fingerprint=?3 AND"
                " COALESCE(key_type,'') = COALESCE(?4,'')",
                values));
            return {};
        });
    }

    // Writes rows so that groups, keys and credentials are there before the hosts that name them,
    // and hosts before rules and databases. Within a kind, inserts precede updates: a replaced
    // host may have a newly added one in its chain. It stops at the first error and leaves the
    // rows written so far for apply to undo.
    VResult<void> write_all(tarvo_core::vault::Vault& vault, const Merge& merge)
    {
        const Transfer& in = merge.insert;
        const Transfer& up = merge.update;
        for (const auto& g : in.groups)
            TRY(model::insert_group(vault, g));
        for (const auto& k : in.keys)
            TRY(model::insert_ssh_key(vault, k));
        for (const auto& k : up.keys)
            TRY(model::update_ssh_key(vault, k));
        for (const auto& c : in.credentials)
            TRY(model::insert_credential(vault, c));
        for (const auto& c : up.credentials)
            TRY(model::update_credential(vault, c));
        for (const auto& h : in.hosts)
            TRY(model::insert_host(vault, h));
        for (const auto& h : up.hosts)
            TRY(model::update_host(vault, h));
        for (const auto& r : in.forward_rules)
            TRY(model::insert_forward_rule(vault, r));
        for (const auto& r : up.forward_rules)
            TRY(model::update_forward_rule(vault, r));
        for (const auto& s : in.snippets)
            TRY(model::insert_snippet(vault, s));
        for (const auto& s : up.snippets)
            TRY(model::update_snippet(vault, s));
        for (const auto& k : in.known_hosts)
            TRY(model::insert_known_host(vault, k));
        // Goes through the two lists in step, removing the old record before its successor is
        // inserted. The bounds check covers a Merge whose second list is shorter: the new record
        // is then inserted without a removal.
        for (std::size_t i = 0; i < merge.replace_known_hosts.size(); ++i) {
            if (i < merge.replaced_known_hosts.size())
                TRY(remove_known_host(vault, merge.replaced_known_hosts[i]));
            TRY(model::insert_known_host(vault, merge.replace_known_hosts[i]));
        }
        for (const auto& d : in.databases)
            TRY(model::insert_database(vault, d));
        for (const auto& d : up.databases)
            TRY(model::update_database(vault, d));
        return {};
    }

} // namespace

// Writes all of the merge or none of it. The batch gathers the many row writes into a single save,
// and the savepoint inside it makes them undoable as a unit.
VResult<void> apply(tarvo_core::vault::Vault& vault, const Merge& merge)
{
    return vault.batch([&]() -> VResult<void> {
        TRY(statement(vault, "SAVEPOINT vault_merge"));
        auto written = write_all(vault, merge);
        // ROLLBACK TO undoes the rows but leaves the savepoint open in SQLite, so RELEASE has to
        // follow to close it. The results of both are ignored so that the caller gets the error
        // that caused the failure.
        if (!written) {
            // Undo every row of this merge; the closing save then writes the vault as it was.
            (void)statement(vault, "ROLLBACK TO vault_merge");
            (void)statement(vault, "RELEASE vault_merge");
            return written;
        }
        TRY(statement(vault, "RELEASE vault_merge"));
        return {};
    });
}

} // namespace tarvo_core::vault::merge
