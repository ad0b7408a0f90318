/*
 * Ties each dispatcher to a shared record whose mutex orders posts against teardown, and keeps one
 * current dispatcher per thread.
 */
#include "ui/executor.hpp"

namespace ui {

namespace {
    thread_local Dispatcher* current_dispatcher = nullptr;
}

Dispatcher::Dispatcher()
    : life_(std::make_shared<DispatcherLife>())
{
    life_->dispatcher = this;
}

Dispatcher::~Dispatcher()
{
    // Harmless repeat when a derived destructor has already retired.
    retire();
}

void Dispatcher::retire()
{
    std::lock_guard lock(life_->mutex);
    life_->dispatcher = nullptr;
}

bool DispatcherLife::post(std::function<void()> f)
{
    std::lock_guard lock(mutex);
    if (!dispatcher)
        return false;
    // Called with the mutex held, so retire() waits for it; the override must not re-enter
    // DispatcherLife::post.
    dispatcher->post(std::move(f));
    return true;
}

Dispatcher* Dispatcher::current()
{
    return current_dispatcher;
}
void Dispatcher::set_current(Dispatcher* d)
{
    current_dispatcher = d;
}

} // namespace ui
