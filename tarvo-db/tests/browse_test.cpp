// Browsing objects other than SQL tables: the order and filter rules, Redis key spaces,
// S3 bucket levels and object listings by schema shape. The key-value and object-store
// interfaces are served by the small doubles below, which shape pages as no real server
// will (the same level cases run against the S3 driver and s3rver in
// tarvo-db/tests/server/s3_browse_test.cpp).

#include "db/core/driver/engine.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-db/ops/browse.hpp"
#include "tarvo-db/s3/jobs.hpp"
#include "tarvo-db/s3/s3.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/tests/idle_connection.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db;
namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using core::DbResult;
using query::SortDirection;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

namespace {

// Serves keys k0 to k(total-1) in steps of 30, with the index of the next key as the cursor. It
// records each request but ignores its pattern and count, so a filter changes what the tests see
// in the requests and not in the rows.
class KeysDouble : public core::KeyValueApi {
public:
    explicit KeysDouble(int n)
        : total(n)
    {
    }
    DbResult<core::KeyScanPage> scan_keys(const core::KeyScanRequest& r) override
    {
        requests.push_back(r);
        const int from = r.cursor ? std::stoi(*r.cursor) : 0;
        core::KeyScanPage page;
        // Even keys carry no type and odd ones are sorted sets, which lets a test check both an
        // absent and a present type in neighbouring rows.
        for (int i = from; i < total && i < from + 30;
             ++i) // servers return fewer keys than the hint
            page.keys.push_back({ std::nullopt, std::uint64_t(i), "k" + std::to_string(i),
                i % 2 ? std::optional<core::KeyType>(core::KeyType::SortedSet) : std::nullopt });
        // No cursor means the end. With 250 keys the last one handed out is 240, and that call
        // returns the final 10 keys.
        if (from + 30 < total)
            page.next_cursor = std::to_string(from + 30);
        return page;
    }
    DbResult<std::uint64_t> key_count(std::optional<std::uint32_t>) override
    {
        return std::uint64_t(total);
    }
    int total;
    std::vector<core::KeyScanRequest> requests;
};

// A key space whose scan gives no keys and cursors that go round 1, 2, 3, 1, …: no Redis
// does so; the session's read must not follow it for ever. It gives the end after 1,000 calls,
// so that a test without the check still ends.
class CyclingKeys : public core::KeyValueApi {
public:
    DbResult<core::KeyScanPage> scan_keys(const core::KeyScanRequest&) override
    {
        core::KeyScanPage page;
        // The first three calls give 2, 3 and 1, and the fourth gives 2 again, which is the first
        // repeat.
        if (++calls < 1000)
            page.next_cursor = std::to_string(calls % 3 + 1);
        return page;
    }
    DbResult<std::uint64_t> key_count(std::optional<std::uint32_t>) override
    {
        return std::uint64_t(0);
    }
    int calls = 0;
};

// Plays back a prepared list of pages, using the page index as the continuation token. The bucket
// name is ignored, and the names in the pages are relative to whatever prefix the caller lists.
class StoreDouble : public core::ObjectStoreConnection {
public:
    DbResult<std::vector<core::BucketInfo>> list_buckets() override { return buckets; }
    DbResult<core::ObjectListing> list_objects(const std::string&, const std::string& prefix,
        const std::optional<std::string>& token) override
    {
        ++calls;
        const std::size_t page = token ? std::stoul(*token) : 0;
        if (page >= pages.size())
            return tarvo_base::fail(core::DbError::not_supported("no such page"));
        // A copy, so that putting the prefix in front leaves the stored page as it was for the
        // next call.
        auto out = pages[page];
        for (auto& o : out.objects)
            o.key = prefix + o.key;
        for (auto& p : out.common_prefixes)
            p = prefix + p;
        // The last page keeps the token the test gave it, if any. That is how a test can point a
        // caller at a page that isn't there.
        if (page + 1 < pages.size())
            out.next_token = std::to_string(page + 1);
        return out;
    }
    DbResult<std::uint64_t> download_object(
        const std::string&, const std::string&, const std::filesystem::path&) override
    {
        return std::uint64_t(0);
    }
    std::vector<core::BucketInfo> buckets;
    std::vector<core::ObjectListing> pages;
    int calls = 0;
};

// One connection for all the engines tested here: the driver kind stays Redis, and the session's
// engine comes from the Database record instead. Each part is null until a test sets it, which
// stands for a connection without that interface. The parts are shared pointers so that a test can
// keep its own handle after the connection has moved into a session.
class ConnectionDouble : public tarvo_db_test::IdleConnection {
public:
    ConnectionDouble()
        : IdleConnection(core::DriverKind::Redis)
    {
    }
    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override { return info; }
    core::KeyValueApi* key_value_api() override
    {
        // A cycling key space wins over a plain one. The cast is needed because the two pointer
        // types have no common type of their own.
        return cycling ? static_cast<core::KeyValueApi*>(cycling.get()) : keys.get();
    }
    core::ObjectStoreConnection* object_store_api() override { return store.get(); }
    tarvo_db_core::schema::DbSchemaInfo info;
    std::shared_ptr<KeysDouble> keys;
    std::shared_ptr<CyclingKeys> cycling;
    std::shared_ptr<StoreDouble> store;
};

Database saved(DbEngine engine, std::string database = "", std::string bucket = "")
{
    Database d;
    d.engine = engine;
    d.database = std::move(database);
    d.bucket = std::move(bucket);
    return d;
}

core::ObjectListing page_of(std::vector<std::string> prefixes, std::vector<std::string> keys)
{
    core::ObjectListing p;
    p.common_prefixes = std::move(prefixes);
    // Every object gets size 7 and neither a time nor a storage class, so tests can tell the
    // defaults from what they set themselves.
    for (auto& k : keys)
        p.objects.push_back({ std::move(k), std::nullopt, 7, std::nullopt });
    return p;
}

} // namespace

