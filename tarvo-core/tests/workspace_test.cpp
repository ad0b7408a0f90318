/*
 * Runs the workspace table functions against a real vault and compares what comes back with the
 * structs that went in. The tests write through insert, update and delete, then read through
 * workspaces(), and use raw SQL to inspect the stored text or to plant values the writers would
 * not produce. Results are tested with ASSERT before they are dereferenced, since a failed call
 * holds no value.
 */
#include "tarvo-core/model/workspace.hpp"
#include "tarvo-core/tests/model_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tarvo_core::model;
using model_test::VaultRows;
using tarvo_core::vault::VaultError;

using WorkspaceRows = VaultRows;

Workspace make_workspace(const std::string& name, std::int64_t position)
{
    return Workspace { Uuid::new_v4(), name, "", WorkspaceLayout::grid, {}, position };
}

TEST_F(WorkspaceRows, ListUpdateDelete)
{
    auto empty = workspaces(vault());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    HostId h = HostId::new_v4();
    Workspace a { Uuid::new_v4(), "ops", "#ff0000", WorkspaceLayout::cols, { h, h }, 3 };
    Workspace b = make_workspace("b", 3);
    Workspace c = make_workspace("c", 1);
    for (const auto* w : { &a, &b, &c })
        ASSERT_TRUE(insert_workspace(vault(), *w));
    auto list = workspaces(vault());
    ASSERT_TRUE(list);
    // Position decides first, so c (1) leads. a and b tie at 3 and come out in insertion order;
    // sorting by name would put b before "ops".
    EXPECT_EQ(*list, (std::vector<Workspace> { c, a, b }));
    EXPECT_EQ(query("SELECT panes FROM workspaces WHERE name='ops'"),
        "[\"" + to_db(h) + "\",\"" + to_db(h) + "\"]");

    a.layout = WorkspaceLayout::rows;
    a.panes = {};
    ASSERT_TRUE(update_workspace(vault(), a));
    ASSERT_TRUE(delete_workspace(vault(), b.id));
    list = workspaces(vault());
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<Workspace> { c, a }));
    EXPECT_EQ(query("SELECT panes FROM workspaces WHERE name='ops'"), "[]");

    // a's id is still stored, so a second insert must fail instead of replacing the row.
    auto twice = insert_workspace(vault(), a);
    ASSERT_FALSE(twice);
    EXPECT_TRUE(twice.error().is<VaultError::Sqlite>());
}

TEST_F(WorkspaceRows, MissingRowsFailAndSaveNothing)
{
    auto before = file_bytes();
    Workspace ghost = make_workspace("g", 0);
    auto updated = update_workspace(vault(), ghost);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().message(), "no workspace with id " + ghost.id.row_text());
    auto deleted = delete_workspace(vault(), ghost.id);
    ASSERT_FALSE(deleted);
    EXPECT_TRUE(deleted.error().is<VaultError::NotFound>());
    // A failed update or delete must leave the vault file byte for byte as it was.
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(WorkspaceRows, StoredTextsReadLeniently)
{
    ASSERT_TRUE(insert_workspace(vault(), make_workspace("w", 0)));
    HostId h = HostId::new_v4();
    struct Case {
        std::string set;
        WorkspaceLayout layout;
        std::size_t panes;
    } cases[] = {
        { "layout='Rows', panes='not json'", WorkspaceLayout::grid, 0 },
        { "layout='rows', panes='[\"" + to_db(h) + "\",\"nope\"]'", WorkspaceLayout::rows, 1 },
        { "layout='', panes='[1]'", WorkspaceLayout::grid, 0 },
        { "layout='cols', panes='[]'", WorkspaceLayout::cols, 0 },
    };
    for (const auto& c : cases) {
        // The UPDATE has no WHERE, so the table must hold just the one row that front() reads
        // below.
        sql("UPDATE workspaces SET " + c.set);
        auto list = workspaces(vault());
        ASSERT_TRUE(list) << c.set;
        EXPECT_EQ(list->front().layout, c.layout) << c.set;
        EXPECT_EQ(list->front().panes.size(), c.panes) << c.set;
    }
    // Leniency ends at the id: a row whose uuid does not parse fails the whole listing.
    sql("UPDATE workspaces SET uuid='x'");
    EXPECT_FALSE(workspaces(vault()));
}

} // namespace
