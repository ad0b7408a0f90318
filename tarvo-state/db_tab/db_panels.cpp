/*
 * Turns table details, query history, look settings and saved connections into plain values that a
 * view can draw, keeping no state between calls. The searches follow one recipe: the text is
 * trimmed and lower-cased once, then sought as a plain substring in lower-cased names or
 * statements, so a blank search lets everything through. Structure and history rows are positions
 * in the caller's vectors, so they hold only while those vectors stay unchanged. The full and the
 * shortened statement line share one white space loop. A look pick or a colour change works on a
 * copy and leaves storing it to the caller.
 */
#include "tarvo-state/db_tab/db_panels.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-db/quoting/quoting.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

namespace tarvo_state::db_panels {

namespace {

    // Only the haystack is lower-cased here, so the caller must pass a needle that already is. An
    // empty needle is found at position 0 and so matches any name.
    bool has(std::string_view haystack, const std::string& needle)
    {
        return tarvo_base::text::lower(haystack).find(needle) != std::string::npos;
    }

    // An empty list gives false even for an empty needle, so a key or index without columns can
    // pass only on its own name.
    bool any_has(const std::vector<std::string>& names, const std::string& needle)
    {
        return std::any_of(
            names.begin(), names.end(), [&](const std::string& n) { return has(n, needle); });
    }

} // namespace

StructureRows structure_rows(const tarvo_db::TableDetail& d, std::string_view filter)
{
    const std::string f = tarvo_base::text::lower(tarvo_base::text::trim(filter));
    StructureRows out;
    out.total = d.columns.size() + d.keys.size() + d.indexes.size();
    for (std::size_t i = 0; i < d.columns.size(); ++i) {
        const auto& c = d.columns[i];
        if (!has(c.name, f) && !has(c.type_text, f))
            continue;
        // A primary key column gives up its unique badge, so `pk` and `uq` are never both set.
        // `fk` starts false and is settled by the loop over the keys.
        ShownColumn s { i, c.primary_key, c.unique && !c.primary_key, false };
        // Keys hold column names, not positions, so the names are compared exactly, letter case
        // included. A foreign key over (a, b) marks both a and b, and a column may carry `fk`
        // beside `pk`.
        for (const auto& k : d.keys)
            if (std::holds_alternative<tarvo_db::KeyDetail::Foreign>(k.kind)
                && std::find(k.columns.begin(), k.columns.end(), c.name) != k.columns.end())
                s.fk = true;
        out.columns.push_back(s);
    }
    // One matching column is enough: the filter "user" lists a key "k1" over (id, user_id) through
    // its second column.
    for (std::size_t i = 0; i < d.keys.size(); ++i)
        if (has(d.keys[i].name, f) || any_has(d.keys[i].columns, f))
            out.keys.push_back(i);
    for (std::size_t i = 0; i < d.indexes.size(); ++i)
        if (has(d.indexes[i].name, f) || any_has(d.indexes[i].columns, f))
            out.indexes.push_back(i);
    return out;
}

CopyItems column_copy_items(std::string_view table, std::string_view column)
{
    // Label and copied text come from the same string: "orders" and "id" give "Copy orders.id" and
    // "orders.id". No identifier quoting is added.
    const std::string qualified = fmt::format("{}.{}", table, column);
    return { { "Copy name", std::string(column) }, { "Copy " + qualified, qualified } };
}

CopyItems columns_copy_items(std::string_view name, const std::vector<std::string>& columns)
{
    CopyItems out { { "Copy name", std::string(name) } };
    if (!columns.empty())
        out.emplace_back("Copy columns", fmt::format("{}", fmt::join(columns, ", ")));
    return out;
}

// The engine's whole catalogue is built first and narrowed at the end, so the cases need not know
// of the search. A new engine needs its own case here, or it gets no groups at all.
std::vector<databases::QueryGroup> query_catalogue(DbEngine e,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& tables,
    std::string_view search)
{
    using databases::group;
    std::vector<databases::QueryGroup> all;
    const std::string colour = databases::engine(e).color;
    const char* admin = "#8c98a6";
    // The Mongo statements need a collection name even before any table is loaded; without one
    // they use "t", as in db.t.stats().
    const std::string first = tables.empty() ? "t" : tables.front().first;
    switch (e) {
    case DbEngine::Postgres:
    case DbEngine::Redshift:
        all = { group("Explore", colour, databases::relational_queries(tables, e)),
            group("Admin", admin,
                { { "Table sizes",
                      "SELECT relname, n_live_tup\nFROM pg_stat_user_tables\nORDER BY n_live_tup "
                      "DESC;" },
                    { "Active connections",
                        "SELECT pid, usename, state, query\nFROM pg_stat_activity\nWHERE state <> "
                        "'idle';" },
                    { "Long-running queries",
                        "SELECT pid, now() - query_start AS runtime, query\nFROM "
                        "pg_stat_activity\nWHERE now() - query_start > interval '1 minute';" } }) };
        break;
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
        all = { group("Explore", colour, databases::relational_queries(tables, e)),
            group("Admin", admin,
                { { "Table sizes",
                      "SELECT table_name, table_rows\nFROM information_schema.tables\nWHERE "
                      "table_schema = DATABASE();" },
                    { "Process list", "SHOW FULL PROCESSLIST;" } }) };
        break;
    // Index ids 0 and 1 are a table's heap or clustered index. Without that condition the join
    // would list the same rows again for each further index.
    case DbEngine::Mssql:
        all = { group("Explore", colour, databases::relational_queries(tables, e)),
            group("Admin", admin,
                { { "Table sizes",
                      "SELECT t.name, p.rows\nFROM sys.tables t\nJOIN sys.partitions p ON "
                      "p.object_id = t.object_id AND p.index_id IN (0, 1)\nORDER BY p.rows DESC;" },
                    { "Sessions",
                        "SELECT session_id, login_name, status\nFROM sys.dm_exec_sessions\nWHERE "
                        "is_user_process = 1;" } }) };
        break;
    case DbEngine::Sqlite:
    case DbEngine::Turso:
        all = { group("Explore", colour, databases::relational_queries(tables, e)),
            group("Admin", admin,
                { { "Schema", "SELECT name, sql FROM sqlite_master WHERE type = 'table';" } }) };
        break;
    case DbEngine::Clickhouse:
        all = { group("Explore", colour, databases::relational_queries(tables, e)),
            group("Admin", admin,
                { { "Table sizes",
                      "SELECT name, total_rows\nFROM system.tables\nWHERE database = "
                      "currentDatabase()\nORDER BY total_rows DESC;" },
                    { "Running queries",
                        "SELECT query_id, user, elapsed, query\nFROM system.processes;" } }) };
        break;
    // Doubled braces are fmt's escape for a single one, so for "users" the first statement reads
    // db.users.find({}).sort({ _id: -1 }).limit(50). Text passed outside fmt::format must keep
    // single braces.
    case DbEngine::Mongo:
        all = { group("Explore", colour,
                    { { "Latest " + first,
                          fmt::format("db.{}.find({{}}).sort({{ _id: -1 }}).limit(50)", first) },
                        { "Count " + first, fmt::format("db.{}.countDocuments({{}})", first) } }),
            group(
                "Admin", admin, { { "Collection stats", fmt::format("db.{}.stats()", first) } }) };
        break;
    // One scan for each of the first three tables at most, with the name quoted for the engine.
    // With no tables the group has no queries and is dropped by the final loop. The braces give
    // `scans` its own scope, since later case labels may not jump over its initialisation.
    case DbEngine::Dynamo: {
        std::vector<std::pair<std::string, std::string>> scans;
        for (std::size_t i = 0; i < tables.size() && i < 3; ++i)
            scans.emplace_back("Scan " + tables[i].first,
                "SELECT * FROM " + tarvo_db::quoting::quote_ident(e, tables[i].first) + ";");
        all = { group("Explore", colour, scans) };
        break;
    }
    case DbEngine::Redis:
        all = { group("Explore", colour,
                    { { "All keys", "SCAN 0 MATCH * COUNT 100" }, { "Key count", "DBSIZE" } }),
            group("Admin", admin,
                { { "Memory usage", "INFO memory" }, { "Slow log", "SLOWLOG GET 10" } }) };
        break;
    case DbEngine::Influx:
        all = { group("Explore", colour,
            { { "Measurements", "SHOW MEASUREMENTS" }, { "Tag keys", "SHOW TAG KEYS" } }) };
        break;
    case DbEngine::Cloudwatch:
        all = { group("Insights", colour,
            { { "Latest errors",
                  "fields @timestamp, @message | filter @message like /ERROR/ | sort @timestamp "
                  "desc | limit 50" },
                { "Slow requests",
                    "fields @timestamp, @message | filter @duration > 1000 | limit 50" } }) };
        break;
    case DbEngine::S3:
        all = { group("Browse", colour,
            { { "Largest objects",
                  "ls --recursive --human-readable --summarize | sort -k3 -h | tail -50" },
                { "Changed today", "ls --recursive | grep $(date +%F)" } }) };
        break;
    }
    const std::string needle = tarvo_base::text::lower(tarvo_base::text::trim(search));
    std::vector<databases::QueryGroup> out;
    for (auto& g : all) {
        if (!needle.empty())
            std::erase_if(g.queries, [&](const auto& q) {
                // Title and statement are joined by one space, so a search can match across the
                // two: "sizes select" finds the entry "Table sizes" whose statement begins with
                // SELECT.
                return tarvo_base::text::lower(q.first + " " + q.second).find(needle)
                    == std::string::npos;
            });
        // Tested even when there is no search, because a group can be empty from the start.
        if (!g.queries.empty())
            out.push_back(std::move(g));
    }
    return out;
}

HistoryRows history_rows(DbEngine engine, const std::vector<HistoryRun>& runs,
    std::string_view search, std::uint8_t chip)
{
    HistoryRows out;
    out.search = tarvo_base::text::lower(tarvo_base::text::trim(search));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& r = runs[i];
        // An answer given in `matches` decides over the text found here, so it must belong to this
        // same search. With a blank search it is ignored and the run stays.
        if (!out.search.empty()
            && !r.matches.value_or(
                tarvo_base::text::lower(r.statement).find(out.search) != std::string::npos))
            continue;
        const bool read = r.read.value_or(
            databases::statement_kind(engine, r.statement) == databases::StatementKind::Read);
        // The number doubles as the chip's number and the index into `counts`. Failure is tested
        // first, so a failed SELECT counts as 3, not 1; a successful run that is not a read counts
        // as 2.
        const std::uint8_t kind = !r.ok ? 3 : read ? 1 : 2;
        // Counted before the chip is applied, so the counts do not change when another chip is
        // picked. One read, one write and one failed run under chip 3 give counts {3, 1, 1, 1} and
        // only the failed run visible.
        ++out.counts[0];
        ++out.counts[kind];
        if (chip == 0 || chip == kind)
            out.visible.push_back(i);
    }
    return out;
}

