// The main area of a connected database tab: the header with the pane toggles and the inner
// tab strip, and the selected inner tab (toolbar, then the filter row and results of a browse,
// or the console and its results or the details of its failed statement), or the empty state.

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/client/client.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"
#include "ui/overlay.hpp"
#include "ui/uniform_list.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::db_session::client {

namespace {

    using components::ClickHandler;
    using components::col;
    using components::Look;

    // Builds the main area in two layers. The upper functions draw from plain data structs and
    // callbacks and do not touch the window; the lower ones read the window, tab and session, fill
    // those structs and bind the callbacks. A render looks up the tab, builds the body of its
    // active inner tab if there is one, then the strip, and stacks both under the header.
    // Callbacks run after the render has returned, so they own copies of ids and texts and reach
    // the window through a weak reference. Sizes go through the look's scale factor, while stored
    // pane sizes are unscaled.
    ui::Hsla hex(std::string_view text)
    {
        return col(theme::hex(text));
    }

    // Takes the element by value and hands it back, so a finished button can be wrapped on its way
    // into a parent. It covers the left button only.
    ui::Div stop_press(ui::Div d)
    {
        return std::move(d).on_mouse_down(ui::MouseButton::Left, components::stop_press);
    }

    // The shown state picks the icon and border colours and adds a fill. The left flag only
    // decides which side gets the margin, so that the gap lies between the button and the strip.
    ui::AnyElement pane_toggle(const Look& look, ui::ElementId id, bool shown,
        std::string_view icon, bool left, ClickHandler click)
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        const ui::Hsla icon_colour = col(shown ? tints.info_text : t.foreground.secondary);
        auto d = ui::div()
                     .id(std::move(id))
                     .flex()
                     .flex_none()
                     .items_center()
                     .justify_center()
                     .w(sz(28))
                     .h(sz(26))
                     .rounded(sz(6))
                     .border(1)
                     .cursor_pointer()
                     .border_color(col(shown ? tints.info_border : t.stroke.control))
                     .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                     .on_click(std::move(click))
                     .child(components::icon(look, icon, icon_colour, 14));
        // The builder calls change d in place, which is why their results can be dropped here and
        // d is still used below.
        if (shown)
            std::move(d).bg(col(tints.info_fill));
        if (left)
            std::move(d).mr(sz(4));
        else
            std::move(d).ml(sz(4));
        return ui::into_element(stop_press(std::move(d)));
    }

    // The inner tab strip: each tab with its close button, then the new console button.
    struct StripTab {
        // Handed back to the actions on a click and used in the element ids, so both follow the
        // inner tab and not its position in the strip.
        InnerId id = 0;
        std::string caption;
        // Picks the table icon; without it the tab gets the prompt icon.
        bool table = false;
        bool active = false;
    };
    struct StripData {
        std::int64_t tab = 0;
        // Shared with the tab, so each newly built strip tracks the same handle and the scroll
        // position outlives a single render.
        std::shared_ptr<ui::ScrollHandle> scroll;
        std::vector<StripTab> tabs;
    };
    // Callbacks that get the app at call time. The first two take the id of the inner tab, so one
    // pair serves the whole strip.
    struct StripActions {
        std::function<void(ui::App&, InnerId)> activate;
        std::function<void(ui::App&, InnerId)> close;
        std::function<void(ui::App&)> new_console;
    };

    // Adapts a callable that needs only the app to the full click signature, dropping the event
    // and the window. It does not test for an empty function, so callers that wrap a std::function
    // check it inside their own lambda.
    template <class F> ClickHandler clicked(F f)
    {
        return [f = std::move(f)](const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app); };
    }

    // Builds one element per tab in the order of d.tabs and ends with the new console button. The
    // row takes the free width of the header and, with a minimum width of 0, can become narrower
    // than its tabs; they then scroll sideways instead of pushing the right toggle out.
    ui::AnyElement strip(const Look& look, const StripData& d, const StripActions& a)
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        auto row = ui::div()
                       .id(ui::ElementId("db_inner_strip", d.tab))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(4))
                       .flex_1()
                       .min_w(0)
                       .h_full()
                       .overflow_x_scroll()
                       .track_scroll(d.scroll);
        for (const auto& inner : d.tabs) {
            const bool active = inner.active;
            const ui::Hsla colour = col(active ? t.foreground.emphasis : t.foreground.secondary);
            const InnerId inner_id = inner.id;
            // Built before the tab that will hold it. The id carries the inner tab's id, so the
            // button keeps its identity when a tab before it is closed.
            auto close
                = ui::div()
                      .id(ui::ElementId("db_inner_close", static_cast<std::int64_t>(inner_id)))
                      .flex()
                      .flex_none()
                      .items_center()
                      .justify_center()
                      .size(sz(18))
                      .rounded(sz(4))
                      .cursor_pointer()
                      .hover([bg = col(t.interaction.hover_background)](ui::Style& s) { s.bg(bg); })
                      .on_click(clicked([close = a.close, inner_id](ui::App& app) {
                          // Calling an empty std::function throws, so a strip without this action
                          // ignores the click.
                          if (close)
                              close(app, inner_id);
                      }))
                      .child(components::icon(
                          look, "icons/close.svg", col(t.foreground.placeholder), 9));
            // The close button is nested inside this clickable element. It is wrapped in
            // stop_press when added, because a press on it is meant for closing and not for the
            // tab around it.
            auto tab_el
                = ui::div()
                      .id(ui::ElementId("db_inner_tab", static_cast<std::int64_t>(inner_id)))
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(7))
                      .h(sz(28))
                      .pl(sz(10))
                      .pr(sz(4))
                      .rounded(sz(7))
                      .cursor_pointer()
                      .text_color(colour)
                      .on_click(clicked([activate = a.activate, inner_id](ui::App& app) {
                          if (activate)
                              activate(app, inner_id);
                      }))
                      .on_mouse_down(ui::MouseButton::Middle,
                          [close = a.close, inner_id](
                              const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                              // The middle press is used up here, so elements around the tab do
                              // not handle it as well. It closes the tab under the pointer whether
                              // or not that tab is active.
                              app.stop_propagation();
                              if (close)
                                  close(app, inner_id);
                          })
                      .child(components::icon(look,
                          inner.table ? "icons/db_table.svg" : "icons/db_prompt.svg", colour, 12))
                      .child(ui::div()
                                 .font_family(components::MONO_FAMILY)
                                 .text_size(sz(12.5F))
                                 .whitespace_nowrap()
                                 .child(inner.caption))
                      .child(stop_press(std::move(close)));
            // Only the active tab gets a fill and a border; the others differ from it in text and
            // icon colour too, through the colour chosen above.
            if (active)
                std::move(tab_el)
                    .bg(col(tints.choice_fill))
                    .border(1)
                    .border_color(col(tints.accent_outline));
            row.child(std::move(tab_el));
        }
        // A child of the scrolling row, so it follows the last tab and scrolls with the tabs. With
        // no tabs it is the only thing in the strip.
        row.child(
            ui::div()
                .id(ui::ElementId("db_inner_new", d.tab))
                .flex()
                .flex_none()
                .items_center()
                .justify_center()
                .size(sz(26))
                .rounded(sz(6))
                .cursor_pointer()
                .hover([bg = col(t.interaction.hover_background)](ui::Style& s) { s.bg(bg); })
                .on_click(components::click(a.new_console))
                .child(components::icon(look, "icons/plus.svg", col(t.foreground.secondary), 13)));
        return ui::into_element(std::move(row));
    }

    // Keeps no state of its own: the caller passes the label, and so decides when it reads
    // "Copied".
    ui::Div copy_button(const Look& look, ui::ElementId id, std::string label, ClickHandler click)
    {
        const auto& [t, sz] = look;
        return stop_press(
            ui::div()
                .id(std::move(id))
                .flex()
                .flex_row()
                .flex_none()
                .items_center()
                .gap(sz(5))
                .h(sz(22))
                .px(sz(8))
                .rounded(sz(5))
                .cursor_pointer()
                .border(1)
                .border_color(col(t.stroke.control))
                .text_size(sz(11))
                .text_color(col(t.foreground.secondary))
                .hover([bg = col(t.interaction.hover_background)](ui::Style& s) { s.bg(bg); })
                .on_click(std::move(click))
                .child(components::icon(look, "icons/copy.svg", col(t.foreground.secondary), 11))
                .child(std::move(label)));
    }

    // The failed statement of a console run: its error and its text, each with a
    // copy button that shows "Copied" for a moment.
    struct FailedRunData {
        // Part of each element id below, so the scroll area and copy buttons of two consoles do
        // not share an id.
        std::int64_t inner = 0;
        // The statement's number as shown in the heading.
        std::size_t number = 0;
        /// Its connection ended before the server answered: its outcome is unknown.
        bool unanswered = false;
        std::string message;
        std::string query;
        // The line shown beside the query caption; it comes from the same call that cuts the
        // statement out of the run's text.
        std::size_t line = 0;
        // Names for the two texts that can be copied. The key goes along with the text on a click
        // and is later compared with flash to find the button that was pressed.
        std::string error_key, query_key;
        // The key of the text copied a moment ago. When empty it equals neither key, so both
        // buttons show their normal captions.
        std::optional<std::string> flash;
        tarvo_state::db_tab::DetailPalette palette;
    };
    using CopyText = std::function<void(ui::App&, const std::string& text, const std::string& key)>;

    // Shows the error first and the statement below it, each with a copy button in its heading
    // row. Each displayed text is cut to 20000 characters, but the copy buttons get the full
    // strings, so a long statement can still be copied whole.
    ui::AnyElement failed_run(const Look& look, const FailedRunData& d, const CopyText& copy_text)
    {
        const auto& [t, sz] = look;
        const auto& palette = d.palette;
        const auto& flash = d.flash;
        const auto& error_key = d.error_key;
        const auto& query_key = d.query_key;
        const auto& query = d.query;
        // A statement whose outcome is unknown is told in the warning tone: it did not fail, it
        // may have run.
        const auto& tone = d.unanswered ? t.status.warning : t.status.danger;
        // Despite its name this holds the warning colour when the outcome is unknown. The dot, the
        // heading and the error text use it, so they change tone together.
        const ui::Hsla danger = col(tone.foreground);
        // Makes a click handler that owns its text and key. Both are moved in by value because the
        // click comes after this function and its data are gone.
        auto copy = [&](std::string text, std::string key) {
            return clicked([copy_text, text = std::move(text), key = std::move(key)](ui::App& app) {
                if (copy_text)
                    copy_text(app, text, key);
            });
        };
        return ui::into_element(
            components::scroll_column(ui::ElementId("db_failed_run", d.inner))
                .gap(sz(10))
                .pt(sz(16))
                .px(sz(18))
                .pb(sz(20))
                .bg(hex(palette.canvas))
                .child(
                    ui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(10))
                        .child(ui::div().flex_none().size(sz(7)).rounded(9999).bg(danger))
                        .child(
                            ui::div().text_size(sz(13)).font_weight(600).text_color(danger).child(
                                fmt::format("Statement {}{}", d.number,
                                    d.unanswered ? ": outcome unknown" : " failed")))
                        .child(ui::div().flex_1())
                        .child(copy_button(look, ui::ElementId("db_copy_error", d.inner),
                            flash == error_key ? "Copied" : "Copy error",
                            copy(d.message, error_key))))
                .child(components::code_block(look,
                    std::string(tarvo_base::text::first_chars(d.message, 20000)), danger,
                    col(tone.background), col(tone.border)))
                .child(
                    ui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(10))
                        .mt(sz(8))
                        .child(label_caps(look, "QUERY"))
                        .child(ui::div()
                                   .font_family(components::MONO_FAMILY)
                                   .text_size(sz(12))
                                   .text_color(col(t.foreground.secondary))
                                   .child(fmt::format("line {}", d.line)))
                        .child(ui::div().flex_1())
                        .child(copy_button(look, ui::ElementId("db_copy_query", d.inner),
                            flash == query_key ? "Copied" : "Copy query", copy(query, query_key))))
                .child(components::code_block(look,
                    std::string(tarvo_base::text::first_chars(query, 20000)), hex(palette.text),
                    hex(palette.code), hex(palette.border))));
    }

    // A reply of several lines that came without rows (a Redis SCAN, for one): its text, as the
    // server's client prints it.
    ui::AnyElement reply_text(const Look& look, const tarvo_state::db_tab::DetailPalette& palette,
        std::int64_t inner, const std::string& message)
    {
        // Each line becomes an element of its own, all built at once, so the limits on count and
        // width below bound the cost of a huge reply.
        const auto& sz = look.sz;
        // One row a line, a bounded number of them, each cut to a bounded width.
        auto block = ui::div()
                         .px(sz(12))
                         .py(sz(10))
                         .rounded(sz(7))
                         .bg(hex(palette.code))
                         .border(1)
                         .border_color(hex(palette.border))
                         .font_family(components::MONO_FAMILY)
                         .text_size(sz(12))
                         .line_height(ui::px(sz(19)))
                         .text_color(hex(palette.text));
        // Position of the next line. The loop runs while it is at most the size, so a last line
        // without a newline is shown and an empty message gives one empty row. For "a\nb", of size
        // 3, it goes from 0 to 2 and then to 4, giving two rows.
        std::size_t at = 0;
        for (int n = 0; at <= message.size() && n < 2000; ++n) {
            // With no further newline find returns npos, the largest value, and min turns that
            // into the end of the message.
            const std::size_t end = std::min(message.find('\n', at), message.size());
            block.child(
                ui::div().whitespace_nowrap().child(std::string(tarvo_base::text::first_chars(
                    std::string_view(message).substr(at, end - at), 2000))));
            // Steps over the newline. After the last line this is one past the size, which ends
            // the loop.
            at = end + 1;
        }
        return ui::into_element(components::scroll_column(ui::ElementId("db_run_reply", inner))
                                    .pt(sz(16))
                                    .px(sz(18))
                                    .pb(sz(20))
                                    .bg(hex(palette.canvas))
                                    .child(std::move(block)));
    }

    // The notifications that came with a run's result: their count and what was dropped of
    // them, then one line each, oldest first; only the lines in view are built.
    ui::AnyElement notifications_block(const Look& look,
        const tarvo_state::db_tab::DetailPalette& palette, std::int64_t inner,
        std::shared_ptr<const std::vector<std::string>> lines, const std::string& dropped)
    {
        // The block has a fixed height: the header takes what it needs and the list gets the rest
        // and scrolls. The count in the header is that of the lines held here; what was dropped is
        // told separately.
        const auto& [t, sz] = look;
        auto header = ui::div()
                          .flex()
                          .flex_row()
                          .flex_none()
                          .items_center()
                          .gap(sz(10))
                          .child(label_caps(look, "NOTIFICATIONS"))
                          .child(ui::div()
                                     .font_family(components::MONO_FAMILY)
                                     .text_size(sz(12))
                                     .text_color(col(t.foreground.secondary))
                                     .child(tarvo_state::db_tab::thousands(lines->size())));
        // An empty text means there is nothing to tell, and the header then shows the count alone.
        if (!dropped.empty())
            header.child(ui::div()
                             .id(ui::ElementId("db_run_notifications_dropped", inner))
                             .text_size(sz(12))
                             .text_color(col(t.status.warning.foreground))
                             .child(dropped));
        // Scaled sizes are worked out here because the list calls its builder later, when look may
        // no longer exist. The builder takes them by value.
        const float line = sz(19);
        const float size = sz(12);
        // The builder gets a range from first up to but not including end and makes just those
        // rows. It holds its own share of the lines, so they stay alive as long as the list does.
        // Each row has the same fixed height, which a uniform list relies on to place rows without
        // building the others.
        auto list = ui::uniform_list(ui::ElementId("db_run_notifications", inner), lines->size(),
            [lines, line, size, pad = sz(12), ink = hex(palette.text)](
                std::size_t first, std::size_t end, ui::Window&, ui::App&) {
                std::vector<ui::AnyElement> out;
                for (std::size_t i = first; i < end && i < lines->size(); ++i)
                    out.push_back(ui::into_element(
                        ui::div()
                            .h(line)
                            .px(pad)
                            .whitespace_nowrap()
                            .font_family(components::MONO_FAMILY)
                            .text_size(size)
                            .line_height(ui::px(line))
                            .text_color(ink)
                            .child(tarvo_base::text::printable(
                                tarvo_base::text::first_chars((*lines)[i], 2000)))));
                // One element per line of the range; the second test in the loop keeps a range
                // that reaches past the last line from reading beyond it.
                return out;
            })
                        .flex_1()
                        .min_h(0)
                        .py(sz(6))
                        .rounded(sz(7))
                        .bg(hex(palette.code))
                        .border(1)
                        .border_color(hex(palette.border));
        // flex_none keeps the 190 units of height when space is short, so the results above give
        // way instead.
        return ui::into_element(ui::div()
                                    .flex()
                                    .flex_col()
                                    .flex_none()
                                    .h(sz(190))
                                    .gap(sz(8))
                                    .pt(sz(10))
                                    .px(sz(18))
                                    .pb(sz(14))
                                    .bg(hex(palette.canvas))
                                    .border_t(1)
                                    .border_color(hex(palette.border))
                                    .child(std::move(header))
                                    .child(std::move(list)));
    }

    // Needs c.selected_run to be set and to lie within c.runs, as both are used unchecked. Its
    // caller content tests this before it calls.
    ui::AnyElement render_failed_run(
        DbWindow& w, TabId id, const InnerTab& inner, const InnerKind::Console& c)
    {
        const StatementRun& r = c.runs[*c.selected_run];
        FailedRunData d;
        d.inner = static_cast<std::int64_t>(inner.id);
        d.number = r.number;
        d.unanswered = r.unanswered;
        d.message = r.message;
        // The run keeps only its start and end, and the statement is cut from the text of the
        // whole run. If that text is absent, an empty view is passed in its place.
        std::tie(d.query, d.line) = tarvo_state::db_tab::failed_statement(
            c.run_text ? std::string_view(*c.run_text) : std::string_view(), r.start, r.end);
        // The tab id and the inner tab's id make the key distinct: tab 3 with inner tab 7 gives
        // "db:3:7:error". The same error shown in another console therefore does not light up as
        // copied.
        d.error_key = fmt::format("db:{}:{}:error", id, inner.id);
        d.query_key = fmt::format("db:{}:{}:query", id, inner.id);
        d.flash = w.copy_flash();
        d.palette = tarvo_state::db_tab::detail_palette(w.session().grid_look.theme);
        // The callback holds a weak reference and not w itself, because it runs on a later click.
        // The inner lambda may capture by reference, as text and key last for the whole call.
        return failed_run(w.look(), d,
            [ref = w.weak()](ui::App& app, const std::string& text, const std::string& key) {
                ref(app, [&](DbWindow& again) { again.copy_with_flash(text, key); });
            });
    }

    // The filter row of a table browse: its WHERE and ORDER BY fields, half the width each.
    ui::AnyElement filter_row(const Look& look, ui::AnyElement filter, ui::AnyElement order)
    {
        const auto& [t, sz] = look;
        // The first field sits in a growing cell that also draws the divider; the second is added
        // as it comes, so its width is decided where it is built.
        auto row = ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .h(sz(36))
                       .bg(col(t.surface.panel))
                       .border_b(1)
                       .border_color(col(t.stroke.default_))
                       .child(ui::div()
                                  .flex()
                                  .flex_1()
                                  .min_w(0)
                                  .border_r(1)
                                  .border_color(col(t.stroke.default_))
                                  .child(std::move(filter)))
                       .child(std::move(order));
        return ui::into_element(std::move(row));
    }

    // A strip between the filter row and the grid. It has a minimum height and no fixed one, and
    // the text is cut to 2000 characters.
    ui::AnyElement browse_error(const Look& look, std::int64_t inner, std::string_view text)
    {
        const auto& [t, sz] = look;
        return ui::into_element(ui::div()
                                    .id(ui::ElementId("db_browse_error", inner))
                                    .flex()
                                    .flex_row()
                                    .flex_none()
                                    .items_center()
                                    .gap(sz(8))
                                    .min_h(sz(30))
                                    .px(sz(12))
                                    .text_size(sz(12))
                                    .text_color(col(t.status.danger.foreground))
                                    .bg(col(t.status.danger.background))
                                    .border_b(1)
                                    .border_color(col(t.status.danger.border))
                                    .child(ui::div().flex_none().size(sz(7)).rounded(9999).bg(
                                        col(t.status.danger.foreground)))
                                    .child(std::string(tarvo_base::text::first_chars(text, 2000))));
    }

    // The selected inner tab below the header. Its parts come built (the toolbar, a browse's
    // fields, the console, the grid or the failed statement); this places them and draws a
    // browse's error and the replies of a run.
    struct ContentData {
        // The 64-bit form of the inner tab's id, as the element ids take it.
        std::int64_t inner = 0;
        tarvo_state::db_tab::DetailPalette palette;
        /// Why a table browse failed, over its grid.
        std::optional<std::string> browse_error;
        /// A run's reply of several lines that came without rows, in place of the grid.
        std::optional<std::string> reply;
        /// The lines under the status of a run with rows (a script's printed text and its
        /// database calls), below the rows.
        std::optional<std::string> printed;
        /// The notifications that came with a run's result, at the bottom, and what was
        /// dropped of them.
        std::shared_ptr<const std::vector<std::string>> notifications;
        // Read only when notifications is set. Empty means no note about dropped ones.
        std::string notifications_dropped;
    };
    struct ContentParts {
        // The one part that is always placed; the others are optional and depend on the kind of
        // inner tab.
        ui::AnyElement toolbar;
        /// A table browse: its filter and order fields.
        std::optional<std::pair<ui::AnyElement, ui::AnyElement>> fields;
        /// A console: the log groups it reads (on a log engine), its editor and the header
        /// of its results.
        std::optional<ui::AnyElement> source;
        std::optional<ui::AnyElement> console;
        /// The grid or the failed statement; none while a reply stands in their place.
        std::optional<ui::AnyElement> result;
    };

    // Stacks the parts from top to bottom: toolbar, filter row with its error, source, console,
    // result, printed text, notifications. Taking parts by value lets each element be moved into
    // the column, as it can have only one parent.
    ui::AnyElement inner_content(const Look& look, const ContentData& d, ContentParts parts)
    {
        const auto& sz = look.sz;
        // The zero minimums let the column shrink below the size of its content, so that the
        // scrolling parts inside scroll instead of stretching the window.
        auto column = ui::div().flex().flex_col().flex_1().min_h(0).min_w(0);
        column.child(std::move(parts.toolbar));
        if (parts.fields) {
            column.child(
                filter_row(look, std::move(parts.fields->first), std::move(parts.fields->second)));
            // Nested under the fields, so an error is drawn only for a browse.
            if (d.browse_error)
                column.child(browse_error(look, d.inner, *d.browse_error));
        }
        if (parts.source)
            column.child(std::move(*parts.source));
        if (parts.console)
            column.child(std::move(*parts.console));
        // A reply takes precedence over a built result, though content fills only one of the two
        // for a console.
        if (d.reply)
            column.child(reply_text(look, d.palette, d.inner, *d.reply));
        else if (parts.result)
            column.child(std::move(*parts.result));
        // Drawn by the same function as a reply and with the same element id. That causes no
        // clash, since content sets a reply only for a run without a grid and this text only for a
        // run with one. The wrapper fixes the height, leaving the rest to the rows.
        if (d.printed)
            column.child(ui::div().flex().flex_col().flex_none().h(sz(170)).child(
                reply_text(look, d.palette, d.inner, *d.printed)));
        if (d.notifications)
            column.child(notifications_block(
                look, d.palette, d.inner, d.notifications, d.notifications_dropped));
        return ui::into_element(std::move(column));
    }

    // Gathers everything for the active inner tab and passes it to inner_content. A browse returns
    // early with its two fields and the grid; what follows the early return is for consoles.
    ui::AnyElement content(DbWindow& w, TabId id, DbTab& tab, InnerTab& inner, float content_width)
    {
        const Look look = w.look();
        const auto& session = w.session();
        // Width of the main column without scaling, as the stored pane widths are unscaled too.
        // With 1200 given, a factor of 1.5 and a 240 wide sidebar, it is 1200 / 1.5 = 800, less
        // 245, so 555. An open side panel is taken off in the same way.
        float main = content_width / look.sz.factor;
        if (session.db_sidebar_open)
            main -= session.db_sidebar_width + 5;
        if (w.side_panel())
            main -= session.db_panel_width + 5;
        ContentData d;
        d.inner = static_cast<std::int64_t>(inner.id);
        d.palette = tarvo_state::db_tab::detail_palette(session.grid_look.theme);
        ContentParts parts;
        parts.toolbar = render_db_toolbar(w, id);
        if (auto* table = inner.kind.table()) {
            // The tab has one completion list, which belongs to one inner tab. It is passed on
            // only if that is the tab being drawn, so another tab's suggestions do not show up
            // under these fields.
            const Autocomplete* list = tab.autocomplete && tab.autocomplete->inner == inner.id
                ? &*tab.autocomplete
                : nullptr;
            // Both fields get the same list and half the width, 277.5 in the example above. The
            // target tells them apart.
            parts.fields.emplace(render_db_field(w, id, "WHERE", AcTarget::Filter,
                                     table->filter_input, 44, main * 0.5F, list),
                render_db_field(
                    w, id, "ORDER BY", AcTarget::Order, table->order_input, 62, main * 0.5F, list));
            // Copied whether or not it is set. The grid is still built below the error, so a
            // failed browse keeps its grid on screen.
            d.browse_error = inner.error;
            parts.result = grid::render_db_grid(w, id, inner.id);
            return inner_content(look, d, std::move(parts));
        }
        // Dereferenced without a test: an inner tab that is not a table is taken to be a console.
        // A third kind would need its own branch before this line.
        auto& c = *inner.kind.console();
        parts.source = render_db_console_source(w, id, inner.id);
        // Multiplied by the factor again, since this call is given the scaled width, unlike the
        // fields above.
        parts.console = render_db_console(w, id, inner.id, main * look.sz.factor);
        // The index may be unset or out of range, and both give null. With 3 runs, index 2 is the
        // last that counts, and index 3 is treated as no selection.
        const StatementRun* run = c.selected_run && *c.selected_run < c.runs.size()
            ? &c.runs[*c.selected_run]
            : nullptr;
        // Three cases. A run that is not ok shows its statement and error. An ok run without a
        // grid whose message has a newline shows that message as text. Everything else goes to the
        // grid: rows, a one-line message, or no run at all.
        if (run && !run->ok)
            parts.result = render_failed_run(w, id, inner, c);
        else if (run && !run->grid && run->message.find('\n') != std::string::npos)
            d.reply = run->message;
        else
            parts.result = grid::render_db_grid(w, id, inner.id);
        // For a run with rows the first line of the message is left out here and the rest becomes
        // the printed text: "2 rows\nhello\nbye" gives "hello\nbye". A message of one line gives
        // no printed pane.
        if (run && run->ok && run->grid)
            if (const auto nl = run->message.find('\n'); nl != std::string::npos)
                d.printed = run->message.substr(nl + 1);
        // Notifications are shown for successful runs only. The shared pointer is copied, not the
        // lines.
        if (run && run->ok && run->notifications) {
            d.notifications = run->notifications;
            d.notifications_dropped = run->notifications_dropped;
        }
        return inner_content(look, d, std::move(parts));
    }

    // The main column: the header with the pane toggles around the strip, then the body (the
    // selected inner tab, or `none` for the empty state).
    struct MainData {
        // Used for the ids of the header buttons and of the column itself.
        std::int64_t tab = 0;
        // The two flags only colour the toggles; the panes themselves are not drawn here.
        bool sidebar_open = false;
        bool panel_open = false;
    };
    struct MainActions {
        // Any of these may be empty: the drag callbacks are tested before they are called, and the
        // toggles pass through components::click.
        std::function<void(ui::App&)> toggle_sidebar;
        std::function<void(ui::App&)> toggle_panel;
        /// The console editor's divider is dragged to y in a column this high (px at 100 %).
        std::function<void(ui::App&, float y, float height)> resize_editor;
        // Called once when a divider is dropped, after any number of moves.
        std::function<void(ui::App&)> resized;
    };

    // Grows to fill the space below the header and centres its two lines in it.
    ui::AnyElement nothing_open(const Look& look, std::int64_t tab)
    {
        const auto& [t, sz] = look;
        return ui::into_element(ui::div()
                                    .id(ui::ElementId("db_empty", tab))
                                    .flex()
                                    .flex_col()
                                    .flex_1()
                                    .items_center()
                                    .justify_center()
                                    .gap(sz(8))
                                    .child(ui::div()
                                               .text_size(sz(14))
                                               .font_weight(500)
                                               .text_color(col(t.foreground.primary))
                                               .child("Nothing open"))
                                    .child(ui::div()
                                               .text_size(sz(12.5F))
                                               .text_color(col(t.foreground.secondary))
                                               .child("Pick a table on the left, or open a query "
                                                      "console.")));
    }

    // Puts the finished strip between the two toggles and the body under the header. It also
    // receives the divider drags, because the position has to be measured against the whole column
    // and not against the editor.
    ui::AnyElement main_column(const Look& look, const MainData& d, const MainActions& a,
        ui::AnyElement strip_el, std::optional<ui::AnyElement> body)
    {
        const auto& [t, sz] = look;
        // A plain copy of the factor for the drag handler, which runs after look has gone out of
        // scope.
        const float s = sz.factor;
        auto header
            = ui::div()
                  .flex()
                  .flex_row()
                  .flex_none()
                  .items_center()
                  .h(sz(38))
                  .px(sz(8))
                  .bg(col(t.surface.panel))
                  .border_b(1)
                  .border_color(col(t.stroke.default_))
                  .child(pane_toggle(look, ui::ElementId("db_left_toggle", d.tab), d.sidebar_open,
                      "icons/panel_left.svg", true, components::click(a.toggle_sidebar)))
                  .child(std::move(strip_el))
                  .child(pane_toggle(look, ui::ElementId("db_right_toggle", d.tab), d.panel_open,
                      "icons/panel_right.svg", false, components::click(a.toggle_panel)));
        auto main = ui::div()
                        .id(ui::ElementId("db_main", d.tab))
                        .flex()
                        .flex_col()
                        .flex_1()
                        .min_w(0)
                        .min_h(0)
                        .on_drag_move<PaneDrag>(
                            [resize = a.resize_editor, s](
                                const ui::DragMoveEvent<PaneDrag>& e, ui::Window&, ui::App& app) {
                                // Only drags with side 2 resize the editor; other pane drags
                                // passing over the column are ignored. The position is made
                                // relative to the column's top and unscaled: with y at 400, the
                                // top at 100 and a factor of 1.5 it is 200, and a column 900 high
                                // is passed as 600.
                                if (e.payload.side == 2 && resize)
                                    resize(app, (e.position.y - e.bounds.origin.y) / s,
                                        e.bounds.size.height / s);
                            })
                        .on_drop<PaneDrag>(
                            [done = a.resized](const PaneDrag&, ui::Window&, ui::App& app) {
                                // Unlike the move handler this does not look at the side, so a
                                // pane drag of another side dropped here calls it as well.
                                if (done)
                                    done(app);
                            })
                        .child(std::move(header));
        // No body means no active inner tab. The header and strip are drawn either way, so a
        // console can still be opened.
        main.child(body ? std::move(*body) : nothing_open(look, d.tab));
        return ui::into_element(std::move(main));
    }

    // Takes a snapshot of the tab for strip, in the order of inner_tabs. Captions are copied, so
    // nothing in it points back into the tab apart from the shared scroll handle.
    StripData strip_data(TabId id, const DbTab& tab)
    {
        StripData d;
        d.tab = static_cast<std::int64_t>(id);
        d.scroll = tab.strip_scroll;
        // While the tables span schemas, a browse is captioned with its schema too: two tables
        // of one name would otherwise stand in the strip as two alike tabs.
        for (const auto& inner : tab.inner_tabs) {
            const auto* table = inner.kind.table();
            // The table pointer is null for a console, which then uses its own caption. The same
            // test sets the flag that picks the icon.
            d.tabs.push_back({ inner.id, table ? tab.key_of(table->object) : inner.caption(),
                table != nullptr, tab.active_inner == inner.id });
        }
        return d;
    }

    // The callbacks keep the tab id and a weak reference, never a pointer to the tab, which may be
    // closed before a click arrives.
    StripActions strip_actions(DbWindow& w, TabId id)
    {
        StripActions a;
        const auto ref = w.weak();
        a.activate = [ref, id](ui::App& app, InnerId inner) {
            ref(app, [&](DbWindow& again) { db_activate_inner(again, id, inner); });
        };
        a.close = [ref, id](ui::App& app, InnerId inner) {
            ref(app, [&](DbWindow& again) { db_close_inner(again, id, inner); });
        };
        // The empty optional is passed for the last argument, as the button has nothing to add to
        // a plain new console.
        a.new_console
            = later(w, [id](DbWindow& again) { db_new_console(again, id, std::nullopt); });
        return a;
    }

    // The callbacks change session or window state and ask for a redraw; the new layout comes from
    // the next render. No tab id is needed, since none of that state is kept per tab here.
    MainActions main_actions(DbWindow& w)
    {
        MainActions a;
        const auto ref = w.weak();
        // The sidebar state is part of the session, so it is saved at once.
        a.toggle_sidebar = later(w, [](DbWindow& again) {
            auto& s = again.session();
            s.db_sidebar_open = !s.db_sidebar_open;
            again.persist_session();
            again.redraw();
        });
        // The panel flag is reached through the window by reference and flipped in place. In
        // contrast to the sidebar, no save follows.
        a.toggle_panel = later(w, [](DbWindow& again) {
            again.side_panel() = !again.side_panel();
            again.redraw();
        });
        // Runs for each move of the drag, so it changes only the value in memory; saving is left
        // to resized when the drag ends.
        a.resize_editor = [ref](ui::App& app, float y, float height) {
            ref(app, [&](DbWindow& again) {
                // Turns the pointer's place into an editor height. Both inputs are already
                // unscaled, as is the stored height.
                const float v = tarvo_state::db_tab::editor_height_at(y, height);
                auto& session = again.session();
                // Moves that do not change the size in a way that counts are dropped here, which
                // spares a redraw for each of them.
                if (tarvo_state::db_tab::size_changes(session.db_editor_height, v)) {
                    session.db_editor_height = v;
                    again.redraw();
                }
            });
        };
        // Saves the height that the moves have left in the session, so one drag leads to one save.
        a.resized
            = [ref](ui::App& app) { ref(app, [](DbWindow& again) { again.persist_session(); }); };
        return a;
    }

} // namespace

// Entry point for one render of a tab. An id with no tab gives an empty element, so the caller can
// place the result without a check. The width passed in is the scaled width of the whole content
// area, including the side panes; content takes those off itself.
ui::AnyElement render_db_main(DbWindow& w, TabId id, float content_width)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return ui::into_element(ui::div());
    const MainData d { static_cast<std::int64_t>(id), w.session().db_sidebar_open, w.side_panel() };
    // Stays empty when the tab has no active inner tab, which main_column turns into the empty
    // state.
    std::optional<ui::AnyElement> body;
    if (InnerTab* inner = tab->active())
        body = content(w, id, *tab, *inner, content_width);
    // The data structs and callbacks are temporaries that last only for this call. The elements
    // therefore copy what their handlers need.
    return main_column(w.look(), d, main_actions(w),
        strip(w.look(), strip_data(id, *tab), strip_actions(w, id)), std::move(body));
}

} // namespace tarvo_ui::view::db_session::client
