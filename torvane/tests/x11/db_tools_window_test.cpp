// Export and Restore of a database tab with the engines' own programs, driven in the shipped
// window against the PostgreSQL and MariaDB test servers and judged outside the program:
// - Return in the Export dialog's path runs nothing, Run does; the default file is named after
//   the database and lies in the home folder (this home has no Desktop); the dump, loaded by the
//   engine's client into a database of its own, gives the rows back;
// - no process of the tab (the waiting shell, the running program) holds the password in its
//   environment or its command line, and the password file the program read is gone while the
//   program still runs;
// - a second Export to the same file asks before it replaces it;
// - a dump that the other engine's dump program wrote goes to the program like any file and
//   leaves the tables as they were;
// - after Escape in the dialog the keys are back in the console that had them.
// Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

#include <dirent.h>

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

// The tree toolbar's Import/Export button and the rows of its menu at 1280 × 800.
constexpr int TRANSFER_X = 133, TOOLBAR_Y = 104, MENU_X = 180, DUMP_ROW_Y = 209,
              RESTORE_ROW_Y = 241;
// The tool dialog's Run (or Replace) button, at the footer's right end.
constexpr int RUN_X = 905, RUN_Y = 552;

struct Engine {
    const char* name;
    DbEngine engine;
    const char* port_variable;
    const char* restore_program; // as the process is named
    const char* dump_complete; // the last words of a finished dump
};

class DbToolsWindow : public DbTabWindow, public ::testing::WithParamInterface<Engine> {
protected:
    /// Every process below the program: the tabs' shells and what they run.
    std::vector<pid_t> descendants()
    {
        std::map<pid_t, pid_t> parent;
        DIR* proc = ::opendir("/proc");
        if (!proc)
            return {};
        while (dirent* e = ::readdir(proc)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0)
                continue;
            std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            parent[pid] = ppid;
        }
        ::closedir(proc);
        std::vector<pid_t> out;
        std::set<pid_t> ours { instance_->pid() };
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& [pid, ppid] : parent)
                if (ours.contains(ppid) && ours.insert(pid).second) {
                    out.push_back(pid);
                    grew = true;
                }
        }
        return out;
    }
    static std::string proc_file(pid_t pid, const char* name)
    {
        std::string text = read_file("/proc/" + std::to_string(pid) + "/" + name);
        std::replace(text.begin(), text.end(), '\0', '\n');
        return text;
    }
    static std::string comm(pid_t pid)
    {
        auto text = read_file("/proc/" + std::to_string(pid) + "/comm");
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    /// No process of the tabs has the password in its environment or command line, nor a
    /// variable that would carry one; `what` says when it was looked at.
    void expect_no_password_in_processes(const std::string& what)
    {
        const std::string password = std::getenv("TEST_PASSWORD");
        const auto pids = descendants();
        EXPECT_FALSE(pids.empty()) << what << ": no process under the program";
        for (pid_t pid : pids) {
            const auto environ = proc_file(pid, "environ");
            const auto cmdline = proc_file(pid, "cmdline");
            EXPECT_EQ(environ.find(password), std::string::npos) << what << ": " << comm(pid);
            EXPECT_EQ(cmdline.find(password), std::string::npos) << what << ": " << cmdline;
            for (const char* variable : { "PGPASSWORD=", "MYSQL_PWD=" })
                EXPECT_EQ(environ.find(variable), std::string::npos)
                    << what << ": " << comm(pid) << " has " << variable;
        }
    }
    /// The password file a running program was given: PGPASSFILE's value or the option file
    /// of its first argument.
    static std::string password_file_of(pid_t pid)
    {
        std::istringstream lines(proc_file(pid, "environ") + proc_file(pid, "cmdline"));
        for (std::string line; std::getline(lines, line);) {
            for (const char* prefix : { "PGPASSFILE=", "--defaults-extra-file=" })
                if (line.starts_with(prefix))
                    return line.substr(std::string(prefix).size());
        }
        return {};
    }
    void open_transfer_row(const std::string& window, int row_y)
    {
        click(window, TRANSFER_X, TOOLBAR_Y);
        std::this_thread::sleep_for(300ms);
        click(window, MENU_X, row_y);
        std::this_thread::sleep_for(400ms);
    }
    /// The engine's client loads the dump into a database of its own and reads the row back
    /// (MariaDB's as root, through `socket`).
    std::string restored_row(const std::string& port, const std::string& socket,
        const fs::path& dump, const std::string& table);
    /// A dump of the other engine family's server at `port`, written by its own dump program.
    fs::path foreign_dump(const std::string& port);

    std::string tag_ = std::to_string(::getpid());
};

