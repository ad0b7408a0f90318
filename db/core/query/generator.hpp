/*
 * Defines how edits, templates, browse requests and visual queries become statement text for one
 * engine. A request struct goes into a QueryGenerator method and a statement comes out; an empty
 * optional is the answer of a generator that does not offer the operation, while a Result can also
 * carry an error. The base class gives most methods such an empty default, so an engine overrides
 * just what it supports. SqlMutationGenerator overrides the SQL-shaped methods and works through
 * one dialect that it borrows. The free functions replace placeholders with literals, for text
 * that has to stand without a parameter list.
 */
#pragma once

// The interface of an engine's query generator and the SQL engines' generator over a dialect.
// Threading: generators are immutable and may be used from any thread.

#include "db/core/driver/capabilities.hpp"
#include "db/core/query/semantic.hpp"
#include "db/core/query/visual_query.hpp"
#include "db/core/schema/types.hpp"
#include "tarvo-base/result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_db_core::sql {
// A forward declaration is enough while this header only keeps and passes a reference; code that
// calls the dialect needs its full definition.
class SqlDialect;
}

namespace tarvo_db_core::query {

// The values are written out, so a reordered or inserted enumerator does not shift the numbers of
// the others.
enum class QueryCategory : std::uint8_t { Sql = 0, Document = 1, KeyValue = 2 };

// The language travels with the text because generators of different engines return this same
// type.
struct GeneratedQuery {
    std::string statement;
    driver::QueryLanguage language;
};

enum class TemplateKind : std::uint8_t { Insert = 0, Update = 1, Delete = 2 };

// The schema and the qualify flag are set independently, so an implementation has to cope with
// qualify being true while schema is empty. A request whose kind is not set asks for an insert.
struct TemplateRequest {
    std::optional<std::string> schema;
    std::string table;
    std::vector<schema::ColumnInfo> columns;
    TemplateKind kind = TemplateKind::Insert;
    bool qualify = false;
    bool compact = false;
};

struct ReadTemplateRequest {
    std::optional<std::string> schema;
    std::string table;
    std::vector<schema::ColumnInfo> columns;
    bool qualify = false;
    bool compact = false;
    bool keyed = false;
};

// Nothing here ties the two flags together: a column can be marked nullable and primary key at
// once, and the generator has to settle what that means. Left at its defaults, a column is
// nullable and outside the key.
struct CreateTableColumn {
    std::string name;
    // Empty means that no type was given, which stays distinct from a given but blank type.
    std::optional<std::string> data_type;
    bool nullable = true;
    bool primary_key = false;
};

struct CreateTableSpec {
    std::string table;
    std::optional<std::string> schema;
    std::vector<CreateTableColumn> columns;
    bool if_not_exists = false;
};

// The error side of generate_create_table. It carries the column's name as well as the type, so
// that a caller can point at the entry that was refused.
struct InvalidColumnType {
    std::string column;
    std::string data_type;
};

/// Requests that only the time-series and document generators define and read.
struct EngineGeneratorRequest {
    std::string collection;
    std::optional<std::string> database;
    std::string body;
};

/// A field-level patch of one document: the pairs that pick it out (normally its "_id"), the
/// fields set (each a path of segments and its value) and the fields removed.
struct DocumentPatchRequest {
    std::string collection;
    std::vector<std::pair<std::string, Value>> identity;
    // A path keeps its segments apart instead of joining them with dots, so a field name that
    // contains a dot stays unambiguous: {"a.b"} is one field, {"a", "b"} is b inside a.
    std::vector<std::pair<std::vector<std::string>, Value>> set;
    std::vector<std::vector<std::string>> unset;
};

/// The replacement of one document, picked out as a patch's is.
struct DocumentReplaceRequest {
    std::string collection;
    std::vector<std::pair<std::string, Value>> identity;
    Value document;
};

// Where T is itself an optional there are two ways to get no statement: an error, and a success
// that holds nothing. Callers have to test for both.
template <typename T> using GenResult = tarvo_base::Result<T, QueryGenError>;

// A concrete engine must implement supported_categories and generate_mutation; the other methods
// have a base version to fall back on.
class QueryGenerator {
public:
    // Virtual, so that an engine's generator can be destroyed through a pointer to this base.
    virtual ~QueryGenerator() = default;

