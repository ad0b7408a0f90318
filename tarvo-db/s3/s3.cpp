/*
 * Resolves pane paths to a bucket and a key or prefix, lists one level of an object store page by
 * page, and downloads single objects. s3_list_level connects anew on each call, asks split_path
 * where the path points, and returns either the bucket list or the rows gathered by level_paged.
 * s3_open instead hands its connection to an S3Client, whose get resolves the path through locate.
 * A pinned bucket makes the whole path a key or prefix inside that bucket. Failures are returned
 * as text.
 */
#include "tarvo-db/s3/s3.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/sftp/local.hpp"
#include "tarvo-db/drivers/registry.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_db {

namespace core = tarvo_db_core::core;
using tarvo_base::fail;

namespace {

    constexpr const char* no_store = "This connection cannot list buckets";

    // The result is a view into the caller's text and must not outlive it. A path of slashes alone
    // becomes empty.
    std::string_view strip_leading_slashes(std::string_view s)
    {
        while (s.starts_with('/'))
            s.remove_prefix(1);
        return s;
    }

    // With the prefix "docs/", "docs/a.txt" becomes "a.txt"; a text that does not start with the
    // prefix comes back whole.
    std::string without_prefix(const std::string& text, const std::string& prefix)
    {
        return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
    }

} // namespace

namespace s3 {

    std::string pinned_bucket(const tarvo_core::model::Database& database)
    {
        return std::string(tarvo_base::text::trim_ascii(database.bucket));
    }

    std::string modified(const std::optional<core::DateTime>& time)
    {
        if (!time)
            return {};
        static const char* months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug",
            "Sep", "Oct", "Nov", "Dec" };
        // The clamp keeps the array index in range: a month of 0 reads as Jan, one of 13 as Dec.
        const auto month = std::clamp<int>(time->date.month, 1, 12);
        const auto secs = time->time.seconds;
        // The time is one count of seconds since midnight: 45296 gives 45296 / 3600 = 12 hours and
        // 754 % 60 = 34 minutes, shown as 12:34.
        return fmt::format(
            "{} {:02} {:02}:{:02}", months[month - 1], time->date.day, secs / 3600, secs / 60 % 60);
    }

    tarvo_base::Result<Listed, std::string> level_paged(core::ObjectStoreConnection& store,
        const std::string& bucket, const std::string& prefix, std::optional<std::size_t> cap)
    {
        // A page can carry both kinds, so they are gathered apart and joined after the last page;
        // otherwise folders of a later page would land behind objects of an earlier one.
        std::vector<S3Entry> folders, objects;
        std::optional<std::string> token;
        bool cut = false;
        std::size_t unreadable = 0;
        for (;;) {
            auto page = store.list_objects(bucket, prefix, token);
            // One failed page fails the whole level, and the rows already read are dropped.
            if (!page)
                return fail(page.error().text());
            unreadable += page->unreadable;
            for (const auto& p : page->common_prefixes)
                folders.push_back({ without_prefix(p, prefix), std::nullopt, "", "prefix", true });
            for (const auto& o : page->objects) {
                if (o.key == prefix)
                    continue; // the folder's own marker object
                objects.push_back({ without_prefix(o.key, prefix), o.size,
                    modified(o.last_modified), o.storage_class.value_or("STANDARD"), false });
            }
            if (!page->next_token)
                break;
            // Checked only after a further page is known to exist, so a level that ends exactly at
            // the cap is not marked as cut. Pages are kept whole: with a cap of 5000 and 4999
            // entries held, one more full page is still read.
            if (cap && folders.size() + objects.size() >= *cap) {
                cut = true;
                break;
            }
            token = page->next_token;
        }
        folders.insert(folders.end(), std::make_move_iterator(objects.begin()),
            std::make_move_iterator(objects.end()));
        return Listed { std::move(folders), cut, unreadable };
    }

    tarvo_base::Result<std::vector<S3Entry>, std::string> level(
        core::ObjectStoreConnection& store, const std::string& bucket, const std::string& prefix)
    {
        // The cut flag and the unreadable count are dropped here; a caller that must tell a
        // partial level from a full one needs level_paged.
        auto listed = TRY(level_paged(store, bucket, prefix, LEVEL_CAP));
        return std::move(listed.entries);
    }

    std::pair<std::string, std::string> split_path(
        const tarvo_core::model::Database& database, std::string_view path)
    {
        const std::string pinned = pinned_bucket(database);
        const auto stripped = strip_leading_slashes(path);
        if (!pinned.empty())
            return { pinned, std::string(stripped) };
        auto inner = stripped;
        while (inner.ends_with('/'))
            inner.remove_suffix(1);
        // An empty bucket is the signal on which s3_list_level shows the bucket list.
        if (inner.empty())
            return {};
        // "/photos/2024/" gives the bucket "photos" and the prefix "2024/", its closing slash
        // kept; "photos" alone gives an empty prefix, the top of that bucket.
        const auto slash = stripped.find('/');
        return { std::string(stripped.substr(0, slash)),
            slash == std::string_view::npos ? "" : std::string(stripped.substr(slash + 1)) };
    }

    tarvo_base::Result<S3Client, std::string> s3_open(const tarvo_core::model::Database& database)
    {
        auto opened = drivers::connect(database, std::nullopt);
        if (!opened)
            return fail(std::move(opened.error()));
        // Checked before the client is built, so a client returned from here has an object store.
        if (!opened->connection->object_store_api())
            return fail(std::string(no_store));
        return S3Client(database, std::move(opened->connection));
    }

    tarvo_base::Result<Listed, std::string> s3_list_level(
        const tarvo_core::model::Database& database, std::string_view path,
        std::shared_ptr<const std::atomic<bool>> stop)
    {
        auto opened = drivers::connect(database, std::nullopt);
        if (!opened)
            return fail(std::move(opened.error()));
        // The store belongs to the connection that `opened` holds, so `opened` has to stay alive
        // until the listing is done.
        auto* store = opened->connection->object_store_api();
        if (!store)
            return fail(std::string(no_store));
        // Set before the first request, so that it covers the bucket list as well as each page of
        // a level; the connecting above is not covered.
        if (stop)
            store->stop_requests_with(std::move(stop));
        auto [bucket, prefix] = split_path(database, path);
        if (!bucket.empty())
            return level_paged(*store, bucket, prefix, LEVEL_CAP);
        auto buckets = store->list_buckets();
        if (!buckets)
            return fail(buckets.error().text());
        Listed out;
        // The added slash makes a bucket row read like a folder, and split_path takes "photos/"
        // back as the bucket with an empty prefix.
        for (const auto& b : *buckets)
            out.entries.push_back(
                { b.name + "/", std::nullopt, modified(b.created), "bucket", true });
        return out;
    }

    tarvo_base::Result<std::vector<S3Entry>, std::string> s3_list(
        const tarvo_core::model::Database& database, std::string_view path)
    {
        auto listed = TRY(s3_list_level(database, path));
        return std::move(listed.entries);
    }

} // namespace s3

