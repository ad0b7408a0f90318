// Exact decoding of the server's text protocol, one table of column types and stored values
// read back from the real server, as value rows and as packed rows.

#include "mysql_test_support.hpp"
#include "testing/server_env.hpp"

using namespace mysql_test;
using core::Value;

namespace {

// Builds the expected value from calendar parts. The time is held as seconds since midnight plus
// nanoseconds: 23:59:58 becomes 23 * 3600 + 59 * 60 + 58 = 86398, and a fraction of .123456 is
// passed as 123456000.
Value date_time(int y, int mo, int d, int h, int mi, int s, std::uint32_t nanos = 0)
{
    return Value::date_time(core::DateTime {
        core::Date { y, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d) },
        core::Time { static_cast<std::uint32_t>(h * 3600 + mi * 60 + s), nanos } });
}

// A plain literal converts up to its first zero byte. Expected values that contain zeros are
// therefore passed as a std::string with an explicit length, such as 3 for X'00FF61'.
Value bytes(std::string_view s)
{
    return Value::bytes(std::vector<std::uint8_t>(s.begin(), s.end()));
}

// One column type with one stored value. column and stored are pasted into the SQL as they stand,
// so stored brings its own quotes.
struct Case {
    const char* name;
    std::string column; // type of the column v
    std::string stored; // the literal inserted
    Value expected;
    const char* type_name;
    query::ColumnKind kind;
    std::string session = ""; // run before inserting and reading
};

} // namespace

