/*
 * Turns a stored extractor index, a result grid and a typed or default path into what an export
 * needs, from menu labels to the written file. Extractor lookups clamp the index, while the option
 * checks test it against bit sets and refuse one out of range. The copied page and its row count
 * both come from page_range, so the two agree when no limit is given. Nothing is kept between
 * calls except the process-wide signal setting made by the first save.
 */
#include "tarvo-state/db_tab/db_export.hpp"

#include "tarvo-base/file_io.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"

#include <fmt/format.h>

#include <atomic>
#include <csignal>
#include <system_error>
#include <unistd.h>

namespace tarvo_state::db_export {

namespace {

    using tarvo_db::extract::Extractor;

    Extractor extractor_of(std::uint8_t index)
    {
        // An index past the end is clamped before the cast, so 14 or 200 gives extractor 13 and
        // the enum never holds a value outside the list.
        return static_cast<Extractor>(std::min<std::size_t>(index, EXTRACTOR_COUNT - 1));
    }

    // Bit i stands for extractor index i: 0x2378 has bits 3, 4, 5, 6, 8, 9 and 13 set, and 0x78
    // has bits 3 to 6. Reordering the extractors means recomputing both masks.
    constexpr std::uint32_t HEADER_SET = 0x2378;
    constexpr std::uint32_t DELIMITED_SET = 0x78;

    bool in_set(std::uint32_t set, std::uint8_t index)
    {
        // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
        // Unlike extractor_of, an index out of range is not clamped here: no option applies to it.
        return index < EXTRACTOR_COUNT && ((set >> index) & 1U) != 0;
    }

} // namespace

std::string_view extractor_label(std::uint8_t index)
{
    return tarvo_db::extract::extractor_label(extractor_of(index));
}

std::string_view extractor_extension(std::uint8_t index)
{
    return tarvo_db::extract::extractor_extension(extractor_of(index));
}

std::string_view extractor_section(std::uint8_t index)
{
    if (index <= 2)
        return "Built-in";
    if (index <= 6)
        return "Delimited";
    return "Formatted";
}

bool header_applies(std::uint8_t index)
{
    return in_set(HEADER_SET, index);
}

bool transpose_applies(std::uint8_t index)
{
    return in_set(DELIMITED_SET, index);
}

bool row_header_applies(std::uint8_t index)
{
    return in_set(DELIMITED_SET, index);
}

tarvo_db::extract::ExtractOptions effective_options(
    std::uint8_t index, bool column_header, bool row_header, bool transpose)
{
    // The order is column header, row header, transpose. With all three stored as true, index 8
    // keeps only the column header, and index 3 keeps all three.
    return { column_header && header_applies(index), row_header && row_header_applies(index),
        transpose && transpose_applies(index) };
}

namespace {

    // [start, end) of the page's rows in the grid.
    std::pair<std::size_t, std::size_t> page_range(
        const tarvo_db::Grid& grid, bool console, std::uint32_t page_index, std::uint32_t page_size)
    {
        const std::size_t rows = grid.row_count();
        if (!console)
            return { 0, rows };
        // Widened before multiplying, so a large page index does not wrap at 32 bits.
        const std::size_t start = static_cast<std::size_t>(page_index) * page_size;
        if (page_size == 0 || start >= rows)
            return { 0, 0 };
        // The last page may be short: with 250 rows, page 2 of size 100 covers [200, 250). Page 3
        // would start at 300 and was already answered as empty above.
        return { start, start + std::min<std::size_t>(page_size, rows - start) };
    }

} // namespace

tarvo_db::Grid page_grid(const tarvo_db::Grid& grid, bool console, std::uint32_t page_index,
    std::uint32_t page_size, std::size_t limit)
{
    tarvo_db::Grid out;
    out.columns = grid.columns;
    // The total stays that of the source grid, not the number of rows copied.
    out.total = grid.total;
    out.elapsed_ms = grid.elapsed_ms;
    auto [start, end] = page_range(grid, console, page_index, page_size);
    // The limit is cut to the page's length before it is added; the default SIZE_MAX added to a
    // non-zero start would wrap round.
    end = std::min(end, start + std::min(limit, end - start));
    out.values.reserve(end - start);
    for (std::size_t r = start; r < end; ++r)
        out.values.append(grid.values.row(r));
    return out;
}

std::size_t page_rows(
    const tarvo_db::Grid& grid, bool console, std::uint32_t page_index, std::uint32_t page_size)
{
    const auto [start, end] = page_range(grid, console, page_index, page_size);
    return end - start;
}

std::string summary_line(std::size_t rows, std::uint64_t total, bool where_or_order)
{
    return fmt::format("Current page: {} of {} rows{}", rows, db_tab::thousands(total),
        where_or_order ? ", with your WHERE and ORDER BY" : "");
}

std::string copied_text(std::uint64_t rows, std::string_view label)
{
    return fmt::format("Copied {} rows as {}", db_tab::thousands(rows), label);
}

std::string exported_text(std::uint64_t rows, std::string_view file_name)
{
    return fmt::format("Exported {} rows to {}", db_tab::thousands(rows), file_name);
}

std::vector<std::string_view> preview_lines(std::string_view text)
{
    // The pieces are views into the given text, which must outlive them. "a\r\n\nb" gives "a", an
    // empty line and "b".
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) {
            out.push_back(text.substr(at));
            break;
        }
        std::size_t end = lf;
        if (end > at && text[end - 1] == '\r')
            --end;
        out.push_back(text.substr(at, end - at));
        at = lf + 1;
    }
    return out;
}

