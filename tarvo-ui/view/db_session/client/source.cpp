// The source row of a console, above its editor. CloudWatch Logs: the log groups its statements
// read with the picker that changes them, the query mode, and the time window they run in.
// InfluxDB: the database or bucket they run against, the syntax, and the time window's ends.

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_source.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/components/tick_list.hpp"
#include "tarvo-ui/view/db_session/client/client.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::db_session::client {

namespace {

    using components::col;
    using components::Look;
    namespace ds = tarvo_state::db_source;

    // Goes from ids to the console, giving null when the tab or the inner tab is gone or is of
    // another kind. Callbacks run long after the draw that made them, so they come through here
    // instead of keeping pointers. The tab is written out even on failure and may then be null,
    // but a non-null result means the tab is non-null too, which callers rely on when they use it
    // unchecked.
    InnerKind::Console* console_of(DbWindow& w, TabId id, InnerId inner_id, DbTab** tab_out)
    {
        DbTab* tab = w.db_tab(id);
        InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
        if (tab_out)
            *tab_out = tab;
        return inner ? inner->kind.console() : nullptr;
    }

    // For a log console the tab's objects are the log groups. This copies their names in the tab's
    // order, and both the picker's rows and the Enter key search that same order.
    std::vector<std::string> listed_groups(const DbTab& tab)
    {
        std::vector<std::string> out;
        out.reserve(tab.objects.size());
        for (const auto& o : tab.objects)
            out.push_back(o.name);
        return out;
    }

    // ---- the row ----

    struct SourceRowData {
        // Goes into the element ids, so the rows of two consoles do not share hover or click
        // state.
        std::int64_t inner = 0;
        /// The captions and query modes the connection's source context names.
        std::string source_label, mode_label;
        // The id is what the console stores and what is compared to find the lit chip; the label
        // is only shown.
        struct Mode {
            std::string id, label;
        };
        std::vector<Mode> modes;
        ds::GroupsLine groups;
        /// The chosen groups one a line and the time window, shown over the row's text.
        std::string tip;
        // No group is chosen, which dims the row's text.
        bool none = false;
        std::string mode;
    };
    // Either action may be left empty, and its control then does nothing. The point given to
    // choose is the click's raw window position, not yet divided by the interface scale.
    struct SourceRowActions {
        std::function<void(ui::App&, ui::Point)> choose;
        std::function<void(ui::App&, std::string)> set_mode;
    };

    // Wraps a control so that a left press on it is not also handled by what lies beneath.
    ui::Div stop_press(ui::Div d)
    {
        return std::move(d).on_mouse_down(ui::MouseButton::Left, components::stop_press);
    }

