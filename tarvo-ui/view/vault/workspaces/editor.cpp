/*
 * Keeps one text input per view and lends it to two editing modes: the workspace editor, and the
 * inline rename of a tab's title. The mode is held in two optionals, `editor` and `pane_rename`;
 * opening one mode clears the other, so the observer on the input can tell which of them Return or
 * Escape should end. Both closing functions take their optional out first, then read the input,
 * apply the trimmed text and give the focus back to the sessions. The editor panel is built from
 * the live workspace, and its buttons find that workspace again by number when they are clicked.
 */
#include "tarvo-ui/view/vault/workspaces/editor.hpp"

#include "tarvo-ui/view/chrome/tab_strip.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/workspaces/carry.hpp"

namespace tarvo_ui::view::vault::workspaces {

namespace ws = tarvo_state::workspaces;
using components::col;

namespace {

    // Strips blanks from both ends and keeps those inside: "  web 1 " has its first kept character
    // at 2 and its last at 6, so 5 characters, "web 1", remain. Text of blanks alone gives an
    // empty string, which the callers treat as no name.
    std::string trimmed(std::string s)
    {
        const auto first = s.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return {};
        const auto last = s.find_last_not_of(" \t\r\n");
        return s.substr(first, last - first + 1);
    }

    // Folds ASCII letters only and does not depend on the locale; other bytes pass unchanged.
    std::string lower(std::string s)
    {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    }

    // Skips the first character and reads the rest as hex digits, so "#ff8000" becomes 0xff8000.
    // The text must not be empty, since `substr(1)` would throw, and digits are not checked, so
    // this is for the fixed palette and not for typed text.
    ui::Hsla swatch_colour(std::string_view text)
    {
        unsigned value = 0;
        // `c | 0x20` folds a capital letter to lower case, so 'F' and 'f' both give 15.
        for (char c : text.substr(1))
            value = value * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        return ui::rgb(value);
    }

    // Stopping the click here keeps it from reaching the editor's backdrop, whose own click
    // handler would close the editor. The handler holds the view weakly, so a button does not keep
    // it alive.
    template <class F> components::ClickHandler on_view(ui::WeakEntity<TarvoView> weak, F f)
    {
        return [weak, f = std::move(f)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            app.stop_propagation();
            weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) { f(v, cx); });
        };
    }

    // The window's one name input, shared by the editor and a pane's inline rename: Return and
    // Escape end whichever of them has it.
    void ensure_name_input(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        auto& state = v.vault_views.workspaces;
        if (state.name_input)
            return;
        state.name_input = components::new_input(cx, v.theme, "Workspace name");
        // The observer is stored beside the input and made once with it. It runs on changes of the
        // input too, so a call that carries neither key is ignored.
        state.name_observer = cx.observe(*state.name_input,
            [](TarvoView& view, const ui::Entity<components::TextInput>& changed,
                ui::Context<TarvoView>& vcx) {
                auto keys = components::take_input_keys(vcx, changed);
                if (!keys.enter && !keys.escape)
                    return;
                // Return commits a rename and Escape drops it. The editor makes no such
                // difference: both keys close it and keep a changed name.
                if (pane_strip_state(view).pane_rename)
                    finish_pane_rename(view, keys.enter, vcx);
                else
                    close_workspace_editor(view, vcx);
            });
    }

} // namespace

// A tab that is no longer in the window leaves everything as it was, including an editor that is
// open.
void start_pane_rename(TarvoView& v, TabId tab, ui::Context<TarvoView>& cx)
{
    auto it = std::find_if(
        v.tabs.begin(), v.tabs.end(), [&](const sessions::SessionTab& t) { return t.id == tab; });
    if (it == v.tabs.end())
        return;
    // The input must exist before it is dereferenced below; the first rename or editor of the view
    // creates it.
    ensure_name_input(v, cx);
    auto& state = v.vault_views.workspaces;
    // Clearing the editor leaves the rename as the sole user of the input, so the text set below
    // cannot be taken for a workspace name.
    state.editor.reset();
    pane_strip_state(v).pane_rename = tab;
    components::set_input_text(cx, *state.name_input, it->title);
    if (v.window)
        v.window->focus(components::input_focus(cx, *state.name_input));
    cx.notify();
}

