// Replies that CongoDB cannot give (it has no users, no roles, no $currentOp stage, no killOp
// and no explain), recorded from a server and replayed against the readers.

#include "db/mongodb/driver/catalog.hpp"
#include "db/mongodb/driver/convert.hpp"
#include "db/mongodb/instance_catalog/instance_catalog.hpp"

#include <climits>
#include <gtest/gtest.h>

#include <cmath>

using namespace tarvo_db_mongodb;
using driver::BsonPtr;
namespace core = tarvo_db_core::core;
using WP = core::WritePrivilege;

namespace {

// Parses JSON into an owned document. The -1 tells libbson that the text ends at its NUL. A bad
// text fails the test but still returns a null pointer, because ASSERT_TRUE cannot be used in a
// function that returns a value.
BsonPtr doc(const char* json)
{
    bson_error_t error;
    BsonPtr d(bson_new_from_json(reinterpret_cast<const std::uint8_t*>(json), -1, &error));
    EXPECT_TRUE(d) << error.message;
    return d;
}

// Wraps three JSON array texts in the authInfo shape that the privilege readers walk. The
// arguments are pasted in unescaped, so each must be valid JSON.
std::string status_with(const char* users, const char* roles, const char* privileges)
{
    return std::string(R"({"authInfo": {"authenticatedUsers": )") + users
        + R"(, "authenticatedUserRoles": )" + roles + R"(, "authenticatedUserPrivileges": )"
        + privileges + R"(}, "ok": 1})";
}

} // namespace

TEST(RecordedReplies, WriteProbeReadsRolesPrivilegesAndPrimary)
{
    const char* one_user = R"([{"user": "app", "db": "admin"}])";
    // With no users logged in, the status does not limit writing and hello decides. With a user, a
    // known role decides, or else the listed actions: insert makes it Writable, find with
    // collStats ReadOnly, and killCursors alone leaves it Unknown. A hello that denies being
    // primary gives ReadOnly even with the readWrite role. The "junk" entry must be skipped
    // without harm.
    struct Case {
        std::string status;
        std::string hello;
        WP expected;
    } cases[] = {
        { status_with("[]", "[]", "[]"), R"({"isWritablePrimary": true, "ismaster": true})",
            WP::Writable },
        { status_with("[]", "[]", "[]"), R"({"writablePrimary": false, "secondary": true})",
            WP::ReadOnly },
        { status_with(one_user, R"([{"role": "readWriteAnyDatabase", "db": "admin"}])", "[]"), "{}",
            WP::Writable },
        { status_with(one_user, R"([{"role": "dbAdmin", "db": "x"}])", "[]"), "{}", WP::Writable },
        { status_with(one_user, R"([{"role": "readAnyDatabase", "db": "admin"}])", "[]"), "{}",
            WP::ReadOnly },
        { status_with(one_user, R"([{"role": "custom", "db": "x"}])",
              R"([{"resource": {"db": "x", "collection": ""}, "actions": ["find", "collStats"]}])"),
            "{}", WP::ReadOnly },
        { status_with(one_user, R"([{"role": "custom", "db": "x"}])",
              R"([{"resource": {"db": "x", "collection": ""}, "actions": ["find", "insert"]}])"),
            "{}", WP::Writable },
        { status_with(one_user, R"([{"role": "custom", "db": "x"}, "junk"])",
              R"([{"resource": {"db": "x"}, "actions": ["killCursors"]}])"),
            "{}", WP::Unknown },
        { status_with(one_user, R"([{"role": "readWrite", "db": "x"}])", "[]"),
            R"({"writablePrimary": false})", WP::ReadOnly },
        { R"({"ok": 1})", "{}", WP::Unknown },
    };
    for (const auto& c : cases) {
        // Both documents are held in locals, since write_privilege_of gets bare pointers that must
        // stay valid during the call.
        auto status = doc(c.status.c_str());
        auto hello = doc(c.hello.c_str());
        EXPECT_EQ(driver::write_privilege_of(status.get(), hello.get()), c.expected)
            << c.status << " " << c.hello;
    }
    // A failed hello keeps what the roles said.
    auto status = doc(status_with(one_user, R"([{"role": "root", "db": "admin"}])", "[]").c_str());
    // Null stands for the failed hello: the root role alone gives Writable, and the pointer must
    // not be read.
    EXPECT_EQ(driver::write_privilege_of(status.get(), nullptr), WP::Writable);
}

