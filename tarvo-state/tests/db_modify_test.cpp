// The structure editor's plan: read from a table's details, changed by the editing actions, and
// turned into the statements the editor previews and applies.

#include "tarvo-state/db_tab/db_modify.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvo_state::db_modify;
using tarvo_db_core::sql::ddl::SqlFlavor;
using Kind = Selection::Kind;

namespace {

tarvo_db::TableDetail users()
{
    tarvo_db::TableDetail d;
    d.columns = { { "id", "integer", std::string("nextval('s')"), false, true, false, false },
        { "a b", "text", std::nullopt, true, false, false, true },
        { "we\"ird", "varchar(20)", std::string("'x'::character varying"), true, false, false,
            true } };
    d.keys = { { "users_pkey", { "id" }, tarvo_db::KeyDetail::Primary {} } };
    d.indexes = { { "users_pkey", { "id" }, true, true }, { "ix", { "a b", "id" }, true, false } };
    // (PostgreSQL's catalogue would write "a b" with its quotes; the fixture is the bare form.)
    return d;
}

ModifyState loaded(SqlFlavor f, const tarvo_db::TableDetail& d = users())
{
    ModifyState s;
    s.dialect = f;
    s.table = "users";
    load(s, d);
    return s;
}

std::vector<std::string> names(const ModifyState& s)
{
    std::vector<std::string> out;
    for (const auto& c : s.plan.columns)
        out.push_back(c.spec.name + "#" + std::to_string(c.id));
    return out;
}

} // namespace

TEST(ModifyPlan, LoadNumbersColumnsThenIndexesAndSelectsTheSecondColumn)
{
    auto s = loaded(SqlFlavor::Postgres);
    EXPECT_EQ(names(s), (std::vector<std::string> { "id#0", "a b#1", "we\"ird#2" }));
    ASSERT_EQ(s.plan.indexes.size(), 1U); // the primary key's index is not editable
    EXPECT_EQ(s.plan.indexes[0].id, 3U);
    // Index columns become the text an index statement takes: SQLite and MySQL name them bare
    // and get quotes where needed; PostgreSQL's catalogue already writes them as SQL.
    EXPECT_EQ(s.plan.indexes[0].spec.columns, "a b, id");
    EXPECT_EQ(loaded(SqlFlavor::Sqlite).plan.indexes[0].spec.columns, "\"a b\", id");
    EXPECT_EQ(loaded(SqlFlavor::Mysql).plan.indexes[0].spec.columns, "`a b`, id");
    EXPECT_EQ(s.next_id, 4U);
    EXPECT_EQ(s.selection, (Selection { Kind::Column, 1, {} }));
    EXPECT_EQ(s.plan.columns[2].spec.default_expr, "'x'::character varying");
    EXPECT_TRUE(s.plan.columns[0].spec.not_null);
    EXPECT_TRUE(statements(s).statements.empty());

    tarvo_db::TableDetail one;
    one.columns = { { "only", "int", std::nullopt, true, false, false, false } };
    EXPECT_EQ(loaded(SqlFlavor::Sqlite, one).selection, (Selection { Kind::Column, 0, {} }));
    EXPECT_EQ(loaded(SqlFlavor::Sqlite, {}).selection, Selection {});
    ModifyState unread;
    EXPECT_TRUE(statements(unread).statements.empty());
}

