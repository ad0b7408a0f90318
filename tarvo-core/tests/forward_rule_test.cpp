/*
 * Checks forward rules through two paths: as rows in a vault file and as JSON text. The row tests
 * share a fixture that stores a host first, since a rule can only be inserted when its via host is
 * stored, and then compare what the model calls return with what plain SQL sees. Reading rows is
 * forgiving about odd column values, while reading JSON is strict, so the same kind of bad value
 * is expected to pass in one test and fail in another.
 */
#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/forward_rule_json.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/tests/model_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tarvo_core::model;
namespace json = tarvo_core::model::json;
using model_test::VaultRows;

class ForwardRows : public VaultRows {
protected:
    // Stores a host with nothing but an id and a name, which is enough for a rule to point at. It
    // uses EXPECT rather than ASSERT because the fatal form cannot be used in a function that
    // returns a value.
    HostId add_host(const std::string& name)
    {
        Host h;
        h.id = HostId::new_v4();
        h.name = name;
        EXPECT_TRUE(insert_host(vault(), h));
        return h.id;
    }
};

// Each call draws a new id, so two results never name the same rule, and passing a fresh result to
// an update names a rule that was not stored.
ForwardRule make_rule(HostId via, std::int64_t position)
{
    return ForwardRule { ForwardId::new_v4(), "web", ForwardKind::Remote, 8080, "0.0.0.0", via,
        "intranet", 80, true, position };
}

TEST_F(ForwardRows, ListByPositionThenInsertion)
{
    auto h = add_host("h");
    ForwardRule r1 = make_rule(h, 5);
    ForwardRule r2 = make_rule(h, 1);
    ForwardRule r3 = make_rule(h, 5);
    r3.kind = ForwardKind::Dynamic;
    r3.autostart = false;
    for (const auto* r : { &r1, &r2, &r3 })
        ASSERT_TRUE(insert_forward_rule(vault(), *r));
    auto list = forward_rules(vault());
    ASSERT_TRUE(list) << list.error().message();
    // r2 was inserted second but has position 1, so it comes first; r1 and r3 tie at 5 and keep
    // their insertion order.
    EXPECT_EQ(*list, (std::vector<ForwardRule> { r2, r1, r3 }));
    // Only r3 is Dynamic and it is last by insertion and by position alike, so the text is RRD in
    // either order.
    EXPECT_EQ(query("SELECT group_concat(kind, '') FROM forward_rules"), "RRD");
}

TEST_F(ForwardRows, StoredColumnsReadLeniently)
{
    auto h = add_host("h");
    ASSERT_TRUE(insert_forward_rule(vault(), make_rule(h, 0)));
    struct Case {
        const char* kind;
        ForwardKind expected;
    } kinds[] = { { "R", ForwardKind::Remote }, { "D", ForwardKind::Dynamic },
        { "L", ForwardKind::Local }, { "", ForwardKind::Local }, { "r", ForwardKind::Local },
        { "LR", ForwardKind::Local } };
    for (const auto& c : kinds) {
        // There is no WHERE clause because the table holds a single rule. Both ports lie outside 0
        // to 65535 and must read as 0, and an autostart of 2 must read as true. Only the exact
        // texts R and D select their kinds; the other texts tried here, lower-case r included,
        // fall back to Local.
        sql(std::string("UPDATE forward_rules SET kind='") + c.kind
            + "', listen_port=-1, dest_port=70000, autostart=2");
        auto list = forward_rules(vault());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->front().kind, c.expected) << c.kind;
        EXPECT_EQ(list->front().listen_port, 0);
        EXPECT_EQ(list->front().dest_port, 0);
        EXPECT_TRUE(list->front().autostart);
    }
    // The rule's own columns degrade quietly, but its host id does not: with the host's uuid gone
    // there is no via host to report, so the whole list fails.
    sql("UPDATE servers SET uuid=NULL");
    auto orphaned = forward_rules(vault());
    ASSERT_FALSE(orphaned);
    EXPECT_NE(orphaned.error().message().find("index: 5, name: via_host_id"), std::string::npos)
        << orphaned.error().message();
}