void finish_pane_rename(TarvoView& v, bool commit, ui::Context<TarvoView>& cx)
{
    auto& state = v.vault_views.workspaces;
    // Taking the value out first ends the rename before anything else runs, so a second call finds
    // nothing and returns.
    auto tab = std::exchange(pane_strip_state(v).pane_rename, std::nullopt);
    if (!tab)
        return;
    const std::string text
        = state.name_input ? trimmed(components::input_text(cx, *state.name_input)) : "";
    if (commit)
        for (auto& t : v.tabs)
            if (t.id == *tab) {
                // An empty name hands the title back to the terminal's own.
                t.custom_title = !text.empty();
                if (!text.empty())
                    t.title = text;
            }
    // The keyboard goes back to a pane only while a workspace that still exists is shown; on
    // another page the focus is left alone.
    if (v.view.kind == MainView::Kind::Workspace && find_workspace(v, v.view.id) && v.window)
        with_session_window(
            v, *v.window, cx, [](sessions::SessionWindow& s) { sessions::focus_active_tab(s); });
    cx.notify();
}

void open_workspace_editor(TarvoView& v, WorkspaceNumber id, ui::Context<TarvoView>& cx)
{
    ws::WorkspaceLive* w = find_workspace(v, id);
    if (!w)
        return;
    auto& state = v.vault_views.workspaces;
    // The view is switched to the workspace first, because the panel lies over it and closing the
    // editor returns the focus only if that workspace is still shown.
    v.view = MainView::workspace(id);
    ensure_name_input(v, cx);
    pane_strip_state(v).pane_rename.reset();
    state.editor = id;
    components::set_input_text(cx, *state.name_input, w->name);
    if (v.window)
        v.window->focus(components::input_focus(cx, *state.name_input));
    cx.notify();
}

// Does nothing when no editor is open, so callers need not check. The workspace is looked up again
// because it may have gone while the editor was open; then only the editor state is cleared.
void close_workspace_editor(TarvoView& v, ui::Context<TarvoView>& cx)
{
    auto& state = v.vault_views.workspaces;
    auto target = std::exchange(state.editor, std::nullopt);
    if (!target)
        return;
    const std::string name
        = state.name_input ? trimmed(components::input_text(cx, *state.name_input)) : "";
    // An empty or unchanged name causes no write to the vault.
    if (ws::WorkspaceLive* w = find_workspace(v, *target); w && !name.empty() && name != w->name) {
        w->name = name;
        persist_workspaces(v, cx);
    }
    if (v.view == MainView::workspace(*target) && v.window)
        with_session_window(
            v, *v.window, cx, [](sessions::SessionWindow& s) { sessions::focus_active_tab(s); });
    cx.notify();
}

