/*
 * Local side of the file panes: lists a folder, turns names and paths into text, and removes,
 * renames or copies entries on this computer. A path to be changed first goes through a guard,
 * which splits off the last component, resolves the rest with realpath and hands the joined result
 * to one shared policy check; the work is then done on the path the guard returns, not on the one
 * passed in. Names are kept in two forms, valid UTF-8 for showing and the raw bytes for system
 * calls, and the two must not be swapped. Failures come back as results carrying the text for the
 * user.
 */
#include "tarvo-core/sftp/local.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/sftp/path.hpp"
#include "tarvo-core/ssh/exec.hpp"

#include <climits>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo_core::sftp::local {

namespace fs = std::filesystem;
using ssh::error::Error;
using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    // Compared with a path already in lower case and without trailing slashes, so entries must be
    // written that way too. Each one covers the folder itself and what lies below it.
    constexpr std::array<std::string_view, 13> SYSTEM_FOLDERS = { "/etc", "/usr", "/bin", "/sbin",
        "/lib", "/lib64", "/boot", "/sys", "/proc", "/dev", "/var/log", "/var/run", "/root" };

    // Looked for anywhere in the path, so they match under any home folder. They must stay in
    // lower case with forward slashes, since the path is brought to that form before the search.
    constexpr std::array<std::string_view, 6> AUTORUN_FRAGMENTS = {
        "/start menu/programs/startup",
        "/appdata/roaming/microsoft/windows",
        "/appdata/local/microsoft/windows",
        "/library/launchagents",
        "/library/launchdaemons",
        "/.config/autostart",
    };

    // Takes the error number as an argument, so the caller reads errno before another call can
    // change it. The text is copied out because a later strerror may reuse its buffer.
    std::string errno_text(int error)
    {
        return std::strerror(error);
    }

    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };

    /// realpath(3) as text, or the errno of its failure.
    Result<std::string, int> resolve(const std::string& path)
    {
        // With a null buffer realpath allocates the result itself, so it has to be released with
        // free once copied.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return fail(errno);
        std::string out(resolved);
        std::free(resolved);
        return out;
    }

    std::optional<std::uint64_t> seconds(const struct stat& st)
    {
        // The result is unsigned, so a time before 1970 would turn into a huge number; it is given
        // as unknown instead.
        if (st.st_mtim.tv_sec < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    }

    // Folders come first, then names compared without regard to case: files "b" and "A" with
    // folder "z" give z, A, b. The keys are lowered once up front rather than in each comparison,
    // and positions are sorted instead of entries, so entries are moved just once at the end.
    template <typename Entry> void sort_by_kind_and_name(std::vector<Entry>& entries)
    {
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            keys.emplace_back(tarvo_base::text::lower(entries[i].name), i);
        std::vector<std::size_t> order(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Stable, so names differing only in case, such as "Readme" and "README", keep the order
        // they were read in.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (entries[a].is_dir != entries[b].is_dir)
                return entries[a].is_dir;
            return keys[a].first < keys[b].first;
        });
        std::vector<Entry> sorted;
        sorted.reserve(entries.size());
        for (std::size_t i : order)
            sorted.push_back(std::move(entries[i]));
        entries = std::move(sorted);
    }

} // namespace

void sort_listing(std::vector<LocalFileEntry>& entries)
{
    sort_by_kind_and_name(entries);
}

void sort_listing(std::vector<SftpFileEntry>& entries)
{
    sort_by_kind_and_name(entries);
}

// Invalid UTF-8 is replaced, so the result may no longer name the same file. Use it for messages
// and comparisons, not for opening anything.
std::string path_text(const fs::path& path)
{
    return tarvo_base::utf8::to_valid(path.native());
}

