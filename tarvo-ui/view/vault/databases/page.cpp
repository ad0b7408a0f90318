// The Databases page's controller: what the list, the engine picker and the inspector show this
// frame and what their controls do, the page's actions on its list, its keys and shortcuts, and
// its entry in the registry.

#include "tarvo-ui/view/vault/databases/page.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-state/hosts/duplicate.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/list_inspector.hpp"
#include "tarvo-ui/view/vault/databases/file_prompt.hpp"
#include "tarvo-ui/view/vault/databases/render.hpp"
#include "tarvo-ui/view/vault/page/copies.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"
#include "ui/overlay.hpp"

#include <algorithm>

namespace tarvo_ui::view::vault::databases {

namespace {

    using dbs::Access;
    using dbs::FormInput;
    using tarvo_core::model::Database;
    using State = StateOf<DatabasesState>;

    // ----- the page's actions -----

    void pick_engine(VaultWindow& w, State state, DbEngine engine)
    {
        // The inputs are read into the draft first, so an unsaved draft is handed on with the text
        // typed so far when the user changes engine.
        auto& s = state(w);
        read_form(w, s);
        std::optional<Database> previous;
        // Only an unsaved draft is passed to new_connection as the previous one. With a saved
        // connection selected, `previous` stays empty, so its values do not leak into a new one.
        if (s.draft && !s.selected)
            previous = s.draft;
        load_draft(w, s, std::nullopt, dbs::new_connection(engine, previous, s.group_filter));
    }

    // Starts the flow for a new connection: the picker takes the list's place, any draft is
    // dropped without saving, and the keyboard goes to an emptied engine search.
    void new_database(VaultWindow& w, DatabasesState& s)
    {
        s.picking_engine = true;
        drop_draft(s);
        s.filter_open = false;
        auto& in = inputs(w, s);
        components::set_input_text(w.app(), in.engine_search, "");
        w.focus(components::input_focus(w.app(), in.engine_search));
    }

    // Returns false while the engine picker stands in for the list, so the shortcut counts as not
    // taken there. The cursor goes back to the first row on opening and on closing.
    bool toggle_filter(VaultWindow& w, DatabasesState& s)
    {
        if (s.picking_engine)
            return false;
        s.filter_open = !s.filter_open;
        s.filter_cursor = 0;
        auto& in = inputs(w, s);
        if (!s.filter_open) {
            w.focus_view();
        } else {
            // Each opening starts from an empty query, so the rows are not narrowed by what was
            // searched last time.
            components::set_input_text(w.app(), in.filter_search, "");
            w.focus(components::input_focus(w.app(), in.filter_search));
        }
        w.redraw();
        return true;
    }

    dbs::HostNameLookup names_of(const tarvo_state::app_state::VaultData& data)
    {
        return dbs::host_names(data.hosts);
    }

    // With a draft this only flips its visibility and keeps the edits. Without one it loads the
    // connection that inspector_target picks from the current filter. False means there was
    // nothing to show, which the shortcut passes on as not handled.
    bool toggle_inspector(VaultWindow& w, DatabasesState& s)
    {
        if (s.draft) {
            s.inspector_hidden = !s.inspector_hidden;
            return true;
        }
        const auto* data = w.vault_data();
        if (!data)
            return false;
        auto target = dbs::inspector_target(data->databases, s.group_filter, names_of(*data));
        if (!target)
            return false;
        if (const auto* saved = find_saved(data, *target))
            load_draft(w, s, *target, *saved);
        return true;
    }

    // A single click remembers the card and loads it into the form; a second one opens the
    // remembered card rather than the one under the pointer. If the click on A moves B under the
    // pointer, the second click arrives with B's id, but first_click still holds A, so A opens.
    // Only when nothing is remembered is the passed id used.
    void click_item(VaultWindow& w, State state, const DatabaseId& id, int clicks)
    {
        auto& s = state(w);
        if (clicks >= 2) {
            const DatabaseId target = std::exchange(s.first_click, std::nullopt).value_or(id);
            // The card may have left the vault between the two clicks, so it is looked up again
            // before opening.
            if (find_saved(w.vault_data(), target))
                open(w, target);
            return;
        }
        s.first_click = id;
        const auto* saved = find_saved(w.vault_data(), id);
        if (saved)
            load_draft(w, s, id, *saved);
        // The next arrow key reaches the list again.
        w.focus_view();
    }

