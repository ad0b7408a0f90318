// Logins, batches, decodes and cancellation against the TDS fake of tds_fake.hpp: no SQL
// Server can run on this machine, so the fake stands in for it.

#include "testing/run_command.hpp"
#include "testing/tcp_peers.hpp"

#include "db/mssql/driver/code_generation.hpp"
#include "db/mssql/driver/connection.hpp"
#include "db/mssql/driver/mssql_driver.hpp"
#include "db/mssql/driver/transactions.hpp"
#include "db/mssql/tests/fake_fixture.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <future>

using namespace tarvo_db_mssql::driver;
using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::Value;
namespace f = tds_fake;
using tds_fake::Fixture;
using tds_fake::profile;

// The fake keeps the login record it parsed, so the test compares what went over the wire and not
// what the profile held. connect() passes the password as a separate secret: the profile it builds
// carries none.
TEST(MssqlFake, LoginSendsUserDatabaseAndApplication)
{
    Fixture fx;
    auto c = fx.connect("sales");
    ASSERT_TRUE(c);
    auto logins = fx.fake.logins();
    // ASSERT and not EXPECT: the lines below index logins[0], which must exist.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].user, "sa");
    EXPECT_EQ(logins[0].password, "Secret1!");
    EXPECT_EQ(logins[0].database, "sales");
    EXPECT_EQ(logins[0].app, "torvane/1.1.1");
    EXPECT_EQ(c->active_database(), "sales");
    // The fixture answers ping's SELECT 1; a ping that sent other text would turn up in
    // unexpected() below.
    EXPECT_TRUE(c->ping());
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(fx.fake.unexpected().empty()) << fx.fake.unexpected().front();
}

// The generic services a connection hands out: row changes written by the SQL mutation
// generator in T-SQL quoting, and the tables a statement names, from its text.
TEST(MssqlFake, TheGeneratorAndTheReferencedTablesSpeakTSql)
{
    Fixture fx;
    auto c = fx.connect("sales");
    ASSERT_TRUE(c);
    // The pointer is dereferenced on the next line, so a null generator must end the test here.
    ASSERT_NE(c->query_generator(), nullptr);
    const auto made = c->query_generator()->generate_read_template(
        { std::string("dbo"), "orders", {}, true, true, false });
    ASSERT_TRUE(made);
    EXPECT_EQ(made->statement, "SELECT * FROM [dbo].[orders];");
    // Nothing is scripted for this SELECT: the tables come out of the text, brackets removed. The
    // first reference has its schema written out, the second is a bare name behind a JOIN.
    const auto refs = c->referenced_tables("SELECT * FROM [dbo].[orders] o JOIN lines l ON 1 = 1");
    ASSERT_TRUE(refs);
    ASSERT_EQ(refs->size(), 2u);
    EXPECT_EQ((*refs)[0].schema, "dbo");
    EXPECT_EQ((*refs)[1].name, "lines");
    EXPECT_TRUE(c->supports_transactional_ddl());
}

// One scripted row holds an extreme or awkward value for each column, a second row holds a null
// for each. The column list, the bytes of the row, the nulls and the table of type names are
// matched by position alone, so a new type has to go into the same place in all four.
TEST(MssqlFake, EveryTypeDecodesExactly)
{
    Fixture fx;
    using namespace f;
    // The first three groups of a uniqueidentifier travel low byte first, the last eight bytes in
    // reading order: 33 22 11 00 is read back as 00112233, while 88 99 stays 8899.
    const unsigned char guid[16] = { 0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99,
        0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF };
    // 21 columns, indices 0 to 20; the checks below name them by index.
    const std::vector<Column> cols = { col::intn("i", 4), col::intn("big", 8), col::intn("tiny", 1),
        col::bitn("b"), col::fltn("fl", 8), col::decimaln("dec", 38, 10), col::moneyn("mmax", 8),
        col::moneyn("mmin", 8), col::datetimn("dt", 8), col::datetimeoffset("dto_plus", 7),
        col::datetimeoffset("dto_minus", 3), col::time("t", 7), col::date("d0"), col::date("d9"),
        col::datetime2("dt2", 7), col::guid("g"), col::nvarchar("nv", 100),
        col::varchar("v1252", 100), col::nvarchar_max("plp"), col::variant("var"),
        col::varbinary("bin", 10) };
    // Cells in column order with no separator between them: one cell of a wrong length shifts
    // every cell after it. The lowest 64-bit number is written as -9223372036854775807LL - 1
    // because its digits alone do not fit a signed literal. The datetime2 cell is put together by
    // hand: its length byte 8 covers five bytes of time at scale 7 and three of date. Strings with
    // zero bytes are built with a length, since a plain literal would end at the first zero.
    std::string full = val::intn(-7, 4) + val::intn(9223372036854775807LL, 8) + val::intn(255, 1)
        + val::intn(1, 1) + val::flt8(0.5)
        + val::decimal("12345678901234567890123456789012345678", 17)
        + val::money8(9223372036854775807LL) + val::money8(-9223372036854775807LL - 1)
        + val::datetime(0, 25919999) // 1900-01-01 23:59:59.997
        + val::datetimeoffset(10ull * 3600 * 10000000, 7, 738885, 840) // 2024-01-01 10:00 UTC
        + val::datetimeoffset(1ull * 3600 * 1000, 3, 738885, -840) // 01:00 UTC
        + val::time(863999999999ull, 7) + val::date(0) + val::date(3652058)
        + val::time_bytes(0, 7).insert(0, 1, '\x08') + std::string("\x00\x00\x00", 3)
        + val::guid(guid) + val::nvarchar("caf\u00e9 \U0001F600") + val::varchar("caf\xE9 \x80")
        + val::plp(std::string(5000, 'x') + "\U0001F600", 4000) + val::variant_int(42)
        + val::varchar(std::string("\x00\xFF", 2));
    // The null row needs a null form for each encoding: 16 one-byte nulls for columns 0 to 15 (i
    // to g), then five more for nv, v1252, plp, var and bin, 21 in all.
    std::string nulls;
    for (int i = 0; i < 16; ++i)
        nulls += val::null1();
    nulls += val::null_short() + val::null_short() + val::plp_null() + val::variant_null()
        + val::null_short();
    fx.fake.on("SELECT * FROM types", result({ cols, { full, nulls } }));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    auto r = c->execute(tarvo_db_core::query::QueryRequest::from_statement("SELECT * FROM types"));
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->rows.size(), 2u);
    ASSERT_EQ(r->columns.size(), cols.size());
    const auto& row = r->rows[0];
    // Brings a cell to text for the checks. A Decimal gets the prefix "decimal ", so a number that
    // arrived as plain text or as a floating value cannot pass for an exact one. Kinds other than
    // Text and Decimal go through the display string.
    auto text = [&](std::size_t i) {
        const auto& v = row[i];
        if (auto t = v.get_if<tarvo_db_core::core::Text>())
            return t->text;
        if (auto d = v.get_if<tarvo_db_core::core::Decimal>())
            return "decimal " + d->text;
        return tarvo_db_core::core::as_display_string_truncated(v);
    };
    EXPECT_EQ(row[0], Value::integer(-7));
    // The largest 64-bit integer: a detour through a double would round it.
    EXPECT_EQ(row[1], Value::integer(9223372036854775807LL));
    // tinyint is unsigned: 255 must not come back as -1.
    EXPECT_EQ(row[2], Value::integer(255));
    EXPECT_EQ(row[3], Value::boolean(true));
    EXPECT_EQ(row[4], Value::floating(0.5));
    // 38 digits at scale 10 leave 28 before the point and 10 after it.
    EXPECT_EQ(text(5), "decimal 1234567890123456789012345678.9012345678");
    // money is a 64-bit count of ten-thousandths: 9223372036854775807 puts its last four digits,
    // 5807, behind the point. The lowest value follows, whose magnitude is one larger and has no
    // positive 64-bit counterpart.
    EXPECT_EQ(text(6), "decimal 922337203685477.5807");
    EXPECT_EQ(text(7), "decimal -922337203685477.5808");
    // datetime counts three-hundredths of a second: 25919999 / 300 is 86399.99667 s, which the
    // server shows as .997. Hence 86399 seconds and 997,000,000 ns, not 996,666,667.
    EXPECT_EQ(row[8], Value::date_time({ { 1900, 1, 1 }, { 86399, 997'000'000 } }));
    // The wire holds UTC and an offset in minutes, the cell shows local time: 10:00 UTC plus 840
    // minutes is midnight of the next day. The next cell goes the other way: 01:00 UTC minus 840
    // minutes is 11:00 of the day before, across the year's end. The digits after the seconds
    // follow the column's scale, seven and three.
    EXPECT_EQ(text(9), "2024-01-02 00:00:00.0000000 +14:00");
    EXPECT_EQ(text(10), "2023-12-31 11:00:00.000 -14:00");
    // 863999999999 units of 100 ns are 86399 whole seconds and 999,999,900 ns, the last moment a
    // time(7) can hold.
    EXPECT_EQ(row[11], Value::time({ 86399, 999'999'900 }));
    // Day 0 is 0001-01-01 and day 3652058 is 9999-12-31, the two ends of the date type.
    EXPECT_EQ(row[12], Value::date({ 1, 1, 1 }));
    EXPECT_EQ(row[13], Value::date({ 9999, 12, 31 }));
    EXPECT_EQ(row[14], Value::date_time({ { 1, 1, 1 }, { 0, 0 } }));
    EXPECT_EQ(text(15), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(text(16), "caf\u00e9 \U0001F600");
    // The column is single-byte text in code page 1252, where byte E9 is é and byte 80 is the euro
    // sign. Read as Latin-1, the second would become a control character.
    EXPECT_EQ(text(17), "caf\u00e9 \u20ac");
    // Longer than the 4000 given to plp, and with a character outside the basic plane at its end:
    // neither the tail nor half of the surrogate pair may be lost when the value is put together.
    EXPECT_EQ(text(18), std::string(5000, 'x') + "\U0001F600");
    // The variant holds the int 42, yet the cell comes back as an unsupported value that names the
    // type.
    EXPECT_EQ(row[19], Value::unsupported("sql_variant"));
    EXPECT_EQ(row[20], Value::bytes({ 0x00, 0xFF }));
    // The column's name is printed on failure, as the index alone says little among 21 columns.
    for (std::size_t i = 0; i < cols.size(); ++i)
        EXPECT_TRUE(r->rows[1][i].is_null()) << cols[i].name;
    // Each column named by the TDS type it came with, and of that type's kind.
    using K = tarvo_db_core::query::ColumnKind;
    // In the order of cols. A bit column counts as Integer although its cells are booleans, exact
    // decimals and money count as Float although their cells keep their digits, and time, guid,
    // variant and binary have the kind Unknown.
    const std::pair<const char*, K> types[] = { { "Intn", K::Integer }, { "Intn", K::Integer },
        { "Intn", K::Integer }, { "Bitn", K::Integer }, { "Floatn", K::Float },
        { "Decimaln", K::Float }, { "Money", K::Float }, { "Money", K::Float },
        { "Datetimen", K::Timestamp }, { "DatetimeOffsetn", K::Timestamp },
        { "DatetimeOffsetn", K::Timestamp }, { "Timen", K::Unknown }, { "Daten", K::Timestamp },
        { "Daten", K::Timestamp }, { "Datetime2", K::Timestamp }, { "Guid", K::Unknown },
        { "NVarchar", K::Text }, { "BigVarChar", K::Text }, { "NVarchar", K::Text },
        { "SSVariant", K::Unknown }, { "BigVarBin", K::Unknown } };
    for (std::size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(r->columns[i].type_name, types[i].first) << cols[i].name;
        EXPECT_EQ(r->columns[i].kind, types[i].second) << cols[i].name;
    }
}