TEST(BrowseOps, OrderTexts)
{
    using E = std::vector<ops::OrderEntry>;
    // No entries at all (nullopt) means the text must be refused, while an empty list means it is
    // accepted and sorts by nothing.
    struct Case {
        const char* text;
        std::optional<E> entries;
    };
    const Case cases[] = {
        { "name desc, created_at",
            E { { "name", SortDirection::Desc }, { "created_at", SortDirection::Asc } } },
        { " , name ,, ", E { { "name", SortDirection::Asc } } },
        { "name DESC", E { { "name", SortDirection::Desc } } },
        { "o.total asc", E { { "o.total", SortDirection::Asc } } },
        { "   ", E {} },
        { "name descending", std::nullopt },
        { "name desc nulls", std::nullopt },
        { "a b c", std::nullopt },
    };
    for (const auto& c : cases) {
        auto r = ops::parse_order(c.text);
        if (!c.entries) {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), "ORDER BY takes columns, e.g. created_at desc");
        } else {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(*r, *c.entries) << c.text;
        }
    }
    // Only the first dot separates the table from the column; later ones stay in the column name.
    const auto qualified = ops::order_column({ "a.b.c", SortDirection::Desc });
    EXPECT_EQ(qualified.column.table, "a");
    EXPECT_EQ(qualified.column.name, "b.c");
}

TEST(BrowseOps, DocumentFiltersAndKeySpaceNames)
{
    // The outer star opens the result and the inner one the optional filter. Blank text succeeds
    // without a filter, which is why its check below has a single star.
    EXPECT_EQ(
        **ops::json_filter(R"({ "status": "paid" })"), nlohmann::json({ { "status", "paid" } }));
    EXPECT_EQ(**ops::json_filter("{status: 'paid'}"), nlohmann::json({ { "status", "paid" } }));
    EXPECT_FALSE(*ops::json_filter("  "));
    // Valid JSON that isn't an object gets the same message as text that cannot be parsed.
    for (const char* bad : { "[1]", "12", "\"x\"", "{status:", "null" })
        EXPECT_EQ(ops::json_filter(bad).error(),
            "Filter a collection with a JSON query, e.g. { \"status\": \"paid\" }")
            << bad;

    // The number must fit 32 bits without a sign: 4294967295 is the largest accepted, and one more
    // is refused. A leading plus is allowed, a minus is not.
    EXPECT_EQ(ops::keyspace("db3"), 3u);
    EXPECT_EQ(ops::keyspace("db+4"), 4u);
    EXPECT_EQ(ops::keyspace("db4294967295"), 4294967295u);
    for (const char* bad : { "db", "db-1", "db1x", "DB1", "keys", "db4294967296" })
        EXPECT_FALSE(ops::keyspace(bad)) << bad;
}

