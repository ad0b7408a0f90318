#pragma once

// A main window with its vault open and a real SSH core, for the tests of the SSH and serial
// tabs: the session manager connects to the test servers, and its events reach the main view
// through a drain like the application's. The tabs are opened, prompted, answered and closed
// through the main view, as in the shipped window.

#include "testing/own_sshd.hpp"
#include "testing/server_env.hpp"

#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-core/ssh/known_hosts.hpp"
#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-state/sessions/key_home.hpp"
#include "tarvo-ui/tests/sessions_fixture.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/ssh_session/open.hpp"
#include "tarvo-ui/view/ssh_session/prompt_view.hpp"
#include "tarvo-ui/view/ssh_session/transport.hpp"
#include "tarvo-ui/view/window_glue.hpp"

#include <fstream>
#include <sstream>

namespace tarvo_ui::view::ssh_session::testing {

using sessions::testing::button;

using namespace std::chrono_literals;
using sessions::SshState;
using sessions::TabId;
using sessions::TabKind;
namespace model = tarvo_core::model;
namespace ssh = tarvo_core::ssh;

inline std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::size_t count_of(const std::string& text, std::string_view word)
{
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++n;
    return n;
}

/// Gives the window a core over its vault: a manager (made when `manager` is empty), the
/// window's sink and a drain of its events into the view, as the application's.
inline void give_core(ui::TestApp& t, ui::TestView<TarvoView>& win,
    const tarvo_core::vault::VaultPtr& vault, std::shared_ptr<ssh::SshManager>& manager,
    ssh::SshManager::Timing timing = {})
{
    if (!manager) {
        auto known = std::make_shared<tarvo_core::ssh::known_hosts::VaultKnownHosts>(vault);
        manager = ssh::SshManager::with_timing(tarvo_core::runtime::handle(), known, timing);
    }
    auto [tx, rx] = ui::unbounded<CoreEvent>();
    auto sink = std::make_shared<ChannelSink>(std::move(tx));
    win.update([&](TarvoView& v, ui::Context<TarvoView>&) { v.core = Core { manager, sink }; });
    auto weak = win.view().downgrade();
    ui::spawn_on(
        t.app().dispatcher(),
        [](ui::Receiver<CoreEvent>& events, ui::WeakEntity<TarvoView> target,
            ui::App& app) -> ui::Task<void> {
            while (auto e = co_await events.recv())
                target.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                    if (v.window)
                        apply_core_event(v, std::move(*e), *v.window, cx);
                });
        },
        std::move(rx), weak, std::ref(t.app()))
        .detach();
}

class SshTabsTest : public sessions::testing::SessionsTest {
protected:
    void SetUp() override
    {
        SessionsTest::SetUp();
        start_core(*view);
    }
    void TearDown() override
    {
        SessionsTest::TearDown();
        // Sessions end on the core runtime; give them the moment they need before the manager
        // of the next test starts.
        manager.reset();
    }

    /// Gives the window a core over its vault: a manager, the window's sink and a drain.
    void start_core(ui::TestView<TarvoView>& win, ssh::SshManager::Timing timing = {})
    {
        give_core(t, win, vault->vault, manager, timing);
    }

    /// Runs the app until `done` holds, at most `bound`.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 30s)
    {
        auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            t.run_until_parked();
            if (done())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        t.run_until_parked();
        return done();
    }

    const sessions::SessionTab* tab_of(TabId id)
    {
        for (const auto& tab : main().tabs)
            if (tab.id == id)
                return &tab;
        return nullptr;
    }
    const TabKind::Ssh* ssh_of(TabId id)
    {
        auto* tab = tab_of(id);
        return tab ? tab->kind.as<TabKind::Ssh>() : nullptr;
    }
    TabId last_tab() { return main().tabs.empty() ? 0 : main().tabs.back().id; }
    template <class S> bool in_state(TabId id)
    {
        auto* s = ssh_of(id);
        return s && std::holds_alternative<S>(s->state.value);
    }
    bool attached(TabId id)
    {
        auto* s = ssh_of(id);
        return s && s->state.connected() && s->terminal.has_value();
    }
    std::string log_of(TabId id)
    {
        std::string out;
        if (auto* s = ssh_of(id))
            for (const auto& [level, text] : s->log)
                out += text + "\n";
        return out;
    }
    const ConnectPrompt* prompt()
    {
        return main().connect_prompt ? &*main().connect_prompt : nullptr;
    }
    template <class P> const P* prompt_as()
    {
        auto* p = prompt();
        return p ? std::get_if<P>(&p->value) : nullptr;
    }
    bool wait_prompt_of(std::size_t variant, std::chrono::milliseconds bound = 30s)
    {
        return wait_until([&] { return prompt() && prompt()->value.index() == variant; }, bound);
    }

