// Catalogue reads, row writes, generated DDL, semantic plans and drops against a fixture
// of hostile names: views, routines, triggers, foreign keys, an index on a generated column,
// generated columns, checks and partitions.

#include "mysql_test_support.hpp"
#include "testing/server_env.hpp"

#include "db/core/query/semantic_filter.hpp"
#include "db/core/sql/code_generation.hpp"
#include "db/core/sql/engine_dialects.hpp"

#include <algorithm>

using namespace mysql_test;
using core::Value;
namespace sql = tarvo_db_core::sql;
namespace schema = tarvo_db_core::schema;

namespace {

// Names with every quote character, a backslash, a semicolon and a comment marker.
const std::string customer = "cust`omer \"\\x";
// A name can be needed both as a quoted identifier and as a string literal in a catalogue lookup.
// The single quote ends a literal that is not escaped, and ";--" cuts a statement that is split
// without regard to quotes.
const std::string orders = "ord'er;--";
const std::string view = "big ord'ers";
const std::string trigger = "trg\"x";
const std::string procedure = "pro;c";

// Quotes a name as the driver's own dialect does, doubling a backtick inside it, so a name with
// cust`omer appears in a statement as cust``omer between backticks.
std::string q(const std::string& name)
{
    return sql::MysqlDialect::instance().quote_identifier(name);
}

// Gives each test a database of its own, filled with the same objects. The root connection admin
// creates and drops it, while c is the app account working inside it. The counts in the tests
// below depend on what SetUp creates, so a new column, index or row here changes them.
class MysqlSchema : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both ways out return before admin is set, and GoogleTest still calls TearDown after a
        // failed or skipped SetUp, which is why TearDown checks the pointer.
        if (env("TEST_MARIADB_PORT").empty()) {
            if (torvane_testing::servers_required())
                FAIL() << "TEST_MARIADB_PORT is not set although the test servers were started";
            GTEST_SKIP() << "TEST_MARIADB_PORT is not set: start scripts/test-servers";
        }
        // A database of its own: the tests of this binary run in parallel.
        db = "sch`ema "
            + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())
                  .substr(0, 40);
        // The prefix has 8 characters and the test name gives at most 40, so the 48 stay below the
        // server's limit of 64 for a name. Tests whose names differ only after the 40th character
        // would share a database and disturb each other.
        admin = root();
        ASSERT_TRUE(admin);
        run(*admin, "DROP DATABASE IF EXISTS " + q(db));
        run(*admin, "CREATE DATABASE " + q(db));
        // The grant has to come before app(db), because the account needs rights on the new
        // database to connect to it.
        run(*admin, "GRANT ALL ON " + q(db) + ".* TO 'app'@'127.0.0.1'");
        c = app(db);
        ASSERT_TRUE(c);
        run(*c,
            "CREATE TABLE " + q(customer)
                + " (id INT PRIMARY KEY, name VARCHAR(50) NOT NULL DEFAULT 'n''a', note TEXT, "
                  "CONSTRAINT positive CHECK (id > 0)) CHARACTER SET utf8mb4");
        // The table customer must exist first, as the foreign key refers to it. No index is
        // declared on customer_id, so the server adds one for the key, and the table ends up with
        // four indexes counting the primary key.
        run(*c,
            "CREATE TABLE " + q(orders) + " (id INT PRIMARY KEY, customer_id INT, amount "
                + "DECIMAL(10,2), doubled DECIMAL(11,2) AS (amount * 2) STORED, label VARCHAR(20) "
                + "AS (CONCAT('#', id)) VIRTUAL, INDEX by_doubled (doubled), UNIQUE KEY one_label "
                + "(label), CONSTRAINT `fk ord` FOREIGN KEY (customer_id) REFERENCES " + q(customer)
                + " (id) ON DELETE CASCADE)");
        // Ids 1 to 99 fall into p0 and 100 to 150 into p1, so both partitions hold rows (99 + 51 =
        // 150).
        run(*c,
            "CREATE TABLE parted (id INT PRIMARY KEY) PARTITION BY RANGE (id) (PARTITION p0 "
            "VALUES LESS THAN (100), PARTITION p1 VALUES LESS THAN MAXVALUE)");
        run(*c,
            "CREATE VIEW " + q(view) + " AS SELECT id, amount FROM " + q(orders)
                + " WHERE amount > 10");
        // Sets the amount to itself, so the trigger is there for the catalogue to find but leaves
        // the inserted values as they are.
        run(*c,
            "CREATE TRIGGER " + q(trigger) + " BEFORE INSERT ON " + q(orders)
                + " FOR EACH ROW SET NEW.amount = NEW.amount");
        run(*c,
            "CREATE PROCEDURE " + q(procedure)
                + " (IN a INT, OUT b VARCHAR(10)) BEGIN SET b = 'x'; END");
        run(*c, "CREATE FUNCTION fn_twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
        run(*c, "INSERT INTO " + q(customer) + " (id, name) VALUES (1, 'ann'), (2, 'bob')");
        // Both orders belong to customer 1, which must already be there. With amounts of 5 and 50,
        // only order 11 passes the test "amount > 10" used by the view and by a later count.
        run(*c,
            "INSERT INTO " + q(orders)
                + " (id, customer_id, amount) VALUES (10, 1, 5), (11, 1, 50)");
        run(*c, "INSERT INTO parted SELECT seq FROM seq_1_to_150");
        // Refreshes the stored statistics, from which row estimates are taken; the snapshot test
        // expects exactly 150.
        run(*c, "ANALYZE TABLE parted");
    }
    void TearDown() override
    {
        // The app session is closed before the drop, since a metadata lock that it still held
        // could keep DROP DATABASE waiting.
        c.reset();
        if (admin)
            run(*admin, "DROP DATABASE IF EXISTS " + q(db));
    }
    // Returns a pointer into info.tables, valid only while info lives and is not changed, or
    // nullptr if no name matches exactly.
    const schema::TableInfo* table(const schema::DbSchemaInfo& info, const std::string& name)
    {
        for (const auto& t : info.tables)
            if (t.name == name)
                return &t;
        return nullptr;
    }
    std::string db;
    std::unique_ptr<core::Connection> admin;
    std::unique_ptr<core::Connection> c;
};

} // namespace

