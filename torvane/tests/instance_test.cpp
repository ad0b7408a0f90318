#include "tarvo-link/socket.hpp"
#include "torvane/tests/instance_ready.hpp"
#include "torvane/tests/run_program.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using torvane_test::Child;
using torvane_test::run;

int listen_at(const fs::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd, 8), 0);
    return fd;
}

// A running instance in its own data directory, logging at info. Its window opens off-screen;
// the shell of its local tabs notes the folder it starts in, so that the test sees the open
// requests that reach the window.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = torvane_test::temp_dir("tvinst");
        data_ = dir_ / "data";
    }
    void TearDown() override { fs::remove_all(dir_); }

    torvane_test::Options env(std::map<std::string, std::string> extra = {}) const
    {
        torvane_test::Options options { { { "TORVANE_DATA_DIR", data_.string() },
            { "QT_QPA_PLATFORM", "offscreen" },
            // libmongoc's load-time counters file in /dev/shm warns on stderr when a killed
            // process left one under the same pid; that is not the application's logging.
            { "MONGOC_DISABLE_SHM", "1" } } };
        options.env.merge(extra);
        return options;
    }
    /// Starts the instance; with `serving`, waits until it answers on its socket.
    std::unique_ptr<Child> start(std::vector<std::string> args = {}, bool serving = true)
    {
        args.insert(args.begin(), TORVANE_BINARY);
        const auto shell = dir_ / "shell.sh";
        std::ofstream(shell) << "#!/bin/sh\npwd >> '" << (dir_ / "tabs").string()
                             << "'\nexec sleep 60\n";
        fs::permissions(shell, fs::perms::owner_all);
        auto child = std::make_unique<Child>(args,
            env({ { "TORVANE_LOG", "info" }, { "SHELL", shell.string() },
                { "HOME", dir_.string() } }));
        if (serving) {
            EXPECT_TRUE(torvane_test::wait_for_answer(data_, 10s)) << child->err();
        }
        return child;
    }
    /// Waits until a local tab of the instance has started in `folder`.
    bool tab_started_in(const fs::path& folder, std::chrono::milliseconds bound = 10s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        do {
            std::ifstream in(dir_ / "tabs");
            for (std::string line; std::getline(in, line);)
                if (line == folder.string())
                    return true;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    std::size_t tabs_started() const
    {
        std::ifstream in(dir_ / "tabs");
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }
    torvane_test::Ran second(std::vector<std::string> args)
    {
        args.insert(args.begin(), TORVANE_BINARY);
        return run(args, env());
    }

    fs::path dir_;
    fs::path data_;
};

TEST_F(InstanceTest, ASecondLaunchHandsItsRequestOverAndExits)
{
    auto instance = start();
    ASSERT_TRUE(fs::exists(data_ / "ipc.sock"));
    EXPECT_EQ(fs::status(data_).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(data_ / "ipc.sock").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);

    // The open reaches the window: a local tab starts in the folder it names.
    const auto work = dir_ / "work";
    fs::create_directories(work);
    auto open = second({ "open", "--cwd", work.string(), "--title", "T" });
    EXPECT_EQ(open.status, 0);
    EXPECT_EQ(open.out + open.err, "");
    EXPECT_TRUE(tab_started_in(work)) << instance->err();

    auto connect = second({ "--background", "connect", "ada@h:2222" });
    EXPECT_EQ(connect.status, 0);

    // With --background and nothing else, only the probe reaches the instance: no tab opens.
    auto probe = second({ "--background" });
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out + probe.err, "");

    // An open marked as the sibling app's is answered by the link answerer, which hands it on:
    // its tab starts at home.
    auto handed = second({ "open", "--from", "mirelock" });
    EXPECT_EQ(handed.status, 0) << handed.err;
    EXPECT_TRUE(tab_started_in(dir_)) << instance->err();
    EXPECT_EQ(tabs_started(), 2u) << "a tab for each open, none for the probe or the connect";

    auto snapshot = tarvo_link::socket::send_to(
        data_, { tarvo_link::protocol::SnapshotQuery { "not-a-token" } });
    ASSERT_TRUE(std::holds_alternative<tarvo_link::protocol::Reply>(snapshot));
    EXPECT_EQ(std::get<tarvo_link::protocol::Reply>(snapshot),
        tarvo_link::protocol::Reply::error(
            "this app is not linked to Torvane", tarvo_link::protocol::ErrorKind::unauthorised));

    instance->signal(SIGTERM);
    auto ended = instance->wait(10s);
    EXPECT_EQ(ended.status, 0);
    EXPECT_FALSE(fs::exists(data_ / "ipc.sock"));
    EXPECT_EQ(ended.err.find("launch request"), std::string::npos)
        << "a request is handled without a log line, also at info\n"
        << ended.err;
}

