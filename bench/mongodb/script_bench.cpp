// The start-up of one script run: a fresh runtime and context, the prelude, and print(1).
// Reports the median and the 95th percentile of 2000 runs (a stated limit: median <= 2 ms,
// p95 <= 5 ms; no peer engine is packaged to compare with).

#include "db/js/engine/engine.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

class NoHost : public tarvo_db_core::core::ScriptOperationHost {
public:
    tarvo_db_core::core::DbResult<tarvo_db_core::core::ScriptOperationResult> dispatch(
        const tarvo_db_core::core::ScriptOperation&) override
    {
        return tarvo_db_core::core::ScriptOperationResult {};
    }
};

} // namespace

int main()
{
    NoHost host;
    tarvo_db_js::engine::ScriptRunConfig config;
    config.script = "print(1)";
    std::vector<double> ms;
    for (int i = 0; i < 2100; ++i) {
        const auto t = std::chrono::steady_clock::now();
        auto r = tarvo_db_js::engine::run(config, host);
        const double took
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
                  .count();
        if (!r || r->output != "1") {
            std::fprintf(stderr, "the script run failed\n");
            return 1;
        }
        if (i >= 100) // the first runs warm the allocator and the caches
            ms.push_back(took);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("script start-up median: %.3f ms (limit 2 ms)\n", ms[ms.size() / 2]);
    std::printf("script start-up p95:    %.3f ms (limit 5 ms)\n", ms[ms.size() * 95 / 100]);
    return 0;
}
