// The drawing of the results grid: the sticky header, the rows on screen (only those, and only
// the columns near the viewport), the markings of pending changes and the selection, the inline
// editor, the floating pager and the empty-state message.

#include "tarvo-ui/view/db_session/grid/grid.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/grid/look.hpp"
#include "ui/overlay.hpp"
#include "ui/uniform_list.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::db_session::grid {

namespace {

    using components::col;
    using components::Look;

    // A cell shows at most this much of its text: a huge value never reaches the text shaper.
    constexpr std::size_t CELL_CHARS = 400;
    constexpr float NUMBER_WIDTH = 52;
    constexpr const char* SANS_FAMILY = "IBM Plex Sans";

    // Line breaks and tabs of a value shown on one line.
    std::string one_line(std::string_view text)
    {
        std::string t(tarvo_base::text::first_chars(text, CELL_CHARS));
        for (auto& c : t)
            if (c == '\n' || c == '\r' || c == '\t' || c == '\0')
                c = ' ';
        return t;
    }

    std::int64_t as_id(std::size_t n)
    {
        return static_cast<std::int64_t>(n);
    }

    // What the rows need while they are built, copied once per render.
    struct RowPaint {
        std::shared_ptr<const Shown> view;
        SharedGrid grid;
        Edits edits;
        std::set<std::size_t> deleted;
        NewRows new_rows;
        std::optional<GridPos> anchor;
        std::optional<GridPos> head;
        std::optional<std::pair<std::size_t, std::size_t>> editing;
        std::optional<Input> editor;
        std::shared_ptr<ui::ScrollHandle> scroll_x;
        GridPalette palette;
        ui::Hsla danger, muted_key;
        tarvo_state::databases::NullDisplay null_as = tarvo_state::databases::NullDisplay::Null;
        bool zebra = false;
        bool console = false;
        float factor = 1;
        float row_h = 30;
        DbWindow::Ref ref;
        TabId tab = 0;
        InnerId inner = 0;
        std::size_t columns = 0;
    };

    bool row_selected(const RowPaint& p, std::size_t data)
    {
        if (!p.anchor)
            return false;
        const std::size_t a = p.anchor->data;
        const std::size_t b = p.head ? p.head->data : a;
        return data >= std::min(a, b) && data <= std::max(a, b);
    }

    bool cell_selected(const RowPaint& p, std::size_t data, std::size_t column)
    {
        if (!row_selected(p, data))
            return false;
        const auto& a = *p.anchor;
        const GridPos& b = p.head ? *p.head : a;
        if (!a.column || !b.column)
            return true;
        return column >= std::min(*a.column, *b.column) && column <= std::max(*a.column, *b.column);
    }

    // The visible columns whose span meets [from, to) (px at 100 %).
    std::pair<std::size_t, std::size_t> columns_near(const Shown& v, float from, float to)
    {
        std::size_t first = 0;
        while (first < v.lefts.size() && v.lefts[first] + v.widths[first] < from)
            ++first;
        std::size_t end = first;
        while (end < v.lefts.size() && v.lefts[end] < to)
            ++end;
        return { first, end };
    }

    // The columns built this frame: the viewport and one viewport on each side, so that a
    // horizontal scroll between two renders never shows an empty strip.
    std::pair<std::size_t, std::size_t> built_columns(
        const Shown& v, const ui::ScrollHandle& x, float factor)
    {
        const float width = x.bounds().size.width / factor;
        const float left = x.offset().x / factor;
        if (width <= 0)
            return columns_near(v, 0, 4000);
        return columns_near(v, left - width, left + 2 * width);
    }