std::string quote_path(std::string_view bytes)
{
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // One valid UTF-8 sequence as it is (C1 controls escaped), else each byte as \xNN.
        const std::size_t len = (c & 0xe0) == 0xc0 ? 2
            : (c & 0xf0) == 0xe0                   ? 3
            : (c & 0xf8) == 0xf0                   ? 4
                                                   : 0;
        // The length is tested before the slice is checked, which also makes the later read of the
        // second byte stay within the text.
        const bool valid = len > 0 && i + len <= bytes.size()
            && tarvo_base::utf8::is_valid(bytes.substr(i, len));
        // Just one byte is consumed here, so decoding restarts at the next one. A sequence cut
        // short at the end, e2 82, comes out as \xe2\x82, and a good character after a bad byte is
        // still shown whole.
        if (!valid) {
            out += fmt::format("\\x{:02x}", c);
            ++i;
            continue;
        }
        if (len == 2 && c == 0xc2 && p[i + 1] >= 0x80 && p[i + 1] <= 0x9f)
            out += fmt::format("\\u{{{:x}}}", p[i + 1]);
        else
            out.append(bytes.substr(i, len));
        i += len;
    }
    out += "\"";
    return out;
}

// Works on the text alone, without touching the disk. Repeated and trailing slashes and inner "."
// parts drop out, so "/a/./b/" gives parent "/a" and last "b". ".." is kept, since removing it
// would be wrong where the part before it is a link. Empty text and "/" give nothing; a bare "x"
// gives an empty parent.
std::optional<LastComponent> split_last(std::string_view path)
{
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const std::size_t end = std::min(path.find('/', pos), path.size());
        const std::string_view part = path.substr(pos, end - pos);
        // A "." survives only as the very first part of a relative path, so "./x" keeps the parent
        // "." instead of an empty one.
        if (!part.empty() && (part != "." || (parts.empty() && !absolute && pos == 0)))
            parts.push_back(part);
        pos = end + 1;
    }
    if (parts.empty())
        return std::nullopt;
    LastComponent out;
    out.last = std::string(parts.back());
    // Callers use this to refuse paths ending in "." or "..", whose last part names no entry of
    // the parent.
    out.plain = out.last != "." && out.last != "..";
    if (absolute)
        out.parent = "/";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0)
            out.parent += '/';
        out.parent += parts[i];
    }
    return out;
}

bool has_parent(std::string_view path)
{
    return split_last(path).has_value();
}

// The name must be a single component: a slash would lead into another folder, and a zero byte
// would cut the path short when it reaches a system call as a C string.
bool is_safe_dir_entry_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> path_for_entry(std::string_view folder, std::string_view name)
{
    if (folder.empty() || !is_safe_dir_entry_name(name))
        return std::nullopt;
    std::string path(folder);
    if (!path.ends_with('/'))
        path += '/';
    path += name;
    return path;
}

std::string refused_entry_text(std::string_view name)
{
    return fmt::format("{} can't be saved here: its name isn't a valid file name on this computer.",
        quote_path(name));
}

// The names may be just a sample of what was skipped, so the remainder is worked out from the
// count: 7 skipped with 3 shown ends in "and 4 more".
std::string skipped_names_suffix(std::uint64_t count, const std::vector<std::string>& names)
{
    if (names.empty())
        return {};
    std::string out = " (";
    const std::size_t shown = std::min(names.size(), SKIPPED_NAMED);
    for (std::size_t i = 0; i < shown; ++i)
        out += (i == 0 ? "" : ", ") + tarvo_base::text::printable(names[i]);
    // The test also keeps the unsigned subtraction from wrapping when the count is not above the
    // names shown.
    if (count > shown)
        out += fmt::format(" and {} more", count - shown);
    return out + ")";
}

std::optional<std::string> skipped_names_note(std::uint64_t count)
{
    if (count == 0)
        return std::nullopt;
    if (count == 1)
        return "1 item skipped: its name isn't a valid file name on this computer";
    return fmt::format(
        "{} items skipped: their names aren't valid file names on this computer", count);
}