// Each case becomes a decimal column of its own in a single row; two money columns follow, so they
// sit at the indices std::size(cases) and std::size(cases) + 1.
TEST(MssqlFake, ExactNumericsAndMoneyKeepEveryDigit)
{
    Fixture fx;
    using namespace f;
    // Unscaled digits, precision and scale: the text the cell must read.
    struct Case {
        // The value without its point: -150 at scale 2 is -1.50.
        const char* digits;
        unsigned precision, scale;
        const char* text;
    };
    // The edges of placing the point: fewer digits than the scale need zeros in front (5 at scale
    // 4 is 0.0005), a zero keeps its scale, and scale 0 still reads with ".0", as 7.0 does. At
    // precision 38 and scale 38 all the digits stand behind the point.
    const Case cases[] = {
        { "-150", 5, 2, "-1.50" },
        { "-5", 3, 1, "-0.5" },
        { "7", 3, 0, "7.0" },
        { "0", 9, 4, "0.0000" },
        { "5", 9, 4, "0.0005" },
        { "-99999999999999999999999999999999999999", 38, 0,
            "-99999999999999999999999999999999999999.0" },
        { "12345678901234567890123456789012345678", 38, 38,
            "0.12345678901234567890123456789012345678" },
    };
    std::vector<Column> cols;
    std::string row;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        cols.push_back(col::decimaln("d" + std::to_string(i), c.precision, c.scale));
        // Bytes of a decimal cell by precision: one for the sign and 4, 8, 12 or 16 for the
        // magnitude. Precision 5 gives 5 bytes, precision 38 gives 17. The same precision goes
        // into the column's description, so both have to agree.
        const unsigned len = c.precision <= 9 ? 5
            : c.precision <= 19               ? 9
            : c.precision <= 28               ? 13
                                              : 17;
        row += val::decimal(c.digits, len);
    }
    // money above 900 billion, where a double loses the fourth decimal; smallmoney.
    cols.push_back(col::moneyn("m", 8));
    // 9,000,000,000,000,001 ten-thousandths are 900000000000.0001.
    row += val::money8(9'000'000'000'000'001LL);
    cols.push_back(col::moneyn("small", 4));
    // smallmoney is a length byte 4 and a signed 32-bit count of ten-thousandths; the cast keeps
    // the two's complement bits, so -123456 reads -12.3456.
    row += Bytes().u8(4).u32(static_cast<std::uint32_t>(-123456)).b;
    fx.fake.on("SELECT exact", result({ cols, { row } }));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    auto r = c->execute(tarvo_db_core::query::QueryRequest::from_statement("SELECT exact"));
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->rows.size(), 1u);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(r->rows[0][i], Value::decimal(cases[i].text)) << cases[i].digits;
    EXPECT_EQ(r->rows[0][std::size(cases)], Value::decimal("900000000000.0001"));
    EXPECT_EQ(r->rows[0][std::size(cases) + 1], Value::decimal("-12.3456"));
    // The four-byte money has a type name of its own, unlike the eight-byte one, which is called
    // Money.
    EXPECT_EQ(r->columns[std::size(cases) + 1].type_name, "Money4");
}

// Three ways a connection can fail to open, and the kind each is given: a wrong password and a
// database the server will not open are both Authentication, a port nobody listens on is
// Connection. The server's own message has to survive in the first two.
TEST(MssqlFake, RefusedLoginsAndUnreachableServers)
{
    Fixture fx;
    // With a list set, the fake refuses a login that asks for a database outside it, as "nowhere"
    // does further down.
    fx.fake.set_databases({ "master", "sales" });
    const MssqlDriver d;
    tarvo_base::SecretString wrong("nope");
    auto bad = d.connect_with_secrets(profile(fx.fake.port()), &wrong, nullptr);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), DbErrorKind::Authentication);
    EXPECT_NE(bad.error().text().find("Login failed for user 'sa'."), std::string::npos);

    tarvo_base::SecretString pw("Secret1!");
    auto missing = d.connect_with_secrets(profile(fx.fake.port(), "nowhere"), &pw, nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), DbErrorKind::Authentication);
    EXPECT_NE(missing.error().text().find("Cannot open database \"nowhere\""), std::string::npos);

    // A closed port, which no parallel test process is handed meanwhile.
    const std::uint16_t closed = torvane_testing::free_port();
    auto refused = d.connect_with_secrets(profile(closed), &pw, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DbErrorKind::Connection);
}

// A server that is reachable but mute must not hang the caller: the login has to end by itself
// within login_timeout_seconds, in both TLS modes tried here.
TEST(MssqlFake, LoginToASilentListenerEndsOnItsBound)
{
    // A listener that accepts (the kernel does) and never answers.
    std::uint16_t port = 0;
    const int fd = torvane_testing::listen_on(port);
    ASSERT_GE(fd, 0);
    const MssqlDriver d;
    // Prefer tries the server in the clear only after a TLS login it refused, not after one
    // that never got an answer: one bound, not two.
    for (const char* mode : { "off", "prefer" }) {
        auto p = profile(port);
        p.config.ssl_mode = mode;
        // The login runs on a thread of its own so that a hang shows as a failed wait. The lambda
        // borrows p: done is declared after it, and a future from std::async waits in its
        // destructor, so p outlives the login even when an ASSERT leaves the loop early.
        auto done = std::async(
            std::launch::async, [&] { return d.connect_with_secrets(p, nullptr, nullptr); });
        // Eight seconds of slack on top of one login bound.
        ASSERT_EQ(done.wait_for(std::chrono::seconds(login_timeout_seconds + 8)),
            std::future_status::ready)
            << mode;
        auto r = done.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), DbErrorKind::Connection) << mode;
    }
    ::close(fd);
}