    /// The second press of a double click opens the card the first click picked, wherever it
    /// lands: showing the inspector may have moved the cards or put the inspector under it. A
    /// first press forgets the card an earlier click picked.
    std::function<void(const ui::MouseDownEvent&, ui::Window&, ui::App&)> double_press(
        VaultWindow& w, State state)
    {
        // The handler holds a weak reference and the state accessor, not `w` or a state reference,
        // because it runs after this frame's call has returned.
        return [ref = w.weak(), state](const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
            if (e.button != ui::MouseButton::Left)
                return;
            ref(app, [&](VaultWindow& v) {
                auto& s = state(v);
                if (e.click_count == 1) {
                    s.first_click.reset();
                    return;
                }
                // The remembered card is taken out whatever the click count. A third press in a
                // row therefore finds nothing and does not open the connection a second time.
                const auto target = std::exchange(s.first_click, std::nullopt);
                if (e.click_count != 2 || !target || !find_saved(v.vault_data(), *target))
                    return;
                // Nothing under the pointer takes this press.
                app.stop_propagation();
                open(v, *target);
                v.redraw();
            });
        };
    }

    void toggle_group(DatabasesState& s, const GroupId& id)
    {
        tarvo_state::hosts::toggle_group(s.group_filter, id);
    }

    /// Enter, Escape and the arrows of the page's inputs; read at the start of each frame.
    void take_keys(VaultWindow& w, State state)
    {
        auto& s = state(w);
        auto& in = inputs(w, s);
        auto& app = w.app();
        // Escape in the list's search or the engine search only empties the field; neither case
        // moves the focus.
        if (take_latches(app, in.search).escape)
            components::set_input_text(app, in.search, "");
        // Enter picks the first engine matching the query, as if it had been clicked. With no
        // match nothing happens.
        const auto engine_keys = take_latches(app, in.engine_search);
        if (engine_keys.escape)
            components::set_input_text(app, in.engine_search, "");
        else if (engine_keys.enter)
            if (auto e = dbs::first_matching_engine(components::input_text(app, in.engine_search)))
                pick_engine(w, state, *e);

        const auto filter_keys = take_latches(app, in.filter_search);
        const auto* data = w.vault_data();
        // Built from the same groups, databases and query as the rows list_data draws, so
        // filter_cursor points at the same row here and on screen. Without vault data the list is
        // empty and Enter has nothing to toggle.
        auto rows = data ? dbs::database_filter_rows(data->groups, data->databases,
                        components::input_text(app, in.filter_search))
                         : std::vector<std::pair<GroupId, std::size_t>> {};
        // One key is handled per frame, with Escape before the arrows and the arrows before Enter.
        if (filter_keys.escape) {
            s.filter_open = false;
            w.focus_view();
        } else if (filter_keys.up || filter_keys.down) {
            s.filter_cursor = dbs::filter_cursor_after_key(
                s.filter_cursor, filter_keys.up, filter_keys.down, rows.size());
        } else if (filter_keys.enter) {
            // The cursor can lie past the end when the rows have shrunk since it was set, for
            // example cursor 4 with 2 rows left. Enter is then ignored instead of reading out of
            // range.
            if (s.filter_cursor < rows.size())
                toggle_group(s, rows[s.filter_cursor].first);
        }
        // A changed query gives other rows, so the cursor returns to the first. This comes after
        // the keys, so an Enter in the same frame still acts on the cursor as it stood before.
        if (auto typed = components::input_text(app, in.filter_search);
            typed != s.filter_text_seen) {
            s.filter_cursor = 0;
            s.filter_text_seen = std::move(typed);
        }

        bool enter = false, escape = false;
        // The keys of all form inputs are collected before any is acted on, so a hit in one input
        // does not leave another's latch unread.
        for (auto input : dbs::ALL_FORM_INPUTS) {
            const auto keys = take_latches(app, in[input]);
            enter = enter || keys.enter;
            escape = escape || keys.escape;
        }
        // Runs each frame, so the draft follows the typed text and submit below works with the
        // current values. It must stay ahead of submit for that reason.
        read_form(w, s);
        // Enter wins when both keys arrived in one frame. Escape hides the inspector but keeps the
        // draft, so toggling the inspector brings the edits back.
        if (enter && s.draft)
            submit(w, state);
        else if (escape && s.draft) {
            s.inspector_hidden = true;
            w.focus_view();
        }
    }

