#include "ui/window.hpp"

#include "ui/assets.hpp"
#include "ui/grid_line.hpp"
#include "ui/text_system.hpp"
#include "ui/view.hpp"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace ui {

namespace {

    // The root of every frame: renders the view and records that this window drew it.
    class ViewElement final : public Element {
    public:
        explicit ViewElement(AnyView v)
            : view_(std::move(v))
        {
        }
        LayoutId request_layout(Window& w, App& app) override
        {
            w.record_rendered_entity(view_.entity_id());
            child_ = view_.render(w, app);
            return child_->request_layout(w, app);
        }
        std::any prepaint(Bounds b, Window& w, App& app) override
        {
            return child_->prepaint(b, w, app);
        }
        void paint(Bounds b, std::any& st, Window& w, App& app) override
        {
            child_->paint(b, st, w, app);
        }
        void visit_tab_stops(Bounds b, TabStopVisitor& v, Window& w, App& app) override
        {
            child_->visit_tab_stops(b, v, w, app);
        }

    private:
        AnyView view_;
        AnyElement child_;
    };

} // namespace

AnyElement into_element(AnyView view)
{
    return std::make_unique<ViewElement>(std::move(view));
}

FocusHandle FocusHandle::create()
{
    static FocusId next = 1;
    FocusHandle h;
    h.state_ = std::make_shared<State>();
    h.state_->id = next++;
    return h;
}

namespace {

    std::uint64_t next_window_serial()
    {
        static std::uint64_t next = 0;
        return ++next;
    }

    // Repaints alone remembered for scene_shared_since: a frame image is brought up to each
    // frame, so one or two are enough.
    constexpr std::size_t shared_frames = 8;

} // namespace

Window::Window(App& app, Size viewport, float scale_factor)
    : app_(app)
    , viewport_(viewport)
    , scale_(scale_factor)
    , serial_(next_window_serial())
{
    notify_sub_ = app.on_any_notify([this](EntityId id) {
        if (rendered_.contains(id))
            invalidate();
    });
    repaint_sub_ = app.on_any_repaint([this](EntityId id) {
        // Asked while a frame is drawn, it is shown by the next one, as a notify would be.
        if (in_frame_ || retains(id)) {
            if (repaint_.insert(id).second && !dirty_ && !in_frame_ && wake_)
                wake_();
        } else if (rendered_.contains(id)) {
            invalidate();
        }
    });
}

Window::~Window()
{
    *alive_ = false;
}

namespace {

    // Adds the stops of elements culled outside their clip to the frame's tab order, inside the
    // focus traps they sit in.
    class TabStopRegistrar final : public TabStopVisitor {
    public:
        TabStopRegistrar(FrameDispatch& d, const Window& w)
            : dispatch_(d)
            , window_(w)
        {
        }
        void visit(const FocusHandle& focus, Bounds) override { dispatch_.add_tab_stop(focus); }
        void enter_trap() override { dispatch_.push_trap(window_.id_path()); }
        void leave_trap() override { dispatch_.pop_trap(); }
        void enter_choice() override { dispatch_.push_choice(); }
        void leave_choice() override { dispatch_.pop_choice(); }

    private:
        FrameDispatch& dispatch_;
        const Window& window_;
    };

    // Frames in which a new focus is looked for: the one that follows the change, and one more
    // for an element that a page builds only once the focus moved.
    constexpr int reveal_frames = 2;

} // namespace

void Window::focus(const FocusHandle& h)
{
    move_focus(h.id(), h.tab_stop());
}

void Window::blur()
{
    focused_ = 0;
    // The input handler holds its element's state: it goes with the focus it served.
    dispatch_.input_handler.reset();
    invalidate();
}

void Window::move_focus(FocusId id, bool tab_stop)
{
    // The input handler holds its element's state (a text input and all its text): it goes
    // when the focus leaves that element, not when another input takes its place.
    if (id != dispatch_.input_focus)
        dispatch_.input_handler.reset();
    if (id != focused_) {
        reveal_frames_ = reveal_frames;
        focus_moved_ = true;
    }
    if (tab_stop)
        last_stop_ = id;
    focused_ = id;
    invalidate();
}

