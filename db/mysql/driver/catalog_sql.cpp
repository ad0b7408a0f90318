/*
 * Builds the text of information_schema queries and, at the end, turns what the server reports
 * about a column back into DDL fragments. Each query function returns one finished statement for
 * the caller to run, with names quoted through literal() and optional table filters added by
 * and_table(). Where the two engines need different statements, both branches use the same column
 * aliases, so one reader can handle either result. column_default and column_definition_type take
 * values of the kind columns() selects: the default, the extra text, the type and the generation
 * expression.
 */
#include "db/mysql/driver/catalog_sql.hpp"

#include "db/core/sql/engine_dialects.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace tarvo_db_mysql::driver::catalog_sql {

namespace {

    const tarvo_db_core::sql::MysqlDialect& dialect()
    {
        return tarvo_db_core::sql::MysqlDialect::instance();
    }

    // Gives an extra condition for a WHERE clause that already has one, or nothing, which widens
    // the query to the whole database. The column goes in verbatim, so callers pass a fixed column
    // name; only the table is quoted.
    std::string and_table(std::string_view column, std::optional<std::string_view> table)
    {
        return table ? fmt::format(" AND {} = {}", column, literal(*table)) : std::string();
    }

    // A LIKE pattern that matches the text anywhere, with "!" as the escape character.
    std::string contains_pattern(std::string_view text)
    {
        std::string p = "%";
        for (char c : text) {
            // The escape character is escaped too, or a "!" in a name would swallow the character
            // after it. For example a_b! becomes %a!_b!!% before quoting.
            if (c == '%' || c == '_' || c == '!')
                p += '!';
            p += c;
        }
        // Quoting comes last, over the finished pattern, so that quotes or backslashes in the text
        // are handled by the dialect like those of any other value.
        return literal(p + "%");
    }

    using tarvo_base::text::ascii_upper;

} // namespace

// The result carries its own quoting, which is why the format strings in this namespace put no
// quotes around their placeholders.
std::string literal(std::string_view text)
{
    return dialect().value_to_literal(tarvo_db_core::core::Value::text(std::string(text)));
}

bool is_system_database(std::string_view name)
{
    // Upper-casing makes the match ignore case, and whole names are compared: mysql and MySQL
    // match, mysql_copy does not.
    const std::string u = ascii_upper(name);
    return u == "INFORMATION_SCHEMA" || u == "PERFORMANCE_SCHEMA" || u == "SYS" || u == "MYSQL";
}

std::string databases()
{
    // There is no filter here: the server's own databases are listed too, and telling them apart
    // is left to is_system_database.
    return "SELECT schema_name AS schema_name FROM information_schema.schemata ORDER BY "
           "schema_name";
}

std::string tables(std::string_view database)
{
    // Views come back from this query as well, marked by table_type. For InnoDB tables table_rows
    // is an estimate, not a count.
    return fmt::format("SELECT table_schema AS table_schema, table_name AS table_name, table_type "
                       "AS table_type, table_rows AS table_rows FROM information_schema.tables "
                       "WHERE table_schema = {} ORDER BY table_name",
        literal(database));
}

std::string routines(std::string_view database)
{
    // The subquery folds a routine's parameters into one text such as "IN id int, OUT total int".
    // Position 0 is a function's return value, so only positions above 0 are parameters. NULLIF
    // turns an empty mode into NULL, which CONCAT_WS skips without leaving a stray space. A
    // routine without parameters gets a NULL list, because GROUP_CONCAT has no rows to join.
    return fmt::format(
        "SELECT r.routine_name AS routine_name, r.routine_type AS routine_type, (SELECT "
        "GROUP_CONCAT(CONCAT_WS(' ', NULLIF(p.parameter_mode, ''), p.parameter_name, "
        "p.dtd_identifier) ORDER BY p.ordinal_position SEPARATOR ', ') FROM "
        "information_schema.parameters p WHERE p.specific_schema = r.routine_schema AND "
        "p.specific_name = r.specific_name AND p.ordinal_position > 0) AS parameter_list, "
        "r.dtd_identifier AS returns_type FROM information_schema.routines r WHERE "
        "r.routine_schema = {} ORDER BY r.routine_name, r.routine_type",
        literal(database));
}

std::string index_columns(
    DriverKind kind, std::string_view database, std::optional<std::string_view> table)
{
    // MySQL 8 keeps functional key parts in EXPRESSION with an empty column name; MariaDB has
    // no such column (it indexes generated columns instead).
    const char* column = kind == DriverKind::MySQL
        ? "COALESCE(column_name, CONCAT('(', expression, ')'))"
        : "column_name";
    // One row comes back per key part. The order keeps the parts of an index together and in key
    // order, so a reader can assemble each index from consecutive rows: an index on (a, b) gives a
    // with sequence 1, then b with sequence 2.
    return fmt::format("SELECT table_name AS table_name, index_name AS index_name, seq_in_index AS "
                       "seq_in_index, {} AS column_name, non_unique AS non_unique FROM "
                       "information_schema.statistics WHERE table_schema = {}{} ORDER BY "
                       "table_name, index_name, seq_in_index",
        column, literal(database), and_table("table_name", table));
}

