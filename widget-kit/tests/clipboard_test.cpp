// Desktop detection, the copy diagnostic file and the framework clipboard path.

#include "widget-kit/clipboard/clipboard.hpp"
#include "widget-kit/clipboard/linux_gui_env.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace widget_kit::clipboard;
using widget_kit::linux_gui_env::LinuxGuiEnvironment;

namespace {

// Sets variables for one test and puts the previous values back afterwards.
class EnvScope {
public:
    // Remembers a variable's value only the first time it is set, so repeated calls in one test
    // still restore what was there before the test. The old value is copied into a string because
    // a later setenv may invalidate the pointer from getenv. A null value unsets the variable.
    void set(const char* name, const char* value)
    {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Runs on every way out of the test's scope, including the early return of a failed ASSERT.
    ~EnvScope()
    {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    // An empty optional means the variable was not set at all, which is kept apart from one set to
    // an empty string.
    std::map<std::string, std::optional<std::string>> saved_;
};

// A file that can't be opened reads as an empty string, so a missing diagnostic shows up as a
// mismatch in the caller's comparison.
std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The process id keeps parallel test runs apart. Whatever an earlier process with the same id left
// behind is removed first, so the folder starts empty.
std::filesystem::path temp_dir(const char* name)
{
    auto dir = std::filesystem::temp_directory_path()
        / (std::string("wk_clip_") + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace

TEST(LinuxGuiEnvironmentDetect, TableOfEnvironments)
{
    // A null field means the variable is unset for that row, which differs from an empty string.
    // The kernel release is handed over directly, so the rows don't depend on the machine's own
    // kernel.
    struct Case {
        const char* name;
        const char* distro;
        const char* interop;
        const char* osrelease;
        const char* display;
        const char* wayland;
        bool wsl, bridge;
    };
    // One sign is enough for WSL: a non-empty distro name, an interop path, or a release
    // containing "microsoft" in any case. The bridge also needs both displays to be non-empty. The
    // release "micro" is shorter than the word searched for and must simply not match.
    const Case cases[] = {
        { "empty distro name is no sign", "", nullptr, "6.1.0-13-amd64", ":0", "wayland-0", false,
            false },
        { "distro name", "Debian", nullptr, "", ":0", "wayland-0", true, true },
        { "interop", nullptr, "/run/WSL/1_interop", "", ":0", "wayland-0", true, true },
        { "kernel release in any case", nullptr, nullptr, "5.15.90.1-Microsoft-standard-WSL2", ":0",
            "wayland-0", true, true },
        { "WSL without wayland", "Debian", nullptr, "", ":0", "", true, false },
        { "WSL without X11", "Debian", nullptr, "", nullptr, "wayland-0", true, false },
        { "short release", nullptr, nullptr, "micro", ":0", "w", false, false },
    };
    for (const auto& c : cases) {
        // A fresh scope for each row, with all four variables set, keeps the machine's own values
        // and the previous row out of the result.
        EnvScope env;
        env.set("WSL_DISTRO_NAME", c.distro);
        env.set("WSL_INTEROP", c.interop);
        env.set("DISPLAY", c.display);
        env.set("WAYLAND_DISPLAY", c.wayland);
        auto e = LinuxGuiEnvironment::detect_with_osrelease(c.osrelease);
        EXPECT_EQ(e.is_wsl, c.wsl) << c.name;
        EXPECT_EQ(e.uses_x11_bridge(), c.bridge) << c.name;
    }
}

// The diagnostic is the user's alone (0600 in a 0700 folder, whatever the umask) and names the
// copy's source and route, nothing of what was copied.
TEST(CopyDiagnostic, WritesFourPrivateLinesUnderTheStateDirectory)
{
    EnvScope env;
    auto dir = temp_dir("state");
    env.set("XDG_STATE_HOME", dir.c_str());
    env.set("DISPLAY", "   ");
    env.set("WAYLAND_DISPLAY", "wayland-1");
    // With a mask of 0 nothing is stripped from the modes the writer asks for, so the permissions
    // checked below come from its own code. The mask belongs to the whole process and is put back
    // at once.
    const mode_t umask_before = ::umask(0);
    write_copy_diagnostic(CopySource::TerminalProtocol, true);
    ::umask(umask_before);
    const auto folder = dir / "mirelock" / "crashes";
    auto file = folder / ("last-operation-" + std::to_string(::getpid()) + ".log");
    EXPECT_EQ(read_file(file),
        "copy_source=terminal-protocol\ndisplay=<unset>\nwayland_display="
        "wayland-1\n"
        "clipboard_backend=x11\n");
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);

    // An empty XDG_STATE_HOME counts as unset, so the folder is then built from HOME.
    env.set("XDG_STATE_HOME", "");
    env.set("HOME", dir.c_str());
    EXPECT_EQ(*diagnostic_dir(), dir / ".local/state" / "mirelock" / "crashes");
    env.set("HOME", nullptr);
    env.set("XDG_STATE_HOME", nullptr);
    EXPECT_FALSE(diagnostic_dir());
    // With no folder to write to, the call must return normally and leave one message on stderr.
    // Capturing has to start before the call.
    testing::internal::CaptureStderr();
    write_copy_diagnostic(CopySource::ContextMenu, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "Failed to write Mirelock copy crash diagnostics: XDG_STATE_HOME and HOME are unset\n");
    std::filesystem::remove_all(dir);
}

TEST(CopyDiagnostic, EnvValueRejectsBlankAndInvalidUtf8)
{
    EnvScope env;
    // Surrounding spaces are kept in a value that has other characters; only an entirely blank one
    // is reported as unset.
    env.set("WK_CLIP_VALUE", " :1 ");
    EXPECT_EQ(env_value("WK_CLIP_VALUE"), " :1 ");
    env.set("WK_CLIP_VALUE", "\t ");
    EXPECT_EQ(env_value("WK_CLIP_VALUE"), "<unset>");
    // The bytes 0xFF and 0xFE can't occur in UTF-8, so the value is refused rather than written
    // into the log.
    env.set("WK_CLIP_VALUE", "\xff\xfe");
    EXPECT_EQ(env_value("WK_CLIP_VALUE"), "<unset>");
    env.set("WK_CLIP_VALUE", nullptr);
    EXPECT_EQ(env_value("WK_CLIP_VALUE"), "<unset>");
}

TEST(WriteText, FrameworkClipboardCarriesTheCopyAndTheDiagnosticSaysSo)
{
    EnvScope env;
    auto dir = temp_dir("fw");
    env.set("XDG_STATE_HOME", dir.c_str());
    env.set("WSL_DISTRO_NAME", "Debian");
    env.set("DISPLAY", ":0");
    env.set("WAYLAND_DISPLAY", ""); // WSL without a Wayland display: no bridge
    auto file
        = dir / "mirelock" / "crashes" / ("last-operation-" + std::to_string(::getpid()) + ".log");
    const std::string expected = std::string("copy_source=context-menu\ndisplay=:0\n")
        + "wayland_display=<unset>\nclipboard_backend=" + kFrameworkBackend + "\n";
    // Copies of two lengths leave the same diagnostic: nothing in it follows the text.
    for (const char* text : { "", "h\xC3\xA9llo correct horse" }) {
        // The first round copies an empty text, the second one with a two-byte character.
        // Comparing the whole file each time also shows that the second copy replaces the first
        // diagnostic instead of appending to it.
        write_text(text, CopySource::ContextMenu);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
        EXPECT_EQ(read_file(file), expected) << text;
    }
    std::filesystem::remove_all(dir);
}