LocalResult local_home_dir()
{
    std::string home;
    // HOME wins when it is set and not empty; otherwise the user database is asked.
    if (const char* env = std::getenv("HOME"); env && *env) {
        home = env;
    } else {
        const passwd* pw = ::getpwuid(::getuid());
        if (pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    if (home.empty() || !tarvo_base::utf8::is_valid(home))
        return fail(Error::message("Could not resolve home directory"));
    return home;
}

// An empty request means the home folder. Links in the requested path are resolved first, so the
// folder returned can differ from the one asked for.
Result<std::pair<std::string, std::vector<LocalFileEntry>>, Error> local_list_dir(
    const std::string& requested)
{
    std::string path = requested;
    if (path.empty())
        path = TRY(local_home_dir());
    if (!path.starts_with('/'))
        return fail(Error::message(fmt::format("Not a full path: {}", path)));
    auto resolved = resolve(path);
    if (!resolved)
        return fail(Error::message(fmt::format("Invalid path: {}", errno_text(resolved.error()))));
    struct stat st { };
    if (::stat(resolved->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(Error::message("Path is not a directory"));
    DIR* dir = ::opendir(resolved->c_str());
    if (!dir)
        return fail(Error::message(fmt::format("Failed to read directory: {}", errno_text(errno))));
    // From here on the stream is closed on each way out of the function.
    std::unique_ptr<DIR, DirCloser> own(dir);
    std::vector<LocalFileEntry> entries;
    const std::string folder_text = tarvo_base::utf8::to_valid(*resolved);
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        if (name == "." || name == "..")
            continue;
        LocalFileEntry e;
        e.name = tarvo_base::utf8::to_valid(name);
        const std::string full = join_path(*resolved, name);
        // The name is shown, the path is acted on: it keeps the folder's own bytes.
        e.path = full;
        struct stat own_st { };
        // An entry whose details can't be read, for instance because it vanished after readdir, is
        // still listed with its name and path.
        if (::lstat(full.c_str(), &own_st) != 0) {
            entries.push_back(std::move(e));
            continue;
        }
        if (S_ISLNK(own_st.st_mode)) {
            e.is_symlink = true;
            struct stat target { };
            // A link takes folder flag, size and time from its target, so a link to a folder sorts
            // and behaves as one. If the target can't be reached, the link's own size and time are
            // used and it is marked broken.
            if (::stat(full.c_str(), &target) == 0) {
                e.is_dir = S_ISDIR(target.st_mode);
                e.size = static_cast<std::uint64_t>(target.st_size);
                e.modified = seconds(target);
            } else {
                e.broken_link = true;
                e.size = static_cast<std::uint64_t>(own_st.st_size);
                e.modified = seconds(own_st);
            }
        } else {
            e.is_dir = (own_st.st_mode & S_IFMT) == S_IFDIR;
            e.size = static_cast<std::uint64_t>(own_st.st_size);
            e.modified = seconds(own_st);
        }
        entries.push_back(std::move(e));
    }
    sort_listing(entries);
    return std::pair { folder_text, std::move(entries) };
}

// Judges the text only, so links must be resolved by the caller beforehand. The normalized copy
// serves the comparison; the path is returned unchanged.
Result<fs::path, Error> check_local_path_policy(fs::path path)
{
    const std::string text = path_text(path);
    if (!has_parent(text))
        return fail(
            Error::message(fmt::format("Refusing to operate on filesystem root: {}", text)));
    std::string norm = tarvo_base::text::lower(text);
    std::replace(norm.begin(), norm.end(), '\\', '/');
    // Windows device prefixes are removed so the rest compares like an ordinary path:
    // "//?/unc/host/share" becomes "//host/share" and "//?/c:/x" becomes "c:/x".
    if (norm.starts_with("//?/unc/"))
        norm = "//" + norm.substr(8);
    else if (norm.starts_with("//?/") || norm.starts_with("//./"))
        norm = norm.substr(4);
    while (!norm.empty() && norm.back() == '/')
        norm.pop_back();
    // The slash after the prefix is required, so "/etc" and "/etc/ssh" are refused while
    // "/etcetera" passes. The index is in range because an equal-length match was already caught
    // by the first test.
    for (std::string_view system : SYSTEM_FOLDERS)
        if (norm == system || (norm.starts_with(system) && norm[system.size()] == '/'))
            return fail(Error::message(fmt::format("Refusing operation on system path: {}", text)));
    for (std::string_view fragment : AUTORUN_FRAGMENTS)
        if (norm.find(fragment) != std::string::npos)
            return fail(Error::message(
                fmt::format("Refusing operation on auto-run / persistence path: {}", text)));
    return path;
}

// Follows links to the end, so the policy sees the real location. With allow_missing, a path that
// can't be resolved is judged by its resolved parent plus the last name, which means the parent
// must exist.
LocalResult guard_local_path(const std::string& path, bool allow_missing)
{
    if (auto resolved = resolve(path))
        return TRY(check_local_path_policy(*resolved)).string();
    else if (!allow_missing)
        return fail(Error::message(fmt::format("Invalid path: {}", errno_text(resolved.error()))));
    const auto parts = split_last(path);
    if (!parts)
        return fail(Error::message(fmt::format("Invalid path: {}", path)));
    auto parent = resolve(parts->parent);
    if (!parent)
        return fail(Error::message(
            fmt::format("Invalid parent directory: {}", errno_text(parent.error()))));
    if (!parts->plain)
        return fail(Error::message(fmt::format("Invalid path: {}", path)));
    return TRY(check_local_path_policy(join_path(*parent, parts->last))).string();
}

// Resolves the parent but leaves the last component alone, so removing or renaming a link acts on
// the link and not on its target. A bare name without a folder part is refused.
LocalResult guard_local_path_nofollow(const std::string& path, bool must_exist)
{
    const auto parts = split_last(path);
    if (!parts || !parts->plain || parts->parent.empty())
        return fail(Error::message(fmt::format("Invalid path: {}", path)));
    auto parent = resolve(parts->parent);
    if (!parent)
        return fail(Error::message(
            fmt::format("Invalid parent directory: {}", errno_text(parent.error()))));
    const std::string joined = join_path(*parent, parts->last);
    if (must_exist) {
        struct stat st { };
        // lstat rather than stat, so a link with a missing target counts as existing and can still
        // be removed.
        if (::lstat(joined.c_str(), &st) != 0)
            return fail(Error::message(fmt::format("Invalid path: {}", errno_text(errno))));
    }
    return TRY(check_local_path_policy(joined)).string();
}

Result<void, Error> local_remove(const std::string& path)
{
    const std::string guarded = TRY(guard_local_path_nofollow(path, true));
    struct stat st { };
    if (::lstat(guarded.c_str(), &st) != 0)
        return fail(Error::message(fmt::format("Failed to remove: {}", errno_text(errno))));
    // The status comes from lstat, so a link to a folder is not taken for a folder: it goes to
    // unlink below and the contents of its target stay.
    if ((st.st_mode & S_IFMT) == S_IFDIR) {
        std::error_code ec;
        fs::remove_all(guarded, ec);
        if (ec)
            return fail(
                Error::message(fmt::format("Failed to remove directory: {}", ec.message())));
        return {};
    }
    if (::unlink(guarded.c_str()) != 0) {
        const std::string why = errno_text(errno);
        if (S_ISLNK(st.st_mode))
            return fail(Error::message(fmt::format("Failed to remove link: {}", why)));
        return fail(Error::message(fmt::format("Failed to remove file: {}", why)));
    }
    return {};
}

// The source must exist, the target need not. rename(2) replaces an existing file at the target
// without asking, and fails when the two lie on different file systems.
Result<void, Error> local_rename(const std::string& from, const std::string& to)
{
    const std::string source = TRY(guard_local_path_nofollow(from, true));
    const std::string target = TRY(guard_local_path_nofollow(to, false));
    const fs::path folder = fs::path(target).parent_path();
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            return fail(Error::message(fmt::format(
                "create destination parent {}: {}", quote_path(folder.native()), ec.message())));
    }
    if (::rename(source.c_str(), target.c_str()) != 0)
        return fail(Error::message(fmt::format(
            "rename {} -> {}: {}", quote_path(source), quote_path(target), errno_text(errno))));
    return {};
}

// Copies recursively and stops at the first error. It makes no policy checks of its own, so the
// caller passes guarded paths. Existing folders are merged into and existing files overwritten.
std::error_code copy_tree(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(from, ec);
    if (ec)
        return ec;
    if (fs::is_directory(status)) {
        fs::create_directories(to, ec);
        if (ec)
            return ec;
        // A failed step sets the error and ends the loop, so the return after it reports an
        // incomplete read of the folder.
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
            if (auto inner = copy_tree(it->path(), to / it->path().filename()))
                return inner;
        }
        return ec;
    }
    // The link is made anew with the same target text instead of copying what it points to. This
    // also keeps a link back to a parent folder from causing endless recursion.
    if (fs::is_symlink(status)) {
        const fs::path target = fs::read_symlink(from, ec);
        if (ec)
            return ec;
        fs::create_symlink(target, to, ec);
        return ec;
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return ec;
}

Result<void, Error> copy_into(
    const std::string& source, const std::string& dest_dir, const std::string& name, bool overwrite)
{
    auto from_text = guard_local_path_nofollow(source, true);
    if (!from_text)
        return fail(std::move(from_text.error()));
    const fs::path target_path = fs::path(dest_dir) / name;
    auto to_text = guard_local_path_nofollow(target_path.string(), false);
    if (!to_text)
        return fail(std::move(to_text.error()));
    const fs::path from(*from_text);
    const fs::path to(*to_text);
    // Refuses a copy onto itself or into its own subtree, which would keep finding its own output.
    // From "/a/b" to "/a/b/c" the relative path is "c" and is refused; to "/a/x" it is "../x" and
    // goes on.
    const auto inside = to.lexically_relative(from);
    if (to == from || (!inside.empty() && *inside.begin() != ".."))
        return fail(Error::message(fmt::format("{} is already there.", path_text(from))));
    std::error_code ec;
    // The link itself is examined, so a broken link at the destination counts as existing too.
    const bool exists = fs::symlink_status(to, ec).type() != fs::file_type::not_found && !ec;
    if (exists && !overwrite)
        return fail(Error { Error::DestinationExists { *to_text } });
    auto copy_failed = [&](const std::error_code& why) {
        return fail(
            Error::message(fmt::format("Failed to copy {}: {}", path_text(from), why.message())));
    };
    if (!exists) {
        if (auto failed = copy_tree(from, to))
            return copy_failed(failed);
        return {};
    }
    // Beside the old entry under a name of its own, then swapped in.
    static std::atomic<unsigned> counter { 0 };
    // Staging in the destination's own folder keeps the final rename within one directory. Process
    // id and counter separate parallel copies: process 4321 ends its first name in 4321-0 and the
    // next in 4321-1.
    const fs::path staging = to.parent_path()
        / fmt::format(
            ".{}.torvane-{}-{}", to.filename().string(), ::getpid(), counter.fetch_add(1));
    // The old entry is still untouched here, so a failed copy costs only the staging tree, which
    // is removed again.
    if (auto failed = copy_tree(from, staging)) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return copy_failed(failed);
    }
    // Must come after the full copy and before the rename, since a rename can't replace a folder
    // that still has contents.
    if (auto removed = local_remove(to.string()); !removed) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return fail(std::move(removed.error()));
    }
    fs::rename(staging, to, ec);
    if (ec)
        return copy_failed(ec);
    return {};
}

} // namespace tarvo_core::sftp::local
