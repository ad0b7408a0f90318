/*
 * Turns a table's described columns and indexes into an editable plan and applies the user's edits
 * to it, then has `dd` write that plan as SQL. `load` or `new_table` fills a `ModifyState`, and
 * the editing functions change `plan` and `selection` in place. Each entry pairs the edited `spec`
 * with `existing`, the definition last read from the table, which is empty for an entry added
 * here. Entries are found by id, since inserts and moves shift their positions. `statements` reads
 * the result, `StatementCache` keeps it between changes, and `rebase` renews the `existing` sides
 * from a newer description without discarding edits.
 */
#include "tarvo-state/db_tab/db_modify.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tarvo_state::db_modify {

namespace dd = tarvo_db_core::sql::ddl;

namespace {

    // Serves both columns and indexes, and gives `end()` when the id is gone, so callers must test
    // the result unless they have just checked the selection.
    template <class Items> auto find_id(Items& items, std::size_t id)
    {
        return std::find_if(items.begin(), items.end(), [id](const auto& e) { return e.id == id; });
    }

} // namespace

// Ids run on from the columns into the indexes, so one id never names both: 3 columns and 2 listed
// indexes get 0 to 2 and 3 to 4.
dd::TablePlan plan_from_detail(SqlFlavor dialect, const tarvo_db::TableDetail& detail)
{
    dd::TablePlan plan;
    std::size_t id = 0;
    for (const auto& c : detail.columns) {
        dd::ColumnSpec spec;
        spec.name = c.name;
        spec.data_type = c.type_text;
        spec.default_expr = c.default_value.value_or("");
        spec.not_null = !c.nullable;
        spec.primary_key = c.primary_key;
        // The same spec goes in twice: the first copy takes the edits, the second stays as the
        // table's own definition.
        plan.columns.push_back({ spec, spec, id++ });
    }
    for (const auto& i : detail.indexes) {
        // The primary key is already carried by the `primary_key` flag of its columns, so its
        // index gets no entry of its own.
        if (i.primary)
            continue;
        // PostgreSQL's catalogue gives each index column as SQL text already (a quoted name or
        // an expression); the others give bare names, quoted here unless plain.
        std::string columns;
        if (dialect == SqlFlavor::Postgres)
            for (const auto& c : i.columns)
                columns += (columns.empty() ? "" : ", ") + c;
        else
            columns = dd::index_columns(dialect, i.columns);
        dd::IndexSpec spec { i.name, std::move(columns), i.unique };
        plan.indexes.push_back({ spec, spec, id++ });
    }
    return plan;
}

void load(ModifyState& s, const tarvo_db::TableDetail& detail)
{
    s.plan = plan_from_detail(s.dialect, detail);
    // The ids just given are 0 to n - 1, so the total is the first free one. Later additions only
    // count up from it, and a removed entry's id is not used again.
    s.next_id = s.plan.columns.size() + s.plan.indexes.size();
    s.keys = detail.keys;
    s.loaded = true;
    const auto& cols = s.plan.columns;
    // The second column is selected when there is one, else the only one; a table without columns
    // gets the empty selection.
    if (cols.empty())
        s.selection = {};
    else
        s.selection = { Selection::Kind::Column, cols[cols.size() >= 2 ? 1 : 0].id, {} };
}

// The pointer goes into `plan.columns`, so any insert or erase there may leave it dangling. Null
// means that the selection is of another kind or its id is no longer in the plan.
dd::ColumnEdit* selected_column(ModifyState& s)
{
    if (s.selection.kind != Selection::Kind::Column)
        return nullptr;
    auto it = find_id(s.plan.columns, s.selection.id);
    return it == s.plan.columns.end() ? nullptr : &*it;
}

dd::IndexEdit* selected_index(ModifyState& s)
{
    if (s.selection.kind != Selection::Kind::Index)
        return nullptr;
    auto it = find_id(s.plan.indexes, s.selection.id);
    return it == s.plan.indexes.end() ? nullptr : &*it;
}

