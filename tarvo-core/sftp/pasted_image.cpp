/*
 * Stores one pasted picture on the server as a detached coroutine. The entry point packs its
 * arguments into an Upload on the heap, run() owns that and calls `done` with whatever put()
 * returns. put() does the work in a fixed order: session, login folder, target folder, removal of
 * old pictures, exclusive open, write, close. Tightening the folder's mode and removing old files
 * are best effort; a failure in the other steps ends the upload with an error.
 */
#include "tarvo-core/sftp/pasted_image.hpp"

#include "tarvo-core/runtime/coroutine_frames.hpp"
#include "tarvo-core/sftp/remote_file.hpp"
#include "tarvo-core/ssh/manager.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fmt/format.h>

namespace tarvo_core::sftp::paste {

namespace {

    namespace flag = protocol::open_flag;
    // How many names one upload tries: the current millisecond and the 15 after it.
    constexpr int name_tries = 16;

    struct Upload {
        std::shared_ptr<ssh::SshManager> manager;
        model::SessionId session;
        std::string bytes;
        std::string extension;
        std::function<void(PasteResult)> done;
    };

    PasteUploadError failed(const SftpError& e)
    {
        return PasteUploadError { PasteUploadError::Failed { e.text() } };
    }

    std::int64_t now_ms()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }

    // Borrows `u` across suspensions, so the caller must keep it alive until the result is there;
    // run() does so with its local unique_ptr.
    asio::awaitable<PasteResult> put(Upload& u)
    {
        auto opened = co_await u.manager->get_sftp_session(u.session);
        if (!opened)
            co_return tarvo_base::fail(
                PasteUploadError { PasteUploadError::NoSftp { opened.error().text() } });
        std::shared_ptr<SftpSession> sftp = std::move(*opened);

        auto home = co_await sftp->realpath(".");
        if (!home)
            co_return tarvo_base::fail(failed(home.error()));
        // A login folder of "/" becomes "", so the first folder made below is "/.cache" and not
        // "//.cache".
        std::string dir = without_trailing_slashes(std::move(*home));
        std::string_view rest = pasted_dir;
        // Goes down one level per round, since mkdir makes a single folder and needs its parent:
        // for "/home/u" it visits "/home/u/.cache", then "/home/u/.cache/torvane", then the
        // "pasted" folder in it.
        while (!rest.empty()) {
            const auto slash = rest.find('/');
            dir += "/";
            dir += rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            if (co_await sftp->stat(dir))
                continue;
            if (auto made = co_await sftp->mkdir(dir, Attributes {}); !made)
                co_return tarvo_base::fail(failed(made.error()));
        }
        // `dir` now names the innermost folder, the only one whose mode is set. The result is
        // dropped: a server that refuses the change still gets the picture.
        Attributes owner_only;
        owner_only.permissions = 0700;
        (void)co_await sftp->setstat(dir, owner_only);

        // Taken once in milliseconds: the names below count up from it, and divided by 1000 it
        // matches the seconds of mtime.
        const std::int64_t now = now_ms();
        if (auto listed = co_await sftp->read_dir(dir))
            for (const auto& entry : *listed)
                if (stale_pasted(entry.filename, entry.attrs.mtime, now / 1000))
                    (void)co_await sftp->remove(dir + "/" + entry.filename);

        Attributes file_mode;
        file_mode.permissions = 0600;
        std::string path;
        std::string handle;
        // With `now` at 5000 and the extension "png" the names are pasted-5000.png,
        // pasted-5001.png and so on. EXCL makes the open fail on an existing file, so a taken name
        // is never written to.
        for (int attempt = 0;; ++attempt) {
            path = fmt::format("{}/pasted-{}.{}", dir, now + attempt, u.extension);
            auto file
                = co_await sftp->open(path, flag::WRITE | flag::CREAT | flag::EXCL, file_mode);
            if (file) {
                handle = std::move(*file);
                break;
            }
            // A name already taken (another upload in the same millisecond): the next one.
            const bool taken = file.error().is_status() && co_await sftp->stat(path);
            // Version 3 has no status code for an existing file, so the stat above tells a taken
            // name from other refusals. Anything else, or the 16th taken name, returns the error
            // of the open.
            if (!taken || attempt + 1 >= name_tries)
                co_return tarvo_base::fail(failed(file.error()));
        }
        RemoteFile remote(*sftp, std::move(handle));
        // On a failed write the handle is still closed, and the caller gets the write's error.
        if (auto written = co_await remote.write(std::span<const char>(u.bytes)); !written) {
            co_await remote.close_quietly();
            co_return tarvo_base::fail(failed(written.error()));
        }
        // The path is returned only after a good close, since a server may report a failed write
        // as late as that.
        if (auto closed = co_await remote.close(); !closed)
            co_return tarvo_base::fail(failed(closed.error()));
        co_return path;
    }

    // The upload comes in as a plain pointer and is owned by a local of the body: g++ 12 may
    // destroy a coroutine's by-value class parameters twice.
    asio::awaitable<void> run(Upload* raw)
    {
        std::unique_ptr<Upload> upload(raw);
        PasteResult result = co_await put(*upload);
        upload->done(std::move(result));
    }

} // namespace

// With `now` at 200000, an mtime of 100000 is stale (100000 s old), while 113600 is exactly 86400
// s old and is kept.
bool stale_pasted(std::string_view name, std::optional<std::uint32_t> mtime, std::int64_t now)
{
    if (!name.starts_with("pasted-") || !mtime)
        return false;
    const auto at = static_cast<std::int64_t>(*mtime);
    return at < now && now - at > pasted_max_age.count();
}

std::string without_trailing_slashes(std::string path)
{
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

void sftp_put_pasted_image(std::shared_ptr<ssh::SshManager> manager, model::SessionId session,
    std::string bytes, std::string extension, std::function<void(PasteResult)> done)
{
    // Read before `manager` is moved into the Upload, which leaves this pointer null.
    auto executor = manager->runtime().executor();
    auto* upload = new Upload { std::move(manager), session, std::move(bytes), std::move(extension),
        std::move(done) };
    asio::co_spawn(executor, run(upload), asio::detached);
}

} // namespace tarvo_core::sftp::paste
