#include "ui/x11_keys.hpp"

#include "ui/qt_window.hpp"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <qpa/qwindowsysteminterface.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

namespace ui {

namespace {

    constexpr std::uint32_t keysym_iso_left_tab = 0xfe20;
    constexpr std::uint32_t keysym_multi_key = 0xff20;
    constexpr std::uint32_t keysym_num_lock = 0xff7f;

    bool is_keypad(std::uint32_t sym)
    {
        return sym >= 0xff80 && sym <= 0xffbd;
    }
    bool is_dead(std::uint32_t sym)
    {
        return (sym >= 0xfe50 && sym <= 0xfe9f) || sym == keysym_multi_key;
    }
    // Shift, Control and the other modifier keys, the level and group shifts, Caps and Num Lock:
    // keys that take no part in a compose sequence.
    bool is_modifier(std::uint32_t sym)
    {
        return (sym >= 0xffe1 && sym <= 0xffee) || (sym >= 0xfe01 && sym <= 0xfe0f) || sym == 0xff7e
            || sym == keysym_num_lock;
    }

    std::string_view named_key(std::uint32_t sym)
    {
        static constexpr std::pair<std::uint32_t, std::string_view> named[]
            = { { 0xff52, "up" }, { 0xff54, "down" }, { 0xff51, "left" }, { 0xff53, "right" },
                  { 0xff50, "home" }, { 0xff57, "end" }, { 0xff55, "pageup" },
                  { 0xff56, "pagedown" }, { 0xff09, "tab" }, { keysym_iso_left_tab, "tab" },
                  { 0xff0d, "enter" }, { 0x20, "space" }, { 0xff1b, "escape" },
                  { 0xffff, "delete" }, { 0xff63, "insert" }, { 0xff08, "backspace" } };
        for (auto& [code, name] : named)
            if (code == sym)
                return name;
        return {};
    }

    // A key of the window stack's window `id` when Qt would deliver it there: the window has
    // the focus, and no modal window or popup stands before it.
    QtWindow* target(xcb_window_t id)
    {
        QWindow* focus = QGuiApplication::focusWindow();
        if (!focus || focus->winId() != id)
            return nullptr;
        if (QWindow* modal = QGuiApplication::modalWindow(); modal && modal != focus)
            return nullptr;
        // An open popup of a Qt dialog takes the keys wherever they are reported.
        if (QApplication::activePopupWidget())
            return nullptr;
        return dynamic_cast<QtWindow*>(focus);
    }

    template <class T> struct FreeReply {
        void operator()(T* p) const { std::free(p); }
    };
    template <class T> using Reply = std::unique_ptr<T, FreeReply<T>>;

    // Whether an input method that is not Qt's compose support is asked for: it must see every
    // key first.
    bool input_method_configured()
    {
        for (const char* name : { "QT_IM_MODULE", "QT_IM_MODULES" }) {
            const char* v = std::getenv(name);
            if (!v)
                continue;
            const std::string_view first
                = std::string_view(v).substr(0, std::string_view(v).find(';'));
            if (!first.empty() && first != "compose" && first != "none")
                return true;
        }
        return false;
    }

    class KeyFilter final : public QAbstractNativeEventFilter {
    public:
        explicit KeyFilter(xcb_connection_t* c)
            : c_(c)
            , syms_(xcb_key_symbols_alloc(c))
        {
            // The three questions go out together: one wait for the server at start-up.
            const auto xkb_asked = xcb_query_extension(c, 9, "XKEYBOARD");
            const auto time_asked = intern("_NET_WM_USER_TIME");
            const auto time_window_asked = intern("_NET_WM_USER_TIME_WINDOW");
            Reply<xcb_query_extension_reply_t> xkb(
                xcb_query_extension_reply(c, xkb_asked, nullptr));
            if (xkb && xkb->present)
                xkb_event_ = xkb->first_event;
            user_time_atom_ = atom(time_asked);
            user_time_window_atom_ = atom(time_window_asked);
            read_modifier_map();
        }
        ~KeyFilter() override { xcb_key_symbols_free(syms_); }

        std::uint64_t taken = 0;
        bool enabled = true;
        // An input method sees every key first: none is taken here then.
        bool input_method = false;

