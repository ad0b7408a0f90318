// Token streams no SQL Server sends, from the TDS fake of tds_fake.hpp (no SQL Server can run on
// this machine): a row before any column description, a row of a set without columns, a column
// of a type the protocol does not name, a character value longer than its column and one of an
// odd number of UTF-16 bytes, a row cut short by the end of the connection, a decimal whose
// precision passes 38. Each ends its statement with rows or with an error that says something,
// never the program, and never a read that goes on without end: a reply db-lib cannot follow closes
// the connection.

#include "db/mssql/tests/fake_fixture.hpp"

#include <gtest/gtest.h>

namespace {

namespace f = tds_fake;
using f::Bytes;
using f::Column;

TEST(MssqlOddReplies, AMalformedTokenStreamEndsItsStatementNotTheProgram)
{
    using namespace f;
    struct Case {
        const char* name;
        std::string stream;
        /// The fake ends the connection after the reply.
        bool closes = false;
    };
    const Column odd_type { "x", Bytes().u8(0x99).u8(4).b };
    const Column wide_decimal { "d", Bytes().u8(0x6C).u8(17).u8(77).u8(90).b };
    const std::vector<Case> cases = {
        { "row_first", row(val::intn(1, 4)) + done(done_count, 1) },
        { "row_without_columns", colmetadata({}) + row(val::intn(1, 4)) + done(done_count, 1) },
        { "unknown_type", colmetadata({ odd_type }) + row("\x04\x01\x02\x03\x04") + done(0, 0) },
        { "longer_than_column",
            colmetadata({ col::varchar("v", 4) }) + row(val::varchar(std::string(300, 'v')))
                + done(done_count, 1) },
        { "odd_utf16",
            colmetadata({ col::nvarchar("n", 10) }) + row(Bytes().u16(3).raw("a\0b").b)
                + done(done_count, 1) },
        { "cut_short", colmetadata({ col::intn("i", 4), col::nvarchar("n", 100) }) + "\xD1\x04\x01",
            true },
        { "wide_decimal",
            colmetadata({ wide_decimal }) + row(Bytes().u8(17).u8(1).raw(std::string(16, '\xFF')).b)
                + done(done_count, 1) },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture fx;
        const std::string text = std::string("SELECT ") + k.name;
        fx.fake.on(text, [&k](Session& s) {
            s.close_after = k.closes;
            return k.stream;
        });
        auto c = fx.connect();
        ASSERT_TRUE(c);
        auto r = c->execute(tarvo_db_core::query::QueryRequest::from_statement(text));
        if (!r) {
            EXPECT_FALSE(r.error().text().empty());
        }
        // The connection answers the next statement, or says that it is gone.
        auto next = c->execute(tarvo_db_core::query::QueryRequest::from_statement("SELECT 1"));
        if (!next) {
            EXPECT_FALSE(next.error().text().empty());
        }
    }
}

} // namespace
