/*
 * Turns a search term and its options into SQL conditions, runs them table by table and picks the
 * matching cells out of the returned rows. searchable copies the covered columns and key names out
 * of the loaded details. plan makes one predicate per column from them, which preview_lines and
 * console_text turn into text, while run_search builds one joined condition per table and sends it
 * through the session. The server decides which rows come back; grid_hits then decides which of
 * their cells count as hits. status_line and highlight format finished results.
 */
#include "tarvo-state/db_tab/db_fts.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-db/fts/fts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

namespace tarvo_state::db_fts {

namespace {

    // The two enums are matched by number, not by name, so a new or renumbered mode has to be
    // changed in both at once.
    tarvo_db::fts::MatchMode match_mode(FtsMode mode)
    {
        return static_cast<tarvo_db::fts::MatchMode>(static_cast<std::uint8_t>(mode));
    }

    // Entries are filled by position: name, textual, type_text must follow the field order of
    // SearchColumn.
    std::vector<tarvo_db::fts::SearchColumn> search_columns(
        const std::vector<ColumnDetail>& columns)
    {
        std::vector<tarvo_db::fts::SearchColumn> out;
        out.reserve(columns.size());
        for (const auto& c : columns)
            out.push_back({ c.name, c.textual, c.type_text });
        return out;
    }

    // Relies on the order of DbEngine: an engine declared up to and including Turso counts as SQL,
    // so the place of a new engine in that enum decides whether run_search queries it.
    bool sql_engine(DbEngine engine)
    {
        return static_cast<std::uint8_t>(engine) <= static_cast<std::uint8_t>(DbEngine::Turso);
    }

    // A UTF-8 continuation byte has the form 10xxxxxx, so a byte with other top bits starts a
    // character. Both ends of the string count as boundaries, an offset past the end does not. In
    // "é" (C3 A9) offsets 0 and 2 are boundaries and 1 is not.
    bool boundary(std::string_view s, std::size_t at)
    {
        return at == 0 || at == s.size()
            || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
    }

