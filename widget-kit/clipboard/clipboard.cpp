/*
 * Puts copied text on the system clipboard by one of two routes and takes a copied secret off
 * again. write_text counts the copy, records the diagnostic, then gives the text either to an X11
 * client kept in bridge_slot or to Qt. write_secret_text goes through write_text and then notes
 * the copy's number, a hash of the text and the route. A timer or a direct call of
 * forget_copied_secret later holds that note against the present state. The count and the note are
 * plain globals without a lock, so these calls belong on one thread.
 */
#include "widget-kit/clipboard/clipboard.hpp"

#include "tarvo-base/data_dir.hpp"
#include "tarvo-base/utf8.hpp"
#include "ui/executor.hpp"
#include "ui/platform.hpp"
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
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace widget_kit::clipboard {

namespace {

    std::string errno_text(int e)
    {
        return std::error_code(e, std::generic_category()).message();
    }

    // A failure comes back as text, which write_copy_diagnostic prints; the copy goes on
    // regardless.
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
        // The process id keeps two running instances from overwriting each other's record, while
        // each new copy replaces this process's own.
        const auto path = *dir / ("last-operation-" + std::to_string(::getpid()) + ".log");
        int fd = tarvo_base::open_private_file(path, O_WRONLY | O_CREAT | O_TRUNC);
        if (fd < 0)
            return tarvo_base::fail(path.string() + ": " + errno_text(errno));
        // Closes the file on every return below, the failed writes included.
        std::unique_ptr<int, void (*)(int*)> guard(&fd, [](int* f) { ::close(*f); });
        std::size_t done = 0;
        // A write may take only part of the data: if 100 of 120 bytes went out, the next round
        // offers the last 20. An interrupted call is simply repeated.
        while (done < content.size()) {
            ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return tarvo_base::fail(path.string() + ": " + errno_text(errno));
            done += std::size_t(n);
        }
        // Waits until the data is on the disk. write_text does this before it touches the
        // clipboard, so the record exists even if the copy itself brings the process down.
        int rc;
        do
            rc = ::fdatasync(fd);
        while (rc < 0 && errno == EINTR);
        if (rc < 0)
            return tarvo_base::fail(path.string() + ": " + errno_text(errno));
        return {};
    }

    // Raised by every copy, so that a timer of an earlier secret finds a later copy.
    std::uint64_t copies = 0;

    // The client has to live as long as its text is on offer; destroying it gives up the
    // selection.
    thread_local std::unique_ptr<X11ClipboardClient> bridge_slot;

    /// The secret copied last, until it is taken off the clipboard or something else is copied.
    struct PendingSecret {
        // The value of copies just after the secret went out.
        std::uint64_t copy = 0;
        // A hash of the text, so that the secret itself is not kept here.
        std::size_t digest = 0;
        bool bridge = false;
    };
    std::optional<PendingSecret> pending_secret;

    /// The clipboard still holds the secret we put there: no copy of ours came since, we still
    /// own the selection (the X server says so too), and the text there is the one we wrote.
    void clear_if_still_ours(std::uint64_t copy, std::size_t digest, bool bridge)
    {
        // If the secret was copy 4 and an ordinary copy has since made the count 5, the clipboard
        // holds the later text and is left alone.
        if (copy != copies)
            return;
        if (bridge) {
            bridge_slot.reset(); // its window goes, and the selection with it
            std::fputs("clipboard: the copied secret was taken off the clipboard\n", stderr);
            return;
        }
        // Qt is asked for the data only when the clipboard is reported as ours. A null pointer
        // then stands for both "not ours" and "no data", and either way nothing is cleared.
        const QMimeData* data
            = ui::owns_clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
        const QByteArray held = data && data->hasText() ? data->text().toUtf8() : QByteArray();
        if (!data
            || std::hash<std::string_view>()(
                   std::string_view(held.constData(), std::size_t(held.size())))
                != digest) {
            std::fputs("clipboard: something else was copied after the secret; the clipboard is "
                       "left as it is\n",
                stderr);
            return;
        }
        ui::clear_owned_clipboard();
        std::fputs("clipboard: the copied secret was taken off the clipboard\n", stderr);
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
    // Stays true for an empty value, as the loop then has nothing to look at. The range from \t to
    // \r takes in tab, line feed, vertical tab, form feed and carriage return.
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
    // An empty XDG_STATE_HOME counts as unset and falls through to HOME.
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

// Each copy gets a client of its own, which enters the slot only after it has been confirmed as
// the owner of CLIPBOARD.
bool write_text_to_x11(std::string_view bytes)
{
    auto& slot = bridge_slot;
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
    ++copies;
    const auto env = linux_gui_env::LinuxGuiEnvironment::detect();
    const bool bridge = env.uses_x11_bridge();
    write_copy_diagnostic(source, bridge);
    if (bridge) {
        write_text_to_x11(text);
        return;
    }
    // setMimeData takes ownership of the object, so it is not deleted here.
    if (auto* cb = QGuiApplication::clipboard()) {
        auto* data = new QMimeData;
        data->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
        cb->setMimeData(data);
    } else {
        std::fprintf(stderr, "Failed to copy text: no clipboard\n");
    }
}

void write_secret_text(std::string text, CopySource source)
{
    // Has to be taken before the text is moved into write_text.
    const std::size_t digest = std::hash<std::string_view>()(text);
    const bool bridge = linux_gui_env::LinuxGuiEnvironment::detect().uses_x11_bridge();
    write_text(std::move(text), source);
    // Read after write_text, which has just raised the count, so this is the secret's own number.
    const std::uint64_t copy = copies;
    pending_secret = PendingSecret { copy, digest, bridge };
    ui::Dispatcher* d = ui::Dispatcher::current();
    // Without a dispatcher there is no timer; the secret stays noted, and a direct call of
    // forget_copied_secret can still take it off.
    if (!d)
        return;
    // The number keeps an old timer from cutting a newer secret short. With secrets copied at 0
    // and 20 seconds, the timer at 30 finds the second one's number and does nothing; the second
    // goes at 50.
    d->post_at(d->now() + SECRET_CLIPBOARD_TIME, [copy] {
        if (pending_secret && pending_secret->copy == copy)
            forget_copied_secret();
    });
}

void forget_copied_secret()
{
    // The note is emptied before the work starts, so a timer that fires after a direct call finds
    // nothing to do.
    if (auto secret = std::exchange(pending_secret, std::nullopt))
        clear_if_still_ours(secret->copy, secret->digest, secret->bridge);
}

} // namespace widget_kit::clipboard
