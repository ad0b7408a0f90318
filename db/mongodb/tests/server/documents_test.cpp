/*
 * Runs the driver's single-document edits and its filter-based writes against a live server, and
 * pins the wording of most refusals. The fixture seeds one document with many BSON types through a
 * plain libmongoc client, then opens the driver connection under test on the same database. The
 * first test edits through the driver but reads the result back through the plain client, so the
 * driver's own decoding cannot hide a wrong write. Later steps in a test build on the state that
 * earlier ones left, so their order matters; separate tests share no data.
 */
#include "db/mongodb/tests/server/mongo_test_support.hpp"

using namespace mongo_test;

namespace {

// GoogleTest builds a new fixture object for each test, so each test has its own database, seed
// document and pair of connections.
class MongoDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* p = std::getenv("TEST_MONGO_PORT");
        if (!p || !*p) {
            // An unset and an empty variable count the same. Without a port the test is skipped,
            // unless the servers are required, when it fails. Both macros return from SetUp() at
            // once, which leaves raw null.
            if (torvane_testing::servers_required())
                FAIL() << "TEST_MONGO_PORT is not set although the test servers were started";
            GTEST_SKIP() << "TEST_MONGO_PORT is not set: start scripts/test-servers";
        }
        port = port_of(p);
        db = unique_database("docs");
        raw = std::make_unique<RawClient>(port);
        // The plain 7 is stored as an Int32, while the $number wrappers force Int64 and
        // Decimal128. The range check in the first test depends on "small" being an Int32.
        raw->insert(db, "items",
            { R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4b"}, "qty": {"$numberLong": "5"}, "small": 7, "price": {"$numberDecimal": "1.50"},
                 "ratio": 0.5, "tags": ["a", "b"],
                 "uuid": {"$binary": {"base64": "AQIDBAUGBwgJCgsMDQ4PEA==", "subType": "04"}},
                 "ts": {"$timestamp": {"t": 5, "i": 6}}, "nested": {"n": {"$numberLong": "1"}, "keep": "x"}})" });
        connection = connect(field_config(port, db));
        // connect() gives null on failure. A fatal failure here keeps GoogleTest from running the
        // test body, so the tests use connection without checking it.
        ASSERT_TRUE(connection);
    }
    void TearDown() override
    {
        // TearDown() also runs after a skipped or failed SetUp(), when there may be no client and
        // no database to drop.
        if (raw) {
            driver::DatabasePtr d(mongoc_client_get_database(raw->get(), db.c_str()));
            mongoc_database_drop(d.get(), nullptr);
        }
    }
    std::string stored()
    {
        // Gives canonical extended JSON, in which numbers carry their type: an Int32 of 8 reads {
        // "$numberInt" : "8" }. The expectations match that text, spaces included.
        return raw->find_one(db, "items", R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4b"}})");
    }
    // CongoDB keeps every _id as an ObjectId, so the documents here have ObjectIds.
    const core::Value oid = core::Value::object_id("65a1b2c3d4e5f60718293a4b");

    std::uint16_t port = 0;
    std::string db;
    std::unique_ptr<RawClient> raw;
    std::unique_ptr<driver::MongoConnection> connection;
};

} // namespace

// The edits of one document end to end. CongoDB keeps its documents as JavaScript values and
// so loses Int64 and Decimal128 types on any update of its own; what the driver sends is
// checked with libmongoc in document_edits_test.cpp.
TEST_F(MongoDocuments, PatchesAndReplacesOneDocument)
{
    // Collection first, then database, then _id. The requests passed to fetch() further down put
    // the database first.
    core::DocumentIdentity id { "items", db, oid };
    // Keys are paths, and a number in a path is an array index from 0: "tags.1" turns [ "a", "b" ]
    // into [ "a", "z" ]. Two changes to one document still count as one affected row.
    auto patched = connection->patch_document(
        id, { { "small", core::Value::integer(8) }, { "tags.1", core::Value::text("z") } });
    ASSERT_TRUE(patched) << patched.error().text();
    EXPECT_EQ(patched->affected_rows, 1u);
    auto after = stored();
    EXPECT_NE(after.find(R"("small" : { "$numberInt" : "8" })"), std::string::npos) << after;
    EXPECT_NE(after.find(R"("tags" : [ "a", "z" ])"), std::string::npos) << after;

    // Too large for the stored Int32: refused before anything is sent.
    auto refused
        = connection->patch_document(id, { { "small", core::Value::integer(3000000000) } });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
        "3000000000 cannot be stored in a field that holds Int32 without changing its type");
    // std::nullopt in place of a value removes the field.
    auto removed = connection->patch_document(id, { { "nested.keep", std::nullopt } });
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(stored().find("\"keep\""), std::string::npos);
    // A patch without changes is an error, not a success with no affected rows.
    auto empty = connection->patch_document(id, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "The document patch has no changes");
    // This _id differs from the seeded one in its last digit only, so it matches nothing. A patch
    // reports that as an error, while fetch_document() below answers the same _id with success and
    // a null value.
    auto gone = connection->patch_document(
        { "items", db, core::Value::object_id("65a1b2c3d4e5f60718293a4c") },
        { { "a", core::Value::integer(1) } });
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "The document no longer exists");

    auto current = connection->fetch_document(id);
    ASSERT_TRUE(current) << current.error().text();
    // Works on a copy of the whole fetched document, _id included, since a replacement must carry
    // each field that is to stay.
    auto doc = *current->get_if<core::Document>();
    doc.entries["small"] = core::Value::integer(9);
    doc.entries.erase("ratio");
    // Nothing asks for "ratio" to be removed: it goes because the new document lacks it.
    auto replaced = connection->replace_document(id, core::Value(doc));
    ASSERT_TRUE(replaced) << replaced.error().text();
    after = stored();
    EXPECT_NE(after.find(R"("small" : { "$numberInt" : "9" })"), std::string::npos) << after;
    EXPECT_EQ(after.find("ratio"), std::string::npos) << after;
    EXPECT_NE(after.find(R"("_id" : { "$oid" : "65a1b2c3d4e5f60718293a4b" })"), std::string::npos)
        << after;

    auto not_document = connection->replace_document(id, core::Value::integer(3));
    ASSERT_FALSE(not_document);
    EXPECT_EQ(not_document.error().text(), "A replacement must be a document");
    auto missing = connection->fetch_document(
        { "items", db, core::Value::object_id("65a1b2c3d4e5f60718293a4c") });
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->is_null());
}

