// The generator's statements and refusals; the server tests run them.

#include "db/mysql/driver/code_generation.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_mysql::driver;
namespace sql = tarvo_db_core::sql;

// Feeds requests to the MySQL code generator and compares the complete statement text, or checks
// that the request is refused. Each request object is changed step by step and used again, so a
// check depends on the assignments above it and cannot be moved freely. The second test does the
// same for the snippets made from a table description.
TEST(MysqlCodeGenerator, StatementsAndRefusals)
{
    const auto& g = MYSQL_CODE_GENERATOR;
    // The mask has bits 0 to 17 set except 2, 5, 6 and 7, the four that the loop below expects to
    // be unsupported. A new capability changes both places.
    EXPECT_EQ(g.capabilities(), 0x3FF1Bu);
    EXPECT_TRUE(g.supports(0x8000 | 0x1 | 0x100));
    for (unsigned bit : { 2u, 5u, 6u, 7u })
        EXPECT_FALSE(g.supports(1u << bit)) << bit;

    // A backquote inside a name is doubled, so i`x becomes `i``x` and cannot end the quoted name
    // early.
    sql::IndexRequest ix { "i`x", "t", std::string("s"), { "a", "b`c" }, true, std::nullopt };
    EXPECT_EQ(*g.generate_create_index(ix), "CREATE UNIQUE INDEX `i``x` ON `s`.`t` (`a`, `b``c`);");
    ix.unique = false;
    // The method is matched without regard to case. FULLTEXT is written before INDEX, while HASH
    // goes into a USING clause at the end.
    ix.method = "fulltext";
    EXPECT_EQ(
        *g.generate_create_index(ix), "CREATE FULLTEXT INDEX `i``x` ON `s`.`t` (`a`, `b``c`);");
    ix.method = "HASH";
    EXPECT_EQ(
        *g.generate_create_index(ix), "CREATE INDEX `i``x` ON `s`.`t` (`a`, `b``c`) USING HASH;");
    // A method the generator does not know is refused, never copied into the statement. Dropping
    // needs only the names, so the same request still yields a DROP INDEX.
    ix.method = "BTREE) ; DROP TABLE t --";
    EXPECT_FALSE(g.generate_create_index(ix));
    EXPECT_EQ(*g.generate_drop_index(ix), "DROP INDEX `i``x` ON `s`.`t`;");
    EXPECT_FALSE(g.generate_reindex(ix));
    EXPECT_FALSE(g.generate_create_type({ "t", std::nullopt, {}, { "a" } }));

    // The update action comes before the delete action in this initialiser, although the statement
    // prints ON DELETE first. Lower-case "no action" is accepted and written in capitals.
    sql::ForeignKeyRequest fk { "f", "t", std::nullopt, { "p" }, std::nullopt, "r", { "id" },
        std::string("no action"), std::string("CASCADE") };
    EXPECT_EQ(*g.generate_add_foreign_key(fk),
        "ALTER TABLE `t`\n    ADD CONSTRAINT `f`\n    FOREIGN KEY (`p`)\n    REFERENCES `r` "
        "(`id`)\n"
        "    ON DELETE CASCADE\n    ON UPDATE NO ACTION;");
    fk.on_update = "CASCADE; DROP TABLE r";
    EXPECT_FALSE(g.generate_add_foreign_key(fk));
    EXPECT_EQ(*g.generate_drop_foreign_key(fk), "ALTER TABLE `t` DROP FOREIGN KEY `f`;");

    using R = std::vector<std::string>;
    sql::ColumnRequest c { "t", std::nullopt, "c", std::string("INT"), std::string("0"), false,
        std::nullopt };
    EXPECT_EQ(
        *g.generate_add_column(c), R { "ALTER TABLE `t` ADD COLUMN `c` INT NOT NULL DEFAULT 0;" });
    // MODIFY COLUMN restates the whole definition, so type, nullability and default all have to be
    // given. A new name turns it into CHANGE COLUMN.
    EXPECT_EQ(*g.generate_alter_column(c),
        R { "ALTER TABLE `t` MODIFY COLUMN `c` INT NOT NULL DEFAULT 0;" });
    c.new_name = "d";
    c.nullable = true;
    EXPECT_EQ(*g.generate_alter_column(c),
        R { "ALTER TABLE `t` CHANGE COLUMN `c` `d` INT NULL DEFAULT 0;" });
    // Without a type the change is split into single statements. The default is set under the old
    // name, so the rename has to come last.
    c.data_type.reset();
    EXPECT_EQ(*g.generate_alter_column(c),
        (R { "ALTER TABLE `t` ALTER COLUMN `c` SET DEFAULT 0;",
            "ALTER TABLE `t` RENAME COLUMN `c` TO `d`;" }));
    c.default_expr.reset();
    c.new_name.reset();
    EXPECT_FALSE(g.generate_alter_column(c)); // nullability alone needs the type
    EXPECT_FALSE(g.generate_add_column(c));
    EXPECT_EQ(*g.generate_drop_column(c), R { "ALTER TABLE `t` DROP COLUMN `c`;" });
    sql::ColumnRequest bad { "t", std::nullopt, "c", std::string("INT; DROP TABLE t"), std::nullopt,
        true, std::nullopt };
    // The message is compared in full because it must name the sequence that was found.
    EXPECT_EQ(g.generate_add_column(bad).error().message,
        "column type contains a disallowed SQL sequence (\";\"); statement terminators and comment "
        "markers are rejected to prevent DDL injection");
    bad.data_type = "INT";
    // Defaults are checked like types: a comment marker is refused even though the type is now
    // valid.
    bad.default_expr = "1 /* x */";
    EXPECT_FALSE(g.generate_alter_column(bad));
}

TEST(MysqlCodeGenerator, TableSnippets)
{
    TableDescription t { "t`1", std::string("s"), std::nullopt, std::nullopt };
    EXPECT_EQ(*generate_table_code("truncate", t), "TRUNCATE TABLE `s`.`t``1`;");
    EXPECT_EQ(*generate_table_code("drop_table", t), "DROP TABLE `s`.`t``1`;");
    EXPECT_EQ(*generate_table_code("select_star", t), "SELECT * FROM `s`.`t``1` LIMIT 100;");
    // Without stored DDL the result is an empty stub; once ddl is set it is returned word for word
    // with a semicolon added, and the schema is not put in.
    EXPECT_EQ(*generate_table_code("create_table", t), "CREATE TABLE `s`.`t``1` ();");
    t.ddl = "CREATE TABLE `t``1` (`a` int(11) DEFAULT NULL)";
    EXPECT_EQ(*generate_table_code("create_table", t), *t.ddl + ";");
    EXPECT_FALSE(generate_table_code("nope", t));
    // select_star is generated on request but is not in this list.
    EXPECT_EQ(mysql_code_generators(),
        (std::vector<std::string> { "create_table", "truncate", "drop_table" }));
}
