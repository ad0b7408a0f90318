#pragma once

// Shared helpers of the SFTP tests on the real sshd (which serves internal-sftp on
// 127.0.0.1, so remote paths are paths of this machine): a connected manager, temporary
// folders both sides can reach, file helpers, event readers and signals to the sshd
// processes that serve a connection.

#include "../coro_run.hpp"
#include "ssh_fixture.hpp"

#include "tarvo-core/sftp/session.hpp"
#include "tarvo-core/sftp/transfer.hpp"

#include <openssl/evp.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace sftp_test {

using namespace ssh_test;
using coro_run::run;
using coro_run::run_void;
namespace fs = std::filesystem;
namespace sftp = tarvo_core::sftp;
using tarvo_core::model::SessionId;

/// A connected session of the SFTP tests; `user` logs in with the test key.
struct SftpRun {
    std::shared_ptr<MemoryKnownHosts> store = std::make_shared<MemoryKnownHosts>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<ssh::SshManager> manager;
    SessionId id = SessionId::new_v4();
    Servers servers;
    std::string user;

    /// Reaches the target through the jump host when set.
    bool through_jump = false;

    SftpRun(const Servers& s, std::string login = "root", ssh::SshManager::Timing timing = {})
        : manager(ssh::SshManager::with_timing(tarvo_core::runtime::handle(), store, timing))
        , servers(s)
        , user(std::move(login))
    {
        store->entries.push_back(
            { "127.0.0.1", s.port, { host_fingerprint(s.dir), "ssh-ed25519" }, false });
        store->entries.push_back({ "127.0.0.1", s.jump_port,
            { host_fingerprint(s.dir, "jump"), "ssh-ed25519" }, false });
    }

    ssh::ConnectSpec spec() const
    {
        auto s = key_spec(servers.key, servers.port, user);
        if (through_jump)
            s.jump = std::make_shared<ssh::ConnectSpec>(key_spec(servers.key, servers.jump_port));
        return s;
    }

    bool connect()
    {
        const std::size_t before = sink->count<ssh::event::Connected>();
        manager->connect(id, spec(), sink);
        return sink->wait_count<ssh::event::Connected>(before + 1, 30s);
    }

    std::vector<sftp::TransferProgress> transfers()
    {
        std::vector<sftp::TransferProgress> out;
        for (const auto& e : sink->events())
            if (auto* t = std::get_if<ssh::event::TransferProgressEvent>(&e))
                out.push_back(*t->progress);
        return out;
    }

    std::optional<sftp::TransferProgress> last_transfer()
    {
        auto all = transfers();
        if (all.empty())
            return std::nullopt;
        return all.back();
    }
};

/// A fresh folder removed with everything in it at the end; open to every user, so a
/// session logged in as another user can work in it.
class TempDir {
public:
    explicit TempDir(const std::string& word = "sftp")
    {
        std::string pattern
            = (fs::temp_directory_path() / ("torvane-test-" + word + "-XXXXXX")).string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        ::chmod(path_.c_str(), 0777);
    }
    // The server's side of a transfer a test cancelled can still be writing for a moment: a
    // removal that meets a new file is tried again, for at most two seconds.
    ~TempDir()
    {
        for (int attempt = 0; attempt < 40; ++attempt) {
            std::error_code ec;
            fs::remove_all(path_, ec);
            if (!ec)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void write_file(const std::string& path, const std::string& data, mode_t mode = 0644)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    ::chmod(path.c_str(), mode);
}

inline std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// `size` bytes of a fixed pseudo-random pattern, written in 1 MiB pieces.
inline void write_pattern(const std::string& path, std::uint64_t size, unsigned seed = 1)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(seed);
    std::string block(1 << 20, '\0');
    for (std::uint64_t written = 0; written < size;) {
        for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
            const std::uint64_t v = random();
            std::memcpy(block.data() + i, &v, 8);
        }
        const std::size_t take
            = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - written));
        out.write(block.data(), static_cast<std::streamsize>(take));
        written += take;
    }
}

inline std::string sha256_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::string buffer(1 << 20, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    for (unsigned i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

inline bool exists_nofollow(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

inline std::uint32_t mode_of(const std::string& path)
{
    struct stat st { };
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

inline uid_t owner_of(const std::string& path)
{
    struct stat st { };
    ::lstat(path.c_str(), &st);
    return st.st_uid;
}

inline uid_t uid_of(const std::string& user)
{
    return static_cast<uid_t>(std::stoul(run_command("id -u " + user)));
}

/// The local ports of this process's connections to `port`.
inline std::set<std::string> own_ports(std::uint16_t port)
{
    std::set<std::string> ports;
    const std::string pid = std::to_string(::getpid());
    std::istringstream lines(run_command("ss -tnpH state established"));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("pid=" + pid + ",") == std::string::npos)
            continue;
        std::istringstream words(line);
        std::string recv, send, local, peer;
        words >> recv >> send >> local >> peer;
        if (peer == "127.0.0.1:" + std::to_string(port))
            ports.insert(local.substr(local.rfind(':') + 1));
    }
    return ports;
}

/// Sends `signal` to the sshd processes that serve this process's connections to `port`.
inline void signal_serving_sshd(std::uint16_t port, int signal)
{
    const auto ports = own_ports(port);
    std::istringstream lines(run_command("ss -tnpH state established"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string recv, send, local, peer;
        words >> recv >> send >> local >> peer;
        if (local != "127.0.0.1:" + std::to_string(port) || line.find("sshd") == std::string::npos)
            continue;
        if (!ports.contains(peer.substr(peer.rfind(':') + 1)))
            continue;
        for (auto at = line.find("pid="); at != std::string::npos; at = line.find("pid=", at + 4))
            ::kill(static_cast<pid_t>(std::stol(line.substr(at + 4))), signal);
    }
}

/// Captures the activity log's lines while it lives.
class ActivityLines {
public:
    ActivityLines()
        : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_))
    {
        logger_ = spdlog::get("activity");
        if (!logger_) {
            logger_ = std::make_shared<spdlog::logger>("activity");
            spdlog::register_logger(logger_);
        }
        logger_->set_level(spdlog::level::info);
        sink_->set_pattern("%v");
        logger_->sinks().push_back(sink_);
    }
    ~ActivityLines() { std::erase(logger_->sinks(), sink_); }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> logger_;
};

} // namespace sftp_test
