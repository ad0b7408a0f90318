/*
 * Checks the CREATE TABLE grammar on short statements written in the tests. Accepted statements
 * are checked for the facts and byte ranges that the rewrite edits with; refused ones are checked
 * for their exact message. The larger sets are tables of cases run by one loop, so a new case
 * usually needs just one more row. Nothing here opens a database, and the statement text is given
 * to the parser directly.
 */
#include "db/sqlite/table_rebuild/syntax/create_table.hpp"
#include "db/sqlite/table_rebuild/syntax/rewrite.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace syntax = tarvo_db_sqlite::table_rebuild::syntax;

namespace {

// Shows a range as the text it covers, which makes a wrong offset readable in a failure. The range
// must come from a parse of this same text.
std::string slice(std::string const& sql, syntax::Range r)
{
    return sql.substr(r.start, r.end - r.start);
}

// An accepted statement gives a marker that matches no expected message, so wrong acceptance shows
// up as an ordinary mismatch.
std::string parse_error(std::string const& sql)
{
    auto parsed = syntax::parse_create_table(sql);
    return parsed ? std::string("<parsed>") : parsed.error();
}

} // namespace

TEST(CreateTableGrammar, ParsesColumnsTypesAndClauses)
{
    std::string const sql
        = "CREATE TABLE \"Order\" (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL "
          "COLLATE nocase, price DECIMAL(10, 2) DEFAULT (0), kind UNSIGNED BIG INT, raw)";
    auto parsed = syntax::parse_create_table(sql);
    ASSERT_TRUE(parsed) << parsed.error();
    auto const& t = *parsed;
    // The name range includes the quotes, so replacing it replaces the quoted name as a whole.
    EXPECT_EQ(slice(sql, t.name_range), "\"Order\"");
    ASSERT_EQ(t.columns.size(), 5u);
    // Key positions count from 1.
    EXPECT_EQ(t.columns[0].primary_key_position, 1u);
    EXPECT_EQ(t.columns[1].facts.declared_type, "VARCHAR(20)");
    EXPECT_FALSE(t.columns[1].nullable);
    // The statement says nocase; the parser reports collations in upper case.
    EXPECT_EQ(t.columns[1].facts.collation, "NOCASE");
    // The declared type is source text, so the space after the comma survives.
    EXPECT_EQ(t.columns[2].facts.declared_type, "DECIMAL(10, 2)");
    EXPECT_EQ(t.columns[2].facts.default_value, "(0)");
    // The range covers the keyword and the value, while the fact above holds the value alone.
    // Removing a default needs the first, and replacing one needs only the value.
    EXPECT_EQ(slice(sql, *t.columns[2].default_range), "DEFAULT (0)");
    // A type may run over several words, up to the first clause or the end of the definition.
    EXPECT_EQ(t.columns[3].facts.declared_type, "UNSIGNED BIG INT");
    EXPECT_FALSE(t.columns[4].facts.declared_type);
    // A column without clauses still has a clause range: an empty one at the end of its
    // definition. New clauses are inserted there, so its position matters even though it covers
    // nothing.
    EXPECT_EQ(t.columns[4].clauses_range.start, t.columns[4].clauses_range.end);
    EXPECT_EQ(t.columns[4].clauses_range.end, t.columns[4].definition_range.end);
    // The PRIMARY KEY written on the column is counted among the table's keys.
    EXPECT_EQ(t.keys.size(), 1u);
}

TEST(CreateTableGrammar, QuotedIdentifiersUnquoteTheirOwnQuotes)
{
    // Each quoting style is tested with a quote character inside. Double quotes and backticks undo
    // their own doubling, while a double quote inside brackets is ordinary content.
    std::string const sql = "CREATE TABLE main.[we\"ird] (\"a\"\"b\" TEXT, `c``d` INT, [e\"f] INT)";
    auto parsed = syntax::parse_create_table(sql);
    ASSERT_TRUE(parsed) << parsed.error();
    // The range starts at the bracket and leaves out the schema prefix.
    EXPECT_EQ(slice(sql, parsed->name_range), "[we\"ird]");
    EXPECT_EQ(parsed->columns[0].name, "a\"b");
    EXPECT_EQ(parsed->columns[1].name, "c`d");
    EXPECT_EQ(parsed->columns[2].name, "e\"f");
}

