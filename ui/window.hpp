#pragma once

// A window's frame pipeline: render the root view into elements, lay them out, prepaint
// (bounds, hitboxes, scroll, element state, deferred overlays) and paint into a Scene.
// The platform side (a QWindow, or the test harness) feeds it size, scale and mouse position
// and presents the scene. Threading: UI thread only.

#include "ui/app.hpp"
#include "ui/dispatch.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "ui/layout.hpp"
#include "ui/scene.hpp"
#include "ui/style.hpp"

#include <any>
#include <deque>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QImage;

namespace ui {

class AnyView;
class TextSystem;

enum class HitboxBehavior : std::uint8_t { Normal, BlockMouse, BlockMouseExceptScroll };

class Window;

/// What a canvas that repaints alone runs again (see Window::begin_retained): its prepaint, then
/// its paint.
class RetainedPainter {
public:
    virtual ~RetainedPainter() = default;
    virtual void repaint(Bounds b, Window& w, App& app) = 0;
};

struct Hitbox {
    std::uint32_t id = 0;
    Bounds bounds; // clipped by the content mask it was inserted under
    HitboxBehavior behavior = HitboxBehavior::Normal;
    /// Under the pointer in the last hit test (see Window::is_hovered).
    bool is_hovered(const Window& w) const;
};

class Window {
public:
    Window(App& app, Size viewport, float scale_factor = 1);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    App& app() { return app_; }
    void set_root(AnyView root);
    /// Renders, lays out, prepaints and paints one frame into the scene.
    void draw();
    /// Frees what draw() set aside (the last frame's element tree, the frame before's key and
    /// mouse tables and scene): the platform calls it once the frame is on screen, and the
    /// next draw() does if nothing did.
    void release_spent_frame();
    /// The last frame painted into an image of viewport × scale device pixels.
    QImage render_image(std::optional<Hsla> background = white()) const;
    /// Paints the last frame into an existing image (of viewport × scale pixels).
    void render_into(QImage& image, std::optional<Hsla> background = white()) const;
    /// Wall-clock time of the last draw(): building and laying out, then prepaint and paint.
    struct FrameTimings {
        std::chrono::nanoseconds build_and_layout { 0 }, prepaint_and_paint { 0 }, total { 0 };
    };
    FrameTimings last_timings() const { return timings_; }
    const Scene& scene() const { return scene_; }
    /// True when an entity this window drew was notified or repainted, hover changed or an
    /// animation runs.
    bool needs_redraw() const { return dirty_ || !repaint_.empty(); }
    void refresh() { invalidate(); }
    /// Marks the window for redraw once `d` has passed (tooltips, timers of elements).
    void refresh_after(Duration d);
    /// Called when the window becomes dirty outside a frame, so that the platform draws the next
    /// frame only when something asks for one (the window never polls). Not called from inside
    /// draw(): the platform looks at needs_redraw() and next_animation_frame() after each frame.
    void set_wake_handler(std::function<void()> f) { wake_ = std::move(f); }
    /// When the last frame asked for another (an animation runs): the time it wants it at.
    std::optional<Instant> next_animation_frame() const
    {
        return animation_ ? std::optional<Instant>(frame_started_ + animation_interval)
                          : std::nullopt;
    }
    /// Pacing of animation frames.
    static constexpr Duration animation_interval = std::chrono::milliseconds(16);
    /// Frames drawn: whole ones and those that repainted canvases alone.
    std::uint64_t frame_number() const { return frame_ + repaints_; }
    /// Tells windows apart: a frame number belongs to one window.
    std::uint64_t serial() const { return serial_; }
    /// What the scene shares with that of frame `frame` (a frame_number() of the last few):
    /// known when only canvases repainted alone since then, nothing when a whole frame came
    /// between or the frame is too old.
    std::optional<SceneShared> scene_shared_since(std::uint64_t frame) const;

