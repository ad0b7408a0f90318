#include "tarvo-ui/view/key_router.hpp"

#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "ui/dispatch.hpp"
#include "ui/keystroke.hpp"

namespace tarvo_ui::view {

std::uint32_t zoom_in_step(std::uint32_t p)
{
    for (std::uint32_t preset : { 90U, 100U, 110U, 125U, 150U, 175U })
        if (p < preset)
            return preset;
    return 200;
}

std::uint32_t zoom_out_step(std::uint32_t p)
{
    for (std::uint32_t preset : { 175U, 150U, 125U, 110U, 100U })
        if (p > preset)
            return preset;
    return p >= 91 ? 90 : 80;
}

namespace {

    bool matches(const ui::Keystroke& pressed, const std::string& chord)
    {
        auto parsed = ui::Keystroke::parse(chord);
        return parsed && parsed->same_as(pressed);
    }

} // namespace

ui::Subscription install_keystroke_interceptor(ui::Context<TarvoView>& cx)
{
    auto weak = cx.weak_entity();
    return ui::intercept_keystrokes(
        cx, [weak](const ui::KeyDownEvent& e, ui::Window& w, ui::App& app) {
            auto strong = weak.upgrade();
            if (!strong || strong->read(app).window != &w)
                return;
            const ZoomChords chords
                = app.try_global<ZoomChords>() ? *app.try_global<ZoomChords>() : ZoomChords {};
            strong->update(app, [&](TarvoView& v, ui::Context<TarvoView>& vcx) {
                const ui::Keystroke& k = e.keystroke;
                if (k.key == "escape" && !k.modifiers.any()) {
                    if (v.dismiss_overlays(vcx))
                        app.stop_propagation();
                    return;
                }
                std::uint32_t p = scale::PERCENT;
                std::optional<std::uint32_t> wanted;
                if (matches(k, chords.zoom_in))
                    wanted = zoom_in_step(p);
                else if (matches(k, chords.zoom_out))
                    wanted = zoom_out_step(p);
                else if (matches(k, chords.zoom_reset))
                    wanted = 100;
                if (!wanted)
                    return;
                v.set_zoom(*wanted, w, vcx);
                app.stop_propagation();
            });
        });
}

} // namespace tarvo_ui::view