TEST(RecordedReplies, CatalogueProbesByPrivilegeOrRole)
{
    // This user has a role but no privileges, so a true answer can come only from the role list.
    auto monitor = doc(status_with(
        R"([{"user": "m", "db": "admin"}])", R"([{"role": "clusterMonitor", "db": "admin"}])", "[]")
                           .c_str());
    // The two lists are alternatives: one matching action or one matching role is enough.
    EXPECT_TRUE(instance_catalog::has_privilege_or_role(
        *monitor, { "serverStatus" }, { "clusterMonitor", "root" }));
    EXPECT_FALSE(instance_catalog::has_privilege_or_role(
        *monitor, { "killop" }, { "clusterManager", "root" }));
    // The reverse case: actions without roles. The second entry has no resource and an empty
    // action list, which must not upset the search.
    auto privileged = doc(status_with(R"([{"user": "m", "db": "admin"}])", "[]",
        R"([{"resource": {"cluster": true}, "actions": ["inprog", "serverStatus"]}, {"actions": []}])")
                              .c_str());
    EXPECT_TRUE(instance_catalog::has_privilege_or_role(*privileged, { "inprog" }, {}));
    EXPECT_FALSE(instance_catalog::has_privilege_or_role(*privileged, { "killop" }, { "root" }));
    // Here authenticatedUserPrivileges is absent altogether. That reads as no privileges, and an
    // empty user list grants nothing here, unlike in write_privilege_of.
    auto congo
        = doc(R"({"ok": 1, "authInfo": {"authenticatedUsers": [], "authenticatedUserRoles": []}})");
    EXPECT_FALSE(instance_catalog::has_privilege_or_role(*congo, { "serverStatus" }, { "root" }));
}

TEST(RecordedReplies, ServerStatusPaths)
{
    // The numbers come as a 64-bit integer, a 32-bit integer and a double, since extract_path has
    // to give a double for each of them.
    auto status = doc(R"({"opcounters": {"query": {"$numberLong": "42"}}, "mem": {"resident": 66},
        "globalLock": {"currentQueue": {"total": 3.0}},
        "wiredTiger": {"cache": {"bytes currently in the cache": 1024, "unmodified pages evicted": "x"}}})");
    EXPECT_EQ(instance_catalog::extract_path(*status, "opcounters.query"), 42.0);
    // Paths are split at dots only, so a field name with spaces is one step.
    EXPECT_EQ(
        instance_catalog::extract_path(*status, "wiredTiger.cache.bytes currently in the cache"),
        1024.0);
    // The field exists but holds a string. It gives no value rather than zero, which would look
    // like a real reading.
    EXPECT_EQ(instance_catalog::extract_path(*status, "wiredTiger.cache.unmodified pages evicted"),
        std::nullopt);
    // The path goes on below a number, where there is nothing to enter; this too is an absent
    // value, not a failure.
    EXPECT_EQ(instance_catalog::extract_path(*status, "mem.resident.x"), std::nullopt);
    auto queue = instance_catalog::metric_result(*status, "mongo.global_lock.queue");
    ASSERT_TRUE(queue);
    // The value is in the second cell of the row, converted to floating.
    EXPECT_EQ(queue->rows[0][1], core::Value::floating(3.0));
    // Its path leads to the string above, so the metric has no number to show. The error must name
    // the full path, so a user can see which field was unusable.
    auto missing = instance_catalog::metric_result(*status, "mongo.wt.pages_evicted");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("'wiredTiger.cache.unmodified pages evicted'"),
        std::string::npos);
}