TEST(ModifyPlan, ActionsAddMoveDuplicateRemoveAndToggle)
{
    auto s = loaded(SqlFlavor::Mysql);
    s.selection = { Kind::Column, 0, {} };
    add(s); // after the selected first column
    EXPECT_EQ(
        names(s), (std::vector<std::string> { "id#0", "column_name#4", "a b#1", "we\"ird#2" }));
    EXPECT_EQ(s.plan.columns[1].spec.data_type, "int");
    s.selection = {};
    add(s); // at the end
    EXPECT_EQ(names(s).back(), "column_name#5");

    s.selection = { Kind::Column, 0, {} };
    move(s, -1); // already first
    EXPECT_EQ(names(s).front(), "id#0");
    move(s, 1);
    EXPECT_EQ(names(s)[1], "id#0");
    EXPECT_EQ(s.selection.id, 0U);

    s.plan.columns[1].spec.auto_increment = true;
    duplicate(s);
    EXPECT_EQ(names(s)[2], "id_copy#6");
    EXPECT_FALSE(s.plan.columns[2].spec.auto_increment);
    EXPECT_TRUE(s.plan.columns[2].spec.primary_key);

    EXPECT_TRUE(s.plan.columns[2].spec.not_null); // copied from id
    toggle(s, "not_null");
    EXPECT_FALSE(s.plan.columns[2].spec.not_null);
    const auto before = s.plan.columns[2].spec;
    toggle(s, "unique"); // not a column flag
    EXPECT_EQ(s.plan.columns[2].spec, before);

    // Removing the copy (new) leaves no drop; removing an existing column drops its read name.
    remove(s);
    EXPECT_TRUE(s.plan.dropped_columns.empty());
    EXPECT_EQ(s.selection, (Selection { Kind::Column, 1, {} })); // the column now at its place
    s.plan.columns[2].spec.name = "renamed";
    remove(s);
    ASSERT_EQ(s.plan.dropped_columns.size(), 1U);
    EXPECT_EQ(s.plan.dropped_columns[0].name, "a b");

    s.selection = { Kind::Group, 3, {} };
    add(s);
    ASSERT_EQ(s.plan.indexes.size(), 2U);
    EXPECT_EQ(s.plan.indexes[1].spec.name, "idx_users_2");
    EXPECT_EQ(s.plan.indexes[1].spec.columns, "id"); // the second column of the plan
    toggle(s, "unique");
    EXPECT_TRUE(s.plan.indexes[1].spec.unique);
    s.selection = { Kind::Index, 3, {} };
    remove(s);
    ASSERT_EQ(s.plan.dropped_indexes.size(), 1U);
    EXPECT_EQ(s.selection, (Selection { Kind::Group, 3, {} }));

    auto last = loaded(SqlFlavor::Sqlite, tarvo_db::TableDetail { { users().columns[0] }, {}, {} });
    remove(last);
    EXPECT_EQ(last.selection, Selection {});
}

// The follow-up waits for the table's details, then is taken: it selects a column by its exact
// name, or adds a column at the end or an index (unique when asked) and selects it.
TEST(ModifyPlan, TheFollowUpRunsOnceTheTableIsRead)
{
    using F = ModifyFollowUp;
    struct Case {
        F follow_up;
        bool added;
        Selection selection; // after it ran
        std::vector<std::string> columns;
        std::size_t indexes;
        bool unique; // of the last index
    };
    const std::vector<std::string> read { "id#0", "a b#1", "we\"ird#2" };
    const std::vector<Case> cases {
        { { F::Nothing {} }, false, { Kind::Column, 1, {} }, read, 1, true },
        { { F::SelectColumn { "we\"ird" } }, false, { Kind::Column, 2, {} }, read, 1, true },
        // Another letter case selects nothing new: the load's selection stays.
        { { F::SelectColumn { "ID" } }, false, { Kind::Column, 1, {} }, read, 1, true },
        { { F::AddColumn {} }, true, { Kind::Column, 4, {} },
            { "id#0", "a b#1", "we\"ird#2", "column_name#4" }, 1, true },
        { { F::AddIndex { false } }, true, { Kind::Index, 4, {} }, read, 2, false },
        { { F::AddIndex { true } }, true, { Kind::Index, 4, {} }, read, 2, true },
    };
    for (const auto& c : cases) {
        ModifyState s;
        s.dialect = SqlFlavor::Postgres;
        s.table = "users";
        s.follow_up = c.follow_up;
        EXPECT_FALSE(perform_follow_up(s)); // not read yet: it waits
        ASSERT_TRUE(s.follow_up);
        load(s, users());
        EXPECT_EQ(perform_follow_up(s), c.added);
        EXPECT_FALSE(s.follow_up);
        EXPECT_EQ(s.selection, c.selection);
        EXPECT_EQ(names(s), c.columns);
        ASSERT_EQ(s.plan.indexes.size(), c.indexes);
        EXPECT_EQ(s.plan.indexes.back().spec.unique, c.unique);
        EXPECT_FALSE(perform_follow_up(s)); // taken: a second call does nothing
    }
    // An added index is named after the table and put on its second column.
    ModifyState s;
    s.dialect = SqlFlavor::Mysql;
    s.table = "orders";
    s.follow_up = F { F::AddIndex { true } };
    load(s, users());
    perform_follow_up(s);
    EXPECT_EQ(s.plan.indexes.back().spec.name, "idx_orders_2");
    EXPECT_EQ(s.plan.indexes.back().spec.columns, "`a b`");
    EXPECT_EQ(
        statements(s).statements.back(), "create unique index `idx_orders_2` on `orders` (`a b`);");
}