// A batch of two sets under one row limit, then a batch that fails after a message, and a ping to
// show that neither left unread replies on the connection.
TEST(MssqlFake, ResultsCountsAndBudget)
{
    Fixture fx;
    using namespace f;
    // Three rows here and two in the next set against a limit of 4: the first set uses up 3, the
    // second keeps 1 of its 2 and is marked truncated.
    ResultSet a { { col::intn("n", 4) }, { val::intn(1, 4), val::intn(2, 4), val::intn(3, 4) } };
    ResultSet b { { col::nvarchar("s", 20) }, { val::nvarchar("x"), val::nvarchar("y") } };
    // The true goes with a set that is followed by more in the same reply; the last set is written
    // without it.
    fx.fake.on("SELECT n FROM a; SELECT s FROM b", result(a, true) + result(b));
    // A message, then an error, then the DONE that carries the error flag: the error must be
    // reported although a harmless message came first.
    fx.fake.on("PRINT 'hi'; SELECT 1/0",
        info(0, "hi") + error(8134, "Divide by zero error encountered.") + done(done_error, 0));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    auto q = tarvo_db_core::query::QueryRequest::from_statement("SELECT n FROM a; SELECT s FROM b");
    q.row_limit = 4;
    auto r = c->execute(q);
    ASSERT_TRUE(r) << r.error().text();
    // The last set is the batch's result, the earlier one follows it.
    EXPECT_EQ(r->columns.at(0).name, "s");
    ASSERT_EQ(r->additional_results.size(), 1u);
    EXPECT_EQ(r->additional_results[0].rows.size(), 3u);
    // One budget over every result: the second keeps what the first left.
    EXPECT_EQ(r->rows.size(), 1u);
    EXPECT_TRUE(r->rows_truncated());

    // The batch fails as a whole, and the text the server sent is part of the error.
    auto e
        = c->execute(tarvo_db_core::query::QueryRequest::from_statement("PRINT 'hi'; SELECT 1/0"));
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().text().find("Divide by zero"), std::string::npos);
    // Nothing is left pending: the next batch runs.
    EXPECT_TRUE(c->ping());
    EXPECT_TRUE(fx.fake.unexpected().empty()) << fx.fake.unexpected().front();
}

// SELECT 1; SELECT 2, 3 shows its two-column set, the one-column set after it; a count alone
// is no set, its count is the batch's, and a PRINT's message is not kept.
TEST(MssqlFake, TheLastSetIsTheBatchResult)
{
    // Three batches differ in what comes last: a set, a count after a set, and counts with no set
    // at all.
    Fixture fx;
    using namespace f;
    ResultSet one { { col::intn("a", 4) }, { val::intn(1, 4) } };
    ResultSet two { { col::intn("b", 4), col::intn("c", 4) },
        { val::intn(2, 4) + val::intn(3, 4) } };
    fx.fake.on("SELECT 1; SELECT 2, 3", result(one, true) + result(two));
    // The set is followed by a bare DONE with a count of 4. It has no columns, so the set before
    // it stays the result and does not move into additional_results.
    fx.fake.on("SELECT 2, 3; UPDATE t SET x = 1", result(two, true) + done(done_count, 4));
    // Each DONE but the last carries done_more; without that flag the reader would take the batch
    // as finished at the first count.
    fx.fake.on("UPDATE t SET x = 1; UPDATE u SET y = 2; PRINT 'hi'",
        done(done_count | done_more, 4) + done(done_count | done_more, 3) + info(0, "hi")
            + done(0, 0));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    auto r
        = c->execute(tarvo_db_core::query::QueryRequest::from_statement("SELECT 1; SELECT 2, 3"));
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->columns.size(), 2u);
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows[0][1], Value::integer(3));
    ASSERT_EQ(r->additional_results.size(), 1u);
    EXPECT_EQ(r->additional_results[0].columns.size(), 1u);
    // The earlier set keeps its rows as well as its columns.
    EXPECT_EQ(r->additional_results[0].rows.at(0).at(0), Value::integer(1));

    auto counted = c->execute(
        tarvo_db_core::query::QueryRequest::from_statement("SELECT 2, 3; UPDATE t SET x = 1"));
    ASSERT_TRUE(counted) << counted.error().text();
    EXPECT_EQ(counted->columns.size(), 2u);
    EXPECT_TRUE(counted->additional_results.empty());
    // The DONE counts give the result no affected count.
    EXPECT_EQ(counted->affected_rows, std::nullopt);

    auto counts = c->execute(tarvo_db_core::query::QueryRequest::from_statement(
        "UPDATE t SET x = 1; UPDATE u SET y = 2; PRINT 'hi'"));
    ASSERT_TRUE(counts) << counts.error().text();
    // No statement in this batch returned columns, so the result has neither columns nor further
    // sets, yet the run is a success.
    EXPECT_TRUE(counts->columns.empty());
    EXPECT_TRUE(counts->additional_results.empty());
    EXPECT_EQ(counts->affected_rows, std::nullopt);
    // Metadata may be absent altogether; the && keeps the lookup from running then.
    EXPECT_FALSE(counts->metadata && counts->metadata->contains("server_notices"));
    EXPECT_TRUE(fx.fake.unexpected().empty()) << fx.fake.unexpected().front();
}

// The console's run hands its rows to a sink: its row limit holds over every set, and the last
// set with columns is what it shows, as for a plain run. Only a run without a limit streams its
// first set.
TEST(MssqlFake, ChunkedRunsKeepTheBudgetAndShowTheLastSet)
{
    // The same two sets as in the plain run, this time with the rows handed to a callback. The
    // checks compare what the sink collected with what stays in the returned result.
    Fixture fx;
    using namespace f;
    ResultSet a { { col::intn("n", 4) }, { val::intn(1, 4), val::intn(2, 4), val::intn(3, 4) } };
    ResultSet b { { col::nvarchar("s", 20) }, { val::nvarchar("x"), val::nvarchar("y") } };
    fx.fake.on("SELECT n FROM a", result(a));
    fx.fake.on("SELECT n FROM a; SELECT s FROM b", result(a, true) + result(b));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    struct Case {
        const char* sql;
        // No value means no limit.
        std::optional<std::uint32_t> limit;
        const char* column;
        // Rows the sink has to receive, which are those of the shown set.
        std::size_t rows;
        bool truncated;
        std::size_t additional;
    };
    // A limit of 3 on three rows is the edge: all of them fit, so nothing counts as truncated,
    // while a limit of 2 cuts one off. With both sets and a limit of 4, three rows go to the first
    // and one is left for s; with 500 both sets are whole.
    const Case cases[] = {
        { "SELECT n FROM a", 2, "n", 2, true, 0 },
        { "SELECT n FROM a", 3, "n", 3, false, 0 },
        { "SELECT n FROM a", std::nullopt, "n", 3, false, 0 },
        { "SELECT n FROM a; SELECT s FROM b", 4, "s", 1, true, 1 },
        { "SELECT n FROM a; SELECT s FROM b", 500, "s", 2, false, 1 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.sql) + " limit "
            + (k.limit ? std::to_string(*k.limit) : std::string("none")));
        auto q = tarvo_db_core::query::QueryRequest::from_statement(k.sql);
        q.row_limit = k.limit;
        std::vector<tarvo_db_core::query::Row> rows;
        // The sink takes ownership of each chunk and may be called more than once, so it appends.
        // Returning {} reports success and lets the run go on.
        auto r = c->execute_chunked(q,
            [&](std::vector<tarvo_db_core::query::Row>&& chunk)
                -> tarvo_db_core::core::DbResult<void> {
                for (auto& row : chunk)
                    rows.push_back(std::move(row));
                return {};
            });
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ(r->columns.size(), 1u);
        EXPECT_EQ(r->columns[0].name, k.column);
        // Rows of the earlier set must not reach the sink: in the two-set case with limit 4 it
        // gets the one row of s, not all four.
        EXPECT_EQ(rows.size(), k.rows);
        // Rows given to the sink are not kept a second time in the result.
        EXPECT_TRUE(r->rows.empty());
        EXPECT_EQ(r->rows_truncated(), k.truncated);
        EXPECT_EQ(r->additional_results.size(), k.additional);
    }
}