    // Draws the log console's row from left to right: caption, chosen groups, the Choose button,
    // then a chip for each query mode. It reads only the data it is given and changes nothing
    // itself; clicks leave through the two actions.
    ui::AnyElement source_row(const Look& look, const SourceRowData& d, const SourceRowActions& a)
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        // The order of the tests matters: too many groups shows as an error before anything else
        // is looked at. After that the text is dimmed when nothing is chosen, or in sql mode,
        // where the statement itself names its groups.
        const ui::Hsla text_colour = d.groups.too_many ? col(t.status.danger.foreground)
            : d.none || d.mode == "sql"                ? col(t.foreground.placeholder)
                                                       : col(t.foreground.primary);
        auto row = ui::div()
                       .id(ui::ElementId("db_source_row", d.inner))
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(8))
                       .h(sz(36))
                       .px(sz(12))
                       .bg(col(t.surface.panel))
                       .border_b(1)
                       .border_color(col(t.stroke.default_))
                       .child(label_caps(look, tarvo_base::text::upper(d.source_label)))
                       .child(ui::div()
                                  .id(ui::ElementId("db_source_groups", d.inner))
                                  .flex_1()
                                  .min_w(sz(90))
                                  .tooltip(components::tooltip(look, d.tip))
                                  .overflow_hidden()
                                  .whitespace_nowrap()
                                  .text_ellipsis()
                                  .font_family(components::MONO_FAMILY)
                                  .text_size(sz(12))
                                  .text_color(text_colour)
                                  .child(tarvo_base::text::printable(d.groups.text)));
        row.child(stop_press(
            ui::div()
                .id(ui::ElementId("db_source_choose", d.inner))
                .flex()
                .flex_none()
                .items_center()
                .h(sz(24))
                .px(sz(9))
                .rounded(sz(6))
                .cursor_pointer()
                .border(1)
                .border_color(col(t.stroke.control))
                .text_size(sz(12))
                .text_color(col(t.foreground.primary))
                .hover([bg = col(t.interaction.hover_background)](ui::Style& s) { s.bg(bg); })
                .on_click([choose = a.choose](const ui::ClickEvent& e, ui::Window&, ui::App& app) {
                    // Passes the click's position on, so the picker can open where the pointer is.
                    if (choose)
                        choose(app, e.position);
                })
                .child("Choose\u2026")));
        // Without modes, as when the tab has no session, the caption goes too, so it never stands
        // alone.
        if (!d.modes.empty())
            row.child(label_caps(look, tarvo_base::text::upper(d.mode_label)).ml(sz(4)));
        for (std::size_t i = 0; i < d.modes.size(); ++i) {
            const bool on = d.mode == d.modes[i].id;
            // Eight ids are set aside for each console, which keeps chips distinct for up to eight
            // modes. Console 3 uses 24 to 31 and console 4 starts at 32; a ninth mode would run
            // into the next console's ids.
            auto chip = ui::div()
                            .id(ui::ElementId(
                                "db_source_mode", d.inner * 8 + static_cast<std::int64_t>(i)))
                            .flex()
                            .flex_none()
                            .items_center()
                            .h(sz(24))
                            .px(sz(6))
                            .rounded(sz(6))
                            .cursor_pointer()
                            .border(1)
                            .border_color(col(on ? tints.accent_outline : t.stroke.control))
                            .text_size(sz(11))
                            .text_color(col(on ? t.foreground.emphasis : t.foreground.secondary))
                            .on_click([set = a.set_mode, mode = d.modes[i].id](
                                          const ui::ClickEvent&, ui::Window&, ui::App& app) {
                                if (set)
                                    set(app, mode);
                            })
                            .child(d.modes[i].label);
            if (on)
                std::move(chip).bg(col(tints.choice_fill));
            row.child(stop_press(std::move(chip)));
        }

        return ui::into_element(std::move(row));
    }

    // ---- an InfluxDB console's row: the database or bucket, the syntax, the time window ----

    struct FieldsRowData {
        std::int64_t inner = 0;
        std::string container_label, mode_label, start_label, end_label;
        std::vector<SourceRowData::Mode> modes;
        std::string mode;
        // Borrowed from the console for the length of one draw. It has to be set, as fields_row
        // reads through it without a check.
        const SourceFields* fields = nullptr;
    };

    // A captioned input for the InfluxDB row. The width is the one wanted at scale 1; on a narrow
    // row the box may shrink to 60.
    ui::AnyElement typed_field(
        const Look& look, std::string_view label, const Input& input, float width, std::string tip)
    {
        const auto& sz = look.sz;
        // The later flex_shrink takes back the no-shrink half of flex_none, so the field still
        // does not grow but can give way when the row is short of space.
        return ui::into_element(
            ui::div()
                .flex()
                .flex_row()
                .flex_none()
                .items_center()
                .gap(sz(6))
                .flex_shrink()
                .min_w(0)
                .child(label_caps(look, tarvo_base::text::upper(label)))
                .child(components::input_frame(look, input)
                           .w(sz(width))
                           .flex_shrink()
                           .min_w(sz(60))
                           .min_h(sz(26))
                           .px(sz(8))
                           .font_family(components::MONO_FAMILY)
                           .text_size(sz(12))
                           .tooltip(components::tooltip(look, std::move(tip)))));
    }

    // The InfluxDB counterpart of source_row: the database or bucket is typed into a field instead
    // of picked from a list, and the time window has two fields of its own. Only the mode chips
    // need a callback, because the inputs hold their own text.
    ui::AnyElement fields_row(const Look& look, const FieldsRowData& d,
        const std::function<void(ui::App&, std::string)>& set_mode)
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        auto row = ui::div()
                       .id(ui::ElementId("db_source_row", d.inner))
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(8))
                       .h(sz(36))
                       .px(sz(12))
                       .bg(col(t.surface.panel))
                       .border_b(1)
                       .border_color(col(t.stroke.default_))
                       .child(typed_field(look, d.container_label, d.fields->container, 120,
                           "Statements run against this one; blank: the connection's own."));
        row.child(label_caps(look, tarvo_base::text::upper(d.mode_label)).ml(sz(4)));
        for (std::size_t i = 0; i < d.modes.size(); ++i) {
            const bool on = d.mode == d.modes[i].id;
            // These ids have the same form as those in source_row. They do not clash, because a
            // console is drawn with one row or the other.
            auto chip = ui::div()
                            .id(ui::ElementId(
                                "db_source_mode", d.inner * 8 + static_cast<std::int64_t>(i)))
                            .flex()
                            .flex_none()
                            .items_center()
                            .h(sz(24))
                            .px(sz(6))
                            .rounded(sz(6))
                            .cursor_pointer()
                            .border(1)
                            .border_color(col(on ? tints.accent_outline : t.stroke.control))
                            .text_size(sz(11))
                            .text_color(col(on ? t.foreground.emphasis : t.foreground.secondary))
                            .on_click([set = set_mode, mode = d.modes[i].id](
                                          const ui::ClickEvent&, ui::Window&, ui::App& app) {
                                if (set)
                                    set(app, mode);
                            })
                            .child(d.modes[i].label);
            if (on)
                std::move(chip).bg(col(tints.choice_fill));
            row.child(stop_press(std::move(chip)));
        }
        const std::string when = "A date and time in UTC, such as 2024-05-01 08:00:00 or "
                                 "2024-05-01T08:00:00+02:00. With both ends set, statements "
                                 "without a time bound of their own read only that window.";
        // An empty stretch that takes up the spare width and so pushes the two time fields to the
        // right end.
        row.child(ui::div().flex_1());
        row.child(typed_field(look, d.start_label, d.fields->start, 140, when));
        row.child(typed_field(look, d.end_label, d.fields->end, 140, when));
        return ui::into_element(std::move(row));
    }

    // ---- the picker ----

    struct PickerData {
        std::int64_t inner = 0;
        // Borrowed from the open picker; it must not be null when the picker is drawn.
        const Input* search = nullptr;
        // Held by shared pointer because the list's row builder keeps a copy of this struct: the
        // copy then costs two pointers, not thousands of names.
        std::shared_ptr<const std::vector<std::string>> matches;
        std::shared_ptr<const std::vector<std::string>> chosen;
        // The number of groups before the search narrows them, so the heading does not change
        // while typing.
        std::size_t listed = 0;
        // Where the picker opens, in unscaled units; the scale is applied when it is placed.
        ui::Point at;
    };
    // The close action serves both the Done link and a press outside. Toggle gets the group's name
    // and not its row number, since row numbers shift as the search changes.
    struct PickerActions {
        std::function<void(ui::App&)> close;
        std::function<void(ui::App&, const std::string&)> toggle;
        std::function<void(ui::App&)> clear;
    };

    // Builds one row on demand; the index has to be below the number of matches. The row's text is
    // cut to 300 characters and made printable, but the handler keeps a copy of the full name, so
    // a shortened row still toggles the right group.
    ui::AnyElement group_row(const Look& look, const PickerData& d, std::size_t i,
        const std::function<void(ui::App&, const std::string&)>& toggle)
    {
        const auto& t = look.theme;
        const std::string& name = (*d.matches)[i];
        // A linear search is enough here: it runs over the chosen groups only, and only for rows
        // being built.
        const bool ticked = std::ranges::find(*d.chosen, name) != d.chosen->end();
        return ui::into_element(
            components::tick_row(look,
                ui::ElementId("db_source_group", static_cast<std::int64_t>(i)), ticked,
                tarvo_base::text::printable(std::string(tarvo_base::text::first_chars(name, 300))),
                col(t.foreground.primary), col(t.interaction.hover_background))
                .on_click([toggle, name](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (toggle)
                        toggle(app, name);
                }));
    }

    // Lays out the popup: a count, the search box, the matching groups and a footer. A press
    // inside is stopped at the surface, while one outside closes it.
    ui::AnyElement picker(const Look& look, const PickerData& d, const PickerActions& a)
    {
        const auto& [t, sz] = look;
        auto surface = components::menu_surface(look)
                           .id(ui::ElementId("db_source_picker", d.inner))
                           .w(sz(360))
                           .on_mouse_down(ui::MouseButton::Left, components::stop_press)
                           .on_mouse_down_out([close = a.close](const ui::MouseDownEvent&,
                                                  ui::Window&, ui::App& app) {
                               if (close)
                                   close(app);
                           });
        surface.child(ui::div()
                          .px(sz(10))
                          .py(sz(6))
                          .text_size(sz(11))
                          .text_color(col(t.foreground.placeholder))
                          .child(fmt::format("Log groups \u00b7 {} listed", d.listed)));
        surface.child(ui::div().px(sz(4)).pb(sz(4)).child(components::input_frame(look, *d.search,
            ui::into_element(
                components::icon(look, "icons/search.svg", col(t.foreground.placeholder), 12)))
                                                              .min_h(sz(30))));
        const auto& matches = *d.matches;
        if (matches.empty())
            surface.child(ui::div()
                              .p(sz(10))
                              .text_size(sz(12))
                              .text_color(col(t.foreground.secondary))
                              .child("No log group matches"));
        else
            // Only the rows in view are built: an account may hold thousands of log groups.
            surface.child(
                components::tick_list(look, ui::ElementId("db_source_groups_list", d.inner),
                    matches.size(), [look, d, toggle = a.toggle](std::size_t i) {
                        // The list may ask for rows after this function has returned, so the look
                        // and the data are captured by copy, and the shared pointers keep the
                        // names alive. The copied search pointer has no such guarantee, so
                        // group_row must not use it.
                        return group_row(look, d, i, toggle);
                    }));
        const std::size_t n = d.chosen->size();
        // Exactly the limit is still allowed; one more turns the count to the danger colour. The
        // picker only warns here and does not disable any row.
        const bool too_many = n > tarvo_db::max_query_log_groups;
        auto footer = components::tick_footer(look).child(
            ui::div()
                .id(ui::ElementId("db_source_count", d.inner))
                .flex_1()
                .text_size(sz(11.5F))
                .text_color(col(too_many ? t.status.danger.foreground : t.foreground.secondary))
                .child(fmt::format("{} chosen \u00b7 a query reads at most {}", n,
                    tarvo_db::max_query_log_groups)));
        // Clear is offered only while something is chosen.
        if (n > 0)
            footer.child(components::tick_footer_link(look,
                ui::ElementId("db_source_clear", d.inner), "Clear", components::click(a.clear)));
        // Ticks are written to the console as they are made, so Done has nothing to save and
        // simply closes.
        footer.child(components::tick_footer_link(
            look, ui::ElementId("db_source_done", d.inner), "Done", components::click(a.close)));
        surface.child(std::move(footer));
        // The stored point is unscaled and is multiplied back to window pixels here: at a scale of
        // 1.25, an x of 80 lands at 100. Near an edge the popup is moved to stay inside the
        // window. Its priority of 2 ranks it above the completion popup's 1.
        return ui::into_element(
            ui::deferred(ui::anchored()
                             .position({ d.at.x * sz.factor, d.at.y * sz.factor })
                             .anchor(ui::Corner::TopLeft)
                             .fit(ui::Fit::SnapToWindowWithMargin)
                             .snap_margin(8 * sz.factor)
                             .child(std::move(surface)))
                .priority(2));
    }

} // namespace