// The selection decides what is added: an index when an index or group 3 is selected, a column
// otherwise. A new column goes right after the selected one, or at the end when no column is
// selected.
void add(ModifyState& s)
{
    const std::size_t id = s.next_id++;
    auto& p = s.plan;
    if (s.selection.kind == Selection::Kind::Index
        || (s.selection.kind == Selection::Kind::Group && s.selection.id == 3)) {
        dd::IndexSpec spec;
        // The number is the current index count plus one: with 2 indexes on `users` the name is
        // `idx_users_3`.
        spec.name = fmt::format("idx_{}_{}", s.table, p.indexes.size() + 1);
        if (!p.columns.empty())
            spec.columns = dd::index_columns(
                s.dialect, { p.columns[p.columns.size() >= 2 ? 1 : 0].spec.name });
        p.indexes.push_back({ spec, std::nullopt, id });
        s.expanded[3] = true;
        s.selection = { Selection::Kind::Index, id, {} };
        return;
    }
    dd::ColumnSpec spec;
    spec.name = "column_name";
    spec.data_type = s.dialect == SqlFlavor::Mysql ? "int" : "integer";
    auto at = p.columns.end();
    if (s.selection.kind == Selection::Kind::Column)
        if (auto it = find_id(p.columns, s.selection.id); it != p.columns.end())
            at = it + 1;
    p.columns.insert(at, { spec, std::nullopt, id });
    s.expanded[0] = true;
    s.selection = { Selection::Kind::Column, id, {} };
}

bool perform_follow_up(ModifyState& s)
{
    // Returning before the exchange leaves the request in place, so a call made before the table
    // is loaded does not lose it.
    if (!s.loaded)
        return false;
    // Taking the request out of the state makes it run once, even if it names a column that is not
    // found. The result is true only when the plan was changed, so selecting a column gives false.
    const auto follow_up = std::exchange(s.follow_up, std::nullopt);
    if (!follow_up)
        return false;
    using F = ModifyFollowUp;
    if (const auto* select = std::get_if<F::SelectColumn>(&follow_up->value)) {
        for (const auto& c : s.plan.columns)
            if (c.spec.name == select->name) {
                s.selection = { Selection::Kind::Column, c.id, {} };
                break;
            }
        return false;
    }
    if (std::holds_alternative<F::AddColumn>(follow_up->value)) {
        // Selecting the group first makes `add` append; with a column still selected, as `load`
        // leaves it, the new one would land in the middle.
        s.selection = { Selection::Kind::Group, 0, {} };
        add(s);
        return true;
    }
    if (const auto* index = std::get_if<F::AddIndex>(&follow_up->value)) {
        s.selection = { Selection::Kind::Group, 3, {} };
        add(s);
        // `add` has left the new index selected, which is what `toggle` acts on.
        if (index->unique)
            toggle(s, "unique");
        return true;
    }
    return false;
}

// At most one of the two lookups succeeds, since the selection has one kind. A flag that does not
// fit the selected entry changes nothing.
void toggle(ModifyState& s, std::string_view flag)
{
    if (auto* i = selected_index(s); i && flag == "unique")
        i->spec.unique = !i->spec.unique;
    if (auto* c = selected_column(s)) {
        if (flag == "auto")
            c->spec.auto_increment = !c->spec.auto_increment;
        else if (flag == "primary")
            c->spec.primary_key = !c->spec.primary_key;
        else if (flag == "not_null")
            c->spec.not_null = !c->spec.not_null;
    }
}

// Swaps whole entries, id included, so the selection stays on the moved column. Positions are
// signed so that a step of -1 from position 0 gives -1 and is refused instead of wrapping round.
void move(ModifyState& s, int step)
{
    if (!selected_column(s))
        return;
    auto& cols = s.plan.columns;
    const auto i = static_cast<long>(find_id(cols, s.selection.id) - cols.begin());
    const long j = i + step;
    if (j < 0 || j >= static_cast<long>(cols.size()))
        return;
    std::swap(cols[static_cast<std::size_t>(i)], cols[static_cast<std::size_t>(j)]);
}

void duplicate(ModifyState& s)
{
    auto* c = selected_column(s);
    if (!c)
        return;
    // Copied by value before the insert, which may reallocate the vector `c` points into.
    dd::ColumnSpec spec = c->spec;
    spec.name += "_copy";
    // MySQL accepts only one auto-increment column per table, so the copy does not take the flag
    // over.
    spec.auto_increment = false;
    const std::size_t id = s.next_id++;
    auto& cols = s.plan.columns;
    cols.insert(find_id(cols, s.selection.id) + 1, { spec, std::nullopt, id });
    s.selection = { Selection::Kind::Column, id, {} };
}