void Window::follow_focus_traps()
{
    const auto& now = dispatch_.trap_scopes;
    auto showing = [&](const OpenTrap& t) {
        return std::any_of(now.begin(), now.end(), [&](auto& s) { return s.same_trap(t.scope); });
    };
    auto held = [](const OpenTrap& t, FocusId id) {
        return std::find(t.held.begin(), t.held.end(), id) != t.held.end();
    };
    // A trap closed (a dialog answered, cancelled or dismissed), the newest first: the focus
    // goes back to where it was as the trap opened, unless it moved since to something else (a
    // field the answer focused, drawn now or about to be). Left behind are a focus the window
    // had while the trap showed, one on an element that has gone (the trap's own button), and
    // the root's, which gives the window's keys back to it without choosing an element. The
    // tables of the frame before are those set aside as this one started.
    const FocusId root = dispatch_.nodes.empty() ? 0 : dispatch_.nodes.front().focus;
    for (auto t = open_traps_.rbegin(); t != open_traps_.rend(); ++t) {
        if (showing(*t))
            continue;
        const bool gone = !dispatch_.painted(focused_) && spent_.dispatch.painted(focused_);
        const bool left = focused_ == 0 || focused_ == root || gone || held(*t, focused_);
        if (left && t->before != 0 && t->before != focused_ && dispatch_.painted(t->before)) {
            const bool stop = std::any_of(dispatch_.focusables.begin(), dispatch_.focusables.end(),
                [&](auto& s) { return s.focus.id() == t->before && s.focus.tab_stop(); });
            move_focus(t->before, stop);
        }
    }
    std::erase_if(open_traps_, [&](const OpenTrap& t) { return !showing(t); });
    for (const auto& s : now) {
        if (std::any_of(open_traps_.begin(), open_traps_.end(),
                [&](auto& t) { return t.scope.same_trap(s); }))
            continue;
        // The focus of the frame before, or, when that is gone (a picker closed as the dialog
        // opened), the one outside the dialog now.
        FocusId before = frame_focus_;
        if (!dispatch_.painted(before) && dispatch_.painted(focused_)
            && !dispatch_.inside(s, focused_))
            before = focused_;
        open_traps_.push_back({ s, before, {} });
    }
    // A dialog that had the focus keeps it while it shows: a focus that left it for what lies
    // behind (an element under its scrim, the root, nothing) goes back to the element in it
    // that had it last, so that the keys typed next are not lost behind the dialog. A focus in
    // another dialog that shows stays there.
    auto in_showing_trap = [&](FocusId id) {
        return std::any_of(
            now.begin(), now.end(), [&](auto& s) { return dispatch_.inside(s, id); });
    };
    if (!in_showing_trap(focused_))
        for (auto t = open_traps_.rbegin(); t != open_traps_.rend(); ++t) {
            const auto scope = std::find_if(
                now.begin(), now.end(), [&](auto& s) { return s.same_trap(t->scope); });
            const auto last = std::find_if(t->held.rbegin(), t->held.rend(),
                [&](FocusId id) { return scope != now.end() && dispatch_.inside(*scope, id); });
            if (last == t->held.rend())
                continue;
            const FocusId back = *last;
            const bool stop = std::any_of(dispatch_.focusables.begin(), dispatch_.focusables.end(),
                [&](auto& s) { return s.focus.id() == back && s.focus.tab_stop(); });
            move_focus(back, stop);
            break;
        }
    // Newest last, so that the hold above finds the element that had the focus last.
    for (auto& t : open_traps_)
        if (focused_ != 0) {
            std::erase(t.held, focused_);
            t.held.push_back(focused_);
        }
    frame_focus_ = focused_;
}

TabStopVisitor& Window::tab_stop_registrar()
{
    if (!registrar_)
        registrar_ = std::make_unique<TabStopRegistrar>(dispatch_, *this);
    return *registrar_;
}

void Window::refresh_after(Duration d)
{
    std::weak_ptr<bool> alive = alive_;
    app_.dispatcher().post_at(app_.now() + d, [alive, this] {
        if (auto a = alive.lock(); a && *a)
            invalidate();
    });
}

TextSystem& Window::text_system()
{
    return app_.text_system();
}

void Window::set_root(AnyView root)
{
    root_ = std::make_unique<AnyView>(std::move(root));
    invalidate();
}

TextStyle& Window::new_frame_style(const TextStyle& from)
{
    std::size_t chunk = styles_used_ / style_chunk, slot = styles_used_ % style_chunk;
    if (chunk == style_chunks_.size())
        style_chunks_.push_back(std::make_unique<TextStyle[]>(style_chunk));
    ++styles_used_;
    TextStyle& t = style_chunks_[chunk][slot];
    t = from;
    return t;
}

