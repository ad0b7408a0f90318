/*
 * Flattens a database's objects, their details and its accounts into one list of rows, and moves a
 * cursor and a selection over that list. tree_rows builds the rows from TreeInputs; tree_key and
 * table_click read them and change TreeNav. State outlives a rebuild because it is held as text
 * keys, not positions: object_key names tables in pins, details and the selection, and row_key
 * names the cursor's row. Opening, dropping and toggling are only reported in TreeKeyResult, so
 * the caller has to carry them out and build the rows again.
 */
#include "tarvo-state/db_tab/db_tree.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace tarvo_state::db_tree {

namespace {

    std::string joined(const std::vector<std::string>& names)
    {
        return fmt::format("{}", fmt::join(names, ", "));
    }

    // Splits the objects between the two root folders: whatever is not a table is listed under
    // "views".
    bool is_table_kind(const ObjectSummary& o)
    {
        return o.kind == tarvo_db_core::core::SchemaObjectKind::Table;
    }

    TreeRow row_of(RowKind kind)
    {
        TreeRow r;
        r.kind = kind;
        return r;
    }

    TreeRow note(std::string text, bool error)
    {
        TreeRow r = row_of(RowKind::Note);
        r.name = std::move(text);
        r.error = error;
        return r;
    }

    // Step 6.5: one member of a root folder, with the rows under it when it is expanded.
    // Returns whether the table was shown.
    bool push_table(std::vector<TreeRow>& out, const TreeInputs& in, const ObjectSummary& object,
        const std::string& filter, bool pinned, bool after_pins, bool grouped)
    {
        // The same key looks up the expanded set, the details and the loading set, so the caller
        // must store them under keys built with the same `grouped` value.
        const std::string key = object_key(object, grouped);
        // The details are looked up only where they are read: under a filter or an expanded table.
        const bool open = !in.expanded.empty() && in.expanded.contains(key);
        const TableDetail* detail = nullptr;
        if (open || !filter.empty()) {
            auto found = in.details.find(key);
            detail = found == in.details.end() ? nullptr : found->second.get();
        }
        std::vector<const ColumnDetail*> matched;
        // A table whose own name matches is shown as it would be without a filter. One whose name
        // does not match is shown only for its matching columns, which needs its details: until
        // they are there, it stays hidden.
        if (!filter.empty() && !tarvo_base::text::contains_lower(object.name, filter)) {
            if (detail)
                for (const auto& c : detail->columns)
                    if (tarvo_base::text::contains_lower(c.name, filter))
                        matched.push_back(&c);
            if (matched.empty())
                return false;
        }
        auto in_table = [&](RowKind kind) {
            TreeRow r = row_of(kind);
            r.object = object;
            r.table = key;
            r.grouped = grouped;
            return r;
        };
        TreeRow t = in_table(RowKind::Table);
        t.pinned = pinned;
        t.after_pins = after_pins;
        t.expanded = open || !matched.empty();
        out.push_back(std::move(t));
        if (!open && matched.empty())
            return true;
        // Columns found by the filter stand directly under the table, without the folder rows,
        // even if the table is also expanded.
        if (!matched.empty()) {
            for (const auto* c : matched) {
                TreeRow r = in_table(RowKind::Column);
                r.column = *c;
                out.push_back(std::move(r));
            }
            return true;
        }
        // Details already held stay on show during a reload; the folders are marked as loading
        // only when there is nothing to show yet.
        const bool loading = !detail && in.details_loading.contains(key);
        for (const char* folder : { "columns", "keys", "indexes" }) {
            TreeRow f = in_table(RowKind::Folder);
            f.name = folder;
            const std::string_view which = folder;
            f.count = !detail        ? 0
                : which == "columns" ? detail->columns.size()
                : which == "keys"    ? detail->keys.size()
                                     : detail->indexes.size();
            // "users/columns" opens the columns folder of users. tree_key returns the same form in
            // toggle_expanded, so the two must change together.
            f.open = in.expanded.contains(key + "/" + folder);
            f.loading = loading;
            out.push_back(f);
            // An open folder without details still gets its own row, with count 0 and nothing
            // under it.
            if (!f.open || !detail)
                continue;
            if (which == "columns") {
                for (const auto& c : detail->columns) {
                    TreeRow r = in_table(RowKind::Column);
                    r.column = c;
                    out.push_back(std::move(r));
                }
            } else if (which == "keys") {
                for (const auto& k : detail->keys) {
                    // Key and index rows carry no object and no table, unlike column rows, so code
                    // reading these rows must not count on `table` being filled.
                    TreeRow r = row_of(RowKind::Key);
                    r.grouped = grouped;
                    r.key = k;
                    out.push_back(std::move(r));
                }
            } else {
                for (const auto& ix : detail->indexes) {
                    TreeRow r = row_of(RowKind::Index);
                    r.grouped = grouped;
                    r.index = ix;
                    out.push_back(std::move(r));
                }
            }
        }
        return true;
    }

} // namespace

