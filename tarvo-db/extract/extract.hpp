#pragma once

// Turns one result grid into the text of one of fourteen export formats. Each cell is written
// whole, as the program holds its value: text of any length, bytes as "\x" and hex, arrays and
// documents in their server text or JSON form, numbers and date-times exact; only a cell read in
// part (see core::Value::cut_size) is written as the part that was read.
// Threading: pure; no shared state.

#include "tarvo-core/model/database.hpp"
#include "tarvo-db/ops/grid.hpp"
#include "tarvo-db/quoting/quoting.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db::extract {

using tarvo_core::model::DbEngine;

enum class Extractor : std::uint8_t {
    SqlInserts = 0,
    SqlUpdates = 1,
    WhereClause = 2,
    Csv = 3,
    Tsv = 4,
    PipeSeparated = 5,
    SemicolonSeparated = 6,
    Json = 7,
    Markdown = 8,
    HtmlTable = 9,
    Xml = 10,
    SqlInsertMultirow = 11,
    OneRow = 12,
    Pretty = 13,
};

struct ExtractOptions {
    bool column_header = false;
    bool row_header = false;
    bool transpose = false;
};

const char* extractor_label(Extractor e);
const char* extractor_extension(Extractor e);

/// `schema` is the schema (or database) of the table the SQL extractors name: a copy run where
/// another search_path or database is current reaches the same table. Without one the table is
/// named alone.
std::string extract(DbEngine engine, std::string table, Grid grid,
    const std::vector<std::string>& hidden, Extractor extractor, const ExtractOptions& options,
    const std::optional<std::string>& schema = std::nullopt);

/// The text of `extract` with each text, JSON, decimal or bytes value cut to its first
/// `cell_bytes` bytes first: a preview of a page of huge cells costs no more than one of small
/// cells, and its lines begin as the whole text's do (but for a field that a character past the
/// cut would have quoted).
std::string preview(DbEngine engine, std::string table, const Grid& grid,
    const std::vector<std::string>& hidden, Extractor extractor, const ExtractOptions& options,
    std::size_t cell_bytes, const std::optional<std::string>& schema = std::nullopt);

/// The cells read only in part among those that `extract` writes of `grid` (its columns not
/// hidden): a copy or an export says how many it shortened.
std::uint64_t shortened_cells(const Grid& grid, const std::vector<std::string>& hidden);

/// The first cell among those `extract` writes of `grid` that no extractor can write exactly
/// (a value the program could not read, such as a text that is not UTF-8), named by its row and
/// column: a copy or export of the grid is refused with it, never written with a placeholder.
/// From ClickHouse, whose answers replace bytes that are not UTF-8, a text holding U+FFFD is
/// refused so too.
std::optional<std::string> unwritable_cell(
    DbEngine engine, const Grid& grid, const std::vector<std::string>& hidden);

std::string json_string(std::string_view text);
/// A column whose values are JSON documents (PostgreSQL's json and jsonb): a JSON export
/// writes them as JSON, not as strings.
bool json_type(std::string_view type_text);
std::string html_escape(std::string_view text);
/// The engine's quoted identifier and text literal (the admin tools' quoting).
using quoting::quote_ident;
using quoting::quote_text;

} // namespace tarvo_db::extract