void Window::push_text_style(const TextStyleRefinement& r)
{
    TextStyle& t = new_frame_style(*text_stack_.back());
    r.apply_to(t, rem_);
    text_stack_.push_back(&t);
}

namespace {

    // "parent/id" built in one string: ids are pushed and looked up for every element that
    // has one, in each step of every frame.
    void join_id(std::string& s, const std::vector<std::string>& stack, const ElementId& id)
    {
        s.clear();
        if (!stack.empty()) {
            s.reserve(stack.back().size() + 1 + id.name.size() + 48 + id.segment.size());
            s += stack.back();
            s += '/';
        }
        id.append_to(s);
    }

    std::string joined_id(const std::vector<std::string>& stack, const ElementId& id)
    {
        std::string s;
        join_id(s, stack, id);
        return s;
    }

} // namespace

void Window::push_id(const ElementId& id)
{
    std::string s;
    if (!spare_ids_.empty()) {
        s = std::move(spare_ids_.back());
        spare_ids_.pop_back();
    }
    join_id(s, id_stack_, id);
    id_stack_.push_back(std::move(s));
}

void Window::pop_id()
{
    spare_ids_.push_back(std::move(id_stack_.back()));
    id_stack_.pop_back();
}

std::string Window::global_id(const ElementId& id) const
{
    return joined_id(id_stack_, id);
}

void Window::record_bounds(const ElementId& id, Bounds b)
{
    if (spare_bounds_.empty()) {
        bounds_by_id_[global_id(id)] = b;
        return;
    }
    auto node = std::move(spare_bounds_.back());
    spare_bounds_.pop_back();
    join_id(node.key(), id_stack_, id);
    node.mapped() = b;
    auto placed = bounds_by_id_.insert(std::move(node));
    if (!placed.inserted) {
        placed.position->second = b; // the same id drawn twice: the later one counts
        spare_bounds_.push_back(std::move(placed.node));
    }
}

void Window::clear_bounds()
{
    while (!bounds_by_id_.empty())
        spare_bounds_.push_back(bounds_by_id_.extract(bounds_by_id_.begin()));
}

std::optional<Bounds> Window::bounds_of(std::string_view id) const
{
    if (auto it = bounds_by_id_.find(std::string(id)); it != bounds_by_id_.end())
        return it->second;
    std::string suffix = "/" + std::string(id);
    for (auto& [path, b] : bounds_by_id_)
        if (path.ends_with(suffix))
            return b;
    return std::nullopt;
}

Hitbox Window::insert_hitbox(Bounds b, HitboxBehavior behavior)
{
    repaint_failed_ |= repainting_;
    Hitbox h { std::uint32_t(hitboxes_.size() + 1), b.intersect(masks_.back()), behavior };
    hitboxes_.push_back(h);
    return h;
}

std::unordered_set<std::uint32_t> Window::hit_test(Point p) const
{
    std::unordered_set<std::uint32_t> out;
    for (auto it = hitboxes_.rbegin(); it != hitboxes_.rend(); ++it) {
        if (!it->bounds.contains(p))
            continue;
        out.insert(it->id);
        if (it->behavior != HitboxBehavior::Normal)
            break;
    }
    return out;
}

void Window::set_mouse_position(Point p)
{
    mouse_ = p;
    auto now = hit_test(p);
    if (now != hovered_) {
        hovered_ = std::move(now);
        invalidate();
    }
}

const Hitbox* Window::group_hitbox(std::string_view name) const
{
    for (auto it = groups_.rbegin(); it != groups_.rend(); ++it)
        if (it->first == name)
            return &it->second;
    return nullptr;
}

void Window::set_cursor_style(CursorStyle c, const Hitbox& h)
{
    repaint_failed_ |= repainting_;
    cursors_.emplace_back(h.id, c);
}

CursorStyle Window::cursor_style() const
{
    for (auto it = cursors_.rbegin(); it != cursors_.rend(); ++it)
        if (hovered_.contains(it->first))
            return it->second;
    return CursorStyle::Arrow;
}

void Window::defer_draw(AnyElement element, Bounds bounds, int priority)
{
    repaint_failed_ |= repainting_;
    deferred_.push_back(
        { std::move(element), bounds, priority, text_stack_.back(), id_stack_, {} });
}

void Window::begin_retained(EntityId owner, Bounds b, std::shared_ptr<RetainedPainter> painter)
{
    // One inside another repaints with the outer one.
    if (open_retained_ || repainting_)
        return;
    open_retained_ = retained_.size();
    retained_.push_back({ owner, b, std::move(painter), masks_, opacity_, text_stack_.back(),
        id_stack_, scene_.primitives().size(), 0 });
}