    // ----- drawing -----

    ListData list_data(
        VaultWindow& w, DatabasesState& s, const tarvo_state::app_state::VaultData& data)
    {
        auto& in = inputs(w, s);
        auto& app = w.app();
        ListData d;
        const std::string query = components::input_text(app, in.search);
        // The query, the filter and the grouping go into dbs::sections in the same way here, in
        // the fold action and in step. Those two rely on getting the sections that were drawn, so
        // a change to the inputs has to be made in all three.
        const auto live = dbs::live_database_filter(s.group_filter, data.groups);
        const auto names = names_of(data);
        const auto sections
            = dbs::sections(data.databases, data.groups, s.by_engine, live, query, names);
        // Folded sections count too: sections of 3 and 2 connections give 5, even with the second
        // one folded.
        for (const auto& section : sections)
            d.shown += section.ids.size();
        d.search = &in.search;
        d.count_text = dbs::list_count_text(d.shown, data.databases.size(), query, !live.empty());
        d.find_badge = w.chord_label("find");
        d.by_engine = s.by_engine;
        d.rows = s.rows;
        d.inspector_shown = s.draft && !s.inspector_hidden;
        d.width = s.list_width;
        auto& f = d.filter;
        auto chosen = [&](const GroupId& id) {
            return std::find(live.begin(), live.end(), id) != live.end();
        };
        const auto groups = dbs::database_groups(data.groups, data.databases);
        for (const auto& [group, count] : groups)
            f.chips.push_back({ group->id, group->name, group->color, count, chosen(group->id) });
        f.open = s.filter_open;
        // The filter control counts as active while its popover is open or while at least one
        // group is filtering, so a filter stays visible after the popover closes.
        f.clear = !live.empty();
        f.active = f.open || f.clear;
        f.chord = w.chord_label("group-filter");
        f.search = &in.filter_search;
        const std::string filter_query = components::input_text(app, in.filter_search);
        f.query = std::string(tarvo_base::text::trim(filter_query));
        // The filter rows carry just an id and a count, so name and colour are looked up in the
        // vault's groups. An id without a group there adds no row.
        for (const auto& [id, count] :
            dbs::database_filter_rows(data.groups, data.databases, filter_query))
            for (const auto& g : data.groups)
                if (g.id == id)
                    f.rows.push_back({ id, g.name, g.color, count, chosen(id) });
        f.cursor = s.filter_cursor;
        f.count = dbs::filter_count_text(live.size(), f.rows.size(), groups.size());
        for (const auto& section : sections) {
            // A folded section keeps its title, colour and full count and simply gets no items.
            SectionData sd { section.title, section.color, section.ids.size(),
                s.collapsed.contains(section.key), {} };
            if (!sd.folded)
                for (const auto& id : section.ids) {
                    const auto* db = find_saved(&data, id);
                    if (!db)
                        continue;
                    // No host in the result means the connection is direct: the label becomes
                    // "Direct" and the flag after it is set.
                    const auto through = dbs::through_host(*db, data.hosts);
                    // The card is marked selected only while the inspector shows it; hiding the
                    // inspector removes the mark although s.selected stays.
                    sd.items.push_back({ db->id, db->name, db->engine, dbs::subtitle(*db),
                        through.value_or("Direct"), !through, db->read_only,
                        s.selected == db->id && s.draft && !s.inspector_hidden,
                        w.databases().database_connected(db->id) });
                }
            d.sections.push_back(std::move(sd));
        }
        // Because folded sections are counted as shown, folding them all does not bring up the
        // empty card.
        if (d.shown == 0)
            d.empty = dbs::empty_list_card(data.databases.size(), query);
        return d;
    }