void remove(ModifyState& s)
{
    auto& p = s.plan;
    if (selected_column(s)) {
        auto it = find_id(p.columns, s.selection.id);
        const auto i = static_cast<std::size_t>(it - p.columns.begin());
        // Only an entry the table already has needs a drop. The `existing` side is recorded
        // because it holds the table's own name, even after the entry was renamed here.
        if (it->existing)
            p.dropped_columns.push_back(*it->existing);
        p.columns.erase(it);
        // The selection goes to the column that moved into the gap, or to the new last one:
        // removing position 2 of 3 leaves 2 columns, and min(2, 1) selects position 1.
        if (p.columns.empty())
            s.selection = {};
        else
            s.selection
                = { Selection::Kind::Column, p.columns[std::min(i, p.columns.size() - 1)].id, {} };
    } else if (selected_index(s)) {
        auto it = find_id(p.indexes, s.selection.id);
        if (it->existing)
            p.dropped_indexes.push_back(*it->existing);
        p.indexes.erase(it);
        s.selection = { Selection::Kind::Group, 3, {} };
        s.expanded[3] = true;
    }
}

// Meant for a description read after statements have run, perhaps not all of them: what the table
// now shows becomes the new `existing` side, and the edited specs stay as they are.
void rebase(ModifyState& s, const tarvo_db::TableDetail& detail)
{
    const auto fresh = plan_from_detail(s.dialect, detail);
    auto column = [&](const std::string& name) -> const dd::ColumnSpec* {
        for (const auto& c : fresh.columns)
            if (c.spec.name == name)
                return &c.spec;
        return nullptr;
    };
    auto index = [&](const std::string& name) -> const dd::IndexSpec* {
        for (const auto& i : fresh.indexes)
            if (i.spec.name == name)
                return &i.spec;
        return nullptr;
    };
    for (auto& c : s.plan.columns) {
        // The edited name is tried first, then the old one. After renaming `a` to `b`, finding `b`
        // means the rename took effect; finding only `a` means it is still to be done.
        if (const auto* now = column(c.spec.name))
            c.existing = *now;
        else if (c.existing)
            if (const auto* old = column(c.existing->name))
                c.existing = *old;
    }
    // A dropped column that the table no longer lists is done with and must not be dropped again.
    std::erase_if(
        s.plan.dropped_columns, [&](const dd::ColumnSpec& d) { return column(d.name) == nullptr; });
    for (auto& i : s.plan.indexes) {
        // An index counts as present only if name and uniqueness both agree. When its old name has
        // gone from the table without such a match, `existing` is cleared and the entry becomes a
        // new index.
        if (const auto* now = index(i.spec.name); now && now->unique == i.spec.unique)
            i.existing = *now;
        else if (i.existing && !index(i.existing->name))
            i.existing.reset();
    }
    std::erase_if(
        s.plan.dropped_indexes, [&](const dd::IndexSpec& d) { return index(d.name) == nullptr; });
    s.keys = detail.keys;
}

ModifyState new_table(SqlFlavor dialect)
{
    ModifyState s;
    s.dialect = dialect;
    s.table = "table_name";
    dd::ColumnEdit id;
    id.id = 0;
    id.spec.name = "id";
    switch (dialect) {
    case SqlFlavor::Mysql:
        id.spec.data_type = "int unsigned";
        break;
    case SqlFlavor::Postgres:
        id.spec.data_type = "bigint";
        break;
    case SqlFlavor::Sqlite:
        id.spec.data_type = "integer";
        break;
    }
    id.spec.not_null = id.spec.auto_increment = id.spec.primary_key = true;
    s.plan.columns.push_back(std::move(id));
    s.selection = { Selection::Kind::Table, 0, {} };
    s.next_id = 1;
    s.expanded = { true, true, true, true };
    // There is no description to wait for, so the state counts as loaded at once and a follow-up
    // can run on it.
    s.creating = s.loaded = true;
    return s;
}

dd::Ddl statements(const ModifyState& s)
{
    if (s.creating) {
        const std::string name(tarvo_base::text::trim(s.table));
        if (name.empty())
            return { {}, { "Name the table." } };
        // Only the first dot splits: `app.users` gives schema `app` and table `users`, while
        // `a.b.c` gives `a` and `b.c`.
        const auto dot = name.find('.');
        if (dot == std::string::npos)
            return dd::create_table(s.dialect, std::nullopt, name, s.plan);
        return dd::create_table(s.dialect, name.substr(0, dot), name.substr(dot + 1), s.plan);
    }
    if (!s.loaded)
        return {};
    return dd::ddl(s.dialect, s.schema, s.table, s.plan);
}