// Opens the picker in three steps: make the search box, watch it for keys and typing, then store
// both in the console and ask for focus. The point is in unscaled units. The console is checked
// only after the box exists; if it is gone or has no source, the box and its subscription are
// dropped on return and no state changes.
void db_open_source_picker(DbWindow& w, TabId id, InnerId inner_id, ui::Point at)
{
    ui::App& app = w.app();
    Input search = db_input(app, w.look().theme, "Search log groups", false);
    // The handler holds the box weakly. A strong handle would let the box's own observer keep it
    // alive after the picker has closed.
    auto weak = search.downgrade();
    // Enter ticks the first group that matches; Escape closes the picker. The box also notifies
    // for its caret's blink, which changes nothing here.
    auto seen = std::make_shared<std::string>();
    auto subscription
        = app.observe_raw(search.id(), [ref = w.weak(), id, inner_id, weak, seen](ui::App& a) {
              auto in = weak.upgrade();
              if (!in)
                  return;
              const auto keys = components::take_input_keys(a, *in);
              const std::string text = components::input_text(a, *in);
              // Compares with the text of the previous notification: going from "ab" to "abc"
              // counts as typing, while a further notification with "abc" does not.
              const bool typed = text != *seen;
              *seen = text;
              if (!keys.escape && !keys.enter && !typed)
                  return;
              ref(a, [&](DbWindow& again) {
                  DbTab* tab = nullptr;
                  auto* c = console_of(again, id, inner_id, &tab);
                  // The picker may have been closed, or closed and opened again with a new box,
                  // since this handler was set up. Comparing the boxes keeps an old one from
                  // driving the new picker.
                  if (!c || !c->picker || !(c->picker->search == *in))
                      return;
                  // Escape is tested first, so it wins if both keys arrive in one notification,
                  // and nothing is toggled on the way out.
                  if (keys.escape) {
                      c->picker.reset();
                      again.redraw();
                  } else if (keys.enter) {
                      // Uses the same names and the same matching as render_db_source_picker, so
                      // the first match is the top row on screen. With no match, Enter does
                      // nothing.
                      const auto matches = ds::matching(listed_groups(*tab), text);
                      if (!matches.empty())
                          db_toggle_log_group(again, id, inner_id, matches.front());
                  } else {
                      // A redraw is all that typing needs, because the matches are worked out from
                      // the box's text at each draw.
                      again.redraw();
                  }
              });
          });
    DbTab* tab = nullptr;
    auto* c = console_of(w, id, inner_id, &tab);
    if (!c || !c->source)
        return;
    const auto focus = search.read(app).focus_handle;
    // Replaces a picker that is already open, along with its box. The subscription moves into the
    // picker so that it lives exactly as long as the box it watches.
    c->picker.emplace(SourcePicker { search, at, std::move(subscription) });
    // The box first appears with the redraw asked for below, so its focus is left pending on the
    // tab instead of being set here.
    tab->pending_focus = focus;
    w.redraw();
}

