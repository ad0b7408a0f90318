// The Hosts page in the torvane program itself, driven through the X server as a user would:
// a host made in the form from the keyboard, kept across a restart, found by the search and
// connected to with Enter; quick connect of a typed target; a label edited in place and seen by
// a second window; keys typed after a duplicate land in the copy's label; a key and a jump host
// chosen for a host with the keyboard alone (read back from the vault file); groups, the filter and
// the arrow keys; the import of ~/.ssh/config; the Known hosts page's import of ssh-keyscan output
// and the Session logs page. Screenshots of each page in the dark and the light theme are saved for
// inspection. Skipped without TEST_DISPLAY.

#include "testing/own_sshd.hpp"
#include "testing/server_env.hpp"

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/question_pause.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <sstream>
#include <sys/stat.h>

namespace {

using namespace torvane_x11;

class HostsWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" } };
        theme("dark");
    }
    void theme(const std::string& appearance)
    {
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "window_theme": ")" << appearance
            << R"(", "touch_id_to_reveal": false})";
    }
    /// A new vault "Personal" made from the keyboard; the window shows the Hosts page.
    std::string create_vault()
    {
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        type(window, PASSWORD);
        key(window, "Tab");
        type(window, PASSWORD);
        key(window, "Return");
        EXPECT_TRUE(wait_vault()) << instance_->err();
        settle();
        return window;
    }
    bool wait_vault()
    {
        return torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s);
    }
    /// The window after a restart, unlocked with the password.
    std::string restart_and_unlock(const std::string& window)
    {
        expect_exit_by(window, "ctrl+shift+q");
        instance_.reset();
        start();
        auto again = wait_for_window();
        type(again, PASSWORD);
        key(again, "Return");
        settle(800ms);
        return again;
    }
    void click(const std::string& window, int x, int y, int button = 1)
    {
        ASSERT_EQ(sh(x_("xdotool mousemove --window " + window + " " + std::to_string(x) + " "
                         + std::to_string(y) + " click " + std::to_string(button)))
                      .first,
            0);
        settle(150ms);
    }
    void double_click(const std::string& window, int x, int y)
    {
        ASSERT_EQ(sh(x_("xdotool mousemove --window " + window + " " + std::to_string(x) + " "
                         + std::to_string(y) + " click --repeat 2 --delay 80 1"))
                      .first,
            0);
        settle(150ms);
    }
    std::string x_(const std::string& command) { return x(command); }
    /// Waits until the program has drawn what the last input asked for.
    void settle(std::chrono::milliseconds d = 300ms) { std::this_thread::sleep_for(d); }
    /// The tab that the last Enter opened asks for the host key first: "Don't connect", then
    /// the Hosts page with its search focused again.
    void back_to_hosts(const std::string& window)
    {
        settle(500ms);
        let_the_keys_rest();
        key(window, "Escape");
        settle();
        key(window, "ctrl+1");
        settle();
        key(window, "ctrl+f");
    }
    /// How many times the program's log holds the text.
    std::size_t logged(const std::string& text)
    {
        (void)instance_->wait_for_err("\x01", 30ms); // reads what the program wrote so far
        const auto& err = instance_->err();
        std::size_t n = 0;
        for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
            ++n;
        return n;
    }
    bool logged_times(const std::string& text, std::size_t times)
    {
        return eventually([&] { return logged(text) >= times; }, 10s);
    }

    static constexpr const char* PASSWORD = "correct horse";
};

// Positions in the 1180 by 740 window at 100 %: the first card, the New menu button, its
// import item, the inspector's label field.
constexpr int CARD_X = 346, CARD_Y = 264;
constexpr int SECOND_CARD_X = 592;
constexpr int MENU_X = 402, MENU_Y = 146;
constexpr int IMPORT_X = 290, IMPORT_Y = 220;
constexpr int LABEL_X = 1010, LABEL_Y = 249;

