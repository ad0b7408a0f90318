#include "tarvo-ui/memory_release.hpp"

#include "tarvo-ui/blocking_jobs.hpp"
#include "ui/app.hpp"
#include "ui/task.hpp"

#include <chrono>
#include <cstdint>
#include <malloc.h>

namespace tarvo_ui {

namespace {

    // The latest request; an earlier wait that finds a later one leaves the release to it.
    std::uint64_t requests = 0;

    ui::Task<void> release_after_quiet(std::uint64_t request)
    {
        using namespace std::chrono_literals;
        for (auto wait : { 2s, 8s }) {
            co_await ui::timer(wait);
            if (request != requests)
                co_return;
            run_blocking_job([] { ::malloc_trim(0); });
        }
    }

} // namespace

void release_freed_memory_soon(ui::App& app)
{
    ui::spawn_on(app.dispatcher(), release_after_quiet, ++requests).detach();
}

} // namespace tarvo_ui
