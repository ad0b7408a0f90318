// Wire decoders fed hand-built payloads: pgvector values (the test server has no vector
// extension), malformed numerics and arrays, and the keyword and URI helpers of connecting.

#include "db/postgres/driver/decode.hpp"
#include "db/postgres/driver/postgres_driver.hpp"
#include "db/postgres/driver/transaction_control.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace tarvo_db_postgres::driver;

namespace {

std::vector<std::uint8_t> be(std::initializer_list<std::uint32_t> words, int width)
{
    std::vector<std::uint8_t> out;
    for (auto w : words)
        for (int i = width - 1; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return out;
}

std::uint32_t bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

} // namespace

TEST(PgWireDecode, Float4TextMatchesTheServerForm)
{
    struct Case {
        float value;
        const char* text;
    } cases[] = { { 1.0f, "1" }, { 2.5f, "2.5" }, { 0.0001f, "0.0001" }, { 0.00001f, "1e-05" },
        { 123456.0f, "123456" }, { 1234567.0f, "1.234567e+06" }, { -0.0f, "-0" },
        { -3.25f, "-3.25" }, { 0.1f, "0.1" } };
    for (const auto& c : cases)
        EXPECT_EQ(format_pgvector_float4(c.value), c.text) << c.text;
}

TEST(PgWireDecode, VectorPayloads)
{
    std::string out, err;
    auto dense = be({ 3, 0 }, 2);
    for (float f : { 1.0f, 2.5f, 0.00001f })
        for (auto b : be({ bits(f) }, 4))
            dense.push_back(b);
    ASSERT_TRUE(decode_pgvector("vector", dense, out, err)) << err;
    EXPECT_EQ(out, "[1,2.5,1e-05]");

    auto half = be({ 2, 0, 0x3C00, 0xC000 }, 2); // 1.0 and -2.0 in half precision
    ASSERT_TRUE(decode_pgvector("halfvec", half, out, err)) << err;
    EXPECT_EQ(out, "[1,-2]");

    auto sparse = be({ 5, 2, 0, 0, 2, bits(1.5f), bits(2.0f) }, 4);
    ASSERT_TRUE(decode_pgvector("sparsevec", sparse, out, err)) << err;
    EXPECT_EQ(out, "{1:1.5,3:2}/5");

    auto nan = be({ 1, 0 }, 2);
    for (auto b : be({ 0x7FC00000u }, 4))
        nan.push_back(b);
    EXPECT_FALSE(decode_pgvector("vector", nan, out, err));
    EXPECT_EQ(err, "pgvector values must be finite");
    dense.pop_back();
    EXPECT_FALSE(decode_pgvector("vector", dense, out, err));
    EXPECT_EQ(err, "invalid pgvector dense payload length");
}

// Each malformed pgvector and text-search payload fails with its own reason, and none reads past
// its bytes; a cell that fails becomes an unsupported value of its type.
TEST(PgWireDecode, MalformedVectorAndTextSearchPayloadsFailWithTheirReason)
{
    const auto join = [](std::vector<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const auto text = [](std::string_view s) {
        std::vector<std::uint8_t> out(s.begin(), s.end());
        out.push_back(0);
        return out;
    };
    // A tsquery operand 'a': type 1, weight 0, prefix 0, the lexeme.
    const auto operand = join({ { 1, 0, 0 }, text("a") });
    struct Case {
        const char* name;
        const char* type;
        std::vector<std::uint8_t> bytes;
        const char* error; // nullptr: decodes to `text`
        const char* text = "";
    };
    const Case cases[] = {
        { "vector of one", "vector", join({ be({ 1, 0 }, 2), be({ bits(3.0F) }, 4) }), nullptr,
            "[3]" },
        { "dense, too short for a header", "vector", { 0, 1, 0 },
            "pgvector payload ended unexpectedly" },
        { "dense, no dimensions", "vector", be({ 0, 0 }, 2), "invalid pgvector dense header" },
        { "dense, unused field set", "halfvec", be({ 1, 1, 0x3C00 }, 2),
            "invalid pgvector dense header" },
        { "vector a byte short", "vector", join({ be({ 2, 0 }, 2), be({ bits(1.0F) }, 4), { 0 } }),
            "invalid pgvector dense payload length" },
        { "vector with a byte over", "vector",
            join({ be({ 1, 0 }, 2), be({ bits(1.0F) }, 4), { 0 } }),
            "invalid pgvector dense payload length" },
        { "halfvec length of a vector", "halfvec", join({ be({ 1, 0 }, 2), be({ bits(1.0F) }, 4) }),
            "invalid pgvector dense payload length" },
        { "halfvec infinity", "halfvec", be({ 1, 0, 0x7C00 }, 2),
            "pgvector values must be finite" },
        { "sparse, none of three", "sparsevec", be({ 3, 0, 0 }, 4), nullptr, "{}/3" },
        { "sparse, too short", "sparsevec", be({ 3, 0 }, 4),
            "pgvector payload ended unexpectedly" },
        { "sparse, no dimensions", "sparsevec", be({ 0, 0, 0 }, 4),
            "invalid pgvector sparse header" },
        { "sparse, negative dimensions", "sparsevec", be({ 0xFFFFFFFF, 0, 0 }, 4),
            "invalid pgvector sparse header" },
        { "sparse, negative count", "sparsevec", be({ 3, 0xFFFFFFFF, 0 }, 4),
            "invalid pgvector sparse header" },
        { "sparse, more than its dimensions", "sparsevec",
            be({ 1, 2, 0, 0, 1, bits(1.0F), bits(1.0F) }, 4), "invalid pgvector sparse header" },
        { "sparse, unused field set", "sparsevec", be({ 3, 0, 1 }, 4),
            "invalid pgvector sparse header" },
        { "sparse, a value missing", "sparsevec", be({ 3, 1, 0, 0 }, 4),
            "invalid pgvector sparse payload length" },
        { "sparse, bytes over", "sparsevec", be({ 3, 0, 0, 0 }, 4),
            "invalid pgvector sparse payload length" },
        { "sparse, index past the dimensions", "sparsevec", be({ 3, 1, 0, 3, bits(1.0F) }, 4),
            "invalid pgvector sparse index" },
        { "sparse, negative index", "sparsevec", be({ 3, 1, 0, 0xFFFFFFFF, bits(1.0F) }, 4),
            "invalid pgvector sparse index" },
        { "sparse, indices out of order", "sparsevec",
            be({ 5, 2, 0, 3, 1, bits(1.0F), bits(2.0F) }, 4),
            "invalid pgvector sparse index ordering" },
        { "sparse, an index twice", "sparsevec", be({ 5, 2, 0, 1, 1, bits(1.0F), bits(2.0F) }, 4),
            "invalid pgvector sparse index ordering" },
        { "sparse, a zero value", "sparsevec", be({ 5, 1, 0, 1, bits(0.0F) }, 4),
            "pgvector sparse values must be non-zero" },
        { "sparse, a negative zero", "sparsevec", be({ 5, 1, 0, 1, bits(-0.0F) }, 4),
            "pgvector sparse values must be non-zero" },
        { "another type", "bitvec", be({ 1, 0, 0 }, 2), "unsupported pgvector type" },
        { "tsvector, empty", "tsvector", be({ 0 }, 4), nullptr, "" },
        { "tsvector, short count", "tsvector", { 0, 0, 1 },
            "text search payload ended unexpectedly" },
        { "tsvector, negative count", "tsvector", be({ 0xFFFFFFFF }, 4),
            "invalid tsvector lexeme count" },
        { "tsvector, lexeme without its end", "tsvector", join({ be({ 1 }, 4), { 'a', 'b' } }),
            "unterminated text search lexeme" },
        { "tsvector, position count missing", "tsvector", join({ be({ 1 }, 4), text("a"), { 0 } }),
            "text search payload ended unexpectedly" },
        { "tsvector, a position missing", "tsvector",
            join({ be({ 1 }, 4), text("a"), be({ 2, 1 }, 2) }),
            "text search payload ended unexpectedly" },
        { "tsvector, a lexeme more than counted", "tsvector",
            join({ be({ 1 }, 4), text("a"), be({ 0 }, 2), text("b"), be({ 0 }, 2) }),
            "trailing tsvector payload" },
        { "tsvector, bytes after an empty one", "tsvector", be({ 0, 7 }, 4),
            "trailing tsvector payload" },
        { "tsquery, empty", "tsquery", be({ 0 }, 4), nullptr, "" },
        { "tsquery, one operand", "tsquery", join({ be({ 1 }, 4), operand }), nullptr, "'a'" },
        { "tsquery, negative count", "tsquery", be({ 0x80000000 }, 4),
            "invalid tsquery item count" },
        { "tsquery, an item counted but unused", "tsquery", join({ be({ 2 }, 4), operand }),
            "malformed tsquery: extra nodes" },
        { "tsquery, an operand too few", "tsquery", join({ be({ 2 }, 4), { 2, 2 }, operand }),
            "malformed tsquery: operand not found" },
        { "tsquery, bytes after an empty one", "tsquery", be({ 0, 7 }, 4), nullptr, "" },
        { "tsquery, an operand not in UTF-8", "tsquery",
            join({ be({ 1 }, 4), { 1, 0, 0, 0xC3, 0x28, 0 } }),
            "invalid UTF-8 in text search lexeme" },
        { "tsvector, a lexeme not in UTF-8", "tsvector",
            join({ be({ 1 }, 4), { 0xFF, 0 }, be({ 0 }, 2) }),
            "invalid UTF-8 in text search lexeme" },
        { "tsquery, bytes after the tree", "tsquery", join({ be({ 1 }, 4), operand, operand }),
            "trailing tsquery payload" },
        { "tsquery, weight past D..A", "tsquery", join({ be({ 1 }, 4), { 1, 16, 0 }, text("a") }),
            "invalid tsquery weight bitmap" },
        { "tsquery, unknown operator", "tsquery", join({ be({ 2 }, 4), { 2, 9 }, operand }),
            "unrecognized tsquery operator" },
        { "tsquery, unknown item", "tsquery", join({ be({ 1 }, 4), { 3 } }),
            "unrecognized tsquery node type" },
        { "tsquery, phrase without its distance", "tsquery", join({ be({ 3 }, 4), { 2, 4, 0 } }),
            "text search payload ended unexpectedly" },
        { "another type", "tsrange", be({ 0 }, 4), "unsupported text search type" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, err;
        const std::string_view type = c.type;
        const bool vector = type == "vector" || type.ends_with("vec");
        const bool ok = vector ? decode_pgvector(type, c.bytes, out, err)
                               : decode_text_search(type, c.bytes, out, err);
        if (!c.error) {
            ASSERT_TRUE(ok) << err;
            EXPECT_EQ(out, c.text);
            continue;
        }
        EXPECT_FALSE(ok) << out;
        EXPECT_EQ(err, c.error);
    }
    struct NoLookup : PgTypeLookup {
        const PgType* find(std::uint32_t) const override { return nullptr; }
    } types;
    const PgType sparse { 0, "sparsevec", PgTypeKind::Simple, {} };
    const auto zero = be({ 5, 1, 0, 1, bits(0.0F) }, 4);
    EXPECT_EQ(
        postgres_value_to_value(sparse, PgCell(zero), types), Value::unsupported("sparsevec"));
    const PgType query { 0, "tsquery", PgTypeKind::Simple, {} };
    const auto extra = join({ be({ 2 }, 4), operand });
    EXPECT_EQ(postgres_value_to_value(query, PgCell(extra), types), Value::unsupported("tsquery"));
}

TEST(PgWireDecode, MalformedNumericsFailWithTheirReason)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        { { 0, 0, 0 }, "numeric payload ended unexpectedly" },
        { be({ 0, 0, 0x1234, 0 }, 2), "invalid numeric sign" },
        { be({ 0, 0, 0, 0x4000 }, 2), "invalid numeric display scale" },
        { be({ 0xFFFF, 0, 0, 0 }, 2), "negative numeric digit count" },
        { be({ 2, 0, 0, 0, 1 }, 2), "numeric payload length mismatch" },
        { be({ 1, 0, 0, 0, 10000 }, 2), "numeric digit group out of range" },
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_FALSE(decode_numeric_text(c.bytes, out, err));
        EXPECT_EQ(err, c.error);
    }
    std::string out, err;
    ASSERT_TRUE(decode_numeric_text(be({ 0, 0, 0, 2 }, 2), out, err));
    EXPECT_EQ(out, "0.00");
}

TEST(PgConnectText, KeywordValuesAndUriPasswords)
{
    EXPECT_EQ(escape_keyword_value("abc123"), "abc123");
    EXPECT_EQ(escape_keyword_value(""), "''");
    EXPECT_EQ(escape_keyword_value("a b'c\\"), "'a b\\'c\\\\'");
    EXPECT_EQ(escape_keyword_value("x\u00A0y"), "'x\u00A0y'");
    EXPECT_EQ(
        insert_uri_password("postgresql://app@h/db", "p@ ss"), "postgresql://app:p%40%20ss@h/db");
    EXPECT_EQ(insert_uri_password("postgres://app:@h/db", "pw"), "postgres://app:pw@h/db");
    EXPECT_EQ(
        insert_uri_password("postgresql://app:keep@h/db", "pw"), "postgresql://app:keep@h/db");
    EXPECT_EQ(
        insert_uri_password("postgresql:///db?host=/run", "pw"), "postgresql:///db?host=/run");
    EXPECT_EQ(with_client_identity("postgresql://h/db"),
        "postgresql://h/db?application_name=torvane/1.1.1");
    EXPECT_EQ(with_client_identity("postgresql://h/db?sslmode=require"),
        "postgresql://h/db?sslmode=require&application_name=torvane/1.1.1");
    EXPECT_EQ(with_client_identity("host=h application_name=mine"), "host=h application_name=mine");
    EXPECT_EQ(with_client_identity("host=h password=xapplication_name=y"),
        "host=h password=xapplication_name=y application_name=torvane/1.1.1");
}

TEST(PgConnectText, FormValuesBecomeSettings)
{
    PostgresDriver d;
    struct Case {
        tarvo_db_core::connection::FormValues values;
        const char* error; // empty: accepted
    } cases[] = {
        { {}, "Host is required" },
        { { { "uri", "postgresql://h/db" } }, "Host is required" },
        { { { "use_uri", "true" } }, "Connection URI is required when using URI mode" },
        { { { "host", "h" }, { "port", "+5432" }, { "user", "u" }, { "database", "d" } }, "" },
        { { { "host", "h" }, { "port", "65536" }, { "user", "u" }, { "database", "d" } },
            "Invalid port number" },
        { { { "host", "h" }, { "port", "-1" }, { "user", "u" }, { "database", "d" } },
            "Invalid port number" },
        { { { "host", "h" }, { "port", " 1" }, { "user", "u" }, { "database", "d" } },
            "Invalid port number" },
        { { { "host", "h" }, { "port", "5432" }, { "database", "d" } }, "User is required" },
        { { { "host", "h" }, { "port", "5432" }, { "user", "u" } }, "Database is required" },
    };
    for (const auto& c : cases) {
        auto r = d.build_config(c.values);
        if (!*c.error) {
            EXPECT_TRUE(r);
            continue;
        }
        ASSERT_FALSE(r) << c.error;
        ASSERT_TRUE(r.error().detail_text());
        EXPECT_EQ(*r.error().detail_text(), c.error);
    }
    auto p = d.build_config(
        { { "host", " h " }, { "port", "6000" }, { "user", "u" }, { "database", "d" } });
    ASSERT_TRUE(p);
    auto back = d.build_config(d.extract_values(*p));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->config.host, " h ");
    EXPECT_EQ(back->config.port, 6000);
}