TEST_F(HostsWindow, ANewHostIsMadeFoundAndConnectedFromTheKeyboard)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    auto window = create_vault();
    screenshot("hosts_1_empty.png");

    // Ctrl+Shift+H: the address is focused; Tab goes label, group, tags, port, identity,
    // user, password.
    key(window, "ctrl+shift+h");
    settle();
    type(window, "127.0.0.1");
    key(window, "Tab");
    type(window, "target");
    key(window, "Tab");
    key(window, "Tab");
    key(window, "Tab");
    type(window, port);
    key(window, "Tab");
    key(window, "Tab");
    type(window, "sshtest");
    key(window, "Tab");
    type(window, password);
    settle();
    screenshot("hosts_2_new_host_form.png");
    EXPECT_EQ(instance_->err().find(password), std::string::npos) << "the password is logged";
    key(window, "Return");
    settle(500ms);
    screenshot("hosts_3_saved_card.png");

    // The host is kept across a restart; the search narrows to it and Enter opens its tab.
    window = restart_and_unlock(window);
    key(window, "ctrl+f");
    type(window, "targ");
    settle();
    screenshot("hosts_4_search_one_host.png");
    key(window, "Return");
    EXPECT_TRUE(logged_times("SSH tab asked for host ", 1)) << instance_->err();
    back_to_hosts(window);

    // Quick connect: a typed target opens an unsaved tab; a bare name is only a search.
    key(window, "ctrl+a");
    type(window, std::string("sshtest@127.0.0.1:") + port);
    settle();
    screenshot("hosts_5_quick_connect.png");
    key(window, "Return");
    EXPECT_TRUE(logged_times(std::string("SSH tab asked for sshtest@127.0.0.1:") + port, 1));
    back_to_hosts(window);
    key(window, "ctrl+a");
    type(window, "web1");
    key(window, "Return");
    settle();
    EXPECT_EQ(logged("SSH tab asked for "), 2u) << "web1 matches nothing and connects nowhere";

    // The label edited in the inspector is saved as typed; a second window shows it.
    key(window, "Escape");
    key(window, "Escape");
    key(window, "ctrl+1");
    settle();
    click(window, CARD_X, CARD_Y);
    click(window, LABEL_X, LABEL_Y);
    key(window, "End");
    type(window, "2");
    settle(500ms);
    screenshot("hosts_6_inspector_stored.png");
    key(window, "ctrl+shift+n");
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 2; }));
    settle(500ms);
    auto ids = visible_windows();
    auto second = ids.front() == window ? ids.back() : ids.front();
    key(second, "ctrl+f");
    type(second, "target2");
    key(second, "Return");
    EXPECT_TRUE(logged_times("SSH tab asked for host ", 2))
        << "the second window found the new label";
    settle(500ms);
    let_the_keys_rest();
    key(second, "Escape"); // the new tab's host-key question: not now
    settle();
    screenshot("hosts_7_second_window.png");
    key(second, "ctrl+alt+shift+w");
    settle();
    if (visible_windows().size() == 2)
        key(second, "Return"); // the question about the session the window still holds
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 1; }));
    expect_exit_by(window, "ctrl+shift+q");
}

// A host saved with Return in its password field, then duplicated with Ctrl+Alt+D: the keys
// typed next go to the copy's label, not into its password, as the vault file read outside the
// program shows.
TEST_F(HostsWindow, TypingAfterADuplicateGoesToTheCopysLabelNotItsPassword)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = create_vault();
    key(window, "ctrl+1");
    key(window, "ctrl+shift+h");
    settle();
    type(window, "192.0.2.7");
    key(window, "Tab");
    type(window, "web");
    key(window, "Tab Tab Tab Tab Tab");
    type(window, "ops");
    key(window, "Tab");
    type(window, "thirteen-char"); // the focus is in the password field when it is saved
    key(window, "Return");
    settle(800ms);
    key(window, "ctrl+alt+d");
    settle(800ms);
    type(window, "zz");
    settle(1500ms); // the label's edit is saved as it is typed
    screenshot("hosts_duplicate_typed.png");
    expect_exit_by(window, "ctrl+shift+q");

    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    ASSERT_TRUE(path.has_value());
    auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-node", false);
    ASSERT_TRUE(vault.has_value()) << vault.error().message();
    auto hosts = tarvo_core::model::hosts(**vault);
    ASSERT_TRUE(hosts.has_value());
    ASSERT_EQ(hosts->size(), 2u);
    std::vector<std::pair<std::string, std::string>> saved;
    for (const auto& h : *hosts) {
        const auto* pw = std::get_if<tarvo_core::model::HostAuth::Password>(&h.auth.value);
        saved.emplace_back(h.name, pw && pw->inline_ ? *pw->inline_ : std::string("(none)"));
    }
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved[0], (std::pair<std::string, std::string> { "web", "thirteen-char" }));
    EXPECT_TRUE(saved[1].first.starts_with("web") && saved[1].first.ends_with("zz"))
        << "the typing went elsewhere: " << saved[1].first;
    EXPECT_EQ(saved[1].second, "thirteen-char") << "the copy's password took the typing";
}

