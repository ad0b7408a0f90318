/*
 * Builds the scrolling list of hosts, as rows or cards, so that the elements made depend on the
 * height of the view and not on the number of hosts. The sections are flattened into lines of
 * known height; a walk from top to bottom builds the lines near the view and sums up the others as
 * spacers. The content therefore keeps its full height at any scroll offset, provided the drawn
 * heights agree with the line heights. Cards per line come from the last known width or a guess,
 * and a check after layout redraws if the count was wrong.
 */
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/hosts/render.hpp"

#include <algorithm>
#include <cmath>

namespace tarvo_ui::view::vault::hosts {

namespace {

    using components::col;
    using components::Look;

    // Design heights of the list's lines (multiplied by the zoom).
    constexpr float HEADER_H = 30;
    // The top padding and the label row of columns(). These sums must follow the elements they
    // measure, or the spacers no longer match the lines they stand for.
    constexpr float COLUMNS_H = 4 + 24;
    // The card of row() and the padding below it, which is part of the line and separates it from
    // the next.
    constexpr float ROW_H = 36 + 3;
    constexpr float CARD_H = 58;
    constexpr float CARD_GAP = 10;
    constexpr float SECTION_END = 8;
    constexpr float SECTION_GAP = 6;
    constexpr float CARD_W = 236;
    // Lines built past each edge of the view: a little more than one line of either layout,
    // for a frame whose scroll offset moves while it is laid out. Every other line is a spacer.
    constexpr float OVERSCAN = 120;

    // The list as lines from top to bottom. The rows of a section, and its lines of cards,
    // are one run of equal lines each: the list walks over a run outside the view by its height
    // alone, whatever the number of hosts.
    enum class LineKind : std::uint8_t { Header, Columns, Rows, Cards, End };
    // A header, a caption row or a gap is a run of one line. For a run of rows or cards, the lines
    // start at multiples of height from the top of the run.
    struct Line {
        LineKind kind;
        std::size_t section;
        float height = 0; // of one line of a run
        std::size_t count = 1; // the lines of a run
        float extent = 0; // of the whole run (the last line of cards has no gap below it)
    };

    Line single(LineKind kind, std::size_t section, float height)
    {
        return { kind, section, height, 1, height };
    }

    // Flattens the sections into lines, with heights already multiplied by the zoom z. per_line
    // must be at least 1, since it divides the number of hosts.
    std::vector<Line> lines_of(const ListData& data, std::size_t per_line, float z)
    {
        std::vector<Line> out;
        // A section gives at most five lines: the gap above it, the header, the captions or the
        // gap above the cards, the run, and the end gap.
        out.reserve(data.sections.size() * 5);
        for (std::size_t s = 0; s < data.sections.size(); ++s) {
            const auto& sec = data.sections[s];
            if (s > 0)
                out.push_back(single(LineKind::End, s, SECTION_GAP * z));
            out.push_back(single(LineKind::Header, s, HEADER_H * z));
            // A folded section keeps its header, which can unfold it, and adds no height for its
            // hosts.
            if (sec.folded)
                continue;
            const std::size_t n = sec.hosts.size();
            if (data.layout == HostsLayout::List) {
                out.push_back(single(LineKind::Columns, s, COLUMNS_H * z));
                // An open section without hosts gives a run of 0 lines and height 0, which draws
                // nothing.
                out.push_back({ LineKind::Rows, s, ROW_H * z, n, float(n) * ROW_H * z });
            } else {
                out.push_back(single(LineKind::End, s, 6 * z));
                // Rounds up, so a partly filled last line counts: 7 hosts at 3 per line give (7 +
                // 2) / 3 = 3 lines.
                const std::size_t m = (n + per_line - 1) / per_line;
                const float pitch = (CARD_H + CARD_GAP) * z;
                // Without this check an empty section would get the extent 0 - CARD_GAP, a
                // negative height that would pull up everything below it. At zoom 1, 3 lines give
                // 3 * 68 - 10 = 194.
                if (m > 0)
                    out.push_back(
                        { LineKind::Cards, s, pitch, m, float(m) * pitch - CARD_GAP * z });
            }
            out.push_back(single(LineKind::End, s, SECTION_END * z));
        }
        return out;
    }

    /// The green dot of a host with a live tab in this window; `cell` is the row's or card's
    /// number.
    ui::Div live_dot(const Look& look, float side, std::int64_t cell)
    {
        return ui::div()
            .id(ui::ElementId("hosts_live", cell))
            .size(look.sz(side))
            .flex_none()
            .rounded_full()
            .bg(col(look.theme.status.success.foreground));
    }

