// The object tree's rows, keys, captions and keyboard over small fixtures of a tab's state.

#include "tarvo-state/db_tab/db_tree.hpp"

#include <gtest/gtest.h>

using namespace tarvo_state::db_tree;
using Kind = tarvo_db_core::core::SchemaObjectKind;

namespace {

ObjectSummary object(std::string name, Kind kind = Kind::Table)
{
    ObjectSummary o;
    o.name = std::move(name);
    o.kind = kind;
    return o;
}

// A tab's state with helpers to build its rows and read them back as keys.
struct Tab {
    std::string filter;
    std::vector<ObjectSummary> objects;
    bool objects_loading = false;
    std::optional<std::string> objects_error;
    std::map<std::string, std::shared_ptr<const TableDetail>> details;
    std::set<std::string> details_loading;
    std::set<std::string> expanded;
    std::set<std::string> open_folders { "tables", "views" };
    std::vector<std::string> users;
    bool users_loading = false;
    std::optional<std::string> users_error;
    DbEngine engine = DbEngine::Postgres;
    std::vector<std::string> pins;

    std::vector<TreeRow> rows() const
    {
        return tree_rows(
            { filter, objects, objects_loading, objects_error, details, details_loading, expanded,
                open_folders, users, users_loading, users_error, engine, pins });
    }
    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        for (const auto& r : rows())
            out.push_back(r.kind == RowKind::Note ? "note:" + r.name : row_key(r));
        return out;
    }
    void expand(const std::string& table)
    {
        for (const char* k : { "", "/columns", "/keys", "/indexes" })
            expanded.insert(table + k);
    }
};

std::shared_ptr<const TableDetail> detail()
{
    auto d = std::make_shared<TableDetail>();
    d->columns = { { "id", "INTEGER", "nextval('b_id_seq'::regclass)", false, true, false, false },
        { "user_id", "integer", std::nullopt, true, false, false, false } };
    d->keys = { { "b_pkey", { "id" }, KeyDetail::Primary {} },
        { "b_user_fk", { "user_id" }, KeyDetail::Foreign { "users", { "id" } } } };
    d->indexes = { { "b_user_idx", { "user_id", "id" }, true, false } };
    return d;
}

const TreeRow* find(const std::vector<TreeRow>& rows, const std::string& key)
{
    for (const auto& r : rows)
        if (row_key(r) == key)
            return &r;
    return nullptr;
}

} // namespace

TEST(DbTreeRows, PinsExpandedTablesViewsUsersAndSessionsInTheirOrder)
{
    Tab tab;
    tab.objects = { object("a"), object("b"), object("c"), object("v", Kind::View) };
    tab.pins = { "gone", "b" };
    tab.details["b"] = detail();
    tab.expand("b");
    EXPECT_EQ(tab.keys(),
        (std::vector<std::string> { "~connection", "~database", "~folder/tables", "b", "b/columns",
            "b/columns/id", "b/columns/user_id", "b/keys", "~key/b_pkey", "~key/b_user_fk",
            "b/indexes", "~index/b_user_idx", "a", "c", "~folder/views", "v", "~folder/users",
            "~sessions" }));
    const auto rows = tab.rows();
    EXPECT_TRUE(find(rows, "b")->pinned);
    EXPECT_TRUE(find(rows, "a")->after_pins) << "the divider goes above the first unpinned table";
    EXPECT_FALSE(find(rows, "c")->after_pins);
    EXPECT_EQ(find(rows, "~folder/tables")->count, 3U);
    EXPECT_EQ(find(rows, "b/indexes")->count, 1U);

    // A SQLite file has no accounts: no users folder, no sessions row, and no views folder
    // without a view.
    tab.engine = DbEngine::Sqlite;
    tab.objects.pop_back();
    tab.expanded.clear();
    EXPECT_EQ(tab.keys(),
        (std::vector<std::string> { "~connection", "~database", "~folder/tables", "b", "a", "c" }));
}