// Tags typed into a new host's form: Backspace in the empty tag input takes the last chip away;
// with text in the input it deletes a character and leaves the chips. The vault file read after
// the quit holds what the chips showed.
TEST_F(HostsWindow, BackspaceInTheEmptyTagInputRemovesTheLastTag)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = create_vault();
    key(window, "ctrl+shift+h");
    settle();
    type(window, "192.0.2.9");
    key(window, "Tab");
    type(window, "tagged");
    key(window, "Tab Tab"); // past the group, into the tags
    type(window, "alpha beta ");
    settle();
    screenshot("hosts_tags_1_two_chips.png");
    key(window, "BackSpace");
    settle();
    screenshot("hosts_tags_2_beta_removed.png");
    type(window, "gam");
    key(window, "BackSpace");
    key(window, "Return"); // commits "ga"
    settle();
    screenshot("hosts_tags_3_ga_added.png");
    key(window, "Return"); // in the empty input: saves the host
    settle(800ms);
    expect_exit_by(window, "ctrl+shift+q");

    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    ASSERT_TRUE(path.has_value());
    auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-node", false);
    ASSERT_TRUE(vault.has_value()) << vault.error().message();
    auto hosts = tarvo_core::model::hosts(**vault);
    ASSERT_TRUE(hosts.has_value());
    ASSERT_EQ(hosts->size(), 1u) << instance_->err();
    EXPECT_EQ(hosts->front().name, "tagged");
    EXPECT_EQ(hosts->front().tags, (std::vector<std::string> { "alpha", "ga" }));
}

TEST_F(HostsWindow, GroupsTheFilterTheArrowKeysAndTheSshConfigImport)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(jump, "TEST_SSH_JUMP_PORT");
    display_ = display;
    fs::create_directories(dir_ / ".ssh");
    std::ofstream(dir_ / ".ssh" / "config")
        << "Host jump\n  HostName 127.0.0.1\n  Port " << jump << "\n  User sshtest\n"
        << "Host web db\n  HostName 10.0.0.5\n"
        << "Host *\n  User nobody\n"
        << "Host target\n  HostName 127.0.0.1\n  ProxyJump sshtest@jump\n  SetEnv LC_A=1\n"
        << "Host cmd\n  ProxyCommand ssh -W %h:%p jump\n  ProxyCommand none\n  Port 99999\n"
        << "Match all\n  User lost\n";
    auto window = create_vault();
    click(window, MENU_X, MENU_Y);
    screenshot("hosts_8_new_menu.png");
    click(window, IMPORT_X, IMPORT_Y);
    settle();
    screenshot("hosts_9_imported.png");
    click(window, MENU_X, MENU_Y);
    click(window, IMPORT_X, IMPORT_Y);
    settle();
    screenshot("hosts_10_imported_again.png");

    // A group from the New menu, then the first card put in it through the form's picker.
    click(window, MENU_X, MENU_Y);
    click(window, IMPORT_X, IMPORT_Y - 33);
    type(window, "prod");
    key(window, "Return");
    settle();
    click(window, CARD_X, CARD_Y);
    key(window, "Tab"); // the address field has no focus after a click: into the form
    click(window, LABEL_X, LABEL_Y + 40);
    type(window, "prod");
    key(window, "Return");
    settle();
    screenshot("hosts_11_group_section.png");

    // The filter by keys: open, Down, Enter; then Clear with Ctrl+Shift+G.
    key(window, "ctrl+g");
    key(window, "Down");
    key(window, "Return");
    settle();
    screenshot("hosts_12_group_filter.png");
    key(window, "Escape");
    key(window, "ctrl+shift+g");

    // Arrow keys walk the cards (the view has the focus after a click on one); Enter connects.
    click(window, CARD_X, CARD_Y);
    key(window, "Right");
    key(window, "Right");
    key(window, "Left");
    key(window, "Return");
    EXPECT_TRUE(logged_times("SSH tab asked for host ", 1)) << instance_->err();
    back_to_hosts(window);
    key(window, "ctrl+1");
    settle();
    key(window, "ctrl+alt+d");
    settle();
    screenshot("hosts_13_duplicated.png");

    // Rows instead of cards, then a double click connects.
    key(window, "ctrl+i");
    settle();
    double_click(window, CARD_X, CARD_Y);
    EXPECT_TRUE(logged_times("SSH tab asked for host ", 2));
    expect_exit_by(window, "ctrl+shift+q");
}