TEST(PgTransactionControl, StatementsAreClassified)
{
    struct Case {
        const char* sql;
        TransactionControlKind kind;
    } cases[] = {
        { "commit", TransactionControlKind::Ends },
        { "Commit work", TransactionControlKind::Ends },
        { "END TRANSACTION", TransactionControlKind::Ends },
        { "COMMIT AND NO CHAIN", TransactionControlKind::Ends },
        { "COMMIT AND CHAIN", TransactionControlKind::SavepointOrChain },
        { "ROLLBACK TO SAVEPOINT s", TransactionControlKind::SavepointOrChain },
        { "COMMIT PREPARED 'x'", TransactionControlKind::NotControl },
        { "PREPARE TRANSACTION 'x'", TransactionControlKind::PrepareTransaction },
        { "PREPARE q AS SELECT 1", TransactionControlKind::NotControl },
        { "-- note\nbegin;", TransactionControlKind::Opens },
        { "commit2", TransactionControlKind::NotControl },
        { "BEGIN ISOLATION LEVEL SERIALIZABLE", TransactionControlKind::Opens },
        // A letter of another script goes on with the word; a sign does not end a keyword
        // into another word.
        { "commit\xc3\xa9", TransactionControlKind::NotControl },
        { "commit\xc3\x97", TransactionControlKind::Ends },
        { "rollback\xe2\x80\x83to s", TransactionControlKind::SavepointOrChain },
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_transaction_control(c.sql), c.kind) << c.sql;
    EXPECT_TRUE(is_plain_begin("begin transaction;"));
    EXPECT_FALSE(is_plain_begin("BEGIN ISOLATION LEVEL SERIALIZABLE"));
    EXPECT_TRUE(is_blank_statement("-- only\n /* a /* nested */ c */ "));
    EXPECT_FALSE(is_blank_statement("/* never closed"));
    // Any white space separates and is blank, the non-breaking space included.
    EXPECT_TRUE(is_plain_begin("begin\xc2\xa0work"));
    EXPECT_TRUE(is_blank_statement("\xc2\xa0-- only\n\xe2\x80\x83"));
    EXPECT_FALSE(is_blank_statement("\xc2\xa0x"));
}