TEST(BrowseKeySpaces, PagesHoldTheirSizeAndGoOnFromWhereTheLastEnded)
{
    auto conn = std::make_unique<ConnectionDouble>();
    // The test keeps this handle to read the recorded requests once the session owns the
    // connection.
    auto keys = conn->keys = std::make_shared<KeysDouble>(250);
    DbSession s(saved(DbEngine::Redis), std::move(conn));
    auto page = s.browse_page(
        { { "db3", std::nullopt, core::SchemaObjectKind::Table }, "k*", "", 2, 100 });
    ASSERT_TRUE(page) << page.error();
    // Page 2 of 100 starts at key 200, and 50 of the 250 keys are left.
    ASSERT_EQ(page->row_count(), 50u);
    EXPECT_EQ(page->columns[0].name, "key");
    EXPECT_TRUE(page->columns[0].key);
    EXPECT_TRUE(page->columns[3].numeric);
    // k200 is even and has no type, hence the null; k201 on the next row is a sorted set.
    EXPECT_EQ(page->values[0][0], Value::text("k200"));
    EXPECT_EQ(page->values[0][1], Value::null());
    EXPECT_EQ(page->values[1][1], Value::text("sortedset"));
    EXPECT_EQ(keys->requests.front().database, 3u);
    EXPECT_EQ(keys->requests.front().pattern, "k*");
    EXPECT_FALSE(keys->requests.front().cursor);
    EXPECT_EQ(keys->requests.front().count, 100u);

    // "keys" names no numbered key space, so the request goes out without a database. Page 3 would
    // start at key 300, past the end, and that is an empty page rather than an error.
    auto beyond = s.browse_page(
        { { "keys", std::nullopt, core::SchemaObjectKind::Table }, "", "", 3, 100 });
    ASSERT_TRUE(beyond);
    EXPECT_TRUE(beyond->values.empty());
    EXPECT_FALSE(keys->requests.back().database);
    // The order text is checked for key spaces too, so a malformed one fails the read.
    EXPECT_EQ(
        s.browse_page({ { "db0", std::nullopt, core::SchemaObjectKind::Table }, "", "a b c", 0, 1 })
            .error(),
        "ORDER BY takes columns, e.g. created_at desc");

    // Each call of the double returns 30 keys: the first page holds 100 of them and leaves the
    // 20 read past it and the cursor to the next page, which asks the server only for the rest;
    // a page past the end of a finished scan, one asked for again, or one under another
    // pattern, scans from the first key again.
    const ObjectSummary db0 { "db0", std::nullopt, core::SchemaObjectKind::Table };
    struct Step {
        std::string filter;
        std::uint32_t page;
        std::size_t rows;
        const char* first;
        std::vector<std::optional<std::string>> cursors;
    };
    // The first page reads 120 keys in four calls and leaves 20. The second adds 90 to those,
    // returns 100 and leaves 10 with cursor 210. The third adds the last 40 and ends the scan with
    // 50 rows. The final step goes on from 210 although a "k*" read came between, so the place
    // reached under one pattern must survive a read under another.
    const Step steps[] = {
        { "", 0, 100, "k0", { std::nullopt, "30", "60", "90" } },
        { "", 1, 100, "k100", { "120", "150", "180" } },
        { "", 2, 50, "k200", { "210", "240" } },
        { "", 3, 0, nullptr,
            { std::nullopt, "30", "60", "90", "120", "150", "180", "210", "240" } },
        { "", 1, 100, "k100", { std::nullopt, "30", "60", "90", "120", "150", "180" } },
        { "k*", 2, 50, "k200",
            { std::nullopt, "30", "60", "90", "120", "150", "180", "210", "240" } },
        { "", 2, 50, "k200", { "210", "240" } },
    };
    for (const auto& step : steps) {
        // Cleared for each step, so that the cursors compared below belong to this step alone.
        keys->requests.clear();
        auto got = s.browse_page({ db0, step.filter, "", step.page, 100 });
        ASSERT_TRUE(got) << got.error();
        ASSERT_EQ(got->row_count(), step.rows) << step.page;
        // A step without rows has no first key, and values[0] would be out of range.
        if (step.first) {
            EXPECT_EQ(got->values[0][0], Value::text(step.first)) << step.page;
        }
        std::vector<std::optional<std::string>> cursors;
        for (const auto& r : keys->requests)
            cursors.push_back(r.cursor);
        EXPECT_EQ(cursors, step.cursors) << step.filter << " page " << step.page;
    }

    // Neither key double is set here, so the connection returns a null key-value interface.
    DbSession without(saved(DbEngine::Redis), std::make_unique<ConnectionDouble>());
    EXPECT_EQ(
        without
            .browse_page({ { "db0", std::nullopt, core::SchemaObjectKind::Table }, "", "", 0, 0 })
            .error(),
        "This connection has no key browser");
}

