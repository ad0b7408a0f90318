#include "tarvo-ui/view/db_session/grid/grid.hpp"

#include "tarvo-state/text.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "ui/overlay.hpp"
#include "ui/uniform_list.hpp"
#include "ui/view.hpp"

namespace tarvo_ui::view::db_session::grid {

namespace {

    using components::col;

    // A cell shows at most this much of its text: a huge value never reaches the text shaper.
    constexpr std::size_t CELL_CHARS = 200;
    // Columns past this many are left out of this view.
    constexpr std::size_t COLUMNS = 60;
    constexpr float COLUMN_WIDTH = 160;

    std::string cell_text(const tarvo_db::Grid& g, std::size_t row, std::size_t column)
    {
        auto cell = g.cell(row, column);
        if (cell.kind == tarvo_db::Cell::Kind::Null)
            return "null";
        if (cell.kind == tarvo_db::Cell::Kind::Bool)
            return cell.flag ? "true" : "false";
        std::string t(tarvo_state::text::first_chars(cell.text, CELL_CHARS));
        for (auto& c : t)
            if (c == '\n' || c == '\r' || c == '\t')
                c = ' ';
        return t;
    }

} // namespace

ui::AnyElement render_db_grid(DbWindow& w, TabId id, InnerId inner_id)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
    if (!inner || !inner->grid)
        return ui::into_element(ui::div().flex_1());
    const auto look = w.look();
    const auto& [t, sz] = look;
    auto grid = inner->grid;
    const std::size_t columns = std::min(grid->columns.size(), COLUMNS);
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .h(sz(28))
                      .items_center()
                      .bg(col(t.surface.panel))
                      .border_b(1)
                      .border_color(col(t.stroke.default_));
    for (std::size_t c = 0; c < columns; ++c)
        header.child(ui::div()
                         .flex_none()
                         .w(sz(COLUMN_WIDTH))
                         .px(sz(8))
                         .overflow_hidden()
                         .whitespace_nowrap()
                         .text_ellipsis()
                         .font_weight(600)
                         .text_color(col(t.foreground.emphasis))
                         .child(std::string(
                             tarvo_state::text::first_chars(grid->columns[c].name, CELL_CHARS))));
    const float row_h = sz(24);
    auto rows = ui::uniform_list(ui::ElementId("db_grid_rows", static_cast<std::int64_t>(inner_id)),
        grid->row_count(),
        [grid, columns, row_h, look](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
            std::vector<ui::AnyElement> out;
            for (std::size_t r = first; r < end; ++r) {
                auto row = ui::div().flex().flex_row().h(ui::px(row_h)).items_center();
                for (std::size_t c = 0; c < columns; ++c)
                    row.child(ui::div()
                                  .flex_none()
                                  .w(look.sz(COLUMN_WIDTH))
                                  .px(look.sz(8))
                                  .overflow_hidden()
                                  .whitespace_nowrap()
                                  .text_ellipsis()
                                  .child(cell_text(*grid, r, c)));
                out.push_back(ui::into_element(std::move(row)));
            }
            return out;
        })
                    .track_scroll(inner->grid_scrolls.second)
                    .flex_1()
                    .min_h(0);
    return ui::into_element(ui::div()
                                .id(ui::ElementId("db_grid", static_cast<std::int64_t>(inner_id)))
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_h(0)
                                .min_w(0)
                                .overflow_hidden()
                                .font_family(components::MONO_FAMILY)
                                .text_size(sz(12))
                                .text_color(col(t.foreground.primary))
                                .child(std::move(header))
                                .child(std::move(rows)));
}

} // namespace tarvo_ui::view::db_session::grid