bool spans_schemas(const std::vector<ObjectSummary>& objects)
{
    // Each schema is compared with the first one found. Objects without a schema are passed over:
    // none and "public" give false, "public" and "audit" give true.
    const std::string* first = nullptr;
    for (const auto& o : objects) {
        if (!o.schema)
            continue;
        if (!first)
            first = &*o.schema;
        else if (*first != *o.schema)
            return true;
    }
    return false;
}

std::string object_key(const ObjectSummary& object, bool qualified)
{
    // For users in schema audit this gives "audit.users" when qualified and "users" when not. An
    // object without a schema keeps its bare name in both cases.
    if (!qualified || !object.schema)
        return object.name;
    return *object.schema + "." + object.name;
}

std::string row_key(const TreeRow& row)
{
    // A table row's key is the table key itself, which lets the cursor, the anchor and the
    // selection share one value. A column has the same key under its folder and directly under a
    // filtered table, so the cursor stays on it when the layout changes.
    switch (row.kind) {
    case RowKind::Connection:
        return "~connection";
    case RowKind::Database:
        return "~database";
    case RowKind::RootFolder:
        return "~folder/" + row.name;
    case RowKind::Schema:
        return "~schema/" + row.folder + "/" + row.name;
    case RowKind::Table:
        return row.table;
    case RowKind::Folder:
        return row.table + "/" + row.name;
    case RowKind::Column:
        return row.table + "/columns/" + row.column.name;
    case RowKind::Key:
        return "~key/" + row.key.name;
    case RowKind::Index:
        return "~index/" + row.index.name;
    case RowKind::User:
        return "~user/" + row.name;
    case RowKind::Sessions:
        return "~sessions";
    case RowKind::Note:
        break;
    }
    return "~note";
}

bool has_accounts(DbEngine engine)
{
    // Decides whether the users folder and the sessions row exist. The engines listed are those
    // for which users_query and sessions_query return text, so a new one needs an entry in all
    // three.
    switch (engine) {
    case DbEngine::Postgres:
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
    case DbEngine::Mssql:
    case DbEngine::Redshift:
    case DbEngine::Clickhouse:
        return true;
    default:
        return false;
    }
}

std::string root_caption(DbEngine engine)
{
    switch (engine) {
    case DbEngine::Mongo:
        return "COLLECTIONS";
    case DbEngine::Redis:
        return "KEYSPACES";
    case DbEngine::Influx:
        return "MEASUREMENTS";
    case DbEngine::Cloudwatch:
        return "LOG GROUPS";
    case DbEngine::S3:
        return "BUCKETS";
    default:
        return "TABLES";
    }
}

