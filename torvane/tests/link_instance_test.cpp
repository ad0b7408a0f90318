// The running program as the sibling app meets it before any vault is open: raw JSON lines on
// its socket (link_client.hpp), its window off-screen and locked. Tokens, pairing requests,
// unlink, hostile lines and a client of another user.

#include "tarvo-state/link/links.hpp"
#include "torvane/tests/instance_ready.hpp"
#include "torvane/tests/link_client.hpp"
#include "torvane/tests/run_program.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using torvane_link_test::ask;
using torvane_link_test::error_line;
using torvane_test::Child;

// The plain token, as a linked app would send it. link_token() stores only what hash_token() makes
// of it, so links.json and the requests carry different forms.
const std::string TOKEN = "linked-token-of-the-tests";

// The whole file as bytes, for before and after comparisons. A file that cannot be opened reads as
// an empty string.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own data folder inside a fresh temporary one. Whatever the program must find
// at start-up is written first, by link_token() or by the test itself, and start() comes after it.
class LinkInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = torvane_test::temp_dir("tvlink");
        data_ = dir_ / "data";
        // create_dirs() returns an error_code, which converts to true on failure, hence
        // ASSERT_FALSE.
        ASSERT_FALSE(torvane_test::create_dirs(data_));
    }
    void TearDown() override
    {
        // Null when a test ended before start(), for example when it was skipped. The program is
        // stopped before its folder is removed, so that it cannot write there during the removal;
        // if SIGTERM does not end it within 10 s, wait() kills it.
        if (instance_) {
            instance_->signal(SIGTERM);
            instance_->wait(10s);
        }
        fs::remove_all(dir_);
    }
    void link_token(const std::string& token)
    {
        tarvo_state::links::LinkStore store {
            { { "mirelock", "Mirelock", tarvo_state::links::hash_token(token), "Personal", 1 } }
        };
        ASSERT_TRUE(tarvo_state::links::LinkStore::save(store, data_));
    }
    // Returns once the program answers, so a test can send at once. The map is the program's whole
    // environment apart from the sanitizers' settings, and HOME points into the temporary folder,
    // away from the real user's files.
    void start(std::map<std::string, std::string> extra = {})
    {
        torvane_test::Options options { { { "TORVANE_DATA_DIR", data_.string() },
            { "QT_QPA_PLATFORM", "offscreen" }, { "HOME", dir_.string() },
            { "TORVANE_LOG", "info" } } };
        // merge() keeps keys already present: `extra` can add a variable such as
        // TORVANE_TEST_TIME_SCALE, but cannot replace HOME or the others set above.
        options.env.merge(extra);
        instance_ = std::make_unique<Child>(std::vector<std::string> { TORVANE_BINARY }, options);
        ASSERT_TRUE(torvane_test::wait_for_answer(data_, 15s)) << instance_->err();
    }
    // Each call opens a new connection, so whatever one request relies on from an earlier one is
    // kept by the program, not by the connection.
    std::string send(const std::string& line) { return ask(data_ / "ipc.sock", line); }

    fs::path dir_;
    fs::path data_;
    std::unique_ptr<Child> instance_;
};

