// Exporting a page: the extractor table and options, the page a console exports, the dialog's
// captions, the default path and home expansion, and saving through a temporary file on real
// files: a path that is a directory and a file-size limit (a full disk) leave the old file whole.

#include "tarvo-state/db_tab/db_export.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvo_state::db_export;
namespace fs = std::filesystem;
using tarvo_db::Grid;
using tarvo_db_core::core::Value;

namespace {

// Each row holds its own index, 0 to n - 1, so the first cell of a cut page tells at which row the
// cut began.
Grid numbers(std::size_t n)
{
    Grid g;
    g.columns = { { "n", "int4", false, true } };
    for (std::size_t i = 0; i < n; ++i)
        g.values.append({ Value::integer(static_cast<std::int64_t>(i)) });
    return g;
}

// Owns a fresh directory for one test and deletes it with its contents when the test's scope ends,
// also when a failed ASSERT returns early.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp writes the final name over the six X's in place, so the pattern has to be a
        // writable string that outlives the call.
        std::string pattern = (fs::temp_directory_path() / "torvane-export-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// A file that cannot be opened reads as an empty string, so callers compare against text that is
// not empty.
std::string read(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts files and folders directly inside the directory, without going deeper; a leftover
// temporary file therefore shows as one entry too many.
std::size_t entries(const fs::path& dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

} // namespace

TEST(DbExportExtractors, SectionsExtensionsAndTheOptionsEachTakes)
{
    EXPECT_EQ(extractor_label(3), "CSV");
    EXPECT_EQ(extractor_extension(7), "json");
    EXPECT_EQ(extractor_section(2), "Built-in");
    EXPECT_EQ(extractor_section(6), "Delimited");
    EXPECT_EQ(extractor_label(11), "SQL Insert Multirow");
    EXPECT_EQ(extractor_section(11), "Formatted");
    std::string header, delimited;
    // Character i of each string stands for extractor i, so one comparison checks the whole table,
    // and the length of the expected strings also pins EXTRACTOR_COUNT at 14.
    for (std::uint8_t i = 0; i < EXTRACTOR_COUNT; ++i) {
        header += header_applies(i) ? '1' : '0';
        // A 1 needs both options to apply; an extractor that took just one of them would read as 0
        // here.
        delimited += transpose_applies(i) && row_header_applies(i) ? '1' : '0';
    }
    EXPECT_EQ(header, "00011110110001");
    EXPECT_EQ(delimited, "00011110000000");
    // JSON keeps the stored header flag but does not use it; CSV shows it again.
    EXPECT_FALSE(effective_options(7, true, true, true).column_header);
    // The single false is the third argument and must come back as row_header, which catches a
    // swap with the transpose flag after it.
    auto csv = effective_options(3, true, false, true);
    EXPECT_TRUE(csv.column_header && csv.transpose && !csv.row_header);
}

TEST(DbExportPage, AConsoleExportsItsClientPageAndABrowseItsWholePage)
{
    const Grid g = numbers(250);
    // A first of -1 marks a page without rows, where there is no cell to read.
    struct Case {
        bool console;
        std::uint32_t page, size;
        std::size_t rows;
        std::int64_t first;
    };
    // With 250 rows, page 2 of size 100 starts at 2 * 100 = 200 and has 50 rows left, while page 3
    // would start at 300 and is empty. A size of 0 gives no rows. The browse case ignores page and
    // size and keeps its 250 rows.
    for (const auto& c : std::vector<Case> { { true, 2, 100, 50, 200 }, { true, 0, 100, 100, 0 },
             { true, 3, 100, 0, -1 }, { true, 0, 0, 0, -1 }, { false, 4, 10, 250, 0 } }) {
        const Grid page = page_grid(g, c.console, c.page, c.size);
        EXPECT_EQ(page.row_count(), c.rows);
        // The count computed without building the page must agree with the page itself.
        EXPECT_EQ(page_rows(g, c.console, c.page, c.size), c.rows);
        if (c.first >= 0) {
            EXPECT_EQ(page.values.value(0, 0), Value::integer(c.first));
        }
    }
    // The row cap applies after the page is chosen: the preview holds rows 200 to 209, not the
    // first ten of the grid.
    EXPECT_EQ(page_grid(g, true, 2, 100, PREVIEW_ROWS).row_count(), 10U);
    EXPECT_EQ(page_grid(g, true, 2, 100, PREVIEW_ROWS).values.value(0, 0), Value::integer(200));
}

TEST(DbExportCaptions, SummaryPreviewLinesAndCounts)
{
    EXPECT_EQ(summary_line(100, 12345, true),
        "Current page: 100 of 12,345 rows, with your WHERE and ORDER BY");
    EXPECT_EQ(summary_line(0, 0, false), "Current page: 0 of 0 rows");
    // One row is counted as any other number of rows.
    EXPECT_EQ(summary_line(1, 1, false), "Current page: 1 of 1 rows");
    EXPECT_EQ(copied_text(1, "CSV"), "Copied 1 rows as CSV");
    EXPECT_EQ(exported_text(1, "one.csv"), "Exported 1 rows to one.csv");
    EXPECT_EQ(exported_text(12345, "big.csv"), "Exported 12,345 rows to big.csv");
    // Both "\r\n" and "\n" end a line, an empty line in the middle is kept, and the final line
    // feed does not open another line.
    EXPECT_EQ(
        preview_lines("a\r\nb\n\nc\n"), (std::vector<std::string_view> { "a", "b", "", "c" }));
    EXPECT_EQ(preview_lines("").size(), 0U);
    // These two captions do have a singular form, unlike the copied and exported texts above.
    EXPECT_EQ(lines_caption(1, "CSV"), "1 line \u00b7 CSV");
    EXPECT_EQ(lines_caption(11, "CSV"), "11 lines \u00b7 CSV");
    EXPECT_EQ(rows_caption(1), "1 row will be exported");
    EXPECT_EQ(rows_caption(0), "0 rows will be exported");
}

TEST(DbExportPaths, DefaultPathStemAndHomeExpansion)
{
    TempDir home;
    const fs::path temp = "/var/tmp";
    // The space and the slash each become an underscore, so a table name cannot add a folder to
    // the path; the next case shows that accented letters and the hyphen stay and the dot does
    // not.
    EXPECT_EQ(file_stem("sales 2024/Q1"), "sales_2024_Q1");
    EXPECT_EQ(file_stem("Cafés-δ.x"), "Cafés-δ_x");
    EXPECT_EQ(default_path(home.path.string(), temp, "sales 2024/Q1", 0, 8),
        "/var/tmp/sales_2024_Q1_page1.md")
        << "no Downloads folder: the temporary folder";
    EXPECT_EQ(default_path(std::nullopt, temp, "x", 0, 3), "/var/tmp/x_page1.csv");
    // From here on the same home has a Downloads folder, which now wins over the temporary one.
    // The page index counts from 0, so 2 is written as page3.
    fs::create_directory(home.path / "Downloads");
    EXPECT_EQ(default_path(home.path.string(), temp, "order items", 2, 7),
        (home.path / "Downloads" / "order_items_page3.json").string());

    const std::string h = "/home/ann";
    EXPECT_EQ(expand_home("~/out.csv", h), fs::path("/home/ann/out.csv"));
    // Only a leading "~/" with a known home is expanded; a bare "~", another user's "~bob" and an
    // unknown home leave the path as typed.
    EXPECT_EQ(expand_home("~", h), fs::path("~"));
    EXPECT_EQ(expand_home("~bob/x", h), fs::path("~bob/x"));
    EXPECT_EQ(expand_home("~/x", std::nullopt), fs::path("~/x"));
    EXPECT_EQ(file_name("/a/b/orders_page1.csv"), "orders_page1.csv");
    EXPECT_EQ(file_name("/home/ann/"), "");
}

TEST(DbExportSave, ReplacesAFileAndLeavesItWholeWhenTheWriteFails)
{
    TempDir dir;
    const fs::path target = dir.path / "page.csv";
    // The unnamed stream is closed at the end of this statement, so the old contents are on disk
    // before the save starts.
    std::ofstream(target) << "old contents\n";
    ASSERT_TRUE(save_text(target, "new contents").has_value());
    EXPECT_EQ(read(target), "new contents");
    EXPECT_EQ(entries(dir.path), 1U) << "no temporary file is left";

    // The folder stays for the rest of the test and is the second entry that the child process
    // counts below.
    fs::create_directory(dir.path / "folder");
    auto to_folder = save_text(dir.path / "folder", "x");
    ASSERT_FALSE(to_folder.has_value());
    EXPECT_NE(to_folder.error().find("directory"), std::string::npos) << to_folder.error();
    EXPECT_TRUE(fs::is_directory(dir.path / "folder"));
    EXPECT_FALSE(save_text(dir.path / "missing" / "x.csv", "x").has_value());

    // A full disk, made by a file-size limit in a child process: the write fails with the
    // system's text, and the old file and the folder are as they were.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit would bind the whole test program, so only a forked child lowers it. The child
    // reports through its exit code, because expectations recorded there would not reach the
    // parent.
    if (child == 0) {
        // Both the soft and the hard limit are 4096 bytes, far below the 1,048,576 bytes saved
        // next.
        rlimit limit { 4096, 4096 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto big = save_text(target, std::string(1 << 20, 'x'));
        // Two entries are page.csv and folder; a third would be a temporary file left by this save
        // or by the failed ones before it.
        const bool whole = read(target) == "new contents" && entries(dir.path) == 2;
        // The child leaves by _exit, which runs no destructors, so the directory is still there
        // for the parent's last check.
        const bool reported = !big && big.error().find("too large") != std::string::npos;
        ::_exit(whole && reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Going over the size limit raises SIGXFSZ, which by default kills the process; a normal exit
    // shows that the save got an error back instead.
    ASSERT_TRUE(WIFEXITED(status)) << "the size limit ended the process";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write left the old file whole and said why";
    EXPECT_EQ(read(target), "new contents");
}