std::string foreign_key_columns(std::string_view database, std::optional<std::string_view> table)
{
    // key_column_usage also holds primary and unique keys, which have no referenced table; the IS
    // NOT NULL test leaves only foreign keys. The join compares the table too, so that equal
    // constraint names on two tables do not pick up each other's rules. A key over two columns
    // gives two rows, in key order, with the rules repeated.
    return fmt::format(
        "SELECT k.table_name AS table_name, k.constraint_name AS constraint_name, k.column_name AS "
        "column_name, k.referenced_table_schema AS referenced_table_schema, "
        "k.referenced_table_name AS referenced_table_name, k.referenced_column_name AS "
        "referenced_column_name, r.update_rule AS update_rule, r.delete_rule AS delete_rule FROM "
        "information_schema.key_column_usage k JOIN information_schema.referential_constraints r "
        "ON r.constraint_schema = k.constraint_schema AND r.constraint_name = k.constraint_name "
        "AND r.table_name = k.table_name WHERE k.table_schema = {}{} AND k.referenced_table_name "
        "IS NOT NULL ORDER BY k.table_name, k.constraint_name, k.ordinal_position",
        literal(database), and_table("k.table_name", table));
}

std::string columns(std::string_view database, std::string_view table)
{
    return fmt::format("SELECT column_name AS column_name, column_type AS column_type, is_nullable "
                       "AS is_nullable, column_default AS column_default, extra AS extra, "
                       "generation_expression AS generation_expression, column_comment AS "
                       "column_comment FROM information_schema.columns WHERE table_schema = {} "
                       "AND table_name = {} ORDER BY ordinal_position",
        literal(database), literal(table));
}

std::string check_constraints(DriverKind kind, std::string_view database, std::string_view table)
{
    // MariaDB names checks per table (CONSTRAINT_1 in several tables) and lists the table;
    // MySQL 8 names them per schema and lists only the schema.
    if (kind == DriverKind::MariaDB)
        return fmt::format("SELECT constraint_name AS constraint_name, check_clause AS "
                           "check_clause FROM information_schema.check_constraints WHERE "
                           "constraint_schema = {} AND table_name = {} ORDER BY constraint_name",
            literal(database), literal(table));
    // The detour through table_constraints supplies the table name to filter on. It lists keys as
    // well, hence the test for CHECK.
    return fmt::format(
        "SELECT cc.constraint_name AS constraint_name, cc.check_clause AS check_clause FROM "
        "information_schema.table_constraints tc JOIN information_schema.check_constraints cc ON "
        "cc.constraint_schema = tc.constraint_schema AND cc.constraint_name = tc.constraint_name "
        "WHERE tc.table_schema = {} AND tc.table_name = {} AND tc.constraint_type = 'CHECK' ORDER "
        "BY cc.constraint_name",
        literal(database), literal(table));
}

std::string view_definition(std::string_view database, std::string_view view)
{
    return fmt::format("SELECT view_definition AS view_definition FROM information_schema.views "
                       "WHERE table_schema = {} AND table_name = {}",
        literal(database), literal(view));
}

std::string dependent_views(DriverKind kind, std::string_view database, std::string_view table)
{
    if (kind == DriverKind::MySQL)
        return fmt::format("SELECT view_schema AS view_schema, view_name AS view_name FROM "
                           "information_schema.view_table_usage WHERE table_schema = {} AND "
                           "table_name = {} ORDER BY view_schema, view_name",
            literal(database), literal(table));
    // MariaDB has no table-usage view; it stores each view's query with every table written
    // as `schema`.`table`, which is what is looked for.
    const std::string name = dialect().qualified_table(std::string(database), table);
    // The backticks are part of the pattern, so a search for `shop`.`item` does not match
    // `shop`.`items`. Views of every schema are searched, since a view may read a table of another
    // database.
    return fmt::format("SELECT table_schema AS view_schema, table_name AS view_name FROM "
                       "information_schema.views WHERE view_definition LIKE {} ESCAPE '!' ORDER "
                       "BY table_schema, table_name",
        contains_pattern(name));
}

std::string foreign_key_children(std::string_view database, std::string_view table)
{
    // DISTINCT is needed because the source has one row per key column: a child with a two-column
    // key, or with two keys to the same table, would otherwise appear twice. A table that
    // references itself is listed as its own child.
    return fmt::format("SELECT DISTINCT table_schema AS child_schema, table_name AS child_table "
                       "FROM information_schema.key_column_usage WHERE referenced_table_schema = "
                       "{} AND referenced_table_name = {} ORDER BY child_schema, child_table",
        literal(database), literal(table));
}

