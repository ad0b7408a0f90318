/*
 * Computes what a database tab shows and how its small pieces of state change, from the arguments
 * alone. Nothing is kept here between calls: the functions that change state write into the
 * caller's expansion set, selection, list cursor or list of missing names. Text positions come in
 * as byte offsets into UTF-8 and go out as lines and character columns, which is why the geometry
 * and completion functions share the byte helpers at the top. For completion, table_items or
 * column_items gather offers, completion_list places them in the text, compare_lists weighs the
 * result against the stored list, and matched_prefix finds the part of a label to mark.
 */
#include "tarvo-state/db_tab/db_tab.hpp"

#include "db/core/core/error.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-db/ops/browse.hpp"
#include "tarvo-db/syntax/sql_complete.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tarvo_state::db_tab {

namespace {

    // True when a cut at byte i splits no UTF-8 character: continuation bytes have the form
    // 10xxxxxx, so any other byte starts a character. The end of the text is a boundary too; an
    // offset past it is not, so a true answer also means that substr accepts i.
    bool char_boundary(std::string_view s, std::size_t i)
    {
        return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
    }

    // Counts characters by skipping continuation bytes: "né" is three bytes but two code points.
    // Columns and widths use this count, while offsets stay in bytes.
    std::size_t code_points(std::string_view s)
    {
        std::size_t n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80;
        return n;
    }

    std::size_t newlines(std::string_view s)
    {
        return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
    }

    // Names that contain the lower-cased word keep their order; those that start with it first.
    template <class T, class Label>
    void starters_first(std::vector<T>& items, const std::string& lw, Label label)
    {
        // The comparison puts a first only when a alone is a starter; two starters or two
        // non-starters compare as equal, and the stable sort then keeps their given order. For
        // "or", the list "vendor, orders, origin" becomes "orders, origin, vendor".
        std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
            const bool as = tarvo_base::text::lower(label(a)).starts_with(lw);
            const bool bs = tarvo_base::text::lower(label(b)).starts_with(lw);
            return as && !bs;
        });
    }

} // namespace

std::string database_label(const Database& db)
{
    // The database the entry opens: a blank PostgreSQL one is the server's own.
    if (std::string name = tarvo_db::drivers::database_name(db); !name.empty())
        return name;
    for (const std::string* s : { &db.bucket, &db.log_group })
        if (!s->empty())
            return *s;
    // "/data/shop.db" gives "shop.db"; a path without a slash is used whole.
    if (!db.file.empty()) {
        auto slash = db.file.rfind('/');
        return slash == std::string::npos ? db.file : db.file.substr(slash + 1);
    }
    return databases::engine(db.engine).name;
}

std::string tree_root_word(DbEngine engine)
{
    switch (engine) {
    case DbEngine::Mongo:
        return "collections";
    case DbEngine::Redis:
        return "keyspaces";
    case DbEngine::Influx:
        return "measurements";
    case DbEngine::Cloudwatch:
        return "log groups";
    // The engines are listed in place of a default label, so that a compiler's switch warning can
    // point here when an engine is added. The return after the switch covers a value outside the
    // enumerators.
    case DbEngine::Postgres:
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
    case DbEngine::Mssql:
    case DbEngine::Sqlite:
    case DbEngine::Redshift:
    case DbEngine::Clickhouse:
    case DbEngine::Turso:
    case DbEngine::Dynamo:
    case DbEngine::S3:
        return "tables";
    }
    return "tables";
}

std::string connection_line(DbEngine engine, const std::optional<std::string>& via_host)
{
    const auto& row = databases::engine(engine);
    // The host is named only for engines whose access is Host or File; with any other access the
    // line reads "direct" even when via_host is set.
    const bool hosted
        = row.access == databases::Access::Host || row.access == databases::Access::File;
    if (via_host && hosted)
        return fmt::format("{} \u00b7 via {}", row.cli, *via_host);
    return fmt::format("{} \u00b7 direct", row.cli);
}

std::string console_title(std::uint32_t n)
{
    // Both 0 and 1 give the unnumbered title, so the first number shown is 2.
    return n <= 1 ? std::string("console") : fmt::format("console_{}", n);
}

