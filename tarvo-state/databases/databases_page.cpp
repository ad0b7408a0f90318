/*
 * Converts a connection record to form text and back, and derives the strings, counts and
 * orderings shown around it. A load runs form_texts and load_placeholders, shown_inputs picks the
 * inputs for the engine, and read_form puts the typed text back into a record. plan_save then
 * normalises that draft and compares it with the saved ones. The engine's Access kind steers the
 * visible inputs, the save and the address preview, while find_host resolves the record's SSH host
 * for the preview, the labels and the name lookup. No state is kept between calls, so results
 * depend on the arguments alone.
 */
#include "tarvo-state/databases/databases_page.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-db/drivers/aws_endpoint.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tarvo_state::databases {

namespace {

    using tarvo_core::model::AwsAuth;
    using tarvo_core::model::DbSsl;
    using tarvo_core::model::S3Provider;
    using F = FormInput;

    // The UTF-8 bytes are written as escapes so they do not depend on the source encoding. The
    // space after the last escape also ends it; a hex digit there would be read as part of the
    // escape.
    constexpr std::string_view ARROW = " \xE2\x86\x92 "; // " → "
    constexpr std::string_view DOT = " \xC2\xB7 "; // " · "

    std::string trimmed(std::string_view s)
    {
        return std::string(tarvo_base::text::trim(s));
    }

    // Returns a pointer into hosts, valid while that vector is neither changed nor destroyed. An
    // unset id and an id that matches no saved host both give null, so callers treat a deleted
    // host like a direct connection.
    const Host* find_host(const std::vector<Host>& hosts, const std::optional<HostId>& id)
    {
        if (!id)
            return nullptr;
        for (const auto& h : hosts)
            if (h.id == *id)
                return &h;
        return nullptr;
    }

    std::string tls_suffix(const Database& r)
    {
        if (r.ssl == DbSsl::Disable)
            return {};
        // These two engines spell the mode out. Disable has already returned, so whatever is
        // neither Prefer nor Require shows as verify-full.
        if (r.engine == DbEngine::Postgres || r.engine == DbEngine::Redshift) {
            const char* mode = r.ssl == DbSsl::Prefer ? "prefer"
                : r.ssl == DbSsl::Require             ? "require"
                                                      : "verify-full";
            return std::string("?sslmode=") + mode;
        }
        // The other engines have a single on/off marker here, so Prefer, which does not insist on
        // TLS, shows nothing and the stricter modes show the same suffix.
        return r.ssl == DbSsl::Prefer ? std::string() : std::string("?tls=true");
    }

} // namespace

std::string_view creation_placeholder(FormInput input)
{
    switch (input) {
    case F::Name:
        return "Label";
    case F::Host:
        return "Host";
    case F::Port:
        return "Port";
    case F::Database:
        return "Database";
    case F::User:
        return "Username";
    case F::Password:
        return "Password";
    case F::File:
        return "Path to .db or .sqlite file";
    case F::Url:
        return URL_EXAMPLE;
    case F::Token:
        return "Auth token";
    case F::Region:
        return "Region, e.g. eu-central-1";
    case F::Profile:
        return "Profile from ~/.aws/config";
    case F::AccessKeyId:
        return "Access key ID";
    case F::SecretAccessKey:
        return "Secret access key";
    case F::Endpoint:
        return MINIO_EXAMPLE;
    case F::Bucket:
        return "Bucket (optional, lists all if empty)";
    case F::LogGroup:
        return "Log group prefix, e.g. /aws/lambda/";
    }
    // Reached only by a value outside the enumerators. Without a default label the compiler can
    // warn when a new input lacks a case.
    return {};
}

bool is_secret(FormInput input)
{
    return input == F::Password || input == F::Token || input == F::SecretAccessKey;
}

