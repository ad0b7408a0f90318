#pragma once

// The window tests of what the user's own machine hands the program (files of ~/.ssh, key
// files, the keyring, the targets of its writes): a fresh data folder whose session opens a
// 1180x740 window in the dark theme, a vault "Personal" made from the keyboard, a host added
// by keys alone, and the vault file decoded outside the program.

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace torvane_x11 {

class LocalWindow : public WindowTest {
protected:
    static constexpr const char* PASSWORD = "correct horse";

    void SetUp() override
    {
        WindowTest::SetUp();
        extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" } };
        session("");
        fs::create_directories(dir_ / ".ssh");
    }
    /// session.json with the window's size, the dark theme and `more` (members of the object).
    void session(const std::string& more)
    {
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "window_theme": "dark", )"
            << R"("touch_id_to_reveal": false, "snippet_panel_open": false)"
            << (more.empty() ? "" : ", ") << more << "}";
    }
    /// The program started: its window, mapped and taking keys.
    std::string unlock_screen()
    {
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        settle(
            std::chrono::seconds(1)); // a first start maps the window before its input takes keys
        return window;
    }
    /// A new vault "Personal" made from the keyboard; the window shows the Hosts page.
    std::string create_vault()
    {
        auto window = unlock_screen();
        type(window, PASSWORD);
        key(window, "Tab");
        type(window, PASSWORD);
        key(window, "Return");
        EXPECT_TRUE(torvane_test::wait_for_file(vault_file(), std::chrono::seconds(20)))
            << instance_->err();
        settle(std::chrono::milliseconds(800));
        return window;
    }
    fs::path vault_file() const { return data_ / "profiles" / "Personal.torvane"; }
    void click(const std::string& window, int x0, int y0)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x0) + " "
                         + std::to_string(y0) + " click 1"))
                      .first,
            0);
        settle(std::chrono::milliseconds(200));
    }
    void settle(std::chrono::milliseconds d = std::chrono::milliseconds(300))
    {
        std::this_thread::sleep_for(d);
    }

    /// What the vault file holds, decoded outside the program with its password.
    struct Saved {
        bool read = false;
        std::vector<std::string> hosts;
        std::size_t known = 0;
        std::vector<tarvo_core::model::SshKey> keys;
        bool holds(const std::string& host) const
        {
            return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
        }
    };
    Saved saved()
    {
        namespace model = tarvo_core::model;
        Saved out;
        auto vault = tarvo_core::vault::open_inner(vault_file(), PASSWORD, "test-node", false);
        if (!vault)
            return out;
        auto hosts = model::hosts(**vault);
        auto known = model::known_hosts(**vault);
        auto keys = model::ssh_keys(**vault);
        if (!hosts || !known || !keys)
            return out;
        out.read = true;
        for (const auto& h : *hosts)
            out.hosts.push_back(h.name);
        out.known = known->size();
        out.keys = std::move(*keys);
        return out;
    }
    /// How many times the program's log holds the text.
    std::size_t logged(const std::string& text)
    {
        (void)instance_->wait_for_err("\x01", std::chrono::milliseconds(30)); // reads what came
        const auto& err = instance_->err();
        std::size_t n = 0;
        for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
            ++n;
        return n;
    }
    /// Ctrl+1, Ctrl+Shift+H, an address and a label, Return: a host saved from the keyboard.
    void add_host(const std::string& window, const std::string& address, const std::string& label)
    {
        key(window, "ctrl+1");
        settle();
        key(window, "ctrl+shift+h");
        settle();
        type(window, address);
        key(window, "Tab");
        type(window, label);
        key(window, "Return");
    }
    /// The window still answers keys: a host added by keyboard reaches the vault file.
    void answers(const std::string& window, const std::string& label)
    {
        add_host(window, "10.9.9.9", label);
        EXPECT_TRUE(eventually([&] { return saved().holds(label); }, std::chrono::seconds(15)))
            << "the window did not take the keys";
    }
};

} // namespace torvane_x11