// Row edits are checked by their exact SQL: the fake answers the statements scripted here, and one
// written differently would show up in unexpected(). After the edits that run come those the
// driver has to turn down by itself.
TEST(MssqlFake, RowEditsReturnTheRowTheServerStored)
{
    Fixture fx;
    using namespace f;
    namespace data = tarvo_db_core::data;
    // The row as stored: the identity the server gave and the default it filled in.
    const ResultSet stored { { col::intn("id", 4), col::nvarchar("v", 40), col::intn("n", 4) },
        { val::intn(41, 4) + val::nvarchar("it's") + val::intn(5, 4) } };
    // A quote inside a value is doubled, and the two key columns are joined by AND, each with its
    // own value: 41 as a number, a as an N'' string.
    const std::string update = "UPDATE [t] SET [v] = N'it''s' OUTPUT INSERTED.* WHERE [id] = "
                               "41 AND [k] = N'a'";
    fx.fake.on(update, result(stored));
    fx.fake.on("INSERT INTO [s].[t] ([v]) OUTPUT INSERTED.* VALUES (N'it''s')", result(stored));
    fx.fake.on("DELETE FROM [t] OUTPUT DELETED.* WHERE [id] = 41", result(stored));
    // No row matched: nothing comes back.
    fx.fake.on("DELETE FROM [t] OUTPUT DELETED.* WHERE [id] = 42", result({ stored.columns, {} }));
    // A table with triggers refuses OUTPUT: the edit goes without it.
    fx.fake.on("DELETE FROM [trig] OUTPUT DELETED.* WHERE [id] = 1",
        error(334,
            "The target table 'dbo.trig' of the DML statement cannot have any enabled "
            "triggers if the statement contains an OUTPUT clause without INTO clause.")
            + done(done_error, 0));
    // The same DELETE without the OUTPUT clause, sent after error 334. No row comes back from it,
    // just the count 1 in its DONE.
    fx.fake.on("DELETE FROM [trig] WHERE [id] = 1", done(done_count, 1));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    // Columns and values are paired by position, and the two lists must have the same length; the
    // refusals below include one where they do not.
    const auto key = [](std::vector<std::string> columns, std::vector<Value> values) {
        return data::RecordIdentity::key(std::move(columns), std::move(values));
    };
    data::RowPatch patch { "t", { { "v", std::nullopt, Value::text("it's") } }, std::nullopt,
        key({ "id", "k" }, { Value::integer(41), Value::text("a") }) };
    data::RowInsert insert { "t", { { "v", std::nullopt, Value::text("it's") } },
        std::string("s") };
    const std::vector<Value> row { Value::integer(41), Value::text("it's"), Value::integer(5) };
    // The braces run all three edits before the first is checked. Their replies are scripted with
    // the same stored row, so one expectation serves them all.
    for (const auto& done : { c->update_row(patch), c->insert_row(insert),
             c->delete_row({ "t", std::nullopt, key({ "id" }, { Value::integer(41) }) }) }) {
        ASSERT_TRUE(done) << done.error().text();
        EXPECT_EQ(done->affected_rows, 1u);
        // The row from the server, not the one sent: the id 41 and the 5 in n were not among the
        // values of the insert.
        EXPECT_EQ(done->returned_row, row);
    }
    auto missed = c->delete_row({ "t", std::nullopt, key({ "id" }, { Value::integer(42) }) });
    ASSERT_TRUE(missed) << missed.error().text();
    EXPECT_EQ(missed->affected_rows, 0u);
    // Zero affected rows is a success without a row, not an error; the caller tells the two apart
    // by the count.
    EXPECT_FALSE(missed->returned_row);
    auto triggered = c->delete_row({ "trig", std::nullopt, key({ "id" }, { Value::integer(1) }) });
    ASSERT_TRUE(triggered) << triggered.error().text();
    EXPECT_EQ(triggered->affected_rows, 1u);
    EXPECT_TRUE(fx.fake.unexpected().empty()) << fx.fake.unexpected().front();

    // Refused before anything is sent.
    struct Refusal {
        const char* what;
        tarvo_db_core::core::DbResult<data::CrudResult> answer;
        DbErrorKind kind;
        const char* text;
    };
    // Counted before the array below is built, because its initialisers already make the calls.
    // Counting later would let a statement that was sent go unnoticed.
    const auto sent = fx.fake.batches().size();
    // A key must have columns, and as many values as columns. A row named by its address is a
    // different kind of refusal: NotSupported, where the others are Query.
    const Refusal refusals[] = {
        { "update without a key",
            c->update_row({ "t", patch.assignments, std::nullopt, key({}, {}) }),
            DbErrorKind::Query, "Cannot update row: invalid row identity (missing primary key)" },
        { "update with more values than columns",
            c->update_row({ "t", patch.assignments, std::nullopt,
                key({ "id" }, { Value::integer(1), Value::integer(2) }) }),
            DbErrorKind::Query, "Cannot update row: invalid row identity (missing primary key)" },
        { "update without changes", c->update_row({ "t", {}, std::nullopt, patch.identity }),
            DbErrorKind::Query, "No changes to save" },
        { "update of a row named by its address",
            c->update_row({ "t", patch.assignments, std::nullopt,
                data::RecordIdentity::row_text("(1:2:3)") }),
            DbErrorKind::NotSupported,
            "SQL Server row mutations require a composite primary-key identity" },
        { "insert without values", c->insert_row({ "t", {}, std::nullopt }), DbErrorKind::Query,
            "Cannot insert row: no columns specified" },
        { "delete without a key", c->delete_row({ "t", std::nullopt, key({}, {}) }),
            DbErrorKind::Query, "Cannot delete row: invalid row identity (missing primary key)" },
        { "delete of a row named by its address",
            c->delete_row({ "t", std::nullopt, data::RecordIdentity::row_text("(1:2:3)") }),
            DbErrorKind::NotSupported,
            "SQL Server row mutations require a composite primary-key identity" },
    };
    for (const auto& r : refusals) {
        ASSERT_FALSE(r.answer) << r.what;
        EXPECT_EQ(r.answer.error().kind(), r.kind) << r.what;
        EXPECT_NE(r.answer.error().text().find(r.text), std::string::npos)
            << r.what << ": " << r.answer.error().text();
    }
    // No new batch, so each of the refusals was decided without the server.
    EXPECT_EQ(fx.fake.batches().size(), sent);
}

// A second close is a success too, so callers need not remember the first. A statement after it
// gets the closed message and does not open the connection again, unlike one that follows a
// cancel.
TEST(MssqlFake, CloseEndsEveryStatement)
{
    Fixture fx;
    auto c = fx.connect();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->close());
    EXPECT_TRUE(c->close());
    auto r = c->ping();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("SQL Server connection has been closed"), std::string::npos);
}

namespace {

// Blocks until the fake has recorded the batch, for at most 10 seconds. The cancel tests need it:
// a cancel that came before the batch would find nothing running and send nothing. FAIL requires a
// function returning void and leaves this helper alone, so the calling test goes on after it.
void wait_for_running(const tds_fake::TdsFake& fake, const std::string& text)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        // One local list for both ends of the search, as iterators from two separate lists could
        // not be compared.
        auto b = fake.batches();
        if (std::find(b.begin(), b.end(), text) != b.end())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the batch never reached the fake";
}

