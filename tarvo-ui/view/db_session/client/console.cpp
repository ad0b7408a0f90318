// The query console: the editor with its line numbers, the outlines of the statements a Run
// would execute and of those that ran with their times, the completion popup, the editor's
// divider and the header of the results. Only what lies in the editor's visible lines is drawn,
// placed from line and character counts (20 a line, 7.8 a character), so that a long script
// costs no more to draw than a short one.

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/client/client.hpp"
#include "tarvo-ui/view/db_session/internal.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace tarvo_ui::view::db_session::client {

namespace {

    using components::col;
    using components::Look;

    constexpr float LINE = 20;
    constexpr float ADVANCE = 7.8F;

    ui::Hsla hex(std::string_view text)
    {
        return col(theme::hex(text));
    }

    // Lines of the text by their starts (0, then after every line feed).
    struct Lines {
        std::shared_ptr<const std::vector<std::size_t>> starts;
        std::string_view text;

        std::size_t count() const { return starts ? starts->size() : 1; }
        std::size_t of(std::size_t offset) const
        {
            if (!starts || starts->empty())
                return 0;
            return static_cast<std::size_t>(
                       std::upper_bound(starts->begin(), starts->end(), offset) - starts->begin())
                - 1;
        }
        std::string_view line(std::size_t k) const
        {
            if (!starts || k >= starts->size())
                return {};
            const std::size_t from = (*starts)[k];
            std::size_t to = k + 1 < starts->size() ? (*starts)[k + 1] - 1 : text.size();
            return text.substr(from, to - from);
        }
        static std::size_t code_points(std::string_view s)
        {
            std::size_t n = 0;
            for (unsigned char c : s)
                n += (c & 0xC0) != 0x80;
            return n;
        }
        std::size_t chars(std::size_t k) const { return code_points(line(k)); }
        tarvo_state::db_tab::StatementBox box(std::size_t start, std::size_t end) const
        {
            tarvo_state::db_tab::StatementBox b;
            end = std::min(end, text.size());
            start = std::min(start, end);
            b.first = of(start);
            b.last = std::max(b.first, of(end));
            b.columns = 1;
            if (b.first == b.last) {
                // One line: the box covers this statement only, not its neighbours on the line.
                auto body = text.substr(start, end - start);
                while (!body.empty()
                    && (body.back() == ' ' || body.back() == '\t' || body.back() == '\r'))
                    body.remove_suffix(1);
                const std::size_t from
                    = starts && b.first < starts->size() ? std::min((*starts)[b.first], start) : 0;
                b.left = code_points(text.substr(from, start - from));
                b.columns = std::max<std::size_t>(1, code_points(body));
                return b;
            }
            for (std::size_t k = b.first; k <= b.last; ++k)
                b.columns = std::max(b.columns, chars(k));
            return b;
        }
    };

