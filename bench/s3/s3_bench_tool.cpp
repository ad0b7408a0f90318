// Our side of bench/s3/run.sh: one S3 operation through the driver, timed, with the growth
// of peak memory while it ran.
//   s3_bench_tool ENDPOINT mkbucket BUCKET
//   s3_bench_tool ENDPOINT fill BUCKET PREFIX COUNT     (16 threads of zero-byte objects)
//   s3_bench_tool ENDPOINT list BUCKET PREFIX           (pages of one level to the end)
//   s3_bench_tool ENDPOINT put BUCKET KEY FILE
//   s3_bench_tool ENDPOINT get BUCKET KEY FILE
//   s3_bench_tool ENDPOINT rm BUCKET PREFIX
//   s3_bench_tool - hash FILE                           (the SHA-256 pass a signed upload makes)
// Prints "seconds=S peak_growth_kib=K [count=N]".

#include "db/s3/driver/connection.hpp"
#include "db/s3/driver/s3_driver.hpp"
#include "tarvo-aws/encoding.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads the process's high-water mark from its VmHWM line: six characters skip the label, then
// stoull passes the blanks and stops before the unit, so "VmHWM:   12345 kB" gives 12345. Gives 0
// when no such line is found.
std::uint64_t peak_kib()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6));
    return 0;
}

// The 2 returned here becomes the exit status and keeps a wrong call apart from a failed
// operation, which exits with 1.
int usage()
{
    std::fprintf(stderr, "usage: s3_bench_tool ENDPOINT mkbucket|fill|list|put|get|hash ...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string endpoint = argv[1];
    const std::string op = argv[2];
    // Clock and memory baseline are taken before the connection is made, so connecting counts
    // towards both figures of each S3 operation.
    const auto start = std::chrono::steady_clock::now();
    const auto before = peak_kib();
    std::uint64_t count = 0;
    // Captures count by reference, so each operation has to set it before calling this. The
    // high-water mark does not fall while the tool runs, so the difference is the growth since the
    // start, and 0 if the operation stayed under the earlier peak.
    auto report = [&] {
        const double secs
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("seconds=%.3f peak_growth_kib=%llu count=%llu\n", secs,
            static_cast<unsigned long long>(peak_kib() - before),
            static_cast<unsigned long long>(count));
    };
    // Handled ahead of the connection because hashing needs no server; the endpoint argument is
    // not used here.
    if (op == "hash" && argc == 4) {
        std::ifstream in(argv[3], std::ios::binary);
        tarvo_aws::Sha256Stream sha;
        std::vector<char> buf(1 << 20);
        // A short last block makes read() fail yet leaves gcount() above 0, so the second test
        // keeps it. A file of 2.5 MiB goes round three times, with 1, 1 and 0.5 MiB, and the
        // fourth read gets nothing and ends the loop.
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
            sha.update({ buf.data(), static_cast<std::size_t>(in.gcount()) });
            count += static_cast<std::uint64_t>(in.gcount());
        }
        (void)sha.hex_final();
        report();
        return 0;
    }
    tarvo_db_s3::driver::S3ProfileConfig settings { "us-east-1", std::nullopt, "S3RVER", endpoint,
        true };
    tarvo_base::SecretString secret("S3RVER");
    auto conn = tarvo_db_s3::driver::connect_s3(settings, &secret);
    if (!conn) {
        std::fprintf(stderr, "%s\n", conn.error().text().c_str());
        return 1;
    }
    auto& store = *(*conn)->object_store_api();
    // Ends the process on an error, so the code after a check may dereference the result.
    auto check = [](const auto& r) {
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().text().c_str());
            std::exit(1);
        }
    };
    if (op == "mkbucket" && argc == 4) {
        check(store.create_bucket(argv[3], { "us-east-1", {}, false, false, false }));
    } else if (op == "fill" && argc == 6) {
        const std::string bucket = argv[3], prefix = argv[4];
        const int n = std::stoi(argv[5]);
        std::atomic<int> next { 0 };
        std::vector<std::thread> workers;
        for (int w = 0; w < 16; ++w)
            workers.emplace_back([&] {
                // The atomic post-increment hands each index to exactly one thread; a thread stops
                // at its first index of n or above.
                for (int i; (i = next++) < n;)
                    check(store.put_object(
                        bucket, prefix + std::to_string(1000000 + i), {}, std::nullopt));
            });
        for (auto& t : workers)
            t.join();
        count = static_cast<std::uint64_t>(n);
    } else if (op == "list" && argc == 5) {
        // Empty for the first page; afterwards it carries each page's next_token, and a page
        // without one ends the loop.
        std::optional<std::string> token;
        do {
            auto page = store.list_objects(argv[3], argv[4], token);
            check(page);
            count += page->objects.size() + page->common_prefixes.size();
            token = page->next_token;
        } while (token);
    } else if (op == "put" && argc == 6) {
        check(store.upload_object(argv[3], argv[4], argv[5], std::nullopt));
    } else if (op == "rm" && argc == 5) {
        auto n = store.delete_prefix(argv[3], argv[4]);
        check(n);
        count = *n;
    } else if (op == "get" && argc == 6) {
        auto n = store.download_object(argv[3], argv[4], argv[5]);
        check(n);
        count = *n;
    } else {
        return usage();
    }
    report();
    return 0;
}
