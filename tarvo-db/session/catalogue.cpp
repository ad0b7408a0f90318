// What the tab lists and describes: the objects with their row counts, the columns of an
// object, its details (columns, keys, indexes), and the database its statements run in.

#include "tarvo-base/text.hpp"
#include "tarvo-db/ops/browse.hpp"
#include "tarvo-db/s3/s3.hpp"
#include "tarvo-db/session.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace tarvo_db {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_core::model::DbEngine;

namespace {

    using ops::Objects;
    using ops::objects_of;

    // A count cell: an integer of 0 or more, a non-negative float rounded, else its text as a
    // number.
    std::optional<std::uint64_t> count_of(const Value& v)
    {
        // A negative integer is no count, so it gives none rather than wrapping round to a huge
        // unsigned number.
        if (const auto* i = v.get_if<std::int64_t>())
            return *i < 0 ? std::nullopt
                          : std::optional<std::uint64_t>(static_cast<std::uint64_t>(*i));
        // NaN and negative floats fail this test and go on to the text path, where their first
        // character that is not a digit gives none.
        if (const auto* f = v.get_if<double>(); f && *f >= 0) {
            const double r = std::round(*f);
            // The literal rounds to 2^64 as a double, so everything that reaches the cast fits in
            // 64 bits; casting a larger float would be undefined. Larger values give UINT64_MAX.
            return r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(r);
        }
        const std::string text = core::as_display_string_truncated(v);
        std::string_view t = text;
        if (t.starts_with('+'))
            t.remove_prefix(1);
        // An empty text, or a lone "+", would otherwise pass the loop untouched and count as 0.
        if (t.empty())
            return std::nullopt;
        std::uint64_t n = 0;
        for (char c : t) {
            if (c < '0' || c > '9')
                return std::nullopt;
            const auto d = static_cast<std::uint64_t>(c - '0');
            // Tests for overflow before multiplying. With n = 1844674407370955161, a last digit of
            // 5 still fits and gives exactly UINT64_MAX, while a 6 makes the bound
            // 1844674407370955160 and gives none.
            if (n > (UINT64_MAX - d) / 10)
                return std::nullopt;
            n = n * 10 + d;
        }
        return n;
    }

} // namespace

// Looks in the cache before asking for a connection, so columns already read never wait for a turn
// or for the user's transaction to end. The lock's scope closes before `own()`, because that call
// can wait and `columns_on` takes the same lock again.
Outcome<std::vector<GridColumn>> DbSession::columns_impl(const ObjectSummary& table)
{
    {
        std::lock_guard lock(columns_lock_);
        if (auto it = columns_.find(std::make_pair(table.schema.value_or(""), table.name));
            it != columns_.end())
            return it->second;
    }
    // `held` has to live until `columns_on` returns: it keeps the connection for this read.
    const Held held = TRY(own());
    return columns_on(*held, table);
}

// For callers that already hold a connection, such as `details_on` and `sql_details`. It checks
// the cache again because another read may have filled it while `columns_impl` waited for its
// turn. The result is kept until `forget` removes it.
Outcome<std::vector<GridColumn>> DbSession::columns_on(
    core::Connection& connection, const ObjectSummary& table)
{
    // A missing schema and an empty one share a key. `forget` builds its key the same way, and the
    // two must stay alike or a forgotten table would keep its old columns.
    const auto key = std::make_pair(table.schema.value_or(""), table.name);
    {
        std::lock_guard lock(columns_lock_);
        if (auto it = columns_.find(key); it != columns_.end())
            return it->second;
    }
    std::vector<GridColumn> cols;
    // A failure of `table_details` is not reported here: it leaves `cols` empty, and the one-row
    // page below decides whether the read fails.
    if (engine_->sql)
        if (auto details = connection.table_details(table))
            for (const auto& c : details->columns)
                cols.push_back({ c.name, c.data_type, c.is_primary_key,
                    ops::numeric_type(query::ColumnKind::Unknown, c.data_type) });
    if (cols.empty()) {
        // Without table metadata the columns come from a one-row page.
        auto page = page_on(connection, { table, "", "", 0, 1 });
        if (!page)
            return tarvo_base::fail(std::move(page.error()));
        cols = std::move(page->columns);
    }
    // The lock is taken only to store, not during the queries above. Two reads of one table may
    // therefore both ask the server, and the later one replaces the entry.
    std::lock_guard lock(columns_lock_);
    columns_[key] = cols;
    return cols;
}

std::pair<std::string, std::string> DbSession::collection(const ObjectSummary& object) const
{
    // For a document object the schema field carries the database's name, as `objects_on` fills it
    // in for collections.
    if (object.schema)
        return { *object.schema, object.name };
    return { default_database().value_or(""), object.name };
}