std::vector<TreeRow> tree_rows(const TreeInputs& in)
{
    const std::string filter = tarvo_base::text::needle(in.filter);
    std::vector<TreeRow> out;
    out.reserve(in.objects.size() + 8);
    out.push_back(row_of(RowKind::Connection));
    out.push_back(row_of(RowKind::Database));

    // Objects of several schemas are listed under their schema and known by schema and name.
    const bool grouped = spans_schemas(in.objects);
    // Pinned objects first in pin order (the first object of each pinned key), then the rest.
    // A pin saved by bare name, before the tree knew objects by schema, still pins the first
    // object of that name.
    std::vector<std::pair<const ObjectSummary*, bool>> ordered;
    ordered.reserve(in.objects.size());
    // Compares addresses within in.objects, not names, so equally named objects of two schemas
    // stay apart.
    auto pinned_already = [&](const ObjectSummary* o) {
        return std::any_of(
            ordered.begin(), ordered.end(), [&](const auto& e) { return e.first == o; });
    };
    // With audit.users and public.users listed, the pins "audit.users" and "users" pin both: the
    // second equals no qualified key, and the search by bare name skips the object that is pinned
    // already.
    for (const auto& pin : in.pins) {
        const ObjectSummary* match = nullptr;
        for (const auto& o : in.objects)
            if (object_key(o, grouped) == pin) {
                match = &o;
                break;
            }
        if (!match && grouped)
            for (const auto& o : in.objects)
                if (o.name == pin && !pinned_already(&o)) {
                    match = &o;
                    break;
                }
        // A pin whose object is gone, or which repeats an earlier one, adds nothing.
        if (match && !pinned_already(match))
            ordered.emplace_back(match, true);
    }
    // Taken before the unpinned objects are appended: the search below needs only this pinned
    // front part, as the loop visits each object once.
    const std::size_t pinned_count = ordered.size();
    for (const auto& o : in.objects)
        if (std::none_of(ordered.begin(),
                ordered.begin() + static_cast<std::ptrdiff_t>(pinned_count),
                [&](const auto& e) { return e.first == &o; }))
            ordered.emplace_back(&o, false);
    // The schemas in the order their first object was listed.
    std::vector<std::string> schemas;
    // Objects without a schema are gathered under the empty name, so they still get a place in a
    // grouped tree.
    if (grouped)
        for (const auto& o : in.objects)
            if (std::find(schemas.begin(), schemas.end(), o.schema.value_or("")) == schemas.end())
                schemas.push_back(o.schema.value_or(""));

    const std::size_t objects_from = out.size();
    const bool any_view = std::any_of(
        in.objects.begin(), in.objects.end(), [](const auto& o) { return !is_table_kind(o); });
    // The tables folder is always there, the views folder only when there is something to put in
    // it.
    for (const bool tables : { true, false }) {
        if (!tables && !any_view)
            continue;
        std::size_t members = 0;
        for (const auto& [o, pinned] : ordered)
            members += is_table_kind(*o) == tables;
        TreeRow folder = row_of(RowKind::RootFolder);
        folder.name = tables ? "tables" : "views";
        // A filter opens both folders whatever their saved state, so matches are not hidden in a
        // closed one.
        folder.open = !filter.empty() || in.open_folders.contains(folder.name);
        // The count covers the folder's whole content, not just what the filter shows. It stays
        // unset while a load has brought nothing yet, so that an unfinished load does not read as
        // zero.
        if (!in.objects_loading || members > 0)
            folder.count = members;
        out.push_back(folder);
        if (!folder.open)
            continue;
        bool shown_any = false;
        // Lists one schema's members, or the whole folder when `schema` is null. The schema row is
        // pushed before it is known whether a table will follow, and `head` marks where to cut it
        // off again.
        auto push_members = [&](const std::string* schema) {
            bool shown = false;
            bool last_pinned = false;
            const std::size_t head = out.size();
            if (schema) {
                TreeRow s = row_of(RowKind::Schema);
                s.name = *schema;
                s.folder = folder.name;
                out.push_back(std::move(s));
            }
            for (const auto& [o, pinned] : ordered) {
                if (is_table_kind(*o) != tables || (schema && o->schema.value_or("") != *schema))
                    continue;
                // Marks the first unpinned table shown after a pinned one. As `ordered` holds the
                // pinned objects first, this happens at most once per call, and tables hidden by
                // the filter do not count.
                const bool after = shown && last_pinned && !pinned;
                if (push_table(out, in, *o, filter, pinned, after, grouped)) {
                    shown = true;
                    last_pinned = pinned;
                }
            }
            // A schema row stands only over tables shown under it.
            if (schema && !shown)
                out.resize(head);
            shown_any = shown_any || shown;
        };
        if (grouped)
            for (const auto& schema : schemas)
                push_members(&schema);
        else
            push_members(nullptr);
        // Only the tables folder explains itself when empty. Loading comes before an error, and an
        // error before "Nothing matches", because a filter's result says little about a list that
        // has not arrived.
        if (tables && !shown_any) {
            if (in.objects_loading)
                out.push_back(note("Loading\u2026", false));
            else if (in.objects_error)
                out.push_back(note(*in.objects_error, true));
            else if (!filter.empty())
                out.push_back(note(fmt::format("Nothing matches \u201c{}\u201d", filter), false));
            else
                out.push_back(
                    note(fmt::format("No {} yet", tarvo_base::text::lower(root_caption(in.engine))),
                        false));
        }
    }
    // Shown rows of one schema alone (a filter that matches in one schema) need no schema row
    // over them; their keys stay those of the schema.
    if (grouped) {
        // A set, because a schema with both tables and views has two rows but counts once.
        std::set<std::string> shown;
        for (std::size_t i = objects_from; i < out.size(); ++i)
            if (out[i].kind == RowKind::Schema)
                shown.insert(out[i].name);
        // Clearing `grouped` moves the rows one level up (a table from depth 4 to 3) while `table`
        // keeps its "schema.name" key, so the selection and expanded state still fit. The index
        // objects_from stays right after the erase, since no schema row comes before it.
        if (shown.size() == 1) {
            std::erase_if(out, [](const TreeRow& r) { return r.kind == RowKind::Schema; });
            for (std::size_t i = objects_from; i < out.size(); ++i)
                out[i].grouped = false;
        }
    }

    if (has_accounts(in.engine)) {
        TreeRow users = row_of(RowKind::RootFolder);
        users.name = "users";
        users.open = in.open_folders.contains("users");
        // An open folder shows its count once loading ends, even 0. A closed one shows it only
        // when there are names, since an empty list may just mean that nothing was fetched.
        if (users.open ? !in.users_loading : !(in.users_loading || in.users.empty()))
            users.count = in.users.size();
        out.push_back(users);
        if (users.open) {
            // The note goes above the names, and names held from earlier are still listed below
            // it.
            if (in.users_loading)
                out.push_back(note("Loading\u2026", false));
            else if (in.users_error)
                out.push_back(note(*in.users_error, true));
            for (const auto& name : in.users)
                if (tarvo_base::text::contains_lower(name, filter)) {
                    TreeRow u = row_of(RowKind::User);
                    u.name = name;
                    out.push_back(std::move(u));
                }
        }
        if (filter.empty())
            out.push_back(row_of(RowKind::Sessions));
    }
    return out;
}