// A COPY whose rows stream through the client is told from one that reads or writes a file
// on the server, whatever the table, its columns, a query or comments hold.
TEST(PgTransactionControl, CopyThroughTheClientIsRecognisedBeforeItIsSent)
{
    const std::pair<const char*, bool> cases[] = {
        { "COPY t FROM STDIN", true },
        { "copy t from stdin;", true },
        { "  -- rows\n /* a comment */ COPY public.t (a, \"b c\") FROM stdin WITH (FORMAT csv)",
            true },
        { "COPY \"odd \"\"name\" FROM STDIN", true },
        { "COPY (SELECT 'from stdin', \"to\" FROM t WHERE (a > 1)) TO STDOUT", true },
        { "COPY BINARY t TO stdout", true },
        { "COPY t FROM '/tmp/rows.csv'", false },
        { "COPY t TO '/tmp/stdout'", false },
        { "COPY (SELECT * FROM stdin_log) TO '/tmp/x'", false },
        { "COPY t FROM PROGRAM 'cat stdin'", false },
        { "COPY t FROM STDINX", false },
        { "COPY t TO STDIN", false },
        { "SELECT 'COPY t FROM STDIN'", false },
        { "COPYING t FROM STDIN", false },
        { "COPY t FROM", false },
        { "COPY (SELECT 1", false },
    };
    for (const auto& [sql, through] : cases)
        EXPECT_EQ(copies_through_client(sql), through) << sql;
}

