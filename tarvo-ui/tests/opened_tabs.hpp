#pragma once

// What a window opened, read from its main view as the shipped window holds it: its local
// terminal tabs and its SSH tabs. A window given a real SSH core (`OpenedTabs::start_core`)
// opens and connects its SSH tabs as the application does; the tests point their hosts at a
// closed port on 127.0.0.1, so that each connection fails at once and nothing waits.

#include "tarvo-ui/tests/ssh_tabs_fixture.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::testing {

/// A port on 127.0.0.1 where nothing listens.
inline constexpr std::uint16_t CLOSED_PORT = 1;

struct OpenedSsh {
    /// The saved host; none for a typed target.
    std::optional<tarvo_core::model::HostId> host;
    std::string address;
    std::string user;
    std::uint16_t port = 0;
};

struct OpenedLocal {
    std::filesystem::path cwd;
    std::optional<std::string> group;
    std::optional<std::string> branch;
    std::optional<std::string> from;
};

inline std::vector<OpenedSsh> ssh_tabs(const ui::TestView<TarvoView>& win)
{
    return win.read([](const TarvoView& v) {
        std::vector<OpenedSsh> out;
        for (const auto& tab : v.tabs)
            if (const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>())
                out.push_back({ ssh->host, ssh->spec.host, ssh->spec.user, ssh->spec.port });
        return out;
    });
}

inline std::vector<OpenedLocal> local_tabs(const ui::TestView<TarvoView>& win)
{
    return win.read([](const TarvoView& v) {
        std::vector<OpenedLocal> out;
        for (const auto& tab : v.tabs)
            if (const auto* local = tab.kind.as<sessions::TabKind::Local>())
                out.push_back({ local->cwd, local->group, local->branch, local->from });
        return out;
    });
}

/// The SSH core of the windows of one test, ended after them.
class OpenedTabs {
public:
    /// Gives the window a real SSH core over its open vault, or over a spare vault in `dir`
    /// while it is locked (the core keeps its accepted host keys there).
    void start_core(ui::TestApp& t, ui::TestView<TarvoView>& win, const std::filesystem::path& dir)
    {
        auto vault = win.read([](const TarvoView& v) {
            return v.vault ? v.vault->vault : tarvo_core::vault::VaultPtr {};
        });
        if (!vault) {
            auto made
                = tarvo_core::vault::create(dir / "spare.torvane", "spare password", "test-node");
            ASSERT_TRUE(made.has_value()) << made.error().message();
            vault = *made;
        }
        ssh_session::testing::give_core(t, win, vault, manager);
    }
    /// Ends the core: after the windows, so that their sessions end first.
    void stop() { manager.reset(); }

private:
    std::shared_ptr<tarvo_core::ssh::SshManager> manager;
};

} // namespace tarvo_ui::view::testing
