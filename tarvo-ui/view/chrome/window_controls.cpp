#include "tarvo-ui/view/chrome/window_controls.hpp"

#include "ui/qt_window.hpp"

#include <map>

namespace tarvo_ui::view::chrome {

namespace {

    class QtControls final : public WindowControls {
    public:
        explicit QtControls(ui::QtWindow* w)
            : w_(w)
        {
        }
        void start_move() override { w_->start_window_move(); }
        void minimize() override { w_->minimize_window(); }
        void toggle_maximize() override { w_->zoom_window(); }
        bool is_maximized() const override { return w_->is_maximized(); }
        void remove() override
        {
            // The close was already agreed to: the platform's close must not ask a second time.
            w_->window().on_should_close([](ui::Window&, ui::App&) { return true; });
            w_->request_close();
        }

    private:
        ui::QtWindow* w_;
    };

    std::map<const ui::Window*, std::shared_ptr<WindowControls>>& attached()
    {
        static std::map<const ui::Window*, std::shared_ptr<WindowControls>> map;
        return map;
    }

} // namespace

void attach_window_controls(ui::Window& window, std::shared_ptr<WindowControls> controls)
{
    if (controls)
        attached()[&window] = std::move(controls);
    else
        attached().erase(&window);
}

WindowControls* window_controls(ui::Window& window)
{
    if (auto it = attached().find(&window); it != attached().end())
        return it->second.get();
    for (ui::QtWindow* qt : ui::window_stack()) {
        if (&qt->window() == &window) {
            // Looked up afresh each time, so that a closed window is never reached through a stale
            // pointer.
            static std::unique_ptr<QtControls> found;
            found = std::make_unique<QtControls>(qt);
            return found.get();
        }
    }
    return nullptr;
}

} // namespace tarvo_ui::view::chrome
