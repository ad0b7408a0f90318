// A MongoDB connection in the real torvane window, driven through the X server, on the CongoDB
// test server. The window reaches the server through a relay of this test that keeps what the
// window sent, so that libbson reads every command as the server got it: a refusal is seen to
// send nothing, and numbers are seen with their BSON types. The journey: the tree with its
// collections and counts, a collection narrowed by a filter, console statements (a find with
// sort and limit chained and its JSON form, stats, an aggregate, a script with its printed text
// and calls), cancelling a read of a million documents, Int64 writes read back by libmongoc, the
// grid refusing document edits, and a read-only entry refusing deleteMany before sending while
// db.stats() and getCollectionNames() run.
// Screenshots in the dark and the light theme are saved for inspection. Skipped without
// TEST_DISPLAY.

#include "db/mongodb/tests/server/mongo_test_support.hpp"
#include "torvane/tests/x11/db_window.hpp"

#include <atomic>
#include <cstring>
#include <mutex>
#include <regex>

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;
namespace net = tarvo_ui::view::db_session::testing;
namespace driver = tarvo_db_mongodb::driver;

// Relays every connection on its own port to the server and keeps the bytes the client sent.
// Replies can be held back for a while each, as a slow link would.
class RecordingRelay {
public:
    explicit RecordingRelay(std::uint16_t target)
        : fd_(net::listen_on(0))
        , target_(target)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~RecordingRelay()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        for (auto& t : relays_)
            t.join();
    }
    std::uint16_t port() const { return net::port_of(fd_); }
    /// Holds back every piece of a reply by this long before passing it on.
    void slow_replies(std::chrono::milliseconds by) { delay_ms_ = int(by.count()); }

    /// Every OP_MSG the client sent, as canonical extended JSON: the command, then each
    /// document sequence as "name": [documents].
    std::vector<std::string> commands()
    {
        std::vector<std::string> out;
        std::lock_guard lock(lock_);
        for (const auto& stream : streams_) {
            std::size_t at = 0;
            while (at + 21 <= stream.size()) {
                std::int32_t length = 0, op = 0;
                std::memcpy(&length, stream.data() + at, 4);
                std::memcpy(&op, stream.data() + at + 12, 4);
                if (length < 21 || at + std::size_t(length) > stream.size())
                    break;
                if (op == 2013)
                    out.push_back(message_text(stream.data() + at, std::size_t(length)));
                at += std::size_t(length);
            }
        }
        return out;
    }
    /// The last command that holds every one of the texts has had its reply: its connection
    /// carried as many whole replies as requests up to it (commands on one connection are
    /// answered in order).
    bool answered(const std::vector<std::string>& texts)
    {
        auto count = [](const std::string& bytes, std::size_t limit) {
            std::size_t at = 0, n = 0;
            while (n < limit && at + 16 <= bytes.size()) {
                std::int32_t length = 0;
                std::memcpy(&length, bytes.data() + at, 4);
                if (length < 16 || at + std::size_t(length) > bytes.size())
                    break;
                at += std::size_t(length);
                ++n;
            }
            return n;
        };
        std::lock_guard lock(lock_);
        for (std::size_t s = streams_.size(); s-- > 0;) {
            const auto& stream = streams_[s];
            std::size_t at = 0, index = 0, last = 0;
            while (at + 21 <= stream.size()) {
                std::int32_t length = 0, op = 0;
                std::memcpy(&length, stream.data() + at, 4);
                std::memcpy(&op, stream.data() + at + 12, 4);
                if (length < 21 || at + std::size_t(length) > stream.size())
                    break;
                ++index;
                if (op == 2013) {
                    const auto text = message_text(stream.data() + at, std::size_t(length));
                    if (std::all_of(texts.begin(), texts.end(), [&](const std::string& t) {
                            return text.find(t) != std::string::npos;
                        }))
                        last = index;
                }
                at += std::size_t(length);
            }
            if (last > 0)
                return count(replies_[s], last) >= last;
        }
        return false;
    }
    /// Per connection: its bytes, how far whole messages reach and their operation codes.
    std::string streams_report()
    {
        std::string out;
        std::lock_guard lock(lock_);
        for (const auto& stream : streams_) {
            std::size_t at = 0;
            std::string ops;
            while (at + 16 <= stream.size()) {
                std::int32_t length = 0, op = 0;
                std::memcpy(&length, stream.data() + at, 4);
                std::memcpy(&op, stream.data() + at + 12, 4);
                ops += std::to_string(op) + "/" + std::to_string(length) + " ";
                if (length < 21 || at + std::size_t(length) > stream.size())
                    break;
                at += std::size_t(length);
            }
            out += "\n  stream of " + std::to_string(stream.size()) + " bytes, parsed "
                + std::to_string(at) + ": " + ops.substr(0, 400);
        }
        return out;
    }
    /// The commands that hold every one of the texts.
    std::vector<std::string> commands_with(const std::vector<std::string>& texts)
    {
        std::vector<std::string> out;
        for (auto& c : commands())
            if (std::all_of(texts.begin(), texts.end(),
                    [&](const std::string& t) { return c.find(t) != std::string::npos; }))
                out.push_back(std::move(c));
        return out;
    }