TEST(DbTreeRows, TheFilterFindsTablesByNameAndFetchedColumnsOnly)
{
    Tab tab;
    tab.objects = { object("orders"), object("users"), object("Order_Items"), object("b") };
    tab.details["b"] = detail();
    tab.open_folders.clear();
    struct Case {
        std::string filter;
        std::vector<std::string> keys;
    };
    for (const auto& c : std::vector<Case> {
             { "  ORD ", { "orders", "Order_Items" } },
             // A column match opens its table with just the matching columns.
             { "user_", { "b", "b/columns/user_id" } },
             { "nothing", { "note:Nothing matches \u201cnothing\u201d" } },
         }) {
        tab.filter = c.filter;
        auto keys = tab.keys();
        std::vector<std::string> under(keys.begin() + 3, keys.end() - 1); // users folder last
        EXPECT_EQ(under, c.keys) << c.filter;
        EXPECT_EQ(keys.back(), "~folder/users") << "no sessions row while filtering";
    }
    tab.filter = "   ";
    EXPECT_EQ(tab.keys().size(), 5U) << "blanks are no filter, and closed folders stay closed";
}

TEST(DbTreeRows, CountsAndNotesWhileLoadingFailingOrEmpty)
{
    Tab tab;
    tab.objects_loading = true;
    auto rows = tab.rows();
    EXPECT_FALSE(rows[2].count.has_value());
    EXPECT_EQ(rows[3].name, "Loading\u2026");

    tab.objects_loading = false;
    tab.objects_error = "permission denied";
    rows = tab.rows();
    EXPECT_EQ(rows[2].count, 0U);
    EXPECT_TRUE(rows[3].error);
    tab.objects = { object("kept") };
    EXPECT_EQ(row_key(tab.rows()[3]), "kept") << "a list loaded earlier stays, without the note";

    Tab s3;
    s3.engine = DbEngine::S3;
    EXPECT_EQ(s3.rows()[3].name, "No buckets yet");

    // The users folder: no count while loading, the error above the names last loaded.
    tab.open_folders.insert("users");
    tab.users = { "app", "postgres" };
    tab.users_error = "no access";
    tab.filter = "post";
    rows = tab.rows();
    std::vector<std::string> tail;
    for (auto it = rows.begin() + 4; it != rows.end(); ++it)
        tail.push_back(it->kind == RowKind::Note ? it->name : row_key(*it));
    EXPECT_EQ(tail, (std::vector<std::string> { "~folder/users", "no access", "~user/postgres" }));
    tab.users_loading = true;
    tab.filter.clear();
    EXPECT_FALSE(find(tab.rows(), "~folder/users")->count.has_value());
}

TEST(DbTreeCaptions, KeysColumnsAndIndexes)
{
    const auto d = detail();
    EXPECT_EQ(key_row_meta(d->keys[0]), "(id)");
    EXPECT_EQ(key_row_meta(d->keys[1]), "(user_id) \u2192 users FOREIGN");
    EXPECT_EQ(key_row_meta({ "u", { "a", "b" }, KeyDetail::Unique {} }), "(a, b) UNIQUE");
    EXPECT_EQ(key_meta({ "none", {}, KeyDetail::Primary {} }), "()");
    EXPECT_EQ(index_row_meta(d->indexes[0]), "(user_id, id) UNIQUE");
    for (auto [type, def, text] :
        std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> {
            { "VARCHAR(20)", std::nullopt, "varchar(20)" },
            { "INTEGER", "nextval('t_id_seq'::regclass)", "integer (auto increment)" },
            { "INTEGER", "AUTO_INCREMENT", "integer (auto increment)" },
            { "INTEGER", "auto_increment_x", "integer" } }) {
        ColumnDetail c;
        c.type_text = type;
        c.default_value = def;
        EXPECT_EQ(column_meta(c), text);
    }
    // The structure panel's caption; a column without a type, as SQLite has them, is "nullable"
    // alone.
    for (auto [type, nullable, text] : std::vector<std::tuple<std::string, bool, std::string>> {
             { "TEXT", true, "text, nullable" }, { "TEXT", false, "text" },
             { "", true, "nullable" }, { "", false, "" } }) {
        ColumnDetail c;
        c.type_text = type;
        c.nullable = nullable;
        EXPECT_EQ(column_row_meta(c), text) << type << " " << nullable;
    }
}

