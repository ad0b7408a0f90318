// The group and list pickers: their observers, opening and closing, picks, and the data their
// fields are drawn from.

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::vault::pickers {

namespace {

    // Stands in for a group's own colour where there is none: the "No group" row, and a field
    // whose group is unset or isn't found among the vault's groups.
    constexpr const char* NO_GROUP_COLOR = "#8c98a6";

    /// Whether the popover opens above its field, read as it opens: the field's bounds are the
    /// last frame's.
    bool opens_upward(VaultWindow& w, const PickerBase& s, std::size_t rows)
    {
        // The lookup goes by the id that the last gathering of field data stored. With no id yet,
        // or no bounds known for it, the answer is false and the popover opens downwards.
        auto field = w.window().bounds_of(s.field_id);
        if (s.field_id.empty() || !field)
            return false;
        return tarvo_state::picker::opens_upward(field->top(), field->bottom(),
            w.window().viewport_size().height, rows, w.look().sz.factor);
    }

    // S is the list or the group picker state. The caller passes the row count of the unfiltered
    // list, since the filter is emptied here; the count serves the choice of direction.
    template <class S> void open_picker(VaultWindow& w, S& s, std::size_t rows)
    {
        // This comes before `open` is set, so whatever it closes can't include the opening that
        // follows.
        w.dismiss_overlays();
        // The direction is settled once per opening and kept in the state, so the popover doesn't
        // flip to the other side as typing makes the list shorter.
        s.upward = opens_upward(w, s, rows);
        s.open = true;
        s.highlight.reset();
        s.had_focus = false;
        components::set_input_text(w.app(), s.input, "");
        w.focus(components::input_focus(w.app(), s.input));
        w.redraw();
    }

    /// Focus left the filter while open (Tab, a click elsewhere that took it): closed, without
    /// moving the focus.
    void follow_focus(VaultWindow& w, PickerBase& s)
    {
        if (!s.open)
            return;
        // `had_focus` records that the filter has been seen with the focus since the opening.
        // Without it, a check made before the focus arrives would take the unfocused filter for
        // one that was left, and close the picker at once.
        bool focused = w.window().is_focused(components::input_focus(w.app(), s.input));
        if (focused)
            s.had_focus = true;
        else if (s.had_focus) {
            s.open = false;
            s.had_focus = false;
        }
    }

    /// Moves the highlight by one row from `from`; the list scrolls at its next layout just far
    /// enough to show the row highlighted. No rows: no highlight.
    void step_highlight(PickerBase& s, std::optional<std::size_t> from, int delta, std::size_t rows)
    {
        s.highlight = tarvo_state::hosts::step_selection(from, delta, rows);
        if (s.highlight && s.scroll)
            s.scroll->scroll_to_item(*s.highlight);
    }

    // ---- the list picker ----

    void list_pick(VaultWindow& w, ListPickerState& s, Choice choice)
    {
        // The callback is copied out first, so it stays alive while it runs even if it replaces
        // the picker state that holds it. Closing comes before the call, so a callback that moves
        // the focus has the last word.
        auto on_pick = s.on_pick;
        close_with_focus_return(w, s);
        if (on_pick)
            on_pick(w, choice);
        w.redraw();
    }

    // Runs when the filter input notifies. It brings the stored query up to date, then acts on
    // Escape, Enter or an arrow, in that order of precedence.
    void observe_list(VaultWindow& w, ListPickerState::StateOf state_of)
    {
        ListPickerState& s = state_of(w);
        std::string text = components::input_text(w.app(), s.input);
        auto keys = components::take_input_signals(w.app(), s.input);
        // The query is synced before the open check, so it also follows changes made while the
        // picker is closed. The highlight is an index into the filtered rows; after a new filter
        // the same index could mean another row, so it is dropped.
        if (s.query != text) {
            s.query = text;
            s.highlight.reset();
        }
        if (!s.open)
            return;
        if (keys.escape) {
            close_with_focus_return(w, s);
            return;
        }
        if (keys.enter) {
            auto rows = s.rows ? s.rows(w, s.query) : std::vector<PickerRow> {};
            // With no highlighted row, Enter does nothing and the picker stays open. The choice is
            // passed by value, so it doesn't depend on `rows` or on the state once the callback
            // runs.
            if (auto at = tarvo_state::picker::highlighted_row(rows.size(), s.highlight, s.query))
                list_pick(w, state_of(w), rows[*at].choice);
        } else if (keys.up || keys.down) {
            auto rows = s.rows ? s.rows(w, s.query) : std::vector<PickerRow> {};
            // Nothing highlighted yet: the arrows step from the value already chosen, so the
            // first Down offers the next row rather than the current one.
            auto from = tarvo_state::picker::highlighted_row(rows.size(), s.highlight, s.query);
            if (!from)
                from = tarvo_state::picker::current_row(rows);
            step_highlight(s, from, keys.up ? -1 : +1, rows.size());
        }
        w.redraw();
    }

    // ---- the group picker ----

    void observe_group(VaultWindow& w, GroupPickerState::StateOf state_of)
    {
        GroupPickerState& s = state_of(w);
        std::string text = components::input_text(w.app(), s.input);
        auto keys = components::take_input_signals(w.app(), s.input);
        if (s.query != text) {
            s.query = text;
            s.highlight.reset();
        }
        if (!s.open)
            return;
        if (keys.escape) {
            close_with_focus_return(w, s);
            return;
        }
        // Null when no vault data is available; Enter and the arrows then do nothing, while Escape
        // above still closes the picker.
        const auto* data = w.vault_data();
        if (keys.enter) {
            if (data) {
                auto rows = tarvo_state::groups::picker_rows(data->groups, data->hosts, s.query);
                if (auto at = tarvo_state::groups::highlighted_row(rows, s.highlight, s.query))
                    apply_group_pick(w, s, rows[*at].pick());
            }
        } else if ((keys.up || keys.down) && data) {
            auto rows = tarvo_state::groups::picker_rows(data->groups, data->hosts, s.query);
            // Unlike the list picker, there is no fallback to the current value here: with nothing
            // highlighted, the step starts from an empty position.
            auto from = tarvo_state::groups::highlighted_row(rows, s.highlight, s.query);
            step_highlight(s, from, keys.up ? -1 : +1, rows.size());
        }
        w.redraw();
    }

} // namespace

// Returns whether the picker was open. A second call changes nothing and leaves the focus where it
// is, so callers may close without checking first.
bool close_with_focus_return(VaultWindow& w, PickerBase& s)
{
    if (!s.open)
        return false;
    s.open = false;
    s.had_focus = false;
    w.focus(s.field_focus);
    w.redraw();
    return true;
}

ListPickerState ListPickerState::create(PageBuilder& b, const components::AppTheme& theme,
    std::string_view placeholder, std::string noun, StateOf state_of, Rows rows, OnPick on_pick)
{
    ListPickerState s;
    s.input = components::new_input(b.app(), theme, placeholder);
    s.state_of = state_of;
    s.rows = std::move(rows);
    s.on_pick = std::move(on_pick);
    s.noun = std::move(noun);
    // The observer captures `state_of`, not the address of `s`: this local is returned by value
    // and ends up elsewhere, so the state has to be looked up through the window at each event.
    s.observer = b.observe_input(
        s.input, [state_of](VaultWindow& w, const auto&) { observe_list(w, state_of); });
    return s;
}

GroupPickerState GroupPickerState::create(
    PageBuilder& b, const components::AppTheme& theme, StateOf state_of, OnPick on_pick)
{
    GroupPickerState s;
    s.input = components::new_input(b.app(), theme, "Find or create a group");
    s.state_of = state_of;
    s.on_pick = std::move(on_pick);
    s.observer = b.observe_input(
        s.input, [state_of](VaultWindow& w, const auto&) { observe_group(w, state_of); });
    return s;
}

// Turns a pick into a group id and hands it to `on_pick`. A new group is stored in the vault
// first; if that can't be done, the function returns early, the picker stays open and `on_pick`
// isn't called.
void apply_group_pick(
    VaultWindow& w, GroupPickerState& s, const tarvo_state::groups::GroupPick& pick)
{
    std::optional<GroupId> chosen;
    if (const auto* created = std::get_if<tarvo_state::groups::GroupPick::New>(&pick.value)) {
        const auto* data = w.vault_data();
        auto* vault = w.vault();
        if (!data || !vault)
            return;
        auto group = tarvo_state::groups::new_group(data->groups, created->name);
        if (auto inserted = tarvo_core::model::insert_group(*vault, group); !inserted) {
            w.report_vault_failure(inserted.error().message());
            return;
        }
        // The change is announced before `on_pick` gets the new id, and after the insert has
        // succeeded, so a failed insert neither announces a change nor shows the notice.
        w.vault_changed();
        w.set_notice(fmt::format("Created group {}.", group.name));
        chosen = group.id;
    } else {
        // A pick that isn't New has to be Existing: `std::get` throws for another alternative, so
        // a further kind of pick needs its own branch here.
        chosen = std::get<tarvo_state::groups::GroupPick::Existing>(pick.value).group;
    }
    auto state_of = s.state_of;
    GroupPickerState& live = state_of(w);
    auto on_pick = live.on_pick;
    close_with_focus_return(w, live);
    if (on_pick)
        on_pick(w, chosen);
    w.redraw();
}

// Gathers what the list field shows. It also updates the state: it closes a picker that lost the
// focus and stores the field id for the next opening, so it has to run at each drawing.
ListSelectData list_select_data(VaultWindow& w, ListSelectField field, ListPickerState& s)
{
    follow_focus(w, s);
    // The id is copied before `field` is moved from two lines below.
    s.field_id = field.id;
    ListSelectData d;
    d.field = std::move(field);
    d.focus = s.field_focus;
    d.open = s.open;
    d.scroll = s.scroll;
    if (!s.open)
        return d;
    // The filter is read from the input itself rather than from `s.query`, so the rows match the
    // text on screen even if the observer hasn't run yet. `d.filter` points into `s`, which must
    // outlive the data.
    std::string filter = components::input_text(w.app(), s.input);
    d.filter = &s.input;
    d.rows = s.rows ? s.rows(w, filter) : std::vector<PickerRow> {};
    // The count is of the things offered (keys, hosts), not of the "none" row.
    std::size_t total = s.rows ? tarvo_state::picker::item_count(s.rows(w, "")) : 0;
    d.highlight = tarvo_state::picker::highlighted_row(d.rows.size(), s.highlight, filter);
    d.count = tarvo_state::picker::count_line(
        tarvo_state::picker::item_count(d.rows), total, s.noun, filter);
    d.upward = s.upward;
    return d;
}

ListSelectActions list_select_actions(VaultWindow& w, const ListPickerState& s)
{
    // The actions run later, so they hold a weak window reference and `state_of` instead of `s`,
    // and read whether the picker is open at the time of the event.
    auto ref = w.weak();
    auto state_of = s.state_of;
    ListSelectActions a;
    a.toggle = later(ref, [state_of](VaultWindow& win) {
        ListPickerState& st = state_of(win);
        if (st.open)
            close_with_focus_return(win, st);
        else
            open_picker(win, st, st.rows ? st.rows(win, "").size() : 0);
    });
    a.dismiss
        = later(ref, [state_of](VaultWindow& win) { close_with_focus_return(win, state_of(win)); });
    a.pick = later(ref, [state_of](VaultWindow& win, const Choice& choice) {
        list_pick(win, state_of(win), choice);
    });
    return a;
}

GroupSelectData group_select_data(
    VaultWindow& w, std::string id, GroupPickerState& s, const std::optional<GroupId>& current)
{
    namespace gr = tarvo_state::groups;
    // Must precede the reading of `s.open` below, since it may close the picker.
    follow_focus(w, s);
    const auto* data = w.vault_data();
    const tarvo_core::model::Group* group = nullptr;
    if (data && current)
        for (const auto& g : data->groups)
            if (g.id == *current) {
                group = &g;
                break;
            }
    s.field_id = id;
    GroupSelectData d;
    d.id = std::move(id);
    d.focus = s.field_focus;
    // An id that matches no group leaves `group` null, so the field looks as if no group were set,
    // and the "No group" row below is marked as current.
    d.color = group ? group->color : std::string(NO_GROUP_COLOR);
    if (group)
        d.name = tarvo_base::text::printable(group->name);
    d.open = s.open && data;
    d.scroll = s.scroll;
    if (!d.open)
        return d;
    std::string filter = components::input_text(w.app(), s.input);
    d.filter = &s.input;
    auto rows = gr::picker_rows(data->groups, data->hosts, filter);
    d.highlight = gr::highlighted_row(rows, s.highlight, filter);
    std::size_t shown_groups = 0;
    for (const auto& r : rows) {
        GroupRowData row;
        row.pick = r.pick();
        if (const auto* none = std::get_if<gr::PickerRow::NoGroup>(&r.value)) {
            row.kind = GroupRowData::Kind::NoGroup;
            row.label = "No group";
            row.color = NO_GROUP_COLOR;
            row.count = std::to_string(none->count);
            row.current = group == nullptr;
        } else if (const auto* g = std::get_if<gr::PickerRow::GroupRow>(&r.value)) {
            ++shown_groups;
            row.kind = GroupRowData::Kind::Group;
            row.label = tarvo_base::text::printable(g->group->name);
            row.color = g->group->color;
            row.count = std::to_string(g->count);
            row.current = group && group->id == g->group->id;
        } else {
            row.kind = GroupRowData::Kind::Create;
            row.label = fmt::format(
                "Create group \u201c{}\u201d", std::get<gr::PickerRow::Create>(r.value).name);
        }
        d.rows.push_back(std::move(row));
    }
    // A filter of blanks counts as none. With 5 groups the line reads "5 groups", or "2 of 5" when
    // a filter leaves two; the "No group" and "Create" rows aren't counted.
    std::size_t total = data->groups.size();
    d.count = tarvo_base::text::trim(filter).empty()
        ? fmt::format("{} group{}", total, total == 1 ? "" : "s")
        : fmt::format("{} of {}", shown_groups, total);
    d.upward = s.upward;
    return d;
}

GroupSelectActions group_select_actions(VaultWindow& w, const GroupPickerState& s)
{
    auto ref = w.weak();
    auto state_of = s.state_of;
    GroupSelectActions a;
    a.toggle = later(ref, [state_of](VaultWindow& win) {
        GroupPickerState& st = state_of(win);
        const auto* data = win.vault_data();
        if (st.open)
            close_with_focus_return(win, st);
        else
            open_picker(win, st, data ? data->groups.size() + 1 : 1);
    });
    a.dismiss
        = later(ref, [state_of](VaultWindow& win) { close_with_focus_return(win, state_of(win)); });
    a.pick = later(ref, [state_of](VaultWindow& win, const tarvo_state::groups::GroupPick& pick) {
        apply_group_pick(win, state_of(win), pick);
    });
    return a;
}

ui::AnyElement render_list_select(VaultWindow& w, const ListSelectField& f, ListPickerState& s)
{
    // The order in which these arguments are evaluated doesn't matter: gathering the data changes
    // the state, but the actions take nothing from it except `state_of`, which stays as it is.
    return list_select(w.look(), list_select_data(w, f, s), list_select_actions(w, s));
}

ui::AnyElement render_group_select(
    VaultWindow& w, std::string id, GroupPickerState& s, const std::optional<GroupId>& current)
{
    return group_select(
        w.look(), group_select_data(w, std::move(id), s, current), group_select_actions(w, s));
}

} // namespace tarvo_ui::view::vault::pickers
