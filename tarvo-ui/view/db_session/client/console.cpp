// The query console: the editor with its line numbers, the outlines of the statements a Run
// would execute and of those that ran with their times, the completion popup, the editor's
// divider and the header of the results. Where each of them goes is the console layout's
// (tarvo-state/db_tab/db_console): only what lies in the editor's visible lines is drawn.

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_console.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/client/client.hpp"
#include "tarvo-ui/view/db_session/internal.hpp"
#include "ui/overlay.hpp"
#include "ui/text_system.hpp"
#include "ui/view.hpp"
#include "widget-kit/kit/text_input/shaping.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::db_session::client {

namespace {

    using components::col;
    using components::Look;

    namespace db_tab = tarvo_state::db_tab;
    using db_tab::CONSOLE_LINE;
    namespace kit = widget_kit::kit;
    /// The editor's text size, design px.
    constexpr float CONSOLE_TEXT = 13;

    ui::Hsla hex(std::string_view text)
    {
        return col(theme::hex(text));
    }

    // `shift`: where the text's room begins, right of the line numbers.
    ui::AnyElement outline(const Look& look, std::size_t k, const db_tab::Place& at, float shift,
        ui::Hsla colour, float opacity)
    {
        const auto& sz = look.sz;
        auto d = ui::div()
                     .id(ui::ElementId("db_outline", static_cast<std::int64_t>(k)))
                     .absolute()
                     .top(sz(at.top))
                     .left(sz(shift + at.left))
                     .w(sz(at.width))
                     .h(sz(at.height))
                     .rounded(sz(3))
                     .border(1)
                     .border_color(colour);
        if (opacity < 1)
            std::move(d).opacity(opacity);
        return ui::into_element(std::move(d));
    }

    // A tab of the results header: "Output" or one run.
    ui::Div result_tab(const Look& look, ui::ElementId id, bool active, std::optional<ui::Hsla> dot,
        std::string label, components::ClickHandler click)
    {
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        auto d = ui::div()
                     .id(std::move(id))
                     .flex()
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .gap(sz(6))
                     .h(sz(24))
                     .px(sz(9))
                     .rounded(sz(6))
                     .cursor_pointer()
                     .font_family(components::MONO_FAMILY)
                     .text_size(sz(11.5F))
                     .bg(col(tints.choice_fill))
                     .border(1)
                     .border_color(col(active ? tints.accent_outline : t.stroke.control))
                     .text_color(col(active ? t.foreground.emphasis : t.foreground.secondary))
                     .hover([h = col(t.foreground.primary)](ui::Style& s) { s.text_color(h); })
                     .on_click(std::move(click));
        if (dot)
            d.child(ui::div().flex_none().size(sz(6)).rounded(9999).bg(*dot));
        d.child(std::string(tarvo_base::text::first_chars(label, 80)));
        return d;
    }

    // A press in the editor's box beside the text (right of a line's end, below the last line):
    // the editor takes the keyboard and the caret goes to the nearest place of the text. A press
    // on the text itself is the editor's own.
    void press_beside_text(
        const ui::Entity<TextInput>& editor, ui::Point at, ui::Window& window, ui::App& app)
    {
        const TextInput& in = editor.read(app);
        const auto& bounds = in.layout_state.last_bounds;
        if (bounds && bounds->contains(at))
            return;
        const std::size_t offset = in.try_index_for_mouse_position(at).value_or(in.model.len());
        // Claimed, so that the tab around the editor does not take the focus back as the press
        // goes on outwards.
        window.claim_focus(in.focus_handle);
        editor.update(
            app, [&](TextInput& t, ui::Context<TextInput>& cx) { t.move_to(offset, cx); });
    }

    // A run as the console draws it: its tone and its time.
    struct RanData {
        bool ok = true;
        /// Of an unknown outcome: no failure.
        bool warned = false;
        std::uint64_t elapsed_ms = 0;
    };

    // A run's colour: success, danger for a failure, warning for a statement whose outcome is
    // unknown.
    ui::Hsla colour_of(const widget_kit::theme::AppTheme& t, const RanData& r)
    {
        return r.ok    ? col(t.status.success.foreground)
            : r.warned ? col(t.status.warning.foreground)
                       : col(t.status.danger.foreground);
    }

