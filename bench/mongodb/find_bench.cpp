// Reads 1,000,000 five-field documents into the grid through the session's chunked run
// (db.docs.find() in the console), beside a bare libmongoc loop that drains the same cursor
// with the same batch size in the same run. Reports both times (best of three), their ratio,
// and the grid's peak memory beside the documents' size as relaxed Extended JSON.
// Needs TEST_MONGO_PORT of scripts/test-servers; fills the database bench_mongodb once.

#include "db/mongodb/driver/bson.hpp"
#include "tarvo-db/ops/grid.hpp"
#include "tarvo-db/session.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace driver = tarvo_db_mongodb::driver;

// Has to stay a multiple of the batch size in fill, which inserts whole batches only, and within
// the int32 range of the field n.
constexpr std::int64_t document_count = 1'000'000;
constexpr const char* database = "bench_mongodb";

// The name needs its colon, as in "VmHWM:"; the value is in KiB, or -1 when no line starts with
// it.
long status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Drops the collection first, so a partial fill from an earlier run cannot add to the count. The
// drop's result is ignored because the collection may not exist yet.
void fill(mongoc_collection_t* c)
{
    mongoc_collection_drop(c, nullptr);
    constexpr int batch = 10'000;
    // One array of borrowed pointers, reused by every batch; the documents belong to docs below.
    // It comes from libbson's allocator and so goes back through bson_free.
    auto** items = static_cast<const bson_t**>(bson_malloc0(sizeof(bson_t*) * batch));
    for (std::int64_t start = 0; start < document_count; start += batch) {
        // Lives for one batch: the documents must outlast the insert that reads them through
        // items, and are freed before the next batch is built.
        std::vector<driver::BsonPtr> docs;
        for (std::int64_t i = start; i < start + batch; ++i) {
            // For i = 3 this gives n 3, score 0.75, active false and a date 3 ms after the base.
            // No _id is set, so libmongoc adds one, which then counts in the JSON size as well.
            docs.emplace_back(BCON_NEW("n", BCON_INT32(static_cast<std::int32_t>(i)), "name",
                BCON_UTF8("document name"), "score", BCON_DOUBLE(static_cast<double>(i) * 0.25),
                "active", BCON_BOOL(i % 2 == 0), "at", BCON_DATE_TIME(1700000000000 + i)));
            // The index is relative to the batch: with start 20,000, document 20,003 goes to slot
            // 3.
            items[i - start] = docs.back().get();
        }
        bson_error_t error;
        if (!mongoc_collection_insert_many(c, items, batch, nullptr, nullptr, &error)) {
            std::fprintf(stderr, "filling failed: %s\n", error.message);
            std::exit(1);
        }
    }
    bson_free(items);
}

// The peer: find with no options, the cursor drained document by document.
double bare_drain(mongoc_collection_t* c, std::uint64_t* json_bytes)
{
    const auto t = std::chrono::steady_clock::now();
    driver::BsonPtr filter(bson_new());
    driver::CursorPtr cursor(mongoc_collection_find_with_opts(c, filter.get(), nullptr, nullptr));
    const bson_t* doc = nullptr;
    std::int64_t n = 0;
    // doc is owned by the cursor and valid only until the next call.
    while (mongoc_cursor_next(cursor.get(), &doc)) {
        ++n;
        if (json_bytes) {
            std::size_t len = 0;
            char* text = bson_as_relaxed_extended_json(doc, &len);
            *json_bytes += len;
            bson_free(text);
        }
    }
    // mongoc_cursor_next returns false on an error as well as at the end, so the count is what
    // reveals a read that broke off.
    if (n != document_count) {
        std::fprintf(stderr, "the peer read %lld documents\n", static_cast<long long>(n));
        std::exit(1);
    }
    // The time is taken before the cursor and filter are destroyed, so their cleanup is not in it.
    return seconds_since(t);
}

} // namespace

int main()
{
    const char* port = std::getenv("TEST_MONGO_PORT");
    if (!port) {
        std::fprintf(stderr, "TEST_MONGO_PORT must be set (scripts/test-servers)\n");
        return 2;
    }
    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Mongo;
    saved.host = "127.0.0.1";
    saved.port = static_cast<std::uint16_t>(std::stoi(port));
    saved.database = database;
    saved.ssl = tarvo_core::model::DbSsl::Disable;
    auto session = tarvo_db::DbSession::open(saved);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    auto& s = **session;

    // libmongoc has to be initialised before the first client is made.
    driver::ensure_mongoc_initialised();
    // directConnection keeps the client on this one server, without discovering other members of a
    // replica set.
    const std::string uri = "mongodb://127.0.0.1:" + std::string(port) + "/?directConnection=true";
    driver::ClientPtr client(mongoc_client_new(uri.c_str()));
    // Declared after the client, so it is destroyed first, as libmongoc requires of a collection.
    driver::CollectionPtr docs(mongoc_client_get_collection(client.get(), database, "docs"));
    bson_error_t error;
    driver::BsonPtr all(bson_new());
    // A failed count gives -1 and so leads to fill too. Only the number is compared: after a
    // change to the documents built in fill, the old collection has to be dropped by hand or it
    // will be used again.
    if (mongoc_collection_count_documents(docs.get(), all.get(), nullptr, nullptr, nullptr, &error)
        != document_count)
        fill(docs.get());
    std::uint64_t json_bytes = 0;
    // An untimed pass for the JSON size, which also reads the whole collection once before the
    // rounds.
    bare_drain(docs.get(), &json_bytes);

    double peer = 1e9, ours = 1e9;
    long peak_kib = 0;
    for (int round = 0; round < 3; ++round) {
        peer = std::min(peer, bare_drain(docs.get(), nullptr));
        const long before = status_kib("VmRSS:");
        // Resets VmHWM to the current size, so that the peak read after the fetch belongs to this
        // round.
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto t = std::chrono::steady_clock::now();
        // Parsing the console text into a request counts towards the grid's time.
        auto request = s.request("db.docs.find()");
        auto fetched = tarvo_db::ops::fetch_grid(s.connection(), request);
        const double took = seconds_since(t);
        // A short result counts as a failure, since its time could not be set beside the peer's
        // full read.
        if (!fetched || fetched->first.row_count() != static_cast<std::size_t>(document_count)) {
            std::fprintf(stderr, "the grid read failed: %s\n",
                fetched ? "short" : fetched.error().text().c_str());
            return 1;
        }
        ours = std::min(ours, took);
        // Growth over the size before the read; the largest round is kept because later ones may
        // reuse memory that is still resident.
        peak_kib = std::max(peak_kib, status_kib("VmHWM:") - before);
    }
    const double json_mib = static_cast<double>(json_bytes) / (1024.0 * 1024.0);
    const double peak_mib = static_cast<double>(peak_kib) / 1024.0;
    std::printf("libmongoc cursor drain (peer):      %.3f s\n", peer);
    std::printf("find() into the grid (chunked):     %.3f s\n", ours);
    // Divides the best times of each side, which may come from different rounds.
    std::printf("ratio (target <= 1.2):              %.3f\n", ours / peer);
    std::printf("relaxed Extended JSON of the data:  %.1f MiB\n", json_mib);
    std::printf("peak memory of the grid read:       %.1f MiB (%.2f x the JSON, target <= 3)\n",
        peak_mib, peak_mib / json_mib);
    return 0;
}
