#include "ui/div.hpp"

#include "ui/overlay.hpp"
#include "ui/view.hpp"

#include <array>

namespace ui {

namespace {

struct TooltipState {
  std::optional<Instant> hovered_since;
  std::optional<AnyView> view;
  Point anchor;
};

}  // namespace

Div&& Div::tooltip(std::function<AnyView(Window&, App&)> build) {
  tooltip_ = std::make_shared<std::function<AnyView(Window&, App&)>>(std::move(build));
  return std::move(*this);
}

bool Div::needs_hitbox() const {
  return !id_.empty() || hover_ || group_ || style_.cursor_ || tooltip_ || focus_ || !group_hover_.empty();
}

LayoutId Div::request_layout(Window& w, App& app) {
  if (!id_.empty()) w.push_id(id_);
  bool text = !style_.text_style.empty();
  if (text) w.push_text_style(style_.text_style);
  std::array<LayoutId, 16> small;
  std::vector<LayoutId> big;
  if (children_.size() > small.size()) big.resize(children_.size());
  LayoutId* ids = big.empty() ? small.data() : big.data();
  for (std::size_t i = 0; i < children_.size(); ++i) {
    children_[i].layout = children_[i].element->request_layout(w, app);
    ids[i] = children_[i].layout;
  }
  if (text) w.pop_text_style();
  if (!id_.empty()) w.pop_id();
  layout_id_ = w.layout_engine().add_node(style_.layout, std::span<const LayoutId>(ids, children_.size()));
  return layout_id_;
}

std::any Div::prepaint(Bounds b, Window& w, App& app) {
  if (!id_.empty()) {
    w.record_bounds(id_, b);
    w.push_id(id_);
  }
  has_hitbox_ = needs_hitbox();
  if (has_hitbox_) hitbox_ = w.insert_hitbox(b);

  // Hover, group-hover and focus styles apply to paint properties of this frame.
  bool hovered = has_hitbox_ && w.is_hovered(hitbox_);
  bool focused = focus_ && w.is_focused(focus_);
  auto refine = [&](const std::function<void(Style&)>& f) {
    if (!refined_) refined_ = std::make_unique<Style>(style_);
    f(*refined_);
  };
  refined_.reset();
  if (hover_ && hovered) refine(hover_);
  for (auto& [name, f] : group_hover_)
    if (const Hitbox* g = w.group_hitbox(name); g && w.is_hovered(*g)) refine(f);
  if (focus_style_ && focused) refine(focus_style_);
  const Style& eff = refined_ ? *refined_ : style_;
  if (eff.cursor_ && has_hitbox_) w.set_cursor_style(*eff.cursor_, hitbox_);
  if (group_) w.push_group(*group_, hitbox_);
  if (tooltip_) prepaint_tooltip(w, app);

  bool clip = clips();
  if (clip) w.push_content_mask(b);
  Point scroll;
  const auto& ls = style_.layout;
  if (ls.overflow_x == Overflow::Scroll || ls.overflow_y == Overflow::Scroll) {
    Size content = w.layout_engine().content_size(layout_id_);
    if (!scroll_ && !id_.empty()) {
      auto& st = w.with_element_state<std::shared_ptr<ScrollHandle>>("scroll");
      if (!st) st = ScrollHandle::create();
      scroll_ = st;
    }
    if (scroll_) {
      scroll_->update_layout(b, content);
      scroll = scroll_->offset();
      if (ls.overflow_x != Overflow::Scroll) scroll.x = 0;
      if (ls.overflow_y != Overflow::Scroll) scroll.y = 0;
    }
  }
  std::vector<Bounds> child_bounds;
  if (on_children_prepainted_) child_bounds.reserve(children_.size());
  for (auto& c : children_) {
    Bounds rel = w.layout_engine().bounds(c.layout);
    c.bounds = {{b.origin.x + rel.origin.x - scroll.x, b.origin.y + rel.origin.y - scroll.y}, rel.size};
    c.visible = !clip || c.bounds.intersects(w.content_mask());
    if (c.visible) c.state = c.element->prepaint(c.bounds, w, app);
    if (on_children_prepainted_) child_bounds.push_back(c.bounds);
  }
  if (on_children_prepainted_) on_children_prepainted_(child_bounds, w, app);
  if (clip) w.pop_content_mask();
  if (group_) w.pop_group();
  if (!id_.empty()) w.pop_id();
  return {};
}

void Div::paint(Bounds b, std::any&, Window& w, App& app) {
  const Style& eff = refined_ ? *refined_ : style_;
  if (eff.opacity_ <= 0) return;  // invisible, but it keeps its place in the layout
  if (!id_.empty()) w.push_id(id_);
  bool fade = eff.opacity_ < 1;
  if (fade) w.push_opacity(eff.opacity_);
  if (!eff.shadows.empty()) w.paint_shadows(b, eff.radii, eff.shadows);
  const auto& bw = style_.layout.border;
  bool border = (bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0) && eff.border_color_;
  if (eff.background || border)
    w.paint_quad({b, eff.radii, eff.background, bw, eff.border_color_.value_or(transparent_black())});
  bool text = !eff.text_style.empty();
  if (text) w.push_text_style(eff.text_style);
  bool clip = clips();
  if (clip) w.push_content_mask(b);
  for (auto& c : children_)
    if (c.visible) c.element->paint(c.bounds, c.state, w, app);
  if (clip) w.pop_content_mask();
  if (text) w.pop_text_style();
  if (fade) w.pop_opacity();
  if (!id_.empty()) w.pop_id();
}

void Div::prepaint_tooltip(Window& w, App& app) {
  if (id_.empty()) return;  // tooltip state is keyed by the element's id
  auto& st = w.with_element_state<TooltipState>("tooltip");
  if (!w.is_hovered(hitbox_)) {
    st = TooltipState{};
    return;
  }
  Instant now = app.now();
  if (!st.hovered_since) {
    st.hovered_since = now;
    st.anchor = w.mouse_position();
    w.refresh_after(tooltip_delay);
    return;
  }
  if (now - *st.hovered_since < tooltip_delay) return;
  if (!st.view) st.view = (*tooltip_)(w, app);
  // Tooltips sit below the pointer, kept inside the window; they take no hover themselves.
  w.defer_draw(std::make_unique<Floating>(into_element(*st.view), Point{st.anchor.x, st.anchor.y + 20}), {}, 500);
}

}  // namespace ui