namespace {

struct NoTypes : PgTypeLookup {
    const PgType* find(std::uint32_t) const override { return nullptr; }
};

} // namespace

TEST(PgWireDecode, ArrayCountIsCheckedAgainstThePayload)
{
    // ndim, has-null flag, element type, then count and lower bound, then (length, bytes)...
    const auto array = [](std::uint32_t count) { return be({ 1, 0, 23, count, 1, 4, 7 }, 4); };
    const PgType int4_array { 1007, "_int4", PgTypeKind::Simple, {} };
    const NoTypes types;
    const auto good = array(1);
    const Value one = postgres_value_to_value(int4_array, PgCell(good), types);
    ASSERT_EQ(one, Value::array({ Value::integer(7) }));
    // A count the payload cannot hold is refused before anything is reserved for it.
    for (std::uint32_t count : { 2u, 0x7fffffffu }) {
        const auto lying = array(count);
        EXPECT_EQ(
            postgres_value_to_value(int4_array, PgCell(lying), types), Value::unsupported("_int4"))
            << count;
    }
}

TEST(PgWireDecode, TimestampsAtTheEndsOfTheRangeKeepATimeOfDay)
{
    const PgType timestamp { 1114, "timestamp", PgTypeKind::Simple, {} };
    const NoTypes types;
    const auto at = [&](std::int64_t micros) {
        const auto u = static_cast<std::uint64_t>(micros);
        const auto cell
            = be({ static_cast<std::uint32_t>(u >> 32), static_cast<std::uint32_t>(u) }, 4);
        return postgres_value_to_value(timestamp, PgCell(cell), types);
    };
    // One microsecond before 2000-01-01 is the last of 1999-12-31, as an instant.
    EXPECT_EQ(at(-1), Value::date_time({ { 1999, 12, 31 }, { 86399, 999'999'000 } }));
    // Next to the smallest value the day count and the rest still fit (no overflow on the way).
    const Value low = at(INT64_MIN + 1);
    const auto* text = low.get_if<tarvo_db_core::core::Text>();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text.ends_with(" 19:59:05.224193 BC")) << text->text;
    EXPECT_EQ(at(INT64_MIN), Value::text("-infinity"));
}