bool Window::retains(EntityId owner) const
{
    return std::any_of(
        retained_.begin(), retained_.end(), [&](const Retained& r) { return r.owner == owner; });
}

void Window::end_retained()
{
    if (open_retained_)
        retained_[*std::exchange(open_retained_, std::nullopt)].last = scene_.primitives().size();
}

std::optional<SceneShared> Window::scene_shared_since(std::uint64_t frame) const
{
    const std::uint64_t now = frame_number();
    if (frame > now || frame < shared_from_ || frame_ == 0)
        return std::nullopt;
    SceneShared out { scene_.primitives().size(), 0 };
    for (std::size_t i = std::size_t(frame - shared_from_); i < shared_.size(); ++i) {
        out.head = std::min(out.head, shared_[i].head);
        out.tail = std::min(out.tail, shared_[i].tail);
    }
    return out;
}

bool Window::repaint_retained()
{
    const auto start = std::chrono::steady_clock::now();
    const std::unordered_set<EntityId> asked = std::move(repaint_);
    repaint_.clear();
    // An entity drawn here that has no canvas of its own to repaint redraws the window.
    for (EntityId id : asked)
        if (!retains(id) && rendered_.contains(id))
            return false;
    const bool done = app_.update([&](App& app) {
        in_frame_ = repainting_ = true;
        repaint_failed_ = false;
        const std::size_t styles = styles_used_;
        auto masks = masks_;
        auto opacity = opacity_;
        auto text = text_stack_;
        auto ids = id_stack_;
        std::ptrdiff_t shift = 0;
        // The primitives before the first canvas repainted and after the last one stay.
        SceneShared kept { scene_.primitives().size(), 0 };
        for (Retained& r : retained_) {
            r.first = std::size_t(std::ptrdiff_t(r.first) + shift);
            r.last = std::size_t(std::ptrdiff_t(r.last) + shift);
            if (!asked.contains(r.owner))
                continue;
            kept.head = std::min(kept.head, r.first);
            masks_ = r.masks;
            opacity_ = r.opacity;
            text_stack_.assign(1, r.text);
            id_stack_ = r.ids;
            const std::size_t from = scene_.primitives().size();
            r.painter->repaint(r.bounds, *this, app);
            const std::size_t n = scene_.replace_with_tail(r.first, r.last, from);
            shift += std::ptrdiff_t(n) - std::ptrdiff_t(r.last - r.first);
            r.last = r.first + n;
            kept.tail = scene_.primitives().size() - r.last;
        }
        styles_used_ = styles;
        masks_ = std::move(masks);
        opacity_ = std::move(opacity);
        text_stack_ = std::move(text);
        id_stack_ = std::move(ids);
        repainting_ = in_frame_ = false;
        // A canvas that saw a change beyond its own pixels marks the window for redraw.
        if (dirty_ || repaint_failed_)
            return false;
        if (shared_.size() == shared_frames) {
            shared_.erase(shared_.begin());
            ++shared_from_;
        }
        shared_.push_back(kept);
        return true;
    });
    if (done) {
        ++repaints_;
        const auto took = std::chrono::steady_clock::now() - start;
        timings_ = { {}, took, took };
    }
    return done;
}

void Window::free_spent_frame()
{
    spent_.overlays.clear();
    spent_.root.reset();
    spent_.dispatch.clear();
    spent_.scene.clear();
}

void Window::release_spent_frame()
{
    if (!spent_.root && spent_.overlays.empty() && spent_.dispatch.nodes.empty()
        && spent_.scene.primitives().empty())
        return;
    app_.update([&](App&) { free_spent_frame(); });
}