std::string key_meta(const KeyDetail& key)
{
    std::string out = "(" + joined(key.columns) + ")";
    // A foreign key on user_id that refers to users gives "(user_id) → users"; other kinds give
    // just the columns.
    if (const auto* f = std::get_if<KeyDetail::Foreign>(&key.kind))
        out += " \u2192 " + f->ref_table;
    return out;
}

std::string column_meta(const ColumnDetail& column)
{
    std::string t = tarvo_base::text::lower(column.type_text);
    // A type "INTEGER" with a default that calls nextval becomes "integer (auto increment)". The
    // sequence call is looked for anywhere in the default, while the auto_increment marker must be
    // the whole text.
    if (column.default_value
        && (tarvo_base::text::lower(*column.default_value).find("nextval") != std::string::npos
            || tarvo_base::text::iequals_ascii(*column.default_value, "auto_increment")))
        return t + " (auto increment)";
    return t;
}

std::string column_row_meta(const ColumnDetail& column)
{
    std::string out = column_meta(column);
    // The comma is left out when there is no type text to separate from.
    if (column.nullable)
        out += out.empty() ? "nullable" : ", nullable";
    return out;
}

std::string key_row_meta(const KeyDetail& key)
{
    // Adds the kind to key_meta's text, as in "(user_id) → users FOREIGN"; kinds other than unique
    // and foreign add nothing.
    std::string out = key_meta(key);
    if (std::holds_alternative<KeyDetail::Unique>(key.kind))
        out += " UNIQUE";
    else if (std::holds_alternative<KeyDetail::Foreign>(key.kind))
        out += " FOREIGN";
    return out;
}