TEST(PgWireDecode, NumericDigitsFromTheirGroups)
{
    struct Case {
        std::vector<int> words; // ndigits, weight, sign, dscale, then the groups
        const char* text;
    } cases[] = {
        { { 2, 1, 0, 0, 12, 3456 }, "123456" },
        { { 1, 2, 0, 0, 7 }, "700000000" }, // groups past the last one given are zeros
        { { 1, 0, 0x4000, 2, 5 }, "-5.00" }, // no fraction group given, dscale 2
        { { 2, 0, 0x4000, 2, 5, 1200 }, "-5.12" },
        { { 1, -2, 0, 8, 25 }, "0.00000025" }, // a whole group of zeros before the first
        { { 0, 0, 0, 3 }, "0.000" },
        { { 1, 0, 0, 0, 0 }, "0" },
        { { 3, 0, 0, 5, 1, 2345, 6789 }, "1.23456" },
        { { 2, 1, 0, 0, 123, 4 }, "1230004" }, // a group after the first keeps its zeros
        { { 1, 0, 0x4000, 0, 1234 }, "-1234" },
        { { 1, -1, 0, 3, 5000 }, "0.500" },
        // A leading group of zeros, which a server does not send: the integer has no
        // leading zeros, and a zero is one digit.
        { { 2, 1, 0, 0, 0, 42 }, "42" },
        { { 2, 1, 0x4000, 1, 0, 0 }, "-0.0" },
    };
    for (const auto& c : cases) {
        std::string out, err;
        std::vector<std::uint8_t> bytes;
        for (auto w : c.words)
            for (auto b : be({ static_cast<std::uint32_t>(w) & 0xFFFF }, 2))
                bytes.push_back(b);
        ASSERT_TRUE(decode_numeric_text(bytes, out, err)) << c.text << ": " << err;
        EXPECT_EQ(out, c.text);
    }
}