// For each row, creates a one-column table, stores the literal and reads it back twice, as value
// rows and as packed rows. Both readings must give the same value, so a change to one decoder has
// to be matched in the other.
TEST(MysqlDecode, EveryTypeReadsBackExactly)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    using K = query::ColumnKind;
    // 35 digits before the point and 30 after fill DECIMAL(65,30) completely. A double holds about
    // 17 digits, so any detour through floating point would show.
    const std::string big_decimal
        = "12345678901234567890123456789012345.123456789012345678901234567890";
    // The value decides the result as much as the type does. BIGINT UNSIGNED 9223372036854775807
    // fits a signed 64-bit integer and is one; 18446744073709551615 does not and becomes a
    // decimal. TIME '13:14:15.5' is a time of day, 13 * 3600 + 14 * 60 + 15 = 47655 seconds, while
    // '100:00:01' and '-01:02:03' are not and stay text, as do zero dates. SET members come back
    // in the order of the definition, so 'z,x' reads as "x,z".
    const Case cases[] = {
        { "bigint unsigned above the signed range", "BIGINT UNSIGNED", "18446744073709551615",
            Value::decimal("18446744073709551615"), "bigint unsigned", K::Integer },
        { "bigint unsigned within it", "BIGINT UNSIGNED", "9223372036854775807",
            Value::integer(9223372036854775807), "bigint unsigned", K::Integer },
        { "bigint", "BIGINT", "-9223372036854775808",
            Value::integer(std::numeric_limits<std::int64_t>::min()), "bigint", K::Integer },
        { "tinyint", "TINYINT", "-7", Value::integer(-7), "tinyint", K::Integer },
        { "decimal 65,30", "DECIMAL(65,30)", big_decimal, Value::decimal(big_decimal), "decimal",
            K::Float },
        { "double", "DOUBLE", "0.1", Value::floating(0.1), "double", K::Float },
        { "double extremes", "DOUBLE", "1.7976931348623157e308",
            Value::floating(1.7976931348623157e308), "double", K::Float },
        { "double smallest", "DOUBLE", "4.9406564584124654e-324",
            Value::floating(4.9406564584124654e-324), "double", K::Float },
        { "bigint of 18 digits", "BIGINT", "-999999999999999999",
            Value::integer(-999999999999999999), "bigint", K::Integer },
        { "datetime", "DATETIME", "'1999-12-31 23:59:58'", date_time(1999, 12, 31, 23, 59, 58),
            "datetime", K::Timestamp },
        { "datetime 6", "DATETIME(6)", "'2024-02-29 23:59:59.123456'",
            date_time(2024, 2, 29, 23, 59, 59, 123456000), "datetime", K::Timestamp },
        { "timestamp under +05:30", "TIMESTAMP NULL", "'2024-01-02 03:00:00'",
            date_time(2024, 1, 1, 21, 30, 0), "timestamp", K::Timestamp,
            "SET time_zone = '+05:30'" },
        { "timestamp under -03:00", "TIMESTAMP(3) NULL", "'2024-12-31 23:30:00.250'",
            date_time(2025, 1, 1, 2, 30, 0, 250000000), "timestamp", K::Timestamp,
            "SET time_zone = '-03:00'" },
        { "zero date", "DATE", "'0000-00-00'", Value::text("0000-00-00"), "date", K::Timestamp,
            "SET sql_mode = ''" },
        { "zero datetime", "DATETIME", "'0000-00-00 00:00:00'", Value::text("0000-00-00 00:00:00"),
            "datetime", K::Timestamp, "SET sql_mode = ''" },
        { "date", "DATE", "'1969-07-20'", Value::date(core::Date { 1969, 7, 20 }), "date",
            K::Timestamp },
        { "time beyond a day", "TIME", "'100:00:01'", Value::text("100:00:01"), "time",
            K::Unknown },
        { "negative time", "TIME", "'-01:02:03'", Value::text("-01:02:03"), "time", K::Unknown },
        { "time of day", "TIME(3)", "'13:14:15.5'", Value::time(core::Time { 47655, 500000000 }),
            "time", K::Unknown },
        { "year", "YEAR", "2024", Value::integer(2024), "year", K::Integer },
        { "bit 64", "BIT(64)",
            "b'1111111111111111111111111111111111111111111111111111111111111111'",
            Value::decimal("18446744073709551615"), "bit", K::Integer },
        { "bit 5", "BIT(5)", "b'10101'", Value::integer(21), "bit", K::Integer },
        { "varbinary is bytes", "VARBINARY(10)", "X'00FF61'",
            bytes(std::string("\0\xFF"
                              "a",
                3)),
            "varbinary", K::Unknown },
        { "blob is bytes", "BLOB", "X'DEADBEEF'", bytes("\xDE\xAD\xBE\xEF"), "blob", K::Unknown },
        { "binary collation text is bytes", "VARCHAR(10) CHARACTER SET binary", "'abc'",
            bytes("abc"), "varbinary", K::Unknown },
        { "text", "TEXT", "'plain'", Value::text("plain"), "text", K::Text },
        { "json", "JSON", "'{\"a\": [1, 2]}'", Value::json("{\"a\": [1, 2]}"), "json", K::Text },
        { "enum", "ENUM('small','large')", "'large'", Value::text("large"), "enum", K::Text },
        { "set", "SET('x','y','z')", "'z,x'", Value::text("x,z"), "set", K::Text },
        { "geometry", "POINT", "ST_GeomFromText('POINT(1 2)')",
            bytes(std::string("\0\0\0\0\x01\x01\0\0\0\0\0\0\0\0\0\xF0\x3F\0\0\0\0\0\0\0\x40", 25)),
            "point", K::Unknown },
        { "uuid", "UUID", "'123e4567-e89b-12d3-a456-426614174000'",
            Value::text("123e4567-e89b-12d3-a456-426614174000"), "uuid", K::Text },
        { "inet6", "INET6", "'::ffff:10.0.0.1'", Value::text("::ffff:10.0.0.1"), "inet6", K::Text },
        { "emoji", "VARCHAR(20) CHARACTER SET utf8mb4", "'\xF0\x9F\x98\x80 ok'",
            Value::text("\xF0\x9F\x98\x80 ok"), "varchar", K::Text },
        { "null", "INT NULL", "NULL", Value::null(), "int", K::Integer },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // All rows share one connection, so a sql_mode or time zone set by an earlier row would
        // still be in force. Resetting both here keeps the rows independent of their order.
        run(*c, "SET SESSION sql_mode = DEFAULT, time_zone = '+00:00'");
        run(*c, "DROP TABLE IF EXISTS decode_case");
        run(*c, "CREATE TABLE decode_case (v " + k.column + ")");
        // Comes after the reset, which would undo it, and before the insert, so it governs both
        // writing and reading. Timestamps are expected in UTC whatever the session's zone:
        // 2024-01-02 03:00 under +05:30 is 21:30 on the day before, and 23:30 on 31 December under
        // -03:00 is 02:30 in the new year.
        if (!k.session.empty())
            run(*c, k.session);
        run(*c, "INSERT INTO decode_case VALUES (" + k.stored + ")");
        auto r = run(*c, "SELECT v FROM decode_case");
        // Stops before rows[0] is read, which would be out of bounds in an empty result.
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0][0], k.expected) << core::as_display_string_truncated(r.rows[0][0]);
        EXPECT_EQ(r.columns[0].type_name, k.type_name);
        EXPECT_EQ(r.columns[0].kind, k.kind);
        auto rows = packed(*c, query::QueryRequest::from_statement("SELECT v FROM decode_case"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.value(0, 0), k.expected)
            << core::as_display_string_truncated(rows.value(0, 0));
    }
    run(*c, "SET SESSION sql_mode = DEFAULT, time_zone = '+00:00'");
    // A count is an integer, whatever the table.
    auto count = run(*c, "SELECT COUNT(*) FROM decode_case");
    // The table still holds the row of the last case. Its value is NULL, but COUNT(*) counts rows
    // and not values, so the answer is 1.
    EXPECT_EQ(count.rows[0][0], Value::integer(1));
    run(*c, "DROP TABLE decode_case");
}

