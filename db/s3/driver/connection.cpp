/*
 * Carries out bucket and object operations as S3 requests. An operation takes the current client,
 * fills an `S3Call`, sends it and reads the XML, headers or bytes that come back. Service failures
 * go through `format_service_error`, with a target that names the bucket or object, and then
 * `classify_query_error`; local file errors and broken bodies become plain messages. Operations
 * that list whole sets ask for page after page until no continuation is given.
 * `stop_requests_with` may replace the shared client at any time under `lock_`, while a running
 * operation keeps the one it took.
 */
#include "db/s3/driver/connection.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/s3/driver/responses.hpp"
#include "db/s3/driver/s3_driver.hpp"
#include "tarvo-aws/encoding.hpp"
#include "tarvo-aws/sigv4.hpp"
#include "tarvo-base/text.hpp"

#include <pugixml.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvo_db_s3::driver {

namespace {

    using error_formatter::classify_query_error;
    using error_formatter::S3ErrorFormatter;
    using error_formatter::S3ErrorTarget;
    using tarvo_base::http::Response;

    constexpr const char* log_tag = "[tarvo_db_s3::driver]";
    // S3 accepts at most 1000 keys in one DeleteObjects request.
    constexpr std::size_t delete_batch = 1000;

    // For errors that have no service answer behind them, such as local file trouble or refused
    // arguments.
    core::DbError plain_query_error(std::string message)
    {
        return core::DbError::query(core::FormattedError::create(std::move(message)));
    }

    // Takes the error number as an argument because clean-up calls such as close or remove may
    // change errno before the text is made.
    std::string os_text(int err)
    {
        return std::strerror(err);
    }

    // A failure of a 2xx answer's body after it had begun to arrive.
    bool body_broke(const S3Failure& f)
    {
        // A timeout with status 200 is a broken body; a failed connection has status 0 and is
        // reported as a request failure instead.
        return f.kind != S3Failure::Kind::Service && f.status >= 200 && f.status < 300;
    }

    std::string xml_text(const pugi::xml_document& doc)
    {
        std::ostringstream out;
        // Raw format adds no indentation. The result is hashed and sent as one string, so it must
        // not be serialized a second time in between.
        doc.save(out, "", pugi::format_raw);
        return out.str();
    }

    // XML 1.0 cannot carry most control characters, even escaped.
    bool xml_safe(std::string_view s)
    {
        // The bytes are read as unsigned: as signed values, the bytes of non-ASCII UTF-8 would be
        // negative and fail the test below 0x20.
        for (unsigned char c : s)
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
        return true;
    }

    // Prepares the call but not its body. The caller must send exactly the `xml` given here, since
    // Content-MD5 is computed from it.
    S3Call xml_call(
        std::string method, std::string bucket, std::string subresource, const std::string& xml)
    {
        S3Call c;
        c.method = std::move(method);
        c.bucket = std::move(bucket);
        // A subresource is a query name with an empty value, such as `delete` or `versioning`.
        if (!subresource.empty())
            c.query.emplace_back(std::move(subresource), "");
        c.headers.emplace_back("Content-Type", "application/xml");
        c.headers.emplace_back("Content-MD5", tarvo_aws::content_md5(xml));
        return c;
    }

    // A file descriptor closed when it goes.
    struct Fd {
        // -1 means that no file is held; the destructor then does nothing.
        int fd = -1;
        explicit Fd(int f)
            : fd(f)
        {
        }
        ~Fd()
        {
            if (fd >= 0)
                ::close(fd);
        }
        // A copy would close the same descriptor twice, and by then the number could belong to
        // another file.
        Fd(const Fd&) = delete;
        Fd& operator=(const Fd&) = delete;
        // Gives up ownership, so that the caller can close the file itself and look at the result.
        int release()
        {
            const int f = fd;
            fd = -1;
            return f;
        }
    };

    /// Up to `size` bytes of `fd` at `offset`; none (errno set) on a read error.
    std::optional<std::size_t> read_at(int fd, char* buffer, std::size_t size, std::uint64_t offset)
    {
        for (;;) {
            // pread leaves the file position alone, so hashing a file and then sending it both
            // start at byte 0 without a seek. A signal may interrupt it, in which case the read is
            // repeated.
            const auto n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            // May be less than `size`; 0 means the end of the file.
            return static_cast<std::size_t>(n);
        }
    }

    /// The SHA-256 of the first `length` bytes of `fd`, read in bounded chunks; the errno of a
    /// read that fails or of a file that turns out shorter.
    tarvo_base::Result<std::string, int> hash_file(int fd, std::uint64_t length)
    {
        tarvo_aws::Sha256Stream sha;
        std::vector<char> buffer(1 << 20);
        for (std::uint64_t done = 0; done < length;) {
            // The last read is cut to what is left: 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB,
            // so bytes added to the file after its length was taken are not hashed.
            const auto want
                = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
            const auto got = read_at(fd, buffer.data(), want, done);
            // Reading 0 bytes before `length` is reached means the file shrank. That sets no
            // errno, so EIO stands for it.
            if (!got || *got == 0)
                return tarvo_base::fail(got ? EIO : errno);
            sha.update({ buffer.data(), *got });
            done += *got;
        }
        return sha.hex_final();
    }