// The click handlers outlive this call, so they capture the workspace's number by value and never
// the reference `w`, which may no longer be valid when they run.
ui::AnyElement render_workspace_editor(
    TarvoView& v, const ws::WorkspaceLive& w, ui::Context<TarvoView>& cx)
{
    const components::Look l = v.look();
    const auto& [theme, sz] = l;
    auto weak = cx.weak_entity();
    const WorkspaceNumber id = w.id;
    auto& state = v.vault_views.workspaces;

    auto swatches = ui::div().flex().flex_row().items_center().gap(sz(8));
    for (std::size_t i = 0; i < std::size(TAB_COLOURS); ++i) {
        const std::string colour = TAB_COLOURS[i];
        // Only the workspace's colour is folded, so the palette entries must be in lower case to
        // match. A colour outside the palette leaves no swatch marked.
        const bool chosen = lower(w.color) == colour;
        swatches.child(
            ui::div()
                .id(ui::ElementId("workspace_swatch", std::int64_t(i)))
                .size(sz(20))
                .rounded_full()
                .bg(swatch_colour(colour))
                .border(2)
                .border_color(col(chosen ? theme.foreground.emphasis : theme.surface.raised))
                .cursor_pointer()
                .on_click(on_view(weak, [id, colour](TarvoView& view, ui::Context<TarvoView>& vcx) {
                    if (auto* target = find_workspace(view, id)) {
                        target->color = colour;
                        persist_workspaces(view, vcx);
                    }
                    vcx.notify();
                })));
    }

    const auto current = w.preset();
    std::vector<components::Segment> segments;
    const std::pair<ws::WorkspaceLayout, const char*> layouts[]
        = { { ws::WorkspaceLayout::columns, "Columns" }, { ws::WorkspaceLayout::rows, "Rows" },
              { ws::WorkspaceLayout::grid, "Grid" } };
    for (const auto& [layout, label] : layouts)
        segments.push_back({ label,
            on_view(weak,
                [id, layout = layout](TarvoView& view, ui::Context<TarvoView>& vcx) {
                    set_layout(view, id, layout, vcx);
                }),
            current == layout });

    auto section = [&](std::string_view label) {
        return ui::div().flex().flex_col().gap(sz(6)).child(components::field_label(l, label));
    };
    // Presses and clicks on the panel's own empty space stop here. Without this, a click between
    // two fields would reach the backdrop and close the editor.
    auto panel = components::menu_surface(l)
                     .id("workspace_editor")
                     .w(sz(320))
                     .p(sz(14))
                     .gap(sz(12))
                     .on_mouse_down(ui::MouseButton::Left,
                         [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                             app.stop_propagation();
                         })
                     .on_click([](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                         app.stop_propagation();
                     });
    if (state.name_input)
        panel.child(section("NAME").child(components::input_frame(l, *state.name_input)));
    panel.child(section("COLOUR").child(std::move(swatches)));
    panel.child(section("LAYOUT").child(
        components::segmented(l, "workspace_editor_layout", std::move(segments))));
    panel.child(ui::div()
                    .flex()
                    .flex_col()
                    .gap(sz(8))
                    .border_t(1)
                    .border_color(col(theme.stroke.default_))
                    .pt(sz(4))
                    .child(components::button(l, "workspace_split", "Split back into tabs", true,
                        on_view(weak,
                            [id](TarvoView& view, ui::Context<TarvoView>& vcx) {
                                // The editor is cleared directly and not closed with
                                // `close_workspace_editor`: the workspace is about to go, so a
                                // typed name is neither applied nor saved.
                                view.vault_views.workspaces.editor.reset();
                                dissolve_workspace(view, id, vcx);
                            })))
                    .child(components::danger_button(l, "workspace_close_all",
                        "Close workspace and its sessions",
                        on_view(weak,
                            [id](TarvoView& view, ui::Context<TarvoView>& vcx) {
                                // Closing the editor first applies a typed name, so the question
                                // that follows names the workspace as the user just called it. If
                                // the user declines, the new name stays.
                                close_workspace_editor(view, vcx);
                                confirm_close_workspace(view, id, vcx);
                            })))
                    .child(components::caption(l, chrome::tabs_summary(v.tabs, w.members))));

    // The backdrop covers the whole area it is placed in, so a click beside the panel lands on it
    // and closes the editor, keeping a changed name.
    return ui::into_element(
        ui::div()
            .id("workspace_editor_backdrop")
            .absolute()
            .inset(0)
            .on_click([weak](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                weak.update(app, [](TarvoView& view, ui::Context<TarvoView>& vcx) {
                    close_workspace_editor(view, vcx);
                });
            })
            .child(ui::div().absolute().top(sz(6)).left(sz(14)).child(std::move(panel))));
}

} // namespace tarvo_ui::view::vault::workspaces