// A scan whose cursors go round stops at the first one given again, naming it.
TEST(BrowseKeySpaces, AScanThatComesBackToACursorStops)
{
    auto conn = std::make_unique<ConnectionDouble>();
    // CyclingKeys never returns a key, so the page can't fill up and end the read that way; only
    // the cursor check or the 1,000-call limit can.
    auto cycling = conn->cycling = std::make_shared<CyclingKeys>();
    DbSession s(saved(DbEngine::Redis), std::move(conn));
    auto page
        = s.browse_page({ { "db0", std::nullopt, core::SchemaObjectKind::Table }, "", "", 0, 100 });
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(),
        "The server's key scan came back to a cursor it had given before (2), so the read "
        "stopped.");
    // Four calls, not 1,000: the read must stop as soon as cursor 2 is given a second time,
    // without asking for it again.
    EXPECT_EQ(cycling->calls, 4);
}

TEST(S3Helpers, LevelsFoldersFirstWithoutMarkersAndBounded)
{
    StoreDouble store;
    // With the prefix in front, the empty name becomes "photos/", the marker of the level itself.
    // It is left out, so three entries give two rows.
    store.pages = { page_of({ "2024/" }, { "", "a.jpg" }) };
    store.pages[0].objects[1].storage_class = "GLACIER";
    // The time is 14:07:59, and the expected "14:07" shows that seconds are cut off and not
    // rounded.
    store.pages[0].objects[1].last_modified
        = core::DateTime { { 2024, 3, 5 }, { 14 * 3600 + 7 * 60 + 59, 0 } };
    auto level = s3::level(store, "media", "photos/");
    ASSERT_TRUE(level) << level.error();
    ASSERT_EQ(level->size(), 2u);
    EXPECT_EQ((*level)[0].name, "2024/");
    EXPECT_TRUE((*level)[0].folder);
    EXPECT_EQ((*level)[0].storage_class, "prefix");
    EXPECT_EQ((*level)[1].name, "a.jpg");
    EXPECT_EQ((*level)[1].modified, "Mar 05 14:07");
    EXPECT_EQ((*level)[1].storage_class, "GLACIER");

    // Twelve pages of 1,000 keys are on offer. The level stops at 5,000 entries, and the call
    // count proves that the remaining pages aren't even requested.
    StoreDouble big;
    for (int p = 0; p < 12; ++p) {
        std::vector<std::string> keys;
        for (int i = 0; i < 1000; ++i)
            keys.push_back(std::to_string(p) + "-" + std::to_string(i));
        big.pages.push_back(page_of({}, keys));
    }
    auto bounded = s3::level(big, "b", "");
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->size(), 5000u);
    EXPECT_EQ(big.calls, 5);
    EXPECT_EQ(bounded->front().storage_class, "STANDARD");
    EXPECT_EQ(bounded->front().modified, "");

    StoreDouble failing; // the second page is missing: what was gathered is dropped
    failing.pages = { page_of({}, { "x" }) };
    // Set by hand because the double adds a token only when another page exists. The second call
    // then asks for page 1 of a one-page list and fails.
    failing.pages[0].next_token = "1";
    EXPECT_EQ(s3::level(failing, "b", "").error(), "Operation not supported: no such page");
}