// Checks two sizes for one value: all of its bytes must arrive, while the text made for display
// stays short.
TEST(MysqlDecode, ALargeBlobIsReadWholeAndShownShort)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto r = root();
    ASSERT_TRUE(r);
    // 256 MiB leaves room for the 100 MiB value, which the limit would otherwise stop, both as a
    // REPEAT result and as a packet. A session takes over the global limit when it connects, so
    // the session used for the blob must be opened after this.
    run(*r, "SET GLOBAL max_allowed_packet = 268435456");
    auto c = connect_or_fail(profile(port, "root", "DISABLED", "appdb")); // sees the new limit
    ASSERT_TRUE(c);
    run(*c, "DROP TABLE IF EXISTS decode_blob; CREATE TABLE decode_blob (id INT, b LONGBLOB)");
    // The pattern is two bytes long, so 50 * 1024 * 1024 repeats make 100 MiB.
    run(*c, "INSERT INTO decode_blob VALUES (1, REPEAT(X'00AB', 50 * 1024 * 1024))");
    auto got = run(*c, "SELECT id, b FROM decode_blob");
    ASSERT_EQ(got.rows.size(), 1u);
    const auto* b = got.rows[0][1].get_if<core::Bytes>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->bytes.size(), 100u * 1024 * 1024);
    // Index 1 is the second byte of the pattern; the first is zero, so this also shows that
    // reading does not stop at a zero byte.
    EXPECT_EQ(b->bytes[1], 0xAB);
    EXPECT_LT(core::as_display_string_truncated(got.rows[0][1]).size(), 4096u);
    run(*c, "DROP TABLE decode_blob");
    // The limit is global to the server and would outlast this test, so it is put back.
    run(*r, "SET GLOBAL max_allowed_packet = DEFAULT");
}

// With a limit on the bytes kept per cell, a larger value arrives as its first part together with
// its full size, and a smaller one arrives unchanged. Text, binary and JSON columns are read side
// by side because each is cut in its own way.
TEST(MysqlDecode, HugeCellKeepsItsFirstPartAndSize)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    constexpr std::size_t mib = 1u << 20;
    run(*c,
        "DROP TABLE IF EXISTS decode_huge; CREATE TABLE decode_huge (t LONGTEXT CHARACTER SET "
        "utf8mb4, b LONGBLOB, j JSON, s TEXT)");
    // The two-byte character straddles the 1 MiB mark: the text part ends before it.
    run(*c,
        "INSERT INTO decode_huge VALUES (CONCAT(REPEAT('a', 1048575), 'é', REPEAT('b', "
        "2097152)), REPEAT(X'FF', 3145728), CONCAT('{\"k\": \"', REPEAT('x', 3145728), '\"}'), "
        "'small')");
    // Text is cut at a character boundary: 1048575 bytes of 'a' leave one byte, too few for the
    // two-byte character, so mib - 1 bytes remain of 1048575 + 2 + 2097152 = 3 * mib + 1. Bytes
    // are cut at exactly 1 MiB. The JSON opening takes 7 bytes, which leaves mib - 7 for the x's,
    // and with the 2 closing bytes the full size is 3 * mib + 9.
    const Value want[] = {
        Value::cut_text(std::string(mib - 1, 'a'), 3 * mib + 1),
        Value::cut_bytes(std::vector<std::uint8_t>(mib, 0xff), 3 * mib),
        Value::cut_json("{\"k\": \"" + std::string(mib - 7, 'x'), 3 * mib + 9),
        Value::text("small"),
    };
    // The limit belongs to the connection and so covers both reads below. Being declared after c,
    // the scope object is destroyed while the connection still exists.
    const core::CellBytesScope bounded(*c, mib);
    const auto rows = run(*c, "SELECT t, b, j, s FROM decode_huge");
    const auto packed_rows
        = packed(*c, query::QueryRequest::from_statement("SELECT t, b, j, s FROM decode_huge"));
    ASSERT_EQ(rows.rows.size(), 1u);
    ASSERT_EQ(packed_rows.size(), 1u);
    // The cells are compared with EXPECT_TRUE, so a mismatch prints the column number and not
    // megabytes of content.
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_TRUE(rows.rows[0][i] == want[i]) << "column " << i;
        EXPECT_EQ(rows.rows[0][i].cut_size(), want[i].cut_size()) << "column " << i;
        EXPECT_TRUE(packed_rows.value(0, i) == want[i]) << "column " << i;
    }
    // Zero lifts the limit within the scope: the same cell now comes back whole, and its cut_size
    // of 0 says that nothing was left out.
    c->set_cell_bytes(0);
    const auto whole = run(*c, "SELECT t FROM decode_huge");
    ASSERT_EQ(whole.rows.size(), 1u);
    EXPECT_EQ(whole.rows[0][0].cut_size(), 0u);
    EXPECT_EQ(whole.rows[0][0].get_if<core::Text>()->text.size(), 3 * mib + 1);
    run(*c, "DROP TABLE decode_huge");
}
