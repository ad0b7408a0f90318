/*
 * Carries one file through S3's multipart protocol, with the upload id and the ETags as the thread
 * between the steps. `create` yields the id, `send_part` streams one range of the file and yields
 * its ETag, and `complete` hands the ETags back in part order. `upload_in_parts` drives them and
 * keeps the first failure, which sends it to the abort. Reads name their own offset, so hashing
 * and sending the same range do not disturb each other or the descriptor's position.
 */
#include "db/s3/driver/parts.hpp"

#include "tarvo-aws/encoding.hpp"
#include "tarvo-aws/sigv4.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace tarvo_db_s3::driver {

namespace {

    using tarvo_base::fail;

    // For an answer that `send` accepted but that lacks the value the next step needs; hence the
    // fixed status of 200.
    S3Failure unreadable(std::string text)
    {
        return S3Failure { S3Failure::Kind::Response, {}, {}, 200, std::move(text) };
    }

    /// Up to `size` bytes of `fd` at `offset`; none (errno set) on a read error.
    std::optional<std::size_t> read_at(int fd, char* buffer, std::size_t size, std::uint64_t offset)
    {
        // `pread` may be interrupted by a signal before it reads anything, so that case is tried
        // again. A result of 0 means the end of the file and is left to the caller to judge; fewer
        // bytes than asked for are also normal.
        for (;;) {
            const auto n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            return static_cast<std::size_t>(n);
        }
    }

    /// The SHA-256 of `size` bytes of `fd` from `start`, which must all be there.
    tarvo_base::Result<std::string, int> hash_range(int fd, std::uint64_t start, std::uint64_t size)
    {
        tarvo_aws::Sha256Stream sha;
        std::vector<char> buffer(1 << 20);
        for (std::uint64_t done = 0; done < size;) {
            // The last round asks only for what is left, so bytes of the following part never
            // enter this hash.
            const auto want
                = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
            const auto got = read_at(fd, buffer.data(), want, start + done);
            // At the end of the file no call has failed and `errno` says nothing, so EIO stands
            // for the missing bytes.
            if (!got || *got == 0)
                return fail(got ? EIO : errno);
            sha.update({ buffer.data(), *got });
            done += *got;
        }
        return sha.hex_final();
    }

    S3Call object_call(std::string method, const std::string& bucket, const std::string& key)
    {
        S3Call c;
        c.method = std::move(method);
        c.bucket = bucket;
        c.key = key;
        return c;
    }

    tarvo_base::Result<std::string, S3Failure> create(const S3Client& client,
        const std::string& bucket, const std::string& key,
        const std::optional<std::string>& content_type)
    {
        S3Call c = object_call("POST", bucket, key);
        // The bare `uploads` parameter is what makes this POST start a multipart upload.
        c.query.emplace_back("uploads", "");
        if (content_type)
            c.headers.emplace_back("Content-Type", *content_type);
        auto r = TRY(client.send(c));
        pugi::xml_document doc;
        doc.load_buffer(r.body.data(), r.body.size());
        // pugixml gives null nodes and empty text for anything missing, so a body that is no XML,
        // one with another root and one without the id all end in the single check below.
        std::string id = doc.child("InitiateMultipartUploadResult").child("UploadId").text().get();
        if (id.empty())
            return fail(unreadable("an answer to CreateMultipartUpload without an upload id"));
        return id;
    }

    /// One part from the file; its ETag.
    tarvo_base::Result<std::string, PartsFailure> send_part(
        const S3Client& client, const S3Call& call, int fd, std::uint64_t start, std::uint64_t size)
    {
        std::string hash(tarvo_aws::unsigned_payload);
        // Without a secure connection the signature has to cover the real bytes, and the hash must
        // be known before the body goes out. The range is therefore read twice, once here and once
        // while sending.
        if (!client.secure()) {
            auto hashed = hash_range(fd, start, size);
            if (!hashed)
                return fail(PartsFailure { std::nullopt, hashed.error() });
            hash = std::move(*hashed);
        }
        // Both are captured by reference: `sent` moves the read position from one callback to the
        // next, and `read_error` carries the cause out past `send`.
        std::uint64_t sent = 0;
        int read_error = 0;
        const S3Body body { { size,
                                [&](char* buffer, std::size_t room) -> std::optional<std::size_t> {
                                    const auto want = static_cast<std::size_t>(
                                        std::min<std::uint64_t>(room, size - sent));
                                    const auto got = read_at(fd, buffer, want, start + sent);
                                    // A file that shrank below what was announced stops here.
                                    if (!got || (*got == 0 && want != 0)) {
                                        read_error = got ? EIO : errno;
                                        return std::nullopt;
                                    }
                                    sent += *got;
                                    return *got;
                                },
                                std::nullopt },
            hash };
        auto r = client.send(call, &body);
        if (!r) {
            // A failed read makes `send` fail too, so the local cause is looked at first;
            // otherwise the caller would be told of a service failure.
            if (read_error)
                return fail(PartsFailure { std::nullopt, read_error });
            return fail(PartsFailure { std::move(r.error()), 0 });
        }
        // The ETag must be there, since `complete` has to name it for this part.
        const std::string* etag = r->header("etag");
        if (!etag || etag->empty())
            return fail(PartsFailure { unreadable("an answer to UploadPart without an ETag"), 0 });
        return *etag;
    }

