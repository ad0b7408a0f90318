// The sibling app driving the real torvane window: raw JSON lines on the program's socket
// (torvane/tests/link_client.hpp) while the window shows what they do. The vault holds the test
// sshd, a host that never answers, a serial host on a socat pseudo-terminal pair, two
// forwarding rules and the test PostgreSQL server. One
// journey pairs through the prompt (Allow clicked, Escape, a second pairing in two windows),
// opens hosts in one window and in a new one, starts forwards, opens a database with a console,
// opens the serial host, reads the snapshot of both windows (and again once the serial cable is
// unplugged), closes the tabs, and adds and tests database connections.
// Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"
#include "testing/socat_pair.hpp"
#include "testing/ssh_hosts_vault.hpp"
#include "testing/tcp_peers.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/link/links.hpp"
#include "torvane/tests/link_client.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace {

using namespace torvane_x11;
using torvane_link_test::ask;
using torvane_link_test::error_line;
namespace model = tarvo_core::model;
using json = nlohmann::json;

const std::string PASSWORD = "correct horse";
const std::uint32_t PRIMARY = 0x1f5f8b; // the dark theme's primary button fill

std::string hex(const model::Uuid& id)
{
    return id.row_text();
}

class LinkWindowTest : public WindowTest {
protected:
    void make_vault()
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        ssh_port_ = static_cast<std::uint16_t>(std::stoi(port_text));
        pg_port_ = static_cast<std::uint16_t>(std::stoi(pg_port));
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
            << R"("window_theme": "dark"})";
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        {
            torvane_testing::SshHostsVault hosts(**vault);
            group_ = hosts.add_group("Prod", 0);
            sshd_ = hosts.add_host("test-sshd", ssh_port_, group_);
            // Accepts connections and never says a word: a forward over it keeps starting.
            silent_fd_ = torvane_testing::listen_on(silent_port_);
            silent_ = hosts.add_host("silent", silent_port_, std::nullopt, ssh_port_);
            web_ = hosts
                       .add_rule("web", model::ForwardKind::Local, torvane_testing::free_port(),
                           sshd_, echo_.port(), 0)
                       .id;
            stuck_ = hosts
                         .add_rule("stuck", model::ForwardKind::Local, torvane_testing::free_port(),
                             silent_, echo_.port(), 1)
                         .id;
        }
        ASSERT_TRUE(cable_.ready()) << "socat is missing";
        model::Host serial;
        serial.id = model::HostId::new_v4();
        serial.name = "bench-serial";
        serial.addr = cable_.a;
        serial.serial = model::SerialSettings {};
        serial.serial->port = cable_.a;
        ASSERT_TRUE(model::insert_host(**vault, serial).has_value());
        serial_ = serial.id;
        model::Database pg;
        pg.id = model::DatabaseId::new_v4();
        pg.name = "Shop PG";
        pg.engine = model::DbEngine::Postgres;
        pg.host = "127.0.0.1";
        pg.port = pg_port_;
        pg.user = "app";
        pg.database = "appdb";
        pg.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
        pg.ssl = model::DbSsl::Require;
        ASSERT_TRUE(model::insert_database(**vault, pg).has_value());
        pg_ = pg.id;
    }
    std::string unlock()
    {
        start({});
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        std::this_thread::sleep_for(500ms);
        type(window, PASSWORD);
        key(window, "Return");
        eventually([&] {
            return read_file(data_ / "session.json").find("\"last_profile\"") != std::string::npos;
        });
        std::this_thread::sleep_for(700ms);
        return window;
    }
    std::string send(const std::string& line) { return ask(data_ / "ipc.sock", line, 70s); }
    std::string with_token(const std::string& body)
    {
        return send("{" + body + R"(,"token":")" + token_ + "\"}");
    }
    json snapshot()
    {
        auto line = with_token(R"("request":"snapshot")");
        auto parsed = json::parse(line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << line;
        EXPECT_EQ(parsed.value("reply", ""), "snapshot") << line;
        return parsed;
    }
    template <class F> bool snapshot_until(F done, std::chrono::milliseconds bound = 20s)
    {
        return eventually([&] { return done(snapshot()); }, bound);
    }
    static const json* by_id(const json& list, const std::string& id)
    {
        for (const auto& item : list)
            if (item.value("id", "") == id)
                return &item;
        return nullptr;
    }
    void shot(const std::string& name)
    {
        std::this_thread::sleep_for(400ms);
        screenshot("link_" + name + ".png");
    }
    /// Pairs with `code` by clicking Allow; the token from the one "approved" reply.
    std::string pair_by_allow(const std::string& code)
    {
        EXPECT_EQ(
            send(R"({"request":"link_begin","client":"mirelock","name":"Ada's Mirelock","code":")"
                + code + "\"}"),
            "{\"reply\":\"ok\"}\n");
        std::optional<std::array<int, 4>> allow;
        EXPECT_TRUE(eventually([&] { return (allow = screen_box_of(PRIMARY)).has_value(); }));
        EXPECT_NE(send(R"({"request":"link_status","code":")" + code + "\"}").find("\"pending\""),
            std::string::npos);
        if (!allow)
            return "";
        shot("prompt_" + code);
        // Allow is the lowest button of that fill on the screen.
        allow = screen_box_of(PRIMARY, 200, (*allow)[3] - 40);
        if (!allow)
            return "";
        click_box(*allow);
        std::string approved;
        EXPECT_TRUE(eventually([&] {
            approved = send(R"({"request":"link_status","code":")" + code + "\"}");
            return approved.find("\"pending\"") == std::string::npos;
        }));
        EXPECT_NE(approved.find("\"state\":\"approved\""), std::string::npos) << approved;
        EXPECT_NE(approved.find("\"vault\":\"Personal\""), std::string::npos) << approved;
        EXPECT_NE(send(R"({"request":"link_status","code":")" + code + "\"}").find("\"unknown\""),
            std::string::npos);
        return torvane_link_test::member(approved, "token").value_or("");
    }

    std::uint16_t ssh_port_ = 0, pg_port_ = 0, silent_port_ = 0;
    int silent_fd_ = -1;
    torvane_testing::TestServer echo_;
    torvane_testing::SocatPair cable_;
    model::GroupId group_;
    model::HostId sshd_, silent_, serial_;
    model::ForwardId web_, stuck_;
    model::DatabaseId pg_;
    std::string token_;

    void TearDown() override
    {
        WindowTest::TearDown();
        if (silent_fd_ >= 0)
            ::close(silent_fd_);
    }
};