    /// "Not saved" on a host whose last edit the vault file does not hold.
    ui::Div unsaved_mark(const Look& look, std::int64_t cell)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(ui::ElementId("hosts_unsaved", cell))
            .flex_none()
            .px(sz(6))
            .py(sz(1))
            .rounded(sz(4))
            .bg(col(t.status.danger.background))
            .text_size(sz(10.5F))
            .font_weight(600)
            .text_color(col(t.status.danger.foreground))
            .child("Not saved");
    }

    // A fixed-width cell of a row. Its width has to equal that of the caption above it in
    // columns(), and longer text is cut off so that it can't push the next cells aside.
    ui::Div text_cell(const Look& look, const std::string& text, float width)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .w(sz(width))
            .flex_none()
            .font_family(components::MONO_FAMILY)
            .text_size(sz(11.5F))
            .text_color(col(t.foreground.secondary))
            .truncate()
            .child(text);
    }

    // The handler copies the action and the id, so it doesn't depend on the ListActions reference
    // after the frame is built. A press from the keyboard is passed on as a single click, whatever
    // count the event carries.
    components::ClickHandler host_click(const ListActions& a, HostId id)
    {
        return [click = a.click_host, id](const ui::ClickEvent& e, ui::Window&, ui::App& app) {
            click(app, id, e.keyboard ? 1 : e.click_count);
        };
    }

    // Joins section and position into one number for element ids: section 2, position 15 gives
    // 2015. A host's card, dot and mark share the number and differ by the name in front of it.
    std::int64_t cell_number(std::size_t section, std::size_t position)
    {
        return static_cast<std::int64_t>(section * 1000 + position);
    }

    // The whole line is the button that folds or unfolds the section, and it hands the section's
    // key to toggle_section. A section without a name is shown as "Ungrouped" with a fixed grey
    // dot in place of its own colour.
    ui::Div header(
        const Look& look, const SectionData& sec, std::size_t index, const ListActions& a)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(ui::ElementId("hosts_section", static_cast<std::int64_t>(index)))
            .tab_stop()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .h(sz(HEADER_H))
            .px(sz(6))
            .cursor_pointer()
            .focus(components::focus_ring(t))
            .on_click([toggle = a.toggle_section, key = sec.key](
                          const ui::ClickEvent&, ui::Window&, ui::App& app) { toggle(app, key); })
            .child(components::icon(look,
                sec.folded ? "icons/chevron_right.svg" : "icons/chevron_down.svg",
                t.foreground.placeholder, 10))
            .child(ui::div().size(sz(8)).flex_none().rounded_full().bg(
                col(theme::hex(sec.name ? sec.color : "#8c98a6"))))
            .child(ui::div()
                       .flex_none()
                       .max_w(sz(360))
                       .truncate()
                       .text_size(sz(12))
                       .font_weight(600)
                       .text_color(col(t.foreground.primary))
                       .child(sec.name.value_or("Ungrouped")))
            .child(ui::div()
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(11))
                       .text_color(col(t.foreground.placeholder))
                       .child(std::to_string(sec.hosts.size())))
            .child(ui::div().flex_1().h(1).bg(col(t.stroke.default_)));
    }

    // The widths 200, 110, 60 and 100 and the side padding of 12 repeat those in row(), and the
    // name takes what is left in both. Change them together, or the captions drift off their
    // columns.
    ui::Div columns(const Look& look)
    {
        const auto& sz = look.sz;
        return ui::div().pt(sz(4)).child(
            ui::div()
                .flex()
                .flex_row()
                .items_center()
                .h(sz(24))
                .px(sz(12))
                .child(components::field_label(look, "NAME").flex_1())
                .child(components::field_label(look, "ADDRESS").w(sz(200)).flex_none())
                .child(components::field_label(look, "USER").w(sz(110)).flex_none())
                .child(components::field_label(look, "PORT").w(sz(60)).flex_none())
                .child(components::field_label(look, "KEY").w(sz(100)).flex_none()));
    }

    ui::Div row(const Look& look, const HostCell& h, std::size_t section, std::size_t position,
        const ListActions& a)
    {
        const auto& [t, sz] = look;
        // The zero minimum width lets the name shrink below the width of its text and be
        // truncated, so a long name gives way to the mark, the dot and the fixed cells.
        auto name = ui::div()
                        .flex_1()
                        .min_w(0)
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(8))
                        .child(components::os_tile(look, *h.tile, 22))
                        .child(ui::div()
                                   .min_w(0)
                                   .truncate()
                                   .text_size(sz(13))
                                   .text_color(col(t.foreground.emphasis))
                                   .child(h.name));
        if (h.live)
            name.child(live_dot(look, 7, cell_number(section, position)));
        if (h.unsaved)
            name.child(unsaved_mark(look, cell_number(section, position)));
        // The space between rows is padding on a wrapper outside the card, so it isn't part of the
        // clickable area. Together they are 36 + 3 high, the height lines_of() counts for a row.
        return ui::div().pb(sz(3)).child(components::card(
            look, ui::ElementId("hosts_row", cell_number(section, position)), h.selected)
                                             .tab_stop()
                                             .rounded(sz(7))
                                             .flex()
                                             .flex_row()
                                             .items_center()
                                             .h(sz(36))
                                             .px(sz(12))
                                             .on_click(host_click(a, h.id))
                                             .child(std::move(name))
                                             .child(text_cell(look, h.address, 200))
                                             .child(text_cell(look, h.user, 110))
                                             .child(text_cell(look, h.port, 60))
                                             .child(text_cell(look, h.key, 100)));
    }

    // Width and height are fixed, because cards_per_line() and lines_of() calculate with them
    // before any card exists. The text column takes the width left by the tile, the mark and the
    // dot, and truncates both of its lines.
    ui::Div card(const Look& look, const HostCell& h, std::size_t section, std::size_t position,
        const ListActions& a)
    {
        const auto& [t, sz] = look;
        auto c = components::card(
            look, ui::ElementId("hosts_card", cell_number(section, position)), h.selected)
                     .tab_stop()
                     .w(sz(CARD_W))
                     .h(sz(CARD_H))
                     .flex_none()
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(sz(10))
                     .p(sz(12))
                     .on_click(host_click(a, h.id))
                     .child(components::os_tile(look, *h.tile, 34))
                     .child(ui::div()
                                .flex_1()
                                .min_w(0)
                                .flex()
                                .flex_col()
                                .gap(sz(2))
                                .child(ui::div()
                                           .truncate()
                                           .text_size(sz(13))
                                           .font_weight(500)
                                           .text_color(col(t.foreground.emphasis))
                                           .child(h.name))
                                .child(ui::div()
                                           .truncate()
                                           .font_family(components::MONO_FAMILY)
                                           .text_size(sz(11))
                                           .text_color(col(t.foreground.secondary))
                                           .child(h.second_line)));
        if (h.unsaved)
            c.child(unsaved_mark(look, cell_number(section, position)));
        if (h.live)
            c.child(live_dot(look, 8, cell_number(section, position)));
        return c;
    }

} // namespace

