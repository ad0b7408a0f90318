#pragma once

// Text builders behind the database admin dialogs: quoting per engine, client tool command
// lines, DROP statements, starter templates, and CSV import statements.
// Threading: pure functions; any thread.

#include "tarvo-core/model/database.hpp"
#include "tarvo-db/quoting/quoting.hpp"
#include "tarvo-state/db_ddl.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_state::db_admin {

using tarvo_core::model::DbEngine;

struct EnvVar {
    std::string name;
    std::string value;
};

struct ToolCommand {
    std::string program;
    std::vector<std::string> args;
    std::vector<EnvVar> env; // never part of the shown line
    /// The program and its arguments; arguments holding white space in double quotes.
    std::string line() const;
};

struct DropTarget {
    struct Table {
        std::optional<std::string> schema;
        std::string name;
    };
    struct View {
        std::optional<std::string> schema;
        std::string name;
    };
    struct Database {
        std::string name;
    };
    std::variant<Table, View, Database> target;
};

enum class ConsoleTemplateKind : std::uint8_t { View = 0, User = 1, Role = 2, Trigger = 3 };

using CsvRow = std::vector<std::optional<std::string>>;

using tarvo_db::quoting::quote_ident;
using tarvo_db::quoting::quote_text;
std::vector<std::string> drop_statements(
    db_ddl::SqlFlavor flavor, const std::vector<DropTarget>& targets, bool if_exists);
std::optional<std::string> console_template(
    ConsoleTemplateKind kind, DbEngine engine, std::string_view database, std::string_view table);
std::vector<CsvRow> parse_csv(std::string_view text);
/// INSERT statements of at most 100 rows each; every cell a text literal, absent cells NULL.
std::vector<std::string> csv_inserts(DbEngine engine, std::string_view table,
    const std::vector<std::string>& columns, const std::vector<CsvRow>& rows);

} // namespace tarvo_state::db_admin
