// The list actions of the vault pages in the torvane program itself, driven through the X server
// as a user would, over a vault that already holds a host, a key, an identity, a database, a
// forward and a snippet: Alt+Ctrl+D on each of the five lists makes "… copy" (read back from the
// vault file after the program has ended), Ctrl+Return connects the selected card and the host
// the search box finds, and Enter on a Keychain row puts the typing into that key's name field.
// Clicks go to window coordinates of the 1180 by 740 layout the screenshots show; the journey
// runs in the dark and the light theme. Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"
#include "testing/ssh_hosts_vault.hpp"

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <optional>

namespace {

using namespace torvane_x11;
namespace model = tarvo_core::model;

const std::string PASSWORD = "correct horse";

template <class T> std::vector<std::string> names_of(const std::vector<T>& records)
{
    std::vector<std::string> out;
    for (const auto& r : records) {
        if constexpr (requires { r.label; })
            out.push_back(r.label);
        else
            out.push_back(r.name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class ListActionsWindow : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    /// Profile "Personal" holding the test sshd as host "test-sshd" (with its key "test key"),
    /// identity "ops", database "orders", forward "pg" through the host and snippet "uptime".
    void make_vault()
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
            << R"("window_theme": ")" << GetParam() << R"("})";
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        torvane_testing::SshHostsVault hosts(**vault);
        host_ = hosts.add_host("test-sshd", std::uint16_t(std::stoi(port_text)));

        model::Credential who;
        who.id = model::CredentialId::new_v4();
        who.name = "ops";
        who.user = "root";
        who.secret.value = model::CredentialSecret::Password { "pw" };
        ASSERT_TRUE(model::insert_credential(**vault, who));
        model::Database db;
        db.id = model::DatabaseId::new_v4();
        db.name = "orders";
        db.host = "127.0.0.1";
        db.port = 5432;
        db.password = "secret";
        ASSERT_TRUE(model::insert_database(**vault, db));
        hosts.add_rule("pg", model::ForwardKind::Local, 15432, host_, 5432, 0);
        model::Snippet snippet;
        snippet.id = model::SnippetId::new_v4();
        snippet.name = "uptime";
        snippet.script = "uptime";
        ASSERT_TRUE(model::insert_snippet(**vault, snippet));
    }
    std::string unlock()
    {
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        settle(500ms);
        type(window, PASSWORD);
        key(window, "Return");
        eventually([&] {
            return read_file(data_ / "session.json").find("\"last_profile\"") != std::string::npos;
        });
        settle(500ms);
        return window;
    }
    tarvo_core::vault::VaultPtr reopened()
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-node", false);
        EXPECT_TRUE(vault.has_value()) << vault.error().message();
        return vault ? std::move(*vault) : nullptr;
    }
    void click(const std::string& window, int x_at, int y_at)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x_at) + " "
                         + std::to_string(y_at) + " click 1"))
                      .first,
            0);
        settle(150ms);
    }
    /// Waits until the program has drawn what the last input asked for.
    void settle(std::chrono::milliseconds d = 300ms) { std::this_thread::sleep_for(d); }
    void shot(const std::string& name)
    {
        settle();
        screenshot(std::string("list_actions_") + GetParam() + "_" + name + ".png");
    }
    /// The ids of the hosts the program logged an SSH tab for, in order.
    std::vector<std::string> asked_hosts()
    {
        (void)instance_->wait_for_err("\x01", 30ms); // reads what the program wrote so far
        std::vector<std::string> ids;
        const std::string mark = "SSH tab asked for host ";
        const auto& err = instance_->err();
        for (auto at = err.find(mark); at != std::string::npos; at = err.find(mark, at + 1)) {
            auto from = at + mark.size();
            ids.push_back(err.substr(from, err.find_first_of("\r\n", from) - from));
        }
        return ids;
    }
    bool asked(std::size_t times)
    {
        return eventually([&] { return asked_hosts().size() >= times; });
    }

    model::HostId host_;
};

// Window coordinates of the first card of the Hosts and Snippets pages.
constexpr int HOST_CARD_X = 346, HOST_CARD_Y = 264;
constexpr int SNIPPET_CARD_X = 348, SNIPPET_CARD_Y = 200;

