// The Snippets page state: its four inputs, whose every change redraws the page, and the group
// picker of the inspector.

#include "tarvo-ui/view/vault/snippets/state.hpp"

namespace tarvo_ui::view::vault::snippets {

SnippetsState SnippetsState::create(
    PageBuilder& b, const components::AppTheme& theme, StateOf<SnippetsState> state_of)
{
    ui::App& app = b.app();
    SnippetsState s;
    s.search = components::new_input(app, theme, "Search snippets");
    s.name_input = components::new_input(app, theme, "Name");
    s.script_input = components::new_multiline_input(theme, "Script, one command per line", 9, app);
    s.target_search = components::new_input(app, theme, "Search hosts");
    for (const Input* in : { &s.search, &s.name_input, &s.script_input, &s.target_search })
        s.subscriptions.push_back(b.observe_input(*in, [](VaultWindow& w, const Input& input) {
            // The keys are the input's own; the list and the inspector draw from its text.
            components::take_input_keys(w.app(), input);
            w.redraw();
        }));
    s.search_focus = components::input_focus(app, s.search);
    s.group_picker = pickers::GroupPickerState::create(
        b, theme,
        [state_of](
            VaultWindow& w) -> pickers::GroupPickerState& { return state_of(w).group_picker; },
        [state_of](VaultWindow& w, std::optional<GroupId> group) {
            state_of(w).draft_group = group;
            w.redraw();
        });
    return s;
}

bool SnippetsState::dismiss()
{
    if (std::exchange(category_menu_open, false))
        return true;
    // The group picker is left to its own search field, which takes the Escape.
    const bool closed = history.has_value();
    history.reset();
    return closed;
}

} // namespace tarvo_ui::view::vault::snippets