TEST(CreateTableGrammar, TablePrimaryKeyAssignsPositionsAndDirections)
{
    auto parsed
        = syntax::parse_create_table("CREATE TABLE t (a INT, b INT, PRIMARY KEY (b DESC, a))");
    ASSERT_TRUE(parsed) << parsed.error();
    // Positions follow the key list and not the column order: b is listed first and gets 1, a gets
    // 2.
    EXPECT_EQ(parsed->columns[1].primary_key_position, 1u);
    EXPECT_TRUE(parsed->columns[1].primary_key_descending);
    EXPECT_EQ(parsed->columns[0].primary_key_position, 2u);
    // A key on a column and another on the table conflict even though they name different columns.
    EXPECT_EQ(parse_error("CREATE TABLE t (a INT PRIMARY KEY, b INT, PRIMARY KEY (b))"),
        "CREATE TABLE contains ambiguous PRIMARY KEY clauses");
    EXPECT_EQ(parse_error("CREATE TABLE t (a INT, PRIMARY KEY (zz))"),
        "PRIMARY KEY names an unknown column");
}

TEST(CreateTableGrammar, RemovalRangesTakeTheRightComma)
{
    std::string const sql = "CREATE TABLE t (a INT, b TEXT, c BLOB)";
    auto parsed = syntax::parse_create_table(sql);
    ASSERT_TRUE(parsed) << parsed.error();
    // The first column takes the comma and space after it, the later ones take the comma before
    // them. Either way, removing one column leaves a well-formed list. The ranges of a and b share
    // that comma, so they can't both be cut as they stand.
    EXPECT_EQ(slice(sql, parsed->columns[0].removal_range), "a INT, ");
    EXPECT_EQ(slice(sql, parsed->columns[1].removal_range), ", b TEXT");
    EXPECT_EQ(slice(sql, parsed->columns[2].removal_range), ", c BLOB");
    // A lone column has no comma to take, so both ranges are equal.
    auto lone = syntax::parse_create_table("CREATE TABLE t (a INT)");
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->columns[0].removal_range, lone->columns[0].definition_range);
}

TEST(CreateTableGrammar, ReferencesClauseFacts)
{
    std::string const sql
        = "CREATE TABLE c (p INT REFERENCES parent(id) ON DELETE CASCADE ON UPDATE SET NULL "
          "DEFERRABLE INITIALLY DEFERRED, q INT, FOREIGN KEY (q) REFERENCES other)";
    auto parsed = syntax::parse_create_table(sql);
    ASSERT_TRUE(parsed) << parsed.error();
    auto const& fk = *parsed->columns[0].facts.references;
    EXPECT_EQ(fk.referenced_table, "parent");
    // Actions are reported as keywords without the leading ON DELETE or ON UPDATE.
    EXPECT_EQ(fk.on_delete, "CASCADE");
    EXPECT_EQ(fk.on_update, "SET NULL");
    EXPECT_EQ(fk.deferrable, "DEFERRABLE INITIALLY DEFERRED");
    // Collects the clauses written on columns and those written as table constraints. Both are
    // given from REFERENCES onwards, so the second one leaves out "FOREIGN KEY (q)".
    auto const sources = parsed->foreign_key_declaration_sources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0],
        "REFERENCES parent(id) ON DELETE CASCADE ON UPDATE SET NULL DEFERRABLE INITIALLY DEFERRED");
    EXPECT_EQ(sources[1], "REFERENCES other");
    // Index 0 although this is the second foreign key of the statement: the one on p is stored
    // with its column and not in the constraint list.
    auto const& table_fk = std::get<syntax::ForeignKeyConstraint>(parsed->constraints[0]).facts;
    // Clauses that are left out are reported as their defaults and not as empty text.
    EXPECT_EQ(table_fk.on_delete, "NO ACTION");
    EXPECT_EQ(table_fk.deferrable, "NOT DEFERRABLE");
    // A reference without a column list stays unset, which keeps it apart from one that names its
    // columns.
    EXPECT_FALSE(table_fk.referenced_columns);
}

TEST(CreateTableGrammar, KeyDeclarationsAreOrderedBySourcePosition)
{
    // The table constraint is written before column b, so it has to come first. Listing the column
    // keys ahead of the constraints would fail here.
    auto parsed = syntax::parse_create_table("CREATE TABLE t (a INT, UNIQUE (a), b INT UNIQUE)");
    ASSERT_TRUE(parsed) << parsed.error();
    auto const keys = parsed->key_declarations();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0].table_constraint);
    EXPECT_FALSE(keys[1].table_constraint);
}

// The value is pasted behind DEFAULT and, when accepted, is also the expected default text.
struct DefaultCase {
    char const* value;
    char const* error; // nullptr: accepted
};