FormTexts form_texts(const Database& r)
{
    FormTexts t;
    t[F::Name] = r.name;
    t[F::Host] = r.host;
    // Port 0 stands for "not set". It becomes empty text so that the placeholder shows instead of
    // a literal 0, and form_port turns empty text back into 0.
    t[F::Port] = r.port == 0 ? std::string() : std::to_string(r.port);
    t[F::Database] = r.database;
    t[F::User] = r.user;
    t[F::Password] = r.password;
    t[F::File] = r.file;
    t[F::Url] = r.url;
    t[F::Token] = r.token;
    t[F::Region] = r.region;
    t[F::Profile] = r.profile;
    t[F::AccessKeyId] = r.access_key_id;
    t[F::SecretAccessKey] = r.secret_access_key;
    t[F::Endpoint] = r.endpoint;
    t[F::Bucket] = r.bucket;
    t[F::LogGroup] = r.log_group;
    return t;
}

std::uint16_t form_port(std::string_view t)
{
    return tarvo_base::text::parse_port(t).value_or(0);
}

// The record comes in by value so that what has no text input, such as id, group, engine and SSH
// host, passes through untouched. All sixteen texts are copied, hidden inputs included, so they
// should start from form_texts of the same record; a blank FormTexts would wipe the fields the
// form does not show.
Database read_form(Database r, const FormTexts& t)
{
    r.name = t[F::Name];
    // The password stays untrimmed because spaces can be part of it. The name may stay raw here
    // because plan_save trims it.
    r.password = t[F::Password];
    r.port = form_port(t[F::Port]);
    r.host = trimmed(t[F::Host]);
    r.database = trimmed(t[F::Database]);
    r.user = trimmed(t[F::User]);
    r.file = trimmed(t[F::File]);
    r.url = trimmed(t[F::Url]);
    r.token = trimmed(t[F::Token]);
    r.region = trimmed(t[F::Region]);
    r.profile = trimmed(t[F::Profile]);
    r.access_key_id = trimmed(t[F::AccessKeyId]);
    r.secret_access_key = trimmed(t[F::SecretAccessKey]);
    r.endpoint = trimmed(t[F::Endpoint]);
    r.bucket = trimmed(t[F::Bucket]);
    r.log_group = trimmed(t[F::LogGroup]);
    return r;
}

std::string_view endpoint_placeholder(S3Provider provider)
{
    return provider == S3Provider::R2 ? R2_EXAMPLE : MINIO_EXAMPLE;
}

LoadPlaceholders load_placeholders(const Database& r)
{
    const Engine& row = engine(r.engine);
    LoadPlaceholders p;
    // Engines reached by host get "Production " before the engine name; the others get the engine
    // name alone.
    p.name = std::string("Label, e.g. ") + (row.access == Access::Host ? "Production " : "")
        + row.name;
    // A catalogue port of 0 means the engine has no default to suggest, so the generic word is
    // used.
    p.port = row.port == 0 ? std::string("Port") : std::to_string(row.port);
    p.database = row.database_label;
    p.endpoint = std::string(endpoint_placeholder(r.provider));
    return p;
}

std::vector<FormInput> shown_inputs(const Database& r)
{
    std::vector<FormInput> out { F::Name };
    const bool keys = r.aws_auth == AwsAuth::Keys;
    switch (engine(r.engine).access) {
    case Access::Host:
        out.insert(out.end(), { F::Host, F::Port, F::Database, F::User, F::Password });
        break;
    case Access::File:
        out.push_back(F::File);
        break;
    case Access::Url:
        out.insert(out.end(), { F::Url, F::Token });
        break;
    case Access::Aws:
        out.push_back(F::Region);
        if (r.engine == DbEngine::Cloudwatch)
            out.push_back(F::LogGroup);
        if (keys)
            out.insert(out.end(), { F::AccessKeyId, F::SecretAccessKey });
        else
            out.push_back(F::Profile);
        break;
    case Access::ObjectStore:
        // The bucket is added between the two provider checks to fix the order: AWS gives Name,
        // Bucket, Region and the two keys, other providers give Name, Endpoint, Bucket and the two
        // keys. The aws_auth choice plays no part here, so the keys show for either setting.
        if (r.provider != S3Provider::Aws)
            out.push_back(F::Endpoint);
        out.push_back(F::Bucket);
        if (r.provider == S3Provider::Aws)
            out.push_back(F::Region);
        out.insert(out.end(), { F::AccessKeyId, F::SecretAccessKey });
        break;
    }
    return out;
}