    bool write_all(int fd, std::string_view data)
    {
        // write may accept only part of the data. If it takes 60 of 100 bytes, the next turn
        // offers the other 40.
        while (!data.empty()) {
            const auto n = ::write(fd, data.data(), data.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write of 0 bytes sets no errno, and callers build their message from errno.
                if (n == 0)
                    errno = EIO;
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    std::uint64_t size_of(const std::optional<std::int64_t>& s)
    {
        // A missing or negative size counts as 0; a plain cast would turn -1 into a huge number.
        return s && *s > 0 ? static_cast<std::uint64_t>(*s) : 0;
    }

} // namespace

// Encodes the key piece by piece so that its slashes stay slashes. The key `a/b c/` is split into
// `a`, `b c` and an empty last piece, which keeps the trailing slash.
std::string copy_source(const std::string& bucket, const std::string& key)
{
    std::string out = bucket + "/";
    std::size_t start = 0;
    for (;;) {
        const auto slash = key.find('/', start);
        out += tarvo_aws::uri_encode(std::string_view(key).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

// The staging file lies in the target's own directory, so the later rename stays within one file
// system and replaces the target in a single step.
std::filesystem::path staging_path_for(const std::filesystem::path& target)
{
    // The process id keeps processes apart, and the counter keeps apart the downloads within one
    // process, even those for the same target.
    static std::atomic<std::uint64_t> counter { 0 };
    const std::string tail
        = ".tvpart-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    // A name that fits the file system must not fail for want of room for the staging marks:
    // its start is kept (cut before a UTF-8 character), the counter keeps such names apart.
    constexpr std::size_t name_max = 255;
    std::string name = target.filename().string();
    // A 250-byte name with the tail `.tvpart-1234-0` (14 bytes) and the leading dot would need 265
    // bytes, so the name is cut to 240.
    if (1 + name.size() + tail.size() > name_max) {
        std::size_t keep = name_max - 1 - tail.size();
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping back until `name[keep]`
        // starts one means that no character is cut in half.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
        name.resize(keep);
    }
    return target.parent_path() / ("." + name + tail);
}

core::DbResult<void> probe_connection(const S3Client& client, const S3ProfileConfig& settings)
{
    // An untouched `S3Call` is a GET without bucket or key, which asks for the bucket list. Only
    // success matters here; the body is not read.
    S3Call call;
    auto r = client.send(call);
    if (r)
        return {};
    return std::unexpected(error_formatter::classify_probe_error(
        S3ErrorFormatter::format_service_error(r.error(), settings, S3ErrorTarget::none())));
}

// --- Connection --------------------------------------------------------------------------

const tarvo_db_core::driver::DriverMetadata& S3Connection::metadata() const
{
    return s3_metadata();
}

core::DbResult<void> S3Connection::ping()
{
    auto client = current();
    // Goes through the current client, so a stop flag set on the connection applies to the probe
    // as well.
    return probe_connection(*client, settings_);
}

core::DbResult<core::QueryResult> S3Connection::execute(const core::QueryRequest&)
{
    return std::unexpected(core::DbError::not_supported(
        "S3 has no query language — browse buckets and objects through the object browser"));
}

core::DbResult<void> S3Connection::cancel()
{
    // Reports success whatever was running. An interrupted bucket or object listing returns the
    // cancelled error itself.
    stop_->cancel();
    return {};
}

std::shared_ptr<core::QueryCancelHandle> S3Connection::cancel_handle()
{
    return std::make_shared<tarvo_db_core::connection::RequestStopHandle>(stop_);
}

std::shared_ptr<const S3Client> S3Connection::current() const
{
    // The lock covers only the copying of the pointer. The caller's copy keeps its client alive
    // through a whole operation, and no request runs with the lock held.
    std::lock_guard lock(lock_);
    return client_;
}

void S3Connection::stop_requests_with(std::shared_ptr<const std::atomic<bool>> flag)
{
    // A client of its own watches the flag; the connection's settings and keys stay the same.
    auto next = base_->stopped_by(flag ? std::move(flag) : stop_->flag());
    // The new client is built before the lock is taken, so other threads wait only for the swap.
    std::lock_guard lock(lock_);
    client_ = std::move(next);
}

core::DbResult<tarvo_db_core::schema::DbSchemaInfo> S3Connection::schema()
{
    // An empty schema and not an error: there are no tables to report.
    return tarvo_db_core::schema::DbSchemaInfo {};
}

const tarvo_db_core::sql::SqlDialect& S3Connection::dialect() const
{
    return tarvo_db_core::sql::DefaultSqlDialect::instance();
}

// --- Listing -----------------------------------------------------------------------------

core::DbResult<std::vector<core::BucketInfo>> S3Connection::list_buckets()
{
    // Must live for the whole loop, because `stopped()` is asked after each failed request.
    const tarvo_db_core::connection::RequestStop::Statement statement(stop_);
    auto client = current();
    std::vector<core::BucketInfo> rows;
    std::optional<std::string> token;
    auto fail = [&](const S3Failure& f) {
        return std::unexpected(classify_query_error(
            S3ErrorFormatter::format_service_error(f, settings_, S3ErrorTarget::none())));
    };
    for (;;) {
        S3Call call;
        if (token)
            call.query.emplace_back("continuation-token", *token);
        auto r = client->send(call);
        // A stopped request comes back as an ordinary failure, so the stop is checked first;
        // otherwise a cancel would be shown as a network error.
        if (!r && statement.stopped())
            return std::unexpected(core::DbError::cancelled());
        if (!r)
            return fail(r.error());
        auto page = read_buckets(r->body);
        // A 2xx answer whose XML cannot be read is reported the same way as a failed request.
        if (!page)
            return fail(page.error());
        for (auto& b : page->buckets)
            rows.push_back(std::move(b));
        // No continuation token means this was the last page.
        if (!page->continuation)
            return rows;
        token = std::move(page->continuation);
    }
}

core::DbResult<core::ObjectListing> S3Connection::list_objects(const std::string& bucket,
    const std::string& prefix, const std::optional<std::string>& continuation)
{
    const tarvo_db_core::connection::RequestStop::Statement statement(stop_);
    auto client = current();
    auto fail = [&](const S3Failure& f) {
        return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
            f, settings_, S3ErrorTarget::of_bucket(bucket))));
    };
    S3Call call;
    call.bucket = bucket;
    // The delimiter makes S3 fold deeper keys together. With prefix `a/`, the keys `a/x` and
    // `a/b/y` give the object `a/x` and the common prefix `a/b/`.
    call.query = { { "list-type", "2" }, { "prefix", prefix }, { "delimiter", "/" } };
    if (continuation)
        call.query.emplace_back("continuation-token", *continuation);
    auto r = client->send(call);
    if (!r && statement.stopped())
        return std::unexpected(core::DbError::cancelled());
    if (!r)
        return fail(r.error());
    auto page = read_objects(r->body);
    if (!page)
        return fail(page.error());
    // Holds one page only; the caller passes `next_token` back as `continuation` to get the next
    // one.
    core::ObjectListing out;
    for (auto& o : page->contents) {
        if (o.key && *o.key == prefix)
            continue; // the folder's own marker object
        out.objects.push_back(
            { o.key.value_or(""), std::move(o.storage_class), size_of(o.size), o.last_modified });
    }
    out.common_prefixes = std::move(page->common_prefixes);
    out.next_token = std::move(page->next_token);
    out.unreadable = page->unreadable;
    return out;
}

core::DbResult<core::ObjectMetadata> S3Connection::head_object(
    const std::string& bucket, const std::string& key)
{
    auto client = current();
    S3Call call;
    // A HEAD answer has no body, so everything below is read from headers, and a failure is named
    // by its status alone.
    call.method = "HEAD";
    call.bucket = bucket;
    call.key = key;
    auto r = client->send(call);
    if (!r)
        return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
            r.error(), settings_, S3ErrorTarget::of_object(bucket, key))));
    core::ObjectMetadata m;
    m.key = key;
    if (auto* len = r->header("content-length")) {
        char* end = nullptr;
        // strtoll gives 0 for text without digits; together with the test below, an unusable
        // length becomes 0.
        const long long v = std::strtoll(len->c_str(), &end, 10);
        m.size = v > 0 ? static_cast<std::uint64_t>(v) : 0;
    }
    if (auto* lm = r->header("last-modified"))
        m.last_modified = parse_http_date(*lm);
    // A missing header stays absent, which keeps it distinct from one that is present but empty.
    auto opt = [&](const char* name) -> std::optional<std::string> {
        if (auto* v = r->header(name))
            return *v;
        return std::nullopt;
    };
    m.content_type = opt("content-type");
    m.etag = opt("etag");
    m.storage_class = opt("x-amz-storage-class");
    m.server_side_encryption = opt("x-amz-server-side-encryption");
    return m;
}