private:
    static std::string document_text(const std::uint8_t* data, std::size_t size)
    {
        bson_t doc;
        if (!bson_init_static(&doc, data, size))
            return "{(not a document of " + std::to_string(size) + " bytes)}";
        char* text = bson_as_canonical_extended_json(&doc, nullptr);
        std::string out = text ? text : "{(no JSON form of " + std::to_string(size) + " bytes)}";
        bson_free(text);
        return out;
    }
    static std::string message_text(const char* message, std::size_t length)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(message);
        std::uint32_t flags = 0;
        std::memcpy(&flags, message + 16, 4);
        const std::size_t end = length - ((flags & 1u) ? 4 : 0);
        std::string out;
        for (std::size_t at = 20; at < end;) {
            const std::uint8_t kind = bytes[at++];
            std::int32_t size = 0;
            std::memcpy(&size, message + at, 4);
            if (size <= 0 || at + std::size_t(size) > end)
                break;
            if (kind == 0) {
                out += document_text(bytes + at, std::size_t(size));
            } else {
                const char* name = message + at + 4;
                std::size_t doc = at + 4 + std::strlen(name) + 1;
                out += std::string(" \"") + name + "\": [";
                while (doc + 4 <= at + std::size_t(size)) {
                    std::int32_t n = 0;
                    std::memcpy(&n, message + doc, 4);
                    if (n <= 0)
                        break;
                    out += document_text(bytes + doc, std::size_t(n)) + " ";
                    doc += std::size_t(n);
                }
                out += "]";
            }
            at += std::size_t(size);
        }
        return out;
    }

    void run()
    {
        while (!stop_) {
            pollfd p { fd_, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                continue;
            int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(target_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::size_t stream = 0;
            {
                std::lock_guard lock(lock_);
                streams_.emplace_back();
                replies_.emplace_back();
                stream = streams_.size() - 1;
            }
            relays_.emplace_back([this, client, server, stream] { relay(client, server, stream); });
        }
    }
    void relay(int client, int server, std::size_t stream)
    {
        std::vector<char> buffer(65536);
        while (!stop_) {
            pollfd p[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
            if (::poll(p, 2, 100) <= 0)
                continue;
            bool done = false;
            for (int k = 0; k < 2 && !done; ++k) {
                if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(p[k].fd, buffer.data(), buffer.size());
                if (n <= 0) {
                    done = true;
                    break;
                }
                if (k == 0) {
                    std::lock_guard lock(lock_);
                    streams_[stream].append(buffer.data(), std::size_t(n));
                } else {
                    {
                        std::lock_guard lock(lock_);
                        replies_[stream].append(buffer.data(), std::size_t(n));
                    }
                    if (const int ms = delay_ms_; ms > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                }
                if (::write(k == 0 ? server : client, buffer.data(), std::size_t(n)) != n)
                    done = true;
            }
            if (done)
                break;
        }
        ::close(client);
        ::close(server);
    }

    int fd_;
    std::uint16_t target_;
    std::atomic<bool> stop_ { false };
    std::atomic<int> delay_ms_ { 0 };
    std::mutex lock_;
    std::vector<std::string> streams_;
    std::vector<std::string> replies_; // what the server sent back, per connection
    std::thread thread_;
    std::vector<std::thread> relays_;
};

// Screen points at 1280 × 800 with the sidebar open: the tree's rows, the filter field of a
// collection page, the first row and the balance cell of a page, the toolbar's Cancel, a failed
// run's Copy error, the console's inner tab beside a collection's, and its
// editor.
constexpr int TREE_X = 96, USERS_Y = 267, WALLETS_Y = 296, FILTER_X = 450, FILTER_Y = 179,
              CANCEL_X = 463, TOOLBAR_Y = 140, ROW1_Y = 244, BALANCE_X = 690, COPY_ERROR_X = 913,
              COPY_ERROR_Y = 446, CONSOLE_TAB_X = 465, INNER_TABS_Y = 100, EDITOR_X = 640,
              EDITOR_Y = 288;

class MongoWindow : public DbTabWindow {
protected:
    void SetUp() override
    {
        DbTabWindow::SetUp();
        const char* p = std::getenv("TEST_MONGO_PORT");
        if (!p || !*p) {
            if (torvane_testing::servers_required())
                FAIL() << "TEST_MONGO_PORT is not set although the test servers were started";
            GTEST_SKIP() << "TEST_MONGO_PORT is not set: start scripts/test-servers";
        }
        port_ = mongo_test::port_of(p);
        db_ = mongo_test::unique_database("window");
        raw_ = std::make_unique<mongo_test::RawClient>(port_);
        raw_->insert(db_, "users",
            { R"({"name": "ada", "age": 36, "city": "london"})",
                R"({"name": "bob", "age": 25, "city": "paris"})",
                R"({"name": "cy", "age": 41, "city": "london"})",
                R"({"name": "di", "age": 30, "city": "oslo"})",
                R"({"name": "ed", "age": 19, "city": "paris"})" });
        // Beyond 2^53, where a double cannot hold the value: the server keeps it as an Int64.
        raw_->insert(db_, "wallets",
            { R"({"owner": "ada", "balance": {"$numberLong": "9007199254740993"}})" });
        relay_ = std::make_unique<RecordingRelay>(port_);
    }
    void TearDown() override
    {
        if (raw_) {
            driver::DatabasePtr d(mongoc_client_get_database(raw_->get(), db_.c_str()));
            mongoc_database_drop(d.get(), nullptr);
        }
        DbTabWindow::TearDown();
    }

    void theme(const std::string& appearance)
    {
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1280, "window_height": 800, "last_profile": "Personal",)"
            << R"( "window_theme": ")" << appearance << R"("})";
    }
    Database entry(bool read_only = false) const
    {
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = read_only ? "Documents read-only" : "Documents";
        d.engine = DbEngine::Mongo;
        d.host = "127.0.0.1";
        d.port = relay_->port();
        d.database = db_;
        d.ssl = tarvo_core::model::DbSsl::Disable;
        d.read_only = read_only;
        return d;
    }
    /// Runs the console's text with Ctrl+Enter and waits for a command holding every text.
    void run(const std::string& window, const std::string& text,
        const std::vector<std::string>& sent, const std::string& shot)
    {
        const auto before = sent.empty() ? 0 : relay_->commands_with(sent).size();
        key(window, "ctrl+a");
        key(window, "BackSpace");
        // Line by line: a line feed is typed as Return.
        for (std::size_t at = 0; at <= text.size();) {
            const auto end = std::min(text.find('\n', at), text.size());
            if (at > 0)
                key(window, "Return");
            type_text(window, text.substr(at, end - at));
            at = end + 1;
        }
        key(window, "ctrl+Return");
        if (!sent.empty()) {
            EXPECT_TRUE(eventually([&] { return relay_->commands_with(sent).size() > before; }))
                << text << " sent no command with " << sent.front()
                << "; it saw: " << seen("users");
            // The console takes the next statement once this one is done.
            EXPECT_TRUE(eventually([&] { return relay_->answered(sent); }, 60s))
                << text << " had no reply";
        }
        std::this_thread::sleep_for(800ms);
        screenshot(shot);
    }
    /// The commands the relay saw that name `text`, one a line, for a failure's message.
    std::string seen(const std::string& text)
    {
        std::string out;
        for (const auto& c : relay_->commands())
            if (c.find(text) != std::string::npos || c.find("{(") != std::string::npos)
                out += "\n  " + c.substr(0, 300);
        return out + relay_->streams_report();
    }
    /// The tree, a collection narrowed by a filter, and the console's statements and script.
    void browse_and_console(const std::string& window, const std::string& shots)
    {
        open_connection(window, 1);
        ASSERT_TRUE(tab_connected()) << instance_->err();
        std::this_thread::sleep_for(1500ms);
        open_tables_folder(window);
        screenshot(shots + "_1_tree.png");
        click(window, TREE_X, USERS_Y);
        key(window, "Return");
        // The page's first read answered: the filter field is there to take the text.
        EXPECT_TRUE(eventually(
            [&] {
                return relay_->answered(
                    { "\"find\" : \"users\"", "\"limit\" : { \"$numberLong\" : \"50\" }" });
            },
            30s));
        std::this_thread::sleep_for(500ms);
        click(window, FILTER_X, FILTER_Y);
        type_text(window, "{age: {$gte: 30}}");
        key(window, "Return");
        EXPECT_TRUE(eventually(
            [&] {
                return !relay_->commands_with({ "\"find\" : \"users\"", "\"$gte\"" }).empty();
            },
            30s))
            << "the filter reached the server; it saw: " << seen("users");
        std::this_thread::sleep_for(800ms);
        screenshot(shots + "_2_filtered.png");

        key(window, "ctrl+shift+l");
        std::this_thread::sleep_for(500ms);
        // Sort and limit chained after a find reach the server as the find's options, as the
        // JSON form's below do.
        run(window, "db.users.find({age: {$gte: 30}}).sort({age: -1}).limit(5)",
            { "\"find\" : \"users\"", "\"sort\" : { \"age\" : ", "\"limit\"" },
            shots + "_3_chained.png");
        run(window,
            R"({"collection": "users", "filter": {"age": {"$gte": 30}}, "sort": {"age": -1}, "limit": 5})",
            { "\"find\" : \"users\"", "\"sort\" : { \"age\" : { \"$numberLong\" : \"-1\" } }",
                "\"limit\"" },
            shots + "_4_sorted.png");
        run(window, "db.stats()", { "\"dbStats\"" }, shots + "_5_stats.png");
        run(window, R"(db.users.aggregate([{"$group": {"_id": "$city", "n": {"$sum": 1}}}]))",
            { "\"aggregate\" : \"users\"", "\"$group\"" }, shots + "_6_aggregate.png");
        // A script is one statement: it has no semicolons, which would cut it into several.
        run(window,
            "const people = db.users.find({age: {$gte: 30}})\nfor (const p of people) "
            "print(p.name + ' ' + p.age)",
            { "\"find\" : \"users\"" }, shots + "_7_script.png");
    }

    std::uint16_t port_ = 0;
    std::string db_;
    std::unique_ptr<mongo_test::RawClient> raw_;
    std::unique_ptr<RecordingRelay> relay_;
};

TEST_F(MongoWindow, BrowsesRunsCancelsWritesInt64AndGuardsAReadOnlyEntry)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    theme("dark");
    // A million documents for the read to cancel; the server holds them in memory.
    for (int start = 0; start < 1'000'000; start += 10'000) {
        std::vector<driver::BsonPtr> docs;
        for (int i = start; i < start + 10'000; ++i)
            docs.emplace_back(BCON_NEW("n", BCON_INT32(i), "name", BCON_UTF8("a visit"), "score",
                BCON_DOUBLE(i * 0.5), "flag", BCON_BOOL(i % 2), "tag", BCON_UTF8("t")));
        raw_->insert_many(db_, "visits", docs);
    }
    auto window = start_with({ entry(), entry(true) });
    ASSERT_FALSE(window.empty());
    browse_and_console(window, "mongo_dark");

    // The console reads at most 501 documents of the million, which CongoDB answers in
    // milliseconds; held-back replies make the read last long enough to cancel it midway.
    relay_->slow_replies(700ms);
    console_text(window, "db.visits.find()");
    key(window, "ctrl+Return");
    ASSERT_TRUE(eventually(
        [&] {
            return !relay_->commands_with({ "\"getMore\"", "\"visits\"" }).empty();
        },
        20s))
        << "the read went past its first batch";
    screenshot("mongo_dark_8_running.png");
    click(window, CANCEL_X, TOOLBAR_Y);
    ASSERT_TRUE(eventually([&] { return !relay_->commands_with({ "\"killCursors\"" }).empty(); }))
        << "the cursor was closed on the server";
    relay_->slow_replies(0ms);
    std::this_thread::sleep_for(800ms);
    screenshot("mongo_dark_9_cancelled.png");
    EXPECT_TRUE(instance_->wait_for_err("MongoDB query cancelled during cursor iteration", 5s))
        << instance_->err();
    // The console shows the driver's text; Copy error puts it on the clipboard.
    click(window, COPY_ERROR_X, COPY_ERROR_Y);
    EXPECT_TRUE(eventually([&] {
        return sh(x("xclip -o -selection clipboard")).second == "ERROR: Query cancelled";
    })) << sh(x("xclip -o -selection clipboard")).second;
    // The server no longer holds the cursor: a getMore of its id is refused.
    const std::string more = relay_->commands_with({ "\"getMore\"" }).front();
    std::smatch id;
    ASSERT_TRUE(std::regex_search(
        more, id, std::regex(R"re("getMore" : \{ "\$numberLong" : "(\d+)" \})re")))
        << more;
    bson_error_t error;
    driver::BsonPtr get_more(BCON_NEW(
        "getMore", BCON_INT64(std::stoll(id[1].str())), "collection", BCON_UTF8("visits")));
    EXPECT_FALSE(mongoc_client_command_simple(
        raw_->get(), db_.c_str(), get_more.get(), nullptr, nullptr, &error));
    EXPECT_NE(std::string(error.message).find("not found"), std::string::npos) << error.message;
    // The console goes on working.
    run(window, "db.visits.countDocuments({n: {$lt: 5}})", { "\"aggregate\" : \"visits\"" },
        "mongo_dark_10_after_cancel.png");

    // An Int64 beyond what a double holds, written from the console: a replacement is stored
    // as sent and read back by libmongoc, and the collection's grid shows it whole.
    run(window, "db.wallets.replaceOne({owner: 'ada'}, {owner: 'ada', balance: 9007199254740995})",
        { "\"update\" : \"wallets\"" }, "mongo_dark_11_replaced.png");
    EXPECT_NE(raw_->find_one(db_, "wallets", R"({"owner": "ada"})")
                  .find(R"("balance" : { "$numberLong" : "9007199254740995" })"),
        std::string::npos)
        << raw_->find_one(db_, "wallets", R"({"owner": "ada"})");
    click(window, TREE_X, WALLETS_Y);
    key(window, "Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("mongo_dark_12_wallets.png");

    // An edit typed into the grid of a collection stays a pending change: nothing is sent (a
    // Submit there is refused, as documents are changed from the console).
    const auto updates = relay_->commands_with({ "\"update\" : \"wallets\"" }).size();
    sh(x("xdotool mousemove --window " + window + " " + std::to_string(BALANCE_X) + " "
        + std::to_string(ROW1_Y) + " click --repeat 2 --delay 80 1"));
    std::this_thread::sleep_for(250ms);
    type_text(window, "9007199254740999");
    key(window, "Return");
    std::this_thread::sleep_for(300ms);
    screenshot("mongo_dark_13_grid_refused.png");
    EXPECT_EQ(relay_->commands_with({ "\"update\" : \"wallets\"" }).size(), updates);

    // An updateOne sends the number as an Int64 too. CongoDB turns an Int64 given to $set into
    // a sub-document of its own, so the command as sent is what is read here.
    click(window, CONSOLE_TAB_X, INNER_TABS_Y);
    std::this_thread::sleep_for(300ms);
    click(window, EDITOR_X, EDITOR_Y);
    run(window, "db.wallets.updateOne({owner: 'ada'}, {$set: {balance: 9007199254740997}})",
        { "\"$set\" : { \"balance\" : { \"$numberLong\" : \"9007199254740997\" } }" },
        "mongo_dark_14_updated.png");

    // The read-only entry refuses deleteMany before sending it.
    click(window, 26, 21);
    std::this_thread::sleep_for(300ms);
    key(window, "ctrl+2");
    std::this_thread::sleep_for(300ms);
    key(window, "Right");
    key(window, "Return");
    ASSERT_TRUE(tab_connected(2)) << instance_->err();
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    run(window, "db.users.deleteMany({})", {}, "mongo_dark_15_read_only.png");
    EXPECT_TRUE(relay_->commands_with({ "\"delete\"" }).empty());
    // Reads the statement rules do not name still run there: the driver classes them.
    run(window, "db.stats()", { "\"dbStats\"" }, "mongo_dark_16_read_only_stats.png");
    run(window, "db.getCollectionNames()", { "\"listCollections\"" },
        "mongo_dark_17_read_only_names.png");
    EXPECT_EQ(raw_->count(db_, "users"), 5);
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(MongoWindow, TheLightThemeShowsTheTreeAFilteredCollectionAndAScript)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    theme("light");
    auto window = start_with({ entry() });
    ASSERT_FALSE(window.empty());
    browse_and_console(window, "mongo_light");
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