TEST_P(ListActionsWindow, EveryListDuplicatesTheSelectedItemAndCtrlReturnConnects)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto window = unlock();
    shot("1_hosts");

    // Hosts: a click selects the card; Alt+Ctrl+D copies it; Ctrl+Return connects the
    // selected one (the copy, selected once made).
    click(window, HOST_CARD_X, HOST_CARD_Y);
    key(window, "ctrl+alt+d");
    shot("2_host_copy");
    key(window, "ctrl+Return");
    ASSERT_TRUE(asked(1)) << instance_->err();
    settle(500ms);
    key(window, "ctrl+1");
    settle();
    // From the search box: the one host it finds.
    key(window, "ctrl+f");
    type(window, "test-sshd copy");
    shot("3_search");
    key(window, "ctrl+Return");
    ASSERT_TRUE(asked(2)) << instance_->err();
    settle(500ms);

    // Keychain: Down selects the first row (the key); its copy is selected once made, and the
    // identity follows the two keys (a Down past the last row wraps to the first).
    key(window, "ctrl+3");
    settle();
    key(window, "Down");
    key(window, "ctrl+alt+d");
    shot("4_key_copy");
    key(window, "ctrl+3");
    key(window, "Down");
    key(window, "ctrl+alt+d");
    shot("5_identity_copy");

    // Databases and Port forwarding: Down selects the first row.
    for (const char* page : { "ctrl+2", "ctrl+4" }) {
        key(window, page);
        settle();
        key(window, "Down");
        key(window, "ctrl+alt+d");
        shot(std::string("6_") + page);
    }

    // Snippets: a click on the card selects it.
    key(window, "ctrl+5");
    settle();
    click(window, SNIPPET_CARD_X, SNIPPET_CARD_Y);
    key(window, "ctrl+alt+d");
    shot("7_snippet_copy");
    expect_exit_by(window, "ctrl+shift+q");

    auto vault = reopened();
    ASSERT_TRUE(vault);
    auto hosts = model::hosts(*vault);
    auto keys = model::ssh_keys(*vault);
    auto identities = model::credentials(*vault);
    auto databases = model::databases(*vault);
    auto rules = model::forward_rules(*vault);
    auto snippets = model::snippets(*vault);
    ASSERT_TRUE(hosts && keys && identities && databases && rules && snippets);
    using V = std::vector<std::string>;
    EXPECT_EQ(names_of(*hosts), (V { "test-sshd", "test-sshd copy" }));
    EXPECT_EQ(names_of(*keys), (V { "test key", "test key copy" }));
    EXPECT_EQ(names_of(*identities), (V { "ops", "ops copy" }));
    EXPECT_EQ(names_of(*databases), (V { "orders", "orders copy" }));
    EXPECT_EQ(names_of(*rules), (V { "pg", "pg copy" }));
    EXPECT_EQ(names_of(*snippets), (V { "uptime", "uptime copy" }));

    // Both Ctrl+Return connected the copy: the selected card, then the search's one match.
    auto copy = std::find_if(
        hosts->begin(), hosts->end(), [](const auto& h) { return h.name == "test-sshd copy"; });
    ASSERT_NE(copy, hosts->end());
    const auto ids = asked_hosts();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], copy->id.uuid.row_text());
    EXPECT_EQ(ids[1], copy->id.uuid.row_text());
}

TEST_P(ListActionsWindow, EnterOnAKeychainRowTypesIntoItsNameField)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto window = unlock();
    key(window, "ctrl+3");
    settle();
    key(window, "Down");
    key(window, "Return");
    key(window, "End");
    type(window, " 2");
    shot("8_key_name_typed");
    key(window, "Return");
    shot("9_key_saved");
    expect_exit_by(window, "ctrl+shift+q");

    auto vault = reopened();
    ASSERT_TRUE(vault);
    auto keys = model::ssh_keys(*vault);
    ASSERT_TRUE(keys);
    EXPECT_EQ(names_of(*keys), (std::vector<std::string> { "test key 2" }));
}

INSTANTIATE_TEST_SUITE_P(Themes, ListActionsWindow, ::testing::Values("dark", "light"),
    [](const auto& param_info) { return std::string(param_info.param); });

} // namespace