// --- Reads -------------------------------------------------------------------------------

core::DbResult<std::vector<std::uint8_t>> S3Connection::get_object(
    const std::string& bucket, const std::string& key)
{
    auto client = current();
    S3Call call;
    call.bucket = bucket;
    call.key = key;
    std::vector<std::uint8_t> bytes;
    // Collects the whole object in memory. If the transfer fails part-way, the bytes gathered so
    // far are dropped with the error.
    const tarvo_base::http::BodySink sink = [&](std::string_view chunk) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return true;
    };
    auto r = client->send(call, nullptr, &sink);
    if (!r) {
        // The request itself was accepted, so the message speaks of reading the body and not of
        // access to the object.
        if (body_broke(r.error()))
            return std::unexpected(
                plain_query_error("Failed to read S3 object body: " + r.error().text));
        return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
            r.error(), settings_, S3ErrorTarget::of_object(bucket, key))));
    }
    return bytes;
}

core::DbResult<std::vector<std::uint8_t>> S3Connection::get_object_range(
    const std::string& bucket, const std::string& key, std::uint64_t start, std::uint64_t end)
{
    // `end` is exclusive. An empty or reversed range needs no request, and past this point `end -
    // 1` cannot wrap below zero.
    if (start >= end)
        return std::vector<std::uint8_t> {};
    auto client = current();
    S3Call call;
    call.bucket = bucket;
    call.key = key;
    // HTTP ranges include their last byte: start 0 and end 100 ask for `bytes=0-99`, which is 100
    // bytes.
    call.headers.emplace_back(
        "Range", "bytes=" + std::to_string(start) + "-" + std::to_string(end - 1));
    std::vector<std::uint8_t> bytes;
    const tarvo_base::http::BodySink sink = [&](std::string_view chunk) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return true;
    };
    auto r = client->send(call, nullptr, &sink);
    if (!r) {
        const auto& f = r.error();
        // A start at or past the object's end is answered with status 416 and treated as an empty
        // read. It is recognised as an S3 error document, as a bare status and as an answer whose
        // body is not S3's.
        if ((f.kind == S3Failure::Kind::Service && (f.code == "InvalidRange" || f.status == 416))
            || (f.kind == S3Failure::Kind::Response && f.status == 416))
            return std::vector<std::uint8_t> {};
        if (body_broke(f))
            return std::unexpected(plain_query_error("Failed to read S3 object body: " + f.text));
        return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
            f, settings_, S3ErrorTarget::of_object(bucket, key))));
    }
    return bytes;
}