TEST_F(LinkInstanceTest, EveryKindThatNeedsATokenRefusesOneThatIsNotLinked)
{
    link_token(TOKEN);
    start();
    // Fragments without their braces: the loop below adds the token and closes the object. Nine
    // kinds with three tokens make 27 requests. One of the tokens is the linked one in capitals,
    // which shows that case counts.
    const std::string kinds[] = {
        R"("request":"snapshot")",
        R"("request":"open_host","host":"00000000000000000000000000000000")",
        R"("request":"set_forward","forward":"x","running":true)",
        R"("request":"close_tabs","tabs":[1,2])",
        R"("request":"open_database","database":"x","console":true)",
        R"("request":"db_add","connection":{"engine":"postgres","name":"n"},"open":true)",
        R"("request":"db_test","connection":{"engine":"postgres","name":""})",
        R"("request":"db_edit","database":"x")",
        R"("request":"new_host")",
    };
    const auto before = read_file(data_ / "links.json");
    for (const auto& kind : kinds)
        for (const std::string token : { "never-issued", "LINKED-TOKEN-OF-THE-TESTS", "" })
            EXPECT_EQ(send("{" + kind + R"(,"token":")" + token + "\"}"),
                error_line("unauthorised", "this app is not linked to Torvane"))
                << kind << " " << token;
    EXPECT_EQ(read_file(data_ / "links.json"), before);

    // The linked token passes the check; the window is there but locked.
    EXPECT_EQ(send(R"({"request":"snapshot","token":")" + TOKEN + "\"}"),
        error_line("locked", "the vault is locked"));
    EXPECT_EQ(send(R"({"request":"new_host","token":")" + TOKEN + "\"}"),
        error_line("locked", "the vault is locked"));
    // With no tabs to close the answer is ok even while the vault is locked, unlike the two
    // requests above.
    EXPECT_EQ(send(R"({"request":"close_tabs","tabs":[],"token":")" + TOKEN + "\"}"),
        "{\"reply\":\"ok\"}\n");

    // An unlinked token is refused from then on; unlinking it again changes nothing.
    EXPECT_EQ(send(R"({"request":"unlink","token":")" + TOKEN + "\"}"), "{\"reply\":\"ok\"}\n");
    // Read from disk by the test itself: the removal has reached the file by the time the reply
    // arrives.
    EXPECT_TRUE(tarvo_state::links::LinkStore::load(data_).apps.empty());
    EXPECT_EQ(send(R"({"request":"snapshot","token":")" + TOKEN + "\"}"),
        error_line("unauthorised", "this app is not linked to Torvane"));
    const auto after = read_file(data_ / "links.json");
    EXPECT_EQ(send(R"({"request":"unlink","token":")" + TOKEN + "\"}"), "{\"reply\":\"ok\"}\n");
    EXPECT_EQ(read_file(data_ / "links.json"), after);
    EXPECT_EQ(instance_->err().find(TOKEN), std::string::npos) << "a token reached the log";
}

TEST_F(LinkInstanceTest, UnlinkLeavesAListItCannotReadAndSaysSo)
{
    start();
    // Written after start(), so the program meets the broken list while running. The temporary
    // stream closes at the end of the statement, which puts the bytes in the file before the
    // request goes out.
    std::ofstream(data_ / "links.json") << "{\"apps\": [ broken";
    const auto reply = send(R"({"request":"unlink","token":"t"})");
    // The prefix runs to the closing quote of the message, so the message is compared whole and
    // only the rest of the line is left open.
    EXPECT_TRUE(reply.starts_with(
        R"({"reply":"error","message":"the link was not removed: links.json is not valid JSON")"))
        << reply;
    EXPECT_EQ(read_file(data_ / "links.json"), "{\"apps\": [ broken");
}

