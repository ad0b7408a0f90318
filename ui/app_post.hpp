#pragma once

// Work handed to the application's UI thread from another thread, such as a file written behind
// the window telling how it went: it runs there as an update, after what is already queued, and
// is dropped once the application is gone.
// Threading: made on the UI thread; called from any thread.

#include "ui/app.hpp"

#include <functional>
#include <memory>

namespace ui {

class AppPost {
public:
    explicit AppPost(App& app);

    /// Runs `f(app)` on the UI thread; nothing once the application is gone.
    void operator()(std::function<void(App&)> f) const;

private:
    std::shared_ptr<DispatcherLife> life_;
    std::weak_ptr<int> alive_;
    App* app_;
};

} // namespace ui