    ui::AnyElement data_cell(const RowPaint& p, const ScreenRow& r, std::size_t vi)
    {
        const std::size_t c = p.view->visible[vi];
        const float width = p.view->widths[vi];
        const auto& g = *p.grid;
        const auto& column = g.columns[c];
        const bool is_new = r.data >= g.row_count();
        const bool deleted = p.deleted.contains(r.data);
        const auto& pal = p.palette;
        auto sz = [&](float v) { return v * p.factor; };

        std::optional<std::string> shown;
        ui::Hsla colour = pal.cell_text;
        bool pending = false;
        bool italic = false;
        bool right = false;
        if (auto it = p.edits.find({ r.data, c }); !is_new && it != p.edits.end()) {
            pending = true;
            shown = it->second ? one_line(*it->second) : std::string();
            colour = pal.pending_text;
        } else if (is_new) {
            const std::size_t i = r.data - g.row_count();
            if (i < p.new_rows.size() && c < p.new_rows[i].size() && p.new_rows[i][c]) {
                pending = true;
                shown = one_line(*p.new_rows[i][c]);
                colour = pal.pending_text;
            }
        }
        if (!pending) {
            const tarvo_db::Cell cell = !is_new && c < g.values.row_size(r.data)
                ? g.cell(r.data, c)
                : tarvo_db::Cell::null();
            switch (cell.kind) {
            case tarvo_db::Cell::Kind::Null:
                shown = std::string(tarvo_state::databases::null_display_json(p.null_as));
                colour = pal.muted_text;
                italic = p.null_as == tarvo_state::databases::NullDisplay::Null;
                break;
            case tarvo_db::Cell::Kind::Bool:
                shown = cell.flag ? "true" : "false";
                colour = cell.flag ? pal.true_text : pal.muted_text;
                break;
            case tarvo_db::Cell::Kind::Number:
                colour = column.numeric && cell.text.starts_with('-') ? p.danger : pal.number_text;
                shown = one_line(cell.text);
                break;
            case tarvo_db::Cell::Kind::Text:
                shown = one_line(cell.text);
                break;
            }
            right = column.numeric;
        }
        const bool selected = cell_selected(p, r.data, c);
        const std::size_t screen = static_cast<std::size_t>(&r - p.view->rows.data());
        const bool striped = p.zebra && screen % 2 == 1;
        auto d = ui::div()
                     .id(ui::ElementId("db_cell", as_id(r.data * p.columns + c)))
                     .flex()
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .w(sz(width))
                     .h_full()
                     .px(sz(10))
                     .min_w(0)
                     .overflow_hidden()
                     .border_r(1)
                     .border_b(1)
                     .border_color(pal.grid_line);
        if (pending || is_new || deleted)
            std::move(d).bg(pal.pending_ground);
        else if (selected)
            std::move(d).bg(pal.selection_ground);
        else if (striped)
            std::move(d).bg(pal.stripe_ground);
        if (right)
            std::move(d).justify_end();
        if (p.anchor && p.anchor->data == r.data && p.anchor->column == c)
            std::move(d).border(1).border_color(pal.cursor_line);
        if (p.editing && p.editing->first == r.data && p.editing->second == c && p.editor) {
            std::move(d).child(ui::div()
                                   .id(ui::ElementId("db_cell_editor", as_id(p.inner)))
                                   .flex()
                                   .flex_row()
                                   .items_center()
                                   .w_full()
                                   .h(sz(24))
                                   .px(sz(6))
                                   .rounded(sz(4))
                                   .border(1)
                                   .border_color(pal.cursor_line)
                                   .bg(pal.grid_ground)
                                   .text_color(pal.cell_text)
                                   .overflow_hidden()
                                   .child(ui::AnyView(*p.editor)));
        } else {
            auto value = ui::div()
                             .min_w(0)
                             .overflow_hidden()
                             .whitespace_nowrap()
                             .text_ellipsis()
                             .text_color(colour)
                             .child(std::move(*shown));
            if (italic)
                std::move(value).italic();
            if (deleted)
                std::move(value).line_through({ colour, 1 });
            std::move(d).child(std::move(value));
        }
        const auto ref = p.ref;
        const TabId tab = p.tab;
        const InnerId inner = p.inner;
        const std::size_t data = r.data;
        return ui::into_element(
            std::move(d)
                .on_mouse_down(ui::MouseButton::Left,
                    [ref, tab, inner, data, c](
                        const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                        if (e.click_count >= 2)
                            return;
                        ref(app, [&](DbWindow& w) {
                            db_select(w, tab, inner, data, c, e.modifiers.shift);
                            db_start_drag(w, tab, inner, e.position);
                        });
                    })
                .on_mouse_move([ref, tab, inner, data, c](
                                   const ui::MouseMoveEvent& e, ui::Window&, ui::App& app) {
                    if (e.pressed_button != ui::MouseButton::Left)
                        return;
                    ref(app, [&](DbWindow& w) {
                        DbTab* t = w.db_tab(tab);
                        InnerTab* i = t ? t->inner(inner) : nullptr;
                        if (!i || !i->dragging || i->selected_row == GridPos { data, c })
                            return;
                        db_select(w, tab, inner, data, c, true);
                    });
                })
                .on_click(
                    [ref, tab, inner, data, c](const ui::ClickEvent& e, ui::Window&, ui::App& app) {
                        if (e.keyboard || e.click_count < 2)
                            return;
                        ref(app, [&](DbWindow& w) { db_edit_cell(w, tab, inner, data, c); });
                    }));
    }

