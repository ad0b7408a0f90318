#include "terminal/view/viewport_view.hpp"

#include "terminal/view/cursor.hpp"
#include "terminal/view/input_handler.hpp"
#include "ui/grid_line.hpp"
#include "widget-kit/kit/scrollbar.hpp"
#include "widget-kit/theme/font_preferences.hpp"

#include <algorithm>
#include <cmath>

namespace terminal::view {

namespace {

    ui::Bounds to_ui(const Bounds& b)
    {
        return { { b.x, b.y }, { b.width, b.height } };
    }

    std::span<const core::IndexedCell> cells_of_line(
        const std::vector<core::IndexedCell>& cells, int32_t line)
    {
        auto first = std::lower_bound(cells.begin(), cells.end(), line,
            [](const core::IndexedCell& c, int32_t l) { return c.line < l; });
        auto last = std::upper_bound(first, cells.end(), line,
            [](int32_t l, const core::IndexedCell& c) { return l < c.line; });
        return { first, last };
    }

    /// Where a changed row may find its shaped line in the last frame: after the display or the
    /// output scrolled, a row mostly shows what another row showed, and takes over that row's
    /// line instead of being shaped again. The rows are indexed by hash at the first row that
    /// misses its own cache entry, when none has been replaced yet; a row replaced after that
    /// keeps what it showed aside for the rows below it. Nothing is copied for the rows that
    /// stay, and the cache's scratch is reused: a frame allocates nothing for this once the
    /// scratch has its size.
    class RowSources {
    public:
        explicit RowSources(TerminalRenderCache& cache)
            : c_(cache)
        {
        }
        RowSources(const RowSources&) = delete;
        RowSources& operator=(const RowSources&) = delete;
        ~RowSources()
        {
            // The lines set aside go now, as they would have with the rows that showed them.
            if (indexed_)
                for (size_t k = 0; k < c_.previous.size(); ++k)
                    if (c_.moved[k])
                        c_.previous[k].shaped.reset();
        }

        /// Row i is about to change: what it showed moves aside first.
        void set_aside(size_t i)
        {
            if (indexed_ && !c_.moved[i]) {
                std::swap(c_.previous[i], c_.rows[i]);
                c_.moved[i] = 1;
            }
        }

        /// Row i takes the line of the last frame's row whose cells had `hash`, shaped with
        /// `metrics`; false when there is none.
        bool take(uint64_t hash, size_t i, const TerminalMetrics& metrics)
        {
            if (!indexed_)
                index();
            const auto& by_hash = c_.previous_by_hash;
            auto it = std::lower_bound(by_hash.begin(), by_hash.end(), hash,
                [](const auto& entry, uint64_t h) { return entry.first < h; });
            if (it == by_hash.end() || it->first != hash || it->second == i)
                return false;
            const size_t k = it->second;
            const TerminalCachedRow& from = c_.moved[k] ? c_.previous[k] : c_.rows[k];
            if (from.metrics != metrics)
                return false;
            set_aside(i);
            c_.rows[i] = from;
            return true;
        }

    private:
        void index()
        {
            indexed_ = true;
            auto& by_hash = c_.previous_by_hash;
            by_hash.clear();
            for (size_t k = 0; k < c_.rows.size(); ++k)
                if (c_.rows[k].shaped)
                    by_hash.emplace_back(c_.rows[k].hash.cells, k);
            // The first row of each hash wins.
            std::stable_sort(by_hash.begin(), by_hash.end(),
                [](const auto& x, const auto& y) { return x.first < y.first; });
            c_.previous.resize(c_.rows.size());
            c_.moved.assign(c_.rows.size(), 0);
        }

        TerminalRenderCache& c_;
        bool indexed_ = false;
    };

    /// What a changed row is built from: the snapshot's column count goes into its hash, the
    /// grid's into its text.
    struct RowBuild {
        const TerminalAnsiPalette& colors;
        const TerminalLayoutSnapshot& layout;
        ui::TextSystem& text_system;
        size_t snapshot_columns;
        size_t columns;
    };