    // The line numbers, with a mark where a run starts. The gutter scrolls with the text, inside
    // the editor's box, each number placed at its line: however the offset moves between two
    // renders (the wheel, the caret kept in view) the numbers stay beside their lines. Sideways it
    // is held at the box's left edge.
    ui::Div line_gutter(const Look& look, const db_tab::EditorPalette& palette,
        const db_tab::ConsoleLayout& layout, const std::vector<RanData>& runs, float offset_x)
    {
        const auto& sz = look.sz;
        auto gutter = ui::div()
                          .absolute()
                          .top(ui::px(0))
                          .bottom(ui::px(0))
                          .left(ui::px(offset_x))
                          .w(sz(layout.gutter_width))
                          .bg(hex(palette.gutter))
                          .border_r(1)
                          .border_color(hex(palette.gutter_border))
                          .text_color(hex(palette.muted));
        for (std::size_t k = layout.numbered_from; k <= layout.numbered_to; ++k) {
            auto row = ui::div()
                           .absolute()
                           .top(sz(10 + static_cast<float>(k) * CONSOLE_LINE))
                           .left(ui::px(0))
                           .right(sz(10))
                           .h(sz(CONSOLE_LINE))
                           .flex()
                           .flex_row()
                           .items_center()
                           .justify_end()
                           .gap(sz(5));
            if (auto it = layout.marks.find(k);
                it != layout.marks.end() && it->second < runs.size()) {
                const auto& r = runs[it->second];
                row.child(components::icon(look, r.ok ? "icons/check.svg" : "icons/close.svg",
                    colour_of(look.theme, r), 10));
            }
            row.child(std::to_string(k + 1));
            gutter.child(std::move(row));
        }
        return gutter;
    }

    // What the results header shows: the output and run tabs with the status (while there are
    // runs or one goes on), or the caption with a hint.
    struct HeaderData {
        std::int64_t inner = 0;
        bool tabs = false;
        struct Run {
            std::string label;
            bool ok = true;
            /// Of an unknown outcome.
            bool warned = false;
        };
        std::vector<Run> runs;
        std::optional<std::size_t> selected;
        std::string status;
        /// The status's tone: none the secondary text, else success or danger; the warning tone
        /// over both for a wait or an unknown outcome.
        std::optional<bool> succeeded;
        bool warned = false;
    };
    struct HeaderActions {
        /// Shows the console's output (none) or a run's result.
        std::function<void(ui::App&, std::optional<std::size_t> run)> show;
    };

    ui::Div results_header(const Look& look, const HeaderData& d, const HeaderActions& a)
    {
        const auto& [t, sz] = look;
        const ui::Hsla colour = d.warned ? col(t.status.warning.foreground)
            : !d.succeeded               ? col(t.foreground.secondary)
            : *d.succeeded               ? col(t.status.success.foreground)
                                         : col(t.status.danger.foreground);
        auto show = [&a](std::optional<std::size_t> run) {
            return [show = a.show, run](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                if (show)
                    show(app, run);
            };
        };
        auto header = ui::div()
                          .flex()
                          .flex_row()
                          .flex_none()
                          .items_center()
                          .h(sz(32))
                          .bg(col(t.surface.panel))
                          .border_b(1)
                          .border_color(col(t.stroke.default_));
        if (d.tabs) {
            std::move(header).gap(sz(4)).px(sz(10));
            header.child(result_tab(look, ui::ElementId("db_run_output", d.inner), !d.selected,
                std::nullopt, "Output", show(std::nullopt)));
            for (std::size_t k = 0; k < d.runs.size(); ++k) {
                const auto& r = d.runs[k];
                const ui::Hsla dot = r.ok ? col(t.status.success.foreground)
                    : r.warned            ? col(t.status.warning.foreground)
                                          : col(t.status.danger.foreground);
                header.child(
                    result_tab(look, ui::ElementId("db_run_tab", static_cast<std::int64_t>(k)),
                        d.selected == k, dot, r.label, show(k)));
            }
            header.child(ui::div().flex_1());
        } else {
            std::move(header).gap(sz(10)).px(sz(12));
            header.child(label_caps(look, "RESULT"));
        }
        header.child(ui::div()
                         .id(ui::ElementId("db_run_status", d.inner))
                         .min_w(0)
                         .overflow_hidden()
                         .whitespace_nowrap()
                         .text_ellipsis()
                         .font_family(components::MONO_FAMILY)
                         .text_size(sz(12))
                         .text_color(colour)
                         .child(d.status));
        return header;
    }