// A column's decoder reads each cell as the lookup by type name does, also a cell of the wrong
// size, bytes that are no UTF-8 and NULL.
// A column's decoder gives the by-name lookup's value, and writes the same value as a packed
// cell: NULL, wrong sizes, bad UTF-8, infinite dates and times.
TEST(PgWireDecode, ColumnDecodersAgreeWithTheLookupByName)
{
    const NoTypes types;
    const std::vector<std::vector<std::uint8_t>> cells { {}, { 1 }, { 0, 7 }, be({ 7 }, 4),
        be({ 0, 9 }, 4), be({ 1, 0, 0, 0, 5 }, 2), { 'h', 'i' }, { 0xC3, 0x28 },
        be({ 0xFFFF'FFFF, 0xFFFF'FFFF }, 4), be({ 100 }, 4), be({ 0x7FFF'FFFF }, 4),
        be({ 0x8000'0000 }, 4), be({ 0x7FFF'FFFF, 0xFFFF'FFFF }, 4), be({ 0x8000'0000, 0 }, 4),
        be({ 0xFFFF'FFFF, 0x0000'0001 }, 4) };
    for (const char* name : { "bool", "int2", "int4", "int8", "numeric", "text", "varchar",
             "bpchar", "name", "date", "timestamp", "timestamptz", "uuid", "_int4", "interval" }) {
        const PgType type { builtin_type_oid(name).value_or(0), name, PgTypeKind::Simple, {} };
        const ColumnDecoder decode(type, types);
        EXPECT_EQ(decode(PgCell()), Value::null()) << name;
        tarvo_db_core::query::PackedRows packed;
        packed.begin_row();
        EXPECT_FALSE(decode.put(PgCell(), packed)) << name;
        for (const auto& bytes : cells) {
            const Value value = decode(PgCell(bytes));
            EXPECT_EQ(value, postgres_value_to_value(type, PgCell(bytes), types))
                << name << ", " << bytes.size() << " bytes";
            // The put tells an unsupported cell, so that only rows holding one are read back.
            EXPECT_EQ(decode.put(PgCell(bytes), packed),
                value.kind() == tarvo_db_core::core::ValueKind::Unsupported)
                << name << ", " << bytes.size() << " bytes";
        }
        packed.end_row();
        const auto row = packed.row(0);
        ASSERT_EQ(row.size(), cells.size() + 1) << name;
        EXPECT_EQ(row[0], Value::null()) << name;
        for (std::size_t i = 0; i < cells.size(); ++i)
            EXPECT_EQ(row[i + 1], decode(PgCell(cells[i]))) << name << ", cell " << i;
    }
}

// The unsupported cells of packed rows name their types once, from the row asked for on.
TEST(PgWireDecode, UnsupportedTypesAreReadFromPackedCells)
{
    tarvo_db_core::query::PackedRows rows;
    for (const char* type : { "money", "interval", "money", "timetz" }) {
        rows.begin_row();
        rows.put_int(1);
        rows.put_unsupported(type);
        rows.put_text("interval-like text");
        rows.end_row();
    }
    std::set<std::string> names { "int4range" };
    add_unsupported_type_names(rows, 1, names);
    EXPECT_EQ(names, (std::set<std::string> { "int4range", "interval", "money", "timetz" }));
}