    Size viewport_size() const { return viewport_; }
    void set_viewport_size(Size s) { viewport_ = s, invalidate(); }
    float scale_factor() const { return scale_; }
    /// Device pixels per logical pixel (HiDPI); images and icons rasterise at this scale.
    void set_scale_factor(float s)
    {
        if (s != scale_)
            scale_ = s, invalidate();
    }
    float rem_size() const { return rem_; }
    void set_rem_size(float px) { rem_ = px, invalidate(); }
    /// The smallest size (logical pixels) the platform window may take; zero: no minimum. The
    /// platform window follows it at its next frame.
    Size min_size() const { return min_size_; }
    void set_min_size(Size s)
    {
        if (s != min_size_)
            min_size_ = s, invalidate();
    }
    LayoutEngine& layout_engine() { return layout_; }
    TextSystem& text_system();

    // ----- inherited text style -----
    /// The current text style; the reference stays valid until the frame ends.
    const TextStyle& text_style() const { return *text_stack_.back(); }
    void push_text_style(const TextStyleRefinement& r);
    void pop_text_style() { text_stack_.pop_back(); }
    float line_height() const { return text_style().line_height_px(rem_); }

    // ----- element ids and keyed state -----
    void push_id(const ElementId& id);
    void pop_id();
    std::string global_id(const ElementId& id) const;
    /// The global id of the innermost element with an id being drawn; empty outside all.
    std::string_view id_path() const
    {
        return id_stack_.empty() ? std::string_view() : std::string_view(id_stack_.back());
    }
    /// State kept for as long as the element with this id is drawn in consecutive frames.
    template <class T> T& with_element_state(const ElementId& id)
    {
        std::string key = global_id(id);
        key += '\x1f';
        key += typeid(T).name();
        auto& slot = states_[key];
        slot.frame = frame_;
        if (!slot.value.has_value())
            slot.value = T {};
        return *std::any_cast<T>(&slot.value);
    }
    void record_bounds(const ElementId& id, Bounds b);
    /// Bounds in the last frame of the element with this id: a full path or its last segment.
    std::optional<Bounds> bounds_of(std::string_view id) const;

    // ----- clipping and opacity -----
    Bounds content_mask() const { return masks_.back(); }
    void push_content_mask(Bounds b) { masks_.push_back(b.intersect(masks_.back())); }
    void pop_content_mask() { masks_.pop_back(); }
    float opacity() const { return opacity_.back(); }
    void push_opacity(float o) { opacity_.push_back(opacity_.back() * o); }
    void pop_opacity() { opacity_.pop_back(); }

    // ----- hitboxes, hover and groups -----
    Hitbox insert_hitbox(Bounds b, HitboxBehavior behavior = HitboxBehavior::Normal);
    bool is_hovered(const Hitbox& h) const { return hovered_.contains(h.id); }
    Point mouse_position() const { return mouse_; }
    /// Moves the pointer; the window redraws when that changes what is hovered.
    void set_mouse_position(Point p);
    void push_group(const std::string& name, const Hitbox& h) { groups_.emplace_back(name, h); }
    void pop_group() { groups_.pop_back(); }
    const Hitbox* group_hitbox(std::string_view name) const;
    void set_cursor_style(CursorStyle c, const Hitbox& h);
    /// The cursor of the topmost hovered hitbox that set one.
    CursorStyle cursor_style() const;

    // ----- focus -----
    FocusHandle focus_handle() { return FocusHandle::create(); }
    /// Moves the focus; when it lands on another element, the scroll containers around that
    /// element bring it into view in the next frame (or in this one, called while rendering).
    void focus(const FocusHandle& h);
    void blur();
    bool is_focused(const FocusHandle& h) const { return h && focused_ == h.id(); }
    /// While true, scroll containers look for the focused element among their children.
    bool reveal_pending() const { return reveal_frames_ > 0 && focused_ != 0; }
    /// A scroll container found the focused element and brought it into view.
    void note_focus_revealed() { reveal_found_ = true; }
    /// The visitor that adds the tab stops of culled elements to this frame's tab order.
    TabStopVisitor& tab_stop_registrar();

    // ----- overlays -----
    /// Draws the element above the whole tree at `bounds`, after lower priorities.
    void defer_draw(AnyElement element, Bounds bounds, int priority);

