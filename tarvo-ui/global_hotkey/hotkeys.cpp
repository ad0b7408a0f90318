/*
 * Turns the chords of two shortcut rows into key grabs on the X root window and brings their
 * presses back to the application's handler. sync() collects the chords, opens the Listener on
 * first use and hands it the whole list, so a later call only swaps the grabs. The listener's
 * thread matches key events against grabs_, which it shares with grab() under mutex_, and sends
 * the row's id into a channel that serve_presses() drains. What cannot be grabbed becomes a note
 * in the Hotkeys global.
 */
#include "tarvo-ui/global_hotkey/hotkeys.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/shortcuts/table.hpp"
#include "ui/channel.hpp"
#include "ui/ui.hpp"

#include <QGuiApplication>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace tarvo_ui::global_hotkey {

namespace {

    constexpr std::array<std::string_view, 2> SYSTEM_IDS = { "show-app", "quick-connect" };
    constexpr unsigned NUM_LOCK_KEYSYM = 0xff7f;

    // One record stands for four grabs: modifiers leaves out Caps Lock and Num Lock, and run()
    // removes both bits before it compares.
    struct Grab {
        std::string id;
        xcb_keycode_t keycode = 0;
        std::uint16_t modifiers = 0;
    };

    // Translates to the X mask bits, where Alt is Mod1 and the platform key Mod4. Control with Alt
    // gives 0x04 | 0x08 = 0x0c.
    std::uint16_t x_modifiers(const ui::Modifiers& m)
    {
        std::uint16_t out = 0;
        if (m.shift)
            out |= XCB_MOD_MASK_SHIFT;
        if (m.control)
            out |= XCB_MOD_MASK_CONTROL;
        if (m.alt)
            out |= XCB_MOD_MASK_1;
        if (m.platform)
            out |= XCB_MOD_MASK_4;
        return out;
    }

} // namespace

std::optional<unsigned> keysym_of(std::string_view key)
{
    // For printable ASCII the key symbol equals the character code. Letters are lowered because
    // the symbol only serves to find the key, while Shift travels in the modifiers: "S" and "s"
    // both give 0x73.
    if (key.size() == 1) {
        const auto c = static_cast<unsigned char>(key[0]);
        if (c >= 0x21 && c <= 0x7e)
            return static_cast<unsigned char>(tarvo_base::text::ascii_lower(key[0]));
        return std::nullopt;
    }
    static const std::map<std::string_view, unsigned> named = {
        { "space", 0x20 },
        { "enter", 0xff0d },
        { "tab", 0xff09 },
        { "escape", 0xff1b },
        { "backspace", 0xff08 },
        { "delete", 0xffff },
        { "insert", 0xff63 },
        { "home", 0xff50 },
        { "left", 0xff51 },
        { "up", 0xff52 },
        { "right", 0xff53 },
        { "down", 0xff54 },
        { "pageup", 0xff55 },
        { "pagedown", 0xff56 },
        { "end", 0xff57 },
    };
    if (auto it = named.find(key); it != named.end())
        return it->second;
    // Function keys follow F1 at 0xffbe without gaps, so "f5" gives 0xffbe + 4 = 0xffc2. "f0",
    // "f25" and "fx" give none; a lone "f" was handled above as a letter.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
        int n = 0;
        for (char c : key.substr(1)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= 24)
            return 0xffbe + static_cast<unsigned>(n - 1);
    }
    return std::nullopt;
}

class Listener {
public:
    /// Connects to the X server of $DISPLAY; nothing when there is none.
    static std::shared_ptr<Listener> open(ui::Sender<std::string> presses)
    {
        int screen_number = 0;
        xcb_connection_t* conn = xcb_connect(nullptr, &screen_number);
        if (!conn || xcb_connection_has_error(conn)) {
            if (conn)
                xcb_disconnect(conn);
            return nullptr;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
        for (int i = 0; i < screen_number && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(conn);
            return nullptr;
        }
        // Gives the destructor a way to end the thread's unlimited poll(), as a key event may
        // never come.
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            xcb_disconnect(conn);
            return nullptr;
        }
        return std::shared_ptr<Listener>(
            new Listener(conn, it.data->root, wake, std::move(presses)));
    }

