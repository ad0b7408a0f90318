// The group and list pickers: their observers, opening and closing, picks and drawing.

#include "tarvo-ui/view/vault/pickers/pickers.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/vault_views.hpp"
#include "ui/overlay.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::pickers {

namespace {

    using components::col;

    // Shared by the fields, the popover frame and the rows, so that a left press on them isn't
    // also handled by what lies around or behind them.
    void stop(const ui::MouseDownEvent&, ui::Window&, ui::App& app)
    {
        app.stop_propagation();
    }

    /// Runs f on the window later, from a click; nothing once the window is gone.
    template <class F> auto on_window(VaultWindow::Ref ref, F f)
    {
        // The reference and `f` are moved into the handler, because the element keeps it after the
        // drawing function has returned. For the same reason, `f` must not capture locals of that
        // function by reference.
        return [ref = std::move(ref), f = std::move(f)](const ui::ClickEvent& e, ui::Window&,
                   ui::App& app) { ref(app, [&](VaultWindow& w) { f(w, e); }); };
    }

    // Opens with an empty filter and no highlight, and puts the focus in the filter so that typing
    // and the arrows work at once. Both picker states fit S, as the fields used here are common to
    // them.
    template <class S> void open_picker(VaultWindow& w, S& s)
    {
        // Overlays go first: were this done after `open` is set, it could close the picker being
        // opened.
        w.views().dismiss_overlays();
        s.open = true;
        s.highlight.reset();
        // A value left from an earlier opening would make `follow_focus` close the picker if it
        // ran before the filter has the focus.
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
        // Two stages: the first sighting of the focus in the filter sets `had_focus`, and a later
        // drawing without the focus closes the picker. An unfocused filter that never had the
        // focus leaves it open.
        bool focused = w.window().is_focused(components::input_focus(w.app(), s.input));
        if (focused)
            s.had_focus = true;
        else if (s.had_focus) {
            s.open = false;
            s.had_focus = false;
        }
    }

    // Splits the optional result in two: `any` tells whether there is a row to highlight, and the
    // returned index means something only when it is true. Callers must test `any`, since 0 is
    // also returned for "none".
    std::size_t step(std::optional<std::size_t> from, int delta, std::size_t rows, bool& any)
    {
        auto next = tarvo_state::hosts::step_selection(from, delta, rows);
        any = next.has_value();
        return next.value_or(0);
    }

    /// The anchor box: the field, then (while open) the catcher and the popover above it.
    ui::Div anchored_popover(const components::Look& look, ui::Div field, bool open,
        std::string catcher_id, ui::Div popover, VaultWindow::Ref ref,
        std::function<PickerBase&(VaultWindow&)> state_of)
    {
        // The field sits in a relative box, which is what the absolute positions of the catcher
        // and the popover are measured from. When closed, the popover passed in is ignored, so
        // callers may hand over an empty one.
        const auto& sz = look.sz;
        auto anchor = ui::div().relative().child(std::move(field));
        if (!open)
            return anchor;
        // The catcher reaches 4000 units to each side of the anchor's top left corner (from -4000,
        // 8000 wide and high), so a press outside the popover lands on it. It is deferred to be
        // drawn over the rest of the page, and is added before the popover because both have
        // priority 2.
        anchor.child(ui::deferred(
            ui::div()
                .id(std::move(catcher_id))
                .absolute()
                .left(-4000)
                .top(-4000)
                .w(8000)
                .h(8000)
                .on_mouse_down(ui::MouseButton::Left,
                    [ref, state_of](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                        // The press that closes the picker is used up here, so it doesn't also act
                        // on the control under the catcher. The state is looked up at the time of
                        // the press, through the window.
                        app.stop_propagation();
                        ref(app, [&](VaultWindow& w) { close_with_focus_return(w, state_of(w)); });
                    })).priority(2));
        // The offset of 36 is the field's height of 32 plus a gap of 4, all scaled by `sz`; a
        // change of the field height in the two render functions has to be followed here. Left and
        // right at 0 give the popover the width of the field.
        anchor.child(ui::deferred(
            ui::div().absolute().top(sz(36)).left(0).right(0).child(std::move(popover)))
                         .priority(2));
        return anchor;
    }

