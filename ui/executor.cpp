#include "ui/executor.hpp"

namespace ui {

namespace {
    thread_local Dispatcher* current_dispatcher = nullptr;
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