    // A count of 1 gives the bare word; other counts, 0 included, get the suffix: "0 matches", "1
    // match".
    std::string plural(std::size_t n, const char* word, const char* suffix)
    {
        return fmt::format("{} {}{}", n, word, n == 1 ? "" : suffix);
    }

} // namespace

const char* mode_label(FtsMode mode)
{
    switch (mode) {
    case FtsMode::Contains:
        return "Contains";
    case FtsMode::ExactMatch:
        return "Exact match";
    case FtsMode::StartsWith:
        return "Starts with";
    case FtsMode::EndsWith:
        return "Ends with";
    }
    // Reached only by a value outside the four enumerators, which a cast from a number can
    // produce.
    return "Contains";
}

std::uint32_t parse_limit(std::string_view text)
{
    std::string_view t = tarvo_base::text::trim(text);
    // from_chars takes no leading plus, so one is dropped here. A second one fails the digit
    // check: "++5" gives 10.
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    // The empty text needs its own test, because all_of is true for an empty range.
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 10;
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // With digits only, overflow is the one failure left: 4294967296 gives 10, while 4294967295
    // still parses and is clamped to 100.
    if (ec != std::errc() || end != t.data() + t.size())
        return 10;
    return std::clamp<std::uint32_t>(v, 1, 100);
}

std::size_t FtsRun::total_hits() const
{
    std::size_t n = 0;
    for (const auto& t : tables)
        if (!t.error)
            n += t.hits.size();
    return n;
}

// The pointers lead into details and hold only as long as its entries stay unchanged; searchable
// copies what it keeps.
std::vector<const ColumnDetail*> columns(
    const DetailMap& details, std::string_view table, bool all_columns)
{
    std::vector<const ColumnDetail*> out;
    const auto it = details.find(table);
    if (it == details.end())
        return out;
    for (const auto& c : it->second.columns)
        if (all_columns || c.textual)
            out.push_back(&c);
    return out;
}

std::vector<FtsWorkTable> searchable(const std::vector<ObjectSummary>& objects,
    const DetailMap& details, const std::set<std::string, std::less<>>& excluded, bool all_columns)
{
    std::vector<FtsWorkTable> out;
    for (const auto& o : objects) {
        if (excluded.contains(o.name))
            continue;
        auto cols = columns(details, o.name, all_columns);
        // This test also covers the lookup below: a non-empty list proves that details has an
        // entry for the name, so the result of find may be dereferenced.
        if (cols.empty())
            continue;
        FtsWorkTable t { o, {}, {} };
        for (const auto* c : cols)
            t.columns.push_back(*c);
        // Keys come from the full column list, not from cols: a numeric key may not be a searched
        // column, yet grid_hits needs its name to label rows.
        for (const auto& c : details.find(o.name)->second.columns)
            if (c.primary_key)
                t.keys.push_back(c.name);
        out.push_back(std::move(t));
    }
    return out;
}

// plan passes one column at a time to get separate conditions; run_search passes all columns of a
// table and gets one joined condition.
std::optional<std::string> predicate(DbEngine engine, const std::vector<ColumnDetail>& columns,
    const std::string& term, const FtsOptions& options)
{
    return tarvo_db::fts::fts_predicate(
        engine, search_columns(columns), term, match_mode(options.mode), options.match_case);
}

std::vector<Planned> plan(DbEngine engine, const std::vector<ObjectSummary>& objects,
    const DetailMap& details, const std::set<std::string, std::less<>>& excluded, std::string term,
    const FtsOptions& options)
{
    // An empty term would yield no predicates and so an empty plan; the ellipsis keeps the shape
    // of the statements visible.
    if (term.empty())
        term = "\u2026";
    std::vector<Planned> out;
    for (auto& table : searchable(objects, details, excluded, options.all_columns)) {
        Planned p { std::move(table.object), {} };
        // Columns without a predicate are skipped, and a table left with none is dropped below.
        // The printing functions rely on this: they write WHERE for the first predicate without
        // checking that there is one.
        for (const auto& c : table.columns)
            if (auto one = predicate(engine, { c }, term, options))
                p.predicates.push_back(std::move(*one));
        if (!p.predicates.empty())
            out.push_back(std::move(p));
    }
    return out;
}

std::optional<std::string> cell_text(const tarvo_db::Cell& cell)
{
    switch (cell.kind) {
    case tarvo_db::Cell::Kind::Null:
        return std::nullopt;
    case tarvo_db::Cell::Kind::Bool:
        return std::string(cell.flag ? "true" : "false");
    // Numbers are searched by the text the grid holds for them, not by value.
    case tarvo_db::Cell::Kind::Number:
    case tarvo_db::Cell::Kind::Text:
        break;
    }
    return cell.text;
}

// An empty term matches every value in the modes other than ExactMatch, where it matches only an
// empty value.
bool matches(std::string_view value, std::string_view term, FtsMode mode, bool match_case)
{
    std::string v(value), t(term);
    if (!match_case) {
        v = tarvo_base::text::lower(v);
        t = tarvo_base::text::lower(t);
    }
    switch (mode) {
    case FtsMode::ExactMatch:
        return v == t;
    case FtsMode::StartsWith:
        return v.starts_with(t);
    case FtsMode::EndsWith:
        return v.ends_with(t);
    case FtsMode::Contains:
        break;
    }
    return v.find(t) != std::string::npos;
}

// The condition joins columns with OR, so a returned row need not match in each of them and the
// cells are tested one by one. Searching "ann" without match case in a row with id 7, name "Anna"
// and city "Rome" gives one hit: row "7", column "name", value "Anna".
std::vector<FtsHit> grid_hits(const tarvo_db::Grid& grid, const FtsWorkTable& table,
    const std::string& term, const FtsOptions& options)
{
    std::vector<std::size_t> hit_columns;
    std::optional<std::size_t> key;
    for (std::size_t c = 0; c < grid.columns.size(); ++c) {
        const auto& name = grid.columns[c].name;
        if (std::ranges::any_of(table.columns, [&](const auto& s) { return s.name == name; }))
            hit_columns.push_back(c);
        // The first match in grid order wins, so with a key of several columns a single part
        // labels the row.
        if (!key && std::ranges::find(table.keys, name) != table.keys.end())
            key = c;
    }
    if (!key)
        for (std::size_t c = 0; c < grid.columns.size() && !key; ++c)
            if (grid.columns[c].key)
                key = c;
    std::vector<FtsHit> out;
    for (std::size_t r = 0; r < grid.row_count(); ++r) {
        // A row may hold fewer cells than the grid has columns, so its own width limits what is
        // read. The row number stays as the label when the key cell is missing or NULL.
        const std::size_t width = grid.values.row_size(r);
        std::string label = std::to_string(r + 1);
        if (key && *key < width)
            if (auto k = cell_text(grid.cell(r, *key)))
                label = std::move(*k);
        for (std::size_t c : hit_columns) {
            if (c >= width)
                continue;
            auto text = cell_text(grid.cell(r, c));
            if (text && matches(*text, term, options.mode, options.match_case))
                out.push_back({ label, grid.columns[c].name, std::move(*text) });
        }
    }
    return out;
}

std::pair<std::vector<FtsTable>, std::uint64_t> run_search(
    tarvo_db::DbSession& session, const FtsWork& work, const std::atomic<bool>* stop)
{
    const auto started = std::chrono::steady_clock::now();
    std::vector<FtsTable> out;
    // Two engines are in play: work.engine shapes the predicate kept in the result, while the
    // session's engine shapes the statement that runs and decides whether one can run at all.
    const DbEngine engine = session.engine();
    for (const auto& table : work.tables) {
        // The flag is read between tables only, not while a statement is under way.
        if (stop && stop->load())
            break;
        FtsTable t { table.object, {}, {}, {}, 0 };
        t.predicate = predicate(work.engine, table.columns, work.term, work.options).value_or("");
        if (!sql_engine(engine)) {
            t.error = "Full-text search needs an SQL engine";
            out.push_back(std::move(t));
            continue;
        }
        const auto where = predicate(engine, table.columns, work.term, work.options);
        // Without a condition no statement is sent: the table is listed with no hits and no error
        // instead of being read unfiltered.
        if (!where) {
            out.push_back(std::move(t));
            continue;
        }
        const std::uint32_t limit = std::max<std::uint32_t>(work.options.limit, 1);
        const auto statement = tarvo_db::fts::fts_statement(engine, table.object, *where, limit);
        // The limit counts rows, not hits: with a limit of 10 and two matching columns in each
        // row, 20 hits come back. A failure is stored with its table and the loop goes on.
        auto result = session.read_impl(statement, limit);
        if (!result)
            t.error = result.error();
        else if (result->grid) {
            t.hits = grid_hits(*result->grid, table, work.term, work.options);
            t.rows = result->grid->row_count();
        }
        out.push_back(std::move(t));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started)
                        .count();
    // steady_clock does not run backwards; the test for a negative value only guards the cast to
    // unsigned.
    return { std::move(out), ms < 0 ? 0 : static_cast<std::uint64_t>(ms) };
}

std::string match_count(std::size_t hits)
{
    return plural(hits, "match", "es");
}

// A run that is passed wins over both flags, so the caller must pass null to show progress.
// Without a run, searching is reported before loading.
std::string status_line(
    const FtsRun* run, bool running, bool loading, std::size_t loaded, std::size_t total)
{
    if (!run) {
        if (running)
            return "Searching\u2026";
        if (!loading)
            return "Preview of the queries that will run";
        return fmt::format("Reading columns \u00b7 {} of {} tables", loaded, total);
    }
    // With three tables, one failed and one holding 2 matches, the line starts "2 matches in 1 of
    // 3 tables".
    const std::size_t with_hits = std::ranges::count_if(
        run->tables, [](const FtsTable& t) { return !t.error && !t.hits.empty(); });
    // A table whose search failed counts among the tables searched; the results name its error.
    return fmt::format("{} in {} of {} tables \u00b7 {} ms", match_count(run->total_hits()),
        with_hits, run->tables.size(), run->elapsed_ms);
}

// The match is looked up in lower-cased copies but cut out of the original value, so the offsets
// must mean the same place in both.
std::optional<Highlight> highlight(std::string_view value, std::string_view term, bool match_case)
{
    // find reports an empty term at offset 0, which would give an empty match.
    if (term.empty())
        return std::nullopt;
    std::string v(value), t(term);
    if (!match_case) {
        v = tarvo_base::text::lower(v);
        t = tarvo_base::text::lower(t);
    }
    const std::size_t s = v.find(t);
    if (s == std::string::npos)
        return std::nullopt;
    const std::size_t e = s + t.size();
    // If lowering changes the byte length of a character, the offsets can leave the value or land
    // inside a character; such a match is refused, so no part is cut through a character.
    if (e > value.size() || !boundary(value, s) || !boundary(value, e))
        return std::nullopt;
    Highlight h;
    // Up to 30 bytes before the match are kept whole; from 31 on, roughly the last 24 remain. For
    // s = 40 the cut starts at 16 and moves left while it stands inside a character, so slightly
    // more than 24 bytes may be kept.
    if (s < 31) {
        h.before = std::string(value.substr(0, s));
    } else {
        std::size_t from = s - 24;
        while (from > 0 && !boundary(value, from))
            --from;
        h.before = (from == 0 ? "" : "\u2026") + std::string(value.substr(from, s - from));
    }
    h.match = std::string(value.substr(s, e - s));
    h.after = std::string(value.substr(e));
    return h;
}

std::vector<std::string> preview_lines(
    DbEngine engine, const std::vector<Planned>& plan, const FtsOptions& options)
{
    std::vector<std::string> lines;
    lines.push_back(fmt::format("-- {}, {}", plural(plan.size(), "table", "s"),
        options.all_columns ? "all columns" : "text columns only"));
    // SQL Server takes the row limit as TOP after SELECT, the other engines as a closing LIMIT
    // line. The semicolon therefore goes on the last predicate in the first case and on the LIMIT
    // line in the second.
    const bool mssql = engine == DbEngine::Mssql;
    for (const auto& p : plan) {
        lines.emplace_back();
        lines.push_back(mssql ? fmt::format("SELECT TOP {} t.*", options.limit) : "SELECT t.*");
        const bool schema = p.object.schema && !p.object.schema->empty();
        lines.push_back(fmt::format(
            "FROM {} t", schema ? *p.object.schema + "." + p.object.name : p.object.name));
        for (std::size_t i = 0; i < p.predicates.size(); ++i)
            lines.push_back(fmt::format("{} {}", i == 0 ? "WHERE" : "OR", p.predicates[i]));
        if (mssql)
            lines.back() += ";";
        else
            lines.push_back(fmt::format("LIMIT {};", options.limit));
    }
    return lines;
}

// Predicates are joined with OR here, then passed to the same fts_statement that run_search uses.
std::string console_text(
    DbEngine engine, const std::vector<Planned>& plan, const FtsOptions& options)
{
    std::string out;
    for (const auto& p : plan) {
        std::string where;
        for (const auto& one : p.predicates)
            where += (where.empty() ? "" : " OR ") + one;
        out += (out.empty() ? "" : "\n\n")
            + tarvo_db::fts::fts_statement(engine, p.object, where, options.limit) + ";";
    }
    return out;
}

std::uint64_t next_load_serial()
{
    // Initialised once, on the first call. fetch_add returns the value before the increment, so
    // two threads calling together get different numbers.
    static std::atomic<std::uint64_t> next { 1 };
    return next.fetch_add(1);
}

// Every object gets a row, even one with no column to search, which shows "0" and which searchable
// would leave out.
std::vector<FtsTableRow> table_rows(const std::vector<ObjectSummary>& objects,
    const DetailMap& details, const std::set<std::string, std::less<>>& excluded, bool all_columns,
    bool loading)
{
    std::vector<FtsTableRow> out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        out.push_back({ o.name,
            loading ? std::string("\u2026")
                    : std::to_string(columns(details, o.name, all_columns).size()),
            !excluded.contains(o.name) });
    return out;
}

void flip_all(
    std::set<std::string, std::less<>>& excluded, const std::vector<ObjectSummary>& objects)
{
    // The set holds the unticked names, so empty means all are ticked. A single name in it, even
    // one that objects does not list, makes this call tick everything.
    if (!excluded.empty()) {
        excluded.clear();
        return;
    }
    for (const auto& o : objects)
        excluded.insert(o.name);
}

float load_fraction(std::size_t loaded, std::size_t total)
{
    // Avoids 0 / 0, which is NaN in floating point.
    if (total == 0)
        return 0.0F;
    return static_cast<float>(std::min(loaded, total)) / static_cast<float>(total);
}

} // namespace tarvo_state::db_fts
