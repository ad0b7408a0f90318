#include "widget-kit/clipboard/clipboard.hpp"

#include "tarvo-base/data_dir.hpp"
#include "tarvo-base/utf8.hpp"
#include "widget-kit/clipboard/linux_gui_env.hpp"
#include "widget-kit/clipboard/x11_clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace widget_kit::clipboard {

namespace {

    std::string errno_text(int e)
    {
        return std::error_code(e, std::generic_category()).message();
    }

    tarvo_base::Result<void, std::string> write_diagnostic_file(CopySource source, bool bridge)
    {
        auto dir = diagnostic_dir();
        if (!dir)
            return tarvo_base::fail(std::string("XDG_STATE_HOME and HOME are unset"));
        if (auto ec = tarvo_base::create_private_dir(*dir))
            return tarvo_base::fail(dir->string() + ": " + ec.message());
        // Nothing of the copied text, not even its length: a copied password's length is a
        // secret too.
        std::string content = std::string("copy_source=") + label(source) + "\n" + "display="
            + env_value("DISPLAY") + "\n" + "wayland_display=" + env_value("WAYLAND_DISPLAY") + "\n"
            + "clipboard_backend=" + (bridge ? "x11" : kFrameworkBackend) + "\n";
        const auto path = *dir / ("last-operation-" + std::to_string(::getpid()) + ".log");
        int fd = tarvo_base::open_private_file(path, O_WRONLY | O_CREAT | O_TRUNC);
        if (fd < 0)
            return tarvo_base::fail(path.string() + ": " + errno_text(errno));
        std::unique_ptr<int, void (*)(int*)> guard(&fd, [](int* f) { ::close(*f); });
        std::size_t done = 0;
        while (done < content.size()) {
            ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return tarvo_base::fail(path.string() + ": " + errno_text(errno));
            done += std::size_t(n);
        }
        int rc;
        do
            rc = ::fdatasync(fd);
        while (rc < 0 && errno == EINTR);
        if (rc < 0)
            return tarvo_base::fail(path.string() + ": " + errno_text(errno));
        return {};
    }

} // namespace

const char* label(CopySource source)
{
    switch (source) {
    case CopySource::TextInputShortcut:
        return "text-input-shortcut";
    case CopySource::TextInputContextMenu:
        return "text-input-context-menu";
    case CopySource::TerminalShortcut:
        return "terminal-shortcut";
    case CopySource::TerminalContextMenu:
        return "terminal-context-menu";
    case CopySource::TerminalProtocol:
        return "terminal-protocol";
    case CopySource::HookActivity:
        return "hook-activity";
    case CopySource::ContextMenu:
        return "context-menu";
    }
    return "context-menu";
}

std::string env_value(const char* name)
{
    const char* v = std::getenv(name);
    if (!v)
        return "<unset>";
    std::string_view s(v);
    if (!tarvo_base::utf8::is_valid(s))
        return "<unset>";
    bool blank = true;
    for (char c : s)
        if (!(c == ' ' || (c >= '\t' && c <= '\r')))
            blank = false;
    if (blank)
        return "<unset>";
    return std::string(s);
}

std::optional<std::filesystem::path> diagnostic_dir()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    if (state && *state) {
        base = state;
    } else if (const char* home = std::getenv("HOME")) {
        base = std::filesystem::path(home) / ".local/state";
    } else {
        return std::nullopt;
    }
    return base / "mirelock" / "crashes";
}

void write_copy_diagnostic(CopySource source, bool x11_bridge)
{
    if (auto r = write_diagnostic_file(source, x11_bridge); !r)
        std::fprintf(
            stderr, "Failed to write Mirelock copy crash diagnostics: %s\n", r.error().c_str());
}

bool write_text_to_x11(std::string_view bytes)
{
    static thread_local std::unique_ptr<X11ClipboardClient> slot;
    auto client = X11ClipboardClient::create();
    if (!client) {
        std::fprintf(stderr, "Failed to copy text through the X11 clipboard bridge: %s\n",
            client.error().c_str());
        return false;
    }
    if (auto r = (*client)->offer_clipboard(bytes); !r) {
        std::fprintf(stderr, "Failed to copy text through the X11 clipboard bridge: %s\n",
            r.error().c_str());
        return false; // the new client shuts down here; the previous one keeps serving
    }
    slot = std::move(*client); // the new client owns CLIPBOARD before the old one goes
    return true;
}

void write_text(std::string text, CopySource source)
{
    const auto env = linux_gui_env::LinuxGuiEnvironment::detect();
    const bool bridge = env.uses_x11_bridge();
    write_copy_diagnostic(source, bridge);
    if (bridge) {
        write_text_to_x11(text);
        return;
    }
    if (auto* cb = QGuiApplication::clipboard()) {
        auto* data = new QMimeData;
        data->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
        cb->setMimeData(data);
    } else {
        std::fprintf(stderr, "Failed to copy text: no clipboard\n");
    }
}

} // namespace widget_kit::clipboard