std::optional<std::string> DbSession::default_database() const
{
    // Trimmed first, so a saved name of blanks alone counts as none saved.
    const std::string db(tarvo_base::text::trim_ascii(saved_.database));
    if (!db.empty())
        return db;
    // A Redis connection selects whichever database a tree or key browse asked for last; the
    // tab's statements stay in the saved one, and a blank index is database 0.
    if (saved_.engine == DbEngine::Redis)
        return std::string("db0");
    return connection_->active_database();
}

std::size_t DbSession::object_to_open(const std::vector<ObjectSummary>& objects) const
{
    if (saved_.engine != DbEngine::Redis)
        return 0;
    // The saved index is put in the form of the listed names, "db" and a number, so that both
    // sides go through the same parser.
    const auto index
        = ops::keyspace("db" + std::string(tarvo_base::text::trim_ascii(saved_.database)));
    if (!index)
        return 0;
    // Compares parsed indexes because a position in the list need not be the database's index:
    // with db0 and db3 listed and 3 saved, the answer is 1. `index` is set here, so a name that
    // does not parse never matches.
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (ops::keyspace(objects[i].name) == index)
            return i;
    return 0;
}

Outcome<std::vector<ObjectSummary>> DbSession::objects_impl()
{
    // One hold covers the listing and the row counts after it, so both come from the same
    // connection.
    const Held held = TRY(own());
    return objects_on(*held);
}

Outcome<std::vector<ObjectSummary>> DbSession::objects_on(core::Connection& connection)
{
    std::vector<ObjectSummary> out;
    auto push
        = [&out](std::string name, std::optional<std::string> schema, core::SchemaObjectKind kind) {
              // Drops an object that is already listed, so the first one pushed keeps its place
              // and kind. The bucket branch relies on this when it adds the pinned bucket a second
              // time.
              ObjectSummary o { std::move(name), std::move(schema), kind };
              if (std::none_of(out.begin(), out.end(),
                      [&](const ObjectSummary& x) { return x.same_object(o); }))
                  out.push_back(std::move(o));
          };
    if (objects_of(saved_.engine) == Objects::Buckets) {
        auto* store = connection.object_store_api();
        if (!store)
            return tarvo_base::fail(std::string("This connection cannot list buckets"));
        const std::string pinned = s3::pinned_bucket(saved_);
        auto buckets = store->list_buckets();
        if (!buckets)
            return tarvo_base::fail(buckets.error().text());
        for (const auto& bucket : *buckets)
            if (pinned.empty() || bucket.name == pinned)
                push(bucket.name, std::nullopt, core::SchemaObjectKind::Table);
        // Lists the pinned bucket even when the server's answer does not name it; if the loop has
        // already added it, `push` ignores this one.
        if (!pinned.empty())
            push(pinned, std::nullopt, core::SchemaObjectKind::Table);
        return out;
    }
    auto info = connection.schema();
    if (!info)
        return tarvo_base::fail(info.error().text());
    using tarvo_db_core::schema::DataShape;
    // Tables first, then views, each with its own schema. By schema: the objects of no schema
    // the answer names come first, then each named schema's tables and views in its turn.
    auto push_tables = [&](const tarvo_db_core::schema::DbSchemaInfo& schema, bool by_schema) {
        // The keys are views into `schema.schemas`, which outlives the map. Positions start at 1
        // because group 0 is for tables whose schema is absent or not named in the answer. Without
        // `by_schema` the map stays empty and every object falls in group 0.
        std::unordered_map<std::string_view, std::size_t> group_of;
        if (by_schema)
            for (std::size_t i = 0; i < schema.schemas.size(); ++i)
                group_of.try_emplace(schema.schemas[i], i + 1);
        std::vector<std::pair<std::size_t, const tarvo_db_core::schema::TableInfo*>> listed;
        listed.reserve(schema.tables.size());
        for (const auto& t : schema.tables) {
            const bool is_view = t.kind == tarvo_db_core::schema::TableKind::View
                || t.kind == tarvo_db_core::schema::TableKind::MaterializedView;
            const auto group = t.schema ? group_of.find(*t.schema) : group_of.end();
            // The rank is twice the group, plus 1 for a view. With schemas public and audit,
            // public's tables get 2 and its views 3, audit's 4 and 5, and objects of no named
            // schema 0 and 1. The lowest bit thus tells views from tables when the kind is chosen
            // below.
            listed.emplace_back(
                2 * (group == group_of.end() ? 0 : group->second) + (is_view ? 1 : 0), &t);
        }
        // The sort must be stable: objects of equal rank keep the order in which the driver listed
        // them.
        std::stable_sort(listed.begin(), listed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [rank, t] : listed)
            push(t->name, t->schema,
                rank % 2 ? core::SchemaObjectKind::View : core::SchemaObjectKind::Table);
    };
    switch (info->shape) {
    case DataShape::Relational:
        push_tables(*info, true);
        // When the connection's own schema names no object, the default database is asked for by
        // name. A failure of that second question is ignored and leaves an empty list, not an
        // error.
        if (out.empty())
            if (auto db = default_database())
                if (auto other = connection.schema_for_database(*db))
                    push_tables(*other, false);
        break;
    case DataShape::Document:
        for (const auto& c : info->collections)
            out.push_back({ c.name, c.database, core::SchemaObjectKind::Table, c.documents });
        break;
    case DataShape::KeySpaces:
        for (const auto& k : info->key_spaces)
            out.push_back({ "db" + std::to_string(k.index), std::nullopt,
                core::SchemaObjectKind::Table, k.keys });
        // A server that reports no key space still gets one entry, the saved database or db0,
        // without a row count, so the tab has something to open.
        if (info->key_spaces.empty()) {
            const auto index
                = ops::keyspace("db" + std::string(tarvo_base::text::trim_ascii(saved_.database)));
            out.push_back({ "db" + std::to_string(index.value_or(0)), std::nullopt,
                core::SchemaObjectKind::Table });
        }
        break;
    case DataShape::TimeSeries:
        for (const auto& m : info->measurements)
            out.push_back({ m, std::nullopt, core::SchemaObjectKind::Table });
        break;
    case DataShape::Other:
        break;
    }
    // Collections and key spaces already brought their counts with them. Counting returns no
    // error, so a refused count never costs the user the list.
    if (engine_->sql)
        count_rows(connection, out);
    return out;
}

