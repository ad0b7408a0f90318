#include "ui/app_post.hpp"

namespace ui {

namespace {

    /// Lives as long as the application: a post that finds it gone does nothing.
    struct AppAlive {
        std::shared_ptr<int> token = std::make_shared<int>(0);
    };

} // namespace

AppPost::AppPost(App& app)
    : life_(app.dispatcher().life())
    , alive_(app.default_global<AppAlive>().token)
    , app_(&app)
{
}

void AppPost::operator()(std::function<void(App&)> f) const
{
    if (alive_.expired())
        return;
    life_->post([alive = alive_, app = app_, f = std::move(f)] {
        if (alive.expired())
            return;
        app->update([&](App& a) { f(a); });
    });
}

} // namespace ui