    // The box around header, rows and footer. Presses and clicks stop here, so one on the padding
    // or the header neither closes the picker through the catcher nor reaches the page.
    ui::Div popover_frame(const components::Look& look, std::string id)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_col()
            .rounded(sz(9))
            .bg(col(t.surface.raised))
            .border(1)
            .border_color(col(t.stroke.control))
            .shadow(components::large_shadow())
            .on_mouse_down(ui::MouseButton::Left, stop)
            .on_click(
                [](const ui::ClickEvent&, ui::Window&, ui::App& app) { app.stop_propagation(); });
    }

    // Places the live filter input beside the count. The input is the entity held by the picker
    // state, so its text and focus last from one drawing to the next.
    ui::Div popover_header(const components::Look& look,
        const ui::Entity<components::TextInput>& input, std::string count)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .h(sz(36))
            .px(sz(10))
            .border_b(1)
            .border_color(col(t.stroke.default_))
            .child(components::icon(look, "icons/search.svg", t.foreground.placeholder, 13))
            .child(ui::div().flex_1().min_w(0).text_size(sz(13)).child(ui::AnyView(input)))
            .child(chrome::mono(look, count));
    }

    // The hints name the keys that the two observers handle: the arrows, Enter and Escape. A
    // change of keys there has to be matched here.
    ui::Div popover_footer(const components::Look& look)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(10))
            .px(sz(10))
            .py(sz(6))
            .border_t(1)
            .border_color(col(t.stroke.default_))
            .child(chrome::mono(look, "\u2191\u2193 move"))
            .child(chrome::mono(look, "\u21B5 pick"))
            .child(chrome::mono(look, "esc close"));
    }

    // The slot keeps its width of 14 when the row isn't the current one, so the columns before it
    // line up from row to row.
    ui::Div check_slot(const components::Look& look, bool current)
    {
        const auto& [t, sz] = look;
        auto slot = ui::div().w(sz(14)).flex_none().flex().items_center().justify_center();
        if (current)
            slot.child(components::icon(look, "icons/check.svg", t.accent.foreground, 13));
        return slot;
    }

    // `side` is given unscaled and is scaled here, so callers pass 8, not `sz(8)`. A fixed size
    // keeps the dot round when a long name squeezes the row.
    ui::Div dot(const components::Look& look, ui::Hsla fill, float side)
    {
        return ui::div().size(look.sz(side)).flex_none().rounded_full().bg(fill);
    }

    // ---- the list picker ----

    void list_pick(VaultWindow& w, ListPickerState& s, Choice choice)
    {
        // The copy keeps the callback alive during the call even if it replaces `s`. The picker is
        // closed first, so a focus set by the callback isn't taken back by the closing.
        auto on_pick = s.on_pick;
        close_with_focus_return(w, s);
        if (on_pick)
            on_pick(w, choice);
        w.redraw();
    }

    // Handles both kinds of news from the filter input: changed text and keys pressed. Escape wins
    // over Enter, and Enter over the arrows; if both arrows are signalled, up wins.
    void observe_list(VaultWindow& w, ListPickerState::StateOf state_of)
    {
        ListPickerState& s = state_of(w);
        std::string text = components::input_text(w.app(), s.input);
        auto keys = components::take_input_signals(w.app(), s.input);
        // This runs even while the picker is closed, so `s.query` doesn't keep an old filter. The
        // highlight is a position in the filtered rows and loses its meaning as soon as the filter
        // changes.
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
            // The rows are built anew from the query rather than kept from the last drawing. An
            // unset `rows` function counts as an empty list, so Enter then finds nothing to pick.
            auto rows = s.rows ? s.rows(w, s.query) : std::vector<PickerRow> {};
            if (auto at = tarvo_state::picker::highlighted_row(rows.size(), s.highlight, s.query))
                list_pick(w, state_of(w), rows[*at].choice);
        } else if (keys.up || keys.down) {
            auto rows = s.rows ? s.rows(w, s.query) : std::vector<PickerRow> {};
            auto from = tarvo_state::picker::highlighted_row(rows.size(), s.highlight, s.query);
            bool any = false;
            std::size_t next = step(from, keys.up ? -1 : +1, rows.size(), any);
            // No row to go to clears the highlight, instead of leaving an index that the list no
            // longer has.
            s.highlight = any ? std::optional(next) : std::nullopt;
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
        // The groups and hosts come from the window at each event, as the vault may change or
        // close while the picker is open. Without data, Enter and the arrows have no effect.
        const auto* data = w.vault_data();
        if (keys.enter) {
            if (data) {
                auto rows = tarvo_state::groups::picker_rows(data->groups, data->hosts, s.query);
                if (auto at = tarvo_state::groups::highlighted_row(rows, s.highlight, s.query))
                    apply_group_pick(w, s, rows[*at].pick());
            }
        } else if ((keys.up || keys.down) && data) {
            auto rows = tarvo_state::groups::picker_rows(data->groups, data->hosts, s.query);
            auto from = tarvo_state::groups::highlighted_row(rows, s.highlight, s.query);
            bool any = false;
            std::size_t next = step(from, keys.up ? -1 : +1, rows.size(), any);
            s.highlight = any ? std::optional(next) : std::nullopt;
        }
        w.redraw();
    }

} // namespace