// Names no file name here can be (s3rver cannot serve them: it normalises ".." and refuses
// empty segments, so they come from the double): a folder download leaves each out and counts
// them in its note.
TEST(S3Helpers, AFolderDownloadCountsTheKeysItCannotWriteHere)
{
    auto conn = std::make_unique<ConnectionDouble>();
    conn->store = std::make_shared<StoreDouble>();
    // Three folder names and the one with a NUL make the four skipped items; ok.txt is the one
    // that can be written. The explicit length 5 keeps the NUL and the x, which a plain literal
    // would lose.
    conn->store->pages = { page_of({ "../", "/", "./" }, { "ok.txt", std::string("nul\0x", 5) }) };
    for (auto& object : conn->store->pages[0].objects)
        object.size = 0; // what the double's download writes
    S3Client client(saved(DbEngine::S3), std::move(conn));
    std::vector<s3::Event> events;
    s3::CancelMap cancels;
    const auto dir = std::filesystem::temp_directory_path() / "torvane-browse-names";
    std::filesystem::create_directories(dir);
    s3::download(
        client, { s3::S3Item { std::nullopt, "b/dl/", "dl", true } }, dir.string(),
        [&](s3::Event e) { events.push_back(std::move(e)); }, cancels);
    // Removed before the assertions, since a failed ASSERT returns at once and would leave the
    // folder behind.
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(events.empty());
    const auto* end = std::get_if<s3::event::Finished>(&events.back());
    ASSERT_TRUE(end);
    // Skipped names don't make the transfer fail: it ends as Done and carries the count in its
    // error text.
    EXPECT_EQ(end->state, s3::TransferState::Done);
    EXPECT_EQ(end->error, "4 items skipped: their names aren't valid file names on this computer");
}

TEST(S3Helpers, PanePathsLocateBucketAndKey)
{
    // Locating a path needs no connection, hence the null. With a bucket saved, whose name is
    // trimmed, the whole path is the key; without one, the first segment names the bucket. Leading
    // slashes are dropped in both cases.
    S3Client pinned(saved(DbEngine::S3, "", " media "), nullptr);
    EXPECT_EQ(*pinned.locate("/photos/a.jpg"),
        std::make_pair(std::string("media"), std::string("photos/a.jpg")));
    EXPECT_EQ(*pinned.locate(""), std::make_pair(std::string("media"), std::string()));
    S3Client open(saved(DbEngine::S3), nullptr);
    EXPECT_EQ(*open.locate("logs/2024/x.gz"),
        std::make_pair(std::string("logs"), std::string("2024/x.gz")));
    EXPECT_EQ(*open.locate("logs"), std::make_pair(std::string("logs"), std::string()));
    EXPECT_EQ(*open.locate("//logs/"), std::make_pair(std::string("logs"), std::string()));
    EXPECT_EQ(open.locate("/").error(), "Open a bucket first");
    // An engine without a driver in this build says so.
    const auto* built_in = tarvo_db::drivers::engine_for(DbEngine::Mssql);
    // The registry is shared by the whole process, so the engine is taken out only for this check
    // and put back below for the tests that follow. EXPECT rather than ASSERT in between lets the
    // test reach that step when the check fails.
    if (built_in)
        tarvo_db_core::driver::unregister_engine(*built_in);
    EXPECT_EQ(s3::s3_list(saved(DbEngine::Mssql), "").error(),
        "SQL Server is not available in this build.");
    if (built_in)
        tarvo_db_core::driver::register_engine(*built_in);
}