std::string index_row_meta(const IndexDetail& index)
{
    return "(" + joined(index.columns) + ")" + (index.unique ? " UNIQUE" : "");
}

std::string_view users_query(DbEngine engine)
{
    // Each query returns a single column called user, so the caller can read the result alike for
    // every engine. MySQL and MariaDB identify an account by name and host, hence the joined
    // "name@host". Other engines get an empty text.
    switch (engine) {
    case DbEngine::Postgres:
        return "SELECT rolname AS user FROM pg_roles ORDER BY rolname";
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
        return "SELECT CONCAT(user, '@', host) AS user FROM mysql.user ORDER BY user, host";
    case DbEngine::Mssql:
        return "SELECT name AS [user] FROM sys.server_principals WHERE type IN ('S', 'U', 'G') "
               "ORDER BY name";
    case DbEngine::Redshift:
        return "SELECT usename AS user FROM pg_user ORDER BY usename";
    case DbEngine::Clickhouse:
        return "SELECT name AS user FROM system.users ORDER BY name";
    default:
        return {};
    }
}

std::string_view sessions_query(DbEngine engine)
{
    // The columns differ from engine to engine, so unlike users_query the result has no fixed
    // shape to rely on. Where the query text is cut, it is to 200 characters, which keeps long
    // statements from swelling the rows.
    switch (engine) {
    case DbEngine::Postgres:
        return "SELECT pid, usename, datname, client_addr, state, backend_start, query_start, "
               "left(query, 200) AS query\nFROM pg_stat_activity\nORDER BY backend_start";
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
        return "SHOW FULL PROCESSLIST";
    case DbEngine::Mssql:
        return "SELECT session_id, login_name, host_name, program_name, status, login_time\n"
               "FROM sys.dm_exec_sessions\nWHERE is_user_process = 1\nORDER BY login_time";
    case DbEngine::Redshift:
        return "SELECT process, user_name, db_name, starttime, duration, left(query, 200) AS "
               "query\nFROM stv_recents\nWHERE status = 'Running'\nORDER BY starttime";
    case DbEngine::Clickhouse:
        return "SELECT query_id, user, address, elapsed, left(query, 200) AS query\n"
               "FROM system.processes\nORDER BY elapsed DESC";
    default:
        return {};
    }
}

// ---- cursor, selection and keys ----

namespace {

    std::optional<std::size_t> find_key(
        const std::vector<TreeRow>& rows, const std::optional<std::string>& key)
    {
        // Gives the first row with the key, or nothing when the row is no longer listed, for
        // example inside a folder closed since. Callers then act as if no key had been set.
        if (!key)
            return std::nullopt;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (row_key(rows[i]) == *key)
                return i;
        return std::nullopt;
    }

    std::size_t depth(const TreeRow& row)
    {
        // Tables and what lies under them sit one level deeper below a schema row: table 4, folder
        // 5, column 6 instead of 3, 4, 5. Only "smaller than" is ever asked of these numbers, so a
        // filtered column placed directly under its table still finds the table as its parent.
        const std::size_t under = row.grouped ? 1 : 0;
        switch (row.kind) {
        case RowKind::Schema:
            return 3;
        case RowKind::Connection:
            return 0;
        case RowKind::Database:
            return 1;
        case RowKind::RootFolder:
        case RowKind::Sessions:
            return 2;
        case RowKind::User:
        case RowKind::Note:
            return 3;
        case RowKind::Table:
            return 3 + under;
        case RowKind::Folder:
            return 4 + under;
        case RowKind::Column:
        case RowKind::Key:
        case RowKind::Index:
            return 5 + under;
        }
        return 0;
    }

    void move_to(const std::vector<TreeRow>& rows, TreeNav& nav, std::size_t t, TreeKeyResult& r)
    {
        // Arriving at a table selects it alone and starts a new range there; arriving at another
        // kind of row leaves nothing selected. `t` must be a valid index, so callers rule out an
        // empty list first.
        if (rows[t].kind == RowKind::Table) {
            nav.selection = { rows[t].table };
            nav.anchor = rows[t].table;
        } else {
            nav.selection.clear();
            nav.anchor.reset();
        }
        nav.cursor = row_key(rows[t]);
        r.reveal = t;
        r.consumed = true;
    }

} // namespace