    tarvo_base::Result<void, S3Failure> complete(
        const S3Client& client, S3Call call, const std::vector<std::string>& etags)
    {
        pugi::xml_document doc;
        auto root = doc.append_child("CompleteMultipartUpload");
        root.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
        // S3 counts parts from 1, so the ETag at index 0 belongs to part 1, matching the
        // `partNumber` it was sent with.
        for (std::size_t i = 0; i < etags.size(); ++i) {
            auto part = root.append_child("Part");
            part.append_child("PartNumber").text().set(std::to_string(i + 1).c_str());
            part.append_child("ETag").text().set(etags[i].c_str());
        }
        std::ostringstream out;
        doc.save(out, "", pugi::format_raw);
        const std::string xml = out.str();
        // `call` is a copy, so the new method and header do not reach the caller's call, which the
        // abort still needs.
        call.method = "POST";
        call.headers.emplace_back("Content-Type", "application/xml");
        const auto body = S3Body::of(xml);
        auto r = TRY(client.send(call, &body));
        // The service may answer 200 and then report a failure in the body.
        pugi::xml_document answer;
        answer.load_buffer(r.body.data(), r.body.size());
        if (auto error = answer.child("Error")) {
            S3Failure f { S3Failure::Kind::Service, {}, {}, r.status, {} };
            f.code = error.child("Code").text().get();
            f.message = error.child("Message").text().get();
            return fail(std::move(f));
        }
        return {};
    }

} // namespace

std::uint64_t part_size_for(std::uint64_t length)
{
    // Rounds up. A length of 200,000,000,001 gives 20,000,001 bytes a part; rounding down to
    // 20,000,000 would leave one byte for a 10,001st part. PART_SIZE decides up to 167,772,160,000
    // bytes, which is exactly MAX_PARTS parts.
    const std::uint64_t least = (length + MAX_PARTS - 1) / MAX_PARTS;
    return std::max(PART_SIZE, least);
}

tarvo_base::Result<void, PartsFailure> upload_in_parts(const S3Client& client,
    const std::string& bucket, const std::string& key, int fd, std::uint64_t length,
    const std::optional<std::string>& content_type)
{
    auto id = create(client, bucket, key, content_type);
    // Without an id there is no upload to abort, so this returns at once.
    if (!id)
        return fail(PartsFailure { std::move(id.error()), 0 });
    // The common base of the later requests: each part adds its number to a copy, `complete` turns
    // its copy into a POST, and the abort becomes a DELETE with the same `uploadId`.
    S3Call call = object_call("PUT", bucket, key);
    call.query.emplace_back("uploadId", *id);
    const std::uint64_t part = part_size_for(length);
    std::vector<std::string> etags;
    std::optional<PartsFailure> failed;
    // With 40 MiB the parts are 16, 16 and 8 MiB. The first failure ends the loop.
    for (std::uint64_t start = 0; start < length && !failed; start += part) {
        S3Call put = call;
        put.query.emplace_back("partNumber", std::to_string(etags.size() + 1));
        auto etag = send_part(client, put, fd, start, std::min(part, length - start));
        if (etag)
            etags.push_back(std::move(*etag));
        else
            failed = std::move(etag.error());
    }
    if (!failed) {
        auto done = complete(client, call, etags);
        if (done)
            return {};
        failed = PartsFailure { std::move(done.error()), 0 };
    }
    // The parts sent so far go; the key was never touched.
    S3Call abort = call;
    // The outcome of the abort is dropped so that the caller gets the failure that caused it.
    abort.method = "DELETE";
    (void)client.send(abort);
    return fail(std::move(*failed));
}

} // namespace tarvo_db_s3::driver
