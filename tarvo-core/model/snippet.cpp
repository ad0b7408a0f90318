#include "tarvo-core/model/snippet.hpp"

#include "tarvo-core/model/row_ops.hpp"
#include "tarvo-core/model/snippet_json.hpp"

#include <unordered_map>

namespace tarvo_core::model {

namespace {

    constexpr const char* snippet_fields[]
        = { "id", "name", "script", "targets", "group", "category_override" };

    std::array<SqlValue, 5> snippet_values(const Snippet& s)
    {
        return { to_db(s.id), s.name, s.script,
            s.group ? SqlValue { to_db(*s.group) } : SqlValue {}, opt_value(s.category_override) };
    }

    using TargetMap = std::unordered_map<std::string, std::vector<HostId>>;

    Result<TargetMap> read_targets(sqlite3* db)
    {
        auto stmt = TRY(Statement::prepare(db,
            "SELECT (SELECT uuid FROM commands WHERE id = st.snippet_id),"
            " (SELECT uuid FROM servers WHERE id = st.host_id)\nFROM snippet_targets st"));
        TargetMap map;
        while (TRY(stmt.step())) {
            std::string snippet = stmt.column_text(0);
            auto host = TRY(opt_text_col(stmt, 1));
            if (!host)
                continue;
            if (auto uuid = Uuid::parse(*host))
                map[snippet].push_back(HostId { *uuid });
        }
        return map;
    }

} // namespace

json::Out snippet_to_json(const Snippet& s)
{
    using namespace json;
    Out out = Out::object();
    out["id"] = id_out(s.id);
    out["name"] = s.name;
    out["script"] = s.script;
    Out targets = Out::array();
    for (const auto& t : s.targets)
        targets.push_back(id_out(t));
    out["targets"] = std::move(targets);
    out["group"] = opt_out(s.group, id_out<GroupTag>);
    out["category_override"] = opt_text_out(s.category_override);
    return out;
}

json::JResult<Snippet> snippet_from_json(const json::Value& value)
{
    using namespace json;
    auto fields = TRY(Fields::open(value, "struct Snippet", snippet_fields, 4));
    Snippet s;
    s.id = TRY(required(fields, "id", as_id<SnippetId>));
    s.name = TRY(required(fields, "name", as_string));
    s.script = TRY(required(fields, "script", as_string));
    s.targets = TRY(required(fields, "targets", as_ids<HostId>));
    s.group = TRY(optional(fields, "group", as_id<GroupId>));
    s.category_override = TRY(optional(fields, "category_override", as_string));
    return s;
}

json::Out snippets_to_json(std::span<const Snippet> snippets)
{
    json::Out out = json::Out::array();
    for (const auto& s : snippets)
        out.push_back(snippet_to_json(s));
    return out;
}

json::JResult<std::vector<Snippet>> snippets_from_json(const json::Value& value)
{
    return json::list(value, snippet_from_json);
}

Result<void> write_snippet_targets(sqlite3* db, const Snippet& snippet)
{
    SqlValue id[] = { to_db(snippet.id) };
    TRY(run_statement(db,
        "DELETE FROM snippet_targets WHERE snippet_id ="
        " (SELECT id FROM commands WHERE uuid = ?1)",
        id));
    for (const auto& target : snippet.targets) {
        SqlValue pair[] = { to_db(snippet.id), to_db(target) };
        TRY(run_statement(db,
            "INSERT OR IGNORE INTO snippet_targets (snippet_id, host_id) VALUES"
            " ((SELECT id FROM commands WHERE uuid = ?1),"
            " (SELECT id FROM servers WHERE uuid = ?2))",
            pair));
    }
    return {};
}

Result<std::vector<Snippet>> snippets(vault::Vault& vault)
{
    // Two holds of the lock, as the listing is defined: targets first, then the rows.
    auto targets = TRY(vault.read(read_targets));
    return vault.read([&](sqlite3* db) -> Result<std::vector<Snippet>> {
        auto stmt = TRY(Statement::prepare(db,
            "SELECT t.uuid, COALESCE(t.title,''), COALESCE(t.content,''),"
            " (SELECT uuid FROM folders WHERE id = t.folder_id), t.category_override"
            " FROM commands t ORDER BY t.id"));
        std::vector<Snippet> out;
        while (TRY(stmt.step())) {
            auto uuid_text = TRY(text_col(stmt, 0));
            Snippet s;
            if (auto it = targets.find(uuid_text); it != targets.end()) {
                s.targets = std::move(it->second);
                targets.erase(it);
            }
            s.id = TRY(parse_id<SnippetId>(0, uuid_text));
            s.name = TRY(text_col(stmt, 1));
            s.script = TRY(text_col(stmt, 2));
            s.group = TRY(opt_id_col<GroupId>(stmt, 3));
            s.category_override = TRY(opt_text_col(stmt, 4));
            out.push_back(std::move(s));
        }
        return out;
    });
}

Result<void> insert_snippet(vault::Vault& vault, const Snippet& snippet)
{
    auto values = snippet_values(snippet);
    return vault.write([&](sqlite3* db) -> Result<void> {
        TRY(run_statement(db,
            "INSERT INTO commands (uuid, updated_at, edited_by, title, content,"
            " folder_id, category_override)\nVALUES (?1, hlc_now(), (SELECT value"
            " FROM sync_meta WHERE key='editor_label'), ?2, ?3, (SELECT id FROM"
            " folders WHERE uuid = ?4), ?5)",
            values));
        return write_snippet_targets(db, snippet);
    });
}

Result<void> update_snippet(vault::Vault& vault, const Snippet& snippet)
{
    auto values = snippet_values(snippet);
    return vault.write([&](sqlite3* db) -> Result<void> {
        auto changed = TRY(run_statement(db,
            "UPDATE commands SET title=?2, content=?3, folder_id=(SELECT id FROM folders WHERE"
            " uuid = ?4), category_override=?5 WHERE uuid=?1",
            values));
        if (changed == 0)
            return tarvo_base::fail(VaultError::not_found("snippet", to_db(snippet.id)));
        return write_snippet_targets(db, snippet);
    });
}

Result<void> delete_snippet(vault::Vault& vault, const SnippetId& id)
{
    // Its targets go with it through the cascade of snippet_targets.
    SqlValue params[] = { to_db(id) };
    return write_row(vault, "DELETE FROM commands WHERE uuid=?1", params);
}

} // namespace tarvo_core::model