// The collation chips: the dialect's default, then its usual three; MySQL and MariaDB leave out
// those their server is known to lack.
TEST(ModifyPlan, CollationChipsFollowTheServer)
{
    using Chips = std::vector<std::pair<std::string, std::string>>;
    using List = std::optional<std::vector<std::string>>;
    struct Case {
        SqlFlavor dialect;
        List server;
        Chips chips;
    };
    const std::vector<std::string> mariadb_10_11 { "utf8mb4_general_ci", "utf8mb4_bin",
        "utf8mb4_croatian_ci", "utf8mb4_unicode_ci" };
    const std::vector<std::string> mysql_8 { "utf8mb4_0900_ai_ci", "utf8mb4_0900_as_cs",
        "utf8mb4_bin", "utf8mb4_unicode_ci" };
    const std::vector<Case> cases {
        { SqlFlavor::Mysql, std::nullopt,
            { { "", "Table default" }, { "utf8mb4_0900_ai_ci", "utf8mb4_0900_ai_ci" },
                { "utf8mb4_unicode_ci", "utf8mb4_unicode_ci" },
                { "utf8mb4_bin", "utf8mb4_bin" } } },
        { SqlFlavor::Mysql, mariadb_10_11,
            { { "", "Table default" }, { "utf8mb4_unicode_ci", "utf8mb4_unicode_ci" },
                { "utf8mb4_bin", "utf8mb4_bin" } } },
        { SqlFlavor::Mysql, mysql_8,
            { { "", "Table default" }, { "utf8mb4_0900_ai_ci", "utf8mb4_0900_ai_ci" },
                { "utf8mb4_unicode_ci", "utf8mb4_unicode_ci" },
                { "utf8mb4_bin", "utf8mb4_bin" } } },
        { SqlFlavor::Mysql, std::vector<std::string> {}, { { "", "Table default" } } },
        { SqlFlavor::Postgres, std::nullopt,
            { { "", "Database default" }, { "C", "C" }, { "en_US.utf8", "en_US.utf8" },
                { "und-x-icu", "und-x-icu" } } },
        { SqlFlavor::Sqlite, mariadb_10_11,
            { { "", "Default" }, { "BINARY", "BINARY" }, { "NOCASE", "NOCASE" } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(collation_chips(c.dialect, c.server), c.chips) << static_cast<int>(c.dialect);
}

// The main edit of the editor on each dialect: retype and rename, a column with a default, a
// unique index on a hostile name, a column removed.
TEST(ModifyPlan, StatementsOfTheMainEditPerDialect)
{
    struct Case {
        SqlFlavor f;
        std::vector<std::string> statements;
        std::vector<std::string> problems;
    };
    const std::vector<Case> cases {
        { SqlFlavor::Postgres,
            { "alter table \"s.p\".\"users\"\n    drop column \"we\"\"ird\",\n"
              "    alter column \"a b\" type varchar(40),\n"
              "    add column \"n\" integer null default 7;",
                "alter table \"s.p\".\"users\" rename column \"a b\" to \"s;--\";",
                "create unique index \"idx_users_2\" on \"s.p\".\"users\" (n);" },
            {} },
        { SqlFlavor::Sqlite,
            { "alter table \"users\"\n    drop column \"we\"\"ird\";",
                "alter table \"users\"\n    rename column \"a b\" to \"s;--\";",
                "alter table \"users\"\n    add column \"n\" integer null default 7;",
                "create unique index \"idx_users_2\" on \"users\" (n);" },
            { "SQLite cannot change the definition of a b; only its name." } },
        { SqlFlavor::Mysql,
            { "alter table `s.p`.`users`\n    drop column `we\"ird`,\n"
              "    change column `a b` `s;--` varchar(40) null,\n"
              "    add column `n` int null default 7 after `s;--`;",
                "create unique index `idx_users_2` on `s.p`.`users` (n);" },
            {} },
    };
    for (const auto& c : cases) {
        auto s = loaded(c.f);
        s.schema = "s.p";
        auto* col = selected_column(s);
        ASSERT_TRUE(col);
        col->spec.name = "s;--";
        col->spec.data_type = "varchar(40)";
        add(s);
        selected_column(s)->spec.name = "n";
        selected_column(s)->spec.default_expr = "7";
        s.selection = { Kind::Column, 2, {} };
        remove(s);
        s.selection = { Kind::Group, 3, {} };
        add(s);
        selected_index(s)->spec.columns = "n";
        toggle(s, "unique");
        const auto ddl = statements(s);
        EXPECT_EQ(ddl.statements, c.statements) << static_cast<int>(c.f);
        EXPECT_EQ(ddl.problems, c.problems) << static_cast<int>(c.f);
    }
}

TEST(ModifyPlan, NewTablesAndTheAppliedMessage)
{
    ModifyState s;
    s.dialect = SqlFlavor::Postgres;
    s.creating = true;
    s.loaded = true;
    s.table = "   ";
    EXPECT_EQ(statements(s).problems, std::vector<std::string> { "Name the table." });
    s.table = " app.t x ";
    add(s);
    const auto ddl = statements(s);
    ASSERT_EQ(ddl.statements.size(), 1U);
    EXPECT_TRUE(ddl.statements[0].starts_with("create table \"app\".\"t x\" ("))
        << ddl.statements[0];

    EXPECT_EQ(applied_message(false, "users", 3), "Altered users \u00b7 3 statements");
    EXPECT_EQ(applied_message(true, "t", 1), "Created t \u00b7 1 statement");
}

// A new table starts with one auto-numbered primary key column "id" typed for its dialect, and
// its statement creates exactly that.
TEST(ModifyPlan, ANewTableStartsWithItsKeyColumn)
{
    struct Case {
        SqlFlavor dialect;
        const char* type;
        const char* statement_start;
    };
    const Case cases[] = {
        { SqlFlavor::Mysql, "int unsigned", "create table `table_name` (" },
        { SqlFlavor::Postgres, "bigint", "create table \"table_name\" (" },
        { SqlFlavor::Sqlite, "integer", "create table \"table_name\" (" },
    };
    for (const auto& c : cases) {
        const ModifyState s = new_table(c.dialect);
        EXPECT_TRUE(s.creating && s.loaded);
        EXPECT_EQ(s.table, "table_name");
        EXPECT_EQ(s.selection.kind, Selection::Kind::Table);
        EXPECT_EQ(s.next_id, 1U);
        ASSERT_EQ(s.plan.columns.size(), 1U);
        const auto& id = s.plan.columns[0];
        EXPECT_FALSE(id.existing);
        EXPECT_EQ(id.spec.name, "id");
        EXPECT_EQ(id.spec.data_type, c.type);
        EXPECT_TRUE(id.spec.not_null && id.spec.auto_increment && id.spec.primary_key);
        EXPECT_TRUE(s.plan.indexes.empty());
        const auto ddl = statements(s);
        ASSERT_EQ(ddl.statements.size(), 1U) << ::testing::PrintToString(ddl.problems);
        EXPECT_TRUE(ddl.statements[0].starts_with(c.statement_start)) << ddl.statements[0];
    }
}

// After part of an apply committed itself (MySQL, MariaDB), the plan is rebased on the table as
// it is now: only what did not take effect is left in the statements.
TEST(ModifyPlan, RebaseLeavesOnlyWhatDidNotTakeEffect)
{
    auto s = loaded(SqlFlavor::Mysql);
    s.plan.columns[1].spec.name = "renamed"; // took effect
    add(s);
    selected_column(s)->spec.name = "n"; // did not
    s.selection = { Kind::Column, 2, {} };
    remove(s); // we"ird: took effect
    s.selection = { Kind::Index, 3, {} };
    remove(s); // ix: did not
    auto now = users();
    now.columns[1].name = "renamed";
    now.columns.erase(now.columns.begin() + 2);
    rebase(s, now);
    const auto ddl = statements(s);
    EXPECT_EQ(ddl.statements,
        (std::vector<std::string> {
            "alter table `users`\n    add column `n` int null after `renamed`;",
            "drop index `ix` on `users`;" }));
    EXPECT_EQ(s.selection, (Selection { Kind::Group, 3, {} }));
}

TEST(ModifyPlan, TheStatementCacheEqualsTheStatementsAndRemakesThemOnlyWhenTheirSourceChanges)
{
    StatementCache cache;
    auto s = loaded(SqlFlavor::Postgres);
    // Each step changes the state; its flag says whether the statements depend on what changed.
    const std::vector<std::pair<std::function<void(ModifyState&)>, bool>> steps {
        { [](ModifyState&) {}, true }, // the first draw
        { [](ModifyState&) {}, false }, // a caret blink or a hover
        { [](ModifyState& st) {
             st.selection = { Kind::Column, 2, {} };
         },
            false },
        { [](ModifyState& st) { st.expanded[0] = false; }, false },
        { [](ModifyState& st) { selected_column(st)->spec.name = "n"; }, true },
        { [](ModifyState& st) { selected_column(st)->spec.name = "n"; }, false }, // same text
        { [](ModifyState& st) { toggle(st, "not_null"); }, true },
        { [](ModifyState& st) { move(st, -1); }, true },
        { [](ModifyState& st) { st.schema = "s.p"; }, true },
        { [](ModifyState& st) { st.dialect = SqlFlavor::Mysql; }, true },
        { [](ModifyState& st) { remove(st); }, true },
        { [](ModifyState& st) { st.plan.indexes[0].spec.unique = false; }, true },
    };
    std::size_t made = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].first(s);
        const auto& kept = *cache.of(s);
        made += steps[i].second;
        EXPECT_EQ(cache.made(), made) << i;
        const auto fresh = statements(s);
        EXPECT_EQ(kept.ddl.statements, fresh.statements) << i;
        EXPECT_EQ(kept.ddl.problems, fresh.problems) << i;
        EXPECT_EQ(kept.lines, fresh.lines()) << i;
        std::string copy;
        for (const auto& st : fresh.statements)
            copy += (copy.empty() ? "" : "\n") + st;
        EXPECT_EQ(kept.copy, copy) << i;
    }
    EXPECT_FALSE(cache.of(s)->ddl.statements.empty());
}

TEST(ModifyPreview, ALineIsCutIntoKeywordsStringsPunctuationAndWords)
{
    using T = PreviewTone;
    struct Case {
        const char* line;
        std::vector<std::pair<std::string, T>> tokens;
    };
    const Case cases[] = {
        { "alter table \"t\" ADD Column x int;",
            { { "alter", T::Keyword }, { " ", T::Plain }, { "table", T::Keyword },
                { " ", T::Plain }, { "\"t\"", T::Plain }, { " ", T::Plain }, { "ADD", T::Keyword },
                { " ", T::Plain }, { "Column", T::Keyword }, { " ", T::Plain }, { "x", T::Plain },
                { " ", T::Plain }, { "int", T::Plain }, { ";", T::Punctuation } } },
        // Any Unicode white space parts words: a no-break space, an ideographic space.
        { "NOT\u00a0NULL\u3000default",
            { { "NOT", T::Keyword }, { "\u00a0", T::Plain }, { "NULL", T::Keyword },
                { "\u3000", T::Plain }, { "default", T::Keyword } } },
        { "  \t x", { { "  \t ", T::Plain }, { "x", T::Plain } } },
        // A string runs to the next apostrophe, a doubled one starts a new string; an
        // unclosed one runs to the end of the line.
        { "default 'it''s'",
            { { "default", T::Keyword }, { " ", T::Plain }, { "'it'", T::String },
                { "'s'", T::String } } },
        { "comment 'n/a", { { "comment", T::Keyword }, { " ", T::Plain }, { "'n/a", T::String } } },
        { "(a,b)",
            { { "(", T::Punctuation }, { "a", T::Plain }, { ",", T::Punctuation },
                { "b", T::Plain }, { ")", T::Punctuation } } },
        // Words keep their dots, quotes and equals signs; a keyword matches only whole.
        { "t.null=x tables",
            { { "t.null=x", T::Plain }, { " ", T::Plain }, { "tables", T::Plain } } },
        { "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string_view line = c.line;
        std::vector<std::pair<std::string, T>> got;
        for (const auto& t : preview_tokens(line))
            got.emplace_back(std::string(line.substr(t.start, t.length)), t.tone);
        EXPECT_EQ(got, c.tokens);
    }
}