    HeaderData header_data(InnerId inner_id, const InnerKind::Console& c, std::size_t targets)
    {
        HeaderData d;
        d.inner = static_cast<std::int64_t>(inner_id);
        d.tabs = !c.runs.empty() || c.running;
        for (const auto& r : c.runs)
            d.runs.push_back({ r.label, r.ok, r.unanswered });
        d.selected = c.selected_run;
        if (d.tabs) {
            if (c.running) {
                d.status = tarvo_state::db_tab::running_text(c.runs.size(), c.queue.size());
                // A Cancel that waits says for what, and that the connection can be closed.
                if (c.cancelling) {
                    d.status = internal::cancel_wait_text(c.cancel_delivered);
                    d.warned = true;
                }
            } else if (c.selected_run && *c.selected_run < c.runs.size()) {
                const auto& r = c.runs[*c.selected_run];
                if (r.ok) {
                    // A reply of several lines shows below; the status keeps to its first line.
                    d.status = r.message.substr(0, r.message.find('\n'));
                    d.succeeded = true;
                } else if (r.unanswered) {
                    d.status = tarvo_db_core::core::unanswered_text;
                    d.warned = true;
                }
            } else if (c.summary) {
                d.status = *c.summary;
                d.succeeded = !c.summary_failed;
                d.warned = c.summary_unknown;
            }
        } else if (c.summary) {
            d.status = *c.summary;
            d.succeeded = !c.summary_failed;
            d.warned = c.summary_unknown;
        } else {
            d.status = tarvo_state::db_tab::console_hint(targets);
        }
        return d;
    }

    // Output or a run: its rows in the grid, the selection and the page from the start.
    HeaderActions header_actions(DbWindow& w, TabId id, InnerId inner_id)
    {
        HeaderActions a;
        a.show = [ref = w.weak(), id, inner_id](ui::App& app, std::optional<std::size_t> run) {
            ref(app, [&](DbWindow& again) {
                DbTab* tb = again.db_tab(id);
                InnerTab* i = tb ? tb->inner(inner_id) : nullptr;
                auto* cc = i ? i->kind.console() : nullptr;
                if (!cc)
                    return;
                if (run && *run < cc->runs.size()) {
                    cc->selected_run = *run;
                    i->grid = cc->runs[*run].grid;
                } else {
                    cc->selected_run.reset();
                    i->grid.reset();
                }
                i->selected_cell.reset();
                i->selected_row.reset();
                i->page = 0;
                again.redraw();
            });
        };
        return a;
    }

    // The editor's scrolled box: the text with its outlines and the gutter; Ctrl+press marks
    // the statement under the pointer, a press beside the text moves the caret there.
    struct EditorBox {
        std::int64_t inner = 0;
        Input input;
        ui::Hsla text;
        float height = 0;
        std::shared_ptr<ui::ScrollHandle> scroll;
        /// The scroll offset the gutter and the outlines were placed for.
        ui::Point offset;
    };
    /// Marks or unmarks the statement at a text offset.
    using ToggleMark = std::function<void(ui::App&, std::size_t offset)>;