std::string history_empty(bool no_runs, const std::string& search, std::uint8_t chip)
{
    // The order of the tests picks the message: an empty history wins over a search, and a search
    // wins over the chip.
    if (no_runs)
        return "Nothing run yet.";
    if (!search.empty())
        return fmt::format("Nothing matches \u201c{}\u201d", search);
    static constexpr std::array<const char*, 4> names { "runs", "reads", "writes", "failed" };
    // A chip above 3 falls back to "runs", which also keeps the index inside the array.
    return fmt::format("No {} yet.", names[chip > 3 ? 0 : chip]);
}

namespace {

    // One line of the statement, read until it holds `bytes` bytes.
    std::string one_line_upto(std::string_view statement, std::size_t bytes)
    {
        std::string out;
        // White space is only remembered here and written before the next kept byte, so a run of
        // any length becomes one space and none is left at the end.
        bool gap = false;
        for (char c : tarvo_base::text::trim(statement)) {
            // The range covers tab, line feed, vertical tab, form feed and carriage return. Bytes
            // of multi-byte characters fall outside it and are kept as they are.
            const bool space = c == ' ' || (c >= '\t' && c <= '\r');
            if (space) {
                gap = true;
                continue;
            }
            // Tested before adding, so the result can pass the limit by one byte when a space and
            // a byte go in together. The stop may fall inside a multi-byte character, which the
            // caller has to allow for.
            if (out.size() >= bytes)
                break;
            if (gap && !out.empty())
                out += ' ';
            gap = false;
            out += c;
        }
        return out;
    }

} // namespace