TEST_F(MysqlSchema, TheSnapshotListsTablesViewsRoutinesIndexesAndKeys)
{
    auto info = c->schema();
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_NE(std::find(info->schemas.begin(), info->schemas.end(), db), info->schemas.end());
    // The user's own database is listed but the server's system schema is left out.
    EXPECT_EQ(std::count(info->schemas.begin(), info->schemas.end(), "mysql"), 0);
    ASSERT_TRUE(table(*info, customer));
    EXPECT_EQ(table(*info, customer)->schema, db);
    ASSERT_TRUE(table(*info, view));
    EXPECT_EQ(table(*info, view)->kind, schema::TableKind::View);
    ASSERT_TRUE(table(*info, "parted")); // one entry for all its partitions
    // The estimate is the sum over the partitions, 99 + 51, not the figure of just one of them.
    EXPECT_EQ(table(*info, "parted")->row_estimate, 150u);
    auto routine = std::find_if(info->routines.begin(), info->routines.end(),
        [](const auto& r) { return r.name == procedure; });
    ASSERT_NE(routine, info->routines.end());
    EXPECT_EQ(routine->kind, "procedure");
    // The types come back as the server prints them, so a parameter declared INT reads int(11), in
    // lower case and with its display width.
    EXPECT_EQ(routine->signature, "IN a int(11), OUT b varchar(10)");
    auto fn = std::find_if(info->routines.begin(), info->routines.end(),
        [](const auto& r) { return r.name == "fn_twice"; });
    ASSERT_NE(fn, info->routines.end());
    EXPECT_EQ(fn->return_type, "int(11)");
    // Index names are unique only within a table, so the table is compared as well.
    auto index = std::find_if(info->indexes.begin(), info->indexes.end(),
        [](const auto& i) { return i.table == orders && i.name == "by_doubled"; });
    ASSERT_NE(index, info->indexes.end());
    EXPECT_EQ(index->columns, std::vector<std::string> { "doubled" });
    auto fk = std::find_if(info->foreign_keys.begin(), info->foreign_keys.end(),
        [](const auto& k) { return k.table == orders; });
    ASSERT_NE(fk, info->foreign_keys.end());
    EXPECT_EQ(fk->key.name, "fk ord");
    EXPECT_EQ(fk->key.referenced_table, customer);
    EXPECT_EQ(fk->key.on_delete, "CASCADE");

    // A failed probe becomes Unknown, which then fails the comparison.
    EXPECT_EQ(c->probe_write_privilege().value_or(core::WritePrivilege::Unknown),
        core::WritePrivilege::Writable);
    auto dbs = c->list_databases();
    ASSERT_TRUE(dbs);
    EXPECT_NE(std::find(dbs->begin(), dbs->end(), db), dbs->end());
    EXPECT_NE(std::find(dbs->begin(), dbs->end(), "appdb"), dbs->end());
    EXPECT_EQ(std::count(dbs->begin(), dbs->end(), "mysql"), 0);
}

