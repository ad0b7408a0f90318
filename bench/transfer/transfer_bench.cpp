// The large vault of bench/vault (10,000 hosts, 1,000 keys, 5,000 snippets) as a transfer.
//
// Seal: what pack_file does beyond the key derivation (the bundle's JSON, zstd level 3,
// AES-256-GCM and the file layout) against `zstd -3 | openssl enc -aes-256-ctr` with a given key
// over the same JSON text, run in the same process's time. Both figures are printed; the ratio
// peer/ours is the counter `peer_over_ours`.
//
// Plan: the vault imported into a copy of itself under each answer.

#include "tarvo-core/vault/crypto.hpp"
#include "tarvo-core/vault/qr.hpp"
#include "tarvo-core/vault/transfer/merge.hpp"
#include "tarvo-core/vault/transfer/transfer.hpp"
#include "tarvo-state/app/app_state.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace vt = tarvo_core::vault::transfer;
namespace vm = tarvo_core::vault::merge;
namespace m = tarvo_core::model;
namespace tv = tarvo_core::vault;

namespace {

std::string base64ish(std::size_t len)
{
    static constexpr char alphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string raw(len, '\0');
    tv::random_bytes(std::span(reinterpret_cast<std::uint8_t*>(raw.data()), raw.size()));
    for (char& c : raw)
        c = alphabet[static_cast<unsigned char>(c) % 64];
    return raw;
}

const tarvo_state::app_state::VaultData& large_vault()
{
    static const tarvo_state::app_state::VaultData data = [] {
        tarvo_state::app_state::VaultData d;
        for (int i = 0; i < 1000; ++i) {
            m::SshKey k;
            k.id = m::KeyId::new_v4();
            k.name = "key-" + std::to_string(i);
            k.public_key = "ssh-ed25519 " + base64ish(68) + " user@host";
            k.private_key = "-----BEGIN OPENSSH PRIVATE KEY-----\n"
                + base64ish(i % 4 == 0 ? 3200 : 400) + "\n-----END OPENSSH PRIVATE KEY-----\n";
            d.ssh_keys.push_back(std::move(k));
        }
        for (int i = 0; i < 10000; ++i) {
            m::Host h;
            h.id = m::HostId::new_v4();
            h.name = "host-" + std::to_string(i) + "-" + base64ish(6);
            h.addr = "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".7";
            h.user = "deploy";
            h.auth.value = m::HostAuth::Password { std::nullopt, base64ish(20) };
            h.tags = i % 3 == 0 ? std::vector<std::string> { "prod", "web" }
                                : std::vector<std::string> { "staging" };
            h.env = { { "LANG", "C.UTF-8" } };
            h.position = i;
            d.hosts.push_back(std::move(h));
        }
        for (int i = 0; i < 5000; ++i) {
            m::Snippet s;
            s.id = m::SnippetId::new_v4();
            s.name = "snippet-" + std::to_string(i);
            s.script = "systemctl status app-" + std::to_string(i) + " && journalctl -n 50";
            d.snippets.push_back(std::move(s));
        }
        return d;
    }();
    return data;
}

vt::Bundle large_bundle()
{
    vt::Bundle b;
    b.exported_from = "bench";
    b.exported_at = 1766102400000;
    b.vaults.push_back({ "work", std::nullopt, vt::Transfer::from_data(large_vault()), {} });
    return b;
}

void BM_SealBeyondKeyDerivation(benchmark::State& state)
{
    vt::Bundle bundle = large_bundle();
    std::string json = vt::to_json(bundle);
    tarvo_base::SecretBytes key(tv::KEY_LEN);
    tv::random_bytes(key.span());
    double ours_total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // pack_file with the derivation taken out: JSON, compress, encrypt, frame.
        std::string text = vt::to_json(bundle);
        auto compressed = tv::compress(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        auto sealed = tv::encrypt_with_key(compressed->span(), key.span());
        auto blob = tv::write_vault_blob(tv::random_salt(), sealed->nonce, sealed->ciphertext);
        benchmark::DoNotOptimize(blob.data());
        ours_total
            += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double ours = ours_total / double(state.iterations());

    auto dir
        = std::filesystem::temp_directory_path() / ("transfer-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "bundle.json", std::ios::binary) << json;
    std::string command = "zstd -3 -q -c '" + (dir / "bundle.json").string()
        + "' | openssl enc -aes-256-ctr -K " + std::string(64, 'a') + " -iv " + std::string(32, 'b')
        + " > /dev/null";
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    double peer = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove_all(dir);
    if (rc != 0)
        state.SkipWithError("zstd or openssl failed");
    state.counters["json_bytes"] = double(json.size());
    state.counters["ours_ms"] = ours * 1000;
    state.counters["peer_ms"] = peer * 1000;
    state.counters["peer_over_ours"] = peer / ours;
}
void BM_BundleJson(benchmark::State& state)
{
    vt::Bundle bundle = large_bundle();
    for (auto _ : state) {
        std::string text = vt::to_json(bundle);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_BundleJson)->Unit(benchmark::kMillisecond);

void BM_CompressAndEncrypt(benchmark::State& state)
{
    std::string text = vt::to_json(large_bundle());
    tarvo_base::SecretBytes key(tv::KEY_LEN);
    tv::random_bytes(key.span());
    for (auto _ : state) {
        auto compressed = tv::compress(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        auto sealed = tv::encrypt_with_key(compressed->span(), key.span());
        benchmark::DoNotOptimize(sealed->ciphertext.data());
    }
}
BENCHMARK(BM_CompressAndEncrypt)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SealBeyondKeyDerivation)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlanIntoItself(benchmark::State& state)
{
    const auto& vault = large_vault();
    vt::Transfer transfer = vt::Transfer::from_data(vault);
    auto answer = vm::ConflictChoice(state.range(0));
    for (auto _ : state) {
        auto result = vm::plan(vault, transfer, answer);
        benchmark::DoNotOptimize(result.second.added);
    }
}
BENCHMARK(BM_PlanIntoItself)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Every phone frame of the large vault turned into a QR matrix, against Debian's `qrencode`
// (level L, one run per frame, text output to /dev/null) over the same frame texts. The frame
// count and the loop time at 160 ms a frame are counters.
void BM_EncodeAllFrames(benchmark::State& state)
{
    auto sealed = vt::pack_bundle(large_bundle(), tarvo_base::SecretString("123456"));
    if (!sealed) {
        state.SkipWithError("sealing failed");
        return;
    }
    std::vector<std::string> frames = vt::frames(*sealed);
    double ours_total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto codes = tarvo_core::vault::qr::encode_frames(frames);
        benchmark::DoNotOptimize(codes->data());
        ours_total
            += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double ours = ours_total / double(state.iterations());

    auto dir
        = std::filesystem::temp_directory_path() / ("transfer-qr-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream list(dir / "frames.txt");
        for (const auto& f : frames)
            list << f << "\n";
    }
    std::string command = "while IFS= read -r line; do qrencode -l L -t ASCII -o /dev/null "
                          "\"$line\" || exit 1; done < '"
        + (dir / "frames.txt").string() + "'";
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    double peer = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove_all(dir);
    if (rc != 0)
        state.SkipWithError("qrencode failed or is missing");
    state.counters["frames"] = double(frames.size());
    state.counters["loop_s"] = double(frames.size()) * 0.160;
    state.counters["ours_ms"] = ours * 1000;
    state.counters["peer_ms"] = peer * 1000;
    state.counters["peer_over_ours"] = peer / ours;
}
BENCHMARK(BM_EncodeAllFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