    /// Brings row i's cache entry up to `cells`: kept when they hash alike, taken over from
    /// another row of the last frame that showed them, else built and shaped. A row whose glyphs
    /// stay (only its backgrounds changed) keeps its shaped line, so that the frame's damage
    /// finds that line where it was and compares nothing in it.
    void update_row(TerminalCachedRow& cached, RowSources& sources, size_t i,
        std::span<const core::IndexedCell> cells, const RowBuild& b)
    {
        const RowHash hash = terminal_row_hash(cells, b.snapshot_columns);
        if (cached.shaped && cached.hash.cells == hash.cells)
            return;
        std::shared_ptr<const ui::GridLine> own
            = cached.hash.glyphs == hash.glyphs && cached.metrics == b.layout.text ? cached.shaped
                                                                                   : nullptr;
        if (sources.take(hash.cells, i, b.layout.text)) {
            if (own)
                cached.shaped = std::move(own);
            return;
        }
        sources.set_aside(i);
        if (own) {
            cached.backgrounds = terminal_row_backgrounds(cells, b.columns, b.colors);
            cached.shaped = std::move(own);
        } else {
            BuiltRow row = build_terminal_row(cells, b.columns, b.colors, b.layout);
            cached.shaped = std::make_shared<const ui::GridLine>(b.text_system.shape_grid_line(
                row.text, b.layout.text.font_size, row.runs, b.layout.grid.cell_width));
            cached.backgrounds = std::move(row.backgrounds);
        }
        cached.hash = hash;
        cached.metrics = b.layout.text;
    }

    namespace kit = widget_kit::kit;

    ScrollAxis axis_of(kit::Axis axis)
    {
        return axis == kit::Axis::Vertical ? ScrollAxis::Vertical : ScrollAxis::Horizontal;
    }

    /// The UI kit's scrollbar reads and moves the scrollback through the terminal's driver.
    class KitScrollbarDriver final : public kit::ScrollbarDriver {
    public:
        explicit KitScrollbarDriver(TerminalScrollbarDriver driver)
            : driver_(std::move(driver))
        {
        }
        float max_offset(kit::Axis axis) override { return driver_.max_offset(axis_of(axis)); }
        float raw_offset(kit::Axis axis) override { return driver_.raw_offset(axis_of(axis)); }
        void set_axis_offset(kit::Axis axis, float offset) override
        {
            driver_.set_axis_offset(axis_of(axis), offset);
        }
        void drag_started(kit::Axis axis) override { driver_.drag_started(axis_of(axis)); }
        void drag_ended(kit::Axis axis) override { driver_.drag_ended(axis_of(axis)); }

    private:
        TerminalScrollbarDriver driver_;
    };

} // namespace

int ClickCounter::press(ui::MouseButton button, PointF position, ui::Instant now, int reported)
{
    const bool repeat = count > 0 && last_button == button && now - last_time <= CLICK_INTERVAL
        && std::abs(position.x - last_position.x) <= CLICK_SLOP
        && std::abs(position.y - last_position.y) <= CLICK_SLOP;
    count = repeat ? count + 1 : 1;
    last_button = button;
    last_position = position;
    last_time = now;
    return std::max(count, reported);
}

TabThemeColors tab_theme_colors(const widget_kit::theme::AppTheme& t)
{
    TabThemeColors c;
    c.dark = t.dark;
    c.text = t.foreground.primary;
    c.surface = t.surface.canvas;
    c.accent = t.accent.solid;
    c.danger = t.status.danger.foreground;
    c.success = t.status.success.foreground;
    c.warning = t.status.warning.foreground;
    return c;
}

TerminalViewportView::TerminalViewportView(const widget_kit::theme::AppTheme& app_theme_,
    core::TerminalHandle term, std::shared_ptr<core::TerminalTransport> transport,
    ViewportServices services)
    : viewport(std::move(term), std::move(transport), std::move(services))
    , focus_handle(ui::FocusHandle::create())
    , app_theme(app_theme_)
    , theme(tab_theme_colors(app_theme_))
{
}

TerminalAnsiPalette TerminalViewportView::palette() const
{
    return tab_palette(theme_colors ? &*theme_colors : nullptr, theme);
}

namespace {