std::string DbToolsWindow::restored_row(const std::string& port, const std::string& socket,
    const fs::path& dump, const std::string& table)
{
    const char* pw = std::getenv("TEST_PASSWORD");
    if (GetParam().engine == DbEngine::Postgres) {
        OwnPgDatabase copy(port, "restored");
        sh("PGPASSWORD=" + quoted(pw) + " psql -qAtX "
            + quoted("host=127.0.0.1 port=" + port + " user=app dbname=" + copy.name
                + " sslmode=require")
            + " -f " + quoted(dump.string()));
        return copy.sql("select note from " + table);
    }
    const std::string root = "mariadb --no-defaults -S " + quoted(socket) + " -uroot -B -N ";
    const std::string copy = "t_restored_" + tag_;
    sh(root + "-e " + quoted("drop database if exists " + copy + "; create database " + copy));
    sh(root + copy + " < " + quoted(dump.string()));
    auto row = sh(root + copy + " -e " + quoted("select note from " + table)).second;
    sh(root + "-e " + quoted("drop database " + copy));
    return row;
}

fs::path DbToolsWindow::foreign_dump(const std::string& port)
{
    const char* pw = std::getenv("TEST_PASSWORD");
    const auto file = dir_ / "foreign.sql";
    if (GetParam().engine == DbEngine::Postgres)
        sh("mariadb-dump --no-defaults -h127.0.0.1 -P" + port + " -uapp -p" + quoted(pw)
            + " --skip-ssl --result-file=" + quoted(file.string()) + " appdb");
    else
        sh("PGPASSWORD=" + quoted(pw) + " pg_dump --file=" + quoted(file.string()) + " "
            + quoted("host=127.0.0.1 port=" + port + " user=app dbname=appdb sslmode=require"));
    return file;
}