        char digit_at_shift(std::uint32_t keycode, std::uint32_t state)
        {
            // The core map holds the first keyboard group in its first two columns and the
            // second in the next two (the library falls back to the first for a key without).
            const std::uint32_t group = (state >> 13) & 3;
            if (keycode > 255 || group > 1)
                return 0;
            const auto code = xcb_keycode_t(keycode);
            const int column = int(group) * 2;
            return shifted_digit(xcb_key_symbols_get_keysym(syms_, code, column),
                xcb_key_symbols_get_keysym(syms_, code, column + 1));
        }

        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
        {
            if (type != "xcb_generic_event_t")
                return false;
            const auto* e = static_cast<const xcb_generic_event_t*>(message);
            const std::uint8_t kind = e->response_type & 0x7f;
            if (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE)
                return key(
                    kind == XCB_KEY_PRESS, *reinterpret_cast<const xcb_key_press_event_t*>(e));
            if (kind == XCB_MAPPING_NOTIFY) {
                auto* m = reinterpret_cast<xcb_mapping_notify_event_t*>(
                    const_cast<xcb_generic_event_t*>(e));
                xcb_refresh_keyboard_mapping(syms_, m);
                map_changed_ = true;
            } else if (xkb_event_ && kind == xkb_event_) {
                // The XKB new-keyboard and map notifies (the first two of its kinds): a layout
                // change that may not come as a core mapping notify to an XKB client.
                const std::uint8_t xkb_kind = reinterpret_cast<const std::uint8_t*>(e)[1];
                if (xkb_kind <= 1) {
                    xcb_key_symbols_free(syms_);
                    syms_ = xcb_key_symbols_alloc(c_);
                    map_changed_ = true;
                }
            }
            return false;
        }

    private:
        bool key(bool press, const xcb_key_press_event_t& e)
        {
            if (input_method)
                return false;
            const bool repeat = last_release_code_ == e.detail && last_release_time_ == e.time;
            // Qt delivers the events it took through a queue, on a later pass of the event loop:
            // while it holds any, a key taken here would overtake them.
            const bool queued = QWindowSystemInterface::windowSystemEventsQueued() > 0;
            if (!press) {
                last_release_code_ = e.detail;
                last_release_time_ = e.time;
                const bool ours = down_[e.detail];
                down_[e.detail] = false;
                QtWindow* w = ours && !queued ? target(e.event) : nullptr;
                released_by_qt_ = !w;
                if (!w)
                    return false;
                ++taken;
                w->key_release(modifiers(e.state));
                return true;
            }
            last_release_code_ = 0;
            // Read again when the next key comes: a remapping tool sends many notifies at once.
            if (std::exchange(map_changed_, false))
                read_modifier_map();
            const std::uint32_t plain = xcb_key_symbols_get_keysym(syms_, e.detail, 0);
            const std::uint32_t shifted = xcb_key_symbols_get_keysym(syms_, e.detail, 1);
            const std::uint32_t sym = (e.state & XCB_MOD_MASK_SHIFT) && shifted ? shifted : plain;
            // A compose sequence is at most a few keys long; Qt's compose support sees them all.
            if (is_dead(sym)) {
                compose_left_ = 6;
                return false;
            }
            if (!is_modifier(sym) && compose_left_ > 0) {
                --compose_left_;
                return false;
            }
            // A repeat of a key Qt took (it learnt of the repeat from the release) stays with Qt.
            if (!enabled || queued || (repeat && released_by_qt_))
                return false;
            auto k = keystroke_from_x11(plain, shifted, e.state, numlock_);
            if (!k)
                return false;
            QtWindow* w = target(e.event);
            if (!w)
                return false;
            down_[e.detail] = true;
            ++taken;
            note_user_time(e.event, e.time);
            w->key_press(modifiers(e.state), *k, repeat);
            return true;
        }

        static Modifiers modifiers(std::uint16_t state)
        {
            Modifiers m;
            m.shift = state & XCB_MOD_MASK_SHIFT;
            return m;
        }

        xcb_intern_atom_cookie_t intern(std::string_view name)
        {
            return xcb_intern_atom(c_, 0, std::uint16_t(name.size()), name.data());
        }
        xcb_atom_t atom(xcb_intern_atom_cookie_t asked)
        {
            Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, asked, nullptr));
            return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        }

