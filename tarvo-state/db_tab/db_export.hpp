#pragma once

// Exporting a result page: the fourteen extractors with their labels, file extensions, menu
// sections and the options that apply to each; the page an export covers; the dialog's summary,
// preview and counts; the default file path and the home expansion of a typed one; and writing
// the file so that a failed write leaves an existing file whole.
// Threading: pure functions, except `save_text`, which blocks on the file system (call it off
// the UI thread).

#include "tarvo-base/result.hpp"
#include "tarvo-db/extract/extract.hpp"
#include "tarvo-db/ops/grid.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::db_export {

inline constexpr std::size_t EXTRACTOR_COUNT = 14;
inline constexpr std::size_t PREVIEW_ROWS = 10;

/// "SQL Inserts", ..., "Pretty"; index 0..13 (out of range: the last).
std::string_view extractor_label(std::uint8_t index);
/// "sql", "csv", "json", ...
std::string_view extractor_extension(std::uint8_t index);
/// "Built-in" (0..2), "Delimited" (3..6), "Formatted" (7..13).
std::string_view extractor_section(std::uint8_t index);

/// The column header applies to CSV, TSV, pipe- and semicolon-separated, Markdown, HTML and
/// Pretty; transposing and the row header to the four delimited ones.
bool header_applies(std::uint8_t index);
bool transpose_applies(std::uint8_t index);
bool row_header_applies(std::uint8_t index);

/// The options handed to the extractor: the stored ones, each off where it does not apply.
tarvo_db::extract::ExtractOptions effective_options(
    std::uint8_t index, bool column_header, bool row_header, bool transpose);

/// The rows an export covers: a table browse's fetched page as it is; for a console (all rows
/// held, paged here) the rows of page `page_index` of `page_size`. At most `limit` of them are
/// copied (the preview's first rows).
tarvo_db::Grid page_grid(const tarvo_db::Grid& grid, bool console, std::uint32_t page_index,
    std::uint32_t page_size, std::size_t limit = SIZE_MAX);
/// How many rows `page_grid` gives without a limit.
std::size_t page_rows(
    const tarvo_db::Grid& grid, bool console, std::uint32_t page_index, std::uint32_t page_size);

/// "Current page: {rows} of {total} rows{, with your WHERE and ORDER BY}".
std::string summary_line(std::size_t rows, std::uint64_t total, bool where_or_order);
/// The toasts of a copy and a save: "Copied {} rows as {}", "Exported {} rows to {}" (also for
/// one row).
std::string copied_text(std::uint64_t rows, std::string_view label);
std::string exported_text(std::uint64_t rows, std::string_view file_name);
/// The preview's lines: split at line feeds (a CR before one dropped with it); a final line
/// feed starts no empty line.
std::vector<std::string_view> preview_lines(std::string_view text);
/// "{n} line{s} · {label}".
std::string lines_caption(std::size_t lines, std::string_view label);
/// "{n} row{s} will be exported".
std::string rows_caption(std::size_t rows);

/// Letters and digits of any script and "-" stay; every other character becomes "_".
std::string file_stem(std::string_view name);
/// "{folder}/{stem}_page{n}.{ext}" in `home`/Downloads when that is a directory, else in
/// `temp`.
std::string default_path(const std::optional<std::string>& home, const std::filesystem::path& temp,
    std::string_view name, std::uint32_t page_index, std::uint8_t extractor);
/// "~/rest" becomes `home`/rest when `home` is set; anything else stays as typed.
std::filesystem::path expand_home(std::string_view typed, const std::optional<std::string>& home);
/// The last normal component of the path, for messages; empty when there is none.
std::string file_name(const std::filesystem::path& path);

/// Writes the text to a temporary file beside `path` and renames it over `path`, so that a
/// failed write (a full disk, a size limit, a path that is a directory) removes the temporary
/// file and leaves what was at `path` untouched. The error is the system's description.
tarvo_base::Result<void, std::string> save_text(
    const std::filesystem::path& path, const std::string& text);

} // namespace tarvo_state::db_export
