/*
 * Builds the saved-database list: filters by group and search text, then sorts what is left into
 * titled sections by engine category or by group. The search looks through the same subtitle text
 * that subtitle() builds, so a change to that text also changes what a search finds.
 */
#include "tarvo-base/text.hpp"
#include "tarvo-state/databases/databases.hpp"

#include <algorithm>

namespace tarvo_state::databases {

using tarvo_core::model::AwsAuth;
using tarvo_core::model::S3Provider;

std::size_t SectionKeyHash::operator()(const SectionKey& k) const
{
    // The variant's index goes in first so that a group and a category start from different
    // values; an ungrouped key has index 0 and hashes to 0.
    std::size_t h = k.key.index() * 1315423911u;
    if (const auto* g = std::get_if<GroupId>(&k.key))
        for (auto b : g->uuid.bytes)
            h = h * 131 + b;
    if (const auto* c = std::get_if<Category>(&k.key))
        h += static_cast<std::size_t>(*c) + 1;
    return h;
}

// Builds a one-line summary from the fields that matter for the access kind. A PostgreSQL entry
// with user "postgres", host "localhost", port 0 and database "shop" gives
// "postgres@localhost:5432/shop".
std::string subtitle(const Database& db)
{
    switch (engine(db.engine).access) {
    case Access::Host: {
        std::string out = db.user.empty() ? "" : db.user + "@";
        out += db.host + ":" + std::to_string(port(db.port, db.engine));
        if (!db.database.empty())
            out += "/" + db.database;
        return out;
    }
    case Access::File:
        return db.file.empty() ? "No file chosen" : db.file;
    case Access::Url: {
        std::string_view url = db.url;
        // The loop strips the nine-character prefix as often as it is repeated; a URL with nothing
        // after it shows the bare scheme.
        while (url.starts_with("libsql://"))
            url.remove_prefix(9);
        return url.empty() ? "libsql://" : std::string(url);
    }
    case Access::Aws:
        if (db.aws_auth == AwsAuth::Profile && !db.profile.empty())
            return db.region + " \xC2\xB7 " + db.profile;
        return db.region;
    case Access::ObjectStore: {
        const char* provider = db.provider == S3Provider::Aws ? "Amazon S3"
            : db.provider == S3Provider::Minio                ? "MinIO"
                                                              : "Cloudflare R2";
        return (db.bucket.empty() ? std::string("All buckets") : db.bucket) + " \xC2\xB7 "
            + provider;
    }
    }
    return {};
}

bool matches(
    const Database& db, std::string_view search, const std::optional<std::string>& host_name)
{
    std::string q = tarvo_base::text::lower(tarvo_base::text::trim(search));
    if (q.empty())
        return true;
    // The host name takes part too, so a search for a tunnel host finds the databases reached
    // through it.
    std::string hay = tarvo_base::text::lower(
        db.name + " " + subtitle(db) + " " + engine(db.engine).name + " " + host_name.value_or(""));
    return hay.find(q) != std::string::npos;
}

std::vector<const Database*> shown(const std::vector<Database>& databases,
    const std::vector<GroupId>& group_filter, std::string_view search,
    const HostNameLookup& host_name)
{
    // The pointers refer to elements of `databases`, which must outlive the result and stay
    // unchanged while it is used.
    std::vector<const Database*> out;
    for (const auto& db : databases) {
        // An empty filter lets everything through; once a filter is set, databases without a group
        // drop out.
        if (!group_filter.empty()
            && (!db.group
                || std::find(group_filter.begin(), group_filter.end(), *db.group)
                    == group_filter.end()))
            continue;
        std::optional<std::string> name;
        // The lookup runs only for databases that go through a host, and an empty function is
        // allowed.
        if (db.via && host_name)
            name = host_name(*db.via);
        if (matches(db, search, name))
            out.push_back(&db);
    }
    return out;
}

std::vector<DbSection> sections(const std::vector<Database>& databases,
    const std::vector<Group>& groups, bool by_engine, const std::vector<GroupId>& group_filter,
    std::string_view search, const HostNameLookup& host_name)
{
    auto list = shown(databases, group_filter, search, host_name);
    if (list.empty())
        return {};
    // All possible sections are laid out first, in display order, then filled and the empty ones
    // removed, so the order never depends on the databases.
    std::vector<DbSection> candidates;
    if (by_engine) {
        for (auto c : { Category::Relational, Category::Document, Category::KeyValue,
                 Category::TimeSeries, Category::ObjectStorage })
            candidates.push_back({ category_label(c), category_color(c), {}, { c } });
    } else {
        for (const auto& g : groups)
            candidates.push_back({ g.name, g.color, {}, { g.id } });
        candidates.push_back({ "No group", "#5f6a77", {}, { SectionKey::Ungrouped {} } });
    }
    auto known = [&](const GroupId& id) {
        return std::any_of(
            groups.begin(), groups.end(), [&](const Group& g) { return g.id == id; });
    };
    // Walking the filtered list once per section keeps the ids in the order of `databases`.
    for (auto& section : candidates) {
        for (const Database* db : list) {
            bool belongs = false;
            if (const auto* c = std::get_if<Category>(&section.key.key))
                belongs = engine(db->engine).category == *c;
            else if (const auto* g = std::get_if<GroupId>(&section.key.key))
                belongs = db->group && *db->group == *g && known(*g);
            else
                belongs = !db->group || !known(*db->group);
            if (belongs)
                section.ids.push_back(db->id);
        }
    }
    std::erase_if(candidates, [](const DbSection& s) { return s.ids.empty(); });
    return candidates;
}

} // namespace tarvo_state::databases
