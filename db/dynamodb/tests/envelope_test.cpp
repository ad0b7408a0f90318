// The DynamoDB command envelope's grammar and messages, and the PartiQL verb.

#include "db/dynamodb/query_parser/envelope.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_dynamodb::query_parser;
using tarvo_db_core::core::DbErrorKind;

// Each row is one text that the parser must refuse. Where the message is given it is compared
// whole, so a changed wording fails here as much as a changed rule does.
TEST(DynamoEnvelope, Refusals)
{
    // A row's text is also the label printed when its check fails, so each text should stay
    // distinct.
    struct Case {
        const char* text;
        DbErrorKind kind;
        const char* message; // null: only the kind is checked
    };
    // Some rows fix more than the rule they name. With "zz" before "aa" in the text, the refusal
    // names 'aa', the first by name. The operation " scan" is recognised despite its space, yet
    // quoted as written. A limit of 1.0 is refused although its value is whole, and 4294967296 is
    // 2^32, one more than 32 unsigned bits hold. A query with just require_server_filter true
    // already conflicts, because allow_filter_fallback counts as true until it is set to false.
    const Case cases[] = {
        { "[1]", DbErrorKind::Syntax, "DynamoDB command envelope must be a JSON object" },
        { "{", DbErrorKind::Syntax, nullptr },
        { R"({"table":"t"})", DbErrorKind::Query, "Missing required field 'op'" },
        { R"({"op":7})", DbErrorKind::Query, "Field 'op' must be a string" },
        { R"({"op":"  "})", DbErrorKind::Query, "Field 'op' must not be empty" },
        { R"({"op":"drop","table":"t"})", DbErrorKind::NotSupported, nullptr },
        { R"({"op":"scan","table":"t","zz":1,"aa":2})", DbErrorKind::Query,
            "Unsupported field 'aa' for DynamoDB 'scan' command envelope" },
        { R"({"op":" scan","table":"t","item":{}})", DbErrorKind::Query,
            "Unsupported field 'item' for DynamoDB ' scan' command envelope" },
        { R"({"op":"scan","table":"t","limit":1.0})", DbErrorKind::Query,
            "Field 'limit' must be a positive integer" },
        { R"({"op":"scan","table":"t","limit":-1})", DbErrorKind::Query,
            "Field 'limit' must be a positive integer" },
        { R"({"op":"scan","table":"t","limit":4294967296})", DbErrorKind::Query,
            "Field 'limit' exceeds maximum supported integer range" },
        { R"({"op":"scan","table":"t","index":" "})", DbErrorKind::Query,
            "Field 'index' must not be empty when provided" },
        { R"({"op":"scan","table":"t","filter":[]})", DbErrorKind::Query,
            "Field 'filter' must be a JSON object when provided" },
        { R"({"op":"query","table":"t","require_server_filter":true})", DbErrorKind::Query,
            "DynamoDB 'query' envelope cannot set both 'allow_filter_fallback' and "
            "'require_server_filter' to true" },
        { R"({"op":"query","table":"t","require_server_filter":true,"allow_filter_fallback":false})",
            DbErrorKind::Query,
            "DynamoDB 'query' envelope requires a 'filter' when 'require_server_filter' is true" },
        { R"({"op":"put","table":"t"})", DbErrorKind::Query,
            "DynamoDB put envelope requires 'item' or 'items'" },
        { R"({"op":"put","table":"t","item":{},"items":[{}]})", DbErrorKind::Query,
            "DynamoDB put envelope accepts either 'item' or 'items', not both" },
        { R"({"op":"put","table":"t","items":[]})", DbErrorKind::Query,
            "DynamoDB put envelope requires at least one item" },
        { R"({"op":"put","table":"t","items":[{},3]})", DbErrorKind::Query,
            "Field 'items[1]' must be a JSON object" },
        { R"({"op":"delete","table":"t","key":null})", DbErrorKind::Query,
            "Field 'key' must be a JSON object" },
        { R"({"op":"update","table":"t","key":{}})", DbErrorKind::Query,
            "Missing required field 'update'" },
        { R"({"op":"delete","table":"t","key":{},"many":"yes"})", DbErrorKind::Query,
            "Field 'many' must be a boolean" },
        { R"({"op":"scan","table":"t","select":"ALL_ATTRIBUTES"})", DbErrorKind::Query,
            "Field 'select' must be \"COUNT\" when provided" },
        { R"({"op":"query","table":"t","select":"COUNT","limit":5})", DbErrorKind::Query,
            "DynamoDB 'query' envelope cannot page a count: drop 'limit' and 'offset'" },
    };
    // A text that parses ends the test at once, since there is no error to read; a wrong kind or
    // message is noted and the next row still runs.
    for (const auto& c : cases) {
        auto r = parse_command_envelope(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind(), c.kind) << c.text;
        // An error without a formatted part is judged by its kind alone.
        if (c.message && r.error().formatted()) {
            EXPECT_EQ(r.error().formatted()->message, c.message) << c.text;
        }
    }
    // The text for an unknown operation is read from detail_text, so its row above leaves the
    // message null and the wording is compared here.
    auto bad_op = parse_command_envelope(R"({"op":"drop","table":"t"})");
    EXPECT_EQ(*bad_op.error().detail_text(),
        "Unsupported DynamoDB operation 'drop'. MVP supports only: scan, query, put, update, "
        "delete.");
    // 1e999 is well-formed JSON, but too large for a double. It must fail as invalid JSON, not as
    // a complaint about 'limit'.
    for (const char* text : { "{", R"({"op":"scan","table":"t","limit":1e999})" }) {
        auto bad_json = parse_command_envelope(text);
        ASSERT_FALSE(bad_json) << text;
        // Only the prefix is looked for, because what follows it depends on the failure.
        EXPECT_NE(
            bad_json.error().formatted()->message.find("Invalid DynamoDB command envelope JSON: "),
            std::string::npos)
            << text;
    }
}