    ui::AnyElement outline(const Look& look, const tarvo_state::db_tab::StatementBox& b,
        ui::Hsla colour, float opacity)
    {
        const auto& sz = look.sz;
        auto d = ui::div()
                     .absolute()
                     .top(sz(static_cast<float>(b.first) * LINE + 8))
                     .left(sz(static_cast<float>(b.left) * ADVANCE + 7))
                     .w(sz(static_cast<float>(b.columns) * ADVANCE + 10))
                     .h(sz(static_cast<float>(b.last - b.first + 1) * LINE + 4))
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

    // A run's colour: success, danger for a failure, warning for the user's cancel.
    ui::Hsla colour_of(const widget_kit::theme::AppTheme& t, const StatementRun& r)
    {
        return r.ok       ? col(t.status.success.foreground)
            : r.cancelled ? col(t.status.warning.foreground)
                          : col(t.status.danger.foreground);
    }

    // The line numbers, with a mark where a run starts. The gutter scrolls with the text, inside
    // the editor's box, each number placed at its line: however the offset moves between two
    // renders (the wheel, the caret kept in view) the numbers stay beside their lines. Sideways it
    // is held at the box's left edge. The lines a screen above and below the visible ones are
    // numbered too, so that a scroll before the next render shows numbers, not a blank gutter.
    ui::Div line_gutter(const Look& look, const tarvo_state::db_tab::EditorPalette& palette,
        const Lines& lines, std::pair<std::size_t, std::size_t> shown, float offset_x,
        float gutter_w, const std::unordered_map<std::size_t, const StatementRun*>& marks_by_line)
    {
        const auto& sz = look.sz;
        const auto [first_line, last_line] = shown;
        const std::size_t screen = last_line - first_line + 1;
        const std::size_t numbered_from = first_line > screen ? first_line - screen : 0;
        const std::size_t numbered_to = std::min(lines.count() - 1, last_line + screen);
        auto gutter = ui::div()
                          .absolute()
                          .top(ui::px(0))
                          .bottom(ui::px(0))
                          .left(ui::px(offset_x))
                          .w(sz(gutter_w))
                          .bg(hex(palette.gutter))
                          .border_r(1)
                          .border_color(hex(palette.gutter_border))
                          .text_color(hex(palette.muted));
        for (std::size_t k = numbered_from; k <= numbered_to; ++k) {
            auto row = ui::div()
                           .absolute()
                           .top(sz(10 + static_cast<float>(k) * LINE))
                           .left(ui::px(0))
                           .right(sz(10))
                           .h(sz(LINE))
                           .flex()
                           .flex_row()
                           .items_center()
                           .justify_end()
                           .gap(sz(5));
            if (auto it = marks_by_line.find(k); it != marks_by_line.end())
                row.child(
                    components::icon(look, it->second->ok ? "icons/check.svg" : "icons/close.svg",
                        colour_of(look.theme, *it->second), 10));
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
            bool cancelled = false;
        };
        std::vector<Run> runs;
        std::optional<std::size_t> selected;
        std::string status;
        /// The status's tone: none the secondary text, else success or danger.
        std::optional<bool> succeeded;
    };
    struct HeaderActions {
        /// Shows the console's output (none) or a run's result.
        std::function<void(ui::App&, std::optional<std::size_t> run)> show;
    };

    ui::Div results_header(const Look& look, const HeaderData& d, const HeaderActions& a)
    {
        const auto& [t, sz] = look;
        const ui::Hsla colour = !d.succeeded ? col(t.foreground.secondary)
            : *d.succeeded                   ? col(t.status.success.foreground)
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
                    : r.cancelled         ? col(t.status.warning.foreground)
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
            d.runs.push_back({ r.label, r.ok, r.cancelled });
        d.selected = c.selected_run;
        if (d.tabs) {
            if (c.running) {
                d.status = tarvo_state::db_tab::running_text(c.runs.size(), c.queue.size());
            } else if (c.selected_run && *c.selected_run < c.runs.size()) {
                const auto& r = c.runs[*c.selected_run];
                if (r.ok) {
                    // A reply of several lines shows below; the status keeps to its first line.
                    d.status = r.message.substr(0, r.message.find('\n'));
                    d.succeeded = true;
                }
            } else if (c.summary) {
                d.status = *c.summary;
                d.succeeded = !c.summary_failed;
            }
        } else if (c.summary) {
            d.status = *c.summary;
            d.succeeded = !c.summary_failed;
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

} // namespace

ui::AnyElement render_db_console(DbWindow& w, TabId id, InnerId inner_id, float main_width)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
    auto* c = inner ? inner->kind.console() : nullptr;
    if (!c)
        return ui::into_element(ui::div());
    const Look look = w.look();
    const auto& [t, sz] = look;
    const auto palette = tarvo_state::db_tab::editor_palette(w.session().grid_look.theme);
    ui::App& app = w.app();
    internal::sync_index(w, id, inner_id, *c);
    const TextInput& in = c->editor.read(app);
    auto text_ptr = in.text();
    const std::string& text = *text_ptr;
    Lines lines { in.model->line_starts(), text };
    auto targets = console_targets(w, *tab, *c, WhileIndexing::none);

    // The window of lines the editor shows: the offset is how far the text is scrolled, down and
    // right (positive), in device px.
    auto scroll = in.scroll_container;
    const ui::Point offset = scroll ? scroll->offset() : ui::Point {};
    const float editor_height = w.session().db_editor_height;
    const auto first_line
        = static_cast<std::size_t>(std::max(0.0F, std::floor(offset.y / sz(LINE))));
    const std::size_t last_line = std::min(
        lines.count() - 1, first_line + static_cast<std::size_t>(editor_height / LINE) + 2);
    auto visible = [&](const tarvo_state::db_tab::StatementBox& b) {
        return b.last >= first_line && b.first <= last_line;
    };

    // Runs apply while the text is the one they ran on.
    const bool runs_apply = !c->runs.empty() && text == c->run_text;
    std::unordered_map<std::size_t, const StatementRun*> marks_by_line;
    std::unordered_set<std::size_t> run_starts;
    if (runs_apply)
        for (const auto& r : c->runs) {
            marks_by_line[lines.of(r.start)] = &r;
            run_starts.insert(r.start);
        }
    auto run_colour = [&](const StatementRun& r) { return colour_of(t, r); };

    // 44 wide, and wider once the numbers have more than four digits (a long paste).
    const float gutter_w
        = std::max(44.0F, static_cast<float>(std::to_string(lines.count()).size()) * ADVANCE + 14);
    auto gutter = line_gutter(
        look, palette, lines, { first_line, last_line }, offset.x, gutter_w, marks_by_line);

    // Outlines and times over the text, then the editor itself.
    auto content
        = ui::div().relative().flex().flex_col().ml(sz(gutter_w)).pl(sz(12)).pr(sz(12)).pt(sz(10));
    const ui::Hsla success = col(t.status.success.foreground);
    if (!c->running)
        for (const auto& r : targets) {
            if (run_starts.contains(r.first))
                continue;
            auto b = lines.box(r.first, r.second);
            if (visible(b))
                content.child(outline(look, b, success, c->marks.empty() ? 0.45F : 1.0F));
        }
    if (runs_apply)
        for (const auto& r : c->runs) {
            auto b = lines.box(r.start, r.end);
            if (!visible(b))
                continue;
            content.child(outline(look, b, run_colour(r), 1.0F));
            content.child(ui::div()
                              .absolute()
                              .top(sz(static_cast<float>(b.last) * LINE + 10))
                              .left(sz(static_cast<float>(lines.chars(b.last)) * ADVANCE + 24))
                              .h(sz(LINE))
                              .flex()
                              .items_center()
                              .text_size(sz(11))
                              .whitespace_nowrap()
                              .text_color(hex(palette.muted))
                              .child(fmt::format("{} ms", r.elapsed_ms)));
        }
    content.child(ui::AnyView(c->editor));

    const EditorBox box_data { static_cast<std::int64_t>(inner_id), c->editor, hex(palette.text),
        editor_height, scroll, offset };
    auto box = editor_box(
        look, box_data,
        [ref = w.weak(), id, inner_id](ui::App& a, std::size_t pos) {
            ref(a, [&](DbWindow& again) { db_toggle_mark(again, id, inner_id, pos); });
        },
        std::move(content), std::move(gutter));

    auto area = ui::div()
                    .relative()
                    .flex()
                    .flex_row()
                    .flex_none()
                    .h(sz(editor_height))
                    .bg(hex(palette.background))
                    .font_family(components::MONO_FAMILY)
                    .text_size(sz(13))
                    .line_height(ui::px(sz(LINE)))
                    .child(std::move(box));
    if (tab->autocomplete && tab->autocomplete->inner == inner_id
        && tab->autocomplete->target == AcTarget::Console) {
        const auto& ac = *tab->autocomplete;
        const float top = (static_cast<float>(ac.line) + 1) * LINE + 14 - offset.y / look.sz.factor;
        const float left = std::min(
            static_cast<float>(ac.column) * ADVANCE + gutter_w + 12 - offset.x / look.sz.factor,
            std::max(main_width / look.sz.factor - 428, 0.0F));
        area.child(ui::deferred(ui::div()
                                    .absolute()
                                    .top(sz(top))
                                    .left(sz(std::max(0.0F, left)))
                                    .child(render_db_ac_list(w, id, ac)))
                       .priority(1));
    }

    auto header = results_header(
        look, header_data(inner_id, *c, targets.size()), header_actions(w, id, inner_id));
    return ui::into_element(ui::div()
                                .flex()
                                .flex_col()
                                .flex_none()
                                .child(std::move(area))
                                .child(pane_divider(look, 2))
                                .child(std::move(header)));
}

} // namespace tarvo_ui::view::db_session::client