TEST(ObjectListing, BucketsKeySpacesCollectionsAndMeasurements)
{
    auto bucket_session = [](std::string pinned, std::vector<std::string> names) {
        auto conn = std::make_unique<ConnectionDouble>();
        conn->store = std::make_shared<StoreDouble>();
        for (auto& n : names)
            conn->store->buckets.push_back({ n, std::nullopt });
        return std::make_unique<DbSession>(saved(DbEngine::S3, "", pinned), std::move(conn));
    };
    // Flattens a listing to "name=rows", or just the name where the count is unknown, so that one
    // comparison covers both. The list is opened unchecked, so pass only listings that succeed.
    auto names = [](const Outcome<std::vector<ObjectSummary>>& list) {
        std::vector<std::string> out;
        for (const auto& o : *list)
            out.push_back(o.name + (o.rows ? "=" + std::to_string(*o.rows) : ""));
        return out;
    };
    using V = std::vector<std::string>;
    // A saved bucket is listed alone, and even when the server's own list doesn't contain it, as
    // the second case shows.
    EXPECT_EQ(names(bucket_session("media", { "logs", "media" })->objects_impl()), V { "media" });
    EXPECT_EQ(names(bucket_session("media", { "logs" })->objects_impl()), V { "media" });
    EXPECT_EQ(
        names(bucket_session("", { "logs", "media" })->objects_impl()), (V { "logs", "media" }));
    DbSession no_store(saved(DbEngine::S3), std::make_unique<ConnectionDouble>());
    EXPECT_EQ(no_store.objects_impl().error(), "This connection cannot list buckets");

    auto shaped = [](DbEngine engine, std::string database, auto fill) {
        auto conn = std::make_unique<ConnectionDouble>();
        // The schema must be filled in before the connection moves into the session.
        fill(conn->info);
        return std::make_unique<DbSession>(saved(engine, std::move(database)), std::move(conn));
    };
    using tarvo_db_core::schema::DataShape;
    using Info = tarvo_db_core::schema::DbSchemaInfo;
    // With no key spaces reported, the saved database number gives the single entry; text that is
    // no number falls back to db0.
    EXPECT_EQ(names(shaped(DbEngine::Redis, "3",
                  [](Info& i) {
                      i.shape = DataShape::KeySpaces;
                  })->objects_impl()),
        V { "db3" });
    EXPECT_EQ(names(shaped(DbEngine::Redis, "x",
                  [](Info& i) {
                      i.shape = DataShape::KeySpaces;
                  })->objects_impl()),
        V { "db0" });
    EXPECT_EQ(names(shaped(DbEngine::Redis, "",
                  [](Info& i) {
                      i.shape = DataShape::KeySpaces;
                      // Each pair is the key count and then the index, so { 12, 0 } is db0 with 12
                      // keys and the second is db4 with an unknown count.
                      i.key_spaces = { { 12, 0 }, { std::nullopt, 4 } };
                  })->objects_impl()),
        (V { "db0=12", "db4" }));
    auto docs = shaped(DbEngine::Mongo, "", [](Info& i) {
        i.shape = DataShape::Document;
        i.collections = { { 5, "orders", "shop" }, { std::nullopt, "users", std::nullopt } };
    })->objects_impl();
    EXPECT_EQ(names(docs), (V { "orders=5", "users" }));
    EXPECT_EQ((*docs)[0].schema, "shop");
    EXPECT_EQ(names(shaped(DbEngine::Influx, "",
                  [](Info& i) {
                      i.shape = DataShape::TimeSeries;
                      i.measurements = { "cpu", "mem" };
                  })->objects_impl()),
        (V { "cpu", "mem" }));
    // A shape with nothing to browse gives an empty list and no error.
    EXPECT_TRUE(shaped(DbEngine::Mongo, "", [](Info& i) { i.shape = DataShape::Other; })
                    ->objects_impl()
                    ->empty());
}

TEST(BrowseBuckets, PagesOfALevelUnderTheTypedPrefix)
{
    auto conn = std::make_unique<ConnectionDouble>();
    conn->store = std::make_shared<StoreDouble>();
    // The level has three entries and the page size is 2, so the folder and a.gz fill the page and
    // b.gz is left for the next.
    conn->store->pages = { page_of({ "2024/" }, { "a.gz", "b.gz" }) };
    DbSession s(saved(DbEngine::S3), std::move(conn));
    auto page = s.browse_page(
        { { "bucket", std::nullopt, core::SchemaObjectKind::Table }, " logs/ ", "", 0, 2 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->row_count(), 2u);
    // The filter " logs/ " is trimmed and used as the prefix, and rows show the full key, not the
    // name within the level. A folder has no size, so its second column is null.
    EXPECT_EQ(page->values[0][0], Value::text("logs/2024/"));
    EXPECT_EQ(page->values[0][1], Value::null());
    EXPECT_EQ(page->values[1][0], Value::text("logs/a.gz"));
    EXPECT_EQ(page->values[1][1], Value::integer(7));
    // page_of sets no time or storage class: the missing time stays null, while the class is shown
    // as STANDARD.
    EXPECT_EQ(page->values[1][2], Value::null());
    EXPECT_EQ(page->values[1][3], Value::text("STANDARD"));
}