TEST_F(MongoDocuments, InsertsUpdatesAndDeletesByFilter)
{
    // The last member is the database; std::nullopt falls back to the one the connection was
    // opened with.
    auto one = connection->insert_document({ "more", { json(R"({"a": 1})") }, std::nullopt });
    ASSERT_TRUE(one) << one.error().text();
    // A single insert returns a row that starts with the document's _id, here an ObjectId although
    // the JSON gave none. The next insert shows that a given _id is kept.
    ASSERT_TRUE(one->returned_row);
    EXPECT_EQ(one->returned_row->front().kind(), core::ValueKind::ObjectId);
    auto named = connection->insert_document({ "more",
        { json(R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4d"}, "a": 2})") }, std::nullopt });
    EXPECT_EQ(named->returned_row->front(), core::Value::object_id("65a1b2c3d4e5f60718293a4d"));
    auto three = connection->insert_document({ "more",
        { json(R"({"a": 3})"), json(R"({"a": 4})"), json(R"({"a": 5})") }, std::nullopt });
    EXPECT_EQ(three->affected_rows, 3u);
    // An insert of several documents reports only their number, with no row of ids.
    EXPECT_FALSE(three->returned_row);

    // No document has a = 100 yet, so the final true (upsert) makes this insert one, which counts
    // as one affected row.
    auto upsert = connection->update_document({ "more", std::nullopt, json(R"({"a": 100})"),
        json(R"({"$set": {"b": 1}})"), false, true });
    ASSERT_TRUE(upsert) << upsert.error().text();
    EXPECT_EQ(upsert->affected_rows, 1u);
    // The same update again finds its document but changes nothing. The result is 0 because
    // affected_rows counts changed documents, not matched ones.
    auto same = connection->update_document({ "more", std::nullopt, json(R"({"a": 100})"),
        json(R"({"$set": {"b": 1}})"), false, false });
    EXPECT_EQ(same->affected_rows, 0u);
    // Four documents match (a = 3, 4, 5 and 100), but the final false limits the delete to one of
    // them.
    auto deleted = connection->delete_document(
        { "more", std::nullopt, json(R"({"a": {"$gte": 3}})"), false });
    EXPECT_EQ(deleted->affected_rows, 1u);
    deleted = connection->delete_document({ "more", std::nullopt, json("{}"), true });
    // 1 + 1 + 3 inserted and 1 upserted make 6; one was deleted above, so the delete of all
    // matches removes 5.
    EXPECT_EQ(deleted->affected_rows, 5u);

    // "[1]" is valid JSON, so it passes json() and is refused only by the driver, because an array
    // is not a document.
    auto bad = connection->insert_document({ "more", { json("[1]") }, std::nullopt });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "Expected BSON document");
}

TEST_F(MongoDocuments, FaultsGiveClearErrors)
{
    // A field whose name holds a dot cannot be edited on its own: its $set key would name
    // another field.
    raw->insert(db, "odd", { R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4e"}, "a.b": 1})" });
    auto dotted = connection->patch_document(
        { "odd", db, core::Value::object_id("65a1b2c3d4e5f60718293a4e") },
        { { "a.b", core::Value::integer(2) } });
    ASSERT_FALSE(dotted);
    EXPECT_EQ(dotted.error().text(),
        "The field 'a.b' cannot be edited on its own: its name contains '.' or starts with '$'");
    // A document over 16 MiB.
    nlohmann::json big = { { "blob", std::string(17 * 1024 * 1024, 'x') } };
    auto large = connection->insert_document({ "more", { big }, std::nullopt });
    // The wording of this error is left open; the test only asks that there is some text.
    ASSERT_FALSE(large);
    EXPECT_FALSE(large.error().text().empty());
    // No database anywhere.
    auto anywhere = connect(field_config(port, ""));
    // Connecting without a default database succeeds; the missing name shows only when a request
    // gives none either. The document list is empty too, yet the error names the database, so that
    // check comes first.
    ASSERT_TRUE(anywhere);
    auto none = anywhere->insert_document({ "more", {}, std::nullopt });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "No database specified");
    // Malformed identity and JSON.
    auto bad_id = connection->fetch({ db, "items", { { "_id", core::Value::object_id("xyz") } } });
    ASSERT_FALSE(bad_id);
    // rfind() with position 0 compares only the start of the text, so whatever follows the prefix
    // may vary.
    EXPECT_EQ(bad_id.error().text().rfind("Invalid ObjectId \"xyz\": ", 0), 0u);
    auto no_id = connection->fetch({ db, "items", {} });
    EXPECT_EQ(no_id.error().text(), "A document edit needs the document's identity (_id)");
    // The brackets are balanced, so this is well-formed JSON 200 levels deep, and only the limit
    // of 128 can refuse it.
    query::CollectionBrowseRequest deep;
    deep.collection = "items";
    deep.filter_json = std::string(200, '[') + std::string(200, ']');
    auto nested = connection->browse_collection(deep);
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().text(), "Invalid JSON: nesting deeper than 128 levels");
}
