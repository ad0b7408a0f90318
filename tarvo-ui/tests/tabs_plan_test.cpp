// What a local tab request starts: directory, program, login argument and title.

#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/sessions/session_area.hpp"
#include "tarvo-ui/view/sessions/session_tab.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tarvo_ui::view::sessions {
namespace {

    /// Sets or clears an environment variable for one test and restores it afterwards.
    class EnvGuard {
    public:
        // A null value unsets the variable for the guard's lifetime, while an empty string sets it
        // to empty. The tests need both, since an unset HOME and an empty SHELL are separate
        // cases.
        EnvGuard(const char* name, const char* value)
            : name_(name)
        {
            // The old value is copied into a string before the change below, because the pointer
            // from getenv may no longer hold it after setenv or unsetenv.
            if (const char* old = std::getenv(name))
                old_ = old;
            value ? setenv(name, value, 1) : unsetenv(name);
        }
        // The optional tells a variable that was empty from one that was unset, so each comes back
        // as it was. Guards on the same name may nest: the inner one is destroyed first and puts
        // back the outer one's value.
        ~EnvGuard() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

    private:
        // Only the pointer is kept, so the name must outlive the guard; the tests pass string
        // literals.
        const char* name_;
        std::optional<std::string> old_;
    };

    TEST(LocalTabPlan, LoginArgumentByShellName)
    {
        struct Case {
            const char* program;
            std::vector<std::string> args;
        };
        // The last path component decides: sh, zsh and fish take the short flag, nu the long one,
        // and python3 none. "/bin/" ends in a slash, so it has no file name and gets no argument
        // either.
        const Case cases[] = { { "/bin/sh", { "-l" } }, { "/usr/bin/zsh", { "-l" } },
            { "/usr/bin/fish", { "-l" } }, { "/opt/nu", { "--login" } }, { "/usr/bin/python3", {} },
            { "/bin/", {} } };
        for (const auto& c : cases)
            EXPECT_EQ(login_args(c.program), c.args) << c.program;
    }

    TEST(LocalTabPlan, ShellAndDirectoryFallBacks)
    {
        auto tmp = std::filesystem::temp_directory_path();
        // The process id keeps test runs that share the temporary directory from using each
        // other's file.
        auto file = tmp / ("sessions-plan-file-" + std::to_string(::getpid()));
        std::ofstream(file) << "x";
        EnvGuard home("HOME", tmp.c_str());
        {
            EnvGuard shell("SHELL", "");
            LocalTabRequest r;
            r.cwd = file; // a file, not a directory: HOME instead
            auto plan = plan_local_tab(r);
            EXPECT_EQ(plan.options.program, "/bin/sh");
            EXPECT_EQ(plan.options.args, std::vector<std::string> { "-l" });
            EXPECT_EQ(plan.options.cwd, tmp);
            // The directory fell back to HOME, so the title comes from the shell, "/bin/sh" giving
            // "sh", and not from the directory's name.
            EXPECT_EQ(plan.title, "sh");
            EXPECT_EQ(plan.options.term_program, "Torvane");
            EXPECT_EQ(plan.options.term_program_version, "1.1.1");
        }
        {
            EnvGuard shell("SHELL", "/usr/bin/zsh");
            LocalTabRequest r;
            r.cwd = "/";
            // The root directory has no last component to use, and the title is then the fixed
            // word, not "zsh".
            EXPECT_EQ(plan_local_tab(r).title, "Terminal");
            // A directory or program name that is not UTF-8 does not title the tab.
            auto odd = tmp / ("sessions-plan-caf\xe9-" + std::to_string(::getpid()));
            // The directory has to exist, or the request would fall back to HOME as the plain file
            // did and its odd name would never be tried.
            std::filesystem::create_directory(odd);
            r.cwd = odd;
            EXPECT_EQ(plan_local_tab(r).title, "Terminal");
            std::filesystem::remove(odd);
            {
                // Without a directory the tab starts in HOME and is named after the shell, so here
                // the shell's name is the invalid one. SHELL is zsh again after this block.
                EnvGuard odd_shell("SHELL", "/opt/caf\xe9");
                r.cwd = std::nullopt;
                EXPECT_EQ(plan_local_tab(r).title, "Terminal");
            }
            r.cwd = std::nullopt;
            // A command replaces the shell: its file name is the title, and its arguments pass
            // through with no login flag added.
            r.command = tarvo_state::db_admin::ToolCommand { "/usr/bin/psql", { "-h", "db" },
                { { "PGSSLMODE", "require" } } };
            auto plan = plan_local_tab(r);
            EXPECT_EQ(plan.title, "psql");
            EXPECT_EQ(plan.options.args, (std::vector<std::string> { "-h", "db" }));
            EXPECT_EQ(plan.options.env.size(), 1u);
        }
        {
            // With neither a usable directory nor HOME, the last resort is "/", which titles the
            // tab as any root directory does.
            EnvGuard no_home("HOME", nullptr);
            LocalTabRequest r;
            r.cwd = file;
            auto plan = plan_local_tab(r);
            EXPECT_EQ(plan.options.cwd, "/");
            EXPECT_EQ(plan.title, "Terminal");
        }
        std::filesystem::remove(file);
    }