// Shared by Escape, the catcher, the field's toggle and the picks. It gives the focus to the
// window's view, and returns false without touching the focus if the picker was closed already.
bool close_with_focus_return(VaultWindow& w, PickerBase& s)
{
    if (!s.open)
        return false;
    s.open = false;
    s.had_focus = false;
    w.focus_view();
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
    // The lambda keeps `state_of` and not a reference to `s`, which is a local about to be
    // returned. `s.input` must exist by now, since it is what gets observed.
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
    // As with the list picker, events find the state through the window, so the returned object
    // may be moved to its final place after this.
    s.observer = b.observe_input(
        s.input, [state_of](VaultWindow& w, const auto&) { observe_group(w, state_of); });
    return s;
}

// Both ways of picking, Enter and a click, end here. `on_pick` receives the id of a new or an
// existing group.
void apply_group_pick(
    VaultWindow& w, GroupPickerState& s, const tarvo_state::groups::GroupPick& pick)
{
    std::optional<GroupId> chosen;
    if (const auto* created = std::get_if<tarvo_state::groups::GroupPick::New>(&pick.value)) {
        const auto* data = w.vault_data();
        auto* vault = w.vault();
        // Creating needs both the group list, from which the new group is built, and the vault to
        // store it in. If either is missing, nothing is chosen and the picker stays open.
        if (!data || !vault)
            return;
        auto group = tarvo_state::groups::new_group(data->groups, created->name);
        // A failed insert is reported and ends the pick, so `on_pick` doesn't get the id of a
        // group that was not stored. The filter text stays, and the user can try again.
        if (auto inserted = tarvo_core::model::insert_group(*vault, group); !inserted) {
            w.report_vault_failure(inserted.error().message());
            return;
        }
        w.vault_changed();
        w.set_notice(fmt::format("Created group {}.", group.name));
        chosen = group.id;
    } else {
        chosen = std::get<tarvo_state::groups::GroupPick::Existing>(pick.value).group;
    }
    // The rest works on the state the window holds now. The callback is copied before the closing
    // and the call, so it doesn't depend on that state while it runs.
    auto state_of = s.state_of;
    GroupPickerState& live = state_of(w);
    auto on_pick = live.on_pick;
    close_with_focus_return(w, live);
    if (on_pick)
        on_pick(w, chosen);
    w.redraw();
}