// Host alpha selected, then a search that shows only bravo: Ctrl+Return connects to bravo, as
// Return does, never to the hidden alpha. Judged by the program's log of the host it connects.
TEST_F(HostsWindow, CtrlReturnConnectsToTheHostTheSearchShowsNotTheHiddenSelection)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    fs::create_directories(dir_ / ".ssh");
    std::ofstream(dir_ / ".ssh" / "config") << "Host alpha\n  HostName 127.0.0.1\n  Port 1\n"
                                            << "Host bravo\n  HostName 127.0.0.2\n  Port 1\n";
    auto window = create_vault();
    click(window, MENU_X, MENU_Y);
    click(window, IMPORT_X, IMPORT_Y);
    settle();
    namespace model = tarvo_core::model;
    std::map<std::string, std::string> ids; // name → the id the log names
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test", false);
        ASSERT_TRUE(vault);
        auto hosts = model::hosts(**vault);
        ASSERT_TRUE(hosts);
        for (const auto& h : *hosts)
            ids[h.name] = h.id.uuid.row_text();
    }
    ASSERT_EQ(ids.size(), 2u);
    click(window, CARD_X, CARD_Y); // alpha, the first card
    settle();
    screenshot("hidden_1_alpha_selected.png");
    key(window, "ctrl+f");
    type(window, "bravo");
    settle();
    screenshot("hidden_2_search_shows_bravo.png");
    key(window, "ctrl+Return");
    EXPECT_TRUE(logged_times("SSH tab asked for host " + ids["bravo"], 1)) << instance_->err();
    EXPECT_EQ(logged("SSH tab asked for host " + ids["alpha"]), 0u) << "the hidden host";
    screenshot("hidden_3_bravo_connected.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// A FIFO nobody writes to at ~/.ssh/config and ~/.ssh/known_hosts: each import is refused with
// its path at once, the window keeps answering (a search typed after it shows), nothing reaches
// the vault, and Ctrl+Shift+Q quits.
TEST_F(HostsWindow, AFifoInPlaceOfTheSshFilesIsRefusedAndTheWindowKeepsAnswering)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    fs::create_directories(dir_ / ".ssh");
    for (const char* name : { "config", "known_hosts" })
        ASSERT_EQ(::mkfifo((dir_ / ".ssh" / name).c_str(), 0600), 0);
    auto window = create_vault();
    click(window, MENU_X, MENU_Y);
    click(window, IMPORT_X, IMPORT_Y);
    settle();
    screenshot("fifo_1_ssh_config_refused.png");
    key(window, "ctrl+f");
    type(window, "still here");
    settle();
    screenshot("fifo_2_search_typed.png");
    key(window, "ctrl+6");
    settle();
    click(window, 290, 66); // Import known_hosts
    settle();
    screenshot("fifo_3_known_hosts_refused.png");
    expect_exit_by(window, "ctrl+shift+q");
    instance_.reset();

    namespace model = tarvo_core::model;
    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test", false);
    ASSERT_TRUE(vault);
    EXPECT_EQ(model::hosts(**vault)->size(), 0u);
    EXPECT_EQ(model::known_hosts(**vault)->size(), 0u);
}

// The Keychain page's New menu and its Generate item, in the same window.
constexpr int KEY_MENU_X = 331, KEY_MENU_Y = 109, GENERATE_X = 374, GENERATE_Y = 149;

