/*
 * Checks how database errors are built, classified and shown. A formatted error collects the
 * message, detail, hint, code and location; it is turned into an error of some kind, which may
 * then receive a note on the state of the transaction and is finally rendered as one line. The
 * last test covers the masking of credentials in connection addresses found within text.
 */
#include "db/core/core/error.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_core::core;

TEST(FormattedErrorText, JoinsPartsInFixedOrder)
{
    auto e = FormattedError::create("bad thing.");
    EXPECT_EQ(e.to_display_string(), "bad thing.");
    // The fields are set in a different order from the output, and the schema "s" is set although
    // the text does not show it.
    e.detail = "d";
    e.hint = "h";
    e.code = "42601";
    e.location = ErrorLocation { "s", "t", "c", "k" };
    // The parts are joined as they are: a message ending in a period still gets ". ".
    EXPECT_EQ(e.to_display_string(),
        "bad thing.. Detail: d. Hint: h. Table: t. Column: c. Constraint: k. Code: 42601");
    // A location with only a schema adds nothing, because table, column and constraint are the
    // parts that are printed.
    auto only_schema = FormattedError::create("m").with_location(ErrorLocation { "s", {}, {}, {} });
    EXPECT_EQ(only_schema.to_display_string(), "m");
}

// The message is always "m", so the code alone can account for the kind. Codes without a rule of
// their own, or no code at all, end as Query.
TEST(FormattedErrorKind, IsChosenByCodeOnly)
{
    // SQLSTATE codes have five characters, the first two naming the class; that length keeps 2300
    // or 23 from passing for class 23, constraint violations. The numbers 1044, 1045, 1054 and
    // 1146 are MySQL errors and are matched as whole codes.
    struct Case {
        std::optional<std::string> code;
        DbErrorKind kind;
    } cases[] = {
        { "42601", DbErrorKind::Syntax },
        { "23505", DbErrorKind::ConstraintViolation },
        { "28P01", DbErrorKind::Authentication },
        { "42P01", DbErrorKind::ObjectNotFound },
        { "42703", DbErrorKind::ObjectNotFound },
        { "42883", DbErrorKind::ObjectNotFound },
        { "42501", DbErrorKind::PermissionDenied },
        { "1045", DbErrorKind::Authentication },
        { "1044", DbErrorKind::Authentication },
        { "1146", DbErrorKind::ObjectNotFound },
        { "1054", DbErrorKind::ObjectNotFound },
        { "1064", DbErrorKind::Query },
        { "08006", DbErrorKind::Query },
        { std::nullopt, DbErrorKind::Query },
        { "", DbErrorKind::Query },
        { "4", DbErrorKind::Query },
        // Class 42 beyond its syntax error: a data type mismatch, a duplicate table.
        { "42804", DbErrorKind::Query },
        { "42P07", DbErrorKind::Query },
        // Error numbers have no SQLSTATE class: ClickHouse's 42 (wrong argument count), 23, a
        // four-digit number.
        { "42", DbErrorKind::Query },
        { "23", DbErrorKind::Query },
        { "2300", DbErrorKind::Query },
        { "4200", DbErrorKind::Query },
        { "\xC3\xA9xx", DbErrorKind::Query },
    };
    for (const auto& c : cases) {
        auto f = FormattedError::create("m");
        f.code = c.code;
        f.transient = true;
        // The conversion consumes f, so the checks below compare with the case and not with f.
        auto e = std::move(f).into_query_error();
        EXPECT_EQ(e.kind(), c.kind) << c.code.value_or("<none>");
        // formatted() returns a pointer, and the assertion stops the test before the two lines
        // below would read through null.
        ASSERT_NE(e.formatted(), nullptr);
        EXPECT_TRUE(e.formatted()->transient);
        EXPECT_EQ(e.formatted()->code, c.code);
    }
}

// Each kind adds its own prefix except Query, which shows the message alone. Timeout and
// cancellation carry no message, so their text is fixed.
TEST(DbErrorText, PrefixesEveryKind)
{
    auto f = FormattedError::create("m");
    EXPECT_EQ(DbError::connection(f).text(), "Connection failed: m");
    EXPECT_EQ(DbError::query(f).text(), "m");
    EXPECT_EQ(DbError::syntax(f).text(), "Syntax error: m");
    EXPECT_EQ(DbError::timeout().text(), "Query timed out");
    EXPECT_EQ(DbError::cancelled().text(), "Query cancelled");
    EXPECT_EQ(DbError::not_supported("x").text(), "Operation not supported: x");
    EXPECT_EQ(DbError::invalid_profile("x").text(), "Invalid profile: x");
    EXPECT_EQ(DbError::value_resolution("x").text(), "Value resolution failed: x");
    EXPECT_EQ(DbError::parse("x").text(), "Parse error: x");
    EXPECT_EQ(DbError::unsupported("x").text(), "Unsupported: x");
    EXPECT_EQ(DbError::unanswered(FormattedError::create("m").with_code("2013")).text(),
        "The connection ended before the server answered: m. Code: 2013");
    // The wording after the prefix comes from the system's error category, so this expectation
    // relies on the platform's message for a missing file.
    EXPECT_EQ(DbError::io(std::make_error_code(std::errc::no_such_file_or_directory)).text(),
        "IO error: No such file or directory");
}

