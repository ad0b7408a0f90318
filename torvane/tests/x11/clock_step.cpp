// Preloaded into the program under test: its wall clock steps forward by
// TORVANE_CLOCK_STEP_SECONDS once the file TORVANE_CLOCK_STEP_FILE exists, as when the clock of
// the machine is set while the program runs. The other clocks are left as they are.

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

ClockGettime real_clock_gettime()
{
    static std::atomic<ClockGettime> real { nullptr };
    ClockGettime f = real.load(std::memory_order_relaxed);
    if (!f) {
        f = reinterpret_cast<ClockGettime>(::dlsym(RTLD_NEXT, "clock_gettime"));
        real.store(f, std::memory_order_relaxed);
    }
    return f;
}

long step_seconds()
{
    // Read once: the program may change its environment later.
    static const char* const file = std::getenv("TORVANE_CLOCK_STEP_FILE");
    static const long seconds = [] {
        const char* text = std::getenv("TORVANE_CLOCK_STEP_SECONDS");
        return text ? std::atol(text) : 0L;
    }();
    struct stat st { };
    if (!file || seconds == 0 || ::stat(file, &st) != 0)
        return 0;
    return seconds;
}

} // namespace

extern "C" int clock_gettime(clockid_t id, timespec* ts)
{
    const int r = real_clock_gettime()(id, ts);
    if (r == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE))
        ts->tv_sec += step_seconds();
    return r;
}
