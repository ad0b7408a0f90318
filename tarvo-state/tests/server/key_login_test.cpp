// Keys made by the program log in to a real sshd that this test starts: each generated type,
// plain and encrypted with its passphrase, through the real ssh client, and a key certified by
// a CA that ssh-keygen made, against an sshd that trusts the CA and lists no authorized key.
// Runs with the test servers (it needs their sshtest user); skipped without them.

#include "testing/run_command.hpp"
#include "testing/server_env.hpp"

#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-state/keychain/keys.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace model = tarvo_core::model;
namespace keys = tarvo_core::ssh::keys;
using torvane_testing::quoted;
using torvane_testing::run_command;

/// A port the kernel hands out now, for the sshd of one test.
int free_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

class KeyLogin : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path()
            / ("tvlogin-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                | fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override
    {
        std::ifstream pid_file(dir / "sshd.pid");
        if (pid_t pid = 0; pid_file >> pid && pid > 0) {
            ::kill(pid, SIGTERM);
            // sshd removes its pid file as it ends: the folder goes after it has ended.
            for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    /// Starts sshd on a free port with the given extra lines; false when it did not listen
    /// within 10 s.
    bool start_sshd(const std::string& extra)
    {
        run_command("ssh-keygen -q -t ed25519 -N '' -f " + quoted((dir / "host_key").string()));
        port = free_port();
        std::ofstream(dir / "sshd_config") << "Port " << port << "\nListenAddress 127.0.0.1\n"
                                           << "HostKey " << (dir / "host_key").string() << "\n"
                                           << "PidFile " << (dir / "sshd.pid").string() << "\n"
                                           << "StrictModes no\nUsePAM no\n"
                                           << "PasswordAuthentication no\n"
                                           << "KbdInteractiveAuthentication no\n"
                                           << extra;
        ::mkdir("/run/sshd", 0755);
        if (run_command("/usr/sbin/sshd -f " + quoted((dir / "sshd_config").string()) + " -E "
                + quoted((dir / "sshd.log").string()))
                .status
            != 0)
            return false;
        for (int i = 0; i < 200; ++i) {
            if (run_command(
                    "ssh-keyscan -T 1 -p " + std::to_string(port) + " 127.0.0.1 2>/dev/null")
                    .output.find("ssh-ed25519")
                != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    fs::path write(const std::string& name, const std::string& text,
        fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
    {
        auto p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        fs::permissions(p, perms);
        return p;
    }
    /// The remote command's output of a login as sshtest with the key file, or "" on failure.
    std::string login(
        const fs::path& key, const std::string& passphrase = "", const std::string& more = "")
    {
        std::string env;
        if (!passphrase.empty()) {
            auto askpass = write("askpass",
                "#!/bin/sh\nprintf '%s\\n' " + quoted(passphrase) + "\n", fs::perms::owner_all);
            env = "SSH_ASKPASS=" + quoted(askpass.string())
                + " SSH_ASKPASS_REQUIRE=force DISPLAY=none ";
        }
        auto r = run_command(env
            + "timeout 20 ssh -F /dev/null -o IdentitiesOnly=yes -o "
              "StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o "
              "PasswordAuthentication=no "
              "-o LogLevel=ERROR -o ConnectTimeout=10 "
            + std::string(passphrase.empty() ? "-o BatchMode=yes " : "") + more + " -i "
            + quoted(key.string()) + " -p " + std::to_string(port)
            + " sshtest@127.0.0.1 'echo logged in as $(id -un)' </dev/null 2>/dev/null");
        return r.status == 0 ? r.output : std::string();
    }

    fs::path dir;
    int port = 0;
};

TEST_F(KeyLogin, EveryGeneratedTypeLogsInPlainAndWithItsPassphrase)
{
    TORVANE_SERVER_ENV(ssh_port, "TEST_SSH_PORT"); // the servers made the sshtest user
    struct Case {
        model::KeyType type;
        const char* passphrase;
    } cases[] = { { model::KeyType::Ed25519, "" }, { model::KeyType::Ecdsa, "" },
        { model::KeyType::Rsa, "" }, { model::KeyType::Ed25519, "pass word" },
        { model::KeyType::Ecdsa, "ec pass" }, { model::KeyType::Rsa, "rsa pass" } };
    std::string authorized;
    std::vector<std::pair<fs::path, std::string>> files;
    int n = 0;
    for (const auto& c : cases) {
        auto pair = keys::generate_key(c.type, "k" + std::to_string(n));
        ASSERT_TRUE(pair) << pair.error();
        std::string priv = pair->first;
        if (*c.passphrase) {
            auto encrypted = tarvo_state::keys::encrypt_private_key(priv, c.passphrase);
            ASSERT_TRUE(encrypted) << encrypted.error();
            priv = *encrypted;
        }
        authorized += pair->second + "\n";
        files.emplace_back(write("key" + std::to_string(n++), priv), c.passphrase);
    }
    auto list = write("authorized_keys", authorized,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read
            | fs::perms::group_read);
    ASSERT_TRUE(start_sshd("AuthorizedKeysFile " + list.string() + "\n"))
        << run_command("cat " + quoted((dir / "sshd.log").string())).output;
    for (const auto& [file, passphrase] : files)
        EXPECT_EQ(login(file, passphrase), "logged in as sshtest\n") << file;
    // A key the server does not list is refused.
    auto stranger = keys::generate_key(model::KeyType::Ed25519, "stranger");
    ASSERT_TRUE(stranger);
    EXPECT_EQ(login(write("stranger", stranger->first)), "");
}

TEST_F(KeyLogin, ACertifiedKeyLogsInWhereOnlyTheAuthorityIsTrusted)
{
    TORVANE_SERVER_ENV(ssh_port, "TEST_SSH_PORT");
    ASSERT_EQ(
        run_command("ssh-keygen -q -t ed25519 -N '' -C ca -f " + quoted((dir / "ca").string()))
            .status,
        0);
    auto pair = keys::generate_key(model::KeyType::Ed25519, "deploy");
    ASSERT_TRUE(pair);
    auto key = write("deploy", pair->first);
    write("deploy.pub", pair->second + "\n",
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    ASSERT_EQ(run_command("ssh-keygen -q -s " + quoted((dir / "ca").string())
                  + " -I deploy@ci -n sshtest -z 7 " + quoted((dir / "deploy.pub").string()))
                  .status,
        0);
    std::string cert = run_command("cat " + quoted((dir / "deploy-cert.pub").string())).output;
    // The program accepts the certificate for this key and names the authority as ssh-keygen does.
    auto checked = tarvo_state::keys::check_certificate(cert, pair->second);
    ASSERT_TRUE(checked) << checked.error();
    auto parsed = keys::parse_certificate(cert);
    ASSERT_TRUE(parsed);
    auto listed = run_command("ssh-keygen -l -f " + quoted((dir / "ca.pub").string())).output;
    EXPECT_NE(listed.find(keys::sha256_fingerprint(parsed->signature_key)), std::string::npos)
        << listed;
    auto other = keys::generate_key(model::KeyType::Ed25519, "other");
    ASSERT_TRUE(other);
    EXPECT_FALSE(tarvo_state::keys::check_certificate(cert, other->second));

    ASSERT_TRUE(start_sshd(
        "AuthorizedKeysFile none\nTrustedUserCAKeys " + (dir / "ca.pub").string() + "\n"))
        << run_command("cat " + quoted((dir / "sshd.log").string())).output;
    auto cert_file = write("deploy-cert.pub", cert,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_EQ(login(key, "", "-o CertificateFile=" + quoted(cert_file.string())),
        "logged in as sshtest\n");
    // Without the certificate (ssh reads "<key>-cert.pub" beside the key) the key is refused.
    EXPECT_EQ(login(write("bare", pair->first)), "");
}

} // namespace
