// Logins, batches, decodes and cancellation against the TDS fake of tds_fake.hpp: no SQL
// Server can run on this machine, so the fake stands in for it.

#include "db/mssql/driver/connection.hpp"
#include "db/mssql/driver/mssql_driver.hpp"
#include "db/mssql/tests/tds_fake.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace tarvo_db_mssql::driver;
using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::Value;
namespace f = tds_fake;

namespace {

tarvo_db_core::core::ConnectionProfile profile(std::uint16_t port, std::string database = "")
{
    const MssqlDriver d;
    auto p = d.build_config({ { "host", "127.0.0.1" }, { "port", std::to_string(port) },
        { "user", "sa" }, { "database", database }, { "ssl_mode", "off" } });
    return *p;
}

/// The fake with the session query every login sends.
struct Fixture {
    f::TdsFake fake;
    Fixture()
    {
        fake.on("SELECT @@SPID, DB_NAME()", [](f::Session& s) {
            return f::result({ { f::col::intn("", 2), f::col::nvarchar("", 256) },
                { f::val::intn(s.spid, 2) + f::val::nvarchar(s.database) } });
        });
        fake.on("SELECT 1", f::result({ { f::col::intn("", 4) }, { f::val::intn(1, 4) } }));
    }
    std::unique_ptr<tarvo_db_core::core::Connection> connect(std::string database = "")
    {
        const MssqlDriver d;
        tarvo_base::SecretString pw("Secret1!");
        auto c = d.connect_with_secrets(profile(fake.port(), database), &pw, nullptr);
        EXPECT_TRUE(c) << (c ? "" : c.error().text());
        return c ? std::move(*c) : nullptr;
    }
};

} // namespace

TEST(MssqlFake, LoginSendsUserDatabaseAndApplication)
{
    Fixture fx;
    auto c = fx.connect("sales");
    ASSERT_TRUE(c);
    auto logins = fx.fake.logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].user, "sa");
    EXPECT_EQ(logins[0].password, "Secret1!");
    EXPECT_EQ(logins[0].database, "sales");
    EXPECT_EQ(logins[0].app, "torvane/1.1.1");
    EXPECT_EQ(c->active_database(), "sales");
    EXPECT_TRUE(c->ping());
    EXPECT_TRUE(fx.fake.unexpected().empty()) << fx.fake.unexpected().front();
}

TEST(MssqlFake, EveryTypeDecodesExactly)
{
    Fixture fx;
    using namespace f;
    const unsigned char guid[16] = { 0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99,
        0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF };
    const std::vector<Column> cols = { col::intn("i", 4), col::intn("big", 8), col::intn("tiny", 1),
        col::bitn("b"), col::fltn("fl", 8), col::decimaln("dec", 38, 10), col::moneyn("mmax", 8),
        col::moneyn("mmin", 8), col::datetimn("dt", 8), col::datetimeoffset("dto_plus", 7),
        col::datetimeoffset("dto_minus", 3), col::time("t", 7), col::date("d0"), col::date("d9"),
        col::datetime2("dt2", 7), col::guid("g"), col::nvarchar("nv", 100),
        col::varchar("v1252", 100), col::nvarchar_max("plp"), col::variant("var"),
        col::varbinary("bin", 10) };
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
    auto text = [&](std::size_t i) {
        const auto& v = row[i];
        if (auto t = v.get_if<tarvo_db_core::core::Text>())
            return t->text;
        if (auto d = v.get_if<tarvo_db_core::core::Decimal>())
            return "decimal " + d->text;
        return tarvo_db_core::core::as_display_string_truncated(v);
    };
    EXPECT_EQ(row[0], Value::integer(-7));
    EXPECT_EQ(row[1], Value::integer(9223372036854775807LL));
    EXPECT_EQ(row[2], Value::integer(255));
    EXPECT_EQ(row[3], Value::boolean(true));
    EXPECT_EQ(row[4], Value::floating(0.5));
    EXPECT_EQ(text(5), "decimal 1234567890123456789012345678.9012345678");
    EXPECT_EQ(text(6), "decimal 922337203685477.5807");
    EXPECT_EQ(text(7), "decimal -922337203685477.5808");
    EXPECT_EQ(row[8],
        Value::date_time({ { 1900, 1, 1 }, { 86399, 997'000'000 } }));
    EXPECT_EQ(text(9), "2024-01-02 00:00:00.0000000 +14:00");
    EXPECT_EQ(text(10), "2023-12-31 11:00:00.000 -14:00");
    EXPECT_EQ(row[11], Value::time({ 86399, 999'999'900 }));
    EXPECT_EQ(row[12], Value::date({ 1, 1, 1 }));
    EXPECT_EQ(row[13], Value::date({ 9999, 12, 31 }));
    EXPECT_EQ(row[14], Value::date_time({ { 1, 1, 1 }, { 0, 0 } }));
    EXPECT_EQ(text(15), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(text(16), "caf\u00e9 \U0001F600");
    EXPECT_EQ(text(17), "caf\u00e9 \u20ac");
    EXPECT_EQ(text(18), std::string(5000, 'x') + "\U0001F600");
    EXPECT_EQ(row[19], Value::unsupported("sql_variant"));
    EXPECT_EQ(row[20], Value::bytes({ 0x00, 0xFF }));
    for (std::size_t i = 0; i < cols.size(); ++i)
        EXPECT_TRUE(r->rows[1][i].is_null()) << cols[i].name;
    const char* names[] = { "int", "bigint", "tinyint", "bit", "float", "decimal", "money",
        "money", "datetime", "datetimeoffset", "datetimeoffset", "time", "date", "date",
        "datetime2", "uniqueidentifier", "varchar", "varchar", "varchar", "sql_variant",
        "varbinary" };
    // db-lib reports every character type as one.
    for (std::size_t i = 0; i < cols.size(); ++i)
        EXPECT_EQ(r->columns[i].type_name, names[i]) << cols[i].name;
}
