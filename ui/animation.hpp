#pragma once

// with_animation(id, Animation, element, fn): fn(element, delta) rebuilds the element every frame
// with delta the eased progress 0..1 since the id was first drawn; a repeating animation starts
// over. While it runs the window asks for the next frame.
// Threading: UI thread only.

#include "ui/element.hpp"
#include "ui/executor.hpp"
#include "ui/window.hpp"

#include <cmath>
#include <functional>

namespace ui {

struct Animation {
    Duration duration = std::chrono::seconds(1);
    bool repeat = false;
    std::function<float(float)> easing = [](float t) { return t; };

    Animation&& repeating()
    {
        repeat = true;
        return std::move(*this);
    }
    Animation&& with_easing(std::function<float(float)> e)
    {
        easing = std::move(e);
        return std::move(*this);
    }
};

inline float ease_in_out(float t)
{
    return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.f) / 2;
}

/// Progress of an animation that started at `start`, after easing.
inline float animation_delta(const Animation& a, Instant start, Instant now)
{
    double d = std::chrono::duration<double>(a.duration).count();
    double t = d > 0 ? std::chrono::duration<double>(now - start).count() / d : 1;
    if (a.repeat)
        t = t - std::floor(t);
    return a.easing(float(std::clamp(t, 0.0, 1.0)));
}

template <class E> class AnimationElement final : public Element {
public:
    using Fn = std::function<E(E, float)>;
    AnimationElement(ElementId id, Animation a, E base, Fn fn)
        : id_(std::move(id))
        , animation_(std::move(a))
        , base_(std::move(base))
        , fn_(std::move(fn))
    {
    }

    LayoutId request_layout(Window& w, App& app) override
    {
        auto& start = w.with_element_state<std::optional<Instant>>(id_);
        Instant now = app.now();
        if (!start)
            start = now;
        float delta = animation_delta(animation_, *start, now);
        bool done = !animation_.repeat && now - *start >= animation_.duration;
        if (!done)
            w.request_animation_frame();
        child_ = std::make_unique<E>(fn_(std::move(base_), delta));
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
    ElementId id_;
    Animation animation_;
    E base_;
    Fn fn_;
    std::unique_ptr<E> child_;
};

template <class E, class F>
AnimationElement<std::decay_t<E>> with_animation(ElementId id, Animation a, E&& element, F&& fn)
{
    return AnimationElement<std::decay_t<E>>(
        std::move(id), std::move(a), std::forward<E>(element), std::forward<F>(fn));
}

} // namespace ui