TEST(DynamoEnvelope, Accepted)
{
    // Blanks around the object and around the table name are dropped. A limit of 0 is accepted,
    // although the refusal of -1 speaks of a positive integer.
    auto scan = parse_command_envelope(
        R"( {"op":"scan","table":" t ","limit":0,"offset":5,"allow_filter_fallback":false,"database":" "} )");
    ASSERT_TRUE(scan) << scan.error().text();
    // The reference points into scan, which must outlive it; std::get throws if the command is of
    // another type.
    const auto& read = std::get<DynamoCommandEnvelope::Read>(scan->command);
    EXPECT_EQ(read.table, "t");
    EXPECT_EQ(read.limit, 0u);
    EXPECT_EQ(read.offset, 5u);
    // Turning the filter fallback off is enough to make the read strict.
    EXPECT_TRUE(read.read_options.strict);
    // A blank database counts as none given, whereas a blank index is refused.
    EXPECT_FALSE(read.database);

    EXPECT_FALSE(read.count);
    // The plan of a table count reads as a count.
    auto count = parse_command_envelope(
        R"({"database":"dynamodb","filter":{"pk":"a"},"op":"scan","select":"COUNT","table":"t"})");
    ASSERT_TRUE(count) << count.error().text();
    EXPECT_TRUE(std::get<DynamoCommandEnvelope::Read>(count->command).count);

    // A single 'item' arrives as a list of one, the same shape that 'items' fills.
    auto put = parse_command_envelope(R"({"op":"put","table":"t","item":{"pk":"a"}})");
    ASSERT_TRUE(put);
    EXPECT_EQ(std::get<DynamoCommandEnvelope::Put>(put->command).items.size(), 1u);
    auto del
        = parse_command_envelope(R"({"op":"delete","table":"t","key":{"pk":"a"},"many":true})");
    ASSERT_TRUE(del);
    EXPECT_TRUE(std::get<DynamoCommandEnvelope::Delete>(del->command).many);
}

// The verb is the statement's first word in lower case, or nothing when the text does not start
// with a plain word.
TEST(DynamoEnvelope, PartiqlVerb)
{
    EXPECT_EQ(partiql_verb("  SELECT * FROM t"), "select");
    // A line comment ends at its newline, and the tab after it is skipped like any blank.
    EXPECT_EQ(partiql_verb("-- note\n\tdelete FROM t"), "delete");
    EXPECT_EQ(partiql_verb("-- note only"), std::nullopt);
    // A star directly after the word leaves no verb; "select" is not cut out of it.
    EXPECT_EQ(partiql_verb("select* from t"), std::nullopt);
    // Block comments are not skipped, unlike those that start with two dashes.
    EXPECT_EQ(partiql_verb("/* c */ select 1"), std::nullopt);
    // A command envelope yields no verb, so it cannot pass for a PartiQL statement.
    EXPECT_EQ(partiql_verb(R"({"op":"scan"})"), std::nullopt);
    EXPECT_EQ(partiql_verb(""), std::nullopt);
}

} // namespace
