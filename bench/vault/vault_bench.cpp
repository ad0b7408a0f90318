// A large vault (10,000 hosts, 1,000 keys, 5,000 snippets, 100,000 history rows) saved and
// opened whole. The save is measured beside its three unavoidable steps taken alone on the
// same image (serialise, zstd level 3, AES-256-GCM) and the file write with fsync and rename;
// the open beside the fixed key derivation. Before the benchmarks, the open is timed against
// what no open can skip (reading the file, Argon2id, AES-256-GCM, zstd), the two alternating
// for several rounds, and the ratio printed with its spread and the machine's load.

#include "bench/common/large_vault.hpp"

#include "tarvo-core/vault/crypto.hpp"
#include "tarvo-core/vault/migrate.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/sync.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace tv = tarvo_core::vault;

namespace {

// Creating the vault, opening it and deriving its key all take this one password; with another,
// the derived key would not decrypt the file.
constexpr const char* PASSWORD = "benchmark master password";

// Ends the whole program on a failed result, so no figure is reported for a vault that was not
// filled or saved.
void must(tv::Result<void> result)
{
    if (!result) {
        std::fprintf(stderr, "bench set-up failed: %s\n", result.error().message().c_str());
        std::abort();
    }
}

// The filled vault in a temporary directory of its own, shared by all the benchmarks through
// large(). It keeps both the file path, for the opens, and an unlocked vault, for the save and the
// single steps.
struct LargeVault {
    std::filesystem::path dir;
    std::filesystem::path path;
    tv::VaultPtr vault;

    LargeVault()
    {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char templ[] = "/tmp/torvane-vault-bench-XXXXXX";
        dir = ::mkdtemp(templ);
        path = dir / "profiles" / "large.torvane";
        auto created = tv::create(path, PASSWORD, "bench");
        if (!created)
            std::abort();
        must((*created)->write([](sqlite3* db) { return bench_vault::fill(db); }));
        // Lets go of the vault that was just filled before the same file is opened again.
        created->reset();
        // Reopen: after an unlock the image lives in SQLite's own contiguous buffer.
        auto opened = tv::open_inner(path, PASSWORD, "bench", true);
        if (!opened)
            std::abort();
        vault = *opened;
    }
    ~LargeVault() { std::filesystem::remove_all(dir); }
};

LargeVault& large()
{
    // Built on the first call, which main makes through print_open_ratio, so no benchmark's time
    // includes filling the vault. The directory is removed when the program exits normally.
    static LargeVault instance;
    return instance;
}

sqlite3* raw_db()
{
    // The benchmark is single-threaded; holding the connection outside the lock is fine here.
    return large().vault->conn->lock().value()->get();
}

void BM_Save(benchmark::State& state)
{
    auto& v = large();
    for (auto _ : state)
        must(v.vault->save());
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(v.path)) / 1e6;
}

void BM_Serialise(benchmark::State& state)
{
    sqlite3* db = raw_db();
    sqlite3_int64 size = 0;
    for (auto _ : state) {
        // With NOCOPY, SQLite returns its own buffer, or null when the database is not held in one
        // contiguous piece. Only the second call, without the flag, allocates a copy, and only
        // that copy may be freed here.
        unsigned char* image = sqlite3_serialize(db, "main", &size, SQLITE_SERIALIZE_NOCOPY);
        bool copied = image == nullptr;
        if (copied)
            image = sqlite3_serialize(db, "main", &size, 0);
        benchmark::DoNotOptimize(image);
        if (copied)
            sqlite3_free(image);
    }
    state.counters["image_MB"] = static_cast<double>(size) / 1e6;
}

// A view of SQLite's own buffer, not a copy: it is valid only while the connection stays open and
// the database is not changed. It relies on the reopening in LargeVault, because NOCOPY yields no
// pointer for a database in separate pages.
std::span<const std::uint8_t> image_span()
{
    sqlite3_int64 size = 0;
    unsigned char* image = sqlite3_serialize(raw_db(), "main", &size, SQLITE_SERIALIZE_NOCOPY);
    return { image, static_cast<std::size_t>(size) };
}

void BM_Compress(benchmark::State& state)
{
    // Taken once outside the loop, so that only the compression is timed.
    auto image = image_span();
    std::size_t out = 0;
    for (auto _ : state) {
        auto compressed = tv::compress(image);
        out = compressed->size();
        benchmark::DoNotOptimize(compressed);
    }
    state.counters["compressed_MB"] = static_cast<double>(out) / 1e6;
}

void BM_Encrypt(benchmark::State& state)
{
    // The input is compressed before the loop, so encryption is timed on the same kind of data
    // that a save encrypts, at its compressed size.
    auto compressed = tv::compress(image_span()).value();
    auto keys = large().vault->keys.lock().value();
    for (auto _ : state) {
        auto sealed = tv::encrypt_with_key(compressed.span(), keys->key.span());
        benchmark::DoNotOptimize(sealed);
    }
}