    ~Listener()
    {
        // Order matters: the write makes wake_ readable so that run() returns, the join waits for
        // that, and only then may the descriptor, the symbols and the connection go, as the thread
        // uses the connection until its end.
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
        if (thread_.joinable())
            thread_.join();
        ::close(wake_);
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(conn_);
    }

    /// Replaces every grab by `wanted`; returns the notes of those that could not be grabbed.
    std::map<std::string, std::string> grab(
        const std::vector<std::pair<std::string, ui::Keystroke>>& wanted)
    {
        // Held for the whole exchange, so the thread never matches a press against a half-built
        // list.
        std::lock_guard lock(mutex_);
        for (const auto& g : grabs_)
            for (auto extra : lock_variants())
                xcb_ungrab_key(conn_, g.keycode, root_, g.modifiers | extra);
        grabs_.clear();
        std::map<std::string, std::string> notes;
        for (const auto& [id, key] : wanted) {
            auto sym = keysym_of(key.key);
            xcb_keycode_t* codes = sym ? xcb_key_symbols_get_keycode(symbols_, *sym) : nullptr;
            // The list ends with XCB_NO_SYMBOL, so finding it in first place means that no key of
            // this layout yields the symbol. free() accepts the null pointer of an unknown key
            // name.
            if (!codes || codes[0] == XCB_NO_SYMBOL) {
                std::free(codes);
                notes[id] = CANNOT_GRAB;
                continue;
            }
            Grab g { id, codes[0], x_modifiers(key.modifiers) };
            std::free(codes);
            bool refused = false;
            // A grab matches the modifier state exactly, hence one request for each lock state.
            // With Num Lock on Mod2, 0x0c is asked for as 0x0c, 0x0e, 0x1c and 0x1e. The checked
            // form waits for the server's answer, which is how a chord held by another client is
            // noticed.
            for (auto extra : lock_variants()) {
                auto cookie = xcb_grab_key_checked(conn_, 1, root_, g.modifiers | extra, g.keycode,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                if (xcb_generic_error_t* error = xcb_request_check(conn_, cookie)) {
                    refused = true;
                    std::free(error);
                }
            }
            // One refusal gives up the chord as a whole; the variants that did succeed are
            // released, or it would work only in some lock states.
            if (refused) {
                for (auto extra : lock_variants())
                    xcb_ungrab_key(conn_, g.keycode, root_, g.modifiers | extra);
                notes[id] = CANNOT_GRAB;
                continue;
            }
            grabs_.push_back(std::move(g));
        }
        xcb_flush(conn_);
        return notes;
    }

private:
    Listener(xcb_connection_t* conn, xcb_window_t root, int wake, ui::Sender<std::string> presses)
        : conn_(conn)
        , root_(root)
        , wake_(wake)
        , symbols_(xcb_key_symbols_alloc(conn))
        , presses_(std::move(presses))
    {
        // Needs symbols_ from the initializer list, and must be done before the thread starts,
        // since run() reads num_lock_ without the mutex.
        num_lock_ = num_lock_mask();
        thread_ = std::thread([this] { run(); });
    }

    // The same chord with Caps Lock and Num Lock on or off.
    std::array<std::uint16_t, 4> lock_variants() const
    {
        return { 0, XCB_MOD_MASK_LOCK, num_lock_,
            static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | num_lock_) };
    }

