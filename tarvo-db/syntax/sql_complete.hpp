#pragma once

// What kind of name can complete the word at the console cursor.
// Threading: pure functions; any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_db::sql_complete {

struct CompletionContext {
    struct Tables {
        bool operator==(const Tables&) const = default;
    };
    struct Expression {
        bool operator==(const Expression&) const = default;
    };
    struct Qualified {
        std::string qualifier;
        bool operator==(const Qualified&) const = default;
    };
    std::variant<Tables, Expression, Qualified> kind;
    bool operator==(const CompletionContext&) const = default;
};

struct Completion {
    std::string prefix;
    std::size_t start = 0;
    CompletionContext context;
    bool operator==(const Completion&) const = default;
};

bool is_word(char32_t c);
bool takes_table(std::string_view lower_word);
std::optional<Completion> completion_at(std::string_view text, std::size_t cursor);
/// The same, with the count of single quotes before an offset answered by the caller (an
/// index of the text that knows it without counting again).
std::optional<Completion> completion_at(std::string_view text, std::size_t cursor,
    const std::function<bool(std::size_t)>& odd_quotes_before);
std::vector<std::string> statement_tables(
    std::string_view statement, const std::vector<std::string>& known);
std::optional<std::string> resolve_qualifier(
    std::string_view statement, std::string_view qualifier, const std::vector<std::string>& known);

} // namespace tarvo_db::sql_complete
