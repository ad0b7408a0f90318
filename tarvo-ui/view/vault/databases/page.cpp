#include "tarvo-ui/view/vault/databases/page.hpp"

#include "tarvo-state/databases.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "ui/overlay.hpp"

#include <algorithm>

namespace tarvo_ui::view::vault::databases {

namespace {

    // What the frame shows in this frame.
    struct FrameData {
        bool engine_picker = false;
        std::optional<std::string> inspected; // the working copy's name, while the inspector shows
        bool popover = false;
    };
    struct FrameActions {
        std::function<void(ui::App&)> close_popover;
    };

    ui::Div render_frame(
        const components::Look& look, const FrameData& data, const FrameActions& actions)
    {
        const auto& [theme, px] = look;
        auto row = ui::div().flex_1().min_w(0).min_h(0).flex().flex_row().relative();
        row.child(chrome::placeholder(look, data.engine_picker ? "New connection" : "Databases",
            data.engine_picker ? "Pick the engine of the new connection."
                               : "Saved database connections are listed here."));
        if (data.inspected)
            row.child(ui::div()
                          .id("database_inspector")
                          .w(px(360))
                          .flex_none()
                          .border_l(1)
                          .border_color(ui::to_hsla(theme.stroke.default_))
                          .child(chrome::placeholder(look, *data.inspected, "Connection form")));
        if (data.popover)
            row.child(ui::deferred(
                ui::div()
                    .id("databases_popover_catcher")
                    .absolute()
                    .inset(0)
                    .on_click([close = actions.close_popover](
                                  const ui::ClickEvent&, ui::Window&, ui::App& app) {
                        close(app);
                    })).priority(1));
        return row;
    }

} // namespace

bool dismiss(DatabasesState& state)
{
    return std::exchange(state.popover, false);
}

bool forget_deleted(DatabasesState& state, const std::vector<tarvo_core::model::Database>& saved)
{
    if (!state.selected
        || std::any_of(saved.begin(), saved.end(),
            [&](const tarvo_core::model::Database& d) { return d.id == *state.selected; }))
        return false;
    state.selected.reset();
    state.working.reset();
    state.inspector_menu = false;
    return true;
}

std::vector<tarvo_core::model::DatabaseId> list_rows(
    const DatabasesState& state, const tarvo_state::app_state::VaultData* data)
{
    std::vector<tarvo_core::model::DatabaseId> rows;
    if (!data || state.engine_picker)
        return rows;
    auto host_name = [data](const tarvo_core::model::HostId& id) -> std::optional<std::string> {
        for (const auto& h : data->hosts)
            if (h.id == id)
                return h.name;
        return std::nullopt;
    };
    for (const auto& section :
        tarvo_state::databases::sections(data->databases, data->groups, false, {}, "", host_name))
        rows.insert(rows.end(), section.ids.begin(), section.ids.end());
    return rows;
}

Page page(StateOf<DatabasesState> state)
{
    Page p;
    p.id = VaultPage::Databases;
    p.label = "Databases";
    p.icon = "icons/database.svg";
    p.command = "view-databases";
    p.controller.step_list = [state](VaultWindow& window, int delta) {
        DatabasesState& s = state(window);
        const auto* data = window.vault_data();
        auto rows = list_rows(s, data);
        if (rows.empty())
            return true;
        auto at = s.selected ? std::find(rows.begin(), rows.end(), *s.selected) : rows.end();
        const auto n = static_cast<std::ptrdiff_t>(rows.size());
        std::ptrdiff_t next = at == rows.end() ? (delta < 0 ? n - 1 : 0)
                                               : ((at - rows.begin()) + delta % n + n) % n;
        s.selected = rows[static_cast<std::size_t>(next)];
        for (const auto& d : data->databases)
            if (d.id == *s.selected)
                s.working = d;
        window.redraw();
        return true;
    };
    p.controller.activate_list = [state](VaultWindow& window) {
        DatabasesState& s = state(window);
        if (!s.selected)
            return false;
        window.open_database_tab(*s.selected);
        window.redraw();
        return true;
    };
    p.render = [state](VaultWindow& window) {
        DatabasesState& s = state(window);
        if (const auto* data = window.vault_data())
            forget_deleted(s, data->databases);
        FrameData data;
        data.engine_picker = s.engine_picker;
        if (s.working && !s.inspector_closed)
            data.inspected = s.working->name;
        data.popover = s.popover;
        FrameActions actions;
        actions.close_popover = [state, ref = window.weak()](ui::App& app) {
            ref(app, [state](VaultWindow& w) {
                state(w).popover = false;
                w.redraw();
            });
        };
        return ui::into_element(render_frame(window.look(), data, actions));
    };
    return p;
}

} // namespace tarvo_ui::view::vault::databases