std::string lines_caption(std::size_t lines, std::string_view label)
{
    return fmt::format("{} line{} \u00b7 {}", lines, lines == 1 ? "" : "s", label);
}

std::string rows_caption(std::size_t rows)
{
    return fmt::format("{} row{} will be exported", rows, rows == 1 ? "" : "s");
}

std::string file_stem(std::string_view name)
{
    std::string out;
    std::size_t at = 0;
    while (at < name.size()) {
        auto d = tarvo_base::utf8::decode(name, at);
        // A zero length would leave the position where it is, so the loop ends instead of
        // spinning.
        if (d.length == 0)
            break;
        // The replacement character becomes "_" whether it was decoded or stood in the name.
        // Slashes and dots do too, so "a/b.c" gives "a_b_c" and a name cannot add folders to the
        // path.
        if (d.code_point == U'-'
            || (d.code_point != tarvo_base::utf8::REPLACEMENT
                && tarvo_base::text::is_alphanumeric(d.code_point)))
            out.append(name.substr(at, d.length));
        else
            out += '_';
        at += d.length;
    }
    return out;
}

std::string default_path(const std::optional<std::string>& home, const std::filesystem::path& temp,
    std::string_view name, std::uint32_t page_index, std::uint8_t extractor)
{
    std::filesystem::path folder = temp;
    if (home) {
        std::error_code ec;
        auto downloads = std::filesystem::path(*home) / "Downloads";
        // The error_code overload does not throw; a folder that cannot be checked counts as no
        // directory, and the temp folder is kept.
        if (std::filesystem::is_directory(downloads, ec))
            folder = downloads;
    }
    // Pages are counted from 0 but named from 1. The sum is done in 64 bits so that the highest
    // 32-bit index does not come out as page 0.
    const auto file = fmt::format("{}_page{}.{}", file_stem(name),
        static_cast<std::uint64_t>(page_index) + 1, extractor_extension(extractor));
    return tarvo_base::utf8::to_valid((folder / file).string());
}

std::filesystem::path expand_home(std::string_view typed, const std::optional<std::string>& home)
{
    // Only a leading "~/" is expanded; "~" alone and "~name/x" stay as typed.
    if (home && typed.starts_with("~/"))
        return std::filesystem::path(*home) / std::string(typed.substr(2));
    return std::filesystem::path(std::string(typed));
}

std::string file_name(const std::filesystem::path& path)
{
    return tarvo_base::utf8::to_valid(path.filename().string());
}

tarvo_base::Result<void, std::string> save_text(
    const std::filesystem::path& path, const std::string& text)
{
    // Under a file-size limit the kernel would end the process with SIGXFSZ; ignored, the write
    // fails with EFBIG and is reported like a full disk.
    static const bool size_signal_ignored = [] {
        // Runs once, before the first write, as the initialiser of a static, which C++ guards
        // against concurrent first calls. The setting holds for the whole process.
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)size_signal_ignored;
    auto written
        = tarvo_base::file_io::write_file(path, text, tarvo_base::file_io::FileMode::Shared);
    if (!written)
        return tarvo_base::fail(written.error().text);
    return {};
}

} // namespace tarvo_state::db_export