// Used for building the list and again after layout, so both must pass widths of the same scroll
// area.
std::size_t cards_per_line(float list_width, float zoom)
{
    // The content has a padding of 16 on either side, set in render_host_list().
    float inner = list_width - 32 * zoom;
    // n cards need only n - 1 gaps, so one gap is added to the width before dividing. At zoom 1, a
    // list 1006 wide leaves 974, and 984 / 246 gives 4 cards; at 1000 it is 978 / 246, so 3.
    auto n = static_cast<std::size_t>(
        std::floor((inner + CARD_GAP * zoom) / ((CARD_W + CARD_GAP) * zoom)));
    // A list 200 wide would give 0, and lines_of() divides by this number.
    return std::max<std::size_t>(n, 1);
}

namespace {

    // Draws the kinds that are a single line. Rows and cards go through ListContent::run()
    // instead, and the gaps are plain empty boxes.
    ui::Div fixed_line(
        const Look& look, const SectionData& sec, const Line& line, const ListActions& a)
    {
        switch (line.kind) {
        case LineKind::Header:
            return header(look, sec, line.section, a);
        case LineKind::Columns:
            return columns(look);
        case LineKind::Rows:
        case LineKind::Cards:
        case LineKind::End:
            break;
        }
        // The height already includes the zoom, so it isn't scaled again through look.sz.
        return ui::div().h(line.height).flex_none();
    }

    /// The list's content: the lines in view, and a spacer for each stretch of lines around
    /// them.
    struct ListContent {
        // These three are references, so the object must not outlive the call of
        // render_host_list() that fills it.
        const Look& look;
        const ListData& data;
        const ListActions& actions;
        std::size_t per_line;
        float from, to; // what is built, in the content's coordinates
        ui::Div content;
        // y is the top of the current line and is moved on by the caller, not by run(). skipped is
        // the height passed over since the last line that was added.
        float y = 0, skipped = 0;

