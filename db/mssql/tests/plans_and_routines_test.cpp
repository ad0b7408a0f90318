// Plans (SHOWPLAN_XML) and routines on answers the TDS fake records: no SQL Server can run on
// this machine, so the fake stands in for it and fails any batch it was not scripted for.

#include "db/mssql/driver/connection.hpp"
#include "db/mssql/tests/fake_fixture.hpp"

#include <gtest/gtest.h>

#include <future>

using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::Value;
using tarvo_db_core::query::ExplainRequest;
using tarvo_db_core::query::QueryRequest;
using namespace tds_fake;

namespace {

// The fake looks a batch up by its exact text, so these two strings must match what the driver
// sends character for character.
const std::string on = "SET SHOWPLAN_XML ON";
const std::string off = "SET SHOWPLAN_XML OFF";
const std::string plan_xml = "<ShowPlanXML><BatchSequence/></ShowPlanXML>";

// Builds the answer to a planned statement: one row with one nvarchar(max) cell holding the XML.
// The 43 characters make 86 bytes of UTF-16, so they fit in a single chunk of 4000.
std::string plan()
{
    return result({ { col::nvarchar_max("Microsoft SQL Server 2005 XML Showplan") },
        { val::plp(plan_xml, 4000) } });
}

// The fake answers an unknown batch with an error, which a driver may absorb, so a test calls this
// last to make such batches visible. ADD_FAILURE does not stop the loop, so each one is listed.
void no_stray_batch(const TdsFake& fake)
{
    for (const auto& b : fake.unexpected())
        ADD_FAILURE() << "unexpected batch: " << b;
}

// The batches sent since `from`, the session queries of a login left out.
std::vector<std::string> since(const TdsFake& fake, std::size_t from)
{
    // A copy taken under the fake's lock. It holds the batches of all sessions in order of
    // arrival, so `from` has to be an earlier size of this same list.
    auto all = fake.batches();
    std::vector<std::string> out;
    for (std::size_t i = from; i < all.size(); ++i)
        if (all[i] != "SELECT @@SPID, DB_NAME()")
            out.push_back(all[i]);
    return out;
}

} // namespace

TEST(MssqlExplain, PlansTheStatementOrTheTablePageBetweenTheSwitches)
{
    Fixture fx;
    // Expected when a request names a table but no statement: the first 100 rows of the
    // schema-qualified table. T-SQL accepts OFFSET and FETCH only after an ORDER BY, hence the
    // constant one.
    const std::string page = "SELECT * FROM [sales].[orders] ORDER BY (SELECT NULL) OFFSET 0 "
                             "ROWS FETCH NEXT 100 ROWS ONLY";
    fx.fake.on(on, done(0, 0));
    fx.fake.on(off, done(0, 0));
    fx.fake.on(page, plan());
    fx.fake.on(
        "SELEC oops", error(102, "Incorrect syntax near 'SELEC'.", 15) + done(done_error, 0));
    auto c = fx.connect();
    ASSERT_TRUE(c);

    // Taken after the connect, so that the comparison below sees only what explain sends.
    auto start = fx.fake.batches().size();
    auto p = c->explain(ExplainRequest { "orders", std::string("sales"), std::nullopt, {} });
    ASSERT_TRUE(p) << p.error().text();
    ASSERT_EQ(p->rows.size(), 1u);
    EXPECT_EQ(p->rows[0][0], Value::text(plan_xml));
    EXPECT_EQ(since(fx.fake, start), (std::vector<std::string> { on, page, off }));

    // A statement the server refuses: its error, and the setting is switched off all the same.
    start = fx.fake.batches().size();
    // With a statement in the request, that text is planned as it stands and the table name plays
    // no part in the batch.
    auto bad = c->explain(ExplainRequest { "orders", std::nullopt, std::string("SELEC oops"), {} });
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().text().find("Incorrect syntax near 'SELEC'."), std::string::npos);
    EXPECT_EQ(since(fx.fake, start), (std::vector<std::string> { on, "SELEC oops", off }));
    // Pinged only after the batches were compared, since a ping sends a batch too. It shows that
    // the connection still works after the refused plan.
    EXPECT_TRUE(c->ping());
    no_stray_batch(fx.fake);
}

