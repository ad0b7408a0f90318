/*
 * Turns clipboard content into what a terminal program can take. Text goes through paste_bytes,
 * which unifies line breaks and, for bracketed paste, filters control characters and adds the
 * frame. A picture is matched to a format by its MIME type, written to a fresh private file whose
 * name carries the format's extension, and the resulting path can then be quoted as a shell word.
 * Failures while saving come back as text naming the step, the path and the system error.
 */
#include "terminal/view/paste.hpp"

#include "tarvo-base/data_dir.hpp"
#include "tarvo-base/utf8.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace terminal::view {

namespace {

    // CR LF counts as one break and a lone CR as another, so "a\r\nb\rc" becomes "a\nb\nc". The
    // output is never longer than the input, so the reserve is enough.
    std::string normalise_line_breaks(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                out.push_back('\n');
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
            } else {
                out.push_back(text[i]);
            }
        }
        return out;
    }

    /// Drops C0 controls except tab and LF, DEL, and the C1 controls (U+0080 to U+009F, encoded
    /// as C2 80 to C2 9F); everything else passes byte for byte.
    std::string filter_controls(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            // Where plain char is signed, bytes from 0x80 up are negative and would fall under the
            // 0x20 test, which would strip all non-ASCII text.
            const auto b = static_cast<unsigned char>(text[i]);
            if (b < 0x20 && b != '\t' && b != '\n')
                continue;
            if (b == 0x7f)
                continue;
            if (b == 0xc2 && i + 1 < text.size()) {
                const auto next = static_cast<unsigned char>(text[i + 1]);
                if (next >= 0x80 && next <= 0x9f) {
                    ++i;
                    continue;
                }
            }
            out.push_back(char(b));
        }
        return out;
    }

    // The error number is a parameter because a later call, such as close, can overwrite errno
    // before the message is built.
    std::string errno_text(const std::string& what, const std::filesystem::path& path, int err)
    {
        return what + " " + path.string() + ": " + std::strerror(err);
    }

    /// Creates the folder and its missing parents, each new one with mode 0700.
    tarvo_base::Result<bool, std::string> create_private_dirs(const std::filesystem::path& folder)
    {
        if (auto error = tarvo_base::create_private_dir(folder))
            return tarvo_base::fail(errno_text("cannot create folder", folder, error.value()));
        return true;
    }

} // namespace

std::string paste_bytes(std::string_view text, bool bracketed_paste)
{
    std::string normalised = normalise_line_breaks(text);
    if (!bracketed_paste)
        return normalised;
    // Line breaks have to be unified before filtering: the filter drops CR, so in the other order
    // "a\rb" would become "ab". A pasted ESC [ 201 ~ loses its ESC here and arrives as the plain
    // text "[201~". The frame is added last, since its own ESC bytes would not survive the filter.
    return "\x1b[200~" + filter_controls(normalised) + "\x1b[201~";
}

std::string_view pasted_image_extension(PastedImageFormat format)
{
    switch (format) {
    case PastedImageFormat::Png:
        return "png";
    case PastedImageFormat::Jpeg:
        return "jpg";
    case PastedImageFormat::Webp:
        return "webp";
    case PastedImageFormat::Gif:
        return "gif";
    case PastedImageFormat::Svg:
        return "svg";
    case PastedImageFormat::Bmp:
        return "bmp";
    case PastedImageFormat::Tiff:
        return "tiff";
    case PastedImageFormat::Ico:
        return "ico";
    case PastedImageFormat::Pnm:
        return "pnm";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new format lacks a case.
    return "png";
}

std::optional<PastedImageFormat> pasted_image_format(std::string_view mime)
{
    using F = PastedImageFormat;
    static constexpr std::pair<std::string_view, F> table[] = {
        { "image/png", F::Png },
        { "image/jpeg", F::Jpeg },
        { "image/jpg", F::Jpeg },
        { "image/webp", F::Webp },
        { "image/gif", F::Gif },
        { "image/svg+xml", F::Svg },
        { "image/bmp", F::Bmp },
        { "image/x-bmp", F::Bmp },
        { "image/tiff", F::Tiff },
        { "image/x-icon", F::Ico },
        { "image/vnd.microsoft.icon", F::Ico },
        { "image/x-portable-anymap", F::Pnm },
        { "image/x-portable-pixmap", F::Pnm },
        { "image/x-portable-graymap", F::Pnm },
        { "image/x-portable-bitmap", F::Pnm },
    };
    // The comparison is exact, so other letter case or an added parameter gives no format. Several
    // names may map to one format.
    for (const auto& [name, format] : table)
        if (mime == name)
            return format;
    return std::nullopt;
}

std::filesystem::path pasted_images_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp; an empty base would make the folder
    // relative to the working directory.
    std::filesystem::path base = (tmp && *tmp) ? std::filesystem::path(tmp) : "/tmp";
    return base / "mirelock-pasted-images";
}

tarvo_base::Result<std::filesystem::path, std::string> save_pasted_image(const PastedImage& image)
{
    return save_pasted_image_in(pasted_images_folder(), image);
}

tarvo_base::Result<std::filesystem::path, std::string> save_pasted_image_in(
    const std::filesystem::path& folder, const PastedImage& image)
{
    TRY(create_private_dirs(folder));
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 counts as 0, which keeps a minus sign out of the file name.
    const auto ms = since_epoch.count() < 0
        ? 0
        : std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // At 1700 ms a PNG becomes "image-1700.png". Two images of one format saved in the same
    // millisecond share a name, and the second save then fails. The extension follows the declared
    // format; the bytes are not examined.
    const std::filesystem::path path = folder
        / ("image-" + std::to_string(ms) + "." + std::string(pasted_image_extension(image.format)));
    // A new file only: an existing file or link of that name fails the save.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return tarvo_base::fail(errno_text("cannot create file", path, errno));
    size_t done = 0;
    while (done < image.bytes.size()) {
        // write may take fewer bytes than asked, so each round continues at the offset reached so
        // far. A call interrupted by a signal before writing anything is repeated. An image
        // without bytes skips the loop and leaves an empty file.
        ssize_t n = ::write(fd, image.bytes.data() + done, image.bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno and would loop forever, so it is reported as EIO.
            // The number is kept before close, which may change errno.
            int err = n < 0 ? errno : EIO;
            ::close(fd);
            return tarvo_base::fail(errno_text("cannot write file", path, err));
        }
        done += size_t(n);
    }
    // Some file systems report a failed write only at close, so the path is returned only once
    // close has succeeded.
    if (::close(fd) != 0)
        return tarvo_base::fail(errno_text("cannot write file", path, errno));
    return path;
}

namespace {

    // A fixed ASCII list instead of isalnum, whose answer depends on the locale. Spaces, "~", "$"
    // and non-ASCII bytes are outside it and lead to quoting.
    bool shell_safe(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
    }

} // namespace

std::string shell_quoted_path(std::string_view path_bytes)
{
    const std::string text = tarvo_base::utf8::to_valid(path_bytes);
    bool safe = true;
    for (char c : text)
        safe = safe && shell_safe(c);
    if (safe)
        return text;
    std::string out = "'";
    for (char c : text) {
        // Within single quotes a shell takes each character literally except the quote, which
        // cannot be escaped there. So the word is closed, an escaped quote added and the word
        // reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

} // namespace terminal::view