std::string triggers(std::string_view database, std::string_view table)
{
    return fmt::format("SELECT trigger_schema AS trigger_schema, trigger_name AS trigger_name FROM "
                       "information_schema.triggers WHERE event_object_schema = {} AND "
                       "event_object_table = {} ORDER BY trigger_name",
        literal(database), literal(table));
}

std::string write_privilege(DriverKind kind)
{
    // MySQL 8 dropped tx_read_only; MariaDB 10.11 has only tx_read_only.
    return kind == DriverKind::MySQL
        ? "SELECT @@global.read_only AS read_only, @@session.transaction_read_only AS "
          "session_read_only"
        : "SELECT @@global.read_only AS read_only, @@session.tx_read_only AS session_read_only";
}

std::string kill_privilege()
{
    // The grantee column holds the account with both parts quoted, while CURRENT_USER() returns
    // them bare, so app@% is rebuilt as 'app'@'%' before comparing. Both spellings of the
    // connection privilege are listed, with a space for MariaDB and an underscore for MySQL, so
    // one statement serves both engines.
    return "SELECT COUNT(*) AS privileges FROM information_schema.user_privileges WHERE grantee = "
           "CONCAT('''', SUBSTRING_INDEX(CURRENT_USER(), '@', 1), '''@''', "
           "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''') AND privilege_type IN ('SUPER', "
           "'CONNECTION ADMIN', 'CONNECTION_ADMIN')";
}

std::string describe(std::optional<std::string_view> database, std::string_view table)
{
    // Without a database the unquoted call DATABASE() is inserted, so the session's current
    // database is used; if none is selected it yields NULL and no row matches. The data_type alias
    // holds the full column type, such as varchar(20), not just varchar.
    return fmt::format("SELECT column_name AS column_name, column_type AS data_type, is_nullable "
                       "AS is_nullable, column_default AS column_default, "
                       "character_maximum_length AS character_maximum_length FROM "
                       "information_schema.columns WHERE table_schema = {} AND table_name = {} "
                       "ORDER BY ordinal_position",
        database ? literal(*database) : std::string("DATABASE()"), literal(table));
}

std::optional<std::string> column_default(DriverKind kind,
    const std::optional<std::string>& reported, std::string_view extra,
    std::string_view column_type)
{
    if (!reported)
        return std::nullopt;
    if (kind == DriverKind::MariaDB) {
        // MariaDB writes a default of NULL as the bare word. A text default that spells NULL
        // arrives in quotes, so it does not match here and is kept.
        if (ascii_upper(*reported) == "NULL")
            return std::nullopt;
        return *reported;
    }
    const std::string e = ascii_upper(extra);
    const std::string v = ascii_upper(*reported);
    // MySQL wants parentheses around an expression default, except for CURRENT_TIMESTAMP. So
    // uuid() becomes (uuid()), while CURRENT_TIMESTAMP(3) is returned unchanged.
    if (e.find("DEFAULT_GENERATED") != std::string::npos) {
        if (v.starts_with("CURRENT_TIMESTAMP"))
            return *reported;
        return "(" + *reported + ")";
    }
    if (v.starts_with("CURRENT_TIMESTAMP"))
        return *reported;
    // A bit default is reported already in literal form, such as b'101', and quoting it again
    // would turn it into text. The type is tested as well, so that a text column whose default
    // merely starts with b' is still quoted.
    if (ascii_upper(column_type).starts_with("BIT") && v.starts_with("B'"))
        return *reported;
    // What is left is a plain value, reported without quotes, so numbers and text alike become
    // literals.
    return literal(*reported);
}

std::string column_definition_type(std::string_view column_type, std::string_view extra,
    const std::optional<std::string>& generation_expression)
{
    const std::string e = ascii_upper(extra);
    // DEFAULT_GENERATED contains the word GENERATED but marks an ordinary column with an
    // expression default, so it has to be ruled out separately. Such a column keeps its plain
    // type.
    if (!generation_expression || generation_expression->empty()
        || e.find("GENERATED") == std::string::npos
        || e.find("DEFAULT_GENERATED") != std::string::npos)
        return std::string(column_type);
    const char* storage
        = e.find("STORED") != std::string::npos || e.find("PERSISTENT") != std::string::npos
        ? "STORED"
        : "VIRTUAL";
    // For example type int, extra "STORED GENERATED" and expression a + 1 give "int GENERATED
    // ALWAYS AS (a + 1) STORED".
    return fmt::format(
        "{} GENERATED ALWAYS AS ({}) {}", column_type, *generation_expression, storage);
}

} // namespace tarvo_db_mysql::driver::catalog_sql