TEST_F(HostsWindow, AKeyAndAJumpHostAreChosenWithTheKeyboardAlone)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    namespace model = tarvo_core::model;
    // The host "inner" as the vault file holds it.
    auto saved_inner = [&]() -> std::optional<model::Host> {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test", false);
        if (!vault)
            return std::nullopt;
        auto hosts = model::hosts(**vault);
        if (hosts)
            for (const auto& h : *hosts)
                if (h.name == "inner")
                    return h;
        return std::nullopt;
    };
    for (std::string appearance : { "dark", "light" }) {
        SCOPED_TRACE(appearance);
        theme(appearance);
        fs::remove_all(data_ / "profiles");
        auto window = create_vault();
        // One key in the Keychain, and two hosts.
        key(window, "ctrl+3");
        settle();
        click(window, KEY_MENU_X, KEY_MENU_Y);
        click(window, GENERATE_X, GENERATE_Y);
        type(window, "deploy");
        key(window, "Return");
        settle(800ms);
        key(window, "ctrl+1");
        settle();
        for (const char* name : { "jumpbox", "inner" }) {
            key(window, "ctrl+shift+h");
            settle();
            type(window, "127.0.0.1");
            key(window, "Tab");
            type(window, name);
            key(window, "Return");
            settle(500ms);
        }
        click(window, SECOND_CARD_X, CARD_Y); // "inner", the second card made
        click(window, LABEL_X, LABEL_Y);

        // From the label, Tab reaches the key select (group, tags, port, identity, user,
        // password, key); Enter opens it, counting the one key; Down offers the key, not
        // "No key" that is already chosen, and Enter picks it.
        for (int i = 0; i < 7; ++i)
            key(window, "Tab");
        key(window, "Return");
        settle();
        screenshot("chain_" + appearance + "_1_key_picker.png");
        key(window, "Down");
        settle(150ms);
        screenshot("chain_" + appearance + "_2_key_highlighted.png");
        key(window, "Return");
        settle();
        ASSERT_TRUE(eventually([&] {
            auto h = saved_inner();
            return h && std::holds_alternative<model::HostAuth::Key>(h->auth.value);
        })) << "Down, Enter chose the key";

        // The pick gave the focus back to the key field: on through Agent forwarding and the
        // startup snippet to Host chaining; Enter opens the page with its back button focused,
        // Tab goes on into the page, Space presses "Add a jump host", the search takes the
        // typed name and Tab reaches the matching host, which Enter adds.
        for (int i = 0; i < 3; ++i)
            key(window, "Tab");
        key(window, "Return");
        settle();
        key(window, "Tab");
        key(window, "Tab");
        settle(150ms);
        screenshot("chain_" + appearance + "_3_add_focused.png");
        key(window, "space");
        settle();
        type(window, "jump");
        key(window, "Tab");
        key(window, "Tab");
        settle(150ms);
        screenshot("chain_" + appearance + "_4_candidate_focused.png");
        key(window, "Return");
        settle();
        screenshot("chain_" + appearance + "_5_chained.png");
        std::optional<model::Host> inner;
        ASSERT_TRUE(eventually([&] {
            inner = saved_inner();
            return inner && inner->chain.size() == 1;
        })) << "the jump host was added";
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test", false);
        ASSERT_TRUE(vault);
        auto hosts = model::hosts(**vault);
        auto keys = model::ssh_keys(**vault);
        ASSERT_TRUE(hosts && keys);
        ASSERT_EQ(keys->size(), 1u);
        EXPECT_EQ(std::get<model::HostAuth::Key>(inner->auth.value).key, keys->front().id);
        auto jump = std::find_if(
            hosts->begin(), hosts->end(), [](const auto& h) { return h.name == "jumpbox"; });
        ASSERT_NE(jump, hosts->end());
        EXPECT_EQ(inner->chain.front(), jump->id);
        vault->reset();
        expect_exit_by(window, "ctrl+shift+q");
        instance_.reset();
    }
}

TEST_F(HostsWindow, KnownHostsImportAndThePagesInBothThemes)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(known, "TEST_SSH_KNOWN_HOSTS");
    display_ = display;
    fs::create_directories(dir_ / ".ssh");
    // ssh-keyscan output with bracketed hosts and ports, a hashed copy of it and a marker line.
    std::string scanned = read_file(known);
    auto file = dir_ / ".ssh" / "known_hosts";
    fs::copy_file(known, file);
    ASSERT_EQ(sh("ssh-keygen -q -H -f " + file.string()).first, 0);
    std::ofstream(file, std::ios::app)
        << scanned << "@revoked * ssh-ed25519 "
        << "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n";
    std::ofstream(dir_ / ".ssh" / "config") << "Host web\n  HostName 10.0.0.5\n  User ops\n"
                                            << "Host db\n  HostName 10.0.0.6\n";
    std::size_t keys = std::count(scanned.begin(), scanned.end(), '\n');

    for (std::string appearance : { "dark", "light" }) {
        SCOPED_TRACE(appearance);
        theme(appearance);
        fs::remove_all(data_ / "profiles");
        auto window = create_vault();
        click(window, MENU_X, MENU_Y);
        click(window, IMPORT_X, IMPORT_Y);
        screenshot("pages_" + appearance + "_1_cards.png");
        key(window, "ctrl+i");
        click(window, SECOND_CARD_X, CARD_Y);
        screenshot("pages_" + appearance + "_2_form.png");
        // From the label, Tab reaches the chain row; Enter opens the page; Escape returns.
        click(window, LABEL_X, LABEL_Y);
        for (int i = 0; i < 10; ++i)
            key(window, "Tab");
        key(window, "Return");
        settle();
        screenshot("pages_" + appearance + "_3_chain.png");
        key(window, "Escape");

        key(window, "ctrl+6");
        settle();
        click(window, 290, 66); // Import known_hosts
        settle();
        EXPECT_TRUE(logged_times("", 1));
        screenshot("pages_" + appearance + "_4_known_hosts.png");
        key(window, "ctrl+f");
        type(window, "127.0.0.1");
        settle();
        key(window, "ctrl+7");
        settle();
        screenshot("pages_" + appearance + "_5_logs.png");
        expect_exit_by(window, "ctrl+shift+q");
        instance_.reset();
    }
    EXPECT_GT(keys, 0u);
}

