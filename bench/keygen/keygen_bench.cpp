// A new key pair as the Keychain page makes it (generate_key, then encrypt_private_key when a
// passphrase is given) beside `ssh-keygen -q -t … -N … -f` writing the same kind of key, in the
// same run: Ed25519, ECDSA P-256 and RSA 3072, each with and without a passphrase. Repeated so
// that RSA's spread settles; the median and the spread are the figures to compare.

#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-state/keychain/keys.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace model = tarvo_core::model;
namespace fs = std::filesystem;

constexpr const char* PASSPHRASE = "benchmark passphrase";

struct Kind {
    model::KeyType type;
    const char* keygen_args;
};
constexpr Kind KINDS[] = {
    { model::KeyType::Ed25519, "-t ed25519" },
    { model::KeyType::Ecdsa, "-t ecdsa -b 256" },
    { model::KeyType::Rsa, "-t rsa -b 3072" },
};

void in_process(benchmark::State& state)
{
    const Kind& kind = KINDS[state.range(0)];
    const bool encrypted = state.range(1) != 0;
    for (auto _ : state) {
        auto pair = tarvo_core::ssh::keys::generate_key(kind.type, "bench");
        if (!pair) {
            state.SkipWithError(pair.error().c_str());
            return;
        }
        if (encrypted) {
            auto text = tarvo_state::keys::encrypt_private_key(pair->first, PASSPHRASE);
            if (!text) {
                state.SkipWithError(text.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(text->data());
        }
        benchmark::DoNotOptimize(pair->second.data());
    }
}

void ssh_keygen(benchmark::State& state)
{
    const Kind& kind = KINDS[state.range(0)];
    const bool encrypted = state.range(1) != 0;
    const auto dir = fs::temp_directory_path() / ("tvkeygen-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto file = dir / "key";
    const std::string command = std::string("ssh-keygen -q ") + kind.keygen_args + " -N '"
        + (encrypted ? PASSPHRASE : "") + "' -C bench -f " + file.string()
        + " </dev/null >/dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(file);
        fs::remove(file.string() + ".pub");
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ssh-keygen failed");
            break;
        }
    }
    fs::remove_all(dir);
}

void args(benchmark::internal::Benchmark* b)
{
    for (int kind = 0; kind < 3; ++kind)
        for (int encrypted = 0; encrypted < 2; ++encrypted)
            b->Args({ kind, encrypted });
    b->ArgNames({ "type", "passphrase" })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
}

} // namespace

// type: 0 Ed25519, 1 ECDSA P-256, 2 RSA 3072.
BENCHMARK(in_process)->Apply(args);
BENCHMARK(ssh_keygen)->Apply(args);

BENCHMARK_MAIN();