std::size_t page_step(float viewport, float scale)
{
    if (viewport <= 0)
        return 10;
    // At scale 1 a viewport of 300 gives floor(10.34) = 10 rows, at scale 2 it gives 5. The result
    // is at least 1, so a page key still moves in a very low view. `scale` must be above zero.
    const float rows = std::floor(viewport / (29.0F * scale));
    return rows < 1 ? 1 : static_cast<std::size_t>(rows);
}

TreeKeyResult tree_key(const std::vector<TreeRow>& rows, TreeNav& nav, std::string_view key,
    bool shift, std::size_t step)
{
    TreeKeyResult r;
    const auto cursor = find_key(rows, nav.cursor);
    std::vector<ObjectSummary> chosen;
    // Collected in row order and only from rows on show: a selected table that is filtered out or
    // inside a closed folder is neither opened nor dropped.
    for (const auto& row : rows)
        if (row.kind == RowKind::Table && nav.selection.contains(row.table))
            chosen.push_back(row.object);

    const bool movement = key == "up" || key == "down" || key == "home" || key == "end"
        || key == "pageup" || key == "pagedown";
    if (movement) {
        if (rows.empty())
            return r;
        const std::size_t last = rows.size() - 1;
        // Index 0 is also the answer for "home", which has no branch below.
        std::size_t t = 0;
        // Without a cursor, "up" starts at the last row and "down" at the first. Moves stop at the
        // ends: from row 3 of 8 with step 10, "pageup" gives 0 and "pagedown" min(13, 7) = 7. The
        // comparison before each subtraction keeps the unsigned index from wrapping.
        if (key == "up")
            t = cursor ? (*cursor > 0 ? *cursor - 1 : 0) : last;
        else if (key == "down")
            t = cursor ? std::min(*cursor + 1, last) : 0;
        else if (key == "end")
            t = last;
        else if (key == "pageup")
            t = cursor ? (*cursor > step ? *cursor - step : 0) : 0;
        else if (key == "pagedown")
            t = std::min(cursor ? *cursor + step : step, last);
        // Tables are selected by name, so an anchor given as a table name is found by its row key.
        const auto anchor = find_key(rows, nav.anchor);
        if (shift && (cursor || anchor)) {
            // The range is rebuilt from the fixed anchor at each move, so it can shrink as well:
            // from anchor 4, moving to 6 selects 4 to 6, and back to 5 leaves 4 and 5. If either
            // end is not a table, the key acts as a plain move.
            const std::size_t from = anchor ? *anchor : *cursor;
            if (rows[from].kind == RowKind::Table && rows[t].kind == RowKind::Table) {
                nav.selection.clear();
                for (std::size_t i = std::min(from, t); i <= std::max(from, t); ++i)
                    if (rows[i].kind == RowKind::Table)
                        nav.selection.insert(rows[i].table);
                // The first shifted move records where the range began, or the next one would
                // start from the moved cursor.
                if (!nav.anchor)
                    nav.anchor = row_key(rows[from]);
                nav.cursor = row_key(rows[t]);
                r.reveal = t;
                r.consumed = true;
                return r;
            }
        }
        move_to(rows, nav, t, r);
        return r;
    }

    if (key == "left" || key == "right") {
        if (!cursor)
            return r;
        // With a cursor the key counts as used even if nothing changes, as for "right" on a
        // column.
        r.consumed = true;
        const bool want_open = key == "right";
        const TreeRow& row = rows[*cursor];
        // Root folders are reported by name in toggle_folder, tables and their inner folders by
        // key in toggle_expanded, matching the separate sets open_folders and expanded that
        // tree_rows reads.
        if (row.kind == RowKind::RootFolder && row.open != want_open) {
            r.toggle_folder = row.name;
            return r;
        }
        if (row.kind == RowKind::Table && row.expanded != want_open) {
            r.toggle_expanded = row.table;
            return r;
        }
        if (row.kind == RowKind::Folder && row.open != want_open) {
            r.toggle_expanded = row.table + "/" + row.name;
            return r;
        }
        if (want_open)
            return r;
        // To the parent: the nearest row above with a smaller depth, selecting nothing.
        const std::size_t d = depth(row);
        // The test comes before the decrement, so the loop runs from the row above the cursor down
        // to 0 without wrapping. From a column at depth 5 it passes the sibling columns and stops
        // at the folder at depth 4.
        for (std::size_t i = *cursor; i-- > 0;)
            if (depth(rows[i]) < d) {
                nav.selection.clear();
                nav.anchor.reset();
                nav.cursor = row_key(rows[i]);
                r.reveal = i;
                return r;
            }
        return r;
    }

    if (key == "enter") {
        // Selected tables win over the cursor, so several open at once. The cursor's own table is
        // used when nothing visible is selected, for instance after "left" has moved up to it.
        if (!chosen.empty()) {
            r.open = std::move(chosen);
            r.consumed = true;
            return r;
        }
        if (cursor) {
            const TreeRow& row = rows[*cursor];
            r.consumed = true;
            switch (row.kind) {
            case RowKind::RootFolder:
                r.toggle_folder = row.name;
                break;
            case RowKind::Table:
                r.open = { row.object };
                break;
            case RowKind::Folder:
                r.toggle_expanded = row.table + "/" + row.name;
                break;
            case RowKind::Column:
                r.sort = std::pair { row.object, row.column.name };
                break;
            case RowKind::Sessions:
                r.sessions = true;
                break;
            // Rows without an action of their own, such as notes, users and keys, leave the key to
            // the caller.
            default:
                r.consumed = false;
            }
            return r;
        }
        // With no cursor row on show, "enter" opens the topmost table, which under a filter is the
        // first match.
        for (const auto& row : rows)
            if (row.kind == RowKind::Table) {
                r.open = { row.object };
                r.consumed = true;
                break;
            }
        return r;
    }

    if (key == "escape") {
        // With nothing to clear, the key is left unconsumed and the caller may give it another
        // meaning.
        if (nav.selection.empty() && !nav.cursor)
            return r;
        nav.selection.clear();
        nav.anchor.reset();
        nav.cursor.reset();
        r.consumed = true;
        return r;
    }

    if (key == "delete" || key == "backspace") {
        // Dropping needs a selection; a cursor alone is not enough. The tables are only handed
        // back in `drop`, and the selection stays as it was.
        if (chosen.empty())
            return r;
        r.drop = std::move(chosen);
        r.consumed = true;
    }
    return r;
}