    ui::AnyElement number_cell(const RowPaint& p, const ScreenRow& r)
    {
        const auto& pal = p.palette;
        auto sz = [&](float v) { return v * p.factor; };
        const bool selected = row_selected(p, r.data);
        const bool is_new = r.data >= p.grid->row_count();
        const auto ref = p.ref;
        const TabId tab = p.tab;
        const InnerId inner = p.inner;
        const std::size_t data = r.data;
        return ui::into_element(
            ui::div()
                .id(ui::ElementId("db_rownum", as_id(r.data)))
                .flex()
                .flex_row()
                .flex_none()
                .items_center()
                .justify_end()
                .w(sz(NUMBER_WIDTH))
                .h_full()
                .px(sz(10))
                .text_size(sz(11.5F))
                .cursor_pointer()
                .border_r(1)
                .border_b(1)
                .border_color(pal.grid_line)
                .bg(selected ? pal.selection_ground : pal.gutter_ground)
                .text_color(selected ? pal.cell_text : pal.muted_text)
                .child(is_new ? std::string("+") : std::to_string(r.number))
                .on_mouse_down(ui::MouseButton::Left,
                    [ref, tab, inner, data](
                        const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                        ref(app, [&](DbWindow& w) {
                            db_select(w, tab, inner, data, std::nullopt, e.modifiers.shift);
                            db_start_drag(w, tab, inner, e.position);
                        });
                    })
                .on_mouse_move([ref, tab, inner, data](
                                   const ui::MouseMoveEvent& e, ui::Window&, ui::App& app) {
                    if (e.pressed_button != ui::MouseButton::Left)
                        return;
                    ref(app, [&](DbWindow& w) {
                        DbTab* t = w.db_tab(tab);
                        InnerTab* i = t ? t->inner(inner) : nullptr;
                        if (!i || !i->dragging || i->selected_row == GridPos { data, std::nullopt })
                            return;
                        db_select(w, tab, inner, data, std::nullopt, true);
                    });
                }));
    }

    ui::AnyElement grid_row(
        const RowPaint& p, const ScreenRow& r, std::pair<std::size_t, std::size_t> cols)
    {
        auto row = ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .w(p.view->content_width * p.factor)
                       .h(ui::px(p.row_h * p.factor));
        row.child(number_cell(p, r));
        if (cols.first < p.view->lefts.size() && cols.first > 0)
            row.child(
                ui::div().flex_none().w((p.view->lefts[cols.first] - NUMBER_WIDTH) * p.factor));
        for (std::size_t vi = cols.first; vi < cols.second; ++vi)
            row.child(data_cell(p, r, vi));
        return ui::into_element(std::move(row));
    }

