/*
 * Unpacks a downloaded gzip file beside the running program and, in a separate step, renames it
 * over that program. stage() finds the program and hands over to stage_at(), which refuses
 * packaged or unwritable places before it unpacks; apply() finds the program again and calls
 * apply_at(). The steps share no state, so the caller must carry the path in Staged over to
 * apply(). Cases the user has to solve by hand are marked ManualOnly.
 */
#include "updater/install.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace updater::install {

namespace fs = std::filesystem;

namespace {

    InstallError failed(std::string text)
    {
        return InstallError { InstallError::Kind::Failed, std::move(text) };
    }
    InstallError manual(std::string text)
    {
        return InstallError { InstallError::Kind::ManualOnly, std::move(text) };
    }

    // Compares whole path components, not characters: "/usr/bin/x" is under "/usr", "/usrlocal/x"
    // is not.
    bool under(const fs::path& path, const fs::path& root)
    {
        auto p = path.begin();
        for (auto r = root.begin(); r != root.end(); ++r, ++p)
            if (p == path.end() || *p != *r)
                return false;
        return true;
    }

    tarvo_base::Result<std::string, InstallError> gunzip(const fs::path& file)
    {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return tarvo_base::fail(failed(std::strerror(errno)));
        z_stream z {};
        // Adding 16 to the window bits makes zlib expect a gzip header and trailer; inflate() then
        // checks the trailer's checksum before it reports Z_STREAM_END.
        inflateInit2(&z, 16 + MAX_WBITS);
        std::array<unsigned char, 32768> in {};
        std::array<unsigned char, 65536> out {};
        std::string content;
        int status = Z_OK;
        // The error exits of the loop go through here, so that the zlib state and the descriptor
        // are both released.
        auto unpack_error = [&](const std::string& why) {
            inflateEnd(&z);
            ::close(fd);
            return tarvo_base::fail(failed("the download could not be unpacked: " + why));
        };
        // Ends at the stream's own end mark, not at the end of the file, so a download cut short
        // fails instead of yielding part of a program.
        while (status != Z_STREAM_END) {
            ssize_t n = ::read(fd, in.data(), in.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return unpack_error(std::strerror(errno));
            if (n == 0)
                return unpack_error("unexpected end of file");
            z.next_in = in.data();
            z.avail_in = unsigned(n);
            // One block of input can unpack to more than the output buffer holds, so inflate()
            // runs again with a fresh buffer until the input is used up. A call that leaves
            // avail_out at 55536 of 65536 has produced 10000 bytes, which are appended.
            while (z.avail_in > 0 && status != Z_STREAM_END) {
                z.next_out = out.data();
                z.avail_out = unsigned(out.size());
                status = inflate(&z, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END)
                    return unpack_error(z.msg ? z.msg : "invalid gzip data");
                content.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
            }
        }
        inflateEnd(&z);
        ::close(fd);
        return content;
    }

} // namespace

std::string InstallError::message() const
{
    switch (kind) {
    case Kind::ManualOnly:
        return text;
    case Kind::Rejected:
        return "The update was not accepted: " + text;
    case Kind::Failed:
        return "The update couldn't be installed: " + text;
    }
    return text;
}

tarvo_base::Result<fs::path, InstallError> running_program()
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error || path.empty())
        return tarvo_base::fail(failed("no running binary"));
    return path;
}

namespace linux {

    tarvo_base::Result<Staged, InstallError> stage_at(const config::ProductIdentity& identity,
        const Version& version, const fs::path& file, const fs::path& program)
    {
        fs::path folder = program.parent_path();
        // Comes before the write probe, so a copy running as root, which could write there, is
        // refused too.
        for (const char* root : { "/usr", "/opt", "/snap", "/nix" })
            if (under(program, root))
                return tarvo_base::fail(
                    manual(fmt::format("This copy of {} lives under {}, which a package manager "
                                       "looks after. Update it the way it was installed.",
                        identity.display_name, folder.native())));
        if (folder.empty())
            return tarvo_base::fail(manual("the binary has no folder"));
        // A rename needs write access to the folder, not to the program file, so a trial file is
        // made there. O_EXCL keeps it from opening an existing file, and the process id keeps two
        // running copies apart.
        fs::path probe
            = folder / fmt::format(".{}-write-probe-{}", identity.binary_name, ::getpid());
        int probe_fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (probe_fd < 0)
            return tarvo_base::fail(manual(
                fmt::format("{} cannot write to {}. Download the new version and replace it by "
                            "hand.",
                    identity.display_name, folder.native())));
        ::close(probe_fd);
        ::unlink(probe.c_str());

        fs::path staged = program;
        // "/srv/app/torvane" gives "/srv/app/torvane.new". The same folder means the same file
        // system, without which the later rename would fail.
        staged.replace_extension("new");
        // Unpacked in memory before the staged file is opened, so a bad download does not empty
        // one staged earlier.
        auto content = TRY(gunzip(file));
        int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
        if (fd < 0)
            return tarvo_base::fail(failed(std::strerror(errno)));
        std::size_t done = 0;
        while (done < content.size()) {
            ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // Saved first, because close() may change errno.
                int code = errno;
                ::close(fd);
                return tarvo_base::fail(failed(std::strerror(code)));
            }
            done += std::size_t(n);
        }
        // The mode given to open() is cut by the umask and ignored for an existing file, so it is
        // set again here.
        if (::fchmod(fd, 0755) != 0 || ::close(fd) != 0)
            return tarvo_base::fail(failed(std::strerror(errno)));
        return Staged { version, staged };
    }

    tarvo_base::Result<Staged, InstallError> stage(
        const config::ProductIdentity& identity, const Version& version, const fs::path& file)
    {
        auto program = TRY(running_program());
        return stage_at(identity, version, file, program);
    }

} // namespace linux

tarvo_base::Result<fs::path, InstallError> apply_at(const fs::path& staged, const fs::path& program)
{
    // The rename swaps only the folder's entry: the running process keeps its old file, which
    // Linux would not let anyone open for writing while it runs.
    if (::rename(staged.c_str(), program.c_str()) != 0)
        return tarvo_base::fail(
            failed(std::string("could not replace the binary: ") + std::strerror(errno)));
    return program;
}

tarvo_base::Result<fs::path, InstallError> apply(const fs::path& staged)
{
    // Found before the rename, since /proc/self/exe reads with " (deleted)" at its end once the
    // old file is replaced.
    auto program = TRY(running_program());
    return apply_at(staged, program);
}

} // namespace updater::install