void Window::draw()
{
    if (!dirty_ && !repaint_.empty() && frame_ > 0 && repaint_retained())
        return;
    auto start = std::chrono::steady_clock::now();
    frame_started_ = app_.now();
    app_.update([&](App& app) {
        ++frame_;
        in_frame_ = true;
        free_spent_frame();
        shared_.clear();
        shared_from_ = frame_number();
        retained_.clear();
        open_retained_.reset();
        repaint_.clear();
        focus_moved_ = false;
        reveal_found_ = false;
        animation_ = false;
        layout_.clear();
        layout_.set_rem_size(rem_);
        std::swap(scene_, spent_.scene);
        hitboxes_.clear();
        cursors_.clear();
        rendered_.clear();
        clear_bounds();
        deferred_.clear();
        groups_.clear();
        std::swap(dispatch_, spent_.dispatch);
        id_stack_.clear();
        styles_used_ = 0;
        TextStyle& base = new_frame_style(TextStyle {});
        base.font_size = rem_;
        text_stack_.assign(1, &base);
        masks_.assign(1, Bounds { { 0, 0 }, viewport_ });
        opacity_.assign(1, 1.f);
        if (root_) {
            auto t0 = std::chrono::steady_clock::now();
            AnyElement root = into_element(*root_);
            LayoutId id = root->request_layout(*this, app);
            layout_.compute(id, viewport_);
            auto t1 = std::chrono::steady_clock::now();
            timings_.build_and_layout = t1 - t0;
            Bounds b = layout_.bounds(id);
            std::any st = root->prepaint(b, *this, app);
            prepaint_drag_ghost(app);
            // Overlays: each round prepaints what the last one deferred, lowest priority first.
            std::vector<Deferred> order;
            while (!deferred_.empty()) {
                std::vector<Deferred> round = std::move(deferred_);
                deferred_.clear();
                std::stable_sort(round.begin(), round.end(),
                    [](auto& a, auto& b2) { return a.priority < b2.priority; });
                for (auto& d : round) {
                    text_stack_.assign(1, d.text);
                    id_stack_ = d.ids;
                    masks_.assign(1, Bounds { { 0, 0 }, viewport_ });
                    d.state = d.element->prepaint(d.bounds, *this, app);
                    order.push_back(std::move(d));
                }
            }
            text_stack_.assign(1, &base);
            id_stack_.clear();
            root->paint(b, st, *this, app);
            for (auto& d : order) {
                text_stack_.assign(1, d.text);
                id_stack_ = d.ids;
                masks_.assign(1, Bounds { { 0, 0 }, viewport_ });
                d.element->paint(d.bounds, d.state, *this, app);
            }
            timings_.prepaint_and_paint = std::chrono::steady_clock::now() - t1;
            spent_.root = std::move(root);
            spent_.overlays = std::move(order);
        }
        follow_focus_traps();
        std::erase_if(states_, [&](auto& kv) { return kv.second.frame != frame_; });
        if (reveal_found_)
            reveal_frames_ = 0;
        else if (reveal_frames_ > 0)
            --reveal_frames_;
        auto hovered_now = hit_test(mouse_);
        // A focus moved while this frame was built shows in the next one.
        dirty_ = animation_ || focus_moved_ || hovered_now != hovered_;
        only_animation_ = animation_ && !focus_moved_ && hovered_now == hovered_;
        hovered_ = std::move(hovered_now);
        app.text_system().end_frame();
        in_frame_ = false;
    });
    timings_.total = std::chrono::steady_clock::now() - start;
}

QImage Window::render_image(std::optional<Hsla> background) const
{
    QImage img(int(std::ceil(viewport_.width * scale_)), int(std::ceil(viewport_.height * scale_)),
        QImage::Format_ARGB32_Premultiplied);
    render_into(img, background);
    return img;
}

void Window::render_into(QImage& img, std::optional<Hsla> background) const
{
    // Skip clearing when the first thing painted is an opaque square box over the whole window.
    bool covered = false;
    if (!scene_.primitives().empty()) {
        auto* q = std::get_if<PaintQuad>(&scene_.primitives().front().item);
        covered = q && q->radii.is_zero() && q->background && q->background->a >= 1
            && scene_.primitives().front().opacity >= 1 && q->bounds.left() <= 0
            && q->bounds.top() <= 0 && q->bounds.right() >= viewport_.width
            && q->bounds.bottom() >= viewport_.height;
    }
    if (!covered)
        img.fill(background ? to_qcolor(*background) : QColor(Qt::transparent));
    QPainter p(&img);
    p.scale(scale_, scale_);
    scene_.paint(p);
}

void Window::push(Primitive p)
{
    if (p.clip.size.width <= 0 || p.clip.size.height <= 0)
        return;
    scene_.push(std::move(p));
}

void Window::paint_quad(const PaintQuad& q)
{
    if (culled(q.bounds))
        return;
    push({ q, masks_.back(), opacity_.back() });
}

void Window::paint_shadows(Bounds b, Corners radii, std::span<const BoxShadow> shadows)
{
    for (auto& s : shadows) {
        Bounds reach { { b.left() + s.offset.x - s.spread - s.blur,
                           b.top() + s.offset.y - s.spread - s.blur },
            { b.size.width + 2 * (s.spread + s.blur), b.size.height + 2 * (s.spread + s.blur) } };
        if (culled(reach))
            continue;
        push({ PaintShadow { b, radii, s.offset, s.blur, s.spread, s.color }, masks_.back(),
            opacity_.back() });
    }
}

