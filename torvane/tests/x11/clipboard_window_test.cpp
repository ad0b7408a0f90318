// The clipboard in the torvane program itself, driven through the X server: pastes from an X
// client of the test's own that owns CLIPBOARD and never answers, or offers 1 GiB or 256 MiB
// through INCR, into the Hosts search field and a terminal tab (the window keeps answering
// keys, nothing is pasted, the program's resident memory stays small, the owner is asked for no
// more than the bound); and the masked password field of a saved host, whose text leaves by
// Ctrl+C or Ctrl+X only as Settings › Security allows and is taken off the clipboard again
// after a while (read with xclip, the vault file read outside the program). Skipped without
// TEST_DISPLAY.

#include "testing/server_env.hpp"
#include "testing/x11_clipboard_owner.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <cstdlib>

namespace {

using namespace torvane_x11;
using torvane_testing::X11ClipboardOwner;
using Answer = X11ClipboardOwner::Answer;

constexpr std::uint64_t MiB = 1u << 20;

class ClipboardWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" } };
        std::ofstream(dir_ / ".bash_profile") << "PS1='$ '\nunset PROMPT_COMMAND\n";
        session(true);
    }
    void session(bool touch_id)
    {
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "touch_id_to_reveal": )"
            << (touch_id ? "true" : "false") << "}";
    }
    void use_display(const std::string& display)
    {
        display_ = display;
        // The owner of the test's own talks to the same X server.
        setenv("DISPLAY", display.c_str(), 1);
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
        EXPECT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
            << instance_->err();
        settle(800ms);
        return window;
    }
    void settle(std::chrono::milliseconds d = 300ms) { std::this_thread::sleep_for(d); }
    bool logged(const std::string& text, std::chrono::milliseconds bound = 15s)
    {
        return instance_->wait_for_err(text, bound);
    }
    /// A figure of /proc/<pid>/status in KiB ("VmRSS", "VmHWM").
    std::uint64_t status_kib(const std::string& field)
    {
        std::ifstream in("/proc/" + std::to_string(instance_->pid()) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(field + ":"))
                return std::stoull(line.substr(field.size() + 1));
        return 0;
    }
    std::string clipboard(const char* selection = "clipboard")
    {
        return sh(x(std::string("timeout 5 xclip -o -selection ") + selection + " 2>/dev/null"))
            .second;
    }
    /// Whether the screen changed in more than `least` pixels since `before`.
    bool changed_since(const Screen& before, std::size_t least = 20000)
    {
        const Screen now = grab_screen();
        if (now.rgb.size() != before.rgb.size())
            return false;
        std::size_t differ = 0;
        for (std::size_t i = 0; i + 2 < now.rgb.size(); i += 3)
            differ += now.rgb[i] != before.rgb[i] || now.rgb[i + 1] != before.rgb[i + 1]
                || now.rgb[i + 2] != before.rgb[i + 2];
        return differ >= least;
    }
    /// A saved host with a password typed into the form; Ctrl+I then shows its details, the
    /// focus back in its password field.
    void new_host(const std::string& window, const std::string& label, const std::string& secret)
    {
        key(window, "ctrl+1");
        key(window, "ctrl+shift+h");
        settle();
        type(window, "192.0.2.7");
        key(window, "Tab");
        type(window, label);
        key(window, "Tab Tab Tab Tab Tab");
        type(window, "ops");
        key(window, "Tab");
        type(window, secret);
        key(window, "Return");
        settle(800ms);
        key(window, "ctrl+i");
        settle(500ms);
    }
    /// With Settings' Touch ID switch off, a saved host's password copied by Ctrl+A Ctrl+C; the
    /// window, or nothing when the copy did not reach the clipboard.
    std::string copy_saved_password(const std::string& secret)
    {
        session(false);
        auto window = create_vault();
        new_host(window, "db", secret);
        key(window, "ctrl+a");
        key(window, "ctrl+c");
        if (eventually([&] { return clipboard() == secret; }))
            return window;
        ADD_FAILURE() << "the password did not reach the clipboard: " << instance_->err();
        return {};
    }
    std::optional<std::string> saved_password(const std::string& label)
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-node", false);
        if (!vault)
            return std::nullopt;
        auto hosts = tarvo_core::model::hosts(**vault);
        for (const auto& h : hosts ? *hosts : std::vector<tarvo_core::model::Host> {})
            if (h.name == label)
                if (const auto* pw
                    = std::get_if<tarvo_core::model::HostAuth::Password>(&h.auth.value))
                    return pw->inline_;
        return std::nullopt;
    }

    static constexpr const char* PASSWORD = "correct horse";
};