// Foreign keys come one record per constraint with each column once, ordered by name in
// byte order (upper case first), not in the catalogue's case-blind collation.
TEST_F(MysqlSchema, ForeignKeysComeByNameInByteOrder)
{
    // The two-column primary key is what the composite key fk_b below can refer to.
    run(*c, "CREATE TABLE pair (a INT, b INT, PRIMARY KEY (a, b))");
    run(*c,
        "CREATE TABLE child (a INT, b INT, x INT, CONSTRAINT fk_b FOREIGN KEY (a, b) REFERENCES "
        "pair (a, b), CONSTRAINT fk_a FOREIGN KEY (x) REFERENCES "
            + q(customer) + " (id), CONSTRAINT FK_c FOREIGN KEY (a) REFERENCES " + q(customer)
            + " (id))");
    // The constraints are declared as fk_b, fk_a, FK_c. In byte order "F" (0x46) comes before "f"
    // (0x66), so FK_c leads; a case-blind sort would put it last.
    const std::vector<std::string> names { "FK_c", "fk_a", "fk_b" };
    auto d = c->table_details({ "child", db, core::SchemaObjectKind::Table });
    ASSERT_TRUE(d) << d.error().text();
    std::vector<std::string> seen;
    for (const auto& k : d->foreign_keys)
        seen.push_back(k.name);
    EXPECT_EQ(seen, names);
    ASSERT_EQ(d->foreign_keys.size(), 3u);
    EXPECT_EQ(d->foreign_keys[2].columns, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(d->foreign_keys[2].referenced_columns, (std::vector<std::string> { "a", "b" }));
    auto keys = c->schema_foreign_keys();
    ASSERT_TRUE(keys) << keys.error().text();
    // The list is reused, so it is emptied first. The filter on child is needed because this call
    // covers the whole schema, including the key "fk ord" of the fixture.
    seen.clear();
    for (const auto& k : *keys)
        if (k.table == "child")
            seen.push_back(k.key.name);
    EXPECT_EQ(seen, names);
    // Row changes are written by the SQL mutation generator over the MySQL dialect.
    ASSERT_NE(c->query_generator(), nullptr);
    const auto made
        = c->query_generator()->generate_read_template({ db, "child", {}, true, true, false });
    ASSERT_TRUE(made);
    EXPECT_EQ(made->statement, "SELECT * FROM " + q(db) + ".`child`;");
}

TEST_F(MysqlSchema, DetailsDefinitionsAndDependents)
{
    auto d = c->table_details({ orders, db, core::SchemaObjectKind::Table });
    ASSERT_TRUE(d) << d.error().text();
    ASSERT_EQ(d->columns.size(), 5u);
    EXPECT_EQ(d->primary_key, std::vector<std::string> { "id" });
    EXPECT_TRUE(d->columns[0].is_primary_key);
    // The type text carries the generation clause in the server's own wording: the declared amount
    // * 2 comes back with the column in backticks.
    EXPECT_EQ(d->columns[3].data_type, "decimal(11,2) GENERATED ALWAYS AS (`amount` * 2) STORED");
    EXPECT_EQ(
        d->columns[4].data_type, "varchar(20) GENERATED ALWAYS AS (concat('#',`id`)) VIRTUAL");
    ASSERT_EQ(d->foreign_keys.size(), 1u);
    EXPECT_EQ(d->foreign_keys[0].columns, std::vector<std::string> { "customer_id" });
    EXPECT_EQ(d->foreign_keys[0].referenced_columns, std::vector<std::string> { "id" });
    EXPECT_EQ(d->indexes.size(), 4u); // PRIMARY, by_doubled, one_label and the key's own index
    // The search compares whole records, so name, kind, column list and the absent expression must
    // all agree.
    EXPECT_NE(std::find(d->constraints.begin(), d->constraints.end(),
                  tarvo_db_core::schema::ConstraintInfo { "one_label",
                      tarvo_db_core::schema::ConstraintKind::Unique, { "label" }, std::nullopt }),
        d->constraints.end());
    ASSERT_TRUE(d->ddl);
    EXPECT_NE(d->ddl->find("CREATE TABLE `ord'er;--`"), std::string::npos);

    // No schema is named here, so the name must resolve in the connection's current database,
    // which is the fixture's.
    auto cust = c->table_details({ customer, std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_TRUE(cust) << cust.error().text();
    // The default is kept as SQL text, quotes included, so a string stays distinct from an
    // expression. The value behind it is n'a. The note column declares no default and has none
    // here.
    EXPECT_EQ(cust->columns[1].default_value, "'n''a'");
    EXPECT_FALSE(cust->columns[1].nullable);
    EXPECT_FALSE(cust->columns[2].default_value.has_value());
    EXPECT_NE(std::find(cust->constraints.begin(), cust->constraints.end(),
                  tarvo_db_core::schema::ConstraintInfo {
                      "positive", tarvo_db_core::schema::ConstraintKind::Check, {}, "`id` > 0" }),
        cust->constraints.end());
    auto parted = c->table_details({ "parted", std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_TRUE(parted && parted->ddl);
    EXPECT_NE(parted->ddl->find("PARTITION BY RANGE"), std::string::npos);
    auto missing = c->table_details({ "nope", std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), core::DbErrorKind::ObjectNotFound);

    auto v = c->view_details({ view, std::nullopt, core::SchemaObjectKind::View });
    ASSERT_TRUE(v) << v.error().text();
    // The view was created without a database name, but the server stores its body with full
    // names, so the definition shows the database too.
    EXPECT_NE(v->definition.find(q(db) + ".`ord'er;--`"), std::string::npos) << v->definition;
    EXPECT_EQ(v->columns.size(), 2u);

    auto text = c->routine_definition({ procedure, std::nullopt, "procedure", "" });
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_NE(text->find("PROCEDURE `pro;c`"), std::string::npos) << *text;
    EXPECT_NE(text->find("SET b = 'x'"), std::string::npos);

    auto on_customer
        = c->fetch_dependents({ customer, std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_TRUE(on_customer) << on_customer.error().text();
    // Dependents are named as plain database.name without quoting. The order table depends on
    // customer through its foreign key, so it is listed here, while customer does not appear among
    // the dependents of the order table below.
    EXPECT_EQ(*on_customer,
        (std::vector<core::RelationRef> {
            { db + "." + orders, core::RelationKind::ForeignKeyChild } }));
    auto on_orders = c->fetch_dependents({ orders, std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_TRUE(on_orders) << on_orders.error().text();
    // Comparing whole vectors fixes the order as well: the view comes before the trigger.
    EXPECT_EQ(*on_orders,
        (std::vector<core::RelationRef> { { db + "." + view, core::RelationKind::View },
            { db + "." + trigger, core::RelationKind::Trigger } }));

    auto described = c->describe_table({ orders, std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_TRUE(described) << described.error().text();
    // One row per column, with the two generated columns included.
    EXPECT_EQ(described->rows.size(), 5u);
    query::ExplainRequest ex;
    ex.table = orders;
    auto plan = c->explain(ex);
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(plan->rows.size(), 1u);
}

TEST_F(MysqlSchema, RowWritesWithHostileValuesReadBackUnderBothBackslashModes)
{
    // The sequence \n here is a backslash followed by the letter n and must not turn into a line
    // break on the way. The NUL is added as a char, since a C literal would end at it.
    const std::string value = std::string("it's \"q\" \\n back\\slash ") + '\0' + " nul; -- x";
    // Raised before each pass, giving ids 101 and 102, which become 111 and 112 when the key is
    // changed. None of them meets the fixture's customers 1 and 2.
    int id = 100;
    for (const char* mode : { "", "NO_BACKSLASH_ESCAPES" }) {
        SCOPED_TRACE(mode);
        run(*c, std::string("SET SESSION sql_mode = '") + mode + "'");
        ++id;
        // The note is a single character of four UTF-8 bytes. It survives only if both the table,
        // declared utf8mb4, and the connection can carry such characters.
        tarvo_db_core::data::RowInsert ins { customer,
            { { "id", std::nullopt, Value::integer(id) },
                { "name", std::nullopt, Value::text(value) },
                { "note", std::nullopt, Value::text("\xF0\x9F\x98\x80") } },
            db };
        auto inserted = c->insert_row(ins);
        ASSERT_TRUE(inserted) << inserted.error().text();
        EXPECT_EQ(inserted->affected_rows, 1u);
        auto row = c->fetch_row_by_pk(std::nullopt, db, customer, "id", Value::integer(id));
        // Two levels are tested: the outer result fails when the read fails, and the inner
        // optional is empty when no row has that key. Only then is the double dereference below
        // allowed.
        ASSERT_TRUE(row && *row) << (row ? "no row" : row.error().text());
        EXPECT_EQ((**row)["name"], Value::text(value));
        EXPECT_EQ((**row)["note"], Value::text("\xF0\x9F\x98\x80"));

        // The same value again still counts as the one row matched.
        tarvo_db_core::data::RowPatch same { customer,
            { { "name", std::nullopt, Value::text(value) } }, db,
            tarvo_db_core::data::RecordIdentity::key({ "id" }, { Value::integer(id) }) };
        auto unchanged = c->update_row(same);
        ASSERT_TRUE(unchanged) << unchanged.error().text();
        // By default the server counts changed rows, which would be 0 here. The driver must report
        // matched rows, or an unchanged save would look like a missing record.
        EXPECT_EQ(unchanged->affected_rows, 1u);
        tarvo_db_core::data::RowPatch rekey { customer,
            { { "id", std::nullopt, Value::integer(id + 10) },
                { "note", std::nullopt, Value::text(value) } },
            db, tarvo_db_core::data::RecordIdentity::key({ "id" }, { Value::integer(id) }) };
        // The patch changes the key itself, from 101 to 111 in the first pass. The returned row
        // has to be looked up under the new key, as the old one no longer finds anything.
        auto updated = c->update_row(rekey);
        ASSERT_TRUE(updated) << updated.error().text();
        ASSERT_TRUE(updated->returned_row);
        EXPECT_EQ(updated->returned_row->at(0), Value::integer(id + 10));
        EXPECT_EQ(updated->returned_row->at(2), Value::text(value));
        auto deleted = c->delete_row({ customer, db,
            tarvo_db_core::data::RecordIdentity::key({ "id" }, { Value::integer(id + 10) }) });
        ASSERT_TRUE(deleted) << deleted.error().text();
        EXPECT_EQ(deleted->affected_rows, 1u);
        // The dereference gives the inner optional, so this expects a read that worked and found
        // no row, not one that failed.
        EXPECT_FALSE(*c->fetch_row_by_pk(
            std::nullopt, std::nullopt, customer, "id", Value::integer(id + 10)));
    }
    run(*c, "SET SESSION sql_mode = DEFAULT");
}

TEST_F(MysqlSchema, GeneratedStatementsRunWithHostileNames)
{
    const auto& gen = c->code_generator();
    // The mask is compared whole, so adding or removing any capability means changing this number
    // too.
    EXPECT_EQ(c->code_gen_capabilities(), 0x3FF1Bu);
    // A failed ASSERT inside a lambda leaves only the lambda, so the test itself goes on after a
    // missing statement. The same holds for must_all.
    auto must = [&](const std::optional<std::string>& statement) {
        ASSERT_TRUE(statement);
        run(*c, *statement);
    };
    auto must_all = [&](const sql::CodeGenResult<std::vector<std::string>>& statements) {
        ASSERT_TRUE(statements) << statements.error().message;
        for (const auto& s : *statements)
            run(*c, s);
    };
    const std::string column = "no`te's \"2\"";
    sql::ColumnRequest add { orders, db, column, std::string("VARCHAR(30)"), std::string("'d;ef'"),
        false, std::nullopt };
    EXPECT_FALSE(gen.generate_add_column(add)); // a ";" in a pasted default is refused
    add.default_expr = "'def'";
    // The column is made as VARCHAR(30) with the default 'def', and the next request changes it to
    // VARCHAR(40) and adds "!" to its name.
    must_all(gen.generate_add_column(add));
    sql::ColumnRequest alter { orders, db, column, std::string("VARCHAR(40)"), std::string("'x'"),
        true, column + "!" };
    must_all(gen.generate_alter_column(alter));
    // Renames the column back without naming a type. The server's syntax for changing a column
    // wants the full definition, so the current type must be carried over: varchar(40) is expected
    // below, with the new default 'y'.
    sql::ColumnRequest rename { orders, db, column + "!", std::nullopt, std::string("'y'"), true,
        column };
    must_all(gen.generate_alter_column(rename));
    sql::IndexRequest index { "ix`n'ame", orders, db, { column, "id" }, true,
        std::string("btree") };
    must(gen.generate_create_index(index));
    // The method is a keyword that cannot be quoted like a name, so text that is not a known
    // method is refused.
    index.method = "; DROP TABLE x";
    EXPECT_FALSE(gen.generate_create_index(index));
    // A second key on the same column is allowed under another name. The action in lower case is
    // accepted, and SET NULL is possible because customer_id is nullable.
    sql::ForeignKeyRequest fk { "fk`2", orders, db, { "customer_id" }, db, customer, { "id" },
        std::string("NO ACTION"), std::string("set null") };
    must(gen.generate_add_foreign_key(fk));
    // The action also goes into the statement as bare keywords, so a valid one with more text
    // behind it must be refused.
    fk.on_delete = "CASCADE, DROP x";
    EXPECT_FALSE(gen.generate_add_foreign_key(fk));

    auto d = c->table_details({ orders, db, core::SchemaObjectKind::Table });
    ASSERT_TRUE(d) << d.error().text();
    // The five columns of the fixture plus the new one, which was added last and so sits at index
    // 5.
    ASSERT_EQ(d->columns.size(), 6u);
    EXPECT_EQ(d->columns[5].name, column);
    EXPECT_EQ(d->columns[5].data_type, "varchar(40)");
    EXPECT_EQ(d->columns[5].default_value, "'y'");
    EXPECT_EQ(d->foreign_keys.size(), 2u);
    EXPECT_EQ(std::count_if(d->indexes.begin(), d->indexes.end(),
                  [](const auto& i) { return i.name == "ix`n'ame"; }),
        1);

    // Both requests still hold the method and the action refused above; a drop needs just the
    // names and must not mind them. The key and the index go before the column that the index
    // covers.
    must(gen.generate_drop_foreign_key(fk));
    must(gen.generate_drop_index(index));
    // The request add holds the name that the column was first given, which is its name again
    // after the second rename.
    must_all(gen.generate_drop_column(add));
    d = c->table_details({ orders, db, core::SchemaObjectKind::Table });
    ASSERT_TRUE(d);
    EXPECT_EQ(d->columns.size(), 5u);
    EXPECT_EQ(d->foreign_keys.size(), 1u);

    // The truncate and drop-index texts, and the per-table snippets.
    must(c->build_drop_index_sql({ db, orders, "by_doubled", {}, false, false }, false)
             .value_or(""));
    auto create = c->generate_code(
        "create_table", { customer, std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_TRUE(create) << create.error().text();
    // Without a schema in the request the text starts with the bare table name, whereas the insert
    // snippet below, asked for with one, puts the database in front.
    EXPECT_TRUE(create->starts_with("CREATE TABLE `cust``omer \"\\x`"));
    auto insert = c->generate_code("insert", { customer, db, core::SchemaObjectKind::Table });
    ASSERT_TRUE(insert) << insert.error().text();
    EXPECT_NE(insert->find("INSERT INTO " + q(db) + ".`cust``omer \"\\x`"), std::string::npos);
    // An unknown snippet id is an error, not an empty text that a caller might run.
    EXPECT_FALSE(
        c->generate_code("no_such", { customer, std::nullopt, core::SchemaObjectKind::Table }));
    auto truncate = c->build_truncate_sql({ "parted", db, core::SchemaObjectKind::Table });
    ASSERT_TRUE(truncate);
    run(*c, *truncate);
    // The table held 150 rows, so 0 shows that the generated truncate ran against the right one.
    EXPECT_EQ(run(*c, "SELECT COUNT(*) FROM parted").rows[0][0], Value::integer(0));
}

TEST_F(MysqlSchema, SemanticPlansAndDropsRunWithHostileNames)
{
    query::TableBrowseRequest browse;
    browse.table = customer;
    browse.schema = db;
    browse.limit = 10;
    browse.order_by = { { { "id", std::nullopt, std::nullopt }, query::SortDirection::Desc } };
    // The filter leaves one of the two customers, bob with id 2.
    browse.filter = query::SemanticFilter::predicate(query::SemanticFieldRef::column("name"),
        tarvo_db_core::driver::WhereOperator::Eq, Value::text("bob"));
    auto rows = c->execute_semantic_request({ browse });
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->rows.size(), 1u);
    EXPECT_EQ(rows->rows[0][0], Value::integer(2));
    query::TableCountRequest count;
    count.table = orders;
    // The clause is raw SQL and the schema is left out. Of the amounts 5 and 50 only the second
    // passes, so the count is 1.
    count.where_clause = "amount > 10";
    auto counted = c->execute_semantic_request({ count });
    ASSERT_TRUE(counted) << counted.error().text();
    EXPECT_EQ(counted->rows[0][0], Value::integer(1));
    auto described = c->execute_semantic_request(
        { query::DescribeRequest { customer, std::nullopt, std::nullopt } });
    ASSERT_TRUE(described) << described.error().text();
    EXPECT_EQ(described->rows.size(), 3u);
    auto explained = c->execute_semantic_request(
        { query::ExplainRequest { customer, std::nullopt, std::nullopt, std::nullopt } });
    ASSERT_TRUE(explained) << explained.error().text();
    // Only planning is asked for, so the refusal comes without a run: counting a collection has no
    // counterpart on this database.
    auto collection = c->plan_semantic_request(
        { query::CollectionCountRequest { "c", std::nullopt, std::nullopt } });
    ASSERT_FALSE(collection);
    EXPECT_EQ(collection.error().kind(), core::DbErrorKind::NotSupported);

    // Drops: CASCADE on a view is refused before anything is sent; the view, then the table.
    core::SchemaObjectRef v { view, db, std::nullopt, core::SchemaObjectKind::View };
    auto cascade = c->drop_schema_object(v, true, true);
    ASSERT_FALSE(cascade);
    EXPECT_EQ(cascade.error().text(),
        "Operation not supported: this database does not support DROP ... CASCADE; drop the "
        "dependent objects first");
    // This drop has no IF EXISTS, so it succeeds only if the refused CASCADE above left the view
    // in place.
    ASSERT_TRUE(c->drop_schema_object(v, false, false));
    ASSERT_TRUE(c->drop_schema_object(v, false, true)); // IF EXISTS: already gone
    core::SchemaObjectRef t { orders, db, std::nullopt, core::SchemaObjectKind::Table };
    // The order table is the child side of the foreign key, so nothing refers to it and it can go
    // while customer stays.
    ASSERT_TRUE(c->drop_schema_object(t, false, false));
    EXPECT_EQ(run(*c, "SHOW TABLES LIKE 'ord%'").rows.size(), 0u);

    // The database with its hostile name, dropped by an account that may.
    ASSERT_TRUE(admin->drop_schema_object(
        { db, std::nullopt, std::nullopt, core::SchemaObjectKind::Database }, false, true));
    // The database is already gone when TearDown runs; its drop uses IF EXISTS and so does not
    // fail.
    auto dbs = admin->list_databases();
    ASSERT_TRUE(dbs);
    EXPECT_EQ(std::count(dbs->begin(), dbs->end(), db), 0);
}