TEST_F(LinkWindowTest, TheSiblingAppPairsReadsAndActsInTheWindows)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto window = unlock();
    shot("1_unlocked");

    // Pairing: the prompt shows the code; Allow gives the token once; links.json keeps its hash.
    token_ = pair_by_allow("K7Q-3ZP");
    ASSERT_EQ(token_.size(), 64u);
    EXPECT_EQ(token_.find_first_not_of("0123456789abcdef"), std::string::npos);
    const auto links = read_file(data_ / "links.json");
    EXPECT_EQ(links.find(token_), std::string::npos);
    EXPECT_NE(links.find(tarvo_state::links::hash_token(token_)), std::string::npos);
    EXPECT_EQ(instance_->err().find(token_), std::string::npos) << "the token reached the log";

    // Ids are the exact lower-case text.
    std::string upper = hex(sshd_.uuid);
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(with_token(R"("request":"open_host","host":")" + upper + "\""),
        error_line("not_found", "that host is not in the vault"));

    // A host in the front window, then in a new window at +40, +40.
    EXPECT_EQ(with_token(R"("request":"open_host","host":")" + hex(sshd_.uuid) + "\""),
        "{\"reply\":\"ok\"}\n");
    ASSERT_TRUE(snapshot_until([&](const json& s) {
        const auto* h = by_id(s["hosts"], hex(sshd_.uuid));
        return h && (*h)["connected"] == true;
    })) << instance_->err();
    const auto geometry = [&](const std::string& id) {
        return sh(x("xdotool getwindowgeometry " + id + " | sed -n 2p")).second;
    };
    const auto first_at = geometry(window);
    EXPECT_EQ(
        with_token(R"("request":"open_host","new_window":true,"host":")" + hex(sshd_.uuid) + "\""),
        "{\"reply\":\"ok\"}\n");
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 2; })) << instance_->err();
    shot("2_two_windows");
    {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        std::string second;
        for (const auto& id : visible_windows())
            if (id != window)
                second = id;
        ASSERT_EQ(std::sscanf(first_at.c_str(), "  Position: %d,%d", &x0, &y0), 2) << first_at;
        const auto second_at = geometry(second);
        ASSERT_EQ(std::sscanf(second_at.c_str(), "  Position: %d,%d", &x1, &y1), 2) << second_at;
        // 40 right and below, as far as the screen holds the new window whole.
        int w1 = 0, h1 = 0, screen_w = 0, screen_h = 0;
        const auto size = sh(x("xdotool getwindowgeometry " + second + " | sed -n 3p")).second;
        ASSERT_EQ(std::sscanf(size.c_str(), "  Geometry: %dx%d", &w1, &h1), 2) << size;
        const auto screen = sh(x("xdotool getdisplaygeometry")).second;
        ASSERT_EQ(std::sscanf(screen.c_str(), "%d %d", &screen_w, &screen_h), 2) << screen;
        EXPECT_EQ(x1, std::min(x0 + 40, screen_w - w1));
        EXPECT_EQ(y1, std::min(y0 + 40, screen_h - h1));
    }

    // Forwards: one runs, one keeps starting over the silent host.
    EXPECT_EQ(
        with_token(R"("request":"set_forward","running":true,"forward":")" + hex(web_.uuid) + "\""),
        "{\"reply\":\"ok\"}\n");
    EXPECT_EQ(with_token(R"("request":"set_forward","running":true,"forward":")" + hex(stuck_.uuid)
                  + "\""),
        "{\"reply\":\"ok\"}\n");
    EXPECT_EQ(with_token(R"("request":"set_forward","running":true,"forward":"nope")"),
        error_line("not_found", "that forwarding rule is not in the vault"));

    // A database with a console once connected.
    EXPECT_EQ(with_token(R"("request":"open_database","console":true,"database":")" + hex(pg_.uuid)
                  + "\""),
        "{\"reply\":\"ok\"}\n");
    json s;
    ASSERT_TRUE(snapshot_until([&](const json& got) {
        s = got;
        const auto* d = by_id(got["databases"], hex(pg_.uuid));
        const auto* w = by_id(got["forwards"], hex(web_.uuid));
        return d && (*d)["connected"] == true && w && (*w)["running"] == true;
    })) << s.dump();
    shot("3_database_console");
    // The serial host opens a serial console on the socat pair, and its host is connected.
    EXPECT_EQ(with_token(R"("request":"open_host","host":")" + hex(serial_.uuid) + "\""),
        "{\"reply\":\"ok\"}\n");
    ASSERT_TRUE(snapshot_until([&](const json& got) {
        s = got;
        const auto* serial = by_id(got["hosts"], hex(serial_.uuid));
        return serial && (*serial)["connected"] == true;
    })) << s.dump();
    const auto* db = by_id(s["databases"], hex(pg_.uuid));
    EXPECT_NE((*db)["server_version"].get<std::string>(), "");
    EXPECT_EQ((*db)["engine"], "PostgreSQL");
    EXPECT_EQ((*db)["tls"], "require");
    EXPECT_EQ((*db)["tabs"].size(), 1u);
    EXPECT_TRUE((*db)["connected_since_ms"].is_number());
    const auto* stuck = by_id(s["forwards"], hex(stuck_.uuid));
    EXPECT_EQ((*stuck)["running"], false);
    EXPECT_EQ((*stuck)["starting"], true);
    EXPECT_EQ(s["vault"], "Personal");
    EXPECT_EQ(s["groups"].size(), 1u);
    const auto* host = by_id(s["hosts"], hex(sshd_.uuid));
    EXPECT_EQ((*host)["group"], hex(group_.uuid));
    EXPECT_EQ((*host)["key_hint"], "ed25519");
    // The tabs of both windows: two SSH tabs, the serial console and the database tab, all of
    // kind "ssh"; the serial one names its host and is connected while its port works.
    ASSERT_EQ(s["tabs"].size(), 4u) << s["tabs"].dump();
    std::vector<std::uint64_t> ids;
    std::optional<std::uint64_t> serial_tab;
    for (const auto& t : s["tabs"]) {
        EXPECT_EQ(t["kind"], "ssh");
        ids.push_back(t["id"].get<std::uint64_t>());
        if (t["host"] == hex(serial_.uuid)) {
            serial_tab = ids.back();
            EXPECT_EQ(t["connected"], true);
            EXPECT_EQ(t["title"], "bench-serial \u00b7 115200");
        }
    }
    ASSERT_TRUE(serial_tab) << s["tabs"].dump();
    shot("3_serial_tab");
    // Unplugged: the tab reports the problem, so neither it nor its host is connected.
    cable_.stop();
    ASSERT_TRUE(snapshot_until([&](const json& got) {
        s = got;
        for (const auto& t : got["tabs"])
            if (t["id"] == *serial_tab)
                return t["connected"] == false
                    && (*by_id(got["hosts"], hex(serial_.uuid)))["connected"] == false;
        return false;
    })) << s.dump();
    shot("3_serial_unplugged");

    // The forms.
    EXPECT_EQ(with_token(R"("request":"db_edit","database":")" + hex(pg_.uuid) + "\""),
        "{\"reply\":\"ok\"}\n");
    shot("4_db_edit");
    EXPECT_EQ(with_token(R"("request":"new_host")"), "{\"reply\":\"ok\"}\n");
    shot("5_new_host");

    // Closing the tabs of both windows; ids no window has are skipped.
    std::string list = "[";
    for (auto id : ids)
        list += std::to_string(id) + ",";
    list += "999999]";
    EXPECT_EQ(with_token(R"("request":"close_tabs","tabs":)" + list), "{\"reply\":\"ok\"}\n");
    ASSERT_TRUE(snapshot_until([](const json& got) { return got["tabs"].empty(); }));

    // Adding a connection into a new group, opened at once.
    auto added = with_token(R"("request":"db_add","open":true,"connection":{"engine":" postgres ",)"
                            R"("name":"","new_group":"Linked","color":"Amber","host":"127.0.0.1",)"
                            R"("port":)"
        + std::to_string(pg_port_) + R"(,"user":"app","password":")"
        + (std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "")
        + R"(","database":"appdb","tls":"verify-full","file":""})");
    auto added_id = torvane_link_test::member(added, "id");
    ASSERT_TRUE(added_id) << added;
    ASSERT_TRUE(snapshot_until([&](const json& got) {
        s = got;
        return by_id(got["databases"], *added_id) != nullptr && got["groups"].size() == 2;
    })) << s.dump();
    const auto* fresh = by_id(s["databases"], *added_id);
    EXPECT_EQ((*fresh)["name"], "appdb");
    EXPECT_EQ((*fresh)["color_name"], "yellow");
    EXPECT_EQ((*fresh)["tls"], "verify");
    EXPECT_EQ((*fresh)["tabs"].size(), 1u);
    shot("6_db_added");
    EXPECT_EQ(
        instance_->err().find(std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "\x01"),
        std::string::npos)
        << "a password reached the log";
    const std::pair<std::string, std::string> refusals[] = {
        { R"("engine":"Postgres","name":"x")",
            error_line("refused", "\u201cPostgres\u201d is not an engine a linked app can add") },
        { R"("engine":"postgres","name":"x","tls":"tls1.3")",
            error_line("refused", "\u201ctls1.3\u201d is not a TLS mode") },
        { R"("engine":"postgres","name":"x","group":"nope")",
            error_line("not_found", "that group is not in the vault") },
        { R"("engine":"sqlite","name":"x","via_host":")" + hex(sshd_.uuid) + "\"",
            error_line(
                "refused", "A database file on a host is added and tested in Torvane itself") },
    };
    for (const auto& [connection, reply] : refusals)
        EXPECT_EQ(with_token(R"("request":"db_add","connection":{)" + connection + "}"), reply)
            << connection;

    // Tests: direct, through the test sshd (its tunnel released after), and refused.
    const std::string pw = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
    auto direct = with_token(R"("request":"db_test","connection":{"engine":"postgres","name":"t",)"
                             R"("host":"127.0.0.1","port":)"
        + std::to_string(pg_port_) + R"(,"user":"app","password":")" + pw
        + R"(","database":"appdb","tls":"require"})");
    EXPECT_NE(
        direct.find(R"("reply":"db_tested","ok":true,"message":"Connected in )"), std::string::npos)
        << direct;
    auto through = with_token(R"("request":"db_test","connection":{"engine":"postgres","name":"t",)"
                              R"("host":"127.0.0.1","port":)"
        + std::to_string(pg_port_) + R"(,"user":"app","password":")" + pw
        + R"(","database":"appdb","tls":"require","via_host":")" + hex(sshd_.uuid) + "\"}");
    EXPECT_NE(through.find(" through test-sshd"), std::string::npos) << through;
    EXPECT_EQ(with_token(R"("request":"db_test","connection":{"engine":"sqlite","name":"f"})"),
        error_line("refused", "Choose a database file first"));

    // A second pairing of the same app shows in both windows; Escape denies it.
    EXPECT_EQ(send(R"({"request":"link_begin","client":"mirelock","name":"","code":"ABC-234"})"),
        "{\"reply\":\"ok\"}\n");
    ASSERT_TRUE(eventually([&] { return screen_box_of(PRIMARY).has_value(); }));
    shot("7_prompt_two_windows");
    key(window, "Escape");
    EXPECT_NE(send(R"({"request":"link_status","code":"ABC-234"})").find("\"denied\""),
        std::string::npos);

    // Pairing again replaces the app's link: its old token is refused.
    const auto old_token = token_;
    token_ = pair_by_allow("XYZ-789");
    ASSERT_EQ(token_.size(), 64u);
    EXPECT_EQ(send(R"({"request":"snapshot","token":")" + old_token + "\"}"),
        error_line("unauthorised", "this app is not linked to Torvane"));
    EXPECT_EQ(tarvo_state::links::LinkStore::load(data_).apps.size(), 1u);
    EXPECT_EQ(snapshot().value("reply", ""), "snapshot");
}