    /// The terminal family of the font preferences, ".SystemUIFont" as the system's own family.
    std::string terminal_font_family(ui::App& app)
    {
        namespace prefs = widget_kit::font_preferences;
        std::string family = prefs::current(app).terminal_font_family;
        if (family == prefs::SYSTEM_UI_FONT)
            family = prefs::collect_fontdb_system_font_catalog().system_ui_family;
        return family;
    }

} // namespace

TerminalLayoutSnapshot TerminalViewportView::terminal_layout_snapshot(ui::Window& window)
{
    const float rem = window.rem_size();
    if (layout_cache && layout_cache->rem_size == rem)
        return *layout_cache;
    const ui::TextStyle& style = window.text_style();
    TerminalLayoutSnapshot snap;
    snap.font = ui::Font { terminal_font_family(window.app()), terminal_font_fallbacks(), 400,
        false, { { "calt", 0 } } };
    snap.color = ui::to_hsla(palette().foreground());
    snap.rem_size = rem;
    const float font_size = terminal_font_size(style.font_size);
    const float m = window.text_system().advance(snap.font, font_size, U'm');
    snap.text = terminal_metrics(style.font_size, m);
    snap.grid = snap.text;
    layout_cache = snap;
    return snap;
}

void TerminalViewportView::discard_cached_text()
{
    layout_cache.reset();
    render_cache = {};
    viewport.discard_cached_text();
}

TerminalCanvasPaintState TerminalViewportView::build_terminal_canvas_paint_state(
    ui::Bounds ub, ui::Window& window)
{
    const Bounds bounds { ub.origin.x, ub.origin.y, ub.size.width, ub.size.height };
    const float scale = window.scale_factor();
    const TerminalLayoutSnapshot layout = terminal_layout_snapshot(window);
    const TerminalMetrics& grid = layout.grid;
    const GridSize size = terminal_grid_size(bounds.width, bounds.height, grid);

    viewport.resize_to(size);
    const bool focused = window.is_focused(focus_handle);
    viewport.update_focus(focused);
    viewport.update_blink(focused);
    if (!viewport.term)
        return {};

    // A canvas repainted alone leaves the scrollbar as it was: when the scrollback moved since
    // then, the window is drawn whole instead.
    if (!window.repainting_alone())
        scrollback_drawn_ = scrollback_now();
    else if (scrollback_now() != scrollback_drawn_)
        window.refresh();

    viewport.refresh_content();
    viewport.set_painted(bounds, grid);
    const core::TerminalContent& content = *viewport.content;

    // In the reverse-video screen mode the default text and background swap everywhere,
    // the background of the whole canvas included.
    const bool reverse_video = content.modes.reverse_video;
    const TerminalAnsiPalette colors = reverse_video ? palette().reversed() : palette();
    TerminalCanvasPaintState state;
    state.bounds = bounds;
    state.background = colors.background();
    state.cursor_color = colors.cursor();
    state.selection_color = selection_color(viewport.match_highlight, colors);

    const TerminalRenderCache::Key key { layout.text, size.rows, size.columns, reverse_video };
    if (render_cache.key != key) {
        render_cache.rows.clear();
        render_cache.key = key;
    }
    render_cache.rows.resize(size.rows);

    const bool partial = content.damage.has_value();
    auto& rows = render_cache.rows;
    RowSources sources(render_cache);
    const RowBuild build { colors, layout, window.text_system(), content.columns, size.columns };
    std::vector<TerminalBackgroundRect>& rects = render_cache.rects;
    rects.clear();
    state.lines.reserve(size.rows);
    for (uint16_t i = 0; i < size.rows; ++i) {
        const int32_t line = int32_t(i) - int32_t(content.display_offset);
        // The snapshot holds whole rows, row i at i * columns: no search for it.
        const bool whole_rows = content.cells.size() == content.columns * content.screen_lines
            && i < content.screen_lines && content.cells[size_t(i) * content.columns].line == line;
        auto cells = whole_rows
            ? std::span(content.cells).subspan(size_t(i) * content.columns, content.columns)
            : cells_of_line(content.cells, line);
        TerminalCachedRow& cached = rows[i];
        const bool undamaged = partial
            && !std::binary_search(content.damage->begin(), content.damage->end(), size_t(i));
        if (!(cached.shaped && undamaged))
            update_row(cached, sources, i, cells, build);
        state.lines.push_back({ cached.shaped,
            { snap(bounds.x, scale), snap(float(i) * grid.line_height + bounds.y, scale) },
            grid.line_height });
        for (auto r : cached.backgrounds) {
            r.line = i;
            rects.push_back(r);
        }
    }
    // One rectangle per run of a row, never joined across rows: a change in some rows then
    // leaves the others' rectangles as they were, and the frame repaints only those rows.
    state.backgrounds = background_bounds(rects, grid, { bounds.x, bounds.y }, scale);

    if (viewport.selection_start && viewport.selection_end)
        state.selection_rects = selection_bounds(*viewport.selection_start, *viewport.selection_end,
            content.display_offset, size, grid, { bounds.x, bounds.y }, scale);
    auto underlines = link_underlines(viewport.links, viewport.hovered_link, content.display_offset,
        size.rows, grid, { bounds.x, bounds.y }, scale, colors);
    state.backgrounds.insert(state.backgrounds.end(), underlines.begin(), underlines.end());

    auto& text_system = window.text_system();
    auto placed = place_terminal_cursor(viewport.cursor_visible, content.cursor_shape,
        content.cursor_column, content.cursor_line, content.display_offset, content.cursor_char,
        size, grid, { bounds.x, bounds.y }, scale,
        [&](char32_t c) { return text_system.advance(layout.font, layout.text.font_size, c); });
    if (placed) {
        state.cursor_bounds = placed->bounds;
        state.cursor_shape = placed->shape;
        state.ime_bounds = placed->ime_bounds;
    }
    return state;
}

std::pair<size_t, size_t> TerminalViewportView::scrollback_now() const
{
    const auto geo = grid_geometry(viewport.term);
    return geo ? std::pair { geo->history_lines, geo->display_offset }
               : std::pair<size_t, size_t> {};
}

void TerminalViewportView::redraw(ui::Context<TerminalViewportView>& cx)
{
    if (scrollback_now() == scrollback_drawn_)
        cx.app().repaint(cx.entity_id());
    else
        cx.notify();
}

void TerminalViewportView::paint(const TerminalCanvasPaintState& state, ui::Window& window) const
{
    auto quad = [&](const Bounds& b, ui::Rgba c) {
        ui::PaintQuad q;
        q.bounds = to_ui(b);
        q.background = ui::to_hsla(c);
        window.paint_quad(q);
    };
    // Everything of the grid under one clip of its own: when the output scrolls, the window
    // moves the grid's pixels and repaints only the rows that came in.
    window.push_content_mask(to_ui(state.bounds));
    quad(state.bounds, state.background);
    for (const auto& b : state.backgrounds)
        quad(b.bounds, b.color);
    for (const auto& b : state.selection_rects)
        quad(b, state.selection_color);
    for (const auto& line : state.lines)
        if (line.line)
            window.paint_grid_line(line.line, { line.origin.x, line.origin.y }, line.line_height);
    if (state.cursor_shape)
        for (const auto& r : cursor_shape_rects(*state.cursor_shape, state.cursor_bounds))
            quad(r, state.cursor_color);
    window.pop_content_mask();
}

namespace {