    // ----- painting -----
    void paint_quad(const PaintQuad& q);
    void paint_shadows(Bounds b, Corners radii, std::span<const BoxShadow> shadows);
    void paint_shaped_line(const ShapedLine& line, Point origin, float line_height);
    void paint_wrapped_line(const WrappedLine& text, Point origin, float line_height);
    void paint_grid_line(std::shared_ptr<const GridLine> line, Point origin, float line_height);
    void paint_image(std::shared_ptr<const QImage> image, Bounds b, Corners radii = {},
        std::optional<float> rotation = std::nullopt);
    /// An SVG asset as a mask filled with `color`; missing or broken assets draw nothing.
    void paint_svg(
        std::string_view path, Bounds b, Hsla color, std::optional<float> rotation = std::nullopt);

    // ----- frames -----
    void request_animation_frame() { animation_ = true; }
    bool animation_requested() const { return animation_; }
    /// True when the only reason to draw again is an animation whose next frame is not due at
    /// `now`: a driver with its own clock (the tests') waits for that time as the platform does.
    bool awaits_animation_frame(Instant now) const
    {
        return only_animation_ && repaint_.empty() && now < frame_started_ + animation_interval;
    }
    void record_rendered_entity(EntityId id) { rendered_.insert(id); }
    bool rendered(EntityId id) const { return rendered_.contains(id); }

    // ----- canvases that repaint alone (ui/canvas.hpp) -----
    /// Starts the primitives of a canvas of `owner` that repaints alone: after
    /// App::repaint(owner), the next frame runs `painter` again at `b`, under the clip, opacity,
    /// text style and ids of now, and puts what it paints in place of what is painted from here
    /// to end_retained(); the rest of the last whole frame stays as it was.
    void begin_retained(EntityId owner, Bounds b, std::shared_ptr<RetainedPainter> painter);
    void end_retained();
    /// True while a frame repaints canvases alone. The listeners and the input handler they
    /// register then are dropped (the last whole frame's stay); a hitbox, cursor or overlay, or
    /// anything that marks the window for redraw, makes the frame a whole one instead.
    bool repainting_alone() const { return repainting_; }

    // ----- input dispatch (ui/dispatch.cpp) -----
    FrameDispatch& frame_dispatch() { return dispatch_; }
    /// A window-level mouse listener for this frame; it sees every event in both phases.
    void on_mouse_event(MouseListener f)
    {
        if (!repainting_)
            dispatch_.mouse_listeners.push_back(std::move(f));
    }
    template <class E, class F> void on_mouse_event(F f)
    {
        on_mouse_event(MouseListener(
            [f = std::move(f)](const MouseEvent& e, DispatchPhase ph, Window& w, App& app) {
                if (auto* ev = std::get_if<E>(&e))
                    f(*ev, ph, w, app);
            }));
    }
    void dispatch_mouse(MouseEvent e);
    /// Runs the key down through interceptors, listeners, bindings and text insertion; true when
    /// handled.
    bool dispatch_key_down(const Keystroke& k, bool held = false);
    void dispatch_modifiers_changed(Modifiers m);
    /// Dispatches an action along the focus path, then to the app's handlers; true when handled.
    bool dispatch_action(const Action& a);
    Modifiers modifiers() const { return modifiers_; }
    /// Registers the focused element's input handler for this frame.
    void handle_input(const FocusHandle& h, std::unique_ptr<InputHandler> handler);
    InputHandler* input_handler();
    FocusId focused_id() const { return focused_; }
    /// Whether the focused element clicks on Enter and Space (a focused button or checkbox).
    bool focused_is_pressable() const;
    /// Moves focus along the tab stops of the last frame (by tab index, then paint order),
    /// kept inside the focus trap that holds the focus or was painted last.
    void focus_next();
    void focus_prev();
    /// Left, Up, Right or Down without modifiers moves the focus within the choice that holds
    /// it (Div::choice); true when it did.
    bool step_in_choice(const Keystroke& k);
    /// Where Tab goes on from among `stops`: the focus, or the last stop it was on.
    FocusId tab_origin(const std::vector<FocusHandle>& stops) const;
    /// Focuses h unless a deeper element already took focus during this mouse down.
    void claim_focus(const FocusHandle& h);
    /// Forgets a press whose release will never come (the platform took the pointer for a move).
    void reset_pointer_press();
    /// Key contexts on the focus path, root first.
    std::vector<std::string> context_path() const;
    /// The row of the open menu the keyboard highlights (a global element id; empty: none). A
    /// row shows it with its hover style.
    const std::string& menu_highlight() const { return menu_highlight_; }
    void set_menu_highlight(std::string id)
    {
        if (id != menu_highlight_)
            menu_highlight_ = std::move(id), invalidate();
    }
    /// The focus ring of the focus scope being drawn (see Div::focus_scope); null outside one.
    const std::function<void(Style&)>* focus_ring() const
    {
        return focus_rings_.empty() ? nullptr : focus_rings_.back();
    }
    void push_focus_ring(const std::function<void(Style&)>* ring) { focus_rings_.push_back(ring); }
    void pop_focus_ring() { focus_rings_.pop_back(); }

