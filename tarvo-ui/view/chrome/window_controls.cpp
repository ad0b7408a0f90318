/*
 * Forwards the title strip's window operations to the Qt window that shows a given window, found
 * by searching the stack of open Qt windows.
 */
#include "tarvo-ui/view/chrome/window_controls.hpp"

#include "ui/qt_window.hpp"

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
        // The agreeing handler has to be installed before the close is requested, since it
        // replaces the one that would ask.
        void remove() override
        {
            // The close was already agreed to: the platform's close must not ask a second time.
            w_->window().on_should_close([](ui::Window&, ui::App&) { return true; });
            w_->request_close();
        }

    private:
        // Not owned.
        ui::QtWindow* w_;
    };

} // namespace

// Windows are matched by address, not by title or id.
std::shared_ptr<WindowControls> platform_controls(ui::Window& window)
{
    for (ui::QtWindow* qt : ui::window_stack())
        if (&qt->window() == &window)
            return std::make_shared<QtControls>(qt);
    return nullptr;
}

} // namespace tarvo_ui::view::chrome
