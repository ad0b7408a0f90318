#include "tarvo-ui/view/vault/databases/page.hpp"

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

Page page(StateOf<DatabasesState> state)
{
    Page p;
    p.id = VaultPage::Databases;
    p.label = "Databases";
    p.icon = "icons/database.svg";
    p.command = "view-databases";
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