std::string one_line(std::string_view statement)
{
    // The largest size works as no limit, so the whole statement is read.
    return one_line_upto(statement, std::string::npos);
}

std::string one_line_preview(std::string_view statement, std::size_t chars)
{
    // A character is at most four bytes, and one more byte finishes the last one cut.
    const std::size_t bytes
        = chars > (std::string::npos - 8) / 4 ? std::string::npos : chars * 4 + 4;
    // For 80 characters the limit is 324 bytes, while 80 characters take at most 320, so a
    // character split at the end lies past those kept. Counts too large to multiply by four switch
    // the limit off instead of wrapping round.
    return std::string(tarvo_base::text::first_chars(one_line_upto(statement, bytes), chars));
}

const char* grid_theme_label(GridTheme theme)
{
    static const char* const labels[] = { "Marro", "Midnight", "Graphite", "Paper" };
    // The labels must stand in the order of the enum's values. The remainder keeps an unexpected
    // value inside the array.
    return labels[static_cast<std::size_t>(theme) % 4];
}

const char* density_label(Density density)
{
    switch (density) {
    case Density::Compact:
        return "Compact";
    case Density::Regular:
        return "Regular";
    case Density::Roomy:
        return "Roomy";
    }
    return "Regular"; // not reached: the switch names every density
}