    // Builds the engine picker from the query: engines grouped by category, with the count summed
    // over the categories, so two categories of 3 and 4 matches give 7.
    PickerData picker_data(VaultWindow& w, DatabasesState& s)
    {
        auto& in = inputs(w, s);
        PickerData d;
        const std::string query = components::input_text(w.app(), in.engine_search);
        std::size_t shown = 0;
        for (const auto& [category, engines] : dbs::picker(query)) {
            d.sections.push_back(
                { dbs::category_label(category), dbs::category_color(category), engines });
            shown += engines.size();
        }
        d.search = &in.engine_search;
        d.count = dbs::picker_count_text(query, shown);
        d.find_badge = w.chord_label("find");
        d.query = std::string(tarvo_base::text::trim(query));
        // The current engine is marked only for an unsaved draft. A saved connection's engine is
        // not offered as the current choice for a new one.
        if (s.draft && !s.selected)
            d.current = s.draft->engine;
        d.width = s.list_width;
        return d;
    }

    // Needs a draft, which it dereferences unchecked; render calls it only after testing for one.
    InspectorData inspector_data(
        VaultWindow& w, DatabasesState& s, const tarvo_state::app_state::VaultData& data)
    {
        InspectorData d;
        d.draft = *s.draft;
        d.saved = s.selected.has_value();
        d.title = dbs::inspector_title(d.draft, !d.saved);
        d.confirm_delete = s.confirm_delete;
        d.inputs = &inputs(w, s);
        d.reveal = s.reveal_password;
        d.group = pickers::group_select_data(
            w, "databases_group_select", s.group_picker, d.draft.group);
        // Serial hosts are left out, as they cannot carry a tunnel. The first host that remains
        // becomes via_on, the one the tunnel switch starts with: for a serial host, then B, then
        // C, it is B. With no such host via_on stays empty.
        for (const auto& h : data.hosts) {
            if (h.serial)
                continue;
            if (!d.via_on)
                d.via_on = h.id;
            d.via_hosts.push_back({ h.id, h.name, h.addr, d.draft.via == h.id });
        }
        d.preview = dbs::address_preview(d.draft, data.hosts);
        d.status = s.status;
        return d;
    }

    /// A change of the draft by a click control: the typed text is read back first, and the
    /// result line goes.
    template <typename Edit> void edit_draft(VaultWindow& w, State state, Edit edit)
    {
        // Without a draft the edit is skipped and the status line stays. The edit changes the
        // draft in place; the vault is not written until save.
        auto& s = state(w);
        read_form(w, s);
        if (!s.draft)
            return;
        edit(*s.draft);
        s.status.reset();
    }

    ListActions list_actions(VaultWindow& w, State state)
    {
        // The callbacks get the window and the state accessor as arguments when they run, so none
        // of them captures a reference to this frame's state.
        ListActions a;
        a.new_database
            = later(w, state, redrawing([](VaultWindow& v, State st) { new_database(v, st(v)); }));
        a.group_by = later(w, state,
            redrawing([](VaultWindow& v, State st, bool value) { st(v).by_engine = value; }));
        a.layout = later(
            w, state, redrawing([](VaultWindow& v, State st, bool value) { st(v).rows = value; }));
        a.toggle_inspector = later(
            w, state, redrawing([](VaultWindow& v, State st) { toggle_inspector(v, st(v)); }));
        a.toggle_filter
            = later(w, state, redrawing([](VaultWindow& v, State st) { toggle_filter(v, st(v)); }));
        a.toggle_group = later(w, state, redrawing([](VaultWindow& v, State st, const GroupId& id) {
            toggle_group(st(v), id);
        }));
        a.clear_filter = later(
            w, state, redrawing([](VaultWindow& v, State st) { st(v).group_filter.clear(); }));
        // Not wrapped in redrawing like its neighbours: pointer moves within the same row would
        // otherwise cause a redraw each time. The exchange stores the row and tells whether it
        // changed.
        a.hover_row = later(w, state, [](VaultWindow& v, DatabasesState& s, std::size_t row) {
            if (std::exchange(s.filter_cursor, row) != row)
                v.redraw();
        });
        // The control passes only the section's index, so the sections are computed again to find
        // its key. The vault may have changed since the frame was drawn, hence the range check.
        a.fold = later(w, state, redrawing([](VaultWindow& v, State st, std::size_t index) {
            auto& s = st(v);
            const auto* data = v.vault_data();
            if (!data)
                return;
            const auto live = dbs::live_database_filter(s.group_filter, data->groups);
            const auto sections = dbs::sections(data->databases, data->groups, s.by_engine, live,
                components::input_text(v.app(), inputs(v, s).search), names_of(*data));
            if (index >= sections.size())
                return;
            // erase returns 0 when the section was not folded, and then it is folded. Keeping keys
            // rather than indexes lets a fold stay with its section when the order changes.
            if (!s.collapsed.erase(sections[index].key))
                s.collapsed.insert(sections[index].key);
        }));
        a.click = later(
            w, state, redrawing([](VaultWindow& v, State st, const DatabaseId& id, int clicks) {
                click_item(v, st, id, clicks);
            }));
        return a;
    }

