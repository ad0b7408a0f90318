/*
 * Defines the requests for schema changes and the interface that turns them into DDL text. A
 * caller fills a request struct and passes it to a CodeGenerator, whose capability bits can be
 * checked beforehand through supports(). Index, foreign-key and type operations are optional and
 * answer with no value unless overridden. Column operations must be implemented, and they return
 * either a list of strings or a CodeGenError. NoOpCodeGenerator fills the interface where there is
 * nothing to generate.
 */
#pragma once

// The engine's writer of schema-change DDL.
// Threading: generators are stateless statics.

#include "tarvo-base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_core::sql {

using CodeGenCapabilities = std::uint32_t;

struct CodeGenError {
    std::string message;
    std::optional<std::string> code;
    bool operator==(const CodeGenError&) const = default;
};

struct TypeAttributeDefinition {
    std::string name;
    std::string data_type;
};

// Creating, dropping and rebuilding an index all take this same request.
struct IndexRequest {
    std::string name;
    std::string table;
    std::optional<std::string> schema;
    std::vector<std::string> columns;
    bool unique = false;
    std::optional<std::string> method;
};

struct ForeignKeyRequest {
    std::string name;
    std::string table;
    std::optional<std::string> schema;
    std::vector<std::string> columns;
    std::optional<std::string> referenced_schema;
    std::string referenced_table;
    std::vector<std::string> referenced_columns;
    std::optional<std::string> on_update;
    std::optional<std::string> on_delete;
};

/// A type to create: an enumeration (its labels), a domain over a base type, or a composite
/// (its attributes).
struct TypeRequest {
    // No field states which sort of type is meant; it shows in which of attributes, labels and
    // base_type is filled.
    std::string name;
    std::optional<std::string> schema;
    std::vector<TypeAttributeDefinition> attributes;
    std::vector<std::string> labels;
    std::optional<std::string> base_type {};
};

struct EnumValueRequest {
    std::string type_name;
    std::optional<std::string> schema;
    std::string label;
};

// Adding, dropping and altering a column share this request. nullable is a plain flag that starts
// as true and cannot express "unchanged", which is why an alter has set_nullable with its third,
// empty state.
struct ColumnRequest {
    std::string table;
    std::optional<std::string> schema;
    std::string column;
    std::optional<std::string> data_type;
    std::optional<std::string> default_expr;
    bool nullable = true;
    std::optional<std::string> new_name;
    /// An alter's nullability: true accepts NULL, false refuses it; none leaves it as it is.
    std::optional<bool> set_nullable = std::nullopt;
};

template <typename T> using CodeGenResult = tarvo_base::Result<T, CodeGenError>;

class CodeGenerator {
public:
    virtual ~CodeGenerator() = default;
    virtual CodeGenCapabilities capabilities() const = 0;
    // True when no wanted bit is missing from capabilities(). With capabilities 0b0110, wanting
    // 0b0010 leaves 0 and succeeds, while wanting 0b1010 leaves 0b1000 and fails. Wanting 0
    // succeeds for every generator that keeps this version.
    virtual bool supports(CodeGenCapabilities wanted) const
    {
        return (wanted & ~capabilities()) == 0;
    }
    // This default and those of the other optional operations return no value rather than an
    // error, so a caller must test the result before using the text.
    virtual std::optional<std::string> generate_create_index(const IndexRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<std::string> generate_drop_index(const IndexRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<std::string> generate_reindex(const IndexRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<std::string> generate_add_foreign_key(const ForeignKeyRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<std::string> generate_drop_foreign_key(const ForeignKeyRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<std::string> generate_create_type(const TypeRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<std::string> generate_drop_type(const TypeRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<std::string> generate_add_enum_value(const EnumValueRequest&) const
    {
        return std::nullopt;
    }
    // Column operations have no default, so a concrete generator has to decide on all three.
    // Unlike the optional ones, they can say why they failed, through CodeGenError.
    virtual CodeGenResult<std::vector<std::string>> generate_add_column(
        const ColumnRequest&) const = 0;
    virtual CodeGenResult<std::vector<std::string>> generate_drop_column(
        const ColumnRequest&) const = 0;
    virtual CodeGenResult<std::vector<std::string>> generate_alter_column(
        const ColumnRequest&) const = 0;
};

/// A connection's generator when its engine has none.
class NoOpCodeGenerator : public CodeGenerator {
public:
    // With no bits set, supports() is true only for a request of 0. The optional operations are
    // not overridden and so return no value.
    CodeGenCapabilities capabilities() const override { return 0; }
    CodeGenResult<std::vector<std::string>> generate_add_column(
        const ColumnRequest&) const override;
    CodeGenResult<std::vector<std::string>> generate_drop_column(
        const ColumnRequest&) const override;
    CodeGenResult<std::vector<std::string>> generate_alter_column(
        const ColumnRequest&) const override;
    // Returns a reference to one shared object that lives until program exit, so callers neither
    // own nor delete it.
    static const NoOpCodeGenerator& instance();
};

/// Refuses a user-typed fragment pasted into DDL unquoted.
tarvo_base::Result<void, CodeGenError> validate_ddl_fragment(
    std::string_view fragment, std::string_view label);

} // namespace tarvo_db_core::sql
