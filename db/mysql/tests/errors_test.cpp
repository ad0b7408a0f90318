// The driver's wording of failed connects and the kinds of statement errors.

#include "db/mysql/driver/errors.hpp"

#include <gtest/gtest.h>
#include <mysqld_error.h>

#include <errmsg.h>

using namespace tarvo_db_mysql::driver;
using Kind = tarvo_db_core::core::DbErrorKind;

// Passes made-up error numbers and messages to the driver's error functions and checks the kind
// and wording that come out. No server takes part. Connect failures are turned into advice that
// depends on the number and sometimes on the message. Errors after the connect are sorted by two
// functions that differ in one point: whether a lost session leaves the fate of the user's
// statement unknown.
TEST(MysqlErrors, ConnectFailuresGetAdviceAndTheirNumber)
{
    // The text is searched for within the whole message, so a case may give only its telling part.
    // Code 2003 covers several causes, and the system error in parentheses separates them: on
    // Linux 111 is a refused connection and 110 a timeout.
    struct Case {
        unsigned code;
        const char* message;
        Kind kind;
        const char* text;
    } cases[] = {
        { 1045, "Access denied for user 'app'@'h' (using password: YES)", Kind::Authentication,
            "Authentication failed: Access denied for user 'app'@'h' (using password: YES). Hint: "
            "Check the user name and password; an account that requires TLS or a client "
            "certificate is refused without them. Code: 1045" },
        { 1049, "Unknown database 'x'", Kind::Connection,
            "Connection failed: Unknown database 'x'. Hint: Check the database name, or leave it "
            "empty to choose one later. Code: 1049" },
        { CR_CONN_HOST_ERROR, "Can't connect to server on 'db' (111)", Kind::Connection,
            "Connection failed: Connection refused at db:3306. Verify that the server is running "
            "and accepting TCP connections. Code: 2003" },
        { CR_CONN_HOST_ERROR, "Can't connect to server on 'db' (110)", Kind::Connection,
            "Connection failed: Connection to db:3306 timed out. Check that the host is reachable "
            "and the port is open. Code: 2003" },
        { CR_UNKNOWN_HOST, "Unknown server host 'db' (-2)", Kind::Connection,
            "Connection failed: Could not resolve hostname: db. Code: 2005" },
        { CR_AUTH_PLUGIN_ERR,
            "Authentication plugin 'caching_sha2_password' reported error: Authentication "
            "requires secure connection.",
            Kind::Connection, "choose a TLS mode other than Disable" },
        { CR_SSL_CONNECTION_ERROR,
            "TLS/SSL error: SSL is required, but the server does not support it", Kind::Connection,
            "The server offers no TLS" },
        { 9999, "see postgres://u:secret@h/db", Kind::Connection,
            "Connection failed: Connection error: see postgres://u:***@h/db. Code: 9999" },
    };
    for (const auto& k : cases) {
        // Host and port are passed separately because the library's message does not carry the
        // port; "db:3306" in the expected texts is built from them.
        auto e = connection_error({ k.code, "HY000", k.message }, "db", 3306);
        EXPECT_EQ(e.kind(), k.kind) << k.message;
        EXPECT_NE(e.text().find(k.text), std::string::npos) << e.text();
    }
    // The password of the URI must be replaced by ***, while user, host and database stay
    // readable. The 9999 case above asks the same for a URI that turns up inside a message.
    auto uri = MysqlErrorFormatter::format_uri_error(
        { 2003, "HY000", "refused" }, "mysql://u:pw@h:3306/d");
    EXPECT_EQ(uri.to_display_string(),
        "Connection error with URI mysql://u:***@h:3306/d: refused. Code: 2003");
}

// A statement of the user's whose session the library lost (its own codes) has no answer and
// may have run, unless the library could not write it; the server's own word, an ended
// session's included, is an answer.
TEST(MysqlErrors, StatementErrorsBySortedByTheirNumber)
{
    // The first kind is what query_error gives, the second what statement_error gives. They differ
    // in three rows, for a lost server, a TLS error and a failed read: there the request may have
    // reached the server, so the user's statement becomes Unanswered. A failed write stays a
    // Connection error, since the statement was not sent and can be tried again.
    struct Case {
        unsigned code;
        Kind kind;
        Kind statement;
    } cases[] = {
        { 1317, Kind::Cancelled, Kind::Cancelled }, // interrupted by KILL QUERY
        { 1969, Kind::Timeout, Kind::Timeout }, // MariaDB's max_statement_time
        { 3024, Kind::Timeout, Kind::Timeout }, // MySQL's max_execution_time
        { 1146, Kind::ObjectNotFound, Kind::ObjectNotFound },
        { 1054, Kind::ObjectNotFound, Kind::ObjectNotFound },
        { 1044, Kind::Authentication, Kind::Authentication },
        { 1062, Kind::Query, Kind::Query },
        { 1064, Kind::Query, Kind::Query },
        { CR_SERVER_LOST, Kind::Connection, Kind::Unanswered },
        { CR_SERVER_GONE_ERROR, Kind::Connection, Kind::Connection }, // never written
        { CR_ERR_NET_WRITE, Kind::Connection, Kind::Connection },
        // the TLS layer read the stream's end
        { CR_SSL_CONNECTION_ERROR, Kind::Connection, Kind::Unanswered },
        { CR_ERR_NET_READ, Kind::Connection, Kind::Unanswered },
        { 1927, Kind::Connection, Kind::Connection }, // the server killed the session
        { ER_SERVER_SHUTDOWN, Kind::Connection, Kind::Connection },
        { CR_COMMANDS_OUT_OF_SYNC, Kind::Query, Kind::Query },
    };
    // The message is the same "m" throughout, so the kinds can come only from the number.
    for (const auto& k : cases) {
        EXPECT_EQ(query_error({ k.code, "HY000", "m" }).kind(), k.kind) << k.code;
        EXPECT_EQ(statement_error({ k.code, "HY000", "m" }).kind(), k.statement) << k.code;
    }
    // The opening words tell the user that the outcome is unknown; the library's message, the hint
    // to reconnect and the number follow in that order.
    EXPECT_EQ(statement_error({ CR_SERVER_LOST, "HY000", "Lost connection to server during query" })
                  .text(),
        "The connection ended before the server answered: Lost connection to server during "
        "query. Hint: The connection to the server was lost; reconnect to go on. Code: 2013");
    // An error that ends the session says so, whatever the library's words.
    EXPECT_EQ(
        query_error({ CR_SSL_CONNECTION_ERROR, "HY000", "TLS/SSL error: unexpected eof" }).text(),
        "Connection failed: TLS/SSL error: unexpected eof. Hint: The connection to the server was "
        "lost; reconnect to go on. Code: 2026");
    // An ordinary refusal by the server leaves the session usable, so the message gets only its
    // number, without a prefix or a hint to reconnect.
    EXPECT_EQ(query_error({ 1062, "23000", "Duplicate entry '1' for key 'PRIMARY'" }).text(),
        "Duplicate entry '1' for key 'PRIMARY'. Code: 1062");
}
