/*
 * The filter types form a recursive tree: a group holds nodes, a node is either a nested group or
 * a condition, and a condition's value can hold a further group for ElemMatch. A finished tree is
 * passed to validate_group, which collects problems in the caller's vector.
 */
#pragma once

// Relaxed JSON for document query editors, checks of document filters, and the script
// method names of the document shell.
// Threading: pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_db_core::query {

enum class DocumentQueryMode : std::uint8_t { Find, Aggregate };
enum class DocumentOperator : std::uint8_t {
    Eq,
    Ne,
    Gt,
    Gte,
    Lt,
    Lte,
    In,
    Nin,
    Regex,
    Exists,
    ElemMatch,
    Size,
    All
};

// Declared early because DocumentValue::Group stores a vector of it, while the full type needs
// DocumentValue in turn.
struct DocumentFilterGroup;

struct DocumentValue {
    struct Date {
        std::int64_t millis = 0;
        bool operator==(const Date&) const = default;
    };
    struct ObjectIdText {
        std::string hex;
        bool operator==(const ObjectIdText&) const = default;
    };
    struct Regex {
        std::string pattern;
        std::string options;
        bool operator==(const Regex&) const = default;
    };
    struct Null {
        bool operator==(const Null&) const = default;
    };
    struct Array {
        std::vector<DocumentValue> items;
    };
    struct Group {
        std::vector<DocumentFilterGroup> group; // exactly one element
    };
    // The order matters: is_scalar relies on the six scalar types coming first.
    std::variant<std::string, std::int64_t, double, bool, Date, ObjectIdText, Regex, Array, Group,
        Null>
        value;

    // Indexes 0 to 5 are string, integer, double, bool, Date and ObjectIdText. Regex, Array, Group
    // and Null follow at 6 to 9, so a new scalar type must go before Regex and raise the bound.
    bool is_scalar() const { return value.index() <= 5; }
};

struct DocumentFilterNode;

enum class DocumentGroupLogic : std::uint8_t { And, Or };

struct DocumentFilterGroup {
    std::vector<DocumentFilterNode> children;
    DocumentGroupLogic logic = DocumentGroupLogic::And;
};

struct DocumentCondition {
    std::string field;
    DocumentValue value;
    DocumentOperator op = DocumentOperator::Eq;
};

struct DocumentFilterNode {
    std::variant<DocumentFilterGroup, DocumentCondition> node;
};

// op is set only for OperatorValueMismatch. field is empty for EmptyGroup and holds the full path
// for DollarSegment.
struct DocumentSpecProblem {
    enum class Kind : std::uint8_t { EmptyField, EmptyGroup, DollarSegment, OperatorValueMismatch };
    Kind kind = Kind::EmptyField;
    std::string field;
    std::optional<DocumentOperator> op;
    bool operator==(const DocumentSpecProblem&) const = default;
};

enum class ScriptMethod : std::uint8_t {
    Find,
    Aggregate,
    Count,
    InsertOne,
    InsertMany,
    UpdateOne,
    UpdateMany,
    ReplaceOne,
    DeleteOne,
    DeleteMany,
    Drop,
    DropDatabase,
    ListCollections,
    CreateCollection,
    Stats,
    ServerStatus,
    RunCommand,
};

/// Single-quoted strings and bare keys after "{" or "," become JSON; nothing else changes.
std::string normalize_relaxed_json(std::string_view text);
bool accepts(DocumentOperator op, const DocumentValue& value);
// Start at level 0 for a whole filter; the recursion sets the higher levels itself.
void validate_group(
    const DocumentFilterGroup& group, int level, std::vector<DocumentSpecProblem>& problems);
void check_field_path(std::string_view path, std::vector<DocumentSpecProblem>& problems);
std::optional<ScriptMethod> script_method_from_js_name(std::string_view name);

} // namespace tarvo_db_core::query