    using Self = TerminalViewportView;
    using SelfContext = ui::Context<TerminalViewportView>;

    Modifiers from_ui(const ui::Modifiers& m)
    {
        return { m.control, m.alt, m.shift, m.platform, m.function };
    }

    MouseButton from_ui(ui::MouseButton b)
    {
        switch (b) {
        case ui::MouseButton::Left:
            return MouseButton::Left;
        case ui::MouseButton::Middle:
            return MouseButton::Middle;
        case ui::MouseButton::Right:
            return MouseButton::Right;
        }
        return MouseButton::Left;
    }

    PointF from_ui(ui::Point p)
    {
        return { p.x, p.y };
    }

    ui::Task<void> blink_task(ui::WeakEntity<Self> me, ui::App& app, uint64_t epoch)
    {
        co_await ui::timer(CURSOR_BLINK_INTERVAL);
        me.update(app,
            [&](Self& v, SelfContext&) { v.viewport.blink_tick(epoch, app.dispatcher().now()); });
    }

    ui::Task<void> autoscroll_task(ui::WeakEntity<Self> me, ui::App& app, uint64_t generation)
    {
        for (;;) {
            co_await ui::timer(std::chrono::milliseconds(16));
            auto alive = me.update(
                app, [&](Self& v, SelfContext&) { return v.viewport.autoscroll_tick(generation); });
            if (!alive || !*alive)
                co_return;
        }
    }