// Fills in `rows` in one of two ways: the engine's single statement for all tables where its
// descriptor has one, else a COUNT(*) per object within a small budget. Objects without a usable
// answer keep what they had.
void DbSession::count_rows(core::Connection& connection, std::vector<ObjectSummary>& list)
{
    if (engine_->row_count_statement.empty()) {
        const auto& dialect = connection.dialect();
        const auto start = std::chrono::steady_clock::now();
        // Counts at most the first 50 objects and starts no new count once 500 ms have passed; a
        // count already running is not cut short. If each takes 200 ms, the check before the
        // fourth sees 600 ms and stops, leaving three objects counted.
        for (std::size_t i = 0; i < list.size() && i < 50; ++i) {
            if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(500))
                break;
            auto r = connection.execute(query::QueryRequest::from_statement(
                "SELECT COUNT(*) FROM " + dialect.qualified_table(list[i].schema, list[i].name)));
            // One object that cannot be counted, such as a broken view, does not stop the counts
            // of those after it.
            if (!r || r->rows.empty() || r->rows.front().empty())
                continue;
            if (const auto* n = r->rows.front().front().get_if<std::int64_t>())
                list[i].rows = *n < 0
                    ? std::nullopt
                    : std::optional<std::uint64_t>(static_cast<std::uint64_t>(*n));
        }
        return;
    }
    const std::string statement(engine_->row_count_statement);
    auto r = connection.execute(query::QueryRequest::from_statement(statement));
    if (!r)
        return;
    for (const auto& row : r->rows) {
        // The statement's rows are read by position: schema, name, then count. A row without the
        // first two cannot be matched to an object.
        if (row.size() < 2 || row[0].is_null() || row[1].is_null())
            continue;
        const std::string schema = core::as_display_string_truncated(row[0]);
        const std::string name = core::as_display_string_truncated(row[1]);
        const auto count = row.size() > 2 ? count_of(row[2]) : std::nullopt;
        // An object listed without a schema matches on its name alone, so if several schemas have
        // that name, the last row wins. There is no early exit, since several listed objects may
        // match one row.
        for (auto& o : list)
            if (o.name == name && (!o.schema || *o.schema == schema))
                o.rows = count;
    }
}

// Hands out clones, so callers never hold a reference into `details_` that a later read or
// `forget` would invalidate. As in `columns_impl`, the lock is released before the connection is
// asked for.
Outcome<TableDetail> DbSession::details(const ObjectSummary& object)
{
    {
        std::lock_guard lock(details_lock_);
        for (const auto& [key, detail] : details_)
            if (key.same_object(object))
                return detail.clone();
    }
    const Held held = TRY(own());
    return details_on(*held, object);
}