    ui::Div small_button(
        const Look& look, ui::ElementId id, std::string_view icon, ui::Hsla colour, float size)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(18))
            .rounded(sz(4))
            .cursor_pointer()
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .child(components::icon(look, icon, colour, size));
    }

    ui::AnyElement header(DbWindow& w, TabId id, const InnerTab& inner, const Shown& v,
        const GridPalette& pal, std::pair<std::size_t, std::size_t> cols)
    {
        const Look look = w.look();
        const auto& [t, sz] = look;
        const auto& g = *inner.grid;
        const auto* table = inner.kind.table();
        const auto sorted = table ? sorted_column(table->order_text, g.columns) : std::nullopt;
        const bool types = w.session().grid_look.types;
        auto row = ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .w(v.content_width * sz.factor)
                       .h(sz(32))
                       .bg(pal.header_ground)
                       .border_b(1)
                       .border_color(pal.frame_line)
                       .child(ui::div()
                                  .flex_none()
                                  .w(sz(NUMBER_WIDTH))
                                  .h_full()
                                  .border_r(1)
                                  .border_color(pal.frame_line));
        if (cols.first < v.lefts.size() && cols.first > 0)
            row.child(ui::div().flex_none().w((v.lefts[cols.first] - NUMBER_WIDTH) * sz.factor));
        const InnerId inner_id = inner.id;
        const auto ref = w.weak();
        const float factor = sz.factor;
        for (std::size_t vi = cols.first; vi < cols.second; ++vi) {
            const std::size_t c = v.visible[vi];
            const auto& column = g.columns[c];
            auto cell = ui::div()
                            .id(ui::ElementId("db_head", as_id(c)))
                            .flex()
                            .flex_row()
                            .flex_none()
                            .items_center()
                            .gap(sz(7))
                            .w(v.widths[vi] * sz.factor)
                            .h_full()
                            .pl(sz(10))
                            .pr(sz(8))
                            .border_r(1)
                            .border_color(pal.grid_line)
                            .cursor_pointer();
            if (column.key)
                cell.child(
                    components::icon(look, "icons/key.svg", col(t.status.warning.foreground), 12));
            cell.child(ui::div()
                           .flex_none()
                           .overflow_hidden()
                           .whitespace_nowrap()
                           .text_color(pal.header_text)
                           .child(tarvo_base::text::printable(
                               tarvo_base::text::first_chars(column.name, 200))));
            cell.child(ui::div()
                           .flex_1()
                           .min_w(0)
                           .overflow_hidden()
                           .whitespace_nowrap()
                           .text_ellipsis()
                           .text_size(sz(10.5F))
                           .text_color(pal.muted_text)
                           .child(types ? tarvo_base::text::printable(
                                      tarvo_base::text::first_chars(column.type_text, 100))
                                        : std::string()));
            const bool filtered = inner.column_filters.contains(c);
            cell.child(small_button(look, ui::ElementId("db_head_filter", as_id(c)),
                "icons/filter.svg", filtered ? col(t.accent.foreground) : pal.muted_text, 11)
                           .on_mouse_down(ui::MouseButton::Left,
                               [ref, id, inner_id, c, factor](
                                   const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                                   app.stop_propagation();
                                   ref(app, [&](DbWindow& again) {
                                       db_open_filter_menu(again, id, inner_id, c,
                                           e.position.x / factor, e.position.y / factor);
                                   });
                               }));
            const char* sort_icon = "icons/db_sort.svg";
            ui::Hsla sort_colour = pal.muted_text;
            if (sorted && sorted->column == c) {
                sort_icon = sorted->descending ? "icons/db_sort_down.svg" : "icons/db_sort_up.svg";
                sort_colour = col(t.accent.foreground);
            }
            cell.child(components::icon(look, sort_icon, sort_colour, 11));
            auto open_menu = [ref, id, inner_id, c, factor](
                                 const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                app.stop_propagation();
                ref(app, [&](DbWindow& again) {
                    DbTab* tb = again.db_tab(id);
                    if (InnerTab* i = tb ? tb->inner(inner_id) : nullptr) {
                        i->grid_menu = 1;
                        i->grid_menu_column = c;
                        i->grid_menu_at = { e.position.x / factor, e.position.y / factor };
                        i->filter_menu.reset();
                    }
                    again.redraw();
                });
            };
            cell.child(small_button(look, ui::ElementId("db_head_menu", as_id(c)),
                "icons/chevron_down.svg", pal.muted_text, 10)
                           .on_mouse_down(ui::MouseButton::Left, open_menu));
            std::move(cell).on_mouse_down(ui::MouseButton::Right, open_menu);
            if (table)
                std::move(cell).on_click(
                    [ref, id, inner_id, c](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                        ref(app, [&](DbWindow& again) {
                            DbTab* tb = again.db_tab(id);
                            InnerTab* i = tb ? tb->inner(inner_id) : nullptr;
                            const auto* tt = i ? i->kind.table() : nullptr;
                            if (!tt || !i->grid || c >= i->grid->columns.size())
                                return;
                            db_set_order(again, id, inner_id,
                                next_order(tt->order_text, i->grid->columns, c));
                        });
                    });
            row.child(std::move(cell));
        }
        return ui::into_element(std::move(row));
    }

    ui::AnyElement page_button(const Look& look, ui::ElementId id, std::string_view icon,
        bool enabled, std::function<void(ui::App&)> go)
    {
        const auto& [t, sz] = look;
        auto d = ui::div()
                     .id(std::move(id))
                     .flex()
                     .flex_none()
                     .items_center()
                     .justify_center()
                     .w(sz(28))
                     .h(sz(26))
                     .rounded(sz(6))
                     .cursor_pointer()
                     .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                     .child(components::icon(look, icon,
                         col(enabled ? t.foreground.primary : t.foreground.disabled), 12));
        if (enabled)
            std::move(d).on_click([go = std::move(go)](const ui::ClickEvent&, ui::Window&,
                                      ui::App& app) { go(app); });
        return ui::into_element(std::move(d));
    }

    ui::AnyElement pager(DbWindow& w, TabId id, const InnerTab& inner, std::uint64_t rows)
    {
        const Look look = w.look();
        const auto& [t, sz] = look;
        const InnerId inner_id = inner.id;
        const auto ref = w.weak();
        const std::uint32_t pages = page_count(rows, inner.page_size);
        const std::uint32_t page = inner.page;
        auto go = [ref, id, inner_id](std::uint32_t target) {
            return [ref, id, inner_id, target](ui::App& app) {
                ref(app, [&](DbWindow& again) { db_go_page(again, id, inner_id, target); });
            };
        };
        const bool menu_open = inner.grid_menu == 2;
        const float factor = sz.factor;
        auto size_button
            = ui::div()
                  .id(ui::ElementId("db_page_size", as_id(inner_id)))
                  .flex()
                  .flex_row()
                  .flex_none()
                  .items_center()
                  .gap(sz(5))
                  .h(sz(26))
                  .pl(sz(8))
                  .pr(sz(6))
                  .rounded(sz(6))
                  .cursor_pointer()
                  .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                  .child(ui::div()
                             .font_family(components::MONO_FAMILY)
                             .text_size(sz(12))
                             .text_color(col(t.foreground.emphasis))
                             .child(shown_range(rows, page, inner.page_size)))
                  .child(components::icon(
                      look, "icons/chevron_down.svg", col(t.foreground.placeholder), 9))
                  .on_mouse_down(ui::MouseButton::Left,
                      [ref, id, inner_id, menu_open, factor](
                          const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                          app.stop_propagation();
                          ref(app, [&](DbWindow& again) {
                              DbTab* tb = again.db_tab(id);
                              if (InnerTab* i = tb ? tb->inner(inner_id) : nullptr) {
                                  // The menu's press-outside closed it already when it was open.
                                  if (menu_open) {
                                      i->grid_menu = 0;
                                  } else {
                                      i->grid_menu = 2;
                                      i->grid_menu_at
                                          = { e.position.x / factor, e.position.y / factor };
                                  }
                                  i->filter_menu.reset();
                              }
                              again.redraw();
                          });
                      });
        if (menu_open)
            std::move(size_button).bg(col(t.interaction.selected_background));
        const bool back = page != 0;
        const bool forward = page + 1 < pages;
        auto pill
            = ui::div()
                  .id(ui::ElementId("db_pager", as_id(inner_id)))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(2))
                  .h(sz(36))
                  .px(sz(6))
                  .rounded(sz(10))
                  .bg(col(t.surface.raised))
                  .border(1)
                  .border_color(col(t.stroke.control))
                  .shadow(components::large_shadow())
                  .child(page_button(look, ui::ElementId("db_page_first", as_id(inner_id)),
                      "icons/db_first.svg", back, go(0)))
                  .child(page_button(look, ui::ElementId("db_page_prev", as_id(inner_id)),
                      "icons/db_prev.svg", back, go(page == 0 ? 0 : page - 1)))
                  .child(std::move(size_button))
                  .child(ui::div()
                             .text_size(sz(12))
                             .text_color(col(t.foreground.secondary))
                             .child(fmt::format("of {}", tarvo_state::db_tab::thousands(rows))))
                  .child(ui::div().flex_none().w(sz(6)))
                  .child(page_button(look, ui::ElementId("db_page_next", as_id(inner_id)),
                      "icons/db_next.svg", forward, go(page + 1)))
                  .child(page_button(look, ui::ElementId("db_page_last", as_id(inner_id)),
                      "icons/db_last.svg", forward, go(pages - 1)));
        return ui::into_element(ui::div()
                                    .absolute()
                                    .left(ui::px(0))
                                    .right(ui::px(0))
                                    .bottom(ui::px(sz(14)))
                                    .flex()
                                    .flex_row()
                                    .justify_center()
                                    .font_family(SANS_FAMILY)
                                    .child(std::move(pill)));
    }

} // namespace

