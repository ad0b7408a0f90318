#pragma once

// SQLite DDL texts: index and column statements and the table snippets of the schema tools.
// Threading: stateless; safe from any thread.

#include "db/sqlite/db_error.hpp"
#include "db/sqlite/driver/records.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_sqlite {

struct CodeGenError {
    std::string message;
    std::optional<std::string> code;
};

struct CodeGeneratorEntry {
    std::string id;
    std::string label;
    std::uint32_t order = 0;
    bool destructive = false;
    bool further = false;
};

class SqliteCodeGenerator {
public:
    static constexpr std::uint64_t kCapabilities = 0x1bf07;
    using VersionSource = std::function<int()>;

    explicit SqliteCodeGenerator(VersionSource library_version = {});

    std::uint64_t capabilities() const { return kCapabilities; }
    bool supports(std::uint64_t asked) const { return (asked & ~kCapabilities) == 0; }
    std::string generate_create_index(std::string const& index, std::string const& table,
        std::vector<std::string> const& columns, bool unique) const;
    std::string generate_drop_index(std::string const& index) const;
    std::string generate_reindex(std::string const& index) const;
    tarvo_base::Result<std::vector<std::string>, CodeGenError> generate_add_column(
        std::string const& table, std::string const& column, std::string const& data_type,
        std::optional<std::string> const& default_value, bool nullable) const;
    tarvo_base::Result<std::vector<std::string>, CodeGenError> generate_drop_column(
        std::string const& table, std::string const& column) const;
    tarvo_base::Result<std::vector<std::string>, CodeGenError> generate_alter_column() const;

private:
    VersionSource library_version_;
};

/// Refuses fragments holding ";", "--", "/*" or "*/" (in that order of checking).
tarvo_base::Result<void, CodeGenError> validate_ddl_fragment(
    std::string const& fragment, std::string const& label);

std::vector<CodeGeneratorEntry> sqlite_code_generators();
/// The snippet of a generator; "insert", "update" and "delete" are the templates of the editor.
DbResult<std::string> generate_code(std::string const& generator, TableInfo const& table);

} // namespace tarvo_db_sqlite
