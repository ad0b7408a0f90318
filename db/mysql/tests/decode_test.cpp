// Decoding of result columns and cells for what a MariaDB server cannot send: MySQL 8's
// JSON column type (245), a session zone the driver cannot convert, malformed text.

#include "db/mysql/driver/client.hpp"
#include "db/mysql/driver/decode.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_mysql::driver;
using tarvo_db_core::core::Value;
using K = tarvo_db_core::query::ColumnKind;

namespace {

// Decodes hand-made column descriptions and cell texts, so that types and malformed values can be
// tested without a server that sends them. Each cell case goes through decode_cell and through the
// packed row storage, and both must give the same value. The later tests cover the session zone
// offset that timestamp decoding takes as input, and the names of the TLS modes.
FieldInfo field(enum_field_types type, unsigned flags = 0, unsigned charset = 45)
{
    FieldInfo f;
    f.name = "v";
    f.type = type;
    f.flags = flags;
    f.charsetnr = charset;
    return f;
}

// The zone is the session's offset from UTC in seconds; an empty optional stands for a zone the
// driver cannot convert.
Value cell(const FieldInfo& f, std::string_view text, std::optional<int> zone = 0)
{
    return decode_cell(f, text.data(), text.size(), zone);
}

// The same cell through the packed path, read back.
Value packed_cell(const FieldInfo& f, std::string_view text, std::optional<int> zone = 0)
{
    // The cell has to be put between begin_row and end_row before it can be read back as row 0,
    // column 0.
    tarvo_db_core::query::PackedRows rows;
    rows.begin_row();
    put_cell(rows, f, cell_form(f), text.data(), text.size(), zone);
    rows.end_row();
    return rows.value(0, 0);
}

} // namespace

TEST(MysqlDecodeUnit, ColumnsAndCellsTheServerUnderTestCannotSend)
{
    // One column and cell with the value, type name and column kind expected of them. Kind follows
    // the column, value the cell: an int column holding "12a" is still of kind Integer.
    struct Case {
        const char* name;
        FieldInfo f;
        std::string text;
        std::optional<int> zone;
        Value expected;
        const char* type_name;
        K kind;
    };
    // MariaDB describes JSON as an ordinary blob and marks it only by the format name, and uuid
    // only by the data type name. Without these the two would look like plain text columns.
    FieldInfo maria_json = field(MYSQL_TYPE_BLOB);
    maria_json.format_name = "json";
    FieldInfo uuid = field(MYSQL_TYPE_STRING);
    uuid.data_type_name = "uuid";
    // A cell that cannot be converted keeps its content instead of failing or becoming null. Bad
    // numbers hold their text as a decimal, impossible dates stay text, and invalid UTF-8 becomes
    // bytes: after 0xC3 a continuation byte must follow, and "(" is none. For the timestamp, 00:15
    // on 1 January at offset 3600 is 23:15 UTC on 31 December, that is 83700 seconds into the day.
    const Case cases[] = {
        { "MySQL 8 JSON column", field(MYSQL_TYPE_JSON, 0, 63), "{\"a\":1}", 0,
            Value::json("{\"a\":1}"), "json", K::Unknown },
        { "MariaDB JSON by its format", maria_json, "[1]", 0, Value::json("[1]"), "json", K::Text },
        { "uuid by its type name", uuid, "00000000-0000-0000-0000-000000000001", 0,
            Value::text("00000000-0000-0000-0000-000000000001"), "uuid", K::Text },
        { "timestamp in a named zone keeps its text", field(MYSQL_TYPE_TIMESTAMP),
            "2024-03-31 02:30:00", std::nullopt, Value::text("2024-03-31 02:30:00"), "timestamp",
            K::Timestamp },
        { "timestamp across a day and a year", field(MYSQL_TYPE_TIMESTAMP), "2025-01-01 00:15:00",
            3600, Value::date_time({ { 2024, 12, 31 }, { 23 * 3600 + 15 * 60, 0 } }), "timestamp",
            K::Timestamp },
        { "malformed text is bytes", field(MYSQL_TYPE_VAR_STRING), "a\xC3(", 0,
            Value::bytes({ 'a', 0xC3, '(' }), "varchar", K::Text },
        { "overlong encoding is bytes", field(MYSQL_TYPE_VAR_STRING), "\xC0\xAF", 0,
            Value::bytes({ 0xC0, 0xAF }), "varchar", K::Text },
        { "unsigned int", field(MYSQL_TYPE_LONG, UNSIGNED_FLAG), "4294967295", 0,
            Value::integer(4294967295), "int unsigned", K::Integer },
        { "float", field(MYSQL_TYPE_FLOAT), "1.5", 0, Value::floating(1.5), "float", K::Float },
        { "decimal keeps its text", field(MYSQL_TYPE_NEWDECIMAL), "-0.000", 0,
            Value::decimal("-0.000"), "decimal", K::Float },
        { "invalid date keeps its text", field(MYSQL_TYPE_DATE), "2023-02-30", 0,
            Value::text("2023-02-30"), "date", K::Timestamp },
        { "invalid datetime keeps its text", field(MYSQL_TYPE_DATETIME), "2023-02-30 10:00:00", 0,
            Value::text("2023-02-30 10:00:00"), "datetime", K::Timestamp },
        { "datetime hour past the day keeps its text", field(MYSQL_TYPE_DATETIME),
            "2023-02-03 24:00:00", 0, Value::text("2023-02-03 24:00:00"), "datetime",
            K::Timestamp },
        { "integer that is no number stays text", field(MYSQL_TYPE_LONG), "12a", 0,
            Value::decimal("12a"), "int", K::Integer },
        { "a lone minus stays text", field(MYSQL_TYPE_LONG), "-", 0, Value::decimal("-"), "int",
            K::Integer },
        { "unsigned integer with a minus stays text", field(MYSQL_TYPE_LONG, UNSIGNED_FLAG), "-1",
            0, Value::decimal("-1"), "int unsigned", K::Integer },
        { "null column type", field(MYSQL_TYPE_NULL), "", 0, Value::null(), "null", K::Unknown },
    };
    for (const auto& k : cases) {
        // Adds the case name to a failure, since the loop reports the same lines for each case.
        SCOPED_TRACE(k.name);
        EXPECT_EQ(cell(k.f, k.text, k.zone), k.expected);
        // The packed path has its own code for choosing a form and storing the cell, so agreement
        // with decode_cell has to be checked case by case.
        EXPECT_EQ(packed_cell(k.f, k.text, k.zone), k.expected);
        EXPECT_EQ(type_name(k.f), k.type_name);
        EXPECT_EQ(column_kind(k.f), k.kind);
    }
    // A null pointer, not a length of 0, is what marks an SQL NULL; an empty string also has
    // length 0.
    EXPECT_EQ(decode_cell(field(MYSQL_TYPE_LONG), nullptr, 0, 0), Value::null());
    auto meta = column_meta(field(MYSQL_TYPE_LONG, NOT_NULL_FLAG | PRI_KEY_FLAG));
    EXPECT_FALSE(meta.nullable);
    EXPECT_TRUE(meta.primary_key);
}

