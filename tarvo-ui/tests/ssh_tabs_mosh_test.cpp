// Hosts marked for mosh run the mosh client in a local tab against the test sshd; the key file
// it is given is written 0600 and removed when the client ends. And the pure parts of the
// openers: labels, the run-on-connect text, finding the mosh client and writing its key file.

#include "ssh_tabs_fixture.hpp"

#include "tarvo-ui/view/ssh_session/open.hpp"

#include <sys/stat.h>

namespace tarvo_ui::view::ssh_session::testing {
namespace {

    namespace fs = std::filesystem;

    // With the error_code form a missing folder gives an empty range and does not throw, so the
    // list is empty both before a first key is written and after the last one is removed.
    std::vector<fs::path> key_files(const fs::path& data)
    {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(data / "mosh", ec))
            out.push_back(e.path());
        return out;
    }

    TEST_F(SshTabsTest, AMoshHostRunsTheClientInALocalTabAndItsKeyFileGoesWithIt)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        TORVANE_SERVER_ENV(known, "TEST_SSH_KNOWN_HOSTS");
        auto client = find_mosh("/usr/bin:/bin");
        ASSERT_TRUE(client) << "the mosh package is a test dependency";
        // The client is found first in a folder whose ssh knows the test servers' keys (ssh reads
        // the known hosts of the account, not of HOME); mosh wants a UTF-8 locale.
        const fs::path bin = home / "bin";
        fs::create_directories(bin);
        fs::create_symlink(*client, bin / "mosh");
        // The wrapper passes its arguments on unchanged, and strict checking makes an unknown host
        // fail rather than ask. The stream is a temporary closed at the end of the statement, so
        // the script is complete before it is made executable and run.
        std::ofstream(bin / "ssh") << "#!/bin/sh\nexec /usr/bin/ssh -o UserKnownHostsFile=" << known
                                   << " -o StrictHostKeyChecking=yes \"$@\"\n";
        fs::permissions(bin / "ssh", fs::perms::owner_all);
        // Copied into a string because the setenv that follows may invalidate the pointer getenv
        // returned. LANG is kept as an optional, so that unset and empty can be told apart when it
        // is put back.
        const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        const char* old_lang = std::getenv("LANG");
        const std::optional<std::string> lang
            = old_lang ? std::optional<std::string>(old_lang) : std::nullopt;
        ::setenv("LANG", "C.UTF-8", 1);
        auto host = save_key_host("moshed", static_cast<std::uint16_t>(std::stoi(port_text)), key,
            "root", [](model::Host& h) { h.mosh = true; });
        // The host has to be opened while PATH starts with the test's bin folder; that is how the
        // linked client and the ssh wrapper are found.
        open_host(host);
        ::setenv("PATH", old_path.c_str(), 1);
        ASSERT_EQ(main().tabs.size(), 1u);
        const TabId id = last_tab();
        EXPECT_TRUE(tab_of(id)->kind.as<TabKind::Local>()) << "mosh runs in a local tab";
        EXPECT_EQ(tab_of(id)->title, "moshed");
        auto files = key_files(dir.path);
        ASSERT_EQ(files.size(), 1u);
        struct stat st { };
        ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
        // The mask drops the file-type bits and leaves the permissions. ssh refuses a private key
        // that others can read, so 0600 is needed for the login too.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The written key always ends in a newline: one is added if the source lacks it, and a
        // source that has one is copied as it is.
        EXPECT_EQ(file_text(files[0].string()),
            file_text(key).back() == '\n' ? file_text(key) : file_text(key) + "\n");
        type(id, "echo mosh-$((6*7))\r");
        ASSERT_TRUE(screen_shows(id, "mosh-42", 1, 30s)) << screen_of(id);
        type(id, "exit\r");
        ASSERT_TRUE(wait_until([&] { return main().tabs.empty(); }, 30s)) << screen_of(id);
        // Waited for separately from the tab's closing, since the two need not happen at the same
        // moment.
        EXPECT_TRUE(wait_until([&] { return key_files(dir.path).empty(); }, 10s))
            << "the shell removes the key as mosh ends";
        if (lang)
            ::setenv("LANG", lang->c_str(), 1);
        else
            ::unsetenv("LANG");
    }

    TEST_F(SshTabsTest, WithoutTheMoshClientNoTabOpensAndTheStatusBarSaysWhy)
    {
        auto old_path = std::string(std::getenv("PATH") ? std::getenv("PATH") : "");
        ::setenv("PATH", home.c_str(), 1); // holds no mosh
        model::Host h;
        h.id = model::HostId::new_v4();
        h.name = "m";
        h.addr = "127.0.0.1";
        h.mosh = true;
        ASSERT_TRUE(model::insert_host(*vault->vault, h).has_value());
        reload();
        // find_mosh looks in fixed folders besides the list it is given, so a client may turn up
        // even with this PATH. The answer is only noted here: PATH is put back before the skip, so
        // that later tests do not inherit the changed one.
        const bool elsewhere = find_mosh(home.string()).has_value();
        open_host(h.id);
        ::setenv("PATH", old_path.c_str(), 1);
        if (elsewhere)
            GTEST_SKIP() << "mosh is installed in one of the fixed folders";
        EXPECT_TRUE(main().tabs.empty());
        EXPECT_EQ(main().vault_views.error,
            "mosh is not installed. Install it with `brew install mosh`.");
    }

    TEST(SshOpeners, LabelsAndTheRunOnConnectText)
    {
        // An empty user name shows as "?", so the label keeps its user@host:port form.
        EXPECT_EQ(ssh_label("", "db1", 22), "?@db1:22");
        EXPECT_EQ(ssh_label("root", "db1", 2222), "root@db1:2222");

        tarvo_state::app_state::VaultData data;
        model::Snippet snippet;
        snippet.id = model::SnippetId::new_v4();
        snippet.script = "whoami\n";
        data.snippets.push_back(snippet);
        struct Case {
            std::optional<std::string> run;
            std::optional<model::SnippetId> snippet;
            std::optional<std::string> text;
        };
        // The cases in turn: the host's own text comes first and the snippet follows on a new
        // line, each without its trailing white space; text of white space alone counts as none; a
        // snippet id not in the data is ignored, while leading spaces stay; a snippet can stand
        // alone.
        for (const auto& c : { Case { "ls -la  ", snippet.id, "ls -la\nwhoami" },
                 Case { " \t\n", std::nullopt, std::nullopt },
                 Case { "  cd /srv", model::SnippetId::new_v4(), "  cd /srv" },
                 Case { std::nullopt, snippet.id, "whoami" } }) {
            model::Host h;
            h.run_on_connect = c.run;
            h.startup_snippet = c.snippet;
            EXPECT_EQ(run_on_connect_text(h, data), c.text) << c.run.value_or("(none)");
        }
    }

    TEST(SshOpeners, TheMoshClientAndItsKeyFile)
    {
        auto root = fs::temp_directory_path() / ("mosh-find-" + std::to_string(::getpid()));
        fs::create_directories(root / "bin" / "mosh"); // a folder called mosh does not count
        fs::create_directories(root / "real");
        std::ofstream(root / "real" / "mosh") << "#!/bin/sh\n";
        // The empty entries between the colons are passed over, and so is bin, where mosh is a
        // folder, which leaves the file in real as the first match.
        auto found
            = find_mosh("::" + (root / "bin").string() + "::" + (root / "real").string() + ":");
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, root / "real" / "mosh");

        // The keys folder does not exist yet, so write_mosh_key has to create it.
        auto first = write_mosh_key(root / "keys", "KEY");
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(file_text(first->string()), "KEY\n");
        EXPECT_EQ(first->filename().string().size(), 36u) << "32 hex digits and .key";
        // The same folder and nearly the same key: the name must still differ, so that two tabs
        // never share a file, and the newline already there is not doubled.
        auto second = write_mosh_key(root / "keys", "KEY\n");
        ASSERT_TRUE(second);
        EXPECT_NE(*first, *second);
        EXPECT_EQ(file_text(second->string()), "KEY\n");
        fs::remove_all(root);
    }

} // namespace
} // namespace tarvo_ui::view::ssh_session::testing