    // ----- drag and drop (ui/dispatch.cpp) -----
    bool has_active_drag() const { return drag_.has_value(); }
    const ActiveDrag* active_drag() const { return drag_ ? &*drag_ : nullptr; }
    template <class T> const T* active_drag_payload() const
    {
        return drag_ && drag_->type == typeid(T) ? std::any_cast<T>(&drag_->payload) : nullptr;
    }
    /// Arms a drag that starts once the pointer moves past the drag threshold with the button held.
    void arm_drag(ActiveDrag d, Point press);
    void external_drag_enter(std::vector<std::filesystem::path> paths, Point p);
    void external_drag_move(Point p);
    void external_drop(Point p);
    void external_drag_leave();

    /// Asked before the platform closes the window; false keeps it open.
    void on_should_close(std::function<bool(Window&, App&)> f) { should_close_ = std::move(f); }
    bool should_close();

    static constexpr float drag_threshold = 3;
    static constexpr Duration double_click_interval = std::chrono::milliseconds(500);

private:
    struct Deferred {
        AnyElement element;
        Bounds bounds;
        int priority;
        const TextStyle* text;
        std::vector<std::string> ids;
        std::any state;
    };
    struct StateSlot {
        std::any value;
        std::uint64_t frame = 0;
    };
    void push(Primitive p);
    void invalidate()
    {
        dirty_ = true;
        only_animation_ = false;
        if (!in_frame_ && wake_)
            wake_();
    }
    bool culled(const Bounds& b) const { return !b.intersects(masks_.back()); }
    std::unordered_set<std::uint32_t> hit_test(Point p) const;
    void prepaint_drag_ghost(App& app);
    // Repaints the canvases asked for; false when a whole frame must be drawn instead.
    bool repaint_retained();
    bool retains(EntityId owner) const;
    void finish_drag();