SavePlan plan_save(const Database& draft, bool is_new, const std::vector<Database>* saved)
{
    SavePlan plan { draft, is_new, false };
    Database& r = plan.record;
    const auto name = tarvo_base::text::trim(r.name);
    // A separate string is built before r.name is overwritten, so the trimmed text is not read
    // from storage that is being replaced.
    r.name = name.empty() ? default_name(r) : std::string(name);
    const Access access = engine(r.engine).access;
    // An SSH host picked before the engine was switched can linger in the draft. It is cleared
    // before the comparison below, so the leftover alone does not make the record look changed.
    if (access == Access::Url || access == Access::Aws || access == Access::ObjectStore)
        r.via.reset();
    // Without a snapshot there is nothing to compare with and no highest position to find, so the
    // draft keeps its own position and unchanged stays false.
    if (!saved)
        return plan;
    // The comparison has to follow the normalisation and precede the new position. A saved "prod"
    // retyped as " prod " then still counts as unchanged.
    for (const auto& d : *saved)
        if (d.id == r.id && d == r)
            plan.unchanged = true;
    if (is_new && !plan.unchanged) {
        // An optional rather than a start value of 0 keeps negative positions right. Positions 0,
        // 4 and 2 give 5, a lone -3 gives -2, and an empty vault gives 0.
        std::optional<std::int64_t> last;
        for (const auto& d : *saved)
            last = last ? std::max(*last, d.position) : d.position;
        r.position = last ? *last + 1 : 0;
    }
    return plan;
}

std::string saved_notice(std::string_view name)
{
    return fmt::format("Saved {}.", name);
}

std::optional<std::string> through_host(const Database& r, const std::vector<Host>& hosts)
{
    // The engine is checked first because a record can still carry an SSH host from an engine that
    // could tunnel.
    if (!can_tunnel(r.engine))
        return std::nullopt;
    const Host* host = find_host(hosts, r.via);
    return host ? std::optional(host->name) : std::nullopt;
}

std::string test_success(
    std::uint64_t elapsed_ms, std::string_view server, const std::optional<std::string>& through)
{
    std::string out = fmt::format("Connected in {} ms{}{}", elapsed_ms, DOT, server);
    if (through)
        out += fmt::format("{}through {}", DOT, *through);
    return out;
}

AddressPreview address_preview(const Database& r, const std::vector<Host>& hosts)
{
    const Engine& row = engine(r.engine);
    AddressPreview p;
    // Empty fields are replaced by sample text so that the preview reads as a whole address while
    // the form is still being filled in.
    const std::string host = r.host.empty() ? std::string("host") : r.host;
    const std::string port_text = std::to_string(port(r.port, r.engine));
    switch (row.access) {
    case Access::Host:
        // User, database and TLS suffix appear only when set, and the password is left out. User
        // app, host db, port 5432, database shop and Require on PostgreSQL end in
        // "://app@db:5432/shop?sslmode=require".
        p.address = std::string(row.scheme) + "://" + (r.user.empty() ? "" : r.user + "@") + host
            + ":" + port_text + (r.database.empty() ? "" : "/" + r.database) + tls_suffix(r);
        break;
    case Access::File:
        p.address = "sqlite://" + (r.file.empty() ? std::string("path/to/file.db") : r.file);
        break;
    case Access::Url:
        p.address = r.url.empty() ? std::string(URL_EXAMPLE) : r.url;
        break;
    case Access::Aws:
        // The region's public address unless an override or the AWS tools' settings name another.
        if (auto endpoint = tarvo_db::drivers::aws_endpoint_in_use(r))
            p.address = *endpoint;
        else
            p.address = fmt::format("https://{}.{}.amazonaws.com", row.aws_service,
                r.region.empty() ? "us-east-1" : r.region);
        break;
    case Access::ObjectStore:
        if (r.provider == S3Provider::Aws)
            p.address
                = fmt::format("s3://{}  ({})", r.bucket, r.region.empty() ? "us-east-1" : r.region);
        else
            p.address = (r.endpoint.empty() ? std::string("https://endpoint") : r.endpoint)
                + (r.bucket.empty() ? "" : "/" + r.bucket);
        break;
    }
    // The route is filled in only when the SSH host resolves and the engine can tunnel; otherwise
    // it stays unset and the address stands alone.
    const Host* via = find_host(hosts, r.via);
    if (!via || !can_tunnel(r.engine))
        return p;
    // Host engines are shown as a local port forwarded to the database's host and port. The
    // remaining engines that can tunnel show the SSH host as an SFTP source.
    if (row.access == Access::Host)
        p.route = fmt::format("localhost:{}{}{}:{} via {}", local_port(r.port, r.engine), ARROW,
            host, port_text, via->name);
    else
        p.route = "sftp://" + via->name;
    return p;
}