// Accepts the connections queued on a listening socket that never answers, so that the test
// can hang up on them when it chooses. Every accepted one counts.
struct HeldConnections {
    int listener;
    std::vector<int> held;
    std::size_t take()
    {
        for (pollfd p { listener, POLLIN, 0 }; ::poll(&p, 1, 0) == 1; p.revents = 0)
            held.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        return held.size();
    }
    void hang_up()
    {
        for (int fd : held)
            ::close(fd);
        held.clear();
    }
    ~HeldConnections()
    {
        hang_up();
        ::close(listener);
    }
};

// Replies nobody waits for: one after the socket side stopped waiting, one after the client
// closed its end. Then a window closes while its action waits on a host that never answers. The
// program goes on answering and logs neither the token nor the password.
TEST_F(LinkWindowTest, RepliesNobodyWaitsForAndAWindowClosingMidActionBreakNothing)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    // The socket side waits 60 s for a database test and 8 s for the rest: 12 s and 1.6 s here.
    extra_env_["TORVANE_TEST_TIME_SCALE"] = "0.2";
    make_vault();
    if (HasFatalFailure() || IsSkipped())
        return;
    token_ = std::string(64, 'c');
    tarvo_state::links::LinkStore store {
        { { "mirelock", "Mirelock", tarvo_state::links::hash_token(token_), "Personal", 1 } }
    };
    ASSERT_TRUE(tarvo_state::links::LinkStore::save(store, data_));
    auto window = unlock();
    ASSERT_FALSE(window.empty());

    std::uint16_t db_port = 0;
    HeldConnections silent_db { torvane_testing::listen_on(db_port), {} };
    const std::string secret = "db-secret-9f2c";
    const std::string test_line = R"({"request":"db_test","token":")" + token_
        + R"(","connection":{"engine":"postgres","name":"t","host":"127.0.0.1","port":)"
        + std::to_string(db_port) + R"(,"user":"app","password":")" + secret
        + R"(","database":"appdb","tls":"disable"}})" + "\n";

    // The server takes the connection and says nothing: the socket side gives up first.
    const auto waited_from = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(data_ / "ipc.sock", test_line.substr(0, test_line.size() - 1), 40s),
        error_line("other", "Torvane did not answer in time"));
    EXPECT_GE(std::chrono::steady_clock::now() - waited_from, 10s);
    EXPECT_EQ(silent_db.take(), 1u);
    {
        // A client that writes its test and closes at once.
        torvane_link_test::Connection gone(data_ / "ipc.sock");
        ASSERT_TRUE(gone.write_all(test_line));
    }
    ASSERT_TRUE(eventually([&] { return silent_db.take() == 2; }, 10s));
    // Hanging up ends both tests: their answers have nobody to go to.
    silent_db.hang_up();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(snapshot().value("reply", ""), "snapshot") << instance_->err();

    // A second window, in front, tests through a host that never answers; it closes while the
    // test waits for the host.
    key(window, "ctrl+shift+n");
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 2; }));
    std::this_thread::sleep_for(500ms);
    auto ids = visible_windows();
    auto second = ids.front() == window ? ids.back() : ids.front();
    std::string through_line = test_line;
    through_line.insert(through_line.rfind("}}"), R"(,"via_host":")" + hex(silent_.uuid) + "\"");
    std::string answer;
    std::thread waiting([&] {
        answer = ask(data_ / "ipc.sock", through_line.substr(0, through_line.size() - 1), 40s);
    });
    std::this_thread::sleep_for(1500ms);
    shot("8_test_waits_on_host");
    key(second, "ctrl+alt+shift+w");
    std::this_thread::sleep_for(700ms);
    shot("9_window_closed_mid_test");
    waiting.join();
    // The test went with its window, and its reply with it: the socket side answers.
    EXPECT_EQ(answer, error_line("other", "Torvane did not answer in time"));
    EXPECT_EQ(snapshot().value("reply", ""), "snapshot") << instance_->err();

    const auto log = instance_->err();
    EXPECT_EQ(log.find(secret), std::string::npos) << "the password reached the log";
    EXPECT_EQ(log.find(token_), std::string::npos) << "the token reached the log";
}

} // namespace