TEST(CreateTableGrammar, DefaultAtoms)
{
    // The number cases pin down how pieces are joined. "1 e5" is a complete 1 followed by an
    // unknown clause, while "1e- 5" has begun an exponent and fails for lack of digits right after
    // the sign. "(1 + 2)" fails because the parenthesis must close after a single atom, and X'abc'
    // because three hexadecimal digits don't make whole bytes.
    DefaultCase const cases[] = {
        { "0", nullptr },
        { "-1.5", nullptr },
        { ".5", nullptr },
        { "5.", nullptr },
        { "1e10", nullptr },
        { "1.5E-3", nullptr },
        { "((1))", nullptr },
        { "'it''s'", nullptr },
        { "X'0aFF'", nullptr },
        { "x''", nullptr },
        { "current_timestamp", nullptr },
        { "Null", nullptr },
        { "1 e5", "unsupported column clause \"e5\"" },
        { "1e", "DEFAULT exponent requires digits" },
        { "1e- 5", "DEFAULT exponent requires digits" },
        { "1e5x", "DEFAULT exponent requires digits" },
        { "abc", "DEFAULT numeric literal requires digits" },
        { "(1 + 2)", "expected punctuation )" },
        { "\"quoted\"", "DEFAULT must use a bounded literal atom" },
        { "X'abc'", "blob DEFAULT requires an even number of hexadecimal digits" },
        { "", "DEFAULT requires an atom" },
    };
    for (auto const& c : cases) {
        // With an empty value the closing parenthesis follows DEFAULT directly, which exercises
        // the missing atom.
        auto const sql = std::string("CREATE TABLE t (a INT DEFAULT ") + c.value + ")";
        auto parsed = syntax::parse_create_table(sql);
        if (c.error == nullptr) {
            ASSERT_TRUE(parsed) << c.value << ": " << parsed.error();
            // The text is kept exactly as written: "Null" keeps its case and "((1))" both pairs of
            // parentheses.
            EXPECT_EQ(parsed->columns[0].facts.default_value, c.value);
        } else {
            ASSERT_FALSE(parsed) << c.value;
            EXPECT_EQ(parsed.error(), c.error) << c.value;
        }
    }
}

struct RefusalCase {
    char const* sql;
    char const* error;
};