GridLook picked(GridLook look, const LookPick& pick)
{
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            // The branch is chosen by the type held, not by a value. The last `else` takes
            // whatever is not named above, now `FlipTypes`, so a new kind of pick needs its own
            // branch or it would flip `types`.
            if constexpr (std::is_same_v<P, GridTheme>)
                look.theme = p;
            else if constexpr (std::is_same_v<P, Density>)
                look.density = p;
            else if constexpr (std::is_same_v<P, NullDisplay>)
                look.null_as = p;
            else if constexpr (std::is_same_v<P, FlipZebra>)
                look.zebra = !look.zebra;
            else
                look.types = !look.types;
        },
        pick);
    return look;
}

ThemePreview theme_preview(GridTheme theme)
{
    switch (theme) {
    case GridTheme::Midnight:
        return { "#030507", "#1c2530", "#090d12", "#c4cad2", "#9fc4e6", "#d6dde4", "#4b5560",
            "#070a0e" };
    case GridTheme::Graphite:
        return { "#141619", "#2e333a", "#1b1e22", "#d0d3d8", "#d7c58f", "#e6e6e6", "#6b7078",
            "#17191c" };
    case GridTheme::Paper:
        return { "#fbfaf7", "#d6d1c4", "#f0eee8", "#3a3f45", "#1d4f91", "#1f2328", "#8a8478",
            "#f5f3ee" };
    // Leaves the switch for the return below, which also serves a value outside the enum. The
    // strings follow the field order of `ThemePreview`, so reordering its fields means reordering
    // all four lists.
    case GridTheme::Marro:
        break;
    }
    return { "#080c11", "#24303c", "#0e141b", "#dce3ea", "#c9d4de", "#e4e9ef", "#5f6a77",
        "#0b1016" };
}

const std::array<ColourChip, 6>& colour_chips()
{
    // Built once and kept for the whole run, so the returned reference stays valid. The dot of
    // None is null and must be tested before it is read as text.
    static const std::array<ColourChip, 6> chips { {
        { ConnColor::None, "None", nullptr },
        { ConnColor::Production, "Production", "#e0564f" },
        { ConnColor::Staging, "Staging", "#e0b552" },
        { ConnColor::Development, "Development", "#5fd0a0" },
        { ConnColor::Testing, "Testing", "#6cb6e8" },
        { ConnColor::Local, "Local", "#b48ef0" },
    } };
    return chips;
}

std::optional<Database> colour_change(
    const std::vector<Database>* saved, const tarvo_core::model::DatabaseId& id, ConnColor colour)
{
    if (!saved)
        return std::nullopt;
    for (const auto& d : *saved)
        if (d.id == id) {
            // The first record with the id settles the answer, and an unchanged colour gives the
            // same empty result as an unknown id.
            if (d.color == colour)
                return std::nullopt;
            // The whole record is copied so that its other fields survive when the caller stores
            // it; the list itself is not touched.
            Database copy = d;
            copy.color = colour;
            return copy;
        }
    return std::nullopt;
}

} // namespace tarvo_state::db_panels