    PickerActions picker_actions(VaultWindow& w, State state)
    {
        PickerActions a;
        // Going back discards the unsaved draft along with the picker and returns the keyboard to
        // the view, since the engine search is no longer drawn.
        a.back = later(w, state, redrawing([](VaultWindow& v, State st) {
            auto& s = st(v);
            s.picking_engine = false;
            drop_draft(s);
            v.focus_view();
        }));
        a.pick = later(w, state,
            redrawing([](VaultWindow& v, State st, DbEngine e) { pick_engine(v, st, e); }));
        return a;
    }

    // Makes the action for a row of choices stored in one enum field of the draft. The index is
    // cast without a check, so the order in which the choices are drawn must match the
    // enumerators' values.
    template <class E>
    With<std::uint8_t> set_choice(VaultWindow& w, State state, E Database::*field)
    {
        return later(w, state, redrawing([field](VaultWindow& v, State st, std::uint8_t i) {
            edit_draft(v, st, [&](Database& d) { d.*field = static_cast<E>(i); });
        }));
    }

    InspectorActions inspector_actions(VaultWindow& w, State state, std::optional<HostId> via_on)
    {
        InspectorActions a;
        // The first press only raises the question in the inspector; the deletion itself runs from
        // confirm_delete.
        a.remove = later(
            w, state, redrawing([](VaultWindow& v, State st) { st(v).confirm_delete = true; }));
        a.close = later(w, state, redrawing([](VaultWindow& v, State st) { drop_draft(st(v)); }));
        a.cancel_delete = later(
            w, state, redrawing([](VaultWindow& v, State st) { st(v).confirm_delete = false; }));
        a.confirm_delete
            = later(w, state, redrawing([](VaultWindow& v, State st) { remove(v, st); }));
        a.group = pickers::group_select_actions(w, state(w).group_picker);
        // Written out instead of using set_choice because the endpoint input's placeholder has to
        // follow the provider as well.
        a.provider = later(w, state, redrawing([](VaultWindow& v, State st, std::uint8_t i) {
            edit_draft(v, st,
                [&](Database& d) { d.provider = static_cast<tarvo_core::model::S3Provider>(i); });
            set_placeholder(v.app(), inputs(v, st(v))[FormInput::Endpoint],
                std::string(
                    dbs::endpoint_placeholder(static_cast<tarvo_core::model::S3Provider>(i))));
        }));
        a.aws_auth = set_choice(w, state, &Database::aws_auth);
        a.tls = set_choice(w, state, &Database::ssl);
        a.colour = set_choice(w, state, &Database::color);
        a.read_only = later(w, state, redrawing([](VaultWindow& v, State st) {
            edit_draft(v, st, [](Database& d) { d.read_only = !d.read_only; });
        }));
        a.cleartext_password = later(w, state, redrawing([](VaultWindow& v, State st) {
            edit_draft(v, st, [](Database& d) { d.cleartext_password = !d.cleartext_password; });
        }));
        // Turning the tunnel off forgets its host. Turning it on takes via_on as it was when the
        // frame was drawn, so after switching from B to C, off and on again gives B. With no
        // usable host via stays empty and the switch remains off.
        a.tunnel = later(w, state, redrawing([via_on](VaultWindow& v, State st) {
            edit_draft(v, st, [&](Database& d) {
                if (d.via)
                    d.via.reset();
                else
                    d.via = via_on;
            });
        }));
        a.via_host = later(w, state, redrawing([](VaultWindow& v, State st, const HostId& id) {
            edit_draft(v, st, [&](Database& d) { d.via = id; });
        }));
        a.reveal = later(w, state, redrawing([](VaultWindow& v, State st) {
            auto& s = st(v);
            const bool shown = s.reveal_password;
            // Hiding is never refused, and neither is showing the password of an unsaved draft,
            // which is still being entered here. For a saved connection the setting blocks the
            // reveal and the password stays masked.
            if (!shown && !(s.draft && !s.selected) && v.touch_id_to_reveal()) {
                v.set_error("Touch ID to reveal passwords is on, but this machine can\u2019t ask "
                            "for it. Turn the setting off in Settings to show passwords here.");
                return;
            }
            s.reveal_password = !shown;
            // `shown` is the state before the press, so it is also the new mask: a password that
            // was visible becomes masked, and the other way round.
            components::set_input_masked(v.app(), inputs(v, s)[FormInput::Password], shown);
        }));
        // The answer arrives after this call has returned, so the window is reached again through
        // the weak reference. The path goes into the File input first and read_form then carries
        // it into the draft, the same way typed text gets there.
        a.choose_file = [ref = w.weak(), state](ui::App& app) {
            ask_for_file(app, [ref, state](ui::App& later, std::string path) {
                ref(later, [&](VaultWindow& v) {
                    auto& s = state(v);
                    components::set_input_text(v.app(), inputs(v, s)[FormInput::File], path);
                    read_form(v, s);
                    v.redraw();
                });
            });
        };
        a.test = later(w, state, redrawing([](VaultWindow& v, State st) { test(v, st); }));
        a.cancel_test
            = later(w, state, redrawing([](VaultWindow& v, State st) { cancel_test(v, st); }));
        a.save = later(w, state, redrawing([](VaultWindow& v, State st) { save(v, st); }));
        // The button and Enter in a form input both go through submit, so they behave alike.
        a.connect = later(w, state, redrawing([](VaultWindow& v, State st) { submit(v, st); }));
        return a;
    }