TEST_F(InstanceTest, AStaleSocketFileIsReplaced)
{
    ASSERT_FALSE(torvane_test::create_dirs(data_));
    ::close(listen_at(data_ / "ipc.sock")); // left behind by a process that ended
    auto instance = start({ "--background" });
    auto open = second({ "open" });
    EXPECT_EQ(open.status, 0);
    EXPECT_TRUE(tab_started_in(dir_)) << instance->err();
}

TEST_F(InstanceTest, ABrokenSocketPathOnlyTurnsTheServerOff)
{
    fs::create_directories(data_ / "ipc.sock"); // a folder where the socket belongs
    auto instance = start({}, false);
    EXPECT_TRUE(instance->wait_for_err("single-instance IPC is off: Is a directory", 10s))
        << instance->err();
    instance->signal(SIGTERM);
    EXPECT_EQ(instance->wait(10s).status, 0);
    EXPECT_TRUE(fs::is_directory(data_ / "ipc.sock"));
}

// The owner accepts but never answers: the launch gives up after its 10 s time-out and
// runs without a server, leaving the other owner's socket alone.
TEST_F(InstanceTest, ASilentOwnerMakesTheLaunchRunWithoutAServer)
{
    ASSERT_FALSE(torvane_test::create_dirs(data_));
    int busy = listen_at(data_ / "ipc.sock");
    auto child = std::make_unique<Child>(std::vector<std::string> { TORVANE_BINARY }, env());
    EXPECT_TRUE(child->wait_for_err("could not reach a running Torvane (", 20s)) << child->err();
    EXPECT_TRUE(child->wait_for_err("single-instance IPC is off: Address already in use", 10s))
        << child->err();
    child->signal(SIGTERM);
    EXPECT_EQ(child->wait(10s).status, 0);
    EXPECT_TRUE(fs::exists(data_ / "ipc.sock"));
    ::close(busy);
}

TEST_F(InstanceTest, AFileNamedLogsIsReportedAndStartUpGoesOn)
{
    ASSERT_FALSE(torvane_test::create_dirs(data_));
    {
        std::ofstream(data_ / "logs") << "x";
    }
    auto instance = start();
    EXPECT_TRUE(instance->wait_for_err(
        "Torvane cannot create " + (data_ / "logs" / "torvane.log").string() + ": ", 10s))
        << instance->err();
    EXPECT_EQ(second({ "connect", "h" }).status, 0);
}

TEST_F(InstanceTest, DefaultLoggingShowsOnlyWarnings)
{
    auto child = std::make_unique<Child>(std::vector<std::string> { TORVANE_BINARY }, env());
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "ipc.sock", 10s));
    EXPECT_EQ(second({ "open" }).status, 0);
    child->signal(SIGTERM);
    auto ended = child->wait(10s);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.err, "");
}

TEST_F(InstanceTest, AnotherUsersConnectionIsRefusedAndLogged)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    auto instance = start();
    // Open the folder and the socket so that only the peer check stands in the way.
    fs::permissions(data_, fs::perms::all);
    fs::permissions(dir_, fs::perms::all);
    fs::permissions(data_ / "ipc.sock", fs::perms::all);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setuid(nobody->pw_uid) != 0)
            ::_exit(10);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, (data_ / "ipc.sock").c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            ::_exit(11);
        const char line[] = "{\"request\":\"show\"}\n";
        (void)!::write(fd, line, sizeof(line) - 1);
        char c;
        ::_exit(::read(fd, &c, 1) <= 0 ? 0 : 12); // closed (or reset) without a reply
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(instance->wait_for_err(
        "refused a link connection from another user (uid " + std::to_string(nobody->pw_uid), 10s))
        << instance->err();
}

TEST_F(InstanceTest, NoDataDirectoryEndsWithStatus2)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a user without a home directory";
    // A uid with no password entry and no HOME has no home directory.
    torvane_test::Options options;
    options.uid = 54321;
    ASSERT_EQ(::getpwuid(54321), nullptr);
    auto ran = run({ TORVANE_BINARY, "open" }, options);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err, "Torvane cannot find a per-user data directory\n");
}

TEST_F(InstanceTest, TheDataDirectoryFollowsXdgDataHome)
{
    torvane_test::Options options { { { "HOME", (dir_ / "home").string() },
        { "XDG_DATA_HOME", (dir_ / "xdg").string() }, { "TORVANE_LOG", "info" },
        { "QT_QPA_PLATFORM", "offscreen" } } };
    Child child({ TORVANE_BINARY }, options);
    EXPECT_TRUE(torvane_test::wait_for_file(dir_ / "xdg" / "Torvane" / "ipc.sock", 10s));
    options.env["XDG_DATA_HOME"] = "relative";
    Child other({ TORVANE_BINARY }, options);
    EXPECT_TRUE(
        torvane_test::wait_for_file(dir_ / "home" / ".local/share/Torvane" / "ipc.sock", 10s));
}

} // namespace