    ui::Div editor_box(const Look& look, const EditorBox& d, const ToggleMark& toggle_mark,
        ui::Div content, ui::Div gutter)
    {
        const auto& sz = look.sz;
        const auto& input = d.input;
        const float editor_height = d.height;
        const auto& scroll = d.scroll;
        const ui::Point offset = d.offset;
        auto box = ui::div()
                       .id(ui::ElementId("db_editor", d.inner))
                       .relative()
                       .flex_1()
                       .min_w(0)
                       .overflow_scroll()
                       .text_color(d.text)
                       .capture_any_mouse_down(
                           [toggle_mark, weak = input.downgrade()](
                               const ui::MouseDownEvent& e, ui::Window&, ui::App& a) {
                               if (e.button != ui::MouseButton::Left || !e.modifiers.control)
                                   return;
                               auto editor = weak.upgrade();
                               if (!editor)
                                   return;
                               const TextInput& ed = editor->read(a);
                               auto at = ed.try_index_for_mouse_position(e.position);
                               const std::size_t pos = at ? *at : ed.head();
                               if (toggle_mark)
                                   toggle_mark(a, pos);
                           })
                       .on_mouse_down(ui::MouseButton::Left,
                           [weak = input.downgrade()](
                               const ui::MouseDownEvent& e, ui::Window& window, ui::App& a) {
                               if (e.modifiers.control)
                                   return;
                               if (auto editor = weak.upgrade())
                                   press_beside_text(*editor, e.position, window, a);
                           })
                       .child(ui::div()
                                  .relative()
                                  .flex()
                                  .flex_col()
                                  .min_w(ui::pct(1))
                                  .min_h(sz(editor_height))
                                  .child(std::move(content))
                                  .child(std::move(gutter)));
        if (scroll) {
            std::move(box).track_scroll(scroll);
            // The layout may scroll the editor after this render (the caret kept in view after a
            // paste, a jump to the end): the gutter's numbers and the outlines were placed for the
            // offset read above, so the next frame is drawn at once for the new one.
            std::move(box).on_children_prepainted(
                [scroll, offset](std::span<const ui::Bounds>, ui::Window& window, ui::App&) {
                    const ui::Point now = scroll->offset();
                    if (now.x != offset.x || now.y != offset.y)
                        window.refresh();
                });
        }
        return box;
    }

    // What the console shows: the editor box, the places of its gutter, outlines and times, the
    // runs they stand for, the results header and where the completion popup goes.
    struct ConsoleData {
        db_tab::EditorPalette palette;
        db_tab::ConsoleLayout layout;
        std::vector<RanData> runs;
        /// No statement is marked: the outlines of what a Run would execute are faint.
        bool faint_targets = true;
        EditorBox box;
        HeaderData header;
        /// The completion popup's top-left (design px in the editor's area), while it shows.
        std::optional<std::pair<float, float>> completion_at;
    };
    struct ConsoleActions {
        ToggleMark toggle_mark;
        HeaderActions header;
    };

    ui::AnyElement query_console(const Look& look, const ConsoleData& d, const ConsoleActions& a,
        std::optional<ui::AnyElement> completion)
    {
        const auto& [t, sz] = look;
        const auto& palette = d.palette;
        auto gutter = line_gutter(look, palette, d.layout, d.runs, d.box.offset.x);

        // Outlines and times over the text, then the editor itself. The editor starts at the
        // box's left edge, its text past the room of the line numbers (its inset), so that
        // focusing it never slides the text under them.
        const float shift = d.layout.gutter_width;
        auto content = ui::div().relative().flex().flex_col().pr(sz(12)).pt(sz(10));
        const ui::Hsla success = col(t.status.success.foreground);
        for (std::size_t k = 0; k < d.layout.outlines.size(); ++k) {
            const auto& o = d.layout.outlines[k];
            if (!o.run) {
                content.child(
                    outline(look, k, o.box, shift, success, d.faint_targets ? 0.45F : 1.0F));
                continue;
            }
            if (*o.run >= d.runs.size())
                continue;
            const auto& r = d.runs[*o.run];
            content.child(outline(look, k, o.box, shift, colour_of(t, r), 1.0F));
            content.child(ui::div()
                              .id(ui::ElementId("db_run_time", static_cast<std::int64_t>(*o.run)))
                              .absolute()
                              .top(sz(o.time.top))
                              .left(sz(shift + o.time.left))
                              .h(sz(o.time.height))
                              .flex()
                              .items_center()
                              .text_size(sz(11))
                              .whitespace_nowrap()
                              .text_color(hex(palette.muted))
                              .child(fmt::format("{} ms", r.elapsed_ms)));
        }
        content.child(ui::AnyView(d.box.input));
        auto box = editor_box(look, d.box, a.toggle_mark, std::move(content), std::move(gutter));

        auto area = ui::div()
                        .relative()
                        .flex()
                        .flex_row()
                        .flex_none()
                        .h(sz(d.box.height))
                        .bg(hex(palette.background))
                        .font_family(components::MONO_FAMILY)
                        .text_size(sz(CONSOLE_TEXT))
                        .line_height(ui::px(sz(CONSOLE_LINE)))
                        .child(std::move(box));
        if (completion && d.completion_at)
            area.child(ui::deferred(ui::div()
                                        .absolute()
                                        .top(sz(d.completion_at->first))
                                        .left(sz(d.completion_at->second))
                                        .child(std::move(*completion)))
                           .priority(1));
        return ui::into_element(ui::div()
                                    .flex()
                                    .flex_col()
                                    .flex_none()
                                    .child(std::move(area))
                                    .child(pane_divider(look, 2))
                                    .child(results_header(look, d.header, a.header)));
    }