    App& app_;
    Size viewport_;
    float scale_;
    float rem_ = 16;
    Size min_size_;
    std::unique_ptr<AnyView> root_;
    LayoutEngine layout_;
    Scene scene_;
    std::vector<const TextStyle*> text_stack_;
    // Every style pushed this frame, at stable addresses; the chunks are reused frame after frame.
    std::vector<std::unique_ptr<TextStyle[]>> style_chunks_;
    std::size_t styles_used_ = 0;
    static constexpr std::size_t style_chunk = 512;
    TextStyle& new_frame_style(const TextStyle& from);
    std::vector<std::string> id_stack_;
    std::vector<std::string> spare_ids_; // popped ids, whose room the next pushes reuse
    std::unordered_map<std::string, StateSlot> states_;
    std::unordered_map<std::string, Bounds> bounds_by_id_;
    // The last frame's entries of bounds_by_id_, refilled in place by the next frame.
    std::vector<std::unordered_map<std::string, Bounds>::node_type> spare_bounds_;
    void clear_bounds();
    std::vector<Bounds> masks_;
    std::vector<float> opacity_;
    std::vector<Hitbox> hitboxes_;
    std::vector<std::pair<std::uint32_t, CursorStyle>> cursors_;
    std::unordered_set<std::uint32_t> hovered_;
    std::vector<std::pair<std::string, Hitbox>> groups_;
    std::vector<Deferred> deferred_;
    std::unordered_set<EntityId> rendered_;
    // Rasterised icons by asset path, then by pixel size and colour: looked up from the path's
    // view without building a key text, as every icon of every frame is.
    struct SvgVariant {
        int width = 0, height = 0;
        Hsla color;
        std::shared_ptr<const QImage> image;
    };
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept
        {
            return std::hash<std::string_view> {}(s);
        }
    };
    std::unordered_map<std::string, std::vector<SvgVariant>, PathHash, std::equal_to<>> svg_cache_;
    std::size_t svg_variants_ = 0;
    Subscription notify_sub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Point mouse_ { -1e9f, -1e9f };
    FrameTimings timings_;
    Instant frame_started_ {};
    std::function<void()> wake_;
    FocusId focused_ = 0;
    // Frames left in which scroll containers look for a newly focused element, and whether
    // one found it in this frame.
    int reveal_frames_ = 0;
    bool reveal_found_ = false;
    // The focus moved since the last frame, whose key tables do not know the new element yet.
    bool focus_moved_ = false;
    // The last tab stop that had the focus: Tab goes on from it while the focus rests on
    // something that is no stop (a view's own handle after a popover closed).
    FocusId last_stop_ = 0;
    std::string menu_highlight_;
    std::vector<const std::function<void(Style&)>*> focus_rings_;
    // The focus traps (dialogs) of the last frame, in the order they opened: the focus each
    // gives back when it closes, and the foci the window had while it showed, which a closing
    // dialog leaves behind as nobody's choice.
    struct OpenTrap {
        FrameDispatch::TrapScope scope;
        FocusId before = 0;
        std::vector<FocusId> held;
    };
    std::vector<OpenTrap> open_traps_;
    FocusId frame_focus_ = 0; // the focus the last whole frame was drawn with
    void move_focus(FocusId id, bool tab_stop);
    /// After a whole frame: gives the focus back from the traps that closed, and notes those
    /// that opened.
    void follow_focus_traps();
    /// The keys of the menu on top of the last frame; true when it took the key.
    bool dispatch_menu_key(const Keystroke& k, App& app);
    std::unique_ptr<TabStopVisitor> registrar_;
    std::uint64_t frame_ = 0; // whole frames
    std::uint64_t serial_;
    // What each frame since a whole one shares with the frame before it: shared_[i] is frame
    // shared_from_ + i + 1 against frame shared_from_ + i, the last few.
    std::uint64_t shared_from_ = 0;
    std::vector<SceneShared> shared_;
    bool dirty_ = true;
    struct Retained {
        EntityId owner = 0;
        Bounds bounds;
        std::shared_ptr<RetainedPainter> painter;
        std::vector<Bounds> masks;
        std::vector<float> opacity;
        const TextStyle* text = nullptr;
        std::vector<std::string> ids;
        std::size_t first = 0, last = 0; // its primitives in the scene
    };
    std::vector<Retained> retained_;
    std::optional<std::size_t> open_retained_;
    std::unordered_set<EntityId> repaint_;
    Subscription repaint_sub_;
    std::uint64_t repaints_ = 0;
    bool repainting_ = false;
    bool repaint_failed_ = false;
    bool animation_ = false;
    // The last frame left the window dirty for its animation alone.
    bool only_animation_ = false;
    bool in_frame_ = false;

    FrameDispatch dispatch_;
    // A frame's element tree, set aside when it is painted, and the key and mouse tables and
    // scene of the frame before it, set aside when it starts; freed once the frame is on screen,
    // so that a key's frame does not wait for the last one's listeners and elements to be
    // destroyed. The tables and the scene keep their room for the frame after.
    struct SpentFrame {
        AnyElement root;
        std::vector<Deferred> overlays;
        FrameDispatch dispatch;
        Scene scene;
    } spent_;
    void free_spent_frame();
    std::optional<ActiveDrag> drag_, armed_drag_;
    Point armed_at_;
    std::optional<MouseButton> pressed_;
    Modifiers modifiers_;
    bool focus_claimed_ = false;
    struct LastDown {
        Instant at;
        Point position;
        MouseButton button = MouseButton::Left;
        int count = 0;
    } last_down_;
    std::function<bool(Window&, App&)> should_close_;
    std::unordered_set<std::string> pressed_clicks_;

public:
    /// Ids of clickable elements pressed and not yet released.
    std::unordered_set<std::string>& pressed_clicks() { return pressed_clicks_; }
};

inline bool Hitbox::is_hovered(const Window& w) const
{
    return w.is_hovered(*this);
}

} // namespace ui