// Unlike split_path, a path without a bucket is an error here, since no object can be named by it.
// The key may still be empty, as for "photos" or for an empty path under a pinned bucket.
tarvo_base::Result<std::pair<std::string, std::string>, std::string> S3Client::locate(
    std::string_view path) const
{
    const auto stripped = strip_leading_slashes(path);
    const std::string pinned = s3::pinned_bucket(database_);
    if (!pinned.empty())
        return std::make_pair(pinned, std::string(stripped));
    const auto slash = stripped.find('/');
    std::string bucket(stripped.substr(0, slash));
    if (bucket.empty())
        return fail(std::string("Open a bucket first"));
    return std::make_pair(std::move(bucket),
        slash == std::string_view::npos ? std::string() : std::string(stripped.substr(slash + 1)));
}

tarvo_base::Result<std::uint64_t, std::string> S3Client::get(
    std::string_view path, const std::filesystem::path& local_file)
{
    auto [bucket, key] = TRY(locate(path));
    // A single object passes the same name rule and local path guard as the objects of a
    // folder download: an object name never becomes "..", and nothing is written into a
    // system or auto-run folder.
    if (!tarvo_core::sftp::local::is_safe_dir_entry_name(local_file.filename().string()))
        return fail(*tarvo_core::sftp::local::skipped_names_note(1));
    if (auto guarded = tarvo_core::sftp::local::guard_local_path(local_file.string(), true);
        !guarded)
        return fail(guarded.error().text());
    auto* store = conn_->object_store_api();
    if (!store)
        return fail(std::string(no_store));
    // Reached only after the local name and path have passed their checks, so a refused target
    // costs no request.
    auto written = store->download_object(bucket, key, local_file);
    if (!written)
        return fail(written.error().text());
    return *written;
}

} // namespace tarvo_db
