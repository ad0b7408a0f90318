#pragma once

// A registration that ends when the Subscription is dropped.
// Threading: UI thread only.

#include <functional>
#include <utility>

namespace ui {

class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : cancel_(std::move(cancel))
    {
    }
    Subscription(Subscription&& o) noexcept
        : cancel_(std::exchange(o.cancel_, nullptr))
    {
    }
    Subscription& operator=(Subscription&& o) noexcept
    {
        if (this != &o) {
            reset();
            cancel_ = std::exchange(o.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    /// Keeps the registration for the App's lifetime.
    void detach() { cancel_ = nullptr; }
    void reset()
    {
        if (auto c = std::exchange(cancel_, nullptr))
            c();
    }

private:
    std::function<void()> cancel_;
};

} // namespace ui