        // Puts the skipped height in front of the line as one spacer, so a long stretch of unseen
        // lines costs a single element and the line still lands at its true position.
        void add(ui::Div line)
        {
            if (skipped > 0) {
                content.child(ui::div().h(skipped).flex_none());
                skipped = 0;
            }
            content.child(std::move(line));
        }

        // Builds line i of a run. data.cell() is called here, and so just for hosts that are
        // drawn.
        void run_line(const Line& run, std::size_t i, float height)
        {
            const auto& sec = data.sections[run.section];
            if (run.kind == LineKind::Rows) {
                add(row(look, data.cell(*sec.hosts[i]), run.section, i, actions));
                return;
            }
            auto cards = ui::div()
                             .flex()
                             .flex_row()
                             .gap(look.sz(CARD_GAP))
                             .h(height)
                             .flex_none()
                             .items_start();
            const std::size_t first = i * per_line;
            const std::size_t last = std::min(first + per_line, sec.hosts.size());
            for (std::size_t k = first; k < last; ++k)
                cards.child(card(look, data.cell(*sec.hosts[k]), run.section, k, actions));
            add(std::move(cards));
        }

        // The lines of a run that reach into [from, to]; the others count as skipped.
        void run(const Line& run)
        {
            const float pitch = run.height;
            std::size_t begin = from > y ? std::size_t((from - y) / pitch) : 0;
            // The distance is kept at 0 or above because a negative float can't be converted to an
            // unsigned number.
            std::size_t end = std::size_t(std::max(0.F, (to - y) / pitch)) + 1;
            // begin has to be limited first, since std::clamp needs a lower bound that isn't above
            // the upper one. Where the run ends exactly at from, begin equals count and nothing is
            // built.
            begin = std::min(begin, run.count);
            end = std::clamp(end, begin, run.count);
            skipped += float(begin) * pitch;
            for (std::size_t i = begin; i < end; ++i) {
                const bool last = i + 1 == run.count;
                // The last line of cards gets what remains of the extent: 194 - 2 * 68 = 58 at
                // zoom 1, a card without a gap.
                run_line(run, i,
                    run.kind == LineKind::Cards && last ? run.extent - float(i) * pitch : pitch);
            }
            if (end < run.count)
                skipped += run.extent - float(end) * pitch;
        }
    };

} // namespace

ui::Div render_host_list(const Look& look, const ListData& data, const ListActions& a)
{
    const auto& sz = look.sz;
    const float z = sz.factor;
    // The bounds are those of an earlier layout. Before the first one they are empty, and the
    // fallback width and a height of 2000 stand in.
    ui::Bounds b = data.scroll->bounds();
    float width = b.size.width > 0 ? b.size.width : data.fallback_width;
    std::size_t per_line = cards_per_line(width, z);
    float top = data.scroll->offset().y;
    float view = b.size.height > 0 ? b.size.height : 2000;
    ListContent list { look, data, a, per_line, top - OVERSCAN * z, top + view + OVERSCAN * z,
        ui::div().flex().flex_col().px(sz(16)).pb(sz(16)) };
    for (const Line& line : lines_of(data, per_line, z)) {
        const float next = list.y + line.extent;
        // A line wholly outside the range adds just its height. One that touches an edge still
        // goes on to be built.
        if (next < list.from || list.y > list.to)
            list.skipped += line.extent;
        else if (line.kind == LineKind::Rows || line.kind == LineKind::Cards)
            list.run(line);
        else
            list.add(fixed_line(look, data.sections[line.section], line, a));
        list.y = next;
    }
    // Lines below the view have no later line to bring out their spacer. Without this one the
    // content would end at the last built line and the list could not scroll further.
    if (list.skipped > 0)
        list.content.child(ui::div().h(list.skipped).flex_none());

    // A first layout at another width than guessed draws again with the right card count.
    auto scroll = data.scroll;
    return components::scroll_column("hosts_list")
        .track_scroll(scroll)
        .on_children_prepainted(
            [scroll, per_line, z](std::span<const ui::Bounds>, ui::Window& w, ui::App&) {
                // Compares card counts and not widths, so a resize that leaves the count alone
                // causes no extra frame. Once the count matches the laid-out width the refreshing
                // stops.
                if (scroll->bounds().size.width > 0
                    && cards_per_line(scroll->bounds().size.width, z) != per_line)
                    w.refresh();
            })
        .child(std::move(list.content));
}

} // namespace tarvo_ui::view::vault::hosts