TEST_F(LinkInstanceTest, PairingRequestsAreCheckedReplacedAndPolled)
{
    start();
    // The first two codes differ from the accepted K7Q-3ZP only in lower case and in a 1 for the
    // 7. The third request has a good code, but its client is just a space and a tab.
    const std::pair<std::string, std::string> refused[] = {
        { R"({"request":"link_begin","client":"mirelock","name":"M","code":"k7q-3zp"})",
            "that is not a pairing code" },
        { R"({"request":"link_begin","client":"mirelock","name":"M","code":"K1Q-3ZP"})",
            "that is not a pairing code" },
        { R"({"request":"link_begin","client":" \t","name":"M","code":"K7Q-3ZP"})",
            "the client has no name" },
        { R"({"request":"link_begin","client":"","name":"M","code":"bad"})",
            "that is not a pairing code" }, // the code is tested first
    };
    for (const auto& [line, message] : refused)
        EXPECT_EQ(send(line), error_line("refused", message)) << line;
    const std::string unknown = "{\"reply\":\"link_status\",\"state\":\"unknown\",\"token\":null,"
                                "\"version\":null,\"vault\":null}\n";
    // The third refused request carried this very code, so a refused request leaves nothing
    // pending.
    EXPECT_EQ(send(R"({"request":"link_status","code":"K7Q-3ZP"})"), unknown);

    // An empty name is accepted, while a blank client was refused above.
    EXPECT_EQ(send(R"({"request":"link_begin","client":"mirelock","name":"","code":"K7Q-3ZP"})"),
        "{\"reply\":\"ok\"}\n");
    const std::string pending = "{\"reply\":\"link_status\",\"state\":\"pending\",\"token\":null,"
                                "\"version\":null,\"vault\":null}\n";
    EXPECT_EQ(send(R"({"request":"link_status","code":"K7Q-3ZP"})"), pending);
    // One character off is unknown, and the poll after it shows that a wrong guess does not
    // disturb the pending request.
    EXPECT_EQ(send(R"({"request":"link_status","code":"K7Q-3ZQ"})"), unknown);
    EXPECT_EQ(send(R"({"request":"link_status","code":"K7Q-3ZP"})"), pending);

    // A second app's request replaces the first.
    EXPECT_EQ(send(R"({"request":"link_begin","client":"other","name":"O","code":"ABC-DEF"})"),
        "{\"reply\":\"ok\"}\n");
    EXPECT_EQ(send(R"({"request":"link_status","code":"K7Q-3ZP"})"), unknown);
    EXPECT_EQ(send(R"({"request":"link_status","code":"ABC-DEF"})"), pending);
}