TEST(MssqlExplain, NoOtherStatementRunsWhileTheSettingIsOn)
{
    Fixture fx;
    const std::string statement = "SELECT * FROM t";
    // Set from the fake's thread once the plan batch is being answered. A promise can be set only
    // once, so a second run of that batch would throw there.
    std::promise<void> planning;
    std::atomic<bool> planned { false };
    fx.fake.on(on, done(0, 0));
    fx.fake.on(off, done(0, 0));
    fx.fake.on(statement, [&](Session&) {
        planning.set_value();
        // Time for the other thread's statement to reach the session, were it let through.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        planned = true;
        return plan();
    });
    // Scripted as an ordinary result, so that the order of the batches decides the test and not an
    // error reply.
    fx.fake.on("SELECT 2", result({ { col::intn("", 4) }, { val::intn(2, 4) } }));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    const auto start = fx.fake.batches().size();
    // Explain blocks while the handler sleeps, so it needs its own thread. The future of
    // std::async waits in its destructor, so an early return from a failed ASSERT cannot leave the
    // thread using a destroyed connection.
    auto explaining = std::async(std::launch::async, [&] {
        return c->explain(ExplainRequest { "t", std::nullopt, statement, {} });
    });
    // From here on the setting is known to be on. Without this wait, SELECT 2 could be sent before
    // the first switch and the expected order would fail by chance.
    planning.get_future().wait();
    auto other = c->execute(QueryRequest::from_statement("SELECT 2"));
    ASSERT_TRUE(other) << other.error().text();
    ASSERT_TRUE(explaining.get());
    EXPECT_TRUE(planned.load());
    // SELECT 2 was requested during the plan, yet it has to arrive after the switch back.
    EXPECT_EQ(since(fx.fake, start), (std::vector<std::string> { on, statement, off, "SELECT 2" }));
    no_stray_batch(fx.fake);
}

TEST(MssqlExplain, ASessionThatCannotSwitchThePlanOffIsReplaced)
{
    Fixture fx;
    fx.fake.on(on, done(0, 0));
    // The refusal is an error token followed by a DONE with the error bit; the session itself
    // stays open, so replacing it is up to the driver.
    fx.fake.on(off, error(50001, "switch refused") + done(done_error, 0));
    fx.fake.on("SELECT * FROM t", plan());
    auto c = fx.connect();
    ASSERT_TRUE(c);
    const int first = fx.fake.last_spid();
    // The plan itself is shown; the failure to switch back is not the user's error.
    auto p = c->explain(ExplainRequest { "t", std::nullopt, std::string("SELECT * FROM t"), {} });
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->rows[0][0], Value::text(plan_xml));
    // The next statement runs on a new session, which plans nothing.
    EXPECT_TRUE(c->ping());
    // The fake numbers its sessions upwards from 51 as it accepts them, so a larger number means a
    // new connection was made.
    EXPECT_GT(fx.fake.last_spid(), first);
    EXPECT_EQ(fx.fake.batches().back(), "SELECT 1");
    no_stray_batch(fx.fake);
}

TEST(MssqlRoutines, ListedFromTheActiveDatabaseWithTheirKinds)
{
    Fixture fx;
    // A closing bracket inside a quoted name is doubled, so database a]b becomes [a]]b]. The type
    // column is two characters wide, which is why P is compared with a trailing blank and trimmed
    // in the output.
    const std::string sql
        = "SELECT o.name, RTRIM(o.type) AS type_code, CAST(o.object_id AS VARCHAR(20)) AS "
          "object_id, s.name FROM [a]]b].sys.objects o JOIN [a]]b].sys.schemas s ON s.schema_id = "
          "o.schema_id WHERE o.type IN ('P ', 'FN', 'IF', 'TF', 'AF') ORDER BY s.name, o.name";
    // An absent name or id is sent as a NULL cell.
    struct Row {
        std::optional<std::string> name;
        std::string type;
        std::optional<std::string> id;
    };
    // The fake does not apply the WHERE clause, so the last four rows reach the driver, which has
    // to drop them itself: two for their type, one without a name and one without an id.
    const Row rows[] = {
        { "add_order", "P", "101" },
        { "total", "FN", "102" },
        { "inline_rows", "IF", "103" },
        { "table_rows", "TF", "104" },
        { "concat_all", "AF", "105" },
        { "clr_proc", "PC", "106" }, // a CLR procedure
        { "xp_thing", "X", "107" }, // an extended procedure
        { std::nullopt, "P", "108" },
        { "no_id", "P", std::nullopt },
    };
    // The nvarchar widths are in bytes: 4 is room for a two-character type code.
    ResultSet set { { col::nvarchar("name", 256), col::nvarchar("type_code", 4),
                        col::varchar("object_id", 20), col::nvarchar("s", 256) },
        {} };
    for (const auto& r : rows)
        set.rows.push_back((r.name ? val::nvarchar(*r.name) : val::null_short())
            + val::nvarchar(r.type) + (r.id ? val::varchar(*r.id) : val::null_short())
            + val::nvarchar("dbo"));
    fx.fake.on(sql, result(set));
    auto c = fx.connect("a]b");
    ASSERT_TRUE(c);
    auto listed = c->schema_routines();
    ASSERT_TRUE(listed) << listed.error().text();
    const std::vector<std::pair<std::string, std::string>> expected
        = { { "add_order", "procedure" }, { "total", "function" }, { "inline_rows", "function" },
              { "table_rows", "function" }, { "concat_all", "aggregate" } };
    // Must stop the test on a mismatch, because the loop indexes the list by the expected size.
    ASSERT_EQ(listed->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*listed)[i].name, expected[i].first);
        EXPECT_EQ((*listed)[i].kind, expected[i].second) << expected[i].first;
        EXPECT_EQ((*listed)[i].schema, "dbo");
        // The signature carries the object id. The five rows kept come first and are numbered from
        // 101, so index 4 gives 105.
        EXPECT_EQ((*listed)[i].signature, std::to_string(101 + i));
    }
    no_stray_batch(fx.fake);
}