core::DbResult<std::uint64_t> S3Connection::download_object(
    const std::string& bucket, const std::string& key, const std::filesystem::path& local_file)
{
    // The object is written beside the target under a staging name and renamed over it
    // only when the whole body has arrived, so a failed download never destroys the file
    // that was there before.
    auto client = current();
    S3Call call;
    call.bucket = bucket;
    call.key = key;
    const auto staging = staging_path_for(local_file);
    // Closes the descriptor on a path that does not release it; it does not delete the staging
    // file.
    Fd out(-1);
    std::uint64_t total = 0;
    std::optional<std::string> local_error;
    // Opens the file when the first bytes arrive, so a request that S3 refuses creates nothing on
    // disk.
    auto open_staging = [&]() -> bool {
        if (out.fd >= 0)
            return true;
        // O_EXCL refuses a name that already exists, even a symbolic link, so no other file is
        // overwritten.
        out.fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out.fd < 0) {
            local_error = "Failed to create " + local_file.string() + ": " + os_text(errno);
            return false;
        }
        return true;
    };
    const tarvo_base::http::BodySink sink = [&](std::string_view chunk) {
        if (!open_staging())
            return false;
        if (!write_all(out.fd, chunk)) {
            // The reason is kept here because the failure that `send` returns tells only of a
            // broken transfer. The message names the target, which is the path the user knows.
            local_error = "Failed to write " + local_file.string() + ": " + os_text(errno);
            return false;
        }
        total += chunk.size();
        return true;
    };
    auto r = client->send(call, nullptr, &sink);
    // Removes the staging file only if it was opened here. The error_code form of `remove` does
    // not throw, so a failed clean-up cannot replace the real error.
    auto discard = [&] {
        if (out.fd >= 0) {
            ::close(out.release());
            std::error_code ec;
            std::filesystem::remove(staging, ec);
        }
    };
    if (!r) {
        discard();
        // A local error comes first, since the failed transfer is then only its consequence.
        if (local_error)
            return std::unexpected(plain_query_error(*local_error));
        if (body_broke(r.error()))
            return std::unexpected(
                plain_query_error("Failed to read S3 object body: " + r.error().text));
        return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
            r.error(), settings_, S3ErrorTarget::of_object(bucket, key))));
    }
    // No chunk arrives for an empty object, so the file has not been created yet; this leaves one
    // of zero length.
    if (!open_staging()) // an empty object
        return std::unexpected(plain_query_error(*local_error));
    // Some file systems report a failed write only at close, so the result is checked before the
    // target is replaced. Releasing first keeps the destructor from closing again.
    if (::close(out.release()) != 0) {
        // errno is saved because removing the staging file may change it.
        const int err = errno;
        std::error_code ec;
        std::filesystem::remove(staging, ec);
        return std::unexpected(
            plain_query_error("Failed to write " + local_file.string() + ": " + os_text(err)));
    }
    // rename replaces an existing file in one step, so a reader finds either the old content or
    // the complete new one.
    if (::rename(staging.c_str(), local_file.c_str()) != 0) {
        const int err = errno;
        std::error_code ec;
        std::filesystem::remove(staging, ec);
        return std::unexpected(
            plain_query_error("Failed to write " + local_file.string() + ": " + os_text(err)));
    }
    return total;
}

// --- Writes ------------------------------------------------------------------------------