TEST(DbTreeKeys, MovesClampAndSelectTables)
{
    Tab tab;
    tab.objects = { object("a"), object("b"), object("c") };
    const auto rows = tab.rows(); // connection, database, tables, a, b, c, users, sessions
    TreeNav nav;
    auto press
        = [&](const char* key, bool shift = false) { return tree_key(rows, nav, key, shift, 10); };
    EXPECT_EQ(press("down").reveal, 0U) << "without a cursor Down goes to the first row";
    EXPECT_EQ(press("up").reveal, 0U) << "and Up on the first row stays";
    nav.cursor.reset();
    EXPECT_EQ(press("up").reveal, rows.size() - 1);
    EXPECT_EQ(press("pagedown").reveal, rows.size() - 1);
    nav.cursor = "a";
    press("down");
    EXPECT_EQ(nav.selection, (std::set<std::string> { "b" }));
    EXPECT_EQ(nav.anchor, "b");
    press("down", true);
    EXPECT_EQ(nav.selection, (std::set<std::string> { "b", "c" }));
    EXPECT_EQ(nav.cursor, "c");
    EXPECT_EQ(nav.anchor, "b");
    // Shift onto a row that is not a table is a plain move.
    press("down", true);
    EXPECT_TRUE(nav.selection.empty());
    EXPECT_EQ(nav.cursor, "~folder/users");

    // Three tables chosen: Enter opens them in list order, Delete asks to drop them.
    nav = { "a", "a", {} };
    press("down", true);
    press("down", true);
    auto enter = press("enter");
    ASSERT_EQ(enter.open.size(), 3U);
    EXPECT_EQ(enter.open[2].name, "c");
    EXPECT_EQ(press("delete").drop.size(), 3U);
    EXPECT_TRUE(press("escape").consumed);
    EXPECT_FALSE(press("escape").consumed) << "a second Escape goes back to the router";
    EXPECT_EQ(press("enter").open.at(0).name, "a") << "no cursor: the first table opens";
}

TEST(DbTreeKeys, LeftAndRightFoldAndWalkToTheParent)
{
    Tab tab;
    tab.objects = { object("a") };
    tab.details["a"] = detail();
    tab.expand("a");
    TreeNav nav { "a/keys", std::nullopt, {} };
    auto press = [&](const char* key) { return tree_key(tab.rows(), nav, key, false, 10); };
    EXPECT_EQ(press("left").toggle_expanded, "a/keys");
    tab.expanded.erase("a/keys");
    auto up = press("left");
    EXPECT_TRUE(up.consumed);
    EXPECT_EQ(nav.cursor, "a") << "a closed folder walks to its table";
    EXPECT_TRUE(nav.selection.empty()) << "the walk selects nothing";
    EXPECT_EQ(press("left").toggle_expanded, "a");
    tab.expanded.clear();
    press("left");
    EXPECT_EQ(nav.cursor, "~folder/tables");
    auto right = press("right");
    EXPECT_TRUE(right.consumed);
    EXPECT_FALSE(right.toggle_folder) << "Right on an open folder does nothing";
    nav.cursor = "~folder/users";
    EXPECT_EQ(press("right").toggle_folder, "users");
    nav.cursor = "~sessions";
    EXPECT_TRUE(press("enter").sessions);
    nav.cursor = "~connection";
    EXPECT_FALSE(press("enter").consumed);
}

