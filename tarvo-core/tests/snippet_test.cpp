/*
 * Checks that snippets are stored in a vault and read back unchanged, and that they survive the
 * trip to JSON and back. The SnippetRows tests add the hosts and groups a snippet refers to,
 * change snippets through the model functions and compare what list() returns. Raw SQL counts the
 * target rows behind the model's back and plants damaged values that the model would not write.
 * The JSON tests need no vault.
 */
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-core/model/snippet_json.hpp"
#include "tarvo-core/tests/model_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace tarvo_core::model;
namespace json = tarvo_core::model::json;
using model_test::VaultRows;
using tarvo_core::vault::VaultError;

class SnippetRows : public VaultRows {
protected:
    HostId add_host(const std::string& name)
    {
        Host h;
        h.id = HostId::new_v4();
        h.name = name;
        EXPECT_TRUE(insert_host(vault(), h));
        return h.id;
    }
    // A failed read is recorded and gives an empty list, so the size check that follows in the
    // tests stops them before an element is touched.
    std::vector<Snippet> list()
    {
        auto all = snippets(vault());
        EXPECT_TRUE(all) << all.error().message();
        return all ? *all : std::vector<Snippet> {};
    }
};

// Targets are compared as a set, since identifiers are random and their stored order is not part
// of the check.
std::vector<HostId> sorted(std::vector<HostId> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST_F(SnippetRows, InsertListsWithTargetsGroupAndCategory)
{
    auto a = add_host("a");
    auto b = add_host("b");
    Group g { GroupId::new_v4(), "G", "", 0 };
    ASSERT_TRUE(insert_group(vault(), g));
    // The targets hold a duplicate and a host that is not stored. Both are left out without an
    // error, so two of the four remain.
    Snippet s { SnippetId::new_v4(), "deploy", "git pull && make", { a, b, a, HostId::new_v4() },
        g.id, "git" };
    Snippet bare { SnippetId::new_v4(), "", "", {}, GroupId::new_v4(), std::nullopt };
    ASSERT_TRUE(insert_snippet(vault(), s));
    ASSERT_TRUE(insert_snippet(vault(), bare));
    auto all = list();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(sorted(all[0].targets), sorted({ a, b }));
    // The targets were checked above; putting the original list back lets == compare the remaining
    // fields.
    all[0].targets = s.targets;
    EXPECT_EQ(all[0], s);
    bare.group.reset(); // a group that is not stored is not kept
    EXPECT_EQ(all[1], bare);
    EXPECT_EQ(query("SELECT COUNT(*) FROM snippet_targets"), "2");
}

TEST_F(SnippetRows, UpdateReplacesTargetsAndKeepsOrder)
{
    auto a = add_host("a");
    auto b = add_host("b");
    // The names run against the order of insertion, so a list sorted by name would fail here.
    Snippet first { SnippetId::new_v4(), "z", "1", { a }, std::nullopt, std::nullopt };
    Snippet second { SnippetId::new_v4(), "a", "2", {}, std::nullopt, std::nullopt };
    ASSERT_TRUE(insert_snippet(vault(), first));
    ASSERT_TRUE(insert_snippet(vault(), second));
    first.targets = { b };
    first.script = "changed";
    first.category_override = "docker";
    ASSERT_TRUE(update_snippet(vault(), first));
    auto all = list();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], first);
    EXPECT_EQ(all[1], second);

    // Updating an unknown snippet must leave the vault file byte for byte the same, and must not
    // leave target rows for the ghost.
    auto before = file_bytes();
    Snippet ghost { SnippetId::new_v4(), "g", "", { a }, std::nullopt, std::nullopt };
    auto missing = update_snippet(vault(), ghost);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "no snippet with id " + to_db(ghost.id));
    EXPECT_EQ(file_bytes(), before);
    // The one row is first's new target b; its old target a was removed, not added to.
    EXPECT_EQ(query("SELECT COUNT(*) FROM snippet_targets"), "1");
}

TEST_F(SnippetRows, StoredRowsReadLeniently)
{
    auto a = add_host("a");
    Snippet s { SnippetId::new_v4(), "n", "s", { a }, std::nullopt, std::nullopt };
    ASSERT_TRUE(insert_snippet(vault(), s));
    // NULL texts read as empty, and a folder number that matches no group reads as no group.
    sql("UPDATE commands SET title=NULL, content=NULL, folder_id=999");
    sql("UPDATE servers SET uuid='not-a-uuid'"); // the target is skipped, not an error
    auto all = list();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "");
    EXPECT_EQ(all[0].script, "");
    EXPECT_FALSE(all[0].group);
    EXPECT_TRUE(all[0].targets.empty());

    // A snippet's own identifier is not read leniently: without it the row could not be updated or
    // deleted, so the whole read fails.
    sql("UPDATE commands SET uuid='bad'");
    auto bad = snippets(vault());
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is<VaultError::Sqlite>());
}

TEST(SnippetJson, RoundTripAndRequiredKeys)
{
    Snippet s { SnippetId::new_v4(), "n", "echo \"hi\"\n", { HostId::new_v4() }, std::nullopt,
        "git" };
    auto text = json::dump(snippet_to_json(s));
    // Absent optional values are written as null, not left out.
    EXPECT_NE(text.find("\"group\":null,\"category_override\":\"git\"}"), std::string::npos);
    auto value = json::parse(text);
    ASSERT_TRUE(value);
    auto back = snippet_from_json(*value);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, s);

    // When reading, group and category_override may be missing, but targets must be there even if
    // empty.
    auto minimal = json::parse(
        R"({"id":"0123456789abcdef0123456789abcdef","name":"","script":"","targets":[]})");
    ASSERT_TRUE(minimal);
    auto read = snippet_from_json(*minimal);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->group || read->category_override);

    auto no_targets
        = json::parse(R"({"id":"0123456789abcdef0123456789abcdef","name":"","script":""})");
    ASSERT_TRUE(no_targets);
    auto failed = snippet_from_json(*no_targets);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text.find("missing field `targets`"), std::string::npos);
}

} // namespace

namespace {

TEST_F(SnippetRows, DeleteRemovesTheRowAndItsTargets)
{
    Snippet s { SnippetId::new_v4(), "up", "uptime", { add_host("a"), add_host("b") }, std::nullopt,
        std::nullopt };
    // Shares host "a" with the deleted snippet, so the one target row that remains shows that rows
    // are removed by snippet and not by host.
    Snippet kept { SnippetId::new_v4(), "df", "df -h", { s.targets[0] }, std::nullopt,
        std::nullopt };
    ASSERT_TRUE(insert_snippet(vault(), s) && insert_snippet(vault(), kept));
    ASSERT_TRUE(delete_snippet(vault(), s.id));
    auto rest = list();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0], kept);
    EXPECT_EQ(query("SELECT COUNT(*) FROM snippet_targets"), "1") << "the targets go by cascade";
    // Deleting it again (another window got there first) is no error.
    EXPECT_TRUE(delete_snippet(vault(), s.id));
    EXPECT_EQ(list().size(), 1u);
}

} // namespace