core::DbResult<void> S3Connection::put_object(const std::string& bucket, const std::string& key,
    std::vector<std::uint8_t> body, const std::optional<std::string>& content_type)
{
    auto client = current();
    S3Call call;
    call.method = "PUT";
    call.bucket = bucket;
    call.key = key;
    if (content_type)
        call.headers.emplace_back("Content-Type", *content_type);
    // A view into `body`, which this function owns until it returns, after the blocking `send` has
    // finished.
    const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
    const auto payload = S3Body::of(bytes);
    auto r = client->send(call, &payload);
    if (!r)
        return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
            r.error(), settings_, S3ErrorTarget::of_object(bucket, key))));
    return {};
}

core::DbResult<void> S3Connection::upload_object(const std::string& bucket, const std::string& key,
    const std::filesystem::path& local_file, const std::optional<std::string>& content_type)
{
    auto client = current();
    auto refuse = [&](int err) {
        return std::unexpected(
            plain_query_error("Failed to stream " + local_file.string() + ": " + os_text(err)));
    };
    // The later checks ask the open descriptor and not the path, so they describe the very file
    // that is read, even if the path is replaced meanwhile.
    Fd in(::open(local_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return refuse(errno);
    struct stat st { };
    if (::fstat(in.fd, &st) != 0)
        return refuse(errno);
    // Opening a directory for reading can succeed, so it has to be refused here.
    if (S_ISDIR(st.st_mode))
        return refuse(EISDIR);
    // Pipes and devices have no fixed length to announce and cannot be read at an offset.
    if (!S_ISREG(st.st_mode))
        return refuse(EINVAL);
    // The length is fixed from here on: bytes added to the file later are not sent.
    const auto length = static_cast<std::uint64_t>(st.st_size);
    // One PutObject of the file's length, whatever its size, read from the file as it is sent.
    // The body is signed by its hash (a first pass over the file) unless it travels over TLS.
    // With its length declared, a request that breaks off stores nothing under the key.
    std::string payload_hash(tarvo_aws::unsigned_payload);
    if (!client->secure()) {
        auto hashed = hash_file(in.fd, length);
        if (!hashed)
            return refuse(hashed.error());
        payload_hash = std::move(*hashed);
    }
    // `send` calls the reader below, which changes both variables by reference, so they have to
    // outlive the exchange.
    std::uint64_t sent = 0;
    int read_error = 0;
    const S3Body body { { length,
                            [&](char* buffer, std::size_t room) -> std::optional<std::size_t> {
                                // For 100000 bytes and room for 65536, successive calls give
                                // 65536, then 34464, then 0 as the end.
                                const auto want = static_cast<std::size_t>(
                                    std::min<std::uint64_t>(room, length - sent));
                                const auto got = read_at(in.fd, buffer, want, sent);
                                // A file that shrank below its announced length stops here.
                                if (!got || (*got == 0 && want != 0)) {
                                    // The empty result only tells the transport to stop; the cause
                                    // is kept for the message after `send`.
                                    read_error = got ? EIO : errno;
                                    return std::nullopt;
                                }
                                sent += *got;
                                return *got;
                            },
                            std::nullopt },
        std::move(payload_hash) };
    S3Call call;
    call.method = "PUT";
    call.bucket = bucket;
    call.key = key;
    if (content_type)
        call.headers.emplace_back("Content-Type", *content_type);
    auto r = client->send(call, &body);
    if (!r) {
        // The file's own error explains more than the broken request that followed from it.
        if (read_error)
            return refuse(read_error);
        return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
            r.error(), settings_, S3ErrorTarget::of_object(bucket, key))));
    }
    return {};
}

core::DbResult<void> S3Connection::delete_object(const std::string& bucket, const std::string& key)
{
    // S3 also answers with success when the key does not exist, so success here does not show that
    // there was an object.
    auto client = current();
    S3Call call;
    call.method = "DELETE";
    call.bucket = bucket;
    call.key = key;
    auto r = client->send(call);
    if (!r)
        return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
            r.error(), settings_, S3ErrorTarget::of_object(bucket, key))));
    return {};
}