namespace {

    // The clip narrowed to the rows from `rows.first` to `rows.second`.
    Bounds between(const Bounds& clip, std::pair<float, float> rows)
    {
        return clip.intersect(
            { { clip.left(), rows.first }, { clip.size.width, rows.second - rows.first } });
    }

} // namespace

// Lines whose glyphs shaping moved are clipped to the rows they belong in; the rest keep the
// clip they share with their neighbours, and are drawn with them in one batch.
void Window::paint_shaped_line(const ShapedLine& line, Point origin, float line_height)
{
    if (culled({ origin, { line.width(), line_height } }))
        return;
    Bounds clip = masks_.back();
    if (line.glyphs_moved())
        clip = between(clip, line.glyph_rows(origin, line_height));
    push({ PaintText { origin, line_height, line }, clip, opacity_.back() });
}

void Window::paint_wrapped_line(const WrappedLine& text, Point origin, float line_height)
{
    if (culled({ origin, text.size(line_height) }))
        return;
    Bounds clip = masks_.back();
    const auto& rows = text.rows();
    if (std::any_of(
            rows.begin(), rows.end(), [](const WrappedRow& r) { return r.line.glyphs_moved(); })) {
        const Point last { origin.x, origin.y + float(rows.size() - 1) * line_height };
        clip = between(clip,
            { rows.front().line.glyph_rows(origin, line_height).first,
                rows.back().line.glyph_rows(last, line_height).second });
    }
    push({ PaintWrapped { origin, line_height, text }, clip, opacity_.back() });
}

void Window::paint_grid_line(std::shared_ptr<const GridLine> line, Point origin, float line_height)
{
    if (culled({ origin, { float(line->columns) * line->cell_width, line_height } }))
        return;
    push({ PaintGrid { origin, line_height, std::move(line) }, masks_.back(), opacity_.back() });
}

void Window::paint_image(
    std::shared_ptr<const QImage> image, Bounds b, Corners radii, std::optional<float> rotation)
{
    if (!image || culled(b))
        return;
    push({ PaintImage { b, radii, std::move(image), rotation }, masks_.back(), opacity_.back() });
}

void Window::paint_svg(std::string_view path, Bounds b, Hsla color, std::optional<float> rotation)
{
    if (culled(b) || b.size.width <= 0 || b.size.height <= 0)
        return;
    int pw = int(std::ceil(b.size.width * scale_)), ph = int(std::ceil(b.size.height * scale_));
    const std::shared_ptr<const QImage>* image = nullptr;
    if (auto found = svg_cache_.find(path); found != svg_cache_.end())
        for (const SvgVariant& v : found->second)
            if (v.width == pw && v.height == ph && v.color == color)
                image = &v.image;
    if (!image) {
        std::shared_ptr<const QImage> made;
        if (auto* assets = app_.assets()) {
            if (auto bytes = assets->load(path)) {
                QSvgRenderer renderer(QByteArray(bytes->data(), qsizetype(bytes->size())));
                if (renderer.isValid()) {
                    auto img
                        = std::make_shared<QImage>(pw, ph, QImage::Format_ARGB32_Premultiplied);
                    img->fill(Qt::transparent);
                    QPainter p(img.get());
                    p.setRenderHint(QPainter::Antialiasing);
                    renderer.render(&p, QRectF(0, 0, pw, ph));
                    // The icon is a mask: its alpha, in the text colour.
                    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                    p.fillRect(QRectF(0, 0, pw, ph), to_qcolor(color));
                    p.end();
                    made = std::move(img);
                }
            }
        }
        if (svg_variants_ > 2048) {
            svg_cache_.clear();
            svg_variants_ = 0;
        }
        auto found = svg_cache_.find(path);
        if (found == svg_cache_.end())
            found = svg_cache_.emplace(std::string(path), std::vector<SvgVariant> {}).first;
        if (found->second.size() >= 64) { // a colour in transition: keep the scan short
            svg_variants_ -= found->second.size();
            found->second.clear();
        }
        found->second.push_back({ pw, ph, color, std::move(made) });
        ++svg_variants_;
        image = &found->second.back().image;
    }
    if (*image)
        paint_image(*image, b, {}, rotation);
}

} // namespace ui