void BM_WriteSyncRename(benchmark::State& state)
{
    // As many bytes as the real vault file has, so the disk does the same amount of writing as in
    // a save.
    auto bytes = std::filesystem::file_size(large().path);
    std::vector<std::uint8_t> file(bytes, 0x5a);
    auto temp = large().dir / "alone.tmp";
    auto target = large().dir / "alone.torvane";
    for (auto _ : state) {
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::size_t done = 0;
        // A write may take fewer bytes than it was given. If 4 MB of 10 go out first, done moves
        // to 4 MB and the next call offers the remaining 6.
        while (done < file.size()) {
            ssize_t n = ::write(fd, file.data() + done, file.size() - done);
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        ::fsync(fd);
        ::close(fd);
        // The data is synced before the rename, so the target name never stands for a half-written
        // file after a crash. Both names are in one directory, which keeps the rename atomic, and
        // the sync of that directory makes the new name itself durable.
        std::filesystem::rename(temp, target);
        int dir = ::open(large().dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
    }
}

void BM_DeriveKey(benchmark::State& state)
{
    // One salt serves all iterations; each of them still derives the key from the start.
    tv::Salt salt = tv::random_salt();
    for (auto _ : state) {
        auto key = tv::derive_key(PASSWORD, salt);
        benchmark::DoNotOptimize(key);
    }
}

void BM_Open(benchmark::State& state)
{
    auto& v = large();
    for (auto _ : state) {
        // Starts from the password, so each iteration pays for the key derivation too. The opened
        // vault is released at the end of the loop body, inside the measured time.
        auto opened = tv::open_inner(v.path, PASSWORD, "bench", false);
        if (!opened)
            std::abort();
        benchmark::DoNotOptimize(opened);
    }
}

/// The whole file in one read of its size, as fast as a file can be read.
std::vector<std::uint8_t> read_whole(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Fewer bytes than the file size means a failed or short read, and the timings after it would
    // be of a partial file.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size()))
        std::abort();
    return bytes;
}

/// The image inflated into memory that is not cleared first, as the open inflates it.
struct RawImage : tv::InflateTarget {
    std::unique_ptr<std::uint8_t[]> bytes;
    // Called for a buffer of size bytes whose first kept bytes must survive. The old buffer is
    // freed on the assignment, so pointers from an earlier call no longer hold.
    std::uint8_t* grow(std::size_t size, std::size_t kept) override
    {
        // Plain new leaves the bytes uninitialised, whereas std::make_unique would zero them and
        // add a pass over the whole image to the floor.
        std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[size]);
        // On a first call with nothing to keep, bytes is still null and the copy is skipped.
        if (kept > 0)
            std::memcpy(bigger.get(), bytes.get(), kept);
        bytes = std::move(bigger);
        return bytes.get();
    }
};

std::size_t inflate(std::span<const std::uint8_t> compressed)
{
    // The image is freed on return, so callers that time this function count the release as well.
    RawImage image;
    const std::size_t size = tv::decompress_into(compressed, image).value();
    benchmark::DoNotOptimize(image.bytes.get());
    return size;
}

/// The vault file opened as open_inner does, with the key already at hand.
tv::VaultPtr open_with_key(const std::filesystem::path& path, const tv::Keys& keys)
{
    auto file = read_whole(path);
    auto envelope = tv::parse_envelope(file).value();
    auto plain = tv::decrypt_with_key(envelope.body, envelope.nonce, keys.key.span()).value();
    auto conn = tv::load_compressed(plain.span()).value();
    // The connection has been loaded by now, so the decrypted bytes are dropped before the rest of
    // the open runs.
    plain.clear();
    // finish_open gets a Keys object of its own, which leaves the caller's keys usable for the
    // next iteration.
    auto opened
        = tv::finish_open(std::move(conn), tv::Keys { keys.key, keys.salt }, path, "bench", false);
    if (!opened)
        std::abort();
    return *opened;
}

// Everything an open does except the key derivation, with the key already at hand.
void BM_OpenBeyondKeyDerivation(benchmark::State& state)
{
    auto& v = large();
    tv::Keys keys;
    {
        // The inner block ends the hold on the vault's keys before the timed loop begins.
        auto held = v.vault->keys.lock().value();
        keys = tv::Keys { held->key, held->salt };
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(open_with_key(v.path, keys));
}

} // namespace

// Real time, because CPU time would leave out the waiting for the disk in a save. The minimum of
// two seconds gives slow steps more iterations to average.
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Serialise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Encrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteSyncRename)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DeriveKey)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OpenBeyondKeyDerivation)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