core::DbResult<std::uint64_t> S3Connection::delete_prefix(
    const std::string& bucket, const std::string& prefix)
{
    // The prefix is compared as plain text: `a` also matches `ab/x`, and an empty prefix matches
    // every object in the bucket. Deletion goes page by page, so an error part-way leaves the
    // earlier batches deleted and returns no count.
    auto client = current();
    auto fail = [&](const S3Failure& f) {
        return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
            f, settings_, S3ErrorTarget::of_bucket(bucket))));
    };
    std::uint64_t count = 0;
    std::optional<std::string> token;
    for (;;) {
        S3Call list;
        list.bucket = bucket;
        // Without a delimiter the listing covers keys at every depth, unlike `list_objects`.
        list.query = { { "list-type", "2" }, { "prefix", prefix } };
        if (token)
            list.query.emplace_back("continuation-token", *token);
        auto r = client->send(list);
        if (!r)
            return fail(r.error());
        auto page = read_objects(r->body);
        if (!page)
            return fail(page.error());
        std::vector<std::string> keys;
        // An entry without a readable key cannot be named in a delete request and is passed over.
        for (auto& o : page->contents)
            if (o.key)
                keys.push_back(std::move(*o.key));
        // 2500 keys would go out as batches of 1000, 1000 and 500. The batches are cut from the
        // keys received, whatever page size the server chose.
        for (std::size_t at = 0; at < keys.size(); at += delete_batch) {
            pugi::xml_document doc;
            auto del = doc.append_child("Delete");
            del.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
            for (std::size_t i = at; i < std::min(keys.size(), at + delete_batch); ++i) {
                // Checked while the batch is being built, so a bad key stops the operation before
                // any key of its own batch is deleted.
                if (!xml_safe(keys[i]))
                    return std::unexpected(plain_query_error("Invalid S3 object key " + keys[i]
                        + ": it holds a control character that XML cannot carry"));
                del.append_child("Object").append_child("Key").text().set(keys[i].c_str());
            }
            // One string serves for the MD5, the payload hash and the body, which therefore agree.
            const auto xml = xml_text(doc);
            auto call = xml_call("POST", bucket, "delete", xml);
            const auto body = S3Body::of(xml);
            auto d = client->send(call, &body);
            if (!d)
                return fail(d.error());
            // DeleteObjects answers 200 even when single keys could not be deleted, so the outcome
            // has to be read from the body.
            auto deleted = read_deleted_count(d->body);
            if (!deleted)
                return fail(deleted.error());
            count += *deleted;
        }
        if (!page->next_token)
            return count;
        token = std::move(page->next_token);
    }
}

core::DbResult<void> S3Connection::copy_object(
    const std::string& bucket, const std::string& source_key, const std::string& dest_key)
{
    auto client = current();
    // Names both keys as `a -> b`, because either side may be the cause of the failure.
    const auto target = S3ErrorTarget::of_object(bucket, source_key + " -> " + dest_key);
    S3Call call;
    call.method = "PUT";
    call.bucket = bucket;
    call.key = dest_key;
    // The header names the source and the request has no body: the data is copied within the
    // service and does not pass through this process.
    call.headers.emplace_back("x-amz-copy-source", copy_source(bucket, source_key));
    auto r = client->send(call);
    if (!r)
        return std::unexpected(classify_query_error(
            S3ErrorFormatter::format_service_error(r.error(), settings_, target)));
    // A copy can fail after its 200 status has been sent: the error is then the body.
    if (r->body.find("<Error>") != std::string::npos) {
        // Reads the error document although the status is 200; the code and message come from its
        // XML.
        auto f = failure_of(*r, true);
        return std::unexpected(
            classify_query_error(S3ErrorFormatter::format_service_error(f, settings_, target)));
    }
    return {};
}

core::DbResult<std::string> S3Connection::presign(const std::string& bucket, const std::string& key,
    core::PresignMethod method, std::chrono::nanoseconds expires_in)
{
    using namespace std::chrono;
    // The cast drops the fraction: 90.7 seconds become 90.
    const auto whole = duration_cast<seconds>(expires_in);
    // The second test catches what the cast hides: one week plus a nanosecond also truncates to
    // exactly one week but is too long, while exactly one week passes.
    if (whole.count() > tarvo_aws::max_presign_seconds
        || (whole.count() == tarvo_aws::max_presign_seconds && expires_in > whole))
        return std::unexpected(plain_query_error(
            "Invalid presign expiry: `expires_in` must be no longer than one week"));
    auto client = current();
    S3Call call;
    call.method = method == core::PresignMethod::Put ? "PUT" : "GET";
    call.bucket = bucket;
    call.key = key;
    // A negative duration is raised to 0. The validity period starts at the time read here.
    auto url = client->presign(call, std::max<std::int64_t>(0, whole.count()), system_clock::now());
    if (!url)
        return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
            url.error(), settings_, S3ErrorTarget::of_object(bucket, key))));
    return std::move(*url);
}

// --- Bucket details ----------------------------------------------------------------------

