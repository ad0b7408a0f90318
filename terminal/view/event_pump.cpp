#include "terminal/view/event_pump.hpp"

#include <mutex>
#include <variant>

namespace terminal::view {

// Shared between the pump and the wake-up callbacks on feeding threads. `dispatcher` is
// cleared when the pump goes, under the lock, so no callback posts after that.
struct TerminalEventPump::Wake {
    std::mutex lock;
    ui::Dispatcher* dispatcher = nullptr;
    TerminalEventPump* pump = nullptr;
    bool pending = false;
    uint64_t posted = 0;
};

TerminalEventPump::TerminalEventPump(ui::App& app, ui::WeakEntity<TerminalViewportView> view,
    tarvo_base::Receiver<core::TerminalBackendEvent> events,
    std::shared_ptr<core::TerminalTransport> transport, TerminalEventHandlers handlers)
    : app_(app)
    , view_(std::move(view))
    , events_(std::move(events))
    , transport_(std::move(transport))
    , handlers_(std::move(handlers))
    , wake_(std::make_shared<Wake>())
{
    wake_->dispatcher = &app.dispatcher();
    wake_->pump = this;
    std::weak_ptr<Wake> weak = wake_;
    events_.set_on_send([weak] {
        auto wake = weak.lock();
        if (!wake)
            return;
        std::lock_guard guard(wake->lock);
        if (!wake->dispatcher || wake->pending)
            return;
        wake->pending = true;
        ++wake->posted;
        wake->dispatcher->post([weak] {
            auto w = weak.lock();
            if (!w)
                return;
            TerminalEventPump* pump = nullptr;
            {
                std::lock_guard g(w->lock);
                w->pending = false;
                pump = w->pump;
            }
            // The pump is destroyed on this thread only, so it is alive while set.
            if (pump)
                pump->drain();
        });
    });
}

TerminalEventPump::~TerminalEventPump()
{
    events_.set_on_send({});
    std::lock_guard guard(wake_->lock);
    wake_->dispatcher = nullptr;
    wake_->pump = nullptr;
}

uint64_t TerminalEventPump::drains_posted() const
{
    std::lock_guard guard(wake_->lock);
    return wake_->posted;
}

size_t TerminalEventPump::drain()
{
    size_t handled = 0;
    bool redraw = false;
    bool exited_now = false;
    while (auto event = events_.try_recv()) {
        ++handled;
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, core::WriteBack>) {
                    if (transport_)
                        transport_->write_answer(e.text, std::move(e.ticket));
                } else if constexpr (std::is_same_v<E, core::TitleChanged>) {
                    if (!e.text.empty() && handlers_.title_changed)
                        handlers_.title_changed(e.text);
                } else if constexpr (std::is_same_v<E, core::CopyRequest>) {
                    if (handlers_.copy_request)
                        handlers_.copy_request(e.text);
                } else if constexpr (std::is_same_v<E,
                                         core::Redraw> || std::is_same_v<E, core::BlinkChanged>) {
                    redraw = true;
                } else if constexpr (std::is_same_v<E, core::Exited>) {
                    exited_now = true;
                }
                // PasteRequest is never raised (clipboard access is copy-only); Bell and
                // ChildExited need nothing here.
            },
            *event);
    }
    if (redraw)
        view_.update(app_,
            [](TerminalViewportView& v, ui::Context<TerminalViewportView>& cx) { v.redraw(cx); });
    if (exited_now && !exited_) {
        exited_ = true;
        if (handlers_.exited)
            handlers_.exited();
    }
    return handled;
}

} // namespace terminal::view