    TEST(LocalTabPlan, DisplayDirectoryIsHomeRelativeByWholeComponents)
    {
        EnvGuard home("HOME", "/home/me");
        EXPECT_EQ(display_dir("/home/me"), "~");
        EXPECT_EQ(display_dir("/home/me/"), "~");
        EXPECT_EQ(display_dir("/home/me/src/app"), "~/src/app");
        // "/home/meet" begins with the same characters as HOME but is another directory, so a
        // plain prefix test would wrongly shorten it.
        EXPECT_EQ(display_dir("/home/meet"), "/home/meet");
        EXPECT_EQ(display_dir("/etc"), "/etc");
        // A name that is not UTF-8 shows with the replacement character, home-relative or not.
        EXPECT_EQ(display_dir("/home/me/caf\xe9"), "~/caf\uFFFD");
        EXPECT_EQ(display_dir("/srv/caf\xe9"), "/srv/caf\uFFFD");
        EnvGuard none("HOME", nullptr);
        EXPECT_EQ(display_dir("/home/me/src"), "/home/me/src");
    }

    TEST(LocalTabPlan, HeaderShellNameFallsBackAndReplacesInvalidText)
    {
        // Empty and unset both mean "sh", while "/" is set but has no file name and gives "shell".
        // Unlike a tab title, an invalid name is kept with its bad byte replaced.
        const std::pair<const char*, const char*> cases[] = { { "/usr/bin/fish", "fish" },
            { "", "sh" }, { nullptr, "sh" }, { "/", "shell" }, { "/opt/caf\xe9", "caf\uFFFD" } };
        for (const auto& [shell, name] : cases) {
            EnvGuard env("SHELL", shell);
            EXPECT_EQ(shell_name(), name) << (shell ? shell : "(unset)");
        }
    }

    TEST(LocalTabPlan, ClosedAndTwinFormsByKind)
    {
        SessionTab local;
        local.title = "t";
        // The fourth value is the group, present but empty, as opposed to the nullopt of a tab
        // without one.
        local.kind.value = TabKind::Local { "/tmp", std::nullopt, std::nullopt, std::string(""),
            nullptr, std::nullopt };
        // An empty group still names a group.
        EXPECT_EQ(
            local.group_name(nullptr), (std::pair<std::string, std::string> { "", "#4b9fd5" }));

        SessionTab serial;
        SerialTab st;
        st.host = tarvo_core::model::HostId::new_v4();
        serial.kind.value = TabKind::Serial { st };
        // A serial tab with a host can be remembered when closed but has no form to duplicate.
        EXPECT_TRUE(closed_form(serial));
        EXPECT_FALSE(twin_form(serial));

        SessionTab adhoc;
        adhoc.kind.value = TabKind::Ssh {};
        // An SSH tab without a host id has neither form; the one below differs only in its id and
        // has both.
        EXPECT_FALSE(closed_form(adhoc));
        EXPECT_FALSE(twin_form(adhoc));

        SessionTab saved;
        TabKind::Ssh ssh;
        ssh.host = tarvo_core::model::HostId::new_v4();
        saved.kind.value = std::move(ssh);
        EXPECT_TRUE(closed_form(saved));
        EXPECT_TRUE(twin_form(saved));
    }

    TEST(LocalTabPlan, TabIdsRiseAndAreNeverZero)
    {
        TabId a = next_tab_id();
        TabId b = next_tab_id();
        // Only the order is checked, because other tests in the same process may already have
        // drawn ids.
        EXPECT_GT(a, 0u);
        EXPECT_GT(b, a);
    }

} // namespace
} // namespace tarvo_ui::view::sessions