core::DbResult<core::BucketDetails> S3Connection::get_bucket_details(const std::string& bucket)
{
    auto client = current();
    // Region and versioning are required, and a failure there ends the call. Encryption and public
    // access are optional, and a failure there leaves the field unset while the other details are
    // still returned.
    const auto target = S3ErrorTarget::of_bucket(bucket);
    auto fail = [&](const S3Failure& f) {
        return std::unexpected(
            classify_query_error(S3ErrorFormatter::format_service_error(f, settings_, target)));
    };
    auto get = [&](const char* sub) {
        S3Call c;
        c.bucket = bucket;
        c.query.emplace_back(sub, "");
        return client->send(c);
    };
    core::BucketDetails d;
    {
        auto r = get("location");
        if (!r)
            return fail(r.error());
        auto loc = read_location(r->body);
        if (!loc)
            return fail(loc.error());
        // S3 gives an empty location for buckets in us-east-1.
        d.region = loc->empty() ? "us-east-1" : *loc;
    }
    {
        auto r = get("versioning");
        if (!r)
            return fail(r.error());
        auto status = read_versioning(r->body);
        if (!status)
            return fail(status.error());
        // A bucket whose versioning was never configured has no status in its answer, which ends
        // up as Disabled.
        d.versioning = *status == "Enabled" ? core::BucketVersioning::Enabled
            : *status == "Suspended"        ? core::BucketVersioning::Suspended
                                            : core::BucketVersioning::Disabled;
    }
    auto code_of = [](const S3Failure& f) {
        return f.kind == S3Failure::Kind::Service && f.code ? *f.code
                                                            : std::string("no error code");
    };
    {
        auto r = get("encryption");
        // Joins a failed request and an unreadable answer into one result, so that a single branch
        // handles both.
        Read<std::optional<core::BucketEncryption>> enc
            = r ? read_encryption(r->body) : tarvo_base::fail(r.error());
        if (enc) {
            d.encryption = *enc;
        } else {
            spdlog::debug("{} GetBucketEncryption for {} failed ({}); encryption shown as unknown",
                log_tag, bucket, code_of(enc.error()));
            // This code is a definite answer: the bucket has no default encryption. An empty value
            // records that, whereas other failures leave the field unset.
            if (enc.error().kind == S3Failure::Kind::Service
                && enc.error().code == "ServerSideEncryptionConfigurationNotFoundError")
                d.encryption = core::BucketEncryption {};
        }
    }
    {
        auto r = get("publicAccessBlock");
        Read<std::optional<core::PublicAccessState>> pab
            = r ? read_public_access(r->body) : tarvo_base::fail(r.error());
        // Assigned only on success, so a missing permission costs this one field and not the whole
        // call.
        if (pab)
            d.public_access = *pab;
        else
            spdlog::debug(
                "{} GetPublicAccessBlock for {} failed ({}); public access shown as unknown",
                log_tag, bucket, code_of(pab.error()));
    }
    return d;
}

core::DbResult<core::BucketSizeEstimate> S3Connection::estimate_bucket_size(
    const std::string& bucket, std::uint64_t max_objects)
{
    auto client = current();
    core::BucketSizeEstimate e;
    std::optional<std::string> token;
    for (;;) {
        S3Call call;
        call.bucket = bucket;
        // No prefix and no delimiter, so the objects of the whole bucket are counted.
        call.query = { { "list-type", "2" } };
        if (token)
            call.query.emplace_back("continuation-token", *token);
        auto r = client->send(call);
        Read<ObjectsPage> page = r ? read_objects(r->body) : tarvo_base::fail(r.error());
        if (!page)
            return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
                page.error(), settings_, S3ErrorTarget::of_bucket(bucket))));
        for (const auto& o : page->contents) {
            ++e.object_count;
            e.total_bytes += size_of(o.size);
            // Tested after counting: with a limit of 1000, the 1000th object ends the scan and
            // sets `limit_reached`, even if the bucket holds exactly 1000. A limit of 0 stops at
            // the first object.
            if (e.object_count >= max_objects) {
                e.limit_reached = true;
                return e;
            }
        }
        // The entries whose key could not be read are objects all the same.
        e.total_bytes += page->unreadable_bytes;
        for (std::uint64_t i = 0; i < page->unreadable; ++i)
            if (++e.object_count >= max_objects) {
                e.limit_reached = true;
                return e;
            }
        if (!page->next_token)
            return e;
        token = std::move(page->next_token);
    }
}

core::DbResult<std::vector<core::ObjectVersionInfo>> S3Connection::list_object_versions(
    const std::string& bucket, const std::string& key)
{
    auto client = current();
    std::vector<core::ObjectVersionInfo> rows;
    std::optional<std::string> key_marker, version_marker;
    for (;;) {
        S3Call call;
        call.bucket = bucket;
        // S3 can filter only by prefix: asking for `a` also returns the versions of `ab`.
        call.query = { { "versions", "" }, { "prefix", key } };
        if (key_marker)
            call.query.emplace_back("key-marker", *key_marker);
        if (version_marker)
            call.query.emplace_back("version-id-marker", *version_marker);
        auto r = client->send(call);
        Read<VersionsPage> page = r ? read_versions(r->body) : tarvo_base::fail(r.error());
        if (!page)
            return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
                page.error(), settings_, S3ErrorTarget::of_object(bucket, key))));
        // Keeps the versions of exactly this key and drops the longer keys that share its
        // beginning.
        for (auto& v : page->versions)
            if (v.key && *v.key == key)
                rows.push_back(
                    { v.version_id.value_or(""), size_of(v.size), v.last_modified, v.is_latest });
        // A truncated page that names no marker leaves nothing to continue from: asking
        // again without markers would repeat the first page, so the listing ends here.
        if (!page->truncated || (!page->next_key_marker && !page->next_version_id_marker))
            return rows;
        // Both markers are replaced on every page, so one missing from the new page does not
        // survive from the page before.
        key_marker = std::move(page->next_key_marker);
        version_marker = std::move(page->next_version_id_marker);
    }
}

// --- Buckets -----------------------------------------------------------------------------

namespace {

    bool is_us_east_1(std::string_view region)
    {
        return tarvo_base::text::iequals_ascii(region, "us-east-1");
    }

} // namespace

