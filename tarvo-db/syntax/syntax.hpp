#pragma once

// Statement ranges of console text, the statements one Run executes, and highlight spans.
// All offsets are byte offsets into the UTF-8 text, end exclusive.
// Threading: pure functions; any thread.

#include "tarvo-core/model/database.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_db::syntax {

using Range = std::pair<std::size_t, std::size_t>;

enum class SpanKind : std::uint8_t {
    Keyword,
    Function,
    String,
    Number,
    Comment,
    Operator,
    QuotedName,
    Variable
};

struct SyntaxSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    SpanKind kind = SpanKind::Keyword;
    bool operator==(const SyntaxSpan&) const = default;
};

/// Statements in text order, trimmed, each with its terminating semicolon. A backslash inside
/// quotes escapes the next byte.
std::vector<Range> statements(std::string_view text);
/// The same for a dialect: with `backslash_escapes` false (PostgreSQL, SQLite, SQL Server) a
/// backslash is an ordinary character of a quoted text, except in E'...' strings, so that
/// 'C:\' ends where the server sees it end.
std::vector<Range> statements(std::string_view text, bool backslash_escapes);
/// Statements of a MongoDB console, whose text may hold JavaScript. Semicolons split only
/// outside '…', "…" and `…` texts, // and /* */ comments and (), [] and {} brackets. A
/// statement that does not start with "db.", "{" or "[" begins a script, which runs on through
/// the statements after it up to the next empty line or the end of the text: its semicolons
/// separate the script's own lines, not console statements.
std::vector<Range> script_statements(std::string_view text);
/// Ticked statements (by start offset) win, then those overlapping the selection, then the
/// statement at (or last before) the cursor.
std::vector<Range> statements_to_run(const std::vector<Range>& ranges,
    const std::optional<std::set<std::size_t>>& ticked, std::size_t selection_start,
    std::size_t selection_end, std::size_t cursor);
/// Highlight spans for the engine's language, ordered and never overlapping.
std::vector<SyntaxSpan> spans(tarvo_core::model::DbEngine engine, std::string_view text);

} // namespace tarvo_db::syntax