std::string console_template(DbEngine engine, const std::optional<std::string>& first_object,
    const std::optional<std::string>& first_column,
    const std::function<std::string(std::string_view)>& quote)
{
    // A name goes in unchanged when it is a plain identifier, else quoted the dialect's way, so
    // that no name adds text of its own to the statement.
    auto name_of = [&](const std::optional<std::string>& n, std::string_view fallback) {
        if (!n)
            return std::string(fallback);
        // console_name serves as the test here: a name it returns unchanged goes in bare, any
        // other goes through quote. The fallback word for a missing name is not quoted.
        return databases::console_name(*n) == *n ? *n : quote(*n);
    };
    switch (engine) {
    case DbEngine::Mongo: {
        // MongoDB does not use name_of, because a name that needs quoting also changes the shape
        // of the call: it becomes an argument of getCollection instead of a member of db. The
        // doubled braces are fmt's escape for a literal "{}".
        const std::string name = first_object.value_or("table_name");
        if (databases::console_name(name) == name)
            return fmt::format("db.{}.find({{}}).limit(50)", name);
        return fmt::format("db.getCollection({}).find({{}}).limit(50)", quote(name));
    }
    case DbEngine::Redis:
        return "SCAN 0 MATCH * COUNT 50";
    case DbEngine::Cloudwatch:
        return "fields @timestamp, @message | sort @timestamp desc | limit 50";
    case DbEngine::Postgres:
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
    case DbEngine::Mssql:
    case DbEngine::Sqlite:
    case DbEngine::Redshift:
    case DbEngine::Clickhouse:
    case DbEngine::Turso:
    case DbEngine::Dynamo:
    case DbEngine::Influx:
    case DbEngine::S3:
        break;
    }
    // The engines that left the switch by break are split here: one without SQL starts with an
    // empty console.
    if (!databases::is_sql(engine))
        return {};
    const auto table = name_of(first_object, "table_name");
    const auto column = name_of(first_column, "id");
    // T-SQL has no LIMIT; DynamoDB's PartiQL has none either (the run's row limit bounds it).
    if (engine == DbEngine::Mssql)
        return fmt::format("SELECT TOP 50 * FROM {}\nWHERE {} > 0;", table, column);
    if (engine == DbEngine::Dynamo)
        return fmt::format("SELECT * FROM {}\nWHERE {} > 0", table, column);
    return fmt::format("SELECT * FROM {}\nWHERE {} > 0\nLIMIT 50;", table, column);
}

std::uint32_t clamp_page_size(std::uint32_t size)
{
    return std::clamp<std::uint32_t>(size, 1, 100000);
}