void table_click(
    const std::vector<TreeRow>& rows, TreeNav& nav, const std::string& name, bool shift, bool ctrl)
{
    // Ranges are counted over the tables alone, so folder and column rows in between do not
    // matter. `name` has to be a table key as in TreeRow::table, schema included when the tree was
    // grouped.
    std::vector<std::string> names;
    for (const auto& row : rows)
        if (row.kind == RowKind::Table)
            names.push_back(row.table);
    auto position = [&](const std::optional<std::string>& n) -> std::optional<std::size_t> {
        if (!n)
            return std::nullopt;
        auto it = std::find(names.begin(), names.end(), *n);
        if (it == names.end())
            return std::nullopt;
        return static_cast<std::size_t>(it - names.begin());
    };
    const auto a = position(nav.anchor);
    const auto c = position(name);
    // The anchor stays put: with tables a, b, c, d and anchor b, a shifted click on d selects b to
    // d, and a further one on a selects a and b. Without an anchor on show, the click falls
    // through to the branches below.
    if (shift && a && c) {
        nav.selection.clear();
        for (std::size_t i = std::min(*a, *c); i <= std::max(*a, *c); ++i)
            nav.selection.insert(names[i]);
    } else if (ctrl) {
        // erase returns 0 when the table was not selected, so one call both tests and removes.
        // Taking a table out leaves the anchor alone; adding one moves it there.
        if (nav.selection.erase(name) == 0) {
            nav.selection.insert(name);
            nav.anchor = name;
        }
    } else {
        nav.selection = { name };
        nav.anchor = name;
    }
    // This works without row_key because a table row's key is its table key. The cursor follows
    // the click even when the table was just deselected.
    nav.cursor = name;
}

} // namespace tarvo_state::db_tree