    // The order matters: a vanished selection is cleared, then the keys are handled, and only then
    // is the data read for drawing, with the draft tested again because a key may have hidden the
    // inspector.
    ui::AnyElement render(VaultWindow& w, State state)
    {
        auto& s = state(w);
        // The selected connection may have been deleted elsewhere. Its draft is dropped before the
        // keys are read, so an Enter in this frame cannot submit a record that is gone.
        if (s.selected && !find_saved(w.vault_data(), *s.selected)) {
            s.selected.reset();
            s.draft.reset();
            s.confirm_delete = false;
        }
        // The keys may save, which retakes the snapshot.
        take_keys(w, state);
        const auto* data = w.vault_data();
        auto look = w.look();
        if (!data)
            return ui::into_element(
                chrome::placeholder(look, "Databases", "Unlock a vault first."));
        // The picker and the list share one place on the page, so only the data of the one being
        // shown is built.
        auto list = s.picking_engine
            ? render_picker(look, picker_data(w, s), picker_actions(w, state))
            : render_list(look, list_data(w, s, *data), list_actions(w, state));
        std::optional<ui::AnyElement> inspector;
        if (s.draft && !s.inspector_hidden) {
            auto d = inspector_data(w, s, *data);
            auto actions = inspector_actions(w, state, d.via_on);
            inspector = render_inspector(look, d, actions);
        }
        PageActions actions;
        actions.press = double_press(w, state);
        actions.close_filter = later(
            w, state, redrawing([](VaultWindow&, DatabasesState& st) { st.filter_open = false; }));
        return render_page(std::move(list), std::move(inspector), s.filter_open, actions);
    }