// Draws the field and, while open, the popover with its rows. The state is needed again at each
// event, so the handlers carry `state_of` and a weak window reference, not `s`.
ui::AnyElement render_list_select(VaultWindow& w, const ListSelectField& f, ListPickerState& s)
{
    const auto look = w.look();
    const auto& [t, sz] = look;
    // Has to come before the first use of `s.open`, so a picker whose filter lost the focus is
    // drawn closed in this same pass.
    follow_focus(w, s);
    auto ref = w.weak();
    auto state_of = s.state_of;
    auto field = ui::div()
                     .id(f.id)
                     .tab_stop()
                     .focus(components::focus_ring(t))
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(sz(8))
                     .h(sz(32))
                     .px(sz(10))
                     .rounded(sz(8))
                     .text_size(sz(13))
                     .cursor_pointer()
                     .bg(col(t.surface.input))
                     .border(1)
                     .border_color(col(s.open ? t.accent.solid : t.stroke.control))
                     .on_mouse_down(ui::MouseButton::Left, stop)
                     .on_click(on_window(ref, [state_of](VaultWindow& win, const ui::ClickEvent&) {
                         // Whether to open or close is decided from the state at the time of the
                         // click; the drawing that made this handler may be out of date by then.
                         ListPickerState& st = state_of(win);
                         if (st.open)
                             close_with_focus_return(win, st);
                         else
                             open_picker(win, st);
                     }));
    if (f.icon)
        field.child(components::icon(look, *f.icon, t.foreground.placeholder, 13));
    // The text takes the space that is left and may shrink to nothing (`min_w(0)`), so a long one
    // is cut off instead of pushing the detail and the arrow out of the field.
    field.child(ui::div()
                    .flex_1()
                    .min_w(0)
                    .truncate()
                    .text_color(col(f.has_value ? t.foreground.primary : t.foreground.secondary))
                    .child(tarvo_base::text::printable(f.text)));
    if (f.detail)
        field.child(ui::div()
                        .flex_none()
                        .text_size(sz(12))
                        .text_color(col(t.foreground.secondary))
                        .child(*f.detail));
    field.child(components::icon(look, "icons/chevron_down.svg", t.foreground.secondary, 11));

    // Stays empty while closed, which saves building the rows; `anchored_popover` returns before
    // using it in that case.
    ui::Div popover;
    if (s.open) {
        std::string filter = components::input_text(w.app(), s.input);
        auto rows = s.rows ? s.rows(w, filter) : std::vector<PickerRow> {};
        // The total needs a second call with an empty filter. It counts rows of whatever kind, so
        // a "none" row supplied by `s.rows` is included.
        std::size_t total = s.rows ? s.rows(w, "").size() : 0;
        auto hi = tarvo_state::picker::highlighted_row(rows.size(), s.highlight, filter);
        // Before scaling, rows are 30 high with gaps of 2 and a padding of 4 at each end. Seven
        // rows take 7*30 + 6*2 + 8 = 230 and fit into 236; eight take 262, so the list scrolls
        // from the eighth row on.
        auto list = ui::div()
                        .id(f.id + "_rows")
                        .flex()
                        .flex_col()
                        .gap(sz(2))
                        .p(sz(4))
                        .max_h(sz(236))
                        .overflow_y_scroll()
                        .track_scroll(s.scroll);
        if (rows.empty())
            list.child(ui::div()
                           .px(sz(8))
                           .py(sz(6))
                           .text_size(sz(12))
                           .text_color(col(t.foreground.secondary))
                           .child("No matches."));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const PickerRow& r = rows[i];
            // The row id joins the field's id and the index, so the rows of two list pickers don't
            // share ids. `hi == i` is false for each row when `hi` is empty. The click handler
            // owns a copy of the choice, so a list that changes before the click can't turn it
            // into another one.
            auto row
                = ui::div()
                      .id(ui::ElementId(f.id, static_cast<std::int64_t>(i)))
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(sz(9))
                      .h(sz(30))
                      .px(sz(8))
                      .rounded(sz(6))
                      .text_size(sz(13))
                      .text_color(col(t.foreground.primary))
                      .cursor_pointer()
                      .when(hi == i,
                          [&](ui::Div d) {
                              return std::move(d).bg(col(t.accent.subtle_background));
                          })
                      .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                      .on_mouse_down(ui::MouseButton::Left, stop)
                      .on_click(on_window(ref,
                          [state_of, choice = r.choice](VaultWindow& win, const ui::ClickEvent&) {
                              list_pick(win, state_of(win), choice);
                          }));
            if (r.color)
                row.child(dot(look, col(theme::hex(*r.color)), 8));
            row.child(
                ui::div().flex_1().min_w(0).truncate().child(tarvo_base::text::printable(r.label)));
            if (r.detail)
                row.child(chrome::mono(look, *r.detail));
            row.child(check_slot(look, r.current));
            list.child(std::move(row));
        }
        popover = popover_frame(look, f.id + "_popover")
                      .child(popover_header(look, s.input,
                          tarvo_state::picker::count_line(rows.size(), total, s.noun, filter)))
                      .child(std::move(list))
                      .child(popover_footer(look));
    }
    // The wrapper lambda turns the list state into its `PickerBase`, which is all the catcher
    // needs, so one `anchored_popover` serves both kinds of picker.
    return ui::into_element(
        anchored_popover(look, std::move(field), s.open, f.id + "_catcher", std::move(popover), ref,
            [state_of](VaultWindow& win) -> PickerBase& { return state_of(win); }));
}