// Shared by a click on a picker row and by Enter in its search box. Without a console that has a
// source it returns early, and nothing is redrawn.
void db_toggle_log_group(DbWindow& w, TabId id, InnerId inner_id, const std::string& group)
{
    DbTab* tab = nullptr;
    auto* c = console_of(w, id, inner_id, &tab);
    if (!c || !c->source)
        return;
    c->source->groups = ds::toggled(c->source->groups, group, listed_groups(*tab));
    // A choice made by hand clears this flag, here and in db_set_log_groups. Changing the query
    // mode leaves it as it was.
    c->source_follows_prefix = false;
    w.redraw();
}

// Replaces the whole choice at once, and an empty list clears it. The names are stored as given:
// they are not compared with the listed groups or counted against the query limit here.
void db_set_log_groups(DbWindow& w, TabId id, InnerId inner_id, std::vector<std::string> groups)
{
    if (auto* c = console_of(w, id, inner_id, nullptr); c && c->source) {
        c->source->groups = std::move(groups);
        c->source_follows_prefix = false;
    }
    w.redraw();
}

// Serves the chips of both kinds of row. The mode is stored unchecked, and an id that no chip
// carries leaves all chips unlit. The chosen groups are not touched, so going to sql and back
// keeps them.
void db_set_log_mode(DbWindow& w, TabId id, InnerId inner_id, std::string mode)
{
    if (auto* c = console_of(w, id, inner_id, nullptr); c && c->source)
        c->source->mode = std::move(mode);
    w.redraw();
}