namespace {

double ms_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Takes its vector by value, so sorting leaves the caller's samples in round order. It needs at
// least one sample; nine give index 4, the true middle.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print_ratio(const char* what, const std::vector<double>& ratios)
{
    std::printf("  %-34s %.3f (%.3f .. %.3f)\n", what, median(ratios),
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()));
}

// The open and its floor, interleaved: the floor is what any open of this file must do. The
// same pair with the key at hand shows the open's own work without Argon2id's spread.
void print_open_ratio(int rounds)
{
    auto& v = large();
    tv::Keys keys;
    {
        auto held = v.vault->keys.lock().value();
        keys = tv::Keys { held->key, held->salt };
    }
    std::vector<double> open_ms, floor_ms, argon_ms, ratios, argon_ratios;
    std::vector<double> keyed_open_ms, keyed_floor_ms, keyed_ratios;
    // Floor and open run back to back in each round, so a slow spell of the machine tends to hit
    // both and mostly cancels in their ratio.
    for (int r = 0; r < rounds; ++r) {
        auto t = std::chrono::steady_clock::now();
        {
            // The buffers die with this block, before the clock is read, just as open_with_key
            // releases its own inside its time.
            auto file = read_whole(v.path);
            auto envelope = tv::parse_envelope(file).value();
            auto plain
                = tv::decrypt_with_key(envelope.body, envelope.nonce, keys.key.span()).value();
            benchmark::DoNotOptimize(inflate(plain.span()));
        }
        keyed_floor_ms.push_back(ms_since(t));
        t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(open_with_key(v.path, keys));
        keyed_open_ms.push_back(ms_since(t));
        // The two values of the same round: an open of 30 ms over a floor of 24 ms gives 1.25.
        keyed_ratios.push_back(keyed_open_ms.back() / keyed_floor_ms.back());
    }
    for (int r = 0; r < rounds; ++r) {
        auto t = std::chrono::steady_clock::now();
        {
            auto file = read_whole(v.path);
            auto envelope = tv::parse_envelope(file).value();
            // This file's own salt is needed here, since the derived key must decrypt the body.
            auto key = tv::derive_key(PASSWORD, envelope.salt).value();
            auto plain = tv::decrypt_with_key(envelope.body, envelope.nonce, key.span()).value();
            benchmark::DoNotOptimize(inflate(plain.span()));
        }
        floor_ms.push_back(ms_since(t));
        t = std::chrono::steady_clock::now();
        {
            // Nothing is decrypted with this key, so a random salt will do: the cost of Argon2id
            // is set by its parameters, not by the salt's value.
            auto key = tv::derive_key(PASSWORD, tv::random_salt()).value();
            benchmark::DoNotOptimize(key);
        }
        argon_ms.push_back(ms_since(t));
        t = std::chrono::steady_clock::now();
        {
            // The inner block releases the opened vault before the time is taken, so its teardown
            // counts as part of the open.
            auto opened = tv::open_inner(v.path, PASSWORD, "bench", false);
            if (!opened)
                std::abort();
            benchmark::DoNotOptimize(opened);
        }
        open_ms.push_back(ms_since(t));
        ratios.push_back(open_ms.back() / floor_ms.back());
        argon_ratios.push_back(open_ms.back() / argon_ms.back());
    }
    // Read after the rounds, so the averages include the load of the measurement itself. The zeros
    // are printed if the call fails.
    double load[3] = { 0, 0, 0 };
    (void)::getloadavg(load, 3);
    std::printf("vault open of a %.1f MB file, %d rounds alternating, load %.2f %.2f %.2f\n",
        static_cast<double>(std::filesystem::file_size(v.path)) / 1e6, rounds, load[0], load[1],
        load[2]);
    std::printf(
        "  peer: read + Argon2id + AES-256-GCM + zstd (no program can open it with less)\n");
    std::printf("  open_inner                       median %7.1f ms\n", median(open_ms));
    std::printf("  floor                            median %7.1f ms\n", median(floor_ms));
    std::printf("  Argon2id alone                   median %7.1f ms\n", median(argon_ms));
    std::printf("  open with the key at hand        median %7.1f ms\n", median(keyed_open_ms));
    std::printf("  floor with the key at hand       median %7.1f ms\n", median(keyed_floor_ms));
    print_ratio("ratio to floor", ratios);
    print_ratio("ratio to Argon2id", argon_ratios);
    print_ratio("ratio to floor, key at hand", keyed_ratios);
    // Pushes the figures out before the long benchmark run, even when stdout is a pipe and fully
    // buffered.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Runs before the arguments are parsed, so the ratio is printed whatever benchmark filter is
    // given. An odd number of rounds makes the median a true middle value.
    print_open_ratio(9);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
