/*
 * Converts workspace records to table rows and back, and lists, inserts, updates and deletes them.
 * Reads and writes share one column order, so the SELECT list, the column indexes, the value array
 * and the numbered placeholders must change together.
 */
#include "tarvo-core/model/workspace.hpp"

#include "tarvo-core/model/row_ops.hpp"

namespace tarvo_core::model {

namespace {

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
        // Reached only by a value outside the enumerators; the result matches the fallback of
        // layout_from_text.
        return "grid";
    }

    WorkspaceLayout layout_from_text(std::string_view text)
    {
        if (text == "cols")
            return WorkspaceLayout::cols;
        if (text == "rows")
            return WorkspaceLayout::rows;
        // Unknown text reads as grid instead of an error, so one odd layout value does not make
        // the whole listing fail.
        return WorkspaceLayout::grid;
    }

    // The indexes follow the SELECT list in `workspaces`, from uuid at 0 to position at 5; the
    // first column that cannot be read ends the conversion with its error.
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

    // The first element belongs to ?1, the uuid, which the update uses to find its row and not as
    // a column to set.
    std::array<SqlValue, 6> workspace_values(const Workspace& w)
    {
        return { w.id.row_text(), w.name, w.color, std::string(layout_text(w.layout)),
            panes_json(w.panes), w.position };
    }

} // namespace

std::string panes_json(std::span<const HostId> panes)
{
    return json_id_list(panes);
}

Result<std::vector<Workspace>> workspaces(vault::Vault& vault)
{
    return list_rows<Workspace>(vault,
        "SELECT uuid, name, color, layout, panes, position FROM workspaces ORDER BY position, id",
        workspace_from_row);
}

Result<void> insert_workspace(vault::Vault& vault, const Workspace& workspace)
{
    auto values = workspace_values(workspace);
    return write_row(vault,
        "INSERT INTO workspaces (uuid, name, color, layout, panes, position) VALUES"
        " (?1, ?2, ?3, ?4, ?5, ?6)",
        values);
}

Result<void> update_workspace(vault::Vault& vault, const Workspace& workspace)
{
    auto values = workspace_values(workspace);
    // The kind and the id text after the values serve the error for an update that matches no row;
    // the insert has no such case and passes neither.
    return write_row(vault,
        "UPDATE workspaces SET name=?2, color=?3, layout=?4, panes=?5, position=?6"
        " WHERE uuid=?1",
        values, "workspace", workspace.id.row_text());
}

Result<void> delete_workspace(vault::Vault& vault, const Uuid& id)
{
    SqlValue values[] = { id.row_text() };
    return write_row(
        vault, "DELETE FROM workspaces WHERE uuid=?1", values, "workspace", id.row_text());
}

} // namespace tarvo_core::model