// The driver's log lines while it lives.
class LogLines {
public:
    // Adds a ring buffer of 500 lines to the default logger. Lines logged before this point are
    // not in it, and beyond 500 the oldest drop out, so a test creates the object before the
    // action whose log it counts.
    LogLines()
        : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(500))
    {
        // The message without time and level.
        sink_->set_pattern("%v");
        spdlog::default_logger()->sinks().push_back(sink_);
    }
    // The logger shares ownership of the sink, so it has to be taken out by hand; otherwise it
    // would go on collecting through the tests that follow.
    ~LogLines()
    {
        auto& sinks = spdlog::default_logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    // A copy would share the sink, and the first of the two to be destroyed would detach it for
    // both.
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Counts lines, not occurrences: a line that holds the text twice adds one.
    std::size_t count(const std::string& text) const
    {
        std::size_t n = 0;
        for (const auto& line : sink_->last_formatted())
            n += line.find(text) != std::string::npos;
        return n;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// The batches after the last one that is `text`.
std::vector<std::string> batches_after(const tds_fake::TdsFake& fake, const std::string& text)
{
    // Searches from the back; base() of the reverse iterator found points one past the match,
    // which is where the rest begins. For the batches A, B, A, C and the text A the answer is just
    // C. If the text is nowhere, the whole list comes back, so a comparison with the expected tail
    // then fails with everything in view.
    auto b = fake.batches();
    const auto at = std::find(b.rbegin(), b.rend(), text);
    return at == b.rend() ? b : std::vector<std::string>(at.base(), b.end());
}

} // namespace

// A cancel from start to finish: with nothing running, during a batch, and again after the session
// is dead, and then the reconnect that the next statement brings about.
TEST(MssqlFake, CancelKillsTheSessionAndTheNextStatementReconnects)
{
    Fixture fx;
    LogLines log;
    const std::string wait = "WAITFOR DELAY '00:00:30'";
    // Holds the batch until the session is interrupted or 30 seconds pass, so a cancel that had no
    // effect would be caught by the shorter waits below.
    fx.fake.on(wait, [](f::Session& s) {
        s.wait_interrupt(std::chrono::seconds(30));
        return f::done(0, 0);
    });
    auto c = fx.connect();
    ASSERT_TRUE(c);
    // A name with a bracket in it, to check the quoting when the reconnect repeats the USE: a]b
    // goes out as [a]]b], which the fixture turns back into a]b.
    ASSERT_TRUE(c->set_active_database("a]b"));
    // Taken before the batch starts, as the connection itself is busy inside execute() while the
    // cancel is sent.
    auto handle = c->cancel_handle();
    // Nothing runs: nothing is sent.
    EXPECT_TRUE(handle->cancel());
    auto running = std::async(std::launch::async,
        [&] { return c->execute(tarvo_db_core::query::QueryRequest::from_statement(wait)); });
    wait_for_running(fx.fake, wait);
    // Read before the cancel: the KILL goes over a login of its own, after which last_spid() would
    // no longer name the session that runs the batch.
    const int first = fx.fake.last_spid();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(handle->cancel());
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto r = running.get();
    // Far below the 30 seconds of the WAITFOR, so the batch was cut short and did not end by
    // itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), DbErrorKind::Cancelled);
    // Keeps the batches as they stand after the KILL; the second cancel is compared with this
    // list.
    auto b = fx.fake.batches();
    EXPECT_NE(std::find(b.begin(), b.end(), "KILL " + std::to_string(first)), b.end());
    // A cancel now would name a dead session whose number may be someone else's.
    EXPECT_TRUE(handle->cancel());
    EXPECT_EQ(fx.fake.batches().size(), b.size());
    EXPECT_EQ(log.count("[CANCEL] KILL " + std::to_string(first) + " sent successfully"), 1u);
    // The next statement logs in again as the connection did, and puts the new session back
    // into the active database before it runs.
    EXPECT_TRUE(c->ping());
    const int second = static_cast<MssqlConnection&>(*c).spid();
    EXPECT_GT(second, first);
    // The new login asks for the database of the profile, which is empty here, and not for the
    // active one. The USE that follows makes up the difference.
    EXPECT_EQ(fx.fake.logins().back().database, "");
    EXPECT_EQ(batches_after(fx.fake, "KILL " + std::to_string(first)),
        (std::vector<std::string> { "SELECT @@SPID, DB_NAME()", "USE [a]]b]", "SELECT 1" }));
    EXPECT_EQ(c->active_database(), "a]b");
    EXPECT_EQ(log.count("[CLEANUP] Reconnecting SQL Server connection after KILL"), 1u);
    EXPECT_EQ(log.count("[CLEANUP] Reconnect complete, new SPID = " + std::to_string(second)), 1u);
    // Only once: the replaced session serves the statements after it (the logins are the
    // connection's, the KILL's and the new session's).
    EXPECT_TRUE(c->ping());
    EXPECT_EQ(fx.fake.logins().size(), 3u);
}

// A batch that ends just as the cancel comes (the KILL is taken, the rows arrive all the same)
// is reported cancelled, and its session is replaced before the next statement.
TEST(MssqlFake, ABatchThatEndsAsTheCancelComesIsCancelled)
{
    // The race between cancel and completion, made certain: the batch's reply is held back until
    // the fake has received the KILL.
    Fixture fx;
    // Shared, because a std::promise cannot be copied and the handler that holds it has to be; the
    // shared_future lets the other handler wait on its own copy.
    auto kill_seen = std::make_shared<std::promise<void>>();
    auto kill_done = kill_seen->get_future().share();
    const std::string sql = "SELECT n FROM done_anyway";
    fx.fake.on(sql, [kill_done](f::Session&) {
        // Bounded, so a KILL that never comes fails the test and does not hang it.
        kill_done.wait_for(std::chrono::seconds(10));
        return f::result({ { f::col::intn("n", 4) }, { f::val::intn(7, 4) } });
    });
    // This server takes the KILL and lets the batch finish.
    fx.fake.on("KILL 51", [kill_seen](f::Session&) {
        // Does not interrupt the batch. set_value throws on a second call, so this handler can
        // serve one KILL.
        kill_seen->set_value();
        return f::done(0, 0);
    });
    auto c = fx.connect();
    ASSERT_TRUE(c);
    // The scripted text "KILL 51" depends on the fake giving its first session this id.
    ASSERT_EQ(static_cast<MssqlConnection&>(*c).spid(), 51);
    auto running = std::async(std::launch::async,
        [&] { return c->execute(tarvo_db_core::query::QueryRequest::from_statement(sql)); });
    wait_for_running(fx.fake, sql);
    EXPECT_TRUE(c->cancel());
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto r = running.get();
    ASSERT_FALSE(r) << "the rows of a cancelled batch were returned";
    EXPECT_EQ(r.error().kind(), DbErrorKind::Cancelled);
    // The connection's login, the KILL's, and the new session's.
    EXPECT_TRUE(c->ping());
    EXPECT_EQ(fx.fake.logins().size(), 3u);
}

// A session replaced after it was lost: a USE that fails fails the statement and is tried again
// by the next one; a refused or unreachable reconnect names the server as the user knows it.
TEST(MssqlFake, AFailedReconnectOrUseIsTriedAgainByTheNextStatement)
{
    // Held by pointer because the fake has to disappear in the middle of the test while the
    // connection lives on.
    auto fx = std::make_unique<Fixture>();
    LogLines log;
    auto c = fx->connect();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->set_active_database("sales"));
    // A session the server killed is logged in again before the next statement.
    fx->fake.on("SELECT killed",
        f::error(596, "Cannot continue the execution because the session is in the kill state.", 21)
            + f::done(f::done_error, 0));
    auto lose_session = [&] {
        auto killed
            = c->execute(tarvo_db_core::query::QueryRequest::from_statement("SELECT killed"));
        ASSERT_FALSE(killed);
        EXPECT_EQ(killed.error().kind(), DbErrorKind::Cancelled);
    };

    lose_session();
    // The database was dropped meanwhile.
    fx->fake.on("USE [sales]",
        f::error(911,
            "Database 'sales' does not exist. Make sure that the name is entered "
            "correctly.",
            16)
            + f::done(f::done_error, 0));
    // The login succeeds and the USE fails, so the ping must fail as well: running it would put
    // the statement into the wrong database without a word.
    auto used = c->ping();
    ASSERT_FALSE(used);
    EXPECT_NE(used.error().text().find("Database 'sales' does not exist"), std::string::npos)
        << used.error().text();
    fx->fake.on("USE [sales]", f::env_database("sales", "master") + f::done(0, 0));
    const auto logins = fx->fake.logins().size();
    EXPECT_TRUE(c->ping());
    // One more login: the session whose USE failed was not kept for the next statement.
    EXPECT_EQ(fx->fake.logins().size(), logins + 1);
    // From the newest session query on: the USE comes first, then the statement itself.
    EXPECT_EQ(batches_after(fx->fake, "SELECT @@SPID, DB_NAME()"),
        (std::vector<std::string> { "USE [sales]", "SELECT 1" }));

    lose_session();
    // The reconnect still uses the password of the first login, so it is refused; restoring the
    // password below lets the next statement through on the same connection object.
    fx->fake.set_password("changed");
    auto refused = c->ping();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DbErrorKind::Authentication);
    EXPECT_EQ(log.count("[CLEANUP] Reconnect failed: Login failed for user 'sa'."), 1u);
    fx->fake.set_password("Secret1!");
    EXPECT_TRUE(c->ping());

    lose_session();
    // Read while the fake still exists; after reset() there is no fixture to ask.
    const std::uint16_t port = fx->fake.port();
    fx.reset();
    auto unreachable = c->ping();
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().kind(), DbErrorKind::Connection);
    EXPECT_NE(
        unreachable.error().text().find("127.0.0.1:" + std::to_string(port)), std::string::npos)
        << unreachable.error().text();
}

