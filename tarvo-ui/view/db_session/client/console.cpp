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
        std::size_t chars(std::size_t k) const
        {
            std::size_t n = 0;
            for (unsigned char c : line(k))
                n += (c & 0xC0) != 0x80;
            return n;
        }
        tarvo_state::db_tab::StatementBox box(std::size_t start, std::size_t end) const
        {
            tarvo_state::db_tab::StatementBox b;
            b.first = of(start);
            b.last = std::max(b.first, of(std::min(end, text.size())));
            b.columns = 1;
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
                     .left(sz(7))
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

    // The window of lines the editor shows.
    auto scroll = in.scroll_container;
    const ui::Point offset = scroll ? scroll->offset() : ui::Point {};
    const float editor_height = w.session().db_editor_height;
    const auto first_line
        = static_cast<std::size_t>(std::max(0.0F, std::floor(-offset.y / sz(LINE))));
    const std::size_t last_line = std::min(
        lines.count() - 1, first_line + static_cast<std::size_t>(editor_height / LINE) + 2);
    auto visible = [&](const tarvo_state::db_tab::StatementBox& b) {
        return b.last >= first_line && b.first <= last_line;
    };

    // Runs apply while the text is the one they ran on.
    const bool runs_apply = !c->runs.empty() && text == c->run_text;
    std::unordered_map<std::size_t, bool> marks_by_line;
    std::unordered_set<std::size_t> run_starts;
    if (runs_apply)
        for (const auto& r : c->runs) {
            marks_by_line[lines.of(r.start)] = r.ok;
            run_starts.insert(r.start);
        }

    // The gutter: the visible line numbers, moved as the editor scrolls.
    auto numbers = ui::div().flex().flex_col().mt(
        ui::px(offset.y + sz(LINE) * static_cast<float>(first_line)));
    for (std::size_t k = first_line; k <= last_line; ++k) {
        auto row = ui::div().flex().flex_row().items_center().justify_end().gap(sz(5)).h(sz(LINE));
        if (auto it = marks_by_line.find(k); it != marks_by_line.end())
            row.child(components::icon(look, it->second ? "icons/check.svg" : "icons/close.svg",
                col(it->second ? t.status.success.foreground : t.status.danger.foreground), 10));
        row.child(std::to_string(k + 1));
        numbers.child(std::move(row));
    }
    auto gutter = ui::div()
                      .flex()
                      .flex_col()
                      .flex_none()
                      .w(sz(44))
                      .pt(sz(10))
                      .pr(sz(10))
                      .overflow_hidden()
                      .bg(hex(palette.gutter))
                      .border_r(1)
                      .border_color(hex(palette.gutter_border))
                      .text_color(hex(palette.muted))
                      .child(std::move(numbers));

    // Outlines and times over the text, then the editor itself.
    auto content
        = ui::div().relative().flex().flex_col().min_w(ui::pct(1)).pl(sz(12)).pr(sz(12)).pt(sz(10));
    const ui::Hsla success = col(t.status.success.foreground);
    const ui::Hsla danger = col(t.status.danger.foreground);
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
            content.child(outline(look, b, r.ok ? success : danger, 1.0F));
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

    auto box
        = ui::div()
              .id(ui::ElementId("db_editor", static_cast<std::int64_t>(inner_id)))
              .relative()
              .flex_1()
              .min_w(0)
              .overflow_scroll()
              .text_color(hex(palette.text))
              .capture_any_mouse_down([ref = w.weak(), id, inner_id, weak = c->editor.downgrade()](
                                          const ui::MouseDownEvent& e, ui::Window&, ui::App& a) {
                  if (e.button != ui::MouseButton::Left || !e.modifiers.control)
                      return;
                  auto editor = weak.upgrade();
                  if (!editor)
                      return;
                  const TextInput& ed = editor->read(a);
                  auto at = ed.try_index_for_mouse_position(e.position);
                  const std::size_t pos = at ? *at : ed.head();
                  ref(a, [&](DbWindow& again) { db_toggle_mark(again, id, inner_id, pos); });
              })
              .child(std::move(content));
    if (scroll)
        std::move(box).track_scroll(scroll);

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
                    .child(std::move(gutter))
                    .child(std::move(box));
    if (tab->autocomplete && tab->autocomplete->inner == inner_id
        && tab->autocomplete->target == AcTarget::Console) {
        const auto& ac = *tab->autocomplete;
        const float top = (static_cast<float>(ac.line) + 1) * LINE + 14 + offset.y / look.sz.factor;
        const float left
            = std::min(static_cast<float>(ac.column) * ADVANCE + 56 + offset.x / look.sz.factor,
                std::max(main_width / look.sz.factor - 428, 0.0F));
        area.child(ui::deferred(ui::div()
                                    .absolute()
                                    .top(sz(top))
                                    .left(sz(std::max(0.0F, left)))
                                    .child(render_db_ac_list(w, id, ac)))
                       .priority(1));
    }

    // The results header: the output and run tabs with the status, or the caption and a hint.
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .h(sz(32))
                      .bg(col(t.surface.panel))
                      .border_b(1)
                      .border_color(col(t.stroke.default_));
    if (!c->runs.empty() || c->running) {
        std::move(header).gap(sz(4)).px(sz(10));
        header.child(result_tab(look,
            ui::ElementId("db_run_output", static_cast<std::int64_t>(inner_id)), !c->selected_run,
            std::nullopt, "Output", [f = later(w, [id, inner_id](DbWindow& again) {
                DbTab* tb = again.db_tab(id);
                InnerTab* i = tb ? tb->inner(inner_id) : nullptr;
                if (auto* cc = i ? i->kind.console() : nullptr) {
                    cc->selected_run.reset();
                    i->grid.reset();
                    i->selected_cell.reset();
                    i->selected_row.reset();
                    i->page = 0;
                    again.redraw();
                }
            })](const ui::ClickEvent&, ui::Window&, ui::App& a) { f(a); }));
        for (std::size_t k = 0; k < c->runs.size(); ++k)
            header.child(result_tab(look, ui::ElementId("db_run_tab", static_cast<std::int64_t>(k)),
                c->selected_run == k, c->runs[k].ok ? success : danger, c->runs[k].label,
                [f = later(w, [id, inner_id, k](DbWindow& again) {
                    DbTab* tb = again.db_tab(id);
                    InnerTab* i = tb ? tb->inner(inner_id) : nullptr;
                    if (auto* cc = i ? i->kind.console() : nullptr) {
                        if (k < cc->runs.size()) {
                            cc->selected_run = k;
                            i->grid = cc->runs[k].grid;
                        } else {
                            cc->selected_run.reset();
                            i->grid.reset();
                        }
                        i->selected_cell.reset();
                        i->selected_row.reset();
                        i->page = 0;
                        again.redraw();
                    }
                })](const ui::ClickEvent&, ui::Window&, ui::App& a) { f(a); }));
        header.child(ui::div().flex_1());
        std::string status;
        ui::Hsla colour = col(t.foreground.secondary);
        if (c->running) {
            status = tarvo_state::db_tab::running_text(c->runs.size(), c->queue.size());
        } else if (c->selected_run && *c->selected_run < c->runs.size()) {
            const auto& r = c->runs[*c->selected_run];
            if (r.ok) {
                // A reply of several lines shows below; the status keeps to its first line.
                status = r.message.substr(0, r.message.find('\n'));
                colour = success;
            }
        } else if (c->summary) {
            status = *c->summary;
            colour = c->summary_failed ? danger : success;
        }
        header.child(ui::div()
                         .id(ui::ElementId("db_run_status", static_cast<std::int64_t>(inner_id)))
                         .min_w(0)
                         .overflow_hidden()
                         .whitespace_nowrap()
                         .text_ellipsis()
                         .font_family(components::MONO_FAMILY)
                         .text_size(sz(12))
                         .text_color(colour)
                         .child(std::move(status)));
    } else {
        std::move(header).gap(sz(10)).px(sz(12));
        header.child(label_caps(look, "RESULT"));
        std::string hint;
        ui::Hsla colour = col(t.foreground.secondary);
        if (c->summary) {
            hint = *c->summary;
            colour = c->summary_failed ? danger : success;
        } else {
            hint = tarvo_state::db_tab::console_hint(targets.size());
        }
        header.child(ui::div()
                         .id(ui::ElementId("db_run_status", static_cast<std::int64_t>(inner_id)))
                         .min_w(0)
                         .overflow_hidden()
                         .whitespace_nowrap()
                         .text_ellipsis()
                         .font_family(components::MONO_FAMILY)
                         .text_size(sz(12))
                         .text_color(colour)
                         .child(std::move(hint)));
    }

    return ui::into_element(ui::div()
                                .flex()
                                .flex_col()
                                .flex_none()
                                .child(std::move(area))
                                .child(pane_divider(w, 2))
                                .child(std::move(header)));
}

} // namespace tarvo_ui::view::db_session::client