    virtual std::vector<QueryCategory> supported_categories() const = 0;
    // Even this mandatory method may return nothing, so callers must handle a mutation that the
    // engine cannot express.
    virtual std::optional<GeneratedQuery> generate_mutation(const MutationSpec& spec) const = 0;
    virtual std::optional<GeneratedQuery> generate_template(const TemplateRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<GeneratedQuery> generate_read_template(const ReadTemplateRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<GeneratedQuery> template_for_collection(
        const EngineGeneratorRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<GeneratedQuery> collection_browse_query(
        const CollectionBrowseRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<GeneratedQuery> document_patch_query(const DocumentPatchRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<GeneratedQuery> document_replace_query(
        const DocumentReplaceRequest&) const
    {
        return std::nullopt;
    }
    virtual std::optional<GeneratedQuery> aggregate_query(const EngineGeneratorRequest&) const
    {
        return std::nullopt;
    }
    /// Default: the one generated mutation as a one-query plan that mutates.
    virtual std::optional<SemanticPlan> plan_mutation(const MutationSpec& spec) const;
    // The default reports "not offered" as an empty optional and not as an error, so a caller can
    // go on to try generate_read_from_spec.
    virtual GenResult<std::optional<SelectQuery>> generate_select(const VisualQuery&) const
    {
        return std::nullopt;
    }
    /// A read built in the visual query builder, in the engine's own language.
    virtual GenResult<std::optional<GeneratedQuery>> generate_read_from_spec(
        const VisualQuery&) const
    {
        return std::nullopt;
    }
    // This method and the three after it return a plain statement with no optional around it, so
    // an engine that cannot produce one has only the error to say so.
    virtual GenResult<GeneratedStatement> generate_update_from_spec(const VisualMutation&) const;
    virtual GenResult<GeneratedStatement> generate_delete_from_spec(const VisualMutation&) const;
    // The chunk forms take the rows' keys apart from the spec: key_columns names the columns once,
    // and each entry of key_rows holds the values for one row.
    virtual GenResult<GeneratedStatement> generate_update_chunk_from_spec(const VisualMutation&,
        const std::vector<std::string>& key_columns,
        const std::vector<std::vector<Value>>& key_rows) const;
    virtual GenResult<GeneratedStatement> generate_delete_chunk_from_spec(const VisualMutation&,
        const std::vector<std::string>& key_columns,
        const std::vector<std::vector<Value>>& key_rows) const;
    // The default hands back the SQL text alone and does not look at parameters. A generator whose
    // selects contain placeholders has to override it if the editor is to show the values.
    virtual std::string materialize_select_for_editor(const SelectQuery& query) const
    {
        return query.sql;
    }
    // A type entry may be empty, so a column can be passed without a known type.
    virtual std::optional<GeneratedQuery> generate_bulk_insert(const std::optional<std::string>&,
        std::string_view, const std::vector<std::string>&,
        const std::vector<std::optional<std::string>>&,
        const std::vector<std::vector<Value>>&) const
    {
        return std::nullopt;
    }
    // Uses its own error type instead of QueryGenError, because the failure it reports concerns
    // one column and its type.
    virtual tarvo_base::Result<std::optional<GeneratedQuery>, InvalidColumnType>
    generate_create_table(const CreateTableSpec&) const
    {
        return std::nullopt;
    }
};

using LiteralWriter = std::function<std::string(const Value&)>;

/// Placeholders replaced by literals, by the dialect's placeholder style.
std::string inline_params(std::string_view sql, const std::vector<Value>& params,
    const LiteralWriter& literal, std::uint8_t placeholder_style);
/// Numbered placeholders (marker, optional letter, digits) replaced by literals of 1-based params.
std::string materialize_numbered_placeholders(std::string_view sql,
    const std::vector<Value>& params, const LiteralWriter& literal, char marker,
    std::optional<char> letter);

/// The generator of every SQL engine: writes everything through its dialect.
class SqlMutationGenerator : public QueryGenerator {
public:
    // Keeps a reference and copies nothing, so the dialect must outlive the generator; one built
    // from a temporary dialect would be left dangling.
    explicit SqlMutationGenerator(const sql::SqlDialect& sql_dialect)
        : dialect(sql_dialect)
    {
    }

    std::vector<QueryCategory> supported_categories() const override
    {
        return { QueryCategory::Sql };
    }
    std::optional<GeneratedQuery> generate_mutation(const MutationSpec& spec) const override;
    std::optional<GeneratedQuery> generate_template(const TemplateRequest& request) const override;
    std::optional<GeneratedQuery> generate_read_template(
        const ReadTemplateRequest& request) const override;
    std::string materialize_select_for_editor(const SelectQuery& query) const override;
    // SQL reads from the visual builder come through here. generate_read_from_spec is not
    // overridden in this class, so on an SQL generator it keeps answering with an empty optional.
    GenResult<std::optional<SelectQuery>> generate_select(const VisualQuery& query) const override;
    GenResult<GeneratedStatement> generate_update_from_spec(
        const VisualMutation& spec) const override;
    GenResult<GeneratedStatement> generate_delete_from_spec(
        const VisualMutation& spec) const override;
    GenResult<GeneratedStatement> generate_update_chunk_from_spec(const VisualMutation& spec,
        const std::vector<std::string>& key_columns,
        const std::vector<std::vector<Value>>& key_rows) const override;
    GenResult<GeneratedStatement> generate_delete_chunk_from_spec(const VisualMutation& spec,
        const std::vector<std::string>& key_columns,
        const std::vector<std::vector<Value>>& key_rows) const override;
    std::optional<GeneratedQuery> generate_bulk_insert(const std::optional<std::string>& schema,
        std::string_view table, const std::vector<std::string>& columns,
        const std::vector<std::optional<std::string>>& column_types,
        const std::vector<std::vector<Value>>& rows) const override;
    tarvo_base::Result<std::optional<GeneratedQuery>, InvalidColumnType> generate_create_table(
        const CreateTableSpec& spec) const override;

    // Being a reference, it is bound once in the constructor and cannot be pointed at another
    // dialect later; it also rules out assigning one generator to another.
    const sql::SqlDialect& dialect;
};

} // namespace tarvo_db_core::query