TEST(RecordedReplies, CurrentOpRowsAndKillOpIds)
{
    std::vector<BsonPtr> ops;
    // The three replies carry the three forms of opid tested here: a number, a shard's string and
    // an ObjectId.
    ops.push_back(doc(
        R"({"opid": 12345, "type": "op", "ns": "shop.orders", "op": "query", "secs_running": {"$numberLong": "7"},
        "desc": "conn12", "client": "127.0.0.1:5000"})"));
    ops.push_back(
        doc(R"({"opid": "shard01:6789", "type": "op", "op": "getmore", "secs_running": 0.5})"));
    ops.push_back(doc(R"({"opid": {"$oid": "65a1b2c3d4e5f60718293a4b"}, "client": 5})"));
    auto r = instance_catalog::current_op_result(ops);
    // An ASSERT, because the checks below index cells up to 6.
    ASSERT_EQ(r.columns.size(), 7u);
    EXPECT_EQ(r.rows[0][0], core::Value::text("12345"));
    // The 64-bit 7 becomes floating, the same kind as the 0.5 of the next reply, so the column
    // holds one kind of value.
    EXPECT_EQ(r.rows[0][4], core::Value::floating(7.0));
    EXPECT_EQ(r.rows[1][0], core::Value::text("shard01:6789"));
    EXPECT_EQ(r.rows[1][2], core::Value::null());
    // An ObjectId is shown as its bare 24 hex digits, without the $oid wrapper.
    EXPECT_EQ(r.rows[2][0], core::Value::text("65a1b2c3d4e5f60718293a4b"));
    // This reply has only an opid and a client that is a number; the last cell is null and the row
    // is still made.
    EXPECT_EQ(r.rows[2][6], core::Value::null());

    // Undoes the conversion to text above: the grid shows numeric ids as text, so digits, once
    // trimmed, must go back to an integer.
    auto text_id = instance_catalog::opid_of_row({ core::Value::text(" 12345 ") });
    ASSERT_TRUE(text_id);
    EXPECT_EQ(text_id->type(), BSON_TYPE_INT64);
    EXPECT_EQ(text_id->get().value.v_int64, 12345);
    // Text that is not a whole number stays a string, so a shard's id goes back in the form it
    // came in.
    auto shard = instance_catalog::opid_of_row({ core::Value::text("shard01:6789") });
    EXPECT_EQ(shard->type(), BSON_TYPE_UTF8);
    // Ids that name no operation are refused before anything is sent.
    for (const auto& none : { core::Value::floating(std::nan("")), core::Value::integer(0),
             core::Value::text("-3"), core::Value::floating(-1e300) })
        EXPECT_NE(instance_catalog::opid_of_row({ none }).error().text().find("names no operation"),
            std::string::npos)
            << core::as_display_string_truncated(none);
    // Blank text holds no id at all, so it gets another message than an id such as 0, which can be
    // read but names no operation.
    EXPECT_EQ(instance_catalog::opid_of_row({ core::Value::text("  ") }).error().text(),
        "mongo.current_op kill: could not read opid from row");
    // Too large for 64 bits, so it is held at INT64_MAX; a plain cast of such a double is
    // undefined in C++.
    auto big = instance_catalog::opid_of_row({ core::Value::floating(1e300) });
    EXPECT_EQ(big->get().value.v_int64, INT64_MAX);
    EXPECT_EQ(instance_catalog::opid_of_row({ core::Value::null() }).error().text(),
        "mongo.current_op kill: could not read opid from row");
    // An empty row has no first cell, so the row's size must be checked before it is read.
    EXPECT_EQ(instance_catalog::opid_of_row({}).error().text(),
        "mongo.current_op kill: could not read opid from row");
}