// A session whose id the server did not give is 0, which names no session: no KILL is sent
// (no second login either); an attention stops the batch, and the next statement runs on a
// new session.
TEST(MssqlFake, ACancelWithoutASessionIdSendsNoKill)
{
    Fixture fx;
    // Takes the place of the fixture's reply: the database is there, the session id is null.
    fx.fake.on("SELECT @@SPID, DB_NAME()", [](f::Session& s) {
        return f::result({ { f::col::intn("", 2), f::col::nvarchar("", 256) },
            { f::val::null1() + f::val::nvarchar(s.database) } });
    });
    const std::string wait = "WAITFOR DELAY '00:00:30'";
    fx.fake.on(wait, [](f::Session& s) {
        s.wait_interrupt(std::chrono::seconds(30));
        return f::done(0, 0);
    });
    auto c = fx.connect();
    ASSERT_TRUE(c);
    ASSERT_EQ(static_cast<MssqlConnection&>(*c).spid(), 0);
    auto running = std::async(std::launch::async,
        [&] { return c->execute(tarvo_db_core::query::QueryRequest::from_statement(wait)); });
    wait_for_running(fx.fake, wait);
    EXPECT_TRUE(c->cancel());
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto r = running.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), DbErrorKind::Cancelled);
    // Looks through everything sent, as a KILL with another number would be just as wrong as KILL
    // 0.
    for (const auto& b : fx.fake.batches())
        EXPECT_FALSE(b.starts_with("KILL")) << b;
    EXPECT_EQ(fx.fake.logins().size(), 1u);
    EXPECT_TRUE(c->ping());
    EXPECT_EQ(fx.fake.logins().size(), 2u) << "a new session";
}

// The KILL needs a permission the user may lack. The cancel then has to reach the batch another
// way, and the caller still sees success and a Cancelled batch.
TEST(MssqlFake, RefusedKillFallsBackToAnAttention)
{
    Fixture fx;
    const std::string wait = "WAITFOR DELAY '00:00:30'";
    fx.fake.on(wait, [](f::Session& s) {
        s.wait_interrupt(std::chrono::seconds(30));
        return f::done(0, 0);
    });
    // 51 is the id the fake gives its first session. The refusal leaves the batch running until
    // the attention interrupts it.
    fx.fake.on("KILL 51",
        f::error(6102, "User does not have permission to use the KILL statement.")
            + f::done(f::done_error, 0));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    auto running = std::async(std::launch::async,
        [&] { return c->execute(tarvo_db_core::query::QueryRequest::from_statement(wait)); });
    wait_for_running(fx.fake, wait);
    EXPECT_TRUE(c->cancel());
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto r = running.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), DbErrorKind::Cancelled);
    // db-lib gives up the session after an attention it raised itself; the next statement
    // works all the same, on a new one.
    EXPECT_TRUE(c->ping());
}

// A database's tables and views are read with one statement each, on its own catalogue views;
// a row whose names are not text is left out, and the session's database stays as it was.
TEST(MssqlFake, ADatabasesTablesAndViewsComeFromTheirOwnCatalogueViews)
{
    Fixture fx;
    // Shared by both replies. The second column is called neither table_name nor view_name, the
    // aliases in the statements, so the cells must be read by position.
    const std::vector<f::Column> columns { f::col::nvarchar("schema_name", 256),
        f::col::nvarchar("object_name", 256) };
    // The database is named inside the statement, with its bracket doubled, so no USE is needed.
    // Of the three rows the middle one has a null name and must be left out.
    fx.fake.on("SELECT s.name AS schema_name, t.name AS table_name FROM [a]]b].sys.tables t JOIN "
               "[a]]b].sys.schemas s ON s.schema_id = t.schema_id WHERE t.is_ms_shipped = 0 "
               "ORDER BY s.name, t.name",
        f::result({ columns,
            { f::val::nvarchar("dbo") + f::val::nvarchar("orders"),
                f::val::nvarchar("sales") + f::val::null_short(),
                f::val::nvarchar("sales") + f::val::nvarchar("orders") } }));
    fx.fake.on("SELECT s.name AS schema_name, v.name AS view_name FROM [a]]b].sys.views v JOIN "
               "[a]]b].sys.schemas s ON s.schema_id = v.schema_id WHERE v.is_ms_shipped = 0 "
               "ORDER BY s.name, v.name",
        f::result({ columns, { f::val::nvarchar("dbo") + f::val::nvarchar("open_orders") } }));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    auto info = c->schema_for_database("a]b");
    ASSERT_TRUE(info) << info.error().text();
    // Flattens each entry to one string, so that a single comparison covers schema, name, kind and
    // order: tables first, then views.
    std::vector<std::string> listed;
    for (const auto& t : info->tables)
        listed.push_back(t.schema.value_or("?") + "." + t.name
            + (t.kind == tarvo_db_core::schema::TableKind::View ? " (view)" : ""));
    EXPECT_EQ(listed,
        (std::vector<std::string> { "dbo.orders", "sales.orders", "dbo.open_orders (view)" }));
    // The statements ask for names alone, so a row count must stay unset and not read as zero.
    for (const auto& t : info->tables)
        EXPECT_FALSE(t.row_estimate) << t.name;
    // Exactly the two statements above after the login's session query, and no USE among them.
    EXPECT_EQ(batches_after(fx.fake, "SELECT @@SPID, DB_NAME()").size(), 2u);
}

// A cross-check of the fake itself: two separate readers are given the same bytes. Without it, a
// mistake made alike in the fake's encoder and in the expectations would go unseen.
TEST(MssqlFake, FreeTdsOwnClientPrintsTheSameCells)
{
    // bsqldb is the library's own client: the fake's encodings are what the library reads
    // from a real server, and the driver shows the cells the client prints.
    if (torvane_testing::run_command("command -v bsqldb").status != 0)
        GTEST_SKIP() << "bsqldb (freetds-bin) is not installed";
    Fixture fx;
    using namespace f;
    // bsqldb prints no uniqueidentifier; the other types it does.
    ResultSet r { { col::intn("i", 4), col::decimaln("d", 38, 10), col::moneyn("m", 8),
                      col::datetimn("t", 8), col::nvarchar("s", 100) },
        { val::intn(-7, 4) + val::decimal("-12345678901234567890", 17)
            + val::money8(-9223372036854775807LL - 1) + val::datetime(45000, 25919999)
            + val::nvarchar("caf\u00e9") } };
    // Matched by its beginning, so the reply still comes if the client sends something after the
    // statement.
    fx.fake.on_prefix("SELECT i, d, m, t, s FROM t", result(r));
    // timeout ends a client that hangs after 20 seconds, and 2>&1 puts its error messages into the
    // output, which the checks below print on failure.
    const std::string out = torvane_testing::run_command(
        "printf 'SELECT i, d, m, t, s FROM t\\ngo\\n' | timeout 20 bsqldb -S 127.0.0.1:"
        + std::to_string(fx.fake.port()) + " -U sa -P 'Secret1!' -t '|' 2>&1")
                                .output;
    auto c = fx.connect();
    ASSERT_TRUE(c);
    auto mine = c->execute(
        tarvo_db_core::query::QueryRequest::from_statement("SELECT i, d, m, t, s FROM t"));
    ASSERT_TRUE(mine) << mine.error().text();
    ASSERT_EQ(mine->rows.size(), 1u);
    // Column 3, the datetime, is left out here and compared apart, because the two sides format it
    // differently.
    for (std::size_t i : { 0u, 1u, 2u, 4u }) {
        const std::string cell = tarvo_db_core::core::as_display_string_truncated(mine->rows[0][i]);
        EXPECT_NE(out.find(cell), std::string::npos) << cell << " not in:\n" << out;
    }
    // The client writes dates its own way; the instant is the same.
    EXPECT_NE(out.find("Mar 17 2023 11:59:59:997PM"), std::string::npos) << out;
    // 45000 days after 1900-01-01 is 2023-03-17, and 25919999 three-hundredths are 23:59:59.997.
    EXPECT_EQ(mine->rows[0][3], Value::date_time({ { 2023, 3, 17 }, { 86399, 997'000'000 } }));
}