// Ctrl+V five times into the search field over an owner that never answers: Ctrl+2 still shows
// the next page at once (waiting the owner out on the UI thread took 5 s a paste), and the
// paste says the clipboard did not answer.
TEST_F(ClipboardWindow, AClipboardThatNeverAnswersLeavesTheWindowAnswering)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    use_display(display);
    auto window = create_vault();
    X11ClipboardOwner silent({ Answer::Never });
    ASSERT_TRUE(silent.owns());
    key(window, "ctrl+f");
    for (int i = 0; i < 5; ++i)
        key(window, "ctrl+v");
    const Screen hosts_page = grab_screen();
    key(window, "ctrl+2");
    EXPECT_TRUE(eventually([&] { return changed_since(hosts_page); }, 10s))
        << "the window did not answer Ctrl+2";
    screenshot("clipboard_1_silent_owner_next_page.png");
    EXPECT_TRUE(logged("The clipboard did not answer")) << instance_->err();
    settle(500ms);
    screenshot("clipboard_2_silent_owner_message.png");
    key(window, "ctrl+1");
    expect_exit_by(window, "ctrl+shift+q");
}

// A file manager that drags files onto the window and never hands them over: the window keeps
// answering keys while the drag's files are asked for (the UI thread waited 5 s for them).
TEST_F(ClipboardWindow, ADragWhoseFilesNeverComeLeavesTheWindowAnswering)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    use_display(display);
    auto window = create_vault();
    auto [status, shell] = sh(x("xdotool getwindowgeometry --shell " + window));
    ASSERT_EQ(status, 0);
    auto value = [&](const std::string& name) {
        auto at = shell.find(name + "=");
        return at == std::string::npos ? 0 : std::stoi(shell.substr(at + name.size() + 1));
    };
    const std::string to = std::to_string(value("X") + value("WIDTH") / 2) + " "
        + std::to_string(value("Y") + value("HEIGHT") / 2);
    const fs::path file = dir_ / "notes.txt";
    std::ofstream(file) << "notes";
    const fs::path ended = dir_ / "drag-ended";
    // In the background: it ends by itself within 12 s.
    ASSERT_EQ(sh("("
                  + x(std::string(TORVANE_XDND_SOURCE) + " --silent " + window + " " + to + " "
                      + file.string())
                  + "; touch " + ended.string() + ") >/dev/null 2>&1 &")
                  .first,
        0);
    settle(500ms);
    const Screen hosts_page = grab_screen();
    key(window, "ctrl+2");
    EXPECT_TRUE(eventually([&] { return changed_since(hosts_page); }, 3s))
        << "the window did not answer Ctrl+2 during the drag";
    screenshot("clipboard_0_silent_drag.png");
    EXPECT_TRUE(torvane_test::wait_for_file(ended, 15s));
    key(window, "ctrl+1");
    expect_exit_by(window, "ctrl+shift+q");
}

// 1 GiB offered through INCR, announced or not, into the search field; 256 MiB into a terminal
// tab: nothing is pasted, the line says why with the sizes, the owner is asked for no more than
// the field's or the terminal's bound, and the program's memory stays where it was. A paste
// that fits still reaches the shell.
TEST_F(ClipboardWindow, HugeOffersPasteNothingAndTheProgramStaysSmall)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    use_display(display);
    auto window = create_vault();
    key(window, "ctrl+f");
    const std::uint64_t rss_before = status_kib("VmRSS");
    const std::uint64_t peak_before = status_kib("VmHWM");
    struct Case {
        const char* name;
        X11ClipboardOwner::Offer offer;
        const char* line;
    };
    const Case cases[] = {
        { "1 GiB announced", { Answer::Text, "", 1024 * MiB },
            "Nothing was pasted: the clipboard holds 1 GiB, more than the 64 KiB this field "
            "takes." },
        { "1 GiB unannounced", { Answer::Text, "", 1024 * MiB, 64 * 1024, true },
            "Nothing was pasted: the clipboard holds more than the 64 KiB this field takes." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        X11ClipboardOwner owner(c.offer);
        ASSERT_TRUE(owner.owns());
        key(window, "ctrl+v");
        EXPECT_TRUE(logged(c.line)) << instance_->err();
        EXPECT_LE(owner.bytes_sent(), 128u * 1024);
    }
    screenshot("clipboard_3_field_refused.png");

    key(window, "ctrl+shift+t");
    settle(1500ms);
    {
        X11ClipboardOwner owner({ Answer::Text, "", 256 * MiB, 64 * 1024, true });
        key(window, "ctrl+shift+v");
        EXPECT_TRUE(logged("Nothing was pasted: the clipboard holds more than the 16 MiB a paste "
                           "here takes."))
            << instance_->err();
        EXPECT_LE(owner.bytes_sent(), 16 * MiB + 64 * 1024);
    }
    settle(500ms);
    screenshot("clipboard_4_terminal_refused.png");
    const fs::path marker = dir_ / "pasted";
    {
        X11ClipboardOwner owner({ Answer::Text, "echo pasted-ok > " + marker.string() });
        key(window, "ctrl+shift+v");
        settle(500ms);
        key(window, "Return");
        EXPECT_TRUE(torvane_test::wait_for_file(marker, 10s)) << instance_->err();
    }
    EXPECT_TRUE(eventually([&] {
        std::ifstream in(marker);
        std::string line;
        return std::getline(in, line) && line == "pasted-ok";
    })) << "the refused pastes left bytes in the shell's line";
    // Resident memory, and its peak, over what it was before the pastes.
    const std::uint64_t rss_after = status_kib("VmRSS");
    const std::uint64_t peak_after = status_kib("VmHWM");
    std::fprintf(stderr, "resident %llu -> %llu KiB, peak %llu -> %llu KiB\n",
        static_cast<unsigned long long>(rss_before), static_cast<unsigned long long>(rss_after),
        static_cast<unsigned long long>(peak_before), static_cast<unsigned long long>(peak_after));
    EXPECT_LT(peak_after, peak_before + 128 * 1024) << "the program held a large part of an offer";
    expect_exit_by(window, "ctrl+shift+q");
}