// db.runCommand({explain: ...}) answers one document; the console shows it as one row.
TEST(RecordedReplies, ExplainReplyAsOneRow)
{
    std::vector<BsonPtr> reply;
    reply.push_back(doc(R"({"explainVersion": "1", "queryPlanner": {"namespace": "shop.orders",
        "winningPlan": {"stage": "COLLSCAN", "direction": "forward"}, "rejectedPlans": []},
        "executionStats": {"nReturned": 3, "executionTimeMillis": 0, "totalDocsExamined": {"$numberLong": "3"}},
        "serverInfo": {"host": "db1", "port": 27017, "version": "7.0.4"}, "ok": 1.0})"));
    // Top-level fields become the columns, in the order of the reply, and nested documents stay
    // whole in one cell.
    auto grid = driver::documents_to_result(reply);
    std::vector<std::string> names;
    for (const auto& c : grid.columns)
        names.push_back(c.name);
    EXPECT_EQ(names,
        (std::vector<std::string> {
            "explainVersion", "queryPlanner", "executionStats", "serverInfo", "ok" }));
    ASSERT_EQ(grid.rows.size(), 1u);
    // Cell 1 is queryPlanner. get_if gives null if the cell was turned into text, which the next
    // line catches before it is used.
    const auto* plan = grid.rows[0][1].get_if<core::Document>();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->entries.at("winningPlan").get_if<core::Document>()->entries.at("stage"),
        core::Value::text("COLLSCAN"));
    // The server sends ok as 1.0, so the column is Float although the value is whole.
    EXPECT_EQ(grid.columns[4].kind, tarvo_db_core::query::ColumnKind::Float);
}

TEST(RecordedReplies, IndexListings)
{
    // An index without a name gets its key paths joined by "_", so a and b give "a_b" without
    // directions. A number's sign gives the direction, whatever its type, and a string names a
    // special kind; the string "-1" is none of those and falls back to Ascending. A fractional
    // lifetime is cut, 3600.7 to 3600.
    struct Case {
        const char* index;
        const char* name;
        std::vector<driver::CollectionIndexKeyKind> kinds;
        bool unique;
        std::optional<std::uint64_t> ttl;
    } cases[] = {
        { R"({"v": 2, "key": {"_id": 1}, "name": "_id_"})", "_id_",
            { driver::CollectionIndexKeyKind::Ascending }, false, std::nullopt },
        { R"({"key": {"a": 1, "b": -1.0}, "unique": true})", "a_b",
            { driver::CollectionIndexKeyKind::Ascending,
                driver::CollectionIndexKeyKind::Descending },
            true, std::nullopt },
        { R"({"key": {"loc": "2dsphere", "t": "text", "h": "hashed", "p": "2d", "x": "-1"}, "name": "geo"})",
            "geo",
            { driver::CollectionIndexKeyKind::Geo2dSphere, driver::CollectionIndexKeyKind::Text,
                driver::CollectionIndexKeyKind::Hashed, driver::CollectionIndexKeyKind::Geo2d,
                driver::CollectionIndexKeyKind::Ascending },
            false, std::nullopt },
        { R"({"key": {"at": {"$numberLong": "-1"}}, "name": "ttl", "expireAfterSeconds": 3600.7})",
            "ttl", { driver::CollectionIndexKeyKind::Descending }, false, 3600 },
    };
    for (const auto& c : cases) {
        // The parsed document dies at the end of this statement, so the info must not point into
        // it.
        auto info = driver::index_info_of(*doc(c.index));
        EXPECT_EQ(info.name, c.name);
        std::vector<driver::CollectionIndexKeyKind> kinds;
        // Only the kinds are compared, but in key order, which matters in a compound index.
        for (const auto& [path, kind] : info.keys)
            kinds.push_back(kind);
        EXPECT_EQ(kinds, c.kinds) << c.index;
        EXPECT_EQ(info.unique, c.unique);
        EXPECT_EQ(info.expire_after_seconds, c.ttl);
    }
}