// Compares just the fields that `statements` reads, so a change of selection or expanded groups
// rebuilds nothing. A rebuild makes a new object, and a caller still holding the earlier pointer
// keeps its unchanged result.
std::shared_ptr<const StatementCache::Made> StatementCache::of(const ModifyState& s)
{
    const bool same = source_ && source_->dialect == s.dialect && source_->table == s.table
        && source_->schema == s.schema && source_->creating == s.creating
        && source_->loaded == s.loaded && kept_->plan == s.plan;
    if (same)
        return kept_;
    source_ = Source { s.dialect, s.table, s.schema, s.creating, s.loaded };
    auto made = std::make_shared<Made>();
    made->plan = s.plan;
    made->ddl = statements(s);
    made->lines = made->ddl.lines();
    for (std::size_t i = 0; i < made->ddl.statements.size(); ++i)
        made->copy += (i ? "\n" : "") + made->ddl.statements[i];
    kept_ = std::move(made);
    ++made_;
    return kept_;
}

// `server` matters for MySQL only: without a list all three usual names are offered, with one only
// those it contains, so an empty list leaves just the default entry.
std::vector<std::pair<std::string, std::string>> collation_chips(
    SqlFlavor dialect, const std::optional<std::vector<std::string>>& server)
{
    std::vector<std::pair<std::string, std::string>> out;
    auto offer = [&](const std::string& name) {
        if (std::none_of(out.begin(), out.end(), [&](const auto& c) { return c.first == name; }))
            out.emplace_back(name, name);
    };
    switch (dialect) {
    case SqlFlavor::Mysql: {
        out.emplace_back("", "Table default");
        // Once the server's list is read, one it lacks is left out (MariaDB before 11.4 has no
        // 0900 collations, and an ALTER naming one fails).
        for (const char* usual : { "utf8mb4_0900_ai_ci", "utf8mb4_unicode_ci", "utf8mb4_bin" })
            if (!server || std::find(server->begin(), server->end(), usual) != server->end())
                offer(usual);
        break;
    }
    case SqlFlavor::Postgres:
        out.emplace_back("", "Database default");
        for (const char* usual : { "C", "en_US.utf8", "und-x-icu" })
            offer(usual);
        break;
    case SqlFlavor::Sqlite:
        out.emplace_back("", "Default");
        for (const char* usual : { "BINARY", "NOCASE" })
            offer(usual);
        break;
    }
    return out;
}

std::string applied_message(bool creating, std::string_view table, std::size_t count)
{
    return fmt::format("{} {} \u00b7 {} statement{}", creating ? "Created" : "Altered", table,
        count, count == 1 ? "" : "s");
}

// The tokens cover the line without gaps or overlaps, each starting where the last ended. Every
// branch takes at least one byte, which is what ends the loop.
std::vector<PreviewToken> preview_tokens(std::string_view line)
{
    static constexpr std::array<std::string_view, 29> KEYWORDS { "alter", "table", "add", "drop",
        "column", "modify", "change", "rename", "to", "after", "first", "not", "null", "default",
        "auto_increment", "on", "update", "collate", "comment", "create", "unique", "index", "is",
        "set", "type", "generated", "by", "as", "identity" };
    using tarvo_base::text::white_space_length;
    const auto punct = [](char c) { return c == '(' || c == ')' || c == ',' || c == ';'; };
    std::vector<PreviewToken> out;
    std::size_t i = 0;
    while (i < line.size()) {
        PreviewToken t { i, 0, PreviewTone::Plain };
        std::size_t j = i;
        if (white_space_length(line, i) != 0) {
            // `j` can reach the end of the line here, so the loop relies on `white_space_length`
            // giving 0 there.
            while (std::size_t n = white_space_length(line, j))
                j += n;
        } else if (line[i] == '\'') {
            // A doubled quote ends one token and starts the next, so `'it''s'` becomes two
            // adjacent strings with the same tone. An unclosed string runs to the end of the line.
            const auto close = line.find('\'', i + 1);
            j = close == std::string_view::npos ? line.size() : close + 1;
            t.tone = PreviewTone::String;
        } else if (punct(line[i])) {
            j = i + 1;
            t.tone = PreviewTone::Punctuation;
        } else {
            while (j < line.size() && white_space_length(line, j) == 0 && !punct(line[j])
                && line[j] != '\'')
                ++j;
            // The list is in lower case, so `ADD` and `add` both match. Only a whole word counts:
            // `address` stays plain.
            const std::string lower = tarvo_base::text::lower(line.substr(i, j - i));
            if (std::find(KEYWORDS.begin(), KEYWORDS.end(), lower) != KEYWORDS.end())
                t.tone = PreviewTone::Keyword;
        }
        t.length = j - i;
        out.push_back(t);
        i = j;
    }
    return out;
}

} // namespace tarvo_state::db_modify