// The counterpart for groups: rows come from the vault's groups and hosts, and may include one
// that creates a group from the filter text.
ui::AnyElement render_group_select(
    VaultWindow& w, std::string id, GroupPickerState& s, const std::optional<GroupId>& current)
{
    const auto look = w.look();
    const auto& [t, sz] = look;
    follow_focus(w, s);
    auto ref = w.weak();
    auto state_of = s.state_of;
    const auto* data = w.vault_data();
    // Points into the vault data and is used during this drawing only; the handlers below capture
    // picks by value instead. It stays null when `current` is empty or its group isn't found, and
    // the field then reads "No group".
    const tarvo_core::model::Group* group = nullptr;
    if (data && current)
        for (const auto& g : data->groups)
            if (g.id == *current) {
                group = &g;
                break;
            }
    const ui::Hsla grey = col(theme::hex("#8c98a6"));
    auto field
        = ui::div()
              .id(id)
              .tab_stop()
              .focus(components::focus_ring(t))
              .flex()
              .flex_row()
              .items_center()
              .gap(sz(8))
              .h(sz(32))
              .px(sz(10))
              .rounded(sz(8))
              .text_size(sz(13))
              .cursor_pointer()
              .bg(col(t.surface.input))
              .border(1)
              .border_color(col(s.open ? t.accent.solid : t.stroke.control))
              .on_mouse_down(ui::MouseButton::Left, stop)
              .on_click(on_window(ref,
                  [state_of](VaultWindow& win, const ui::ClickEvent&) {
                      GroupPickerState& st = state_of(win);
                      if (st.open)
                          close_with_focus_return(win, st);
                      else
                          open_picker(win, st);
                  }))
              .child(dot(look, group ? col(theme::hex(group->color)) : grey, 8))
              .child(ui::div()
                         .flex_1()
                         .min_w(0)
                         .truncate()
                         .text_color(col(group ? t.foreground.primary : t.foreground.secondary))
                         .child(group ? tarvo_base::text::printable(group->name)
                                      : std::string("No group")))
              .child(components::icon(look, "icons/chevron_down.svg", t.foreground.secondary, 11));

    ui::Div popover;
    // The rows can't be built without vault data, so the popover is left out when there is none,
    // even if the state says open. The code inside the `if` relies on this when it uses `data`
    // unchecked.
    bool open = s.open && data;
    if (open) {
        std::string filter = components::input_text(w.app(), s.input);
        auto rows = tarvo_state::groups::picker_rows(data->groups, data->hosts, filter);
        auto hi = tarvo_state::groups::highlighted_row(rows, s.highlight, filter);
        std::size_t shown_groups = 0;
        // Adds 1 for a group row and 0 for the others. The rows "No group", two groups and
        // "Create" give 2, so with 5 groups in the vault the count reads "2 of 5".
        for (const auto& r : rows)
            shown_groups
                += std::holds_alternative<tarvo_state::groups::PickerRow::GroupRow>(r.value);
        std::size_t total = data->groups.size();
        std::string count = tarvo_base::text::trim(filter).empty()
            ? fmt::format("{} group{}", total, total == 1 ? "" : "s")
            : fmt::format("{} of {}", shown_groups, total);
        auto list = ui::div()
                        .id("group_picker_rows")
                        .flex()
                        .flex_col()
                        .gap(sz(2))
                        .p(sz(4))
                        .max_h(sz(236))
                        .overflow_y_scroll()
                        .track_scroll(s.scroll);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& r = rows[i];
            // The handler holds the pick itself, not the index or a reference to `r`: `rows` is
            // gone when the click comes, and the row at that index may be a different one by then.
            auto row
                = ui::div()
                      .id(ui::ElementId("group_picker_row", static_cast<std::int64_t>(i)))
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(sz(9))
                      .h(sz(30))
                      .px(sz(8))
                      .rounded(sz(6))
                      .text_size(sz(13))
                      .text_color(col(t.foreground.primary))
                      .cursor_pointer()
                      .when(hi == i,
                          [&](ui::Div d) {
                              return std::move(d).bg(col(t.accent.subtle_background));
                          })
                      .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                      .on_mouse_down(ui::MouseButton::Left, stop)
                      .on_click(on_window(ref,
                          [state_of, pick = r.pick()](VaultWindow& win, const ui::ClickEvent&) {
                              apply_group_pick(win, state_of(win), pick);
                          }));
            // The three kinds of row differ just in their contents. The count and the check slot
            // follow the name in the first two, so they line up; `group == nullptr` marks "No
            // group" as current also when the set group wasn't found.
            if (const auto* none = std::get_if<tarvo_state::groups::PickerRow::NoGroup>(&r.value)) {
                row.child(dot(look, grey, 8))
                    .child(ui::div().flex_1().min_w(0).truncate().child("No group"))
                    .child(chrome::mono(look, std::to_string(none->count)))
                    .child(check_slot(look, group == nullptr));
            } else if (const auto* g
                = std::get_if<tarvo_state::groups::PickerRow::GroupRow>(&r.value)) {
                row.child(dot(look, col(theme::hex(g->group->color)), 8))
                    .child(ui::div().flex_1().min_w(0).truncate().child(
                        tarvo_base::text::printable(g->group->name)))
                    .child(chrome::mono(look, std::to_string(g->count)))
                    .child(check_slot(look, group && group->id == g->group->id));
            } else {
                // `std::get` throws if the row is neither of the kinds tested above nor Create, so
                // a new kind of row needs a branch before this one.
                const auto& c = std::get<tarvo_state::groups::PickerRow::Create>(r.value);
                auto tints = theme::tints(t);
                // A plus badge takes the place of the colour dot, as the group has no colour yet,
                // and an Enter sign stands where the other rows have their count.
                row.child(ui::div()
                              .size(sz(18))
                              .flex_none()
                              .flex()
                              .items_center()
                              .justify_center()
                              .rounded(sz(5))
                              .bg(col(t.accent.subtle_background))
                              .border(1)
                              .border_color(col(tints.info_border))
                              .child(components::icon(
                                  look, "icons/plus.svg", t.accent.foreground, 11)))
                    .child(ui::div().flex_1().min_w(0).truncate().child(
                        fmt::format("Create group \u201c{}\u201d", c.name)))
                    .child(chrome::mono(look, "\u21B5"));
            }
            list.child(std::move(row));
        }
        popover = popover_frame(look, "group_picker_popover")
                      .child(popover_header(look, s.input, count))
                      .child(std::move(list))
                      .child(popover_footer(look));
    }
    // The catcher and the popover follow the local `open`, not `s.open`, so without vault data
    // there is no invisible catcher left to swallow presses.
    return ui::into_element(
        anchored_popover(look, std::move(field), open, "group_picker_catcher", std::move(popover),
            ref, [state_of](VaultWindow& win) -> PickerBase& { return state_of(win); }));
}

} // namespace tarvo_ui::view::vault::pickers