TEST(DbTreeClicks, ShiftAndCtrlEditTheSelection)
{
    Tab tab;
    tab.objects = { object("a"), object("b"), object("c"), object("d") };
    const auto rows = tab.rows();
    TreeNav nav;
    table_click(rows, nav, "a", false, false);
    table_click(rows, nav, "d", true, false);
    EXPECT_EQ(nav.selection, (std::set<std::string> { "a", "b", "c", "d" }));
    EXPECT_EQ(nav.anchor, "a");
    EXPECT_EQ(nav.cursor, "d");
    table_click(rows, nav, "b", true, false);
    EXPECT_EQ(nav.selection, (std::set<std::string> { "a", "b" }));
    table_click(rows, nav, "a", false, true);
    EXPECT_EQ(nav.selection, (std::set<std::string> { "b" }));
    EXPECT_EQ(nav.anchor, "a") << "removing keeps the anchor";
    table_click(rows, nav, "c", false, true);
    EXPECT_EQ(nav.anchor, "c") << "adding makes the new anchor";
    nav.anchor.reset();
    table_click(rows, nav, "d", true, false);
    EXPECT_EQ(nav.selection, (std::set<std::string> { "d" })) << "Shift without an anchor";
}

// Objects of several schemas (or of every database of a server listed whole) stand under their
// schema, known by schema and name, so that tables of one name stay apart.
TEST(DbTreeRows, TablesOfSeveralSchemasStandUnderTheirSchemaAndKeepTheirOwnDetails)
{
    auto in = [](std::string schema, std::string name, Kind kind = Kind::Table) {
        ObjectSummary o = object(std::move(name), kind);
        o.schema = std::move(schema);
        return o;
    };
    Tab tab;
    tab.objects = { in("odd.schema", "t"), in("public", "t"), in("public", "orders"),
        in("odd.schema", "v", Kind::View) };
    EXPECT_TRUE(spans_schemas(tab.objects));
    tab.expand("public.t");
    auto cols = std::make_shared<TableDetail>();
    cols->columns = { { "only_in_public", "text", std::nullopt, true, false, false, false } };
    tab.details["public.t"] = cols;
    tab.details["t"] = detail(); // a plain name no longer reaches either table
    tab.pins = { "public.orders" };
    EXPECT_EQ(tab.keys(),
        (std::vector<std::string> { "~connection", "~database", "~folder/tables",
            "~schema/tables/odd.schema", "odd.schema.t", "~schema/tables/public", "public.orders",
            "public.t", "public.t/columns", "public.t/columns/only_in_public", "public.t/keys",
            "public.t/indexes", "~folder/views", "~schema/views/odd.schema", "odd.schema.v",
            "~folder/users", "~sessions" }));
    const auto rows = tab.rows();
    const TreeRow* t = find(rows, "odd.schema.t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->object.schema, "odd.schema");
    EXPECT_TRUE(t->grouped);
    EXPECT_TRUE(find(rows, "public.orders")->pinned);

    // A filter keeps only the schemas with a shown table; the tables of one schema alone
    // stand without a schema row over them, still known by schema and name.
    tab.filter = "ord";
    EXPECT_EQ(tab.keys(),
        (std::vector<std::string> { "~connection", "~database", "~folder/tables", "public.orders",
            "~folder/views", "~folder/users" }));
    EXPECT_FALSE(find(tab.rows(), "public.orders")->grouped);

    // A pin saved by bare name before tables were known by schema still pins its table.
    tab.filter.clear();
    tab.pins = { "orders" };
    EXPECT_TRUE(find(tab.rows(), "public.orders")->pinned);

    // Left from a table goes to its schema; the selection holds the table's key.
    tab.filter.clear();
    TreeNav nav;
    nav.cursor = "odd.schema.t";
    tree_key(tab.rows(), nav, "left", false, 10);
    EXPECT_EQ(nav.cursor, "~schema/tables/odd.schema");
    table_click(tab.rows(), nav, "public.t", false, false);
    EXPECT_EQ(nav.selection, (std::set<std::string> { "public.t" }));

    // One schema alone: the list stays flat and tables are known by their name.
    tab.objects = { in("public", "a"), in("public", "b") };
    EXPECT_FALSE(spans_schemas(tab.objects));
    tab.expanded.clear();
    tab.pins.clear();
    EXPECT_EQ(tab.keys(),
        (std::vector<std::string> { "~connection", "~database", "~folder/tables", "a", "b",
            "~folder/users", "~sessions" }));
}