// Prepares the request without sending it. An empty `body` means there is no configuration
// document, and `create_bucket` then sends no body at all.
CreateBucketRequest build_create_bucket_request(std::shared_ptr<const S3Client> client,
    const std::string& bucket, const std::string& region, bool object_lock)
{
    CreateBucketRequest req;
    req.client = std::move(client);
    req.call.method = "PUT";
    req.call.bucket = bucket;
    if (object_lock)
        req.call.headers.emplace_back("x-amz-bucket-object-lock-enabled", "true");
    // S3 does not accept us-east-1 as a location constraint; leaving the document out selects that
    // region. The comparison ignores case.
    if (!is_us_east_1(region)) {
        pugi::xml_document doc;
        auto cfg = doc.append_child("CreateBucketConfiguration");
        cfg.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
        cfg.append_child("LocationConstraint").text().set(region.c_str());
        req.body = xml_text(doc);
        req.call.headers.emplace_back("Content-Type", "application/xml");
    }
    return req;
}

core::DbResult<std::vector<std::string>> S3Connection::create_bucket(
    const std::string& bucket, core::BucketCreateOptions options)
{
    auto client = current();
    const auto target = S3ErrorTarget::of_bucket(bucket);
    // Only creating the bucket has to succeed. Settings the endpoint refuses are collected here
    // and returned along with the success.
    std::vector<std::string> warnings;
    auto warning = [&](const char* label, const S3Failure& f) {
        warnings.push_back(std::string(label) + " is not supported by this endpoint: "
            + S3ErrorFormatter::format_service_error(f, settings_, target).to_display_string());
    };
    // Takes the lock setting as a parameter so that the second attempt can drop it without
    // changing `options`.
    auto send_create = [&](bool lock) {
        auto req = build_create_bucket_request(client, bucket, options.region, lock);
        if (req.body.empty())
            return req.client->send(req.call);
        const auto body = S3Body::of(req.body);
        return req.client->send(req.call, &body);
    };
    auto created = send_create(options.object_lock);
    if (!created) {
        if (!options.object_lock)
            return std::unexpected(classify_query_error(
                S3ErrorFormatter::format_service_error(created.error(), settings_, target)));
        // Whatever the first failure was, the request is tried once more without object lock. A
        // cause unrelated to the lock, such as a name already taken, fails again and is returned
        // as the error.
        warning("Object lock", created.error());
        auto second = send_create(false);
        if (!second)
            return std::unexpected(classify_query_error(
                S3ErrorFormatter::format_service_error(second.error(), settings_, target)));
    }
    // Runs once the bucket exists. A refused setting adds a warning, and the settings after it are
    // still tried.
    auto put_config = [&](const char* sub, const pugi::xml_document& doc, const char* label) {
        const auto xml = xml_text(doc);
        auto call = xml_call("PUT", bucket, sub, xml);
        const auto body = S3Body::of(xml);
        if (auto r = client->send(call, &body); !r)
            warning(label, r.error());
    };
    if (options.versioning) {
        pugi::xml_document doc;
        auto v = doc.append_child("VersioningConfiguration");
        v.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
        v.append_child("Status").text().set("Enabled");
        put_config("versioning", doc, "Versioning");
    }
    if (options.block_public_access) {
        pugi::xml_document doc;
        auto p = doc.append_child("PublicAccessBlockConfiguration");
        p.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
        // All four flags are written out because S3 treats one left out as false.
        for (const char* flag :
            { "BlockPublicAcls", "IgnorePublicAcls", "BlockPublicPolicy", "RestrictPublicBuckets" })
            p.append_child(flag).text().set("true");
        put_config("publicAccessBlock", doc, "Block public access");
    }
    // For `None` no request is sent, and the endpoint's own default stays in force.
    if (options.encryption.kind != core::BucketEncryption::Kind::None) {
        pugi::xml_document doc;
        auto c = doc.append_child("ServerSideEncryptionConfiguration");
        c.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
        auto def = c.append_child("Rule").append_child("ApplyServerSideEncryptionByDefault");
        if (options.encryption.kind == core::BucketEncryption::Kind::SseS3) {
            def.append_child("SSEAlgorithm").text().set("AES256");
        } else {
            // Every kind other than SseS3 takes this branch. Without a key id, S3 uses the
            // account's AWS managed key.
            def.append_child("SSEAlgorithm").text().set("aws:kms");
            if (options.encryption.kms_key_id)
                def.append_child("KMSMasterKeyID")
                    .text()
                    .set(options.encryption.kms_key_id->c_str());
        }
        put_config("encryption", doc, "Default encryption");
    }
    return warnings;
}

core::DbResult<void> S3Connection::delete_bucket(const std::string& bucket)
{
    // S3 deletes only empty buckets and this call does not empty one first, so a bucket that still
    // holds objects gives an error.
    auto client = current();
    S3Call call;
    call.method = "DELETE";
    call.bucket = bucket;
    auto r = client->send(call);
    if (!r)
        return std::unexpected(classify_query_error(S3ErrorFormatter::format_service_error(
            r.error(), settings_, S3ErrorTarget::of_bucket(bucket))));
    return {};
}

} // namespace tarvo_db_s3::driver