// A note lives in the hint, so it can only be stored in kinds that carry a formatted error;
// timeout and not-supported errors come back equal to what they were.
TEST(DbErrorTransactionNote, AppendsToHintOfFormattedKindsOnly)
{
    auto f = FormattedError::create("m").with_code("42601");
    f.detail = "d";
    auto e = DbError::syntax(f).with_transaction_note(TransactionNote::RolledBack);
    // With no hint before it, the note becomes the hint. Its own period plus the ". " between
    // parts gives the two periods before Code.
    EXPECT_EQ(e.text(),
        "Syntax error: m. Detail: d. Hint: The transaction this script opened was rolled back.. "
        "Code: 42601");
    auto with_hint = DbError::query(FormattedError::create("m").with_hint("Try again."))
                         .with_transaction_note(TransactionNote::Aborted);
    // An existing hint is kept and the note follows it after a space, so the server's advice is
    // still read first.
    EXPECT_EQ(with_hint.text(),
        "m. Hint: Try again. The connection is inside an aborted transaction. Run ROLLBACK to end "
        "it.");
    EXPECT_EQ(
        DbError::timeout().with_transaction_note(TransactionNote::StillOpen), DbError::timeout());
    EXPECT_EQ(DbError::not_supported("x").with_transaction_note(TransactionNote::StillOpen),
        DbError::not_supported("x"));
}

// After a rollback the earlier note would be false, so rolled_back() swaps it for the new one
// instead of adding a second, and keeps the hint that came before it.
TEST(DbErrorTransactionNote, RolledBackReplacesTheNoteOfAnOpenTransaction)
{
    const std::string rolled = "The transaction this script opened was rolled back.";
    for (auto note : { TransactionNote::StillOpen, TransactionNote::Aborted }) {
        auto e = DbError::query(FormattedError::create("m").with_hint("Try again."))
                     .with_transaction_note(note)
                     .rolled_back();
        EXPECT_EQ(e.text(), "m. Hint: Try again. " + rolled);
    }
    const auto plain = DbError::query(FormattedError::create("m").with_hint("Try again."));
    // An error without a transaction note is left unchanged, so the call adds no claim about a
    // transaction. It runs on a copy, and plain remains for comparison.
    EXPECT_EQ(DbError(plain).rolled_back(), plain);
    EXPECT_EQ(DbError::timeout().rolled_back(), DbError::timeout());
}

TEST(SanitizeUri, MasksCredentialsAndSecretParameters)
{
    // The last @ before the host ends the password, so u:p@ss@h hides p@ss whole. A user without a
    // password and an empty password stay as they are. Parameter names match in any letter case
    // but keep their spelling, and they may follow ?, & or ;, even after a #. Quotes and angle
    // brackets end an address, which lets two of them in one sentence be masked separately.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "no address user:secret@host here", "no address user:secret@host here" },
        { "postgres://alice:s3cret@db:5432/app", "postgres://alice:***@db:5432/app" },
        { "redis://:pw@cache:6379", "redis://:***@cache:6379" },
        { "postgres://alice@db/app", "postgres://alice@db/app" },
        { "postgres://alice:@db/app", "postgres://alice:@db/app" },
        { "mysql://u:p@ss@h/db", "mysql://u:***@h/db" },
        { "x://h/db?sslmode=require&PassWord=abc&user=u",
            "x://h/db?sslmode=require&PassWord=***&user=u" },
        { "x://h/db?password=&token=t", "x://h/db?password=&token=***" },
        { "sqlserver://h;user=u;pwd=abc;db=x", "sqlserver://h;user=u;pwd=***;db=x" },
        { "1x://u:p@h", "1x://u:p@h" },
        { "://u:p@h", "://u:p@h" },
        { "a 'pg://u:p@h' and <pg://v:q@i> end", "a 'pg://u:***@h' and <pg://v:***@i> end" },
        { "s3://h/?X-Amz-Signature=abc#frag?token=z",
            "s3://h/?X-Amz-Signature=***#frag?token=***" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitize_uri(c.in), c.out) << c.in;
}