        // Qt writes a window's `_NET_WM_USER_TIME` for every key press it takes: window managers
        // read it to keep a new window from taking the focus from someone typing. Here it is
        // written at most once a second of typing, on the window Qt writes it on (the
        // `_NET_WM_USER_TIME_WINDOW` it made, else the window itself), and goes out with Qt's
        // next flush of its connection.
        void note_user_time(xcb_window_t window, xcb_timestamp_t time)
        {
            if (!user_time_atom_ || (time >= user_time_ && time - user_time_ < 1000))
                return;
            user_time_ = time;
            std::erase_if(user_time_windows_, [](const auto& entry) {
                return std::ranges::none_of(
                    window_stack(), [&](QtWindow* w) { return w->winId() == entry.first; });
            });
            auto [at, added] = user_time_windows_.try_emplace(window, window);
            if (added && user_time_window_atom_) {
                Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c_,
                    xcb_get_property(c_, 0, window, user_time_window_atom_, XCB_ATOM_WINDOW, 0, 1),
                    nullptr));
                if (r && r->format == 32 && xcb_get_property_value_length(r.get()) == 4)
                    at->second = *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
            }
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, at->second, user_time_atom_,
                XCB_ATOM_CARDINAL, 32, 1, &time);
        }

        // The modifier bit of Num_Lock in the core modifier map.
        void read_modifier_map()
        {
            numlock_ = 0;
            std::unique_ptr<xcb_keycode_t, FreeReply<xcb_keycode_t>> codes(
                xcb_key_symbols_get_keycode(syms_, keysym_num_lock));
            Reply<xcb_get_modifier_mapping_reply_t> map(
                xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr));
            if (!codes || !map)
                return;
            const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(map.get());
            const int per = map->keycodes_per_modifier;
            for (int mod = 0; mod < 8; ++mod)
                for (int i = 0; i < per; ++i)
                    for (const xcb_keycode_t* k = codes.get(); *k; ++k)
                        if (keys[mod * per + i] == *k)
                            numlock_ |= std::uint16_t(1u << mod);
        }

        xcb_connection_t* c_;
        xcb_key_symbols_t* syms_;
        std::uint8_t xkb_event_ = 0;
        std::uint16_t numlock_ = 0;
        bool map_changed_ = false;
        xcb_atom_t user_time_atom_ = XCB_ATOM_NONE;
        xcb_atom_t user_time_window_atom_ = XCB_ATOM_NONE;
        xcb_timestamp_t user_time_ = 0;
        // Each window's user-time window, read once.
        std::map<xcb_window_t, xcb_window_t> user_time_windows_;
        // Keys whose press was taken here: their release is too.
        std::bitset<256> down_;
        // The last release seen: a press of the same key at the same time is the X server's
        // auto-repeat (as Qt reads it).
        xcb_keycode_t last_release_code_ = 0;
        xcb_timestamp_t last_release_time_ = 0;
        bool released_by_qt_ = false;
        int compose_left_ = 0;
    };

    std::unique_ptr<KeyFilter>& filter()
    {
        static std::unique_ptr<KeyFilter> f;
        return f;
    }

} // namespace

char shifted_digit(std::uint32_t plain, std::uint32_t shifted)
{
    const auto digit = [](std::uint32_t sym) { return sym >= '0' && sym <= '9'; };
    return !digit(plain) && plain != 0 && digit(shifted) ? char(shifted) : 0;
}

char x11_shifted_digit(std::uint32_t keycode, std::uint32_t state)
{
    return filter() ? filter()->digit_at_shift(keycode, state) : 0;
}

std::optional<Keystroke> keystroke_from_x11(
    std::uint32_t plain, std::uint32_t shifted, std::uint16_t state, std::uint16_t numlock)
{
    // Control, Alt, Super, AltGr, Caps Lock, mouse buttons and a second group go Qt's way.
    if (state & ~std::uint16_t(XCB_MOD_MASK_SHIFT | numlock))
        return std::nullopt;
    if (is_keypad(plain) || is_keypad(shifted))
        return std::nullopt;
    // The core map's one-column keys; a letter's second column is its capital.
    if (shifted == 0)
        shifted = plain >= 'a' && plain <= 'z' ? plain - 'a' + 'A' : plain;
    const bool shift = state & XCB_MOD_MASK_SHIFT;
    const std::uint32_t sym = shift ? shifted : plain;
    Keystroke k;
    k.modifiers.shift = shift || sym == keysym_iso_left_tab;
    k.shifted_digit = shifted_digit(plain, shifted);
    if (auto name = named_key(sym); !name.empty()) {
        k.key = name;
        if (sym == 0x20)
            k.key_char = " ";
        return k;
    }
    if (sym >= 0xffbe && sym <= 0xffd5) {
        k.key = "f" + std::to_string(sym - 0xffbe + 1);
        return k;
    }
    if (sym <= 0x20 || sym >= 0x7f)
        return std::nullopt;
    const char c = char(sym);
    k.key = std::string(1, c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    k.key_char = std::string(1, c);
    return k;
}

void take_x11_keys()
{
    if (filter() || QGuiApplication::platformName() != "xcb")
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    filter() = std::make_unique<KeyFilter>(x11->connection());
    filter()->input_method = input_method_configured();
    // Before Qt closes its connection, which a pending keyboard map request is freed on.
    qAddPostRoutine([] { filter().reset(); });
    if (const char* v = std::getenv("TORVANE_QT_KEYS"); v && std::string_view(v) == "1")
        filter()->enabled = false;
    QCoreApplication::instance()->installNativeEventFilter(filter().get());
}

std::uint64_t x11_keys_taken()
{
    return filter() ? filter()->taken : 0;
}

void set_x11_keys_enabled(bool enabled)
{
    if (filter())
        filter()->enabled = enabled;
}

} // namespace ui