    // The modifier bit that Num Lock sets, from the server's modifier map (Mod2 on most).
    std::uint16_t num_lock_mask()
    {
        // The map is a flat table of eight rows with per keycodes each. With per = 4, a Num Lock
        // keycode at index 16 is in row 4, so the mask is 1 << 4 = 0x10. Without a reply or a
        // match, Mod2 stays.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, NUM_LOCK_KEYSYM);
        std::uint16_t mask = XCB_MOD_MASK_2;
        auto* reply
            = xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr);
        if (reply && codes) {
            const int per = reply->keycodes_per_modifier;
            const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
            for (int mod = 0; mod < 8; ++mod)
                for (int k = 0; k < per; ++k)
                    for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c)
                        if (map[mod * per + k] == *c)
                            mask = static_cast<std::uint16_t>(1U << mod);
        }
        std::free(reply);
        std::free(codes);
        return mask;
    }

    void run()
    {
        const std::uint16_t ignored = XCB_MOD_MASK_LOCK | num_lock_;
        std::array<pollfd, 2> fds { pollfd { xcb_get_file_descriptor(conn_), POLLIN, 0 },
            pollfd { wake_, POLLIN, 0 } };
        for (;;) {
            // Empties the queue before waiting: events that xcb has already read from the socket
            // would not make poll() return.
            while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
                if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                    // Drops the two lock bits and the mouse buttons above 0xff, so a state of 0x1e
                    // with Num Lock on Mod2 becomes 0x0c and equals the stored modifiers.
                    const std::uint16_t mods = press->state & ~ignored & 0xff;
                    std::string id;
                    {
                        // The id is copied under the lock and sent after its release. When two
                        // rows share a chord, the later one wins.
                        std::lock_guard lock(mutex_);
                        for (const auto& g : grabs_)
                            if (g.keycode == press->detail && g.modifiers == mods)
                                id = g.id;
                    }
                    if (!id.empty())
                        presses_.send(std::move(id));
                }
                std::free(event);
            }
            if (xcb_connection_has_error(conn_))
                return; // the X server went away: nothing more comes
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN)
                return;
        }
    }

    xcb_connection_t* conn_;
    xcb_window_t root_;
    int wake_;
    xcb_key_symbols_t* symbols_;
    std::uint16_t num_lock_ = XCB_MOD_MASK_2;
    ui::Sender<std::string> presses_;
    std::mutex mutex_;
    std::vector<Grab> grabs_;
    std::thread thread_;
};

bool available()
{
    return QGuiApplication::instance() && QGuiApplication::platformName() == "xcb";
}

namespace {

    struct PressRun {
        ui::App* app = nullptr;
        ui::Receiver<std::string> presses;
    };

    ui::Task<void> serve_presses(const std::shared_ptr<PressRun>& kept)
    {
        auto run = kept;
        // Ends when the channel closes, which happens once the Listener with its sender is gone.
        while (auto id = co_await run->presses.recv()) {
            auto* hotkeys = run->app->try_global<Hotkeys>();
            if (!hotkeys || !hotkeys->on_press)
                continue;
            activity_log::logger("tarvo_ui::global_hotkey")->info("system-wide chord: {}", *id);
            auto handler = hotkeys->on_press;
            run->app->update([&](ui::App& a) { handler(a, *id); });
        }
    }

} // namespace

void sync(ui::App& app)
{
    auto& hotkeys = app.default_global<Hotkeys>();
    hotkeys.notes.clear();
    std::vector<std::pair<std::string, ui::Keystroke>> wanted;
    const auto& overrides = shortcuts::overrides(app);
    for (auto id : SYSTEM_IDS) {
        const auto* spec = shortcuts::find_spec(id);
        if (!spec)
            continue;
        auto chord = overrides.effective(*spec);
        if (!chord)
            continue;
        auto key = shortcuts::parse_keystroke(*chord);
        if (!key) {
            hotkeys.notes[std::string(id)] = CANNOT_GRAB;
            continue;
        }
        wanted.emplace_back(std::string(id), std::move(*key));
    }
    if (!available()) {
        for (const auto& [id, key] : wanted)
            hotkeys.notes[id] = NOT_AVAILABLE;
        return;
    }
    if (!hotkeys.listener) {
        auto [tx, rx] = ui::unbounded<std::string>();
        hotkeys.listener = Listener::open(std::move(tx));
        if (!hotkeys.listener) {
            for (const auto& [id, key] : wanted)
                hotkeys.notes[id] = NOT_AVAILABLE;
            return;
        }
        ui::spawn_job(app.dispatcher(), serve_presses, PressRun { &app, std::move(rx) });
    }
    // Called even with an empty list, which is how the old grabs are released when both rows lose
    // their chords.
    hotkeys.notes.merge(hotkeys.listener->grab(wanted));
    for (const auto& [id, note] : hotkeys.notes)
        activity_log::logger("tarvo_ui::global_hotkey")->warn("{} not registered: {}", id, note);
}

std::optional<std::string> note_of(ui::App& app, std::string_view id)
{
    auto* hotkeys = app.try_global<Hotkeys>();
    if (!hotkeys)
        return std::nullopt;
    if (auto it = hotkeys->notes.find(std::string(id)); it != hotkeys->notes.end())
        return it->second;
    return std::nullopt;
}

} // namespace tarvo_ui::global_hotkey
