#include "tarvo-core/model/workspace.hpp"

#include "tarvo-core/model/row_ops.hpp"
#include "tarvo-core/model/workspace_splits.hpp"

#include <nlohmann/json.hpp>

namespace tarvo_core::model {

namespace {

    constexpr std::string_view SPLITS_MARK = "splits:";

    const char* layout_text(WorkspaceLayout layout)
    {
        switch (layout) {
        case WorkspaceLayout::cols:
            return "cols";
        case WorkspaceLayout::rows:
            return "rows";
        case WorkspaceLayout::grid:
            return "grid";
        }
        return "grid";
    }

    WorkspaceLayout layout_from_text(std::string_view text)
    {
        if (text == "cols")
            return WorkspaceLayout::cols;
        if (text == "rows")
            return WorkspaceLayout::rows;
        return WorkspaceLayout::grid;
    }

    Result<Workspace> workspace_from_row(const Statement& row)
    {
        Workspace w;
        w.id = TRY(uuid_col(row, 0));
        w.name = TRY(text_col(row, 1));
        w.color = TRY(text_col(row, 2));
        w.layout = layout_from_text(TRY(text_col(row, 3)));
        w.panes = json_ids(TRY(text_col(row, 4)));
        w.position = TRY(int_col(row, 5));
        return w;
    }

    using SplitsRow = std::pair<Uuid, std::string>;

    Result<SplitsRow> splits_from_row(const Statement& row)
    {
        auto id = TRY(uuid_col(row, 0));
        const auto panes = TRY(text_col(row, 1));
        return SplitsRow { id, splits_in(panes) };
    }

    std::array<SqlValue, 6> workspace_values(const Workspace& w, std::string_view splits)
    {
        return { w.id.row_text(), w.name, w.color, std::string(layout_text(w.layout)),
            panes_json(w.panes, splits), w.position };
    }

} // namespace

std::string panes_json(std::span<const HostId> panes)
{
    return json_id_list(panes);
}

std::string panes_json(std::span<const HostId> panes, std::string_view splits)
{
    std::string out = json_id_list(panes);
    if (splits.empty())
        return out;
    out.pop_back();
    if (!panes.empty())
        out.push_back(',');
    // Replacing bad UTF-8 keeps the dump from failing; the workspace layer writes ASCII.
    out += nlohmann::json(std::string(SPLITS_MARK) + std::string(splits))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.push_back(']');
    return out;
}

std::string splits_in(std::string_view panes_text)
{
    for (const auto& entry : json_strings(panes_text))
        if (entry.starts_with(SPLITS_MARK))
            return entry.substr(SPLITS_MARK.size());
    return {};
}

Result<std::vector<Workspace>> workspaces(vault::Vault& vault)
{
    return list_rows<Workspace>(vault,
        "SELECT uuid, name, color, layout, panes, position FROM workspaces ORDER BY position, id",
        workspace_from_row);
}

Result<void> insert_workspace(vault::Vault& vault, const Workspace& workspace)
{
    return insert_workspace(vault, workspace, {});
}

Result<void> insert_workspace(
    vault::Vault& vault, const Workspace& workspace, std::string_view splits)
{
    auto values = workspace_values(workspace, splits);
    return write_row(vault,
        "INSERT INTO workspaces (uuid, name, color, layout, panes, position) VALUES"
        " (?1, ?2, ?3, ?4, ?5, ?6)",
        values);
}

Result<void> update_workspace(vault::Vault& vault, const Workspace& workspace)
{
    return update_workspace(vault, workspace, {});
}

Result<void> update_workspace(
    vault::Vault& vault, const Workspace& workspace, std::string_view splits)
{
    auto values = workspace_values(workspace, splits);
    return write_row(vault,
        "UPDATE workspaces SET name=?2, color=?3, layout=?4, panes=?5, position=?6"
        " WHERE uuid=?1",
        values, "workspace", workspace.id.row_text());
}

Result<std::map<Uuid, std::string>> workspace_splits(vault::Vault& vault)
{
    auto rows
        = TRY(list_rows<SplitsRow>(vault, "SELECT uuid, panes FROM workspaces", splits_from_row));
    std::map<Uuid, std::string> out;
    for (auto& [id, splits] : rows)
        if (!splits.empty())
            out.emplace(id, std::move(splits));
    return out;
}

Result<void> delete_workspace(vault::Vault& vault, const Uuid& id)
{
    SqlValue values[] = { id.row_text() };
    return write_row(
        vault, "DELETE FROM workspaces WHERE uuid=?1", values, "workspace", id.row_text());
}

} // namespace tarvo_core::model
