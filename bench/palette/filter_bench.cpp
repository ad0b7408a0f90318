// The palette's host filter for one key over 10,000 saved hosts and 200 recent ones: the hits
// and their ranking for each prefix of "host-12" typed. Three paths side by side in one run: the
// earliest filter (each host's texts lower-cased into new strings, the recent list searched per
// host), the filter that lower-cases each host into one buffer, and the search of the index the
// palette makes once per snapshot of the vault, ranking only the 8 hits it shows (its making
// timed apart). No other program has this filter; the figures are the paths beside each other.

#include "tarvo-base/text.hpp"
#include "tarvo-state/palette/palette.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace pal = tarvo_state::palette;
using tarvo_core::model::Host;
using tarvo_core::model::HostId;

struct Fixture {
    std::vector<Host> hosts;
    std::vector<const Host*> recent;
    Fixture()
    {
        for (int i = 0; i < 10'000; ++i) {
            Host h;
            h.id = HostId::new_v4();
            h.name = "Host-" + std::to_string(i);
            h.addr = "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".7";
            h.user = i % 3 ? "deploy" : "root";
            h.port = i % 5 ? 22 : 2222;
            h.tags = { "Rack-" + std::to_string(i % 40), i % 2 ? "web" : "db" };
            hosts.push_back(std::move(h));
        }
        for (int i = 0; i < 200; ++i)
            recent.push_back(&hosts[std::size_t(i) * 37 % hosts.size()]);
    }
};

const Fixture& fixture()
{
    static const Fixture f;
    return f;
}

/// The filter as it was: host_matches and the target through text::lower, per host.
std::vector<pal::HostHit> old_hits(
    const std::vector<Host>& hosts, std::string_view query, const std::vector<const Host*>& recent)
{
    namespace text = tarvo_base::text;
    std::vector<pal::HostHit> hits;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const Host& h = hosts[i];
        if (!tarvo_state::hosts::host_matches(h, query)
            && text::lower(pal::host_target(h)).find(query) == std::string::npos)
            continue;
        const auto name = text::lower(h.name);
        const std::uint64_t closeness = name.starts_with(query) ? 0
            : name.find(query) != std::string::npos             ? 1
                                                                : 2;
        std::uint64_t recency = std::numeric_limits<std::uint64_t>::max();
        for (std::size_t r = 0; r < recent.size(); ++r)
            if (recent[r]->id == h.id) {
                recency = r;
                break;
            }
        hits.push_back({ &h, { closeness, recency, i } });
    }
    std::sort(hits.begin(), hits.end(),
        [](const pal::HostHit& a, const pal::HostHit& b) { return a.key < b.key; });
    return hits;
}

template <class F> void typed(benchmark::State& state, F hits)
{
    const auto& f = fixture();
    const std::string word = "host-12";
    std::size_t found = 0;
    for (auto _ : state)
        for (std::size_t n = 0; n <= word.size(); ++n) {
            auto h = hits(f.hosts, std::string_view(word).substr(0, n), f.recent);
            found += h.size();
            benchmark::DoNotOptimize(h.data());
        }
    state.counters["keys"] = benchmark::Counter(
        double(state.iterations() * (word.size() + 1)), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(found);
}

} // namespace

int main(int argc, char** argv)
{
    // Three rounds, the paths alternating, so that the load of the machine falls on all alike.
    for (int round = 1; round <= 3; ++round) {
        const std::string r = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("HostFilterEarlier" + r).c_str(), [](benchmark::State& s) {
            typed(s, old_hits);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("HostFilter" + r).c_str(), [](benchmark::State& s) {
            typed(s, pal::host_hits);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("HostFilterIndexed" + r).c_str(), [](benchmark::State& s) {
            const pal::HostIndex index(fixture().hosts);
            typed(s,
                [&](const std::vector<Host>& hosts, std::string_view query,
                    const std::vector<const Host*>& recent) {
                    return index.hits(hosts, query, recent, 8);
                });
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("HostIndexMaking" + r).c_str(), [](benchmark::State& s) {
            for (auto _ : s) {
                pal::HostIndex index(fixture().hosts);
                benchmark::DoNotOptimize(&index);
            }
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