TEST_P(DbToolsWindow, ExportAndRestoreKeepThePasswordOutOfEveryProcess)
{
    const Engine& e = GetParam();
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, e.port_variable);
    TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(maria_port, "TEST_MARIADB_PORT");
    TORVANE_SERVER_ENV(socket, "TEST_MARIADB_SOCKET");
    display_ = display;
    const bool pg = e.engine == DbEngine::Postgres;
    const std::string table = "tool_rows_" + tag_;
    std::optional<OwnPgDatabase> own;
    Database saved;
    if (pg) {
        own.emplace(port, "tools");
        own->sql("create table " + table
            + " (id int primary key, note text);"
              "insert into "
            + table + " values (1, 'kept by the dump');");
        saved = own->connection();
    } else {
        mariadb(port,
            "drop table if exists " + table + "; create table " + table
                + " (id int primary key, note text); insert into " + table
                + " values (1, 'kept by the dump')");
        saved = mariadb_connection(port);
    }
    const std::string back = "back_" + tag_;
    struct DropTable {
        bool maria;
        std::string port, tables;
        ~DropTable()
        {
            if (maria)
                mariadb(port, "drop table if exists " + tables);
        }
    } drop_table { !pg, port, table + ", " + back };
    const fs::path dump = dir_ / (saved.database + ".sql");

    auto window = start_with({ saved });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);

    // The keys go back where they were when the dialog closes: a console had them, and after
    // Escape in the dialog a statement typed runs in that console.
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(600ms);
    open_transfer_row(window, DUMP_ROW_Y);
    key(window, "Escape");
    std::this_thread::sleep_for(300ms);
    console_text(window, "create table " + back + " (id int)");
    key(window, "ctrl+Return");
    EXPECT_TRUE(eventually([&] {
        const std::string count
            = "select count(*) from information_schema.tables where table_name = '" + back + "'";
        return (pg ? own->sql(count) : mariadb(port, count)) == "1";
    })) << "the keys typed after the dialog did not reach the console";
    screenshot(std::string("db_tools_") + e.name + "_00_back_in_console.png");

    // Export: the path field has the keys; Return there runs nothing, Run dumps to the default
    // file.
    open_transfer_row(window, DUMP_ROW_Y);
    screenshot(std::string("db_tools_") + e.name + "_0_export.png");
    key(window, "Return");
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(fs::exists(dump)) << "Return ran the tool";
    EXPECT_TRUE(descendants().empty()) << "Return started a program";
    click(window, RUN_X, RUN_Y);
    ASSERT_TRUE(
        eventually([&] { return read_file(dump).find(e.dump_complete) != std::string::npos; }, 20s))
        << "no dump at " << dump << ": " << sh("ls " + dir_.string()).second;
    std::this_thread::sleep_for(500ms);
    screenshot(std::string("db_tools_") + e.name + "_1_dumped.png");
    expect_no_password_in_processes("the shell waits after the dump");
    EXPECT_EQ(sh("ls /dev/shm | grep torvane-secret").second, "") << "a password file is left";
    EXPECT_EQ(restored_row(port, socket, dump, table), "kept by the dump");
    key(window, "Return"); // closes the tool's tab
    std::this_thread::sleep_for(800ms);

    // The same file again: the question comes first, and the file stays until it is answered.
    std::ofstream(dump) << "an older backup";
    open_transfer_row(window, DUMP_ROW_Y);
    click(window, RUN_X, RUN_Y);
    std::this_thread::sleep_for(1500ms);
    screenshot(std::string("db_tools_") + e.name + "_2_replace.png");
    EXPECT_EQ(read_file(dump), "an older backup") << "replaced without asking";
    click(window, RUN_X, RUN_Y); // the question's Replace
    EXPECT_TRUE(eventually(
        [&] { return read_file(dump).find(e.dump_complete) != std::string::npos; }, 20s));
    key(window, "Return");
    std::this_thread::sleep_for(800ms);

    // Restore of a file that keeps the program busy: while it runs, neither it nor the shell
    // holds the password, and the file it read the password from is gone already.
    const auto slow = dir_ / "slow.sql";
    std::ofstream(slow) << (pg ? "select pg_sleep(4);\n" : "select sleep(4);\n");
    open_transfer_row(window, RESTORE_ROW_Y);
    key(window, "ctrl+a");
    type_text(window, slow.string());
    click(window, RUN_X, RUN_Y);
    pid_t program = 0;
    ASSERT_TRUE(eventually([&] {
        for (pid_t pid : descendants())
            if (comm(pid) == e.restore_program)
                program = pid;
        return program != 0;
    })) << "the restore program did not start";
    std::this_thread::sleep_for(500ms);
    const auto file = password_file_of(program);
    EXPECT_FALSE(file.empty()) << proc_file(program, "cmdline");
    EXPECT_FALSE(fs::exists(file)) << file << " is still there while the program runs";
    expect_no_password_in_processes("the restore program runs");
    screenshot(std::string("db_tools_") + e.name + "_3_restoring.png");
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(program)); }, 15s));
    key(window, "Return");
    std::this_thread::sleep_for(800ms);

    // The other engine's dump goes to the program like any file: its terminal tab shows what
    // the program made of it, and the database's tables stay as they were.
    const auto foreign = foreign_dump(pg ? maria_port : pg_port);
    ASSERT_TRUE(fs::exists(foreign));
    const auto tables = [&] {
        return pg ? own->sql("select string_agg(tablename, ',' order by tablename) from "
                             "pg_tables where schemaname = 'public'")
                  : mariadb(port,
                      "select group_concat(table_name order by table_name) from "
                      "information_schema.tables where table_schema = 'appdb'");
    };
    const std::string tables_before = tables();
    open_transfer_row(window, RESTORE_ROW_Y);
    key(window, "ctrl+a");
    type_text(window, foreign.string());
    click(window, RUN_X, RUN_Y);
    EXPECT_TRUE(eventually([&] { return !descendants().empty(); })) << "no program ran";
    std::this_thread::sleep_for(3000ms);
    screenshot(std::string("db_tools_") + e.name + "_4_foreign.png");
    EXPECT_EQ(tables(), tables_before);
    key(window, "Return");
    std::this_thread::sleep_for(800ms);
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Engines, DbToolsWindow,
    ::testing::Values(Engine { "postgresql", DbEngine::Postgres, "TEST_PG_PORT", "psql",
                          "PostgreSQL database dump complete" },
        Engine { "mariadb", DbEngine::Mariadb, "TEST_MARIADB_PORT", "mysql", "-- Dump completed" }),
    [](const ::testing::TestParamInfo<Engine>& param) { return std::string(param.param.name); });

} // namespace
