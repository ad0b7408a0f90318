// The import of a Kaltmere vault in the real torvane window: Settings, Security, "Choose file…",
// the desktop's file dialog, the password prompt, and the records in the open vault. The
// Kaltmere file, in the earlier version-6 layout, comes from the separate Python writer of the
// import tests (tarvo-core/tests/kaltmere_writer.py), which lists what it wrote; the layouts
// record by record are compared there. Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <algorithm>

namespace {

using namespace torvane_x11;
namespace model = tarvo_core::model;
namespace vault = tarvo_core::vault;

const std::string PASSWORD = "correct horse";
const std::string OLD_PASSWORD = "kaltmere pass";

std::string bytes_of(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class KaltmereWindowTest : public WindowTest {
protected:
    void make_vaults()
    {
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
            << R"("window_theme": "dark"})";
        auto path = vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        ASSERT_TRUE(vault::create(*path, PASSWORD, "test-node").has_value());
        target_ = *path;

        source_ = dir_ / "old.vault";
        const std::string command = std::string("/usr/bin/python3 '") + KALTMERE_WRITER + "' v6 '"
            + OLD_PASSWORD + "' '" + source_.string() + "' '" + (dir_ / "manifest.json").string()
            + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << "python3-argon2, python3-zstandard or "
                                                      "python3-cryptography missing";
    }
    std::size_t saved_hosts()
    {
        auto v = vault::open_inner(target_, PASSWORD, "test", false);
        if (!v)
            return 0;
        auto hosts = model::hosts(**v);
        return hosts ? hosts->size() : 0;
    }
    void shot(const std::string& name)
    {
        std::this_thread::sleep_for(400ms);
        screenshot("kaltmere_" + name + ".png");
    }
    void click(const std::string& window, int at_x, int at_y)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(at_x) + " "
                         + std::to_string(at_y) + " click 1"))
                      .first,
            0);
        std::this_thread::sleep_for(300ms);
    }
    std::vector<std::string> shown_windows()
    {
        std::vector<std::string> out;
        std::istringstream lines(
            sh(x("xdotool search --onlyvisible --pid " + std::to_string(instance_->pid()))).second);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                out.push_back(line);
        return out;
    }
    /// Chooses the file in the desktop's file dialog, typed into its name field.
    void choose_in_dialog(const std::vector<std::string>& before, const fs::path& file)
    {
        std::string dialog;
        ASSERT_TRUE(eventually([&] {
            for (const auto& id : shown_windows())
                if (std::find(before.begin(), before.end(), id) == before.end()) {
                    dialog = id;
                    return true;
                }
            return false;
        })) << "no file dialog\n"
            << instance_->err();
        std::this_thread::sleep_for(800ms);
        shot("2_file_dialog");
        type(dialog, file.string());
        key(dialog, "Return");
    }
    void import_once(const std::string& password)
    {
        const auto before = shown_windows();
        // "Choose file…" in the Vault group of Security; the dialog that opens may take the
        // pointer before xdotool reports back, so only the dialog tells whether it worked. The
        // point lies on the button whether the keep-unlocked caption above takes one line (no
        // keyring) or two.
        sh(x("xdotool mousemove --window " + main_ + " 1014 428 click 1"));
        choose_in_dialog(before, source_);
        ASSERT_TRUE(eventually([&] { return !visible_window().empty(); }));
        std::this_thread::sleep_for(700ms);
        shot("3_password_" + std::to_string(++imports_));
        type(main_, password);
        key(main_, "Return");
    }

    fs::path source_, target_;
    std::string main_;
    int imports_ = 0;
};

TEST_F(KaltmereWindowTest, AKaltmereVaultIsImportedFromTheSecuritySettings)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vaults();
    if (HasFatalFailure())
        return;
    const auto before = bytes_of(source_);
    start();
    main_ = wait_for_window();
    ASSERT_FALSE(main_.empty()) << instance_->err();
    std::this_thread::sleep_for(500ms);
    type(main_, PASSWORD);
    key(main_, "Return");
    eventually([&] {
        return read_file(data_ / "session.json").find("\"last_profile\"") != std::string::npos;
    });
    std::this_thread::sleep_for(700ms);
    click(main_, 68, 684); // Settings at the foot of the sidebar
    shot("1_settings");
    click(main_, 259, 302); // Security in the settings list
    shot("1_security");

    // A wrong password imports nothing and the window goes on; the right one then imports.
    import_once("not the password");
    std::this_thread::sleep_for(3s);
    shot("4_wrong_password");
    ASSERT_FALSE(visible_window().empty()) << instance_->err();
    EXPECT_EQ(saved_hosts(), 0u);
    import_once(OLD_PASSWORD);
    ASSERT_TRUE(eventually([&] { return saved_hosts() == 12; }, 20s)) << instance_->err();
    {
        auto v = vault::open_inner(target_, PASSWORD, "test", false);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(model::ssh_keys(**v)->size(), 3u);
        EXPECT_EQ(model::snippets(**v)->size(), 5u);
        EXPECT_EQ(model::credentials(**v)->size(), 2u);
        EXPECT_EQ(model::forward_rules(**v)->size(), 3u);
        EXPECT_TRUE(model::notes(**v)->empty());
    }
    shot("5_imported");
    EXPECT_EQ(bytes_of(source_), before);
    EXPECT_EQ(instance_->err().find(OLD_PASSWORD), std::string::npos) << "a password was logged";
}

} // namespace