// Picks which row a console gets: typed fields when it has them, otherwise the log groups row. No
// value means the console has no source, and the caller has no row to place.
std::optional<ui::AnyElement> render_db_console_source(DbWindow& w, TabId id, InnerId inner_id)
{
    DbTab* tab = nullptr;
    auto* c = console_of(w, id, inner_id, &tab);
    if (!c || !c->source)
        return std::nullopt;
    const auto ref = w.weak();
    if (c->fields) {
        FieldsRowData f;
        f.inner = static_cast<std::int64_t>(inner_id);
        // Points into the console itself, which is fine because fields_row uses it before this
        // function returns.
        f.fields = &*c->fields;
        f.mode = c->source->mode;
        // With no session, or no context from it, the captions stay empty and there are no chips,
        // but the fields are still drawn and can be filled in.
        if (tab->session)
            if (auto spec = tab->session->connection().source_context_spec()) {
                f.container_label = spec->container_label;
                f.mode_label = spec->mode_label;
                f.start_label = spec->start_label;
                f.end_label = spec->end_label;
                for (const auto& m : spec->modes)
                    f.modes.push_back({ m.id, m.label });
            }
        return fields_row(w.look(), f, [ref, id, inner_id](ui::App& app, std::string mode) {
            ref(app,
                [&](DbWindow& again) { db_set_log_mode(again, id, inner_id, std::move(mode)); });
        });
    }
    SourceRowData d;
    d.inner = static_cast<std::int64_t>(inner_id);
    // A fallback caption for when there is no session; the connection's own wording replaces it
    // below.
    d.source_label = "Log groups";
    if (tab->session)
        if (auto spec = tab->session->connection().source_context_spec()) {
            d.source_label = spec->container_label;
            d.mode_label = spec->mode_label;
            for (const auto& m : spec->modes)
                d.modes.push_back({ m.id, m.label });
        }
    d.mode = c->source->mode;
    // The mode is passed along with the groups because the line's wording and its limit check
    // belong together with the mode being shown.
    d.groups = ds::groups_line(c->source->groups, d.mode, tarvo_db::max_query_log_groups);
    d.none = c->source->groups.empty();
    const auto& groups = c->source->groups;
    if (d.mode == "sql")
        d.tip = "An OpenSearch SQL statement names its log groups after FROM.";
    else if (groups.empty())
        d.tip = "No log group chosen: Choose\u2026 picks the ones the statements read.";
    // Lists at most 30 names, one a line. The tip is still empty when this loop runs, so the first
    // name takes no line break; in sql mode, or with nothing chosen, the loop adds nothing and the
    // sentence set above stays.
    for (std::size_t i = 0; d.mode != "sql" && i < groups.size() && i < 30; ++i)
        d.tip += (i ? "\n" : "") + groups[i];
    // With 32 groups the tip ends in "and 2 more"; with exactly 30 this line is left out.
    if (d.mode != "sql" && groups.size() > 30)
        d.tip += fmt::format("\nand {} more", groups.size() - 30);
    d.tip += "\nStatements read the last hour.";
    SourceRowActions a;
    a.choose = [ref, id, inner_id](ui::App& app, ui::Point at) {
        ref(app, [&](DbWindow& again) {
            // The click comes in window pixels while the picker stores unscaled units, so it is
            // divided by the scale, then moved 14 down to clear the pointer. At a scale of 1.5, a
            // click at 300, 150 is stored as 200, 114 and drawn at 300, 171. Reading the scale at
            // the click, not at the draw, keeps it current.
            const float s = again.look().sz.factor;
            db_open_source_picker(again, id, inner_id, { at.x / s, at.y / s + 14 });
        });
    };
    a.set_mode = [ref, id, inner_id](ui::App& app, std::string mode) {
        ref(app, [&](DbWindow& again) { db_set_log_mode(again, id, inner_id, std::move(mode)); });
    };
    return source_row(w.look(), d, a);
}