// A session lost otherwise is not replaced behind the user's back: the next statement says
// the connection was lost (an open transaction went with it) and nothing logs in again.
TEST(MssqlFake, ACutStreamOrABadTokenFailsCleanlyAndLosesTheConnection)
{
    // Two broken replies, each on a connection of its own since the first one is lost with it.
    // Both must give an error with a text, and the following statement must say that the
    // connection is gone.
    Fixture fx;
    using namespace f;
    const ResultSet r { { col::intn("n", 4), col::nvarchar("s", 20) },
        { val::intn(1, 4) + val::nvarchar("one") } };
    std::string whole = result(r);
    // The stream ends in the middle of the row.
    fx.fake.on("SELECT cut", [whole](Session& s) {
        // The fake hangs up after this reply, so the client meets the end of the stream and does
        // not wait for the missing bytes.
        s.close_after = true;
        return whole.substr(0, whole.size() - 20);
    });
    // A token the protocol does not have.
    fx.fake.on("SELECT bad", [](Session& s) {
        s.close_after = true;
        // Both pieces are given a length because they contain zero bytes, at which a plain literal
        // would end.
        return std::string("\x81\x01\x00", 3) + std::string("\x00\x00\x00\x00\x09\x00\xEE\x00", 8);
    });
    for (const char* sql : { "SELECT cut", "SELECT bad" }) {
        auto c = fx.connect();
        ASSERT_TRUE(c);
        auto e = c->execute(tarvo_db_core::query::QueryRequest::from_statement(sql));
        ASSERT_FALSE(e) << sql;
        EXPECT_FALSE(e.error().text().empty());
        // Counted after the failure and before the ping, so a silent reconnect by either would be
        // told apart: the ping must not add a login.
        const auto logins = fx.fake.logins().size();
        auto next = c->ping();
        ASSERT_FALSE(next) << sql;
        EXPECT_NE(
            next.error().text().find("The connection to the server was lost"), std::string::npos)
            << sql << ": " << next.error().text();
        EXPECT_EQ(fx.fake.logins().size(), logins) << sql;
    }
}

// The URL names the user but no password, which is handed over separately. It contains @ and ;,
// characters that separate parts in a URL and in a connection string, and must reach the server
// unchanged.
TEST(MssqlFake, ConnectsFromAUrlWithTheResolvedPassword)
{
    Fixture fx;
    const MssqlDriver d;
    auto p = d.build_config({ { "use_uri", "true" },
        { "uri",
            "sqlserver://sa@127.0.0.1:" + std::to_string(fx.fake.port())
                + "/sales?encrypt=off" } });
    ASSERT_TRUE(p);
    fx.fake.set_password("p@ss;w");
    tarvo_base::SecretString pw("p@ss;w");
    auto c = d.connect_with_secrets(*p, &pw, nullptr);
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_EQ(fx.fake.logins().back().password, "p@ss;w");
    EXPECT_EQ(fx.fake.logins().back().database, "sales");
    EXPECT_EQ((*c)->active_database(), "sales");

    // A refused login through a text quotes the text masked.
    tarvo_base::SecretString wrong("nope");
    // The password is part of the text this time, and the error quotes that text. The kind is
    // Connection here, where the same refusal through connect_with_secrets is Authentication.
    auto bad = d.connect_with_uri(
        "Server=127.0.0.1," + std::to_string(fx.fake.port()) + ";User=sa;Password=nope", nullptr);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), DbErrorKind::Connection);
    EXPECT_NE(bad.error().text().find("Password=***"), std::string::npos) << bad.error().text();
    EXPECT_EQ(bad.error().text().find("nope"), std::string::npos) << bad.error().text();
}

// opens_transaction judges a batch by its text alone, so no fake is involved. It has to see past
// comments, strings and bracketed names, and know where a word ends.
TEST(MssqlTransactions, WhatOpensATransaction)
{
    struct Case {
        const char* batch;
        bool opens;
    };
    const Case cases[] = {
        { "BEGIN TRAN", true },
        { "begin\n  transaction t1", true },
        { "BEGIN /* why */ TRANSACTION", true },
        { "BEGIN DISTRIBUTED TRAN", true },
        { "SET IMPLICIT_TRANSACTIONS ON", true },
        { "SET ANSI_NULLS, ANSI_DEFAULTS ON", true },
        { "set xact_abort on; update t set a = 1; begin tran", true },
        { "SET IMPLICIT_TRANSACTIONS OFF", false },
        { "BEGIN TRY SELECT 1 END TRY BEGIN CATCH END CATCH", false },
        { "-- BEGIN TRAN\nSELECT 1", false },
        { "SELECT 'BEGIN TRAN'", false },
        { "SELECT [BEGIN TRAN]", false },
        { "/* /* BEGIN TRAN */ still a comment */ SELECT 1", false },
        { "COMMIT", false },
        { "SELECT N'é' AS BEGINTRAN", false },
        // Punctuation beyond ASCII ends a word; letters and digits of any script do not.
        { "SELECT 1\uFF1BBEGIN TRAN", true },
        { "BEGIN TRAN\u3002", true },
        { "\u00ABBEGIN TRANSACTION\u00BB", true },
        { "SET IMPLICIT_TRANSACTIONS ON\uFF1B", true },
        { "SET ANSI_NULLS\u2014ANSI_DEFAULTS ON", false },
        { "BEGIN\u00E9 TRAN", false },
        { "BEGIN TRAN\u0663", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(opens_transaction(c.batch), c.opens) << c.batch;
}

// The counter open plays the server's @@TRANCOUNT through a row of failing batches. What the
// driver may roll back depends on whether a transaction was open before the batch, and the hint on
// the error tells the user which case it was.
TEST(MssqlTransactions, AFailedBatchRollsBackOnlyWhatItOpened)
{
    Fixture fx;
    using namespace f;
    // Atomic, since the handlers run on the fake's side while the test reads and sets it.
    std::atomic<int> open { 0 };
    // Replaces the fixture's fixed 0 with the live count.
    fx.fake.on("SELECT @@TRANCOUNT", [&](Session&) {
        return result({ { col::intn("", 4) }, { val::intn(open.load(), 4) } });
    });
    fx.fake.on("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", [&](Session&) {
        open = 0;
        return done(0, 0);
    });
    // The BEGIN takes effect before the division fails, so the handler raises the count and then
    // reports the error.
    const std::string failing = "BEGIN TRANSACTION; INSERT INTO t VALUES (1); SELECT 1/0";
    fx.fake.on(failing, [&](Session&) {
        ++open;
        return error(8134, "Divide by zero error encountered.") + done(done_error, 0);
    });
    fx.fake.on("SELECT 1/0", [&](Session&) {
        return error(8134, "Divide by zero error encountered.") + done(done_error, 0);
    });
    fx.fake.on("SELECT killed", [&](Session&) {
        return error(596, "Cannot continue the execution because the session is in the kill state.",
                   21)
            + done(done_error, 0);
    });
    auto c = fx.connect();
    ASSERT_TRUE(c);
    auto run = [&](const std::string& text) {
        return c->execute(tarvo_db_core::query::QueryRequest::from_statement(text));
    };

    // Opened by the batch on a session without one: rolled back, and said so.
    auto own = run(failing);
    ASSERT_FALSE(own);
    EXPECT_EQ(open.load(), 0);
    const auto hint = own.error().formatted()->hint.value_or("");
    EXPECT_TRUE(hint.ends_with("The transaction this script opened was rolled back.")) << hint;

    // A transaction open before the batch is left alone.
    open = 1;
    auto nested = run(failing);
    ASSERT_FALSE(nested);
    EXPECT_EQ(open.load(), 2);
    EXPECT_TRUE(nested.error().formatted()->hint.value_or("").ends_with(
        "The connection is still inside a transaction. Run COMMIT or ROLLBACK to end it."));
    // No transaction statement, a transaction open: still open, no rollback sent.
    auto plain = run("SELECT 1/0");
    ASSERT_FALSE(plain);
    EXPECT_EQ(open.load(), 2);
    EXPECT_TRUE(plain.error().formatted()->hint.value_or("").ends_with("to end it."));
    // Nothing open after the failure: the error as it came.
    open = 0;
    auto bare = run("SELECT 1/0");
    ASSERT_FALSE(bare);
    // A failure with nothing open must not be given advice about a transaction.
    EXPECT_FALSE(bare.error().formatted()->hint.value_or("").ends_with("to end it."));
    // Refused before anything is sent.
    auto timed = tarvo_db_core::query::QueryRequest::from_statement("SELECT 1");
    // A statement timeout and an enforced ceiling are requests this driver does not carry out; it
    // refuses them and does not run the statement without them.
    timed.statement_timeout = 5;
    auto read_only = tarvo_db_core::query::QueryRequest::from_statement("SELECT 1");
    read_only.enforce_ceiling = true;
    const auto sent = fx.fake.batches().size();
    for (const auto& r : { timed, read_only }) {
        auto refused = c->execute(r);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), DbErrorKind::NotSupported);
    }
    EXPECT_EQ(fx.fake.batches().size(), sent);
    // A killed session is a cancelled query; no probe follows it.
    const auto before = fx.fake.batches().size();
    auto killed = run("SELECT killed");
    ASSERT_FALSE(killed);
    EXPECT_EQ(killed.error().kind(), DbErrorKind::Cancelled);
    const auto after = fx.fake.batches();
    // One more batch, the killed one itself: asking a dead session for its transaction count could
    // only fail again.
    EXPECT_EQ(after.size(), before + 1) << after.back();
    EXPECT_TRUE(fx.fake.unexpected().empty()) << fx.fake.unexpected().front();
}