std::vector<GroupId> live_database_filter(
    const std::vector<GroupId>& chosen, const std::vector<Group>& groups)
{
    std::vector<GroupId> out;
    for (const auto& id : chosen)
        if (std::any_of(groups.begin(), groups.end(), [&](const Group& g) { return g.id == id; }))
            out.push_back(id);
    return out;
}

// The pointers refer into groups, so that vector must outlive the result and stay unchanged.
// Connections without a group, or with one no longer in the vault, are counted nowhere, so the
// counts may add up to less than the number of connections.
std::vector<std::pair<const Group*, std::size_t>> database_groups(
    const std::vector<Group>& groups, const std::vector<Database>& databases)
{
    std::vector<std::pair<const Group*, std::size_t>> out;
    for (const auto& g : groups) {
        const auto n = static_cast<std::size_t>(std::count_if(databases.begin(), databases.end(),
            [&](const Database& d) { return d.group == g.id; }));
        if (n > 0)
            out.emplace_back(&g, n);
    }
    return out;
}

std::vector<std::pair<GroupId, std::size_t>> database_filter_rows(const std::vector<Group>& groups,
    const std::vector<Database>& databases, std::string_view query)
{
    // The search text is prepared once and reused for each name. The rows carry copied ids rather
    // than the group pointers, so they do not depend on the lifetime of groups.
    const std::string q = tarvo_base::text::needle(query);
    std::vector<std::pair<GroupId, std::size_t>> out;
    for (const auto& [group, count] : database_groups(groups, databases))
        if (tarvo_base::text::contains_lower(group->name, q))
            out.emplace_back(group->id, count);
    return out;
}

std::string filter_count_text(std::size_t live, std::size_t rows, std::size_t groups)
{
    if (live > 0)
        return fmt::format("{} selected{}{} of {}", live, DOT, rows, groups);
    return fmt::format("{} of {}", rows, groups);
}

std::size_t filter_cursor_after_key(std::size_t cursor, bool up, bool down, std::size_t rows)
{
    // The cursor is unsigned, so 0 is caught before subtracting, as it would wrap to a huge value.
    // Up wins if both flags are set.
    if (up)
        return cursor == 0 ? 0 : cursor - 1;
    // The check for no rows keeps rows - 1 from wrapping. The clamp also pulls back a cursor left
    // behind by a narrower search: cursor 4 with 2 rows goes to 1.
    if (down)
        return rows == 0 ? 0 : std::min(cursor + 1, rows - 1);
    return cursor;
}

std::string list_count_text(
    std::size_t shown, std::size_t total, std::string_view query, bool filtered)
{
    // A query of only white space counts as no search.
    if (tarvo_base::text::trim(query).empty() && !filtered)
        return {};
    return fmt::format("{} of {}", shown, total);
}