// An ssh config of 10,000 Host blocks: a search typed right after the import's click shows in
// the search box before the vault file is written, so the parse and the save ran beside the
// window, not in its way; then the hosts come, and the search finds one.
TEST_F(HostsWindow, TheWindowAnswersKeysWhileALargeSshConfigIsImported)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    fs::create_directories(dir_ / ".ssh");
    {
        std::ofstream config(dir_ / ".ssh" / "config");
        for (int i = 0; i < 10'000; ++i)
            config << "Host host-" << i << "\n  HostName 10.0." << i / 256 << "." << i % 256
                   << "\n  User deploy\n  Port 22\n  ForwardAgent yes\n  ServerAliveInterval 30\n"
                   << "  IdentityFile ~/.ssh/id_" << i << "\n";
    }
    auto window = create_vault();
    const auto file = data_ / "profiles" / "Personal.torvane";
    // The search box, in screen pixels (the window stands at 50, 30).
    auto search_box = [&] {
        auto s = grab_screen();
        std::string pixels;
        for (int y = 84; y < 108; ++y)
            for (int x = 300; x < 1000; ++x)
                pixels += std::to_string(s.at(x, y)) + ",";
        return pixels;
    };
    const auto empty_box = search_box();
    const auto saved_before = fs::last_write_time(file);
    click(window, MENU_X, MENU_Y);
    click(window, IMPORT_X, IMPORT_Y);
    key(window, "ctrl+f");
    type(window, "host-9999");
    ASSERT_TRUE(eventually([&] { return search_box() != empty_box; }, 60s));
    EXPECT_EQ(fs::last_write_time(file), saved_before)
        << "the typed search showed only after the import had saved";
    screenshot("large_import_1_typed_while_importing.png");
    ASSERT_TRUE(eventually([&] { return fs::last_write_time(file) != saved_before; }, 60s));
    settle(1500ms);
    screenshot("large_import_2_imported_and_found.png");
    expect_exit_by(window, "ctrl+shift+q");
    instance_.reset();
    namespace model = tarvo_core::model;
    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test", false);
    ASSERT_TRUE(vault);
    EXPECT_EQ(model::hosts(**vault)->size(), 10'000u);
}

// Hostile files of ~/.ssh, imported and connected to in the window. The known_hosts file lists
// the test sshd's key for its host and port and revokes the same key on a "@revoked *" line;
// the ssh config has a 10 MB HostName in its first block, a host whose address hides a NUL
// ("127.0.0.1\0.evil.example"), an ordinary host of the test sshd and an include. The import
// takes the ordinary host alone and names the others; the known_hosts import takes nothing and
// says why; connecting to the host is refused before any login, both when the vault never held
// the key and when it did. Judged by the vault file and the sshd's log.
TEST_F(HostsWindow, RevokedKeysAndHiddenBytesNeverReachAConnection)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(client_key, "TEST_SSH_KEY");
    display_ = display;
    // An sshd of the test's own: its log holds only this test's connections.
    torvane_testing::OwnSshd sshd(client_key + ".pub");
    ASSERT_TRUE(sshd.listening());
    const std::string port = std::to_string(sshd.port());
    const std::string pub = sshd.dir() + "/host_key.pub";
    std::istringstream fields(read_file(pub));
    std::string type_name, blob;
    fields >> type_name >> blob;
    ASSERT_FALSE(blob.empty());
    std::string fingerprint
        = sh("ssh-keygen -l -E sha256 -f " + pub + " | awk '{print $2}'").second;
    ASSERT_TRUE(fingerprint.starts_with("SHA256:"));
    fingerprint = fingerprint.substr(7, 43);
    fs::create_directories(dir_ / ".ssh");
    std::ofstream(dir_ / ".ssh" / "known_hosts")
        << "[127.0.0.1]:" << port << " " << type_name << " " << blob << "\n"
        << "@revoked * " << type_name << " " << blob << "\n";
    std::ofstream(dir_ / ".ssh" / "config", std::ios::binary)
        << "Include ~/.ssh/conf.d/*\nHost big\n  HostName " << std::string(10u << 20, 'a')
        << "\nHost target\n  HostName 127.0.0.1\n  Port " << port << "\n  User sshtest\n"
        << std::string("Host evil\n  HostName 127.0.0.1\0.evil.example\n", 45) << "  Port " << port
        << "\n";
    const auto sshd_log = fs::path(sshd.dir()) / "sshd.log";
    auto count = [&](const std::string& what) {
        const std::string text = read_file(sshd_log);
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    namespace model = tarvo_core::model;
    auto open_vault = [&](bool persist) {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        return tarvo_core::vault::open_inner(*path, PASSWORD, "test", persist);
    };

    auto window = create_vault();
    click(window, MENU_X, MENU_Y);
    click(window, IMPORT_X, IMPORT_Y);
    settle(1500ms);
    ASSERT_EQ(sh(x_("xdotool mousemove --window " + window + " 400 726")).first, 0);
    settle(1500ms);
    screenshot("hostile_1_config_imported.png");
    key(window, "ctrl+6");
    settle();
    click(window, 290, 66); // Import known_hosts
    settle(1000ms);
    screenshot("hostile_2_known_hosts_imported.png");

    // Connecting: the key is revoked, so no login is tried.
    auto connect_target = [&](const std::string& shot) {
        const std::size_t closed = count("[preauth]");
        key(window, "ctrl+1");
        settle();
        key(window, "ctrl+f");
        type(window, "target");
        key(window, "Return");
        EXPECT_TRUE(eventually([&] { return count("[preauth]") > closed; }, 20s))
            << "the handshake ends before the login";
        settle(800ms);
        screenshot(shot);
    };
    const std::size_t accepted = count("Accepted ");
    connect_target("hostile_3_revoked_refused.png");
    expect_exit_by(window, "ctrl+shift+q");
    instance_.reset();
    {
        auto vault = open_vault(true);
        ASSERT_TRUE(vault);
        auto hosts = model::hosts(**vault);
        ASSERT_TRUE(hosts);
        std::vector<std::string> names;
        for (const auto& h : *hosts)
            names.push_back(h.name);
        EXPECT_EQ(names, std::vector<std::string> { "target" });
        EXPECT_EQ(model::known_hosts(**vault)->size(), 0u) << "nothing imported, nothing accepted";
        // Now the vault holds the key, as if accepted earlier or brought from another machine.
        ASSERT_TRUE(model::insert_known_host(**vault,
            { "127.0.0.1", static_cast<std::uint16_t>(std::stoi(port)), type_name, fingerprint,
                1 }));
    }
    start();
    window = wait_for_window();
    type(window, PASSWORD);
    key(window, "Return");
    settle(1500ms);
    connect_target("hostile_4_revoked_refused_though_the_vault_holds_it.png");
    key(window, "ctrl+6");
    settle();
    click(window, 290, 66); // Import known_hosts again: the notice names the vault's key
    settle(1000ms);
    screenshot("hostile_5_known_hosts_names_the_vaults_revoked_key.png");
    // The status line's tooltip shows the whole notice.
    ASSERT_EQ(sh(x_("xdotool mousemove --window " + window + " 400 726")).first, 0);
    settle(1500ms);
    screenshot("hostile_6_whole_notice.png");
    expect_exit_by(window, "ctrl+shift+q");
    instance_.reset();
    EXPECT_EQ(count("Accepted "), accepted) << "no login reached the server";
    auto vault = open_vault(false);
    ASSERT_TRUE(vault);
    EXPECT_EQ(model::known_hosts(**vault)->size(), 1u) << "the vault's row stays";
}

} // namespace