// The program's waits run 20 times faster: the 120 s of a pairing pass in 6 s.
TEST_F(LinkInstanceTest, APairingNobodyAnswersExpires)
{
    start({ { "TORVANE_TEST_TIME_SCALE", "0.05" } });
    EXPECT_EQ(send(R"({"request":"link_begin","client":"mirelock","name":"M","code":"K7Q-3ZP"})"),
        "{\"reply\":\"ok\"}\n");
    const auto started = std::chrono::steady_clock::now();
    std::string reply;
    // The 30 s only bound the loop; it ends at the first reply that is not pending, and the checks
    // below decide whether that was the right one.
    while (std::chrono::steady_clock::now() - started < 30s) {
        reply = send(R"({"request":"link_status","code":"K7Q-3ZP"})");
        if (reply.find("\"pending\"") == std::string::npos)
            break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_NE(reply.find("\"state\":\"expired\""), std::string::npos) << reply;
    // 120 s at a scale of 0.05 is 6 s. The clock here starts after the reply to link_begin, a
    // little later than the program's own, so one second of slack is left.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 5s); // not before 120 s scaled
    // Expiry is reported once: the next poll with the same code finds nothing.
    EXPECT_NE(send(R"({"request":"link_status","code":"K7Q-3ZP"})").find("\"unknown\""),
        std::string::npos);
}

TEST_F(LinkInstanceTest, HostileLinesGetTheReadersTexts)
{
    link_token(TOKEN);
    start();
    {
        // No line feed within the cap: the reader stops there and answers.
        torvane_link_test::Connection c(data_ / "ipc.sock");
        // A bare connection, because ask() would add the line feed this case must lack. The
        // 1,150,976 spaces exceed the cap by 102,400, and the result of the write is ignored since
        // the program may stop reading before it has taken them all.
        ASSERT_GE(c.fd, 0);
        (void)c.write_all(std::string(1024 * 1024 + 100 * 1024, ' '));
        EXPECT_EQ(c.read_line(20s),
            error_line("other", "bad request: the request line is longer than 1048576 bytes"));
    }
    // Balanced brackets, 10,000 bytes in all and far below the cap, so the length is not what gets
    // this line refused.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    // After the nested one, each line has one flaw: a wrong type, a negative tab, a repeated key,
    // a kind in the wrong case or a missing token. Tokens such as "t" are not linked, yet the
    // answer is a bad request and not "unauthorised": the form is checked before the token.
    const std::string lines[] = {
        deep,
        R"({"request":"snapshot","token":7})",
        R"({"request":"close_tabs","token":"t","tabs":["1"]})",
        R"({"request":"close_tabs","token":"t","tabs":[-1]})",
        R"({"request":"open_host","token":"t","host":"h","new_window":1})",
        R"({"request":"snapshot","token":"a","token":"b"})",
        R"({"request":"Snapshot","token":"t"})",
        R"({"request":"snapshot"})",
    };
    for (const auto& line : lines) {
        const auto reply = send(line);
        EXPECT_TRUE(reply.starts_with(R"({"reply":"error","message":"bad request: )"))
            << line.substr(0, 60) << " -> " << reply;
        EXPECT_TRUE(reply.ends_with("\"kind\":\"other\"}\n")) << reply;
    }
    // Still serving afterwards.
    EXPECT_EQ(send(R"({"request":"snapshot","token":")" + TOKEN + "\"}"),
        error_line("locked", "the vault is locked"));
}

TEST_F(LinkInstanceTest, TerminalsStayWithTheSiblingAppWhenHandOffIsOff)
{
    // Written before start(), so that the setting is there when the program comes up.
    std::ofstream(data_ / "session.json") << R"({"mirelock_handoff": false})";
    start();
    EXPECT_EQ(send(R"({"request":"open","cwd":"/tmp","from":"mirelock"})"),
        error_line("refused", "Torvane is set to leave Mirelock's terminals in Mirelock"));
    // The plain hand-off of a second launch is not the sibling app's.
    EXPECT_EQ(send(R"({"request":"open","cwd":"/tmp","from":"Mirelock"})"), "{\"reply\":\"ok\"}\n");
}

// A client running as another user reaches the socket (the test opens its mode) with a linked
// token: it gets no reply and the refusal is logged.
TEST_F(LinkInstanceTest, AClientOfAnotherUserIsRefusedWithoutAReply)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    link_token(TOKEN);
    start();
    const auto before = read_file(data_ / "links.json");
    // Opens data_ and dir_ and stops short of the shared temporary folder. mkdtemp() makes dir_
    // private to its owner; without this the client could not reach the socket, and its empty
    // reply would prove nothing.
    for (auto p = data_; p != p.root_path(); p = p.parent_path())
        if (p.string().starts_with(dir_.string()))
            ::chmod(p.c_str(), 0755);
    ::chmod((data_ / "ipc.sock").c_str(), 0666);

    // Carries one byte from the child: 'n' for no reply, 'r' for a reply.
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(result[0]);
        // The group goes first, since after setuid() the process no longer has the right to change
        // it. The child leaves through _exit() so that it never runs the fixture's TearDown() on
        // the parent's program and folder.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const auto reply
            = ask(data_ / "ipc.sock", R"({"request":"unlink","token":")" + TOKEN + "\"}", 10s);
        const char mark = reply.empty() ? 'n' : 'r';
        (void)!::write(result[1], &mark, 1);
        ::_exit(0);
    }
    ::close(result[1]);
    char mark = '?';
    // The parent has closed its own write end, so a child that exits early makes this read return
    // 0 instead of blocking, and the mark stays '?'.
    EXPECT_EQ(::read(result[0], &mark, 1), 1);
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Status 3 means that the change of user failed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(mark, 'n') << "the other user's client got a reply";
    // ask() also returns "" when it cannot connect, so this log line is what shows that the client
    // got through and was turned away.
    EXPECT_TRUE(
        instance_->wait_for_err("refused a link connection from another user (uid 65534", 10s))
        << instance_->err();
    // The request was an unlink with a linked token; had it been obeyed, the file would have
    // changed.
    EXPECT_EQ(read_file(data_ / "links.json"), before);
}

} // namespace