// Each refused form is something a rebuild could lose or change if the parser ignored it, so the
// test insists on an error and not on a partial result.
TEST(CreateTableGrammar, RefusesWhatItCannotReconstruct)
{
    // Messages are compared in full, so rewording one in the parser means changing its row here.
    // The byte numbers can be counted: "CREATE TABLE t (" takes 16 bytes, so the first byte of the
    // definition is 16, and a vertical tab after a one-letter name is 17. Names that differ only
    // in case, as a and A, count as duplicates.
    RefusalCase const cases[] = {
        { "CREATE TEMP TABLE t (a)", "rebuild supports ordinary CREATE TABLE only" },
        { "CREATE VIRTUAL TABLE t USING fts5(a)", "rebuild supports ordinary CREATE TABLE only" },
        { "CREATE TABLE temp.t (a)", "rebuild supports the main schema only" },
        { "CREATE TABLE t AS SELECT 1", "expected punctuation (" },
        { "CREATE TABLE t (a INT) WITHOUT ROWID", "CREATE TABLE contains an unsupported suffix" },
        { "CREATE TABLE t (a INT) STRICT", "CREATE TABLE contains an unsupported suffix" },
        { "CREATE TABLE t (a INT);;", "CREATE TABLE contains an unsupported suffix" },
        { "CREATE TABLE t (a INT -- note\n)", "comments are outside the bounded rebuild grammar" },
        { "CREATE TABLE t (a INT /* c */)", "comments are outside the bounded rebuild grammar" },
        { "CREATE TABLE t (\xc3\xa9 INT)", "unsupported token starting at byte 16" },
        { "CREATE TABLE t (a\vINT)", "unsupported token starting at byte 17" },
        { "CREATE TABLE t ('a' INT)",
            "single-quoted identifiers are outside the bounded rebuild grammar" },
        { "CREATE TABLE t (a INT,)", "CREATE TABLE contains an empty definition" },
        { "CREATE TABLE t ()", "CREATE TABLE contains an empty definition" },
        { "CREATE TABLE t (a INT", "CREATE TABLE has an unclosed parenthesis" },
        { "CREATE TABLE t (UNIQUE (a))", "CREATE TABLE must retain at least one stored column" },
        { "CREATE TABLE t (a INT, A TEXT)", "CREATE TABLE contains duplicate column names" },
        { "CREATE TABLE t (a INTEGER PRIMARY KEY AUTOINCREMENT)",
            "unsupported column clause \"AUTOINCREMENT\"" },
        { "CREATE TABLE t (a INT, b INT GENERATED ALWAYS AS (a + 1))",
            "unsupported column clause \"GENERATED\"" },
        { "CREATE TABLE t (a INT CHECK (a + 0))", "unsupported column clause \"CHECK\"" },
        { "CREATE TABLE t (a INT, CHECK (a + 0))",
            "CHECK table constraints are outside the bounded rebuild grammar" },
        { "CREATE TABLE t (a INT NULL)",
            "explicit NULL clauses are outside the bounded rebuild grammar" },
        { "CREATE TABLE t (a INT NOT NULL NOT NULL)", "column contains repeated NOT NULL clauses" },
        { "CREATE TABLE t (a INT DEFAULT 1 DEFAULT 2)",
            "column contains repeated DEFAULT clauses" },
        { "CREATE TABLE t (a INT COLLATE mine)",
            "rebuild supports only BINARY, NOCASE, and RTRIM collations" },
        { "CREATE TABLE t (a INT, UNIQUE (a COLLATE mine))",
            "table key supports only BINARY, NOCASE, and RTRIM collations" },
        { "CREATE TABLE t (a DECIMAL(10, 2, 3))", "expected punctuation )" },
        { "CREATE TABLE t (a VARCHAR(n))", "type parameter requires an unsigned integer" },
        { "CREATE TABLE t (a \"text\")",
            "quoted declared types are outside the bounded rebuild grammar" },
        { "CREATE TABLE t (a INT, UNIQUE (a) ON CONFLICT REPLACE)",
            "table constraint contains an unsupported tail" },
        { "CREATE TABLE t (a INT, FOREIGN (a) REFERENCES p)", "expected keyword KEY" },
        { "CREATE TABLE t (a INT REFERENCES p ON DELETE CASCADE ON DELETE RESTRICT)",
            "FOREIGN KEY contains a repeated ON action" },
        { "CREATE TABLE t (a INT REFERENCES p ON INSERT CASCADE)",
            "REFERENCES ON clause must name DELETE or UPDATE" },
        { "CREATE TABLE t (a INT REFERENCES p ON DELETE SET ZERO)",
            "SET action must name NULL or DEFAULT" },
        { "CREATE TABLE t (a INT REFERENCES p ON DELETE WHATEVER)",
            "unsupported REFERENCES action" },
        { "CREATE TABLE t (a INT REFERENCES p INITIALLY DEFERRED)",
            "INITIALLY requires a DEFERRABLE clause" },
        { "CREATE TABLE t (a INT REFERENCES p DEFERRABLE INITIALLY LATER)",
            "INITIALLY must name DEFERRED or IMMEDIATE" },
        { "CREATE TABLE t (a INT, FOREIGN KEY (a) REFERENCES p MATCH FULL)",
            "table constraint contains an unsupported tail" },
        { "CREATE TABLE t (a INT CONSTRAINT c)", "column clause requires a token" },
        { "CREATE TABLE t (a 'x')",
            "quoted declared types are outside the bounded rebuild grammar" },
        { "CREATE TABLE t (a INT, FOREIGN KEY (a))", "REFERENCES requires a keyword" },
        { "CREATE TABLE t (a INT 'x)", "unterminated quoted token" },
    };
    // A mismatch is reported with its statement and the loop goes on, so one run shows all the
    // failing rows.
    for (auto const& c : cases)
        EXPECT_EQ(parse_error(c.sql), c.error) << c.sql;
}

TEST(CreateTableGrammar, AcceptsIfNotExistsSchemaPrefixAndOneSemicolon)
{
    // The forms cover keywords in lower case, a quoted main schema, a descending key on a column
    // and a single closing semicolon. A second semicolon is refused in the test above.
    for (auto const* sql : { "CREATE TABLE IF NOT EXISTS t (a)", "create table \"main\".t (a);",
             "CREATE TABLE t(a INT PRIMARY KEY DESC)", "CREATE TABLE t (a, PRIMARY (a))" }) {
        auto parsed = syntax::parse_create_table(sql);
        EXPECT_TRUE(parsed) << sql << ": " << parsed.error();
    }
}

TEST(CreateTableGrammar, DebugQuotedFormEscapesControlsAndQuotes)
{
    EXPECT_EQ(syntax::debug_quoted("a\"b\\c\t\n\r"), "\"a\\\"b\\\\c\\t\\n\\r\"");
    // The length is passed explicitly, because a string built from the literal alone would stop at
    // the zero byte.
    EXPECT_EQ(syntax::debug_quoted(std::string("x\0y", 3)), "\"x\\0y\"");
    // The control byte is escaped, but the two bytes of U+00E9 are copied as they are: being
    // outside ASCII is no reason for an escape.
    EXPECT_EQ(syntax::debug_quoted("\x01\xc3\xa9"), "\"\\u{1}\xc3\xa9\"");
    // CC 81 decodes to U+0301, a combining accent. It is escaped so that it doesn't merge with the
    // e before it.
    EXPECT_EQ(syntax::debug_quoted("e\xcc\x81"), "\"e\\u{301}\"");
}