// The answer is put together from two queries, the state of the database and then its tables. A
// failed or undecided probe gives Unknown inside a success, so the caller has no error to handle.
TEST(MssqlTransactions, WritePrivilegeProbe)
{
    using namespace f;
    using tarvo_db_core::core::WritePrivilege;
    const std::string state
        = "SELECT CAST(DATABASEPROPERTYEX(DB_NAME(), 'Updateability') AS NVARCHAR(60))";
    const std::string tables_prefix = "SELECT CASE WHEN EXISTS (SELECT 1 FROM sys.tables t";
    struct Case {
        const char* updateability;
        // The two numbers of the table query's row.
        std::optional<std::pair<int, int>> tables; // none: the probe fails
        WritePrivilege answer;
    };
    // A read-only database settles it in either letter case, even with tables at 1 and 1. In a
    // writable one the pair decides: 1 and 1 is Writable, 1 and 0 is ReadOnly, 0 and 0 is Unknown,
    // as no table gives evidence.
    const Case cases[] = {
        { "READ_ONLY", std::pair { 1, 1 }, WritePrivilege::ReadOnly },
        { "read_only", std::pair { 1, 1 }, WritePrivilege::ReadOnly },
        { "READ_WRITE", std::pair { 1, 1 }, WritePrivilege::Writable },
        { "READ_WRITE", std::pair { 1, 0 }, WritePrivilege::ReadOnly },
        { "READ_WRITE", std::pair { 0, 0 }, WritePrivilege::Unknown },
        { "READ_WRITE", std::nullopt, WritePrivilege::Unknown },
    };
    for (const auto& c : cases) {
        // A new fake for each case, so that no script or recorded batch carries over from the one
        // before.
        Fixture fx;
        fx.fake.on(
            state, result({ { col::nvarchar("", 60) }, { val::nvarchar(c.updateability) } }));
        // Without this script the table query goes unanswered as planned, which is how the failing
        // probe is produced.
        if (c.tables)
            fx.fake.on_prefix(tables_prefix,
                result({ { col::intn("", 4), col::intn("", 4) },
                    { val::intn(c.tables->first, 4) + val::intn(c.tables->second, 4) } }));
        auto conn = fx.connect();
        ASSERT_TRUE(conn);
        auto answer = conn->probe_write_privilege();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.answer) << c.updateability;
        const auto sent = fx.fake.batches();
        // The state alone was enough, so the table query must not have been sent.
        if (std::string(c.updateability) == "READ_ONLY") {
            EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                          [&](const std::string& b) { return b.starts_with(tables_prefix); }),
                0);
        }
    }
}

TEST(MssqlTransactions, CreationMetadataReadsFiveStatementsAndStopsForAMissingTable)
{
    using namespace f;
    Fixture fx;
    // The driver's own generator supplies the texts to script, so the test does not repeat them;
    // the replies below depend on the order in which it returns the five statements.
    const auto found = creation_metadata_statements("master", std::string("dbo"), "T");
    fx.fake.on(found[0],
        result({ { col::intn("a", 1), col::intn("b", 1), col::intn("c", 4), col::intn("d", 1),
                     col::intn("e", 1), col::intn("f", 1) },
            { val::intn(0, 1) + val::intn(0, 1) + val::intn(1, 4) + val::intn(1, 1)
                + val::intn(1, 1) + val::intn(0, 1) } }));
    // No rows here is a valid answer and, unlike for the first statement, does not mean that the
    // table is missing.
    fx.fake.on(found[1], result({ { col::nvarchar("name", 128) }, {} }));
    fx.fake.on(found[2],
        result({ { col::nvarchar("n", 128), col::nvarchar("s", 4000), col::nvarchar("i", 4000),
                     col::intn("r", 1) },
            { val::nvarchar("id") + val::nvarchar("1000") + val::nvarchar("10")
                + val::intn(0, 1) } }));
    fx.fake.on(found[3],
        result({ { col::nvarchar("n", 128), col::intn("d", 1) },
            { val::nvarchar("id") + val::intn(0, 1) } }));
    fx.fake.on(found[4],
        result(
            { { col::intn("t", 4), col::intn("u", 4) }, { val::intn(0, 4) + val::intn(0, 4) } }));
    const auto missing = creation_metadata_statements("master", std::string("dbo"), "Nope");
    // An empty first reply stands for a table that does not exist.
    fx.fake.on(missing[0], result({ { col::intn("a", 1) }, {} }));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    auto m = c->table_creation_metadata(
        { "T", std::string("dbo"), tarvo_db_core::core::SchemaObjectKind::Table });
    ASSERT_TRUE(m) << m.error().text();
    ASSERT_TRUE(*m);
    // Seed and increment remain text, just as the server sent them.
    EXPECT_EQ((*m)->identity, (tarvo_db_core::core::IdentitySpec { "id", "1000", "10" }));
    EXPECT_EQ((*m)->primary_key->columns, std::vector<std::string> { "id" });
    EXPECT_TRUE((*m)->blockers.empty());
    EXPECT_FALSE((*m)->missing);

    const auto before = fx.fake.batches().size();
    auto none = c->table_creation_metadata(
        { "Nope", std::string("dbo"), tarvo_db_core::core::SchemaObjectKind::Table });
    // Success with an empty value: a missing table is not an error.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // The first of the five statements was enough; the other four were not sent for a table that
    // is not there.
    EXPECT_EQ(fx.fake.batches().size(), before + 1);
    EXPECT_TRUE(fx.fake.unexpected().empty()) << fx.fake.unexpected().front();
}

// A batch the server took and whose connection then ended with no answer may have run: it is
// Unanswered. A batch the server refused with an error of its own is its answer, and the
// session goes on.
TEST(MssqlFake, ABatchWhoseConnectionEndedUnansweredMayHaveRun)
{
    Fixture fx;
    using namespace f;
    // Cuts the connection from inside the handler, after the batch has been received and before a
    // byte of reply, so the client cannot know whether the insert took place.
    fx.fake.on("INSERT INTO t VALUES (1)", [](Session& s) {
        ::shutdown(s.fd, SHUT_RDWR);
        return std::string();
    });
    fx.fake.on("INSERT INTO t VALUES (2)", [](Session&) {
        return error(2627, "Violation of PRIMARY KEY constraint 'pk_t'.", 14) + done(done_error, 0);
    });
    auto c = fx.connect();
    ASSERT_TRUE(c);
    // The refused insert goes first, because the other one ends the connection. A caller may treat
    // a refusal as final, while an Unanswered insert repeated blindly could store the row twice.
    auto refused = c->execute(
        tarvo_db_core::query::QueryRequest::from_statement("INSERT INTO t VALUES (2)"));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().kind(), DbErrorKind::Unanswered) << refused.error().text();
    EXPECT_NE(refused.error().text().find("Violation of PRIMARY KEY"), std::string::npos)
        << refused.error().text();
    auto lost = c->execute(
        tarvo_db_core::query::QueryRequest::from_statement("INSERT INTO t VALUES (1)"));
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind(), DbErrorKind::Unanswered) << lost.error().text();
}