// Draws the picker of the tab's active console only. One left open in another console stays in
// that console's state and shows again when it becomes active.
std::optional<ui::AnyElement> render_db_source_picker(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->active() : nullptr;
    auto* c = inner ? inner->kind.console() : nullptr;
    if (!c || !c->source || !c->picker)
        return std::nullopt;
    const InnerId inner_id = inner->id;
    const auto listed = listed_groups(*tab);
    PickerData d;
    d.inner = static_cast<std::int64_t>(inner_id);
    d.search = &c->picker->search;
    // Filtered afresh at each draw from the search box's current text, so there is no stored
    // result to keep in step with the tab's objects.
    d.matches = std::make_shared<const std::vector<std::string>>(
        ds::matching(listed, components::input_text(w.app(), c->picker->search)));
    // A snapshot for this draw; a toggle changes the console and asks for a redraw, which takes a
    // new one.
    d.chosen = std::make_shared<const std::vector<std::string>>(c->source->groups);
    d.listed = listed.size();
    d.at = c->picker->position;
    PickerActions a;
    a.close = later(w, [id, inner_id](DbWindow& again) {
        // The console may have closed since the draw. Resetting the picker also drops its search
        // box and subscription.
        if (auto* cc = console_of(again, id, inner_id, nullptr))
            cc->picker.reset();
        again.redraw();
    });
    a.toggle = [ref = w.weak(), id, inner_id](ui::App& app, const std::string& group) {
        ref(app, [&](DbWindow& again) { db_toggle_log_group(again, id, inner_id, group); });
    };
    // Clearing goes through db_set_log_groups, so it counts as a choice by hand. The picker stays
    // open.
    a.clear
        = later(w, [id, inner_id](DbWindow& again) { db_set_log_groups(again, id, inner_id, {}); });
    return picker(w.look(), d, a);
}

} // namespace tarvo_ui::view::db_session::client