    /// Runs f on the live view; a listener whose view is gone does nothing.
    template <class F> void with_view(const ui::WeakEntity<Self>& weak, ui::App& app, F&& f)
    {
        weak.update(app, [&](Self& v, SelfContext& cx) { f(v, cx); });
    }

} // namespace

void TerminalViewportView::bind_services(SelfContext& cx)
{
    if (services_bound_)
        return;
    services_bound_ = true;
    ui::App& app = cx.app();
    const ui::EntityId id = cx.entity_id();
    auto weak = cx.weak_entity();
    ViewportServices& s = viewport.services();
    s.redraw = [&app, id] { app.repaint(id); };
    s.schedule_blink = [&app, weak](uint64_t epoch) {
        ui::spawn_on(app.dispatcher(), blink_task, weak, std::ref(app), epoch).detach();
    };
    s.start_autoscroll = [&app, weak](uint64_t generation) {
        ui::spawn_on(app.dispatcher(), autoscroll_task, weak, std::ref(app), generation).detach();
    };
    // A paste's answer comes later: it reaches the viewport only while this view lives.
    s.read_clipboard = [read = std::move(s.read_clipboard), &app, weak](
                           std::function<void(ClipboardPaste)> done) {
        read([&app, weak, done = std::move(done)](ClipboardPaste paste) {
            with_view(weak, app, [&](Self&, SelfContext&) { done(std::move(paste)); });
        });
    };
}

ui::AnyElement TerminalViewportView::render(
    ui::Window& window, ui::Context<TerminalViewportView>& cx)
{
    bind_services(cx);
    const float line_height = terminal_layout_snapshot(window).grid.line_height;
    auto weak = cx.weak_entity();
    auto canvas = ui::canvas(
        [weak](ui::Bounds b, ui::Window& w, ui::App& app) {
            // The selection tracker: a drag keeps being followed outside the view.
            w.on_mouse_event(
                [weak](const ui::MouseEvent& e, ui::DispatchPhase phase, ui::Window&, ui::App& a) {
                    if (phase != ui::DispatchPhase::Bubble)
                        return;
                    if (auto* move = std::get_if<ui::MouseMoveEvent>(&e)) {
                        with_view(weak, a, [&](Self& v, SelfContext&) {
                            v.viewport.window_mouse_move(from_ui(move->position),
                                move->pressed_button == ui::MouseButton::Left);
                        });
                    } else if (auto* up = std::get_if<ui::MouseUpEvent>(&e);
                               up && up->button == ui::MouseButton::Left) {
                        with_view(
                            weak, a, [&](Self& v, SelfContext&) { v.viewport.window_mouse_up(); });
                    }
                });
            auto view = weak.upgrade();
            if (!view)
                return TerminalCanvasPaintState {};
            return view->update(app,
                [&](Self& v, SelfContext&) { return v.build_terminal_canvas_paint_state(b, w); });
        },
        [weak](ui::Bounds, TerminalCanvasPaintState& state, ui::Window& w, ui::App& app) {
            auto view = weak.upgrade();
            if (!view)
                return;
            const Self& v = view->read(app);
            if (w.is_focused(v.focus_handle))
                w.handle_input(v.focus_handle,
                    std::make_unique<TerminalTextInputHandler>(
                        std::nullopt, v.viewport.term, v.viewport.transport));
            v.paint(state, w);
        });
    canvas.size_full();
    canvas.repaints_alone(cx.entity_id());

    auto root = ui::div().key_context("Terminal").track_focus(focus_handle).size_full();
    root.on_modifiers_changed(
        [weak](const ui::ModifiersChangedEvent& e, ui::Window& w, ui::App& app) {
            with_view(weak, app, [&](Self& v, SelfContext&) {
                v.viewport.update_hovered_link(from_ui(e.modifiers), from_ui(w.mouse_position()));
            });
        });
    for (auto button : { ui::MouseButton::Left, ui::MouseButton::Middle, ui::MouseButton::Right }) {
        root.on_mouse_down(
            button, [weak](const ui::MouseDownEvent& e, ui::Window& w, ui::App& app) {
                with_view(weak, app, [&](Self& v, SelfContext&) {
                    w.claim_focus(v.focus_handle);
                    // Input shows the cursor at once and keeps it steady for a moment.
                    v.viewport.cursor_visible = true;
                    v.viewport.blink_deadline = app.dispatcher().now() + CURSOR_STEADY_AFTER_INPUT;
                    // Enclosing elements leave a press the terminal took.
                    widget_kit::kit::set_claimed(app);
                    const int clicks = v.click_counter.press(
                        e.button, from_ui(e.position), app.dispatcher().now(), e.click_count);
                    if (v.viewport.mouse_down(
                            from_ui(e.button), from_ui(e.position), from_ui(e.modifiers), clicks))
                        app.stop_propagation();
                });
            });
        root.on_mouse_up(button, [weak](const ui::MouseUpEvent& e, ui::Window&, ui::App& app) {
            with_view(weak, app, [&](Self& v, SelfContext&) {
                if (v.viewport.mouse_up(
                        from_ui(e.button), from_ui(e.position), from_ui(e.modifiers)))
                    app.stop_propagation();
            });
        });
    }
    root.on_mouse_move([weak](const ui::MouseMoveEvent& e, ui::Window&, ui::App& app) {
        with_view(weak, app, [&](Self& v, SelfContext&) {
            v.viewport.mouse_move(from_ui(e.position), from_ui(e.modifiers));
        });
    });
    root.on_key_down([weak](const ui::KeyDownEvent& e, ui::Window&, ui::App& app) {
        with_view(weak, app, [&](Self& v, SelfContext&) {
            Keystroke key { from_ui(e.keystroke.modifiers), e.keystroke.key, e.keystroke.key_char };
            if (v.viewport.handle_key_down(key))
                app.stop_propagation();
        });
    });
    root.on_scroll_wheel([weak](const ui::ScrollWheelEvent& e, ui::Window& w, ui::App& app) {
        with_view(weak, app, [&](Self& v, SelfContext&) {
            const float lh = v.terminal_layout_snapshot(w).grid.line_height;
            if (v.viewport.wheel(e.pixel_delta(lh).y, from_ui(e.position), from_ui(e.modifiers)))
                app.stop_propagation();
        });
    });

    return ui::into_element(std::move(root).child(
        ui::div()
            .size_full()
            .relative()
            .child(ui::div().h_full().w_full().pr(SCROLLBAR_WIDTH).child(std::move(canvas)))
            .child(ui::div()
                       .id("terminal_scrollbar")
                       .absolute()
                       .top(0)
                       .right(0)
                       .bottom(0)
                       .w(SCROLLBAR_WIDTH)
                       .child(kit::Scrollbar { "scrollbar",
                           std::make_shared<KitScrollbarDriver>(
                               TerminalScrollbarDriver { viewport.term, line_height }),
                           kit::Axis::Vertical, {}, true }
                                  .render(app_theme)))));
}

} // namespace terminal::view