TEST(MssqlRoutines, ListedForOneSchema)
{
    Fixture fx;
    // No schema column is selected here, as the schema is already known. It is a string literal in
    // this query, so its quote is doubled, while the database name is bracketed.
    fx.fake.on("SELECT o.name, RTRIM(o.type) AS type_code, CAST(o.object_id AS VARCHAR(20)) AS "
               "object_id FROM [a]]b].sys.objects o JOIN [a]]b].sys.schemas s ON s.schema_id = "
               "o.schema_id WHERE s.name = 'O''Brien' AND o.type IN ('P ', 'FN', 'IF', 'TF', "
               "'AF') ORDER BY o.name",
        result({ { col::nvarchar("name", 256), col::nvarchar("type_code", 4),
                     col::varchar("object_id", 20) },
            { val::nvarchar("add_order") + val::nvarchar(" P ") + val::varchar("101"),
                val::nvarchar("clr_proc") + val::nvarchar("PC") + val::varchar("106") } }));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    // This overload is called on the concrete class. The static_cast is unchecked and relies on
    // the fixture returning an MssqlConnection.
    auto listed = static_cast<tarvo_db_mssql::driver::MssqlConnection&>(*c).schema_routines_in(
        "a]b", std::string("O'Brien"));
    ASSERT_TRUE(listed) << listed.error().text();
    // The type code with blanks around it still counts as a procedure, and the PC row is dropped.
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "add_order");
    EXPECT_EQ(listed->front().kind, "procedure");
    // The schema comes back as it was passed in, without the doubled quote of the SQL.
    EXPECT_EQ(listed->front().schema, "O'Brien");
    EXPECT_EQ(listed->front().signature, "101");
    no_stray_batch(fx.fake);
}

TEST(MssqlRoutines, DefinitionByObjectId)
{
    Fixture fx;
    const std::string source = "CREATE PROCEDURE dbo.add_order AS SELECT 1";
    fx.fake.on("SELECT OBJECT_DEFINITION(245575913) AS definition",
        result({ { col::nvarchar_max("definition") }, { val::plp(source, 4000) } }));
    fx.fake.on("SELECT OBJECT_DEFINITION(42) AS definition",
        result({ { col::nvarchar_max("definition") }, { val::plp_null() } }));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    // Only the id varies between the cases below; name, schema and kind stay fixed.
    auto ref = [](std::string id) {
        return tarvo_db_core::core::RoutineRef { "p", std::string("dbo"), "procedure", id };
    };
    // The blanks around the id must be gone from the batch, or the scripted text would not match.
    auto found = c->routine_definition(ref(" 245575913 "));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, source);
    // An encrypted or CLR routine has no source: a comment says so.
    auto hidden = c->routine_definition(ref("+0042"));
    ASSERT_TRUE(hidden) << hidden.error().text();
    // The id is reduced to its number: +0042 is queried and reported as 42.
    EXPECT_EQ(*hidden,
        "-- Definition not available for this routine (object_id: 42).\n-- CLR routines, "
        "encrypted objects, and CLR aggregates have no T-SQL definition.\n");
    const auto before = fx.fake.batches().size();
    // Not a number, no digits at all, a blank between digits, and twenty digits that exceed even
    // an unsigned 64-bit integer.
    for (const char* bad : { "dbo.proc", "", "12 3", "99999999999999999999" }) {
        auto refused = c->routine_definition(ref(bad));
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().kind(), DbErrorKind::Query);
        EXPECT_NE(refused.error().text().find(
                      std::string("Invalid routine specific_name (expected object_id): ") + bad),
            std::string::npos)
            << refused.error().text();
    }
    // An unchanged count proves that the ids were refused before anything was sent to the server.
    EXPECT_EQ(fx.fake.batches().size(), before);
    no_stray_batch(fx.fake);
}