Outcome<TableDetail> DbSession::details_on(
    core::Connection& connection, const ObjectSummary& object)
{
    TableDetail made;
    if (engine_->sql) {
        // An error returns from here before anything is stored, so a failed read is not remembered
        // and the next call asks the server again.
        made = TRY(sql_details(connection, object));
    } else {
        for (const auto& c : TRY(columns_on(connection, object)))
            made.columns.push_back({ c.name, c.type_text, std::nullopt, true, c.key, false,
                details::text_type(c.type_text) });
        // The other engines' structure is their columns alone: no keys, no indexes.
    }
    std::lock_guard lock(details_lock_);
    // Searches again because another read may have stored the same object since `details` looked.
    // Replacing that entry keeps one per object.
    auto it = std::find_if(details_.begin(), details_.end(),
        [&](const auto& e) { return e.first.same_object(object); });
    if (it != details_.end())
        it->second = made.clone();
    else
        details_.emplace_back(object, made.clone());
    return made;
}

// Clears both caches, since `details_on` and `sql_details` can build their answer from cached
// columns: leaving those would bring the old structure back. The two locks are taken one after the
// other, never nested.
void DbSession::forget(const ObjectSummary& object)
{
    {
        std::lock_guard lock(details_lock_);
        std::erase_if(details_, [&](const auto& e) { return e.first.same_object(object); });
    }
    std::lock_guard lock(columns_lock_);
    columns_.erase(std::make_pair(object.schema.value_or(""), object.name));
}

Outcome<TableDetail> DbSession::sql_details(
    core::Connection& connection, const ObjectSummary& object)
{
    auto info = connection.table_details(object);
    if (!info)
        return tarvo_base::fail(info.error().text());
    TableDetail d;
    std::vector<std::string> unique_columns;
    for (const auto& i : info->indexes) {
        d.indexes.push_back({ i.name, i.columns, i.unique, i.primary });
        // Only a unique index on a single column makes that column unique. An index on (a, b)
        // forbids repeated pairs, while a alone may still repeat.
        if (i.unique && i.columns.size() == 1)
            unique_columns.push_back(i.columns.front());
    }
    auto is_unique = [&](const std::string& name) {
        return std::find(unique_columns.begin(), unique_columns.end(), name)
            != unique_columns.end();
    };
    if (!info->columns.empty()) {
        for (const auto& c : info->columns)
            d.columns.push_back({ c.name, c.data_type, c.default_value, c.nullable,
                c.is_primary_key, is_unique(c.name), details::text_type(c.data_type) });
    } else {
        // Reached when the driver describes the table without columns; `columns_on` can then still
        // find them from a one-row page. Nullability and defaults are not known that way, so every
        // column is shown as nullable with no default.
        for (const auto& c : TRY(columns_on(connection, object)))
            d.columns.push_back({ c.name, c.type_text, std::nullopt, true, c.key, is_unique(c.name),
                details::text_type(c.type_text) });
    }
    // The primary key comes from the first source that has one: the primary index with its real
    // name, the driver's key list, then the columns flagged as key, in column order. The last two
    // are named "PRIMARY".
    auto primary = std::find_if(
        d.indexes.begin(), d.indexes.end(), [](const IndexDetail& i) { return i.primary; });
    if (primary != d.indexes.end()) {
        d.keys.push_back({ primary->name, primary->columns, KeyDetail::Primary {} });
    } else if (!info->primary_key.empty()) {
        // The key's own order, which need not be the columns' (ClickHouse's ORDER BY).
        d.keys.push_back({ "PRIMARY", info->primary_key, KeyDetail::Primary {} });
    } else {
        std::vector<std::string> flagged;
        for (const auto& c : d.columns)
            if (c.primary_key)
                flagged.push_back(c.name);
        if (!flagged.empty())
            d.keys.push_back({ "PRIMARY", flagged, KeyDetail::Primary {} });
    }
    // The primary index is left out because it is already listed as the primary key above.
    for (const auto& i : d.indexes)
        if (i.unique && !i.primary)
            d.keys.push_back({ i.name, i.columns, KeyDetail::Unique {} });
    std::vector<tarvo_db_core::schema::ForeignKeyInfo> foreign = std::move(info->foreign_keys);
    if (!info->foreign_keys_listed) {
        // The schema's foreign keys, those of this table only; without them the table has none.
        if (auto listed = connection.schema_foreign_keys())
            for (auto& entry : *listed)
                if (entry.table == object.name
                    && (!entry.schema || !object.schema || *entry.schema == *object.schema))
                    foreign.push_back(std::move(entry.key));
    }
    for (const auto& fk : foreign)
        d.keys.push_back({ fk.name, fk.columns,
            KeyDetail::Foreign { fk.referenced_table, fk.referenced_columns } });
    return d;
}

// Gives the driver's own description and neither reads nor fills the caches, so each call asks the
// connection.
Outcome<core::TableDetails> DbSession::table_detail(const ObjectSummary& table)
{
    const Held held = TRY(own());
    auto d = held->table_details(table);
    if (!d)
        return tarvo_base::fail(d.error().text());
    return std::move(*d);
}

} // namespace tarvo_db