    ConsoleActions console_actions(DbWindow& w, TabId id, InnerId inner_id)
    {
        ConsoleActions a;
        a.toggle_mark = [ref = w.weak(), id, inner_id](ui::App& app, std::size_t pos) {
            ref(app, [&](DbWindow& again) { db_toggle_mark(again, id, inner_id, pos); });
        };
        a.header = header_actions(w, id, inner_id);
        return a;
    }

} // namespace

ui::AnyElement render_db_console(DbWindow& w, TabId id, InnerId inner_id, float main_width)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
    auto* c = inner ? inner->kind.console() : nullptr;
    if (!c)
        return ui::into_element(ui::div());
    const Look look = w.look();
    internal::sync_index(w, id, inner_id, *c);
    const TextInput& in = c->editor.read(w.app());
    const auto text = in.text();
    auto targets = console_targets(w, *tab, *c, WhileIndexing::none);
    const auto scroll = in.scroll_container;
    // How far the text is scrolled, down and right (positive), in device px.
    const ui::Point offset = scroll ? scroll->offset() : ui::Point {};

    ConsoleData d;
    d.palette = db_tab::editor_palette(w.session().grid_look.theme);
    d.header = header_data(inner_id, *c, targets.size());
    d.faint_targets = c->marks.empty();
    d.box = { static_cast<std::int64_t>(inner_id), c->editor, hex(d.palette.text),
        w.session().db_editor_height, scroll, offset };
    db_tab::ConsoleView view;
    view.lines = { in.model->line_starts(), *text };
    view.scroll_x = offset.x;
    view.scroll_y = offset.y;
    view.zoom = look.sz.factor;
    view.editor_height = d.box.height;
    view.targets = std::move(targets);
    view.running = c->running;
    // The outlines and times measure the text as the editor shapes it: its family and size,
    // with a long line cut where the editor cuts it.
    view.measure = [&text_system = w.window().text_system(), factor = look.sz.factor](
                       std::string_view piece) {
        if (piece.empty())
            return 0.0F;
        const std::string shaped = kit::text_input::shaping_slice_info(piece).to_owned_string();
        const ui::Font font { components::MONO_FAMILY, {}, 400, false };
        const ui::TextRun run { shaped.size(), font, {}, {}, {}, {} };
        return text_system
                   .shape_line(shaped, CONSOLE_TEXT * factor, std::span<const ui::TextRun>(&run, 1))
                   .width()
            / factor;
    };
    // Runs apply while the text is the one they ran on.
    auto ran_on_this_text = [&] {
        if (text == c->run_text)
            return true;
        if (text->size() != c->run_text->size())
            return false;
        auto& m = c->run_text_match;
        if (m.run_text != c->run_text.get() || m.model_id != in.model.model_id()
            || m.revision != in.model.revision())
            m = { c->run_text.get(), in.model.model_id(), in.model.revision(),
                *text == *c->run_text };
        return m.same;
    };
    if (!c->runs.empty() && c->run_text && ran_on_this_text())
        for (const auto& r : c->runs) {
            view.runs.emplace_back(r.start, r.end);
            d.runs.push_back({ r.ok, r.unanswered, r.elapsed_ms });
        }
    d.layout = db_tab::console_layout(view);
    // The text begins past the line numbers and a 12 px gap, inside the editor.
    if (const float inset = look.sz(d.layout.gutter_width + 12); in.text_inset != inset)
        c->editor.update(w.app(), [&](TextInput& t, ui::Context<TextInput>& cx) {
            t.text_inset = inset;
            cx.notify();
        });

    std::optional<ui::AnyElement> completion;
    if (tab->autocomplete && tab->autocomplete->inner == inner_id
        && tab->autocomplete->target == AcTarget::Console) {
        const auto& ac = *tab->autocomplete;
        d.completion_at
            = db_tab::completion_place(view, d.layout.gutter_width, ac.line, ac.column, main_width);
        completion = render_db_ac_list(w, id, ac);
    }
    return query_console(look, d, console_actions(w, id, inner_id), std::move(completion));
}

} // namespace tarvo_ui::view::db_session::client
