/*
 * Checks the steps that handle a document query typed by a user: rewriting relaxed JSON with
 * quoted keys, validating a tree of filter conditions, and mapping script method names to
 * operations. The validator walks groups recursively and appends to a list owned by the caller, so
 * both the order and the number of problems are part of what is compared.
 */
#include "db/core/query/document_checks.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_core::query;
using P = DocumentSpecProblem;

// Only quoting changes; nothing is parsed or completed. A bare key is quoted only inside braces,
// so a: 1 on its own comes back as it was, and an unclosed string stays unclosed.
TEST(RelaxedJson, QuotesKeysAndSingleQuotedStrings)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "{a: 1, 'b': 'it\"s'}", "{\"a\": 1, \"b\": \"it\"s\"}" },
        { "{ $gt : 5 }", "{ \"$gt\": 5 }" },
        { "{a: {b: [1, {c: 2}]}}", "{\"a\": {\"b\": [1, {\"c\": 2}]}}" },
        { "a: 1", "a: 1" },
        { "{x y}", "{xy}" },
        { "{'a\\'b': 1}", "{\"a\\'b\": 1}" },
        { "{'open", "{\"open" },
        { "{\xC3\xA9t\xC3\xA9: 1}", "{\"\xC3\xA9t\xC3\xA9\": 1}" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_relaxed_json(c.in), c.out) << c.in;
}

TEST(DocumentFilterChecks, ReportsEveryProblemInWalkOrder)
{
    // The operator decides which shapes fit: In takes an array of scalars, null included, but not
    // an array within an array, while Eq takes an array as it is.
    DocumentValue one { std::int64_t { 1 } };
    DocumentValue arr { DocumentValue::Array {
        { one, DocumentValue { DocumentValue::Null {} } } } };
    DocumentValue nested_arr { DocumentValue::Array { { arr } } };
    EXPECT_TRUE(accepts(DocumentOperator::In, arr));
    EXPECT_FALSE(accepts(DocumentOperator::In, nested_arr));
    EXPECT_TRUE(accepts(DocumentOperator::Eq, arr));
    EXPECT_FALSE(accepts(DocumentOperator::Size, DocumentValue { std::int64_t { -1 } }));
    EXPECT_TRUE(accepts(DocumentOperator::Exists, DocumentValue { true }));

    DocumentFilterGroup inner { { DocumentFilterNode {
        DocumentCondition { "", one, DocumentOperator::Eq } } } };
    DocumentFilterGroup top { {
        DocumentFilterNode { DocumentCondition { " ", one, DocumentOperator::Eq } },
        DocumentFilterNode { DocumentCondition { "a. $b.c", one, DocumentOperator::Gt } },
        DocumentFilterNode {
            DocumentCondition { "n", DocumentValue { std::string("x") }, DocumentOperator::In } },
        DocumentFilterNode { DocumentFilterGroup {} },
        DocumentFilterNode { DocumentCondition { "m",
            DocumentValue { DocumentValue::Group { { inner } } }, DocumentOperator::ElemMatch } },
    } };
    // The list keeps the order of the conditions in the group. A blank field counts as empty, and
    // the segment " $b" is caught despite its leading space. The condition inside ElemMatch adds
    // no entry of its own.
    std::vector<P> problems;
    validate_group(top, 0, problems);
    EXPECT_EQ(problems,
        (std::vector<P> { { P::Kind::EmptyField, " ", std::nullopt },
            { P::Kind::DollarSegment, "a. $b.c", std::nullopt },
            { P::Kind::OperatorValueMismatch, "n", DocumentOperator::In },
            { P::Kind::EmptyGroup, "", std::nullopt } }));
    // validate_group only appends, so the list is cleared before reuse. An empty group is a
    // problem when nested but not at the top, where it means no filter.
    problems.clear();
    validate_group({}, 0, problems);
    EXPECT_TRUE(problems.empty());
    // Several script names can share one operation, and the lookup is case-sensitive: "Find"
    // matches nothing.
    EXPECT_EQ(script_method_from_js_name("estimatedDocumentCount"), ScriptMethod::Count);
    EXPECT_EQ(script_method_from_js_name("getCollectionNames"), ScriptMethod::ListCollections);
    EXPECT_EQ(script_method_from_js_name("Find"), std::nullopt);
}
