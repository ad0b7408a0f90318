#include "db/mssql/driver/tds_config.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sybdb.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo_db_mssql::driver {

namespace {

    // Built on first use: start-up may prepare the file before this file's statics exist.
    struct State {
        std::mutex lock;
        std::string path;
        std::map<std::string, std::string> sections;
        std::uint64_t next = 0;
        std::atomic<bool> ready { false };
    };
    State& state()
    {
        static State s;
        return s;
    }

    // The whole file, written beside and renamed over the old one. The lock is held.
    bool write_file(State& st)
    {
        std::string text = "[global]\n";
        for (const auto& [name, body] : st.sections)
            text += body;
        const std::string tmp = st.path + ".new";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        std::size_t off = 0;
        while (off < text.size()) {
            const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
            if (n <= 0) {
                ::close(fd);
                return false;
            }
            off += static_cast<std::size_t>(n);
        }
        return ::close(fd) == 0 && std::rename(tmp.c_str(), st.path.c_str()) == 0;
    }

    void remove_folder()
    {
        auto& st = state();
        std::lock_guard l(st.lock);
        if (st.path.empty())
            return;
        ::unlink(st.path.c_str());
        ::rmdir(st.path.substr(0, st.path.rfind('/')).c_str());
    }

    // A value that stays one value of one line: no line end, comment, section bracket or
    // control character, and no blank at either end (the reader trims them).
    bool plain(std::string_view v)
    {
        if (v.empty() || v.front() == ' ' || v.back() == ' ')
            return false;
        for (unsigned char c : v)
            if (c < 0x20 || c == 0x7F || c == ';' || c == '#' || c == '[' || c == ']')
                return false;
        return true;
    }

} // namespace

void sweep_stale_tds_folders(const std::string& base)
{
    DIR* d = ::opendir(base.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        constexpr std::string_view prefix = "torvane-tds-";
        if (!name.starts_with(prefix))
            continue;
        const auto rest = name.substr(prefix.size());
        int pid = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (ec != std::errc() || end == rest.data() + rest.size() || *end != '-' || pid <= 0
            || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        // Only a real folder of this user: never a link someone else placed there.
        const std::string dir = base + "/" + std::string(name);
        struct stat st { };
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        ::unlink((dir + "/freetds.conf").c_str());
        ::unlink((dir + "/freetds.conf.new").c_str());
        ::rmdir(dir.c_str());
    }
    ::closedir(d);
}

tarvo_base::Result<void, std::string> prepare_tds_configuration()
{
    auto& st = state();
    std::lock_guard l(st.lock);
    if (st.ready)
        return {};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string base = runtime && *runtime ? runtime : "/tmp";
    // A process that ended without its exit handlers (a crash, a test binary) left its folder.
    sweep_stale_tds_folders(base);
    std::string dir = fmt::format("{}/torvane-tds-{}-XXXXXX", base, ::getpid());
    // mkdtemp makes the folder readable by its owner only.
    if (!::mkdtemp(dir.data()))
        return tarvo_base::fail(fmt::format("Cannot create a folder for db-lib's settings in {}",
            runtime && *runtime ? runtime : "/tmp"));
    st.path = dir + "/freetds.conf";
    if (!write_file(st))
        return tarvo_base::fail("Cannot write db-lib's settings file " + st.path);
    // db-lib reads a file given this way as its settings file, before the environment's and
    // the user's: the process environment (and every child's) stays as it was.
    dbsetifile(st.path.data());
    std::atexit(remove_folder);
    st.ready = true;
    return {};
}

bool tds_configuration_ready()
{
    return state().ready;
}

std::string tds_configuration_file()
{
    auto& st = state();
    std::lock_guard l(st.lock);
    return st.path;
}

tarvo_base::Result<std::string, std::string> tds_section_text(
    const std::string& name, const LoginSettings& s)
{
    if (!plain(s.host))
        return tarvo_base::fail(std::string("The host name holds characters SQL Server logins "
                                            "cannot use (line ends, ';', '#', '[' or ']')"));
    if (s.instance && !plain(*s.instance))
        return tarvo_base::fail(std::string("The instance name holds characters SQL Server "
                                            "logins cannot use (line ends, ';', '#', '[' or ']')"));
    std::string out = fmt::format("[{}]\n\thost = {}\n", name, s.host);
    if (s.instance)
        out += fmt::format("\tinstance = {}\n", *s.instance);
    else
        out += fmt::format("\tport = {}\n", s.port);
    out += "\ttds version = 7.4\n";
    if (s.encryption == Encryption::Off) {
        out += "\tencryption = off\n";
        return out;
    }
    out += "\tencryption = require\n";
    if (s.trust_server_certificate)
        return out;
    // The certificate is checked against the login's own CA file, else the one the
    // environment names, else the system's.
    const char* env = std::getenv("SSL_CERT_FILE");
    const std::string ca = s.ca_file ? *s.ca_file : env && *env ? env : "system";
    if (!plain(ca))
        return tarvo_base::fail(s.ca_file
                ? "The CA certificate file's path holds characters db-lib cannot read: " + ca
                : "SSL_CERT_FILE names a path db-lib cannot read: " + ca);
    out += fmt::format("\tca file = {}\n\tcheck certificate hostname = yes\n", ca);
    return out;
}

tarvo_base::Result<TdsServerSection, std::string> TdsServerSection::add(const LoginSettings& s)
{
    auto& st = state();
    std::lock_guard l(st.lock);
    if (!st.ready)
        return tarvo_base::fail(std::string("db-lib's settings file was not prepared"));
    std::string name = fmt::format("torvane-{}-{}", ::getpid(), st.next++);
    st.sections[name] = TRY(tds_section_text(name, s));
    if (!write_file(st)) {
        st.sections.erase(name);
        return tarvo_base::fail("Cannot write db-lib's settings file " + st.path);
    }
    return TdsServerSection(std::move(name));
}

TdsServerSection::TdsServerSection(TdsServerSection&& other) noexcept
    : name_(std::move(other.name_))
{
    other.name_.clear();
}

TdsServerSection::~TdsServerSection()
{
    if (name_.empty())
        return;
    auto& st = state();
    std::lock_guard l(st.lock);
    st.sections.erase(name_);
    (void)write_file(st);
}

} // namespace tarvo_db_mssql::driver