// A saved host's password while Touch ID is asked for: Ctrl+A Ctrl+C copies nothing, Ctrl+X
// cuts nothing (the vault keeps the password, with the key typed after it), and the
// selection never becomes the X primary selection.
TEST_F(ClipboardWindow, AMaskedPasswordIsNeitherCopiedNorCutWhileTouchIdIsAsked)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    use_display(display);
    auto window = create_vault();
    const std::string secret = "marker-4471-secret";
    new_host(window, "web", secret);
    X11ClipboardOwner before({ Answer::Text, "held-before" });
    key(window, "ctrl+a");
    key(window, "ctrl+c");
    EXPECT_TRUE(logged("Touch ID to reveal passwords is on")) << instance_->err();
    key(window, "ctrl+x");
    settle();
    EXPECT_EQ(clipboard(), "held-before");
    EXPECT_FALSE(before.lost()) << "the program took the clipboard";
    EXPECT_EQ(clipboard("primary").find(secret), std::string::npos);
    screenshot("clipboard_5_masked_refused.png");
    // The field still holds the whole password: the key typed after it joins it.
    key(window, "End");
    type(window, "Z");
    settle(1500ms); // the form's edit is saved as it is typed
    expect_exit_by(window, "ctrl+shift+q");
    EXPECT_EQ(saved_password("web"), secret + "Z");
}

// With the setting off the password is copied, and 30 s later it is gone from the clipboard.
TEST_F(ClipboardWindow, ACopiedPasswordLeavesTheClipboardAfterAWhile)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    use_display(display);
    const std::string secret = "marker-5502-secret";
    auto window = copy_saved_password(secret);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(clipboard("primary").find(secret), std::string::npos);
    const auto copied = std::chrono::steady_clock::now();
    ASSERT_TRUE(logged("the copied secret was taken off the clipboard", 45s)) << instance_->err();
    EXPECT_GE(std::chrono::steady_clock::now() - copied, 25s) << "taken off far too soon";
    EXPECT_EQ(clipboard(), "");
    expect_exit_by(window, "ctrl+shift+q");
}

// Another program's copy made after the password's is left on the clipboard.
TEST_F(ClipboardWindow, AnotherProgramsCopyIsLeftOnTheClipboard)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    use_display(display);
    const std::string secret = "marker-6613-secret";
    auto window = copy_saved_password(secret);
    ASSERT_FALSE(window.empty());
    X11ClipboardOwner other({ Answer::Text, "copied-elsewhere" });
    ASSERT_TRUE(other.owns());
    EXPECT_TRUE(logged("something else was copied after the secret", 45s)) << instance_->err();
    EXPECT_EQ(clipboard(), "copied-elsewhere");
    EXPECT_FALSE(other.lost()) << "the program took the clipboard back to clear it";
    expect_exit_by(window, "ctrl+shift+q");
}

// Quitting within the 30 s takes the copied password off the clipboard first: a clipboard
// manager running on the desktop is never asked to keep it (the framework hands it whatever
// this program still owns as it ends).
TEST_F(ClipboardWindow, QuittingNeverHandsACopiedPasswordToAClipboardManager)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    use_display(display);
    const std::string secret = "marker-7724-secret";
    auto window = copy_saved_password(secret);
    ASSERT_FALSE(window.empty());
    X11ClipboardOwner manager({ Answer::Never, "", 0, 64 * 1024, false, "CLIPBOARD_MANAGER" });
    ASSERT_TRUE(manager.owns());
    expect_exit_by(window, "ctrl+shift+q");
    EXPECT_EQ(manager.data_requests(), 0) << "the password was handed to the clipboard manager";
    EXPECT_EQ(clipboard(), "");
}

} // namespace