EmptyCard empty_list_card(std::size_t total, std::string_view query)
{
    const std::string help = "Search covers names, hosts, engines and SSH hosts.";
    // The order decides which reason is named: an empty vault comes before a search that finds
    // nothing, and the group filter is blamed only when no search is typed.
    if (total == 0)
        return { "No databases in this vault yet",
            "Add one with New database. Connections can run through any SSH host you've saved." };
    if (const auto q = tarvo_base::text::trim(query); !q.empty())
        return { fmt::format("No database matches \xE2\x80\x9C{}\xE2\x80\x9D", q), help };
    return { "No databases in the selected groups", help };
}

std::vector<DatabaseId> databases_items(const std::vector<DbSection>& sections,
    const std::unordered_set<SectionKey, SectionKeyHash>& collapsed)
{
    std::vector<DatabaseId> out;
    for (const auto& s : sections)
        if (!collapsed.contains(s.key))
            out.insert(out.end(), s.ids.begin(), s.ids.end());
    return out;
}

std::size_t tile_columns(float width, float scale)
{
    if (width <= 0)
        return 3;
    // n tiles with n - 1 gaps need 240n + 8(n - 1) units, hence the extra gap added to the width.
    // At scale 1 a width of 1000 gives 1008 / 248 = 4.06, so 4 columns; at scale 1.25 it gives
    // 1010 / 310 = 3.26, so 3. The scale must be above zero, or the quotient is not a finite
    // count.
    const auto n = std::floor((width + 8 * scale) / (240 * scale + 8 * scale));
    return n < 1 ? 1 : static_cast<std::size_t>(n);
}

std::string through_label(const Database& r, const std::vector<Host>& hosts)
{
    return through_host(r, hosts).value_or("Direct");
}

std::string inspector_title(const Database& draft, bool is_new)
{
    const Engine& row = engine(draft.engine);
    if (is_new)
        return fmt::format("New {} connection", row.name);
    // Trimming only decides whether the name is blank; a name with visible text is returned as
    // typed, outer spaces included.
    return tarvo_base::text::trim(draft.name).empty() ? std::string(row.name) : draft.name;
}

std::string picker_count_text(std::string_view query, std::size_t shown)
{
    constexpr std::size_t all = std::size(ENGINES);
    if (tarvo_base::text::trim(query).empty())
        return fmt::format("{} engines", all);
    return fmt::format("{} of {}", shown, all);
}

std::optional<DbEngine> first_matching_engine(std::string_view query)
{
    for (const auto& e : ENGINES)
        if (engine_matches(e, query))
            return e.engine;
    return std::nullopt;
}

Database new_connection(DbEngine e, const std::optional<Database>& previous_unsaved,
    const std::vector<GroupId>& group_filter)
{
    Database r = blank(e);
    if (previous_unsaved) {
        r.group = previous_unsaved->group;
        if (can_tunnel(e))
            r.via = previous_unsaved->via;
    }
    // A group taken from the previous draft wins. With several groups in the filter there is no
    // single obvious choice, so the connection stays ungrouped.
    if (!r.group && group_filter.size() == 1)
        r.group = group_filter.front();
    return r;
}

std::optional<DatabaseId> inspector_target(const std::vector<Database>& databases,
    const std::vector<GroupId>& group_filter, const HostNameLookup& host_name)
{
    // The empty search text means that whatever is typed in the list's search box does not affect
    // which connection opens.
    auto list = shown(databases, group_filter, "", host_name);
    if (list.empty())
        return std::nullopt;
    return list.front()->id;
}

// The lookup captures hosts by reference, so the vector must outlive it; passing a temporary would
// leave the lookup dangling. Changes made to the vector later are seen by later calls.
HostNameLookup host_names(const std::vector<Host>& hosts)
{
    return [&hosts](const HostId& id) -> std::optional<std::string> {
        const Host* h = find_host(hosts, id);
        return h ? std::optional(h->name) : std::nullopt;
    };
}

} // namespace tarvo_state::databases
