/*
 * Runs the one text input that a window uses for two jobs, renaming a pane's tab in place and
 * editing a workspace's name. Each start or open function makes sure the input exists, clears the
 * other job, records its own target in the window state and then fills and focuses the input. Each
 * finish or close function takes the target out of the state first, then reads the input and
 * stores the text. The input and its observer are created on first use and stay in the state for
 * later edits. The render function turns that state into the editor panel and its click handlers.
 */
#include "tarvo-base/text.hpp"
#include "tarvo-ui/view/chrome/tab_strip.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/vault/workspaces/page.hpp"
#include "tarvo-ui/view/vault/workspaces/render.hpp"

namespace tarvo_ui::view::vault::workspaces {

namespace ws = tarvo_state::workspaces;
using sessions::Shown;

namespace {

    // The window's one name input, shared by the editor and a pane's inline rename: Return and
    // Escape end whichever of them has it.
    void ensure_name_input(WorkspaceWindow& w)
    {
        // Later calls return here, so the window keeps a single input with a single observer, and
        // one key press is not handled twice.
        auto& state = w.state();
        if (state.name_input)
            return;
        auto& app = w.session_window().app();
        state.name_input = components::new_input(app, w.look().theme, "Workspace name");
        state.name_observer = w.observe_name_input(*state.name_input,
            [](WorkspaceWindow& ww, const ui::Entity<components::TextInput>& changed) {
                auto keys = components::take_input_keys(ww.session_window().app(), changed);
                // The observer also runs for changes that are neither key, such as ordinary
                // typing; those must not end the edit.
                if (!keys.enter && !keys.escape)
                    return;
                // A pane rename stores the text on Return and drops it on Escape. The workspace
                // editor closes the same way on both keys and keeps the name.
                if (ww.state().strip.pane_rename)
                    finish_pane_rename(ww, keys.enter);
                else
                    close_workspace_editor(ww);
            });
    }

    /// Puts `text` into the name input, selected whole so that typing replaces it, and gives
    /// the input the keys.
    void edit_in_input(WorkspaceWindow& w, std::string text)
    {
        // The input is dereferenced unchecked, so ensure_name_input must have run before this.
        auto& s = w.session_window();
        const auto& input = *w.state().name_input;
        components::set_input_text(s.app(), input, std::move(text));
        input.update(
            s.app(), [](components::TextInput& in, ui::Context<components::TextInput>& cx) {
                in.select_all(cx);
            });
        s.window().focus(components::input_focus(s.app(), input));
    }

} // namespace

void start_pane_rename(WorkspaceWindow& w, TabId tab)
{
    auto* t = w.session_window().tab(tab);
    if (!t)
        return;
    ensure_name_input(w);
    auto& state = w.state();
    // Only one job may own the input. Clearing the editor here drops any name typed there without
    // storing it, because close_workspace_editor is not called.
    state.editor.reset();
    state.strip.pane_rename = tab;
    edit_in_input(w, t->title);
    w.session_window().redraw();
}

void finish_pane_rename(WorkspaceWindow& w, bool commit)
{
    auto& state = w.state();
    auto& s = w.session_window();
    // Taking the target out first makes a repeated call return at once, for example when a press
    // outside follows Return.
    auto tab = std::exchange(state.strip.pane_rename, std::nullopt);
    if (!tab)
        return;
    const std::string text = state.name_input ? std::string(tarvo_base::text::trim_ascii(
                                 components::input_text(s.app(), *state.name_input)))
                                              : "";
    // The tab may have closed during the rename, so it is looked up again by id and a missing one
    // is skipped.
    if (commit)
        if (auto* t = s.tab(*tab)) {
            // An empty name hands the title back to the terminal's own.
            t->custom_title = !text.empty();
            if (!text.empty())
                t->title = text;
        }
    // The keys go back to the active tab only while a workspace that still exists is on show;
    // otherwise the focus is left alone.
    if (s.shown().kind == Shown::Kind::Workspace && find_workspace(w, s.shown().id))
        sessions::focus_active_tab(s);
    s.redraw();
}

void open_workspace_editor(WorkspaceWindow& w, WorkspaceNumber id)
{
    ws::WorkspaceLive* live = find_workspace(w, id);
    if (!live)
        return;
    auto& state = w.state();
    w.session_window().show(Shown::workspace(id));
    ensure_name_input(w);
    // The mirror of start_pane_rename: a pending pane rename is dropped before the editor takes
    // over the input.
    state.strip.pane_rename.reset();
    state.editor = id;
    edit_in_input(w, live->name);
    w.session_window().redraw();
}

void close_workspace_editor(WorkspaceWindow& w)
{
    auto& state = w.state();
    auto& s = w.session_window();
    // As with the pane rename, clearing the target first turns a second close into a no-op.
    auto target = std::exchange(state.editor, std::nullopt);
    if (!target)
        return;
    const std::string name = state.name_input
        ? std::string(tarvo_base::text::trim(components::input_text(s.app(), *state.name_input)))
        : "";
    // A workspace that is gone, a blank name or an unchanged one skips the write, so persisting
    // happens only for a real change.
    if (ws::WorkspaceLive* live = find_workspace(w, *target);
        live && !name.empty() && name != live->name) {
        live->name = name;
        persist_workspaces(w);
    }
    if (s.shown() == Shown::workspace(*target))
        sessions::focus_active_tab(s);
    s.redraw();
}

ui::AnyElement render_workspace_editor(WorkspaceWindow& w, const ws::WorkspaceLive& live)
{
    auto weak = w.weak_workspaces();
    // The handlers run after this call has returned, so they capture the id and look the workspace
    // up again instead of holding on to `live`.
    const WorkspaceNumber id = live.id;
    auto& state = w.state();
    if (!state.name_input)
        return ui::into_element(ui::div());
    EditorData d { *state.name_input, live.color, live.preset(),
        chrome::tabs_summary(w.session_window().tabs(), live.members) };
    EditorActions a;
    a.colour = [weak, id](std::string colour) {
        return on_window(weak, [id, colour](WorkspaceWindow& ww) {
            if (auto* target = find_workspace(ww, id))
                target->color = colour;
            persist_workspaces(ww);
            ww.session_window().redraw();
        });
    };
    a.layout = [weak, id](ws::WorkspaceLayout layout) {
        return on_window(weak, [id, layout](WorkspaceWindow& ww) { set_layout(ww, id, layout); });
    };
    // The editor is reset rather than closed, so a name typed but not yet stored is discarded
    // along with the workspace being dissolved.
    a.split = on_window(weak, [id](WorkspaceWindow& ww) {
        ww.state().editor.reset();
        dissolve_workspace(ww, id);
    });
    // Closing the editor first stores the typed name, so the confirmation that follows starts with
    // the input already released.
    a.close_all = on_window(weak, [id](WorkspaceWindow& ww) {
        close_workspace_editor(ww);
        confirm_close_workspace(ww, id);
    });
    a.dismiss = [weak](const ui::ClickEvent&, ui::Window&, ui::App& app) {
        weak(app, [](WorkspaceWindow& ww) { close_workspace_editor(ww); });
    };
    return workspace_editor(w.look(), d, a);
}

} // namespace tarvo_ui::view::vault::workspaces