// A numeric offset is converted to seconds: +05:30 is 5 * 3600 + 30 * 60 = 19800, and -03:00 is
// -10800.
TEST(MysqlDecodeUnit, SessionZoneOffsets)
{
    // The system zone counts only when the session zone is SYSTEM, in either case, and then only
    // UTC names give an offset. Named zones such as Europe/Berlin change their offset over the
    // year, so they have none. A missing sign, 60 minutes or 25 hours are no offsets either.
    struct Case {
        const char* zone;
        const char* system;
        std::optional<int> offset;
    } cases[] = {
        { "+05:30", "", 19800 },
        { "-03:00", "", -10800 },
        { "+0:45", "", 2700 },
        { "+00:00", "", 0 },
        { "SYSTEM", "UTC", 0 },
        { "system", "Etc/UTC", 0 },
        { "SYSTEM", "CET", std::nullopt },
        { "Europe/Berlin", "UTC", std::nullopt },
        { "+25:00", "", std::nullopt },
        { "+05:60", "", std::nullopt },
        { "05:30", "", std::nullopt },
    };
    for (const auto& k : cases)
        EXPECT_EQ(zone_offset_of(k.zone, k.system), k.offset) << k.zone << " / " << k.system;
}

TEST(MysqlDecodeUnit, TlsModeNames)
{
    // Writing a mode's name and reading it back must return the same mode, so a stored name keeps
    // its meaning.
    for (auto mode : { TlsMode::Disabled, TlsMode::Preferred, TlsMode::Required, TlsMode::VerifyCa,
             TlsMode::VerifyIdentity })
        EXPECT_EQ(tls_mode_from(tls_mode_name(mode)), mode);
    EXPECT_EQ(tls_mode_from("verify_ca"), TlsMode::VerifyCa);
    // An unknown name gives an empty result instead of a default mode, so the caller can tell a
    // misspelt setting from a chosen one.
    EXPECT_FALSE(tls_mode_from("verify-full"));
    EXPECT_FALSE(tls_mode_from(""));
}