TEST_F(ForwardRows, WritesNeedAStoredHostAndRow)
{
    auto h = add_host("h");
    // Taken after the host is stored, so that only the two refused writes below could make the
    // file differ.
    auto before = file_bytes();
    ForwardRule orphan = make_rule(HostId::new_v4(), 0);
    auto inserted = insert_forward_rule(vault(), orphan);
    ASSERT_FALSE(inserted);
    EXPECT_EQ(inserted.error().message(), "no host with id " + to_db(orphan.via_host));
    auto updated = update_forward_rule(vault(), make_rule(h, 0));
    ASSERT_FALSE(updated);
    EXPECT_NE(updated.error().message().find("no forward rule with id "), std::string::npos);
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(query("SELECT COUNT(*) FROM forward_rules"), "0");

    // An update whose via host is not stored keeps the old one and changes the rest.
    ForwardRule rule = make_rule(h, 0);
    ASSERT_TRUE(insert_forward_rule(vault(), rule));
    ForwardRule changed = rule;
    changed.via_host = HostId::new_v4();
    changed.label = "changed";
    changed.kind = ForwardKind::Local;
    ASSERT_TRUE(update_forward_rule(vault(), changed));
    auto list = forward_rules(vault());
    ASSERT_TRUE(list);
    // The expected rule gets its old host back, because the update was given an unknown one; label
    // and kind must show the new values.
    changed.via_host = h;
    EXPECT_EQ(list->front(), changed);

    // A deleted rule is gone; deleting it again (another window got there first) is no error
    // and leaves the other rule.
    ForwardRule other = make_rule(h, 1);
    ASSERT_TRUE(insert_forward_rule(vault(), other));
    ASSERT_TRUE(delete_forward_rule(vault(), other.id));
    EXPECT_EQ(query("SELECT COUNT(*) FROM forward_rules"), "1");
    // Unlike deleting a host, where an unknown id is a NotFound error, deleting a rule that is
    // already gone succeeds.
    EXPECT_TRUE(delete_forward_rule(vault(), other.id));
    EXPECT_EQ(query("SELECT COUNT(*) FROM forward_rules"), "1");

    // One rule still points at the host here, so the empty list below shows that deleting a host
    // takes its rules along.
    ASSERT_TRUE(delete_host(vault(), h));
    list = forward_rules(vault());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
}

TEST(ForwardRuleJson, RoundTripAndStrictKinds)
{
    ForwardRule r = make_rule(HostId::new_v4(), -2);
    auto value = json::parse(json::dump(forward_rule_to_json(r)));
    ASSERT_TRUE(value);
    auto back = forward_rule_from_json(*value);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, r);

    // The JSON form takes only the full variant names, so neither lower-case remote nor the column
    // text R will do. 65536 is one past the largest port, and 1 is no substitute for true,
    // although the row reader accepts a number there.
    struct Case {
        const char* key;
        json::Value value;
        const char* mention;
    } cases[] = {
        { "kind", "remote", "unknown variant `remote`" },
        { "kind", "R", "`Local`, `Remote` or `Dynamic`" },
        { "listen_port", 65536, "`listen_port`" },
        { "autostart", 1, "`autostart`" },
    };
    for (const auto& c : cases) {
        // Each case edits a fresh copy, so it carries one fault and the error can be tied to it.
        auto edited = *value;
        edited[c.key] = c.value;
        auto bad = forward_rule_from_json(edited);
        ASSERT_FALSE(bad) << c.key;
        EXPECT_NE(bad.error().text.find(c.mention), std::string::npos) << bad.error().text;
    }
    auto edited = *value;
    edited.erase("position");
    auto missing = forward_rule_from_json(edited);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text.find("missing field `position`"), std::string::npos);
}

} // namespace
