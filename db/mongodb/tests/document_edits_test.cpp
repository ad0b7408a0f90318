/*
 * Checks how edits made in a grid become MongoDB update and replacement documents. Both functions
 * receive the stored document next to the edited values, because a Value alone does not tell Int64
 * from Int32 or a UUID from plain bytes. The results are compared as canonical extended JSON,
 * where each of those types is visible.
 */
#include "db/mongodb/driver/convert.hpp"
#include "db/mongodb/driver/document_edits.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_mongodb::driver;
namespace core = tarvo_db_core::core;

namespace {

// The field types are chosen to differ from what a plain conversion would give: qty is an Int64
// although it is small, small is an Int32, ratio is a Double, and uuid and ts read as a Value that
// loses their exact type.
BsonPtr stored()
{
    const char* text
        = R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4b"}, "qty": {"$numberLong": "5"}, "small": 7,
        "price": {"$numberDecimal": "1.50"}, "ratio": 0.5, "tags": ["a", "b"],
        "uuid": {"$binary": {"base64": "AQIDBAUGBwgJCgsMDQ4PEA==", "subType": "04"}},
        "ts": {"$timestamp": {"t": 5, "i": 6}}, "nested": {"n": {"$numberLong": "1"}, "keep": "x"}})";
    bson_error_t error;
    return BsonPtr(bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text), -1, &error));
}

// The text is copied into a std::string before libbson's buffer is freed.
std::string canonical(const BsonPtr& doc)
{
    char* text = bson_as_canonical_extended_json(doc.get(), nullptr);
    std::string out(text);
    bson_free(text);
    return out;
}

} // namespace

// The update document of a grid edit, as libmongoc reads it: the Int64 stays Int64, the
// Decimal128 stays Decimal128, an integer into a double field is a double.
TEST(DocumentEdits, PatchSendsStoredNumberTypes)
{
    // A path is a list of keys joined with dots, so tags and 1 become "tags.1". qty is changed
    // twice: the later value 7 wins but keeps the first entry's place at the front of $set.
    auto doc = stored();
    auto update = patch_update_document(*doc,
        { { { "qty" }, core::Value::integer(6) }, { { "price" }, core::Value::decimal("2.25") },
            { { "ratio" }, core::Value::integer(2) }, { { "tags", "1" }, core::Value::text("z") },
            { { "nested", "n" }, core::Value::integer(2) },
            { { "qty" }, core::Value::integer(7) } },
        { { "nested", "keep" } });
    ASSERT_TRUE(update) << update.error().text();
    EXPECT_EQ(canonical(*update),
        R"({ "$set" : { "qty" : { "$numberLong" : "7" }, "price" : { "$numberDecimal" : "2.25" }, )"
        R"("ratio" : { "$numberDouble" : "2.0" }, "tags.1" : "z", "nested.n" : { "$numberLong" : "2" } }, )"
        R"("$unset" : { "nested.keep" : "" } })");
    // With no changes there is no $set at all. The removed path a.b does not exist in the stored
    // document, and it is still sent.
    auto only_removal = patch_update_document(*doc, {}, { { "a", "b" } });
    EXPECT_EQ(canonical(*only_removal), R"({ "$unset" : { "a.b" : "" } })");
    // tags is an array and x is not an index into it, so no stored value guides the type and 1 is
    // written as a plain Int32.
    auto stray = patch_update_document(*doc, { { { "tags", "x" }, core::Value::integer(1) } }, {});
    EXPECT_EQ(canonical(*stray), R"({ "$set" : { "tags.x" : { "$numberInt" : "1" } } })");
    // A field name starting with a dollar sign is refused.
    auto dollar = patch_update_document(*doc, { { { "$where" }, core::Value::integer(1) } }, {});
    ASSERT_FALSE(dollar);
}

TEST(DocumentEdits, ReplacementKeepsWhatItDidNotChange)
{
    auto doc = stored();
    // The inner document is copied out before the temporary Value that holds it is destroyed.
    auto edited = *bson_document_to_value(*doc).get_if<core::Document>();
    edited.entries["small"] = core::Value::integer(9);
    edited.entries.erase("ratio");
    auto replacement
        = replacement_document(*doc, core::Value(edited), { { "_id", edited.entries["_id"] } });
    ASSERT_TRUE(replacement) << replacement.error().text();
    // _id is left out, being the identity passed separately, and the erased ratio is gone.
    // Top-level keys are sorted, yet nested still has n before keep: an untouched field is copied
    // as stored BSON, not rebuilt from its sorted Value.
    EXPECT_EQ(canonical(*replacement),
        R"x({ "nested" : { "n" : { "$numberLong" : "1" }, "keep" : "x" }, "price" : { "$numberDecimal" : "1.50" }, )x"
        R"x("qty" : { "$numberLong" : "5" }, "small" : { "$numberInt" : "9" }, "tags" : [ "a", "b" ], )x"
        R"x("ts" : { "$timestamp" : { "t" : 5, "i" : 6 } }, )x"
        R"x("uuid" : { "$binary" : { "base64" : "AQIDBAUGBwgJCgsMDQ4PEA==", "subType" : "04" } } })x");
    auto scalar = replacement_document(*doc, core::Value::integer(1), {});
    ASSERT_FALSE(scalar);
    EXPECT_EQ(scalar.error().text(), "A replacement must be a document");
}