    /// Types the texts into the prompt's inputs, in order, then answers, as the user does who
    /// has moved the keys to the question.
    void answer(PromptAnswer a, std::vector<std::string> texts = {})
    {
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            if (v.connect_prompt) {
                v.connect_prompt->keys = true;
                std::vector<ui::Entity<components::TextInput>> inputs;
                if (auto* k
                    = std::get_if<ConnectPrompt::KeyboardInteractive>(&v.connect_prompt->value))
                    inputs = k->inputs;
                if (auto* s = std::get_if<ConnectPrompt::Secret>(&v.connect_prompt->value))
                    inputs = { s->input };
                for (std::size_t i = 0; i < inputs.size() && i < texts.size(); ++i)
                    components::set_input_text(cx, inputs[i], texts[i]);
            }
            ViewWindow sw(v, *v.window, cx);
            answer_prompt(sw, a);
        });
    }

    /// Accepts host keys and gives `password` to the password questions until the tab's shell
    /// is attached; false when it is not within the bound.
    bool log_in(TabId id, const std::string& password = {}, std::chrono::milliseconds bound = 30s)
    {
        auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            t.run_until_parked();
            if (attached(id))
                return true;
            if (in_state<SshState::Failed>(id))
                return false;
            if (prompt_as<ConnectPrompt::HostKey>())
                answer(PromptAnswer::Accept);
            else if (prompt_as<ConnectPrompt::Secret>())
                answer(PromptAnswer::Submit, { password });
            std::this_thread::sleep_for(10ms);
        }
        return attached(id);
    }

    void type(TabId id, const std::string& text)
    {
        if (auto* tab = tab_of(id))
            tab->transport()->write(text);
    }
    bool screen_shows(TabId id, std::string_view text, std::size_t times = 1,
        std::chrono::milliseconds bound = 20s)
    {
        return wait_until([&] { return count_of(screen_of(id), text) >= times; }, bound);
    }

    void open_adhoc(std::string host, std::optional<std::string> user, std::uint16_t port)
    {
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ViewWindow sw(v, *v.window, cx);
            ssh_session::open_adhoc_tab(sw, { std::move(host), std::move(user), port });
        });
    }
    void open_host(const model::HostId& id)
    {
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ViewWindow sw(v, *v.window, cx);
            ssh_session::open_ssh_tab(sw, id);
        });
    }

    /// Saves a key and a host using it, and reloads the window's snapshot.
    model::HostId save_key_host(const std::string& name, std::uint16_t port,
        const std::string& key_file, const std::string& user = "root",
        std::function<void(model::Host&)> edit = {})
    {
        model::SshKey key;
        key.id = model::KeyId::new_v4();
        key.name = name + " key";
        key.private_key = file_text(key_file);
        EXPECT_TRUE(model::insert_ssh_key(*vault->vault, key).has_value());
        model::Host host;
        host.id = model::HostId::new_v4();
        host.name = name;
        host.addr = "127.0.0.1";
        host.port = port;
        host.user = user;
        host.auth.value = model::HostAuth::Key { key.id };
        if (edit)
            edit(host);
        EXPECT_TRUE(model::insert_host(*vault->vault, host).has_value());
        reload();
        return host.id;
    }
    void reload()
    {
        view->update([](TarvoView& v, ui::Context<TarvoView>& cx) { v.reload_vault_data(cx); });
    }
    std::optional<model::SessionLog> log_row(const model::Uuid& id)
    {
        auto rows = model::session_logs(*vault->vault);
        if (rows)
            for (const auto& r : *rows)
                if (r.id == id)
                    return r;
        return std::nullopt;
    }
    const model::Host* host_in_view(const model::HostId& id)
    {
        if (!main().vault)
            return nullptr;
        for (const auto& h : main().vault->data.hosts)
            if (h.id == id)
                return &h;
        return nullptr;
    }

    std::shared_ptr<ssh::SshManager> manager;
};

} // namespace tarvo_ui::view::ssh_session::testing