    // Moves the selection by delta through the cards in the order the sections list them. True
    // means the arrow was taken, even when there was nothing to move to.
    bool step(VaultWindow& w, State state, int delta)
    {
        auto& s = state(w);
        const auto* data = w.vault_data();
        // Under the engine picker the list is empty: the arrow is taken and nothing moves.
        if (!data || s.picking_engine)
            return true;
        const auto live = dbs::live_database_filter(s.group_filter, data->groups);
        const auto sections = dbs::sections(data->databases, data->groups, s.by_engine, live,
            components::input_text(w.app(), inputs(w, s).search), names_of(*data));
        const auto items = dbs::databases_items(sections, s.collapsed);
        if (items.empty())
            return true;
        // Stays empty when nothing is selected or the selected card is not among the items, for
        // example because the search hides it; step_selection then decides where to start.
        std::optional<std::size_t> current;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (s.selected == items[i])
                current = i;
        const auto next = tarvo_state::hosts::step_selection(current, delta, items.size());
        if (!next)
            return false;
        // Moving by key acts as a single click, so the form loads the card in the same way.
        click_item(w, state, items[*next], 1);
        w.redraw();
        return true;
    }

    // Returns whether the shortcut was taken. A name whose condition fails, such as clearing a
    // filter that is already empty, falls through to false at the end.
    bool shortcut(VaultWindow& w, State state, std::string_view id)
    {
        auto& s = state(w);
        auto& in = inputs(w, s);
        // The focus goes to whichever search is on screen, the picker's or the list's.
        if (id == "find") {
            w.focus(
                components::input_focus(w.app(), s.picking_engine ? in.engine_search : in.search));
            return true;
        }
        if (id == "group-filter")
            return toggle_filter(w, s);
        if (id == "clear-group-filter" && !s.group_filter.empty()) {
            s.group_filter.clear();
            w.redraw();
            return true;
        }
        if (id == "inspector") {
            const bool done = toggle_inspector(w, s);
            if (done)
                w.redraw();
            return done;
        }
        // The copy is made from the record in the vault, so unsaved edits in the form are not part
        // of it.
        if (id == "duplicate-item" && s.selected && !s.picking_engine) {
            const auto* data = w.vault_data();
            const auto* saved = find_saved(data, *s.selected);
            if (!saved)
                return false;
            Database copy = tarvo_state::duplicate::duplicate_database(*saved, data->databases);
            // Both lambdas capture the copy by reference, so they are valid only until this call
            // returns. The second one looks the state up again instead of using `s`.
            return insert_copy(
                w, copy.name, copy.id,
                [&](auto& vault) { return tarvo_core::model::insert_database(vault, copy); },
                [&] { load_draft(w, state(w), copy.id, copy); });
        }
        // Only asks. The question is part of the inspector, so a hidden one has to be shown again
        // or the user would not see it.
        if (id == "delete-item" && s.selected && s.draft) {
            s.confirm_delete = true;
            s.inspector_hidden = false;
            w.redraw();
            return true;
        }
        return false;
    }

} // namespace

// Closes the filter and the delete question together and tells whether either was open, so the
// caller knows if there was something to dismiss. The draft and the selection stay.
bool dismiss(DatabasesState& state)
{
    // The form's group picker is left to its own search field, which takes the Escape.
    const bool open = state.filter_open || state.confirm_delete;
    state.filter_open = false;
    state.confirm_delete = false;
    return open;
}

// The handlers copy the state accessor and call it each time they run, so the entry stays usable
// without holding a state object itself.
Page page(StateOf<DatabasesState> state)
{
    Page p;
    p.id = VaultPage::Databases;
    p.label = "Databases";
    p.icon = "icons/database.svg";
    p.command = "view-databases";
    p.render = [state](VaultWindow& w) { return render(w, state); };
    p.controller.step_list = [state](VaultWindow& w, int delta) { return step(w, state, delta); };
    p.controller.activate_list = [state](VaultWindow& w) {
        // Opens the saved connection, not the edited draft. Under the engine picker no card is
        // visible, so the key is declined.
        auto& s = state(w);
        if (!s.selected || s.picking_engine)
            return false;
        open(w, *s.selected);
        return true;
    };
    p.controller.shortcut
        = [state](VaultWindow& w, std::string_view id) { return shortcut(w, state, id); };
    return p;
}

// An id that is not in the vault changes nothing: the picker and the present draft stay as they
// are. Otherwise the picker closes first, as it would cover the list.
void load_database_draft(VaultWindow& w, DatabasesState& s, const DatabaseId& id)
{
    const auto* saved = find_saved(w.vault_data(), id);
    if (!saved)
        return;
    s.picking_engine = false;
    load_draft(w, s, id, *saved);
}

} // namespace tarvo_ui::view::vault::databases