ui::AnyElement render_db_grid(DbWindow& w, TabId id, InnerId inner_id)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
    if (!inner)
        return ui::into_element(ui::div());
    const Look look = w.look();
    const auto& [t, sz] = look;
    const auto& gl = w.session().grid_look;
    const GridPalette pal = grid_palette(gl.theme);
    if (!inner->grid) {
        auto d = ui::div()
                     .flex()
                     .flex_row()
                     .flex_1()
                     .justify_center()
                     .pt(sz(64))
                     .bg(pal.grid_ground)
                     .text_size(sz(12.5F))
                     .text_color(col(t.foreground.secondary));
        if (inner->busy)
            std::move(d).child("Loading\u2026");
        return ui::into_element(std::move(d));
    }
    const auto view = shown_of(w, *inner);
    const float factor = sz.factor;
    auto paint = std::make_shared<RowPaint>();
    paint->view = view;
    paint->grid = inner->grid;
    paint->edits = inner->edits;
    paint->deleted = inner->deleted_rows;
    paint->new_rows = inner->new_rows;
    paint->anchor = inner->selected_cell;
    paint->head = inner->selected_row;
    if (inner->cell_edit) {
        paint->editing = std::pair { inner->cell_edit->row, inner->cell_edit->column };
        paint->editor = inner->cell_edit->input;
    }
    paint->scroll_x = inner->grid_scrolls.first;
    paint->palette = pal;
    paint->danger = col(t.status.danger.foreground);
    paint->null_as = gl.null_as;
    paint->zebra = gl.zebra;
    paint->console = !inner->kind.table();
    paint->factor = factor;
    paint->row_h = gl.density == tarvo_state::databases::Density::Compact ? 26
        : gl.density == tarvo_state::databases::Density::Roomy            ? 36
                                                                          : 30;
    paint->ref = w.weak();
    paint->tab = id;
    paint->inner = inner_id;
    paint->columns = std::max<std::size_t>(inner->grid->columns.size(), 1);

    const auto cols = built_columns(*view, *inner->grid_scrolls.first, factor);
    // Blank rows after the last one, so that it can be scrolled clear of the pager.
    const std::size_t tail = static_cast<std::size_t>(std::ceil(64.0F / paint->row_h));
    const std::size_t count = view->rows.size();
    auto rows = ui::uniform_list(ui::ElementId("db_grid_y", as_id(inner_id)), count + tail,
        [paint](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
            std::vector<ui::AnyElement> out;
            out.reserve(end - first);
            const auto built = built_columns(*paint->view, *paint->scroll_x, paint->factor);
            for (std::size_t r = first; r < end; ++r) {
                if (r < paint->view->rows.size())
                    out.push_back(grid_row(*paint, paint->view->rows[r], built));
                else
                    out.push_back(ui::into_element(
                        ui::div().flex_none().h(ui::px(paint->row_h * paint->factor))));
            }
            return out;
        })
                    .track_scroll(inner->grid_scrolls.second)
                    .flex_1()
                    .min_h(0);
    const auto ref = w.weak();
    auto end_drag = [ref, id, inner_id](const ui::MouseUpEvent&, ui::Window&, ui::App& app) {
        ref(app, [&](DbWindow& again) {
            DbTab* tb = again.db_tab(id);
            InnerTab* i = tb ? tb->inner(inner_id) : nullptr;
            if (i && i->dragging) {
                i->dragging = false;
                again.redraw();
            }
        });
    };
    auto area = ui::div()
                    .id(ui::ElementId("db_grid_x", as_id(inner_id)))
                    .flex()
                    .flex_1()
                    .min_w(0)
                    .overflow_x_scroll()
                    .track_scroll(inner->grid_scrolls.first)
                    .on_mouse_up(ui::MouseButton::Left, end_drag)
                    .on_mouse_up_out(ui::MouseButton::Left, end_drag)
                    .child(ui::div()
                               .flex()
                               .flex_col()
                               .flex_none()
                               .w(view->content_width * factor)
                               .h_full()
                               .child(header(w, id, *inner, *view, pal, cols))
                               .child(std::move(rows)));
    // A drag selection follows the pointer wherever it goes, so that its scrolling knows how far
    // past the edge the pointer is held.
    area.interactivity().mouse.push_back(
        [ref, id, inner_id](const ui::MouseEvent& e, ui::DispatchPhase phase,
            const ui::ListenerScope&, ui::Window&, ui::App& app) {
            const auto* move = std::get_if<ui::MouseMoveEvent>(&e);
            if (!move || phase != ui::DispatchPhase::Capture
                || move->pressed_button != ui::MouseButton::Left)
                return;
            ref(app, [&](DbWindow& again) {
                DbTab* tb = again.db_tab(id);
                if (InnerTab* i = tb ? tb->inner(inner_id) : nullptr; i && i->dragging)
                    i->drag_at = move->position;
            });
        });
    auto outer = ui::div()
                     .id(ui::ElementId("db_grid", as_id(inner_id)))
                     .relative()
                     .flex()
                     .flex_row()
                     .flex_1()
                     .min_h(0)
                     .min_w(0)
                     .overflow_hidden()
                     .bg(pal.grid_ground)
                     .font_family(components::MONO_FAMILY)
                     .text_size(sz(12.5F))
                     .text_color(pal.cell_text)
                     .track_focus(inner->grid_focus)
                     .child(std::move(area));
    const std::uint64_t total = inner->kind.table() && inner->grid->total
        ? *inner->grid->total
        : inner->grid->row_count();
    if (total != 0)
        outer.child(pager(w, id, *inner, total));
    else if (inner->new_rows.empty() && !inner->busy)
        outer.child(ui::div()
                        .absolute()
                        .left(ui::px(0))
                        .right(ui::px(0))
                        .top(ui::px(sz(64)))
                        .flex()
                        .flex_row()
                        .justify_center()
                        .font_family(SANS_FAMILY)
                        .text_size(sz(12.5F))
                        .text_color(col(t.foreground.secondary))
                        .child(inner->kind.table() ? "No rows match the filter"
                                                   : "The statement returned no rows"));
    return ui::into_element(std::move(outer));
}

} // namespace tarvo_ui::view::db_session::grid