std::optional<std::uint32_t> parse_page_size(std::string_view answer)
{
    // Commas go before the sign and the digits are looked at, so "1,000" reads as 1000. An answer
    // that is blank or holds just "+" leaves no digits and is refused.
    std::string digits;
    for (char c : tarvo_base::text::trim(answer))
        if (c != ',')
            digits += c;
    std::string_view d = digits;
    if (d.starts_with('+'))
        d.remove_prefix(1);
    if (d.empty())
        return std::nullopt;
    // Read as an unsigned 32-bit number: leading zeros are allowed, a value past 2^32 is refused.
    std::uint64_t n = 0;
    for (char c : d) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so n is at most 2^32 - 1 before the next multiplication by
        // ten. The 64-bit sum therefore cannot overflow, however long the answer is.
        if (n > 0xFFFF'FFFFu)
            return std::nullopt;
    }
    // Out-of-range answers are refused, not clamped as in clamp_page_size: 0 and 100001 give no
    // size.
    if (n < 1 || n > 100000)
        return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

std::string run_label(
    std::string_view statement, const std::vector<std::string>& known, std::size_t runs_so_far)
{
    // A known table wins over the first word, so the words are split only when the statement names
    // none.
    auto tables = tarvo_db::sql_complete::statement_tables(statement, known);
    if (!tables.empty())
        return tables.front();
    auto trimmed = tarvo_base::text::trim(statement);
    auto words = tarvo_base::text::split_code_points(trimmed, &tarvo_base::text::is_white_space);
    // Empty pieces are skipped, and the first piece with text returns on either path below. The
    // numbered label is thus reached only by a blank statement.
    for (auto w : words) {
        if (w.empty())
            continue;
        // Without a parenthesis find gives npos and the head is the whole word. "COUNT(*)" has the
        // head "COUNT" and becomes "count"; "db.orders.insertOne({" has dots in its head, so it is
        // cut at the parenthesis but keeps its case. A word that begins with "(" has an empty head
        // and is used whole.
        const auto head = w.substr(0, w.find('('));
        const bool plain = !head.empty() && std::all_of(head.begin(), head.end(), [](char c) {
            return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
        if (plain)
            return tarvo_base::text::lower(head);
        return std::string(head.empty() ? w : head);
    }
    return fmt::format("statement {}", runs_so_far + 1);
}

std::uint64_t line_of(std::string_view text, std::size_t offset)
{
    return 1 + newlines(text.substr(0, std::min(offset, text.size())));
}

Summary summarise(const std::vector<RunFacts>& runs)
{
    // An unanswered run also has ok unset or set as its maker left it, so it is excluded by its
    // own flag. In a list of several runs both failed and unknown can be true.
    const bool failed = std::any_of(
        runs.begin(), runs.end(), [](const RunFacts& r) { return !r.ok && !r.unanswered; });
    const bool unknown
        = std::any_of(runs.begin(), runs.end(), [](const RunFacts& r) { return r.unanswered; });
    const std::string unanswered(tarvo_db_core::core::unanswered_text);
    if (runs.size() == 1)
        return { unknown ? unanswered : runs.front().message, failed, unknown };
    std::uint64_t ms = 0;
    for (const auto& r : runs)
        ms += r.elapsed_ms;
    // When both flags are set the text tells of the failure, yet both flags are returned, so a
    // caller can still see that an outcome is unknown. An empty list also comes here and reads "0
    // statements" with 0 ms.
    return { fmt::format("{} statements \u00b7 {} ms{}", runs.size(), ms,
                 failed        ? " \u00b7 stopped at a failure"
                     : unknown ? " \u00b7 " + unanswered
                               : ""),
        failed, unknown };
}

std::string running_text(std::size_t runs_done, std::size_t queued)
{
    // The total is the runs done, the one in progress and those queued: 2 done and 3 queued read
    // "Running 3 of 6".
    return fmt::format("Running {} of {}\u2026", runs_done + 1, runs_done + 1 + queued);
}

std::string console_hint(std::size_t targets)
{
    if (targets >= 2)
        return fmt::format(
            "{} statements picked \u00b7 {} runs them in order", targets, "Ctrl+\u21b5");
    return "Run a statement with Ctrl+\u21b5";
}

std::string run_button_label(bool running, std::size_t targets)
{
    if (running)
        return "Running\u2026";
    if (targets >= 2)
        return fmt::format("Run {}", targets);
    return "Run";
}

std::string pending_text(std::size_t n)
{
    return fmt::format("{} pending change{}", n, n == 1 ? "" : "s");
}

BrowseFields browse_fields(DbEngine engine, std::string_view first_column)
{
    using tarvo_db::ops::Objects;
    const std::string order = "column [desc], press \u21b5";
    // The kind of object an engine browses picks the texts. Keys and buckets get an empty order
    // placeholder, and measurements offer time as the order column.
    switch (tarvo_db::ops::objects_of(engine)) {
    case Objects::Rows:
        // The example uses the table's own first column when one is known, else "id".
        return { fmt::format("{} > 100 and status = 'paid', press \u21b5",
                     first_column.empty() ? "id" : first_column),
            order };
    case Objects::Documents:
        // A log group's events are filtered by a CloudWatch filter pattern, not by fields.
        if (engine == DbEngine::Cloudwatch)
            return { "{ \"filter_pattern\": \"ERROR\" }, press \u21b5", order };
        return { "{ \"status\": \"paid\" }, press \u21b5", order };
    case Objects::Keys:
        return { "user:*, press \u21b5", {} };
    case Objects::Measurements:
        return { "time > now() - 1h, press \u21b5", "time [desc], press \u21b5" };
    case Objects::Buckets:
        return { "photos/2024/, press \u21b5", {} };
    }
    return { {}, order };
}

bool rows_editable(DbEngine engine)
{
    return tarvo_db::ops::objects_of(engine) == tarvo_db::ops::Objects::Rows;
}

std::string rows_text(std::uint64_t n)
{
    return fmt::format("{} {}", thousands(n), n == 1 ? "row" : "rows");
}

std::string result_status(std::uint64_t rows, std::uint64_t ms)
{
    return fmt::format("{} \u00b7 {} ms", rows_text(rows), ms);
}

bool changes_schema(std::string_view statement)
{
    std::string_view s = statement;
    // Each pass trims blanks and removes one leading comment, so any mix of the two is peeled off
    // before the first word is read. A comment without an end leaves an empty view, which ends the
    // loop on the next pass and gives false.
    for (;;) {
        s = tarvo_base::text::trim(s);
        if (s.starts_with("--")) {
            const auto nl = s.find('\n');
            s = nl == std::string_view::npos ? std::string_view {} : s.substr(nl + 1);
        } else if (s.starts_with("/*")) {
            const auto end = s.find("*/", 2);
            s = end == std::string_view::npos ? std::string_view {} : s.substr(end + 2);
        } else {
            break;
        }
    }
    // The run of letters is compared whole, so "created" does not count as "create". Only the
    // first word of the text decides; a later statement in the same text is not looked at.
    std::size_t n = 0;
    while (n < s.size() && ((s[n] >= 'a' && s[n] <= 'z') || (s[n] >= 'A' && s[n] <= 'Z')))
        ++n;
    const auto word = s.substr(0, n);
    for (std::string_view k : { "create", "drop", "alter", "rename" })
        if (tarvo_base::text::iequals_ascii(word, k))
            return true;
    return false;
}

bool changes_tree(DbEngine engine, std::string_view statement)
{
    // Relational engines and InfluxDB are judged by the first word, Redis and MongoDB by
    // statement_kind. For other engines the answer is false whatever the statement does.
    if (databases::engine(engine).category == databases::Category::Relational
        || engine == DbEngine::Influx)
        return changes_schema(statement);
    if (engine == DbEngine::Redis || engine == DbEngine::Mongo)
        return databases::statement_kind(engine, statement) == databases::StatementKind::Write;
    return false;
}

std::pair<std::string, std::uint64_t> failed_statement(
    std::string_view run_text, std::size_t start, std::size_t end)
{
    // The order check comes first, so end - start cannot wrap around, and both ends must fall
    // between characters for the slice to be valid UTF-8.
    const bool fits = start <= end && end <= run_text.size() && char_boundary(run_text, start)
        && char_boundary(run_text, end);
    std::string statement
        = fits ? std::string(tarvo_base::text::trim(run_text.substr(start, end - start))) : "";
    // The line needs only a usable start: a bad end empties the statement but keeps its line.
    const bool start_ok = start <= run_text.size() && char_boundary(run_text, start);
    return { std::move(statement), start_ok ? line_of(run_text, start) : 1 };
}

// Finds the lines of both ends, then measures the width over whole lines; a statement within one
// line is measured again from its own characters. The results count characters, not bytes.
StatementBox statement_box(std::string_view text, std::size_t start, std::size_t end)
{
    auto line_at = [&](std::size_t offset) {
        offset = std::min(offset, text.size());
        if (!char_boundary(text, offset))
            offset = 0;
        return newlines(text.substr(0, offset));
    };
    StatementBox box;
    box.first = line_at(start);
    // Keeps last from falling before first when the end lies before the start.
    box.last = std::max(box.first, line_at(end));
    std::size_t line = 0, from = 0, widest = 1;
    // Walks the lines from the top of the text and stops after the last boxed one. The test is
    // from <= size, not <, so the empty line after a final line feed is visited too.
    while (from <= text.size() && line <= box.last) {
        auto nl = text.find('\n', from);
        std::size_t to = nl == std::string_view::npos ? text.size() : nl;
        if (line >= box.first)
            widest = std::max(widest, code_points(text.substr(from, to - from)));
        if (nl == std::string_view::npos)
            break;
        from = nl + 1;
        ++line;
    }
    box.columns = widest;
    if (box.first == box.last) {
        // One line: from the statement's first character to its last (trailing blanks aside).
        start = std::min(start, text.size());
        // With start already limited to the size, the range for end is valid and end - start
        // cannot be negative.
        end = std::clamp(end, start, text.size());
        // The box then keeps left at 0 and the width of the whole line.
        if (!char_boundary(text, start) || !char_boundary(text, end))
            return box;
        // Looks for the line feed before start, not at it. Offset 0 needs its own case, since
        // start - 1 would wrap and search the whole text from its end.
        const std::size_t nl = start == 0 ? std::string_view::npos : text.rfind('\n', start - 1);
        const std::size_t line_from = nl == std::string_view::npos ? 0 : nl + 1;
        auto body = text.substr(start, end - start);
        while (!body.empty()
            && (body.back() == ' ' || body.back() == '\t' || body.back() == '\n'
                || body.back() == '\r'))
            body.remove_suffix(1);
        // For "a; select 1" with the range 3 to 11, left is 3 and columns is 8. A blank statement
        // still gets a width of 1.
        box.left = code_points(text.substr(line_from, start - line_from));
        box.columns = std::max<std::size_t>(1, code_points(body));
    }
    return box;
}

std::vector<AcItem> table_items(const std::vector<std::string>& names, std::string_view word)
{
    const std::string lw = tarvo_base::text::lower(word);
    std::vector<AcItem> out;
    for (const auto& n : names)
        if (tarvo_base::text::contains_lower(n, lw))
            out.push_back({ n, std::nullopt });
    starters_first(out, lw, [](const AcItem& i) -> const std::string& { return i.label; });
    return out;
}

std::vector<AcItem> column_items(const std::vector<std::string>& objects, std::string_view word,
    const std::function<const std::vector<ColumnFacts>*(const std::string&)>& columns,
    std::vector<std::string>& missing)
{
    const std::string lw = tarvo_base::text::lower(word);
    std::vector<AcItem> out;
    for (const auto& o : objects) {
        // A null answer means the columns are not cached, so the name goes to missing for the
        // caller; a pointer to an empty list is a cached answer and adds nothing to either list.
        // The missing list is appended to, not cleared first.
        const auto* cols = columns(o);
        if (!cols) {
            missing.push_back(o);
            continue;
        }
        // Each offer carries its table and type, so columns of the same name in two tables stay
        // apart.
        for (const auto& c : *cols)
            if (tarvo_base::text::contains_lower(c.name, lw))
                out.push_back({ c.name, std::pair { o, c.type_text } });
    }
    starters_first(out, lw, [](const AcItem& i) -> const std::string& { return i.label; });
    return out;
}

std::optional<Autocomplete> completion_list(std::uint64_t inner, AcTarget target,
    std::string_view text, std::size_t start, std::size_t caret, std::string_view word,
    std::vector<AcItem> items, std::optional<std::size_t> known_line)
{
    if (items.empty())
        return std::nullopt;
    // A single offer equal to the typed word, ignoring case, would complete nothing. With two or
    // more offers the list is kept even when one of them equals the word.
    if (items.size() == 1 && tarvo_base::text::iequals_ascii(items.front().label, word))
        return std::nullopt;
    if (start > text.size() || !char_boundary(text, start))
        return std::nullopt;
    Autocomplete ac;
    // The line starts after the last line feed before start, or at 0 when there is none; start 0
    // is left out because start - 1 would wrap.
    std::size_t line_start = 0;
    if (start > 0)
        if (auto nl = text.rfind('\n', start - 1); nl != std::string_view::npos)
            line_start = nl + 1;
    // A line given by the caller is taken as it is and saves counting from the top of the text.
    ac.line = known_line ? *known_line : newlines(text.substr(0, start));
    ac.column = code_points(text.substr(line_start, start - line_start));
    // Stored in lower case because matched_prefix lower-cases only the label before it compares.
    ac.prefix = tarvo_base::text::lower(word);
    ac.items = std::move(items);
    ac.inner = inner;
    ac.start = start;
    ac.cursor = caret;
    ac.target = target;
    return ac;
}

// Two lists count as the same when their items, start, target and inner agree; the cursor,
// selected row, line and column are not compared. Typing "use" after "us" with the same offers
// gives PrefixAndCursor, and an equal prefix gives CursorOnly even if the cursor did not move. A
// list that appears or vanishes is Replaced.
ListChange compare_lists(
    const std::optional<Autocomplete>& old, const std::optional<Autocomplete>& now)
{
    if (!old && !now)
        return ListChange::Nothing;
    if (old && now && old->items == now->items && old->start == now->start
        && old->target == now->target && old->inner == now->inner)
        return old->prefix == now->prefix ? ListChange::CursorOnly : ListChange::PrefixAndCursor;
    return ListChange::Replaced;
}

std::size_t matched_prefix(std::string_view label, std::string_view prefix)
{
    if (prefix.empty() || !tarvo_base::text::lower(label).starts_with(prefix))
        return 0;
    // The length comes from the lower-cased prefix but is applied to the label as written.
    // Lower-casing can change a character's byte length, so the cut is limited to the label and
    // moved back to a character boundary.
    std::size_t n = std::min(prefix.size(), label.size());
    while (n > 0 && !char_boundary(label, n))
        --n;
    return n;
}

float sidebar_width_at(float x)
{
    // A pointer at 302.5 gives a width of 300; the result stays within 180 to 520.
    return std::clamp(x - 2.5F, 180.0F, 520.0F);
}

float panel_width_at(float row_width, float x)
{
    // This panel is measured from the right edge: in a row of 1200, a pointer at 897.5 gives 300.
    return std::clamp(row_width - x - 2.5F, 240.0F, 560.0F);
}

float editor_height_at(float y, float height)
{
    // The room is what the column's height leaves after the fixed parts, but at least 80. A height
    // of 600 leaves 400, and a pointer at 300 then gives 217.5. Below a height of 280 the room is
    // 80, so the editor is 80 wherever the pointer is.
    const float room = std::max(height - 38.0F - 42.0F - 120.0F, 80.0F);
    return std::min(room, std::max(y - 38.0F - 42.0F - 2.5F, 80.0F));
}

bool size_changes(float current, float wanted)
{
    return std::fabs(current - wanted) >= 0.5F;
}

std::optional<Badge> environment_badge(ConnColor color)
{
    switch (color) {
    case ConnColor::None:
        return std::nullopt;
    case ConnColor::Production:
        return Badge { "Production", "#e0564f" };
    case ConnColor::Staging:
        return Badge { "Staging", "#e0b552" };
    case ConnColor::Development:
        return Badge { "Development", "#5fd0a0" };
    case ConnColor::Testing:
        return Badge { "Testing", "#6cb6e8" };
    case ConnColor::Local:
        return Badge { "Local", "#b48ef0" };
    }
    return std::nullopt;
}

bool toggle_expanded(std::set<std::string>& expanded, const std::string& key)
{
    // A key without a slash is a table, such as "orders"; its folders are "orders/columns" and the
    // like.
    const bool table = key.find('/') == std::string::npos;
    // The erase count tells whether the node was open, so one lookup both tests and folds it.
    if (expanded.erase(key) > 0) {
        // The slash is part of the compared prefix, so folding "order" leaves "orders/columns"
        // alone.
        if (table)
            std::erase_if(expanded, [&](const std::string& k) { return k.starts_with(key + "/"); });
        return false;
    }
    expanded.insert(key);
    if (!table)
        return false;
    // Folding a table dropped its folders' state, so opening it again shows all three open, even
    // one the user had folded before.
    for (const char* folder : { "columns", "keys", "indexes" })
        expanded.insert(key + "/" + folder);
    return true;
}

std::vector<std::string> menu_tables(
    std::set<std::string>& selection, const std::string& name, bool& selection_replaced)
{
    if (selection.contains(name)) {
        selection_replaced = false;
        // The names come out in the set's sorted order, not in the order they were picked.
        return { selection.begin(), selection.end() };
    }
    selection = { name };
    selection_replaced = true;
    return { name };
}

namespace {

    // A cursor set under another filter text counts as none, since its index referred to a
    // different list of rows.
    std::optional<std::size_t> counted(const ListCursor& cursor, const std::string& filter)
    {
        if (cursor && cursor->first == filter)
            return cursor->second;
        return std::nullopt;
    }

    // Up, Down and Escape over a list of n rows; true when the key was one of them.
    bool move(ListCursor& cursor, const std::string& filter, std::size_t n, std::string_view key)
    {
        // Needs n of at least 1, because n - 1 would wrap at 0; both callers answer an empty list
        // before they call this.
        auto c = counted(cursor, filter);
        if (key == "up") {
            // Without a cursor Up starts at the last row, and at row 0 it stays. An index past a
            // shortened list is pulled in first: index 9 with 4 rows moves to 3.
            cursor = std::pair { filter, !c ? n - 1 : (*c == 0 ? 0 : std::min(*c, n) - 1) };
            return true;
        }
        if (key == "down") {
            // Without a cursor Down starts at the first row; at the last row it stays instead of
            // going round to the top.
            cursor = std::pair { filter, !c ? 0 : std::min(*c + 1, n - 1) };
            return true;
        }
        if (key == "escape") {
            cursor.reset();
            return true;
        }
        return false;
    }

} // namespace

KeyAnswer structure_key(ListCursor& cursor, const std::string& filter, std::size_t n,
    std::string_view key, std::optional<std::size_t>& sort)
{
    // An empty list still takes the movement keys, so they do not pass on to another handler, and
    // leaves the cursor as it was. Enter passes, as there is no row to act on.
    if (n == 0)
        return key == "up" || key == "down" || key == "escape" ? KeyAnswer::Taken : KeyAnswer::Pass;
    if (move(cursor, filter, n, key))
        return KeyAnswer::Taken;
    if (key == "enter") {
        // Enter without a current cursor picks row 0, and an index past the end picks the last
        // row. The sort argument is written only here, so a caller can tell Enter from a movement,
        // which also answers Taken.
        sort = std::min(counted(cursor, filter).value_or(0), n - 1);
        return KeyAnswer::Taken;
    }
    return KeyAnswer::Pass;
}

KeyAnswer history_key(ListCursor& cursor, const std::string& search, std::size_t n,
    std::string_view key, std::optional<std::size_t>& run)
{
    if (n == 0)
        return key == "up" || key == "down" || key == "escape" ? KeyAnswer::Taken : KeyAnswer::Pass;
    if (move(cursor, search, n, key))
        return KeyAnswer::Taken;
    if (key == "enter") {
        // The index counts the visible statements under this search, so the caller must look it up
        // in the same filtered list and not in the whole history.
        run = std::min(counted(cursor, search).value_or(0), n - 1);
        return KeyAnswer::Taken;
    }
    return KeyAnswer::Pass;
}

std::string_view highlight_colour(std::uint8_t span_class, databases::GridTheme theme)
{
    // The position in each table is the class number, so both tables must keep the same order.
    static constexpr std::string_view dark[8] = { "#e0a05c", "#c9a3ff", "#8fce9f", "#6cb6e8",
        "#5f6a77", "#a9b3bf", "#dce3ea", "#e0b552" };
    static constexpr std::string_view light[8] = { "#b35c00", "#6b3fb8", "#1a7f4e", "#1d4f91",
        "#8a8478", "#5b6470", "#1f2328", "#8a5a00" };
    const auto& palette = theme == databases::GridTheme::Paper ? light : dark;
    // A class above 7 takes the last colour instead of reading past the table. The view points to
    // a string literal and stays valid after the call.
    return palette[std::min<std::uint8_t>(span_class, 7)];
}

EditorPalette editor_palette(databases::GridTheme theme)
{
    // The values fill the struct by position: background, gutter, gutter border, text, muted.
    // Reordering its fields would swap colours without a compile error.
    switch (theme) {
    case databases::GridTheme::Marro:
        return { "#080c11", "#0b1016", "#131b23", "#e4e9ef", "#5f6a77" };
    case databases::GridTheme::Midnight:
        return { "#030507", "#06090d", "#0f151c", "#d6dde4", "#4b5560" };
    case databases::GridTheme::Graphite:
        return { "#141619", "#181a1e", "#22262b", "#e6e6e6", "#6b7078" };
    case databases::GridTheme::Paper:
        return { "#fbfaf7", "#f4f2ec", "#e6e2d9", "#1f2328", "#8a8478" };
    }
    // Repeats the Marro row for a value outside the enumerators, so a change to that row belongs
    // here as well.
    return { "#080c11", "#0b1016", "#131b23", "#e4e9ef", "#5f6a77" };
}

DetailPalette detail_palette(databases::GridTheme theme)
{
    // In each theme the canvas and text colours equal the background and text of editor_palette,
    // so a change to one needs the same change in the other to keep the two areas alike.
    switch (theme) {
    case databases::GridTheme::Marro:
        return { "#080c11", "#0e141b", "#24303c", "#e4e9ef" };
    case databases::GridTheme::Midnight:
        return { "#030507", "#090d12", "#1c2530", "#d6dde4" };
    case databases::GridTheme::Graphite:
        return { "#141619", "#1b1e22", "#2e333a", "#e6e6e6" };
    case databases::GridTheme::Paper:
        return { "#fbfaf7", "#f0eee8", "#d6d1c4", "#1f2328" };
    }
    return { "#080c11", "#0e141b", "#24303c", "#e4e9ef" };
}

} // namespace tarvo_state::db_tab
