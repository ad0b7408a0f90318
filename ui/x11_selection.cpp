#include "ui/x11_selection.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>

namespace ui::x11 {

namespace {

    using Clock = std::chrono::steady_clock;
    template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
    using Event = Reply<xcb_generic_event_t>;

    // A TARGETS list longer than this is read only this far.
    constexpr std::uint32_t max_targets = 4096;

    const std::vector<std::string_view>& text_targets()
    {
        static const std::vector<std::string_view> names
            = { "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain" };
        return names;
    }

    /// A property as the owner left it: its type and, once read, its bytes.
    struct Property {
        xcb_atom_t type = XCB_ATOM_NONE;
        std::uint8_t format = 0;
        std::uint64_t size = 0; // in bytes
    };

} // namespace

const std::vector<std::string_view>& image_targets()
{
    static const std::vector<std::string_view> names = { "image/png", "image/jpeg", "image/jpg",
        "image/webp", "image/gif", "image/svg+xml", "image/bmp", "image/x-bmp", "image/tiff",
        "image/x-icon", "image/vnd.microsoft.icon", "image/x-portable-anymap",
        "image/x-portable-pixmap", "image/x-portable-graymap", "image/x-portable-bitmap" };
    return names;
}

std::string latin1_to_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct SelectionReader::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    xcb_visualid_t visual = 0;
    int stop_fd = -1;
    std::map<std::string, xcb_atom_t, std::less<>> atoms;

    ~Impl()
    {
        if (conn)
            xcb_disconnect(conn);
    }

    xcb_atom_t atom(std::string_view name)
    {
        if (auto it = atoms.find(name); it != atoms.end())
            return it->second;
        auto cookie = xcb_intern_atom(conn, 0, std::uint16_t(name.size()), name.data());
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(conn, cookie, nullptr), &std::free);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        if (a != XCB_ATOM_NONE)
            atoms.emplace(std::string(name), a);
        return a;
    }
};

namespace {

    /// One read: a fresh window of its own, destroyed at the end, so that whatever the owner
    /// still sends for it goes nowhere.
    class Read {
    public:
        Read(SelectionReader::Impl& x, const SelectionLimits& limits)
            : x_(x)
            , limits_(limits)
            , end_(Clock::now() + limits.total_timeout)
        {
            window_ = xcb_generate_id(x.conn);
            const std::uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
            xcb_create_window(x.conn, XCB_COPY_FROM_PARENT, window_, x.root, 0, 0, 1, 1, 0,
                XCB_WINDOW_CLASS_INPUT_ONLY, x.visual, XCB_CW_EVENT_MASK, mask);
            property_ = x.atom("_TORVANE_SELECTION");
        }
        ~Read()
        {
            xcb_destroy_window(x_.conn, window_);
            xcb_flush(x_.conn);
        }
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;

        /// The server's time now, as ICCCM asks a requestor to give: the time stamp of a
        /// property change of our own window.
        std::optional<xcb_timestamp_t> server_time()
        {
            const xcb_atom_t stamp = x_.atom("_TORVANE_SELECTION_TIME");
            xcb_change_property(
                x_.conn, XCB_PROP_MODE_APPEND, window_, stamp, XCB_ATOM_STRING, 8, 0, "");
            xcb_flush(x_.conn);
            while (auto ev = next_event()) {
                if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    continue;
                auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev.get());
                if (p->atom == stamp)
                    return p->time;
            }
            return std::nullopt;
        }

        /// Asks the owner for the selection as `target`: the property it wrote, none when it
        /// refused, or a failure when it did not answer in time.
        std::optional<Property> convert(xcb_atom_t selection, xcb_atom_t target, bool& answered)
        {
            answered = false;
            xcb_convert_selection(x_.conn, window_, selection, target, property_, time_);
            xcb_flush(x_.conn);
            while (auto ev = next_event()) {
                if ((ev->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                    continue;
                auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(ev.get());
                if (n->requestor != window_ || n->selection != selection || n->target != target)
                    continue;
                answered = true;
                if (n->property == XCB_ATOM_NONE)
                    return std::nullopt;
                return head();
            }
            return std::nullopt;
        }

        /// The property's type, format and size, without its value.
        Property head()
        {
            auto cookie
                = xcb_get_property(x_.conn, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
            Reply<xcb_get_property_reply_t> r(
                xcb_get_property_reply(x_.conn, cookie, nullptr), &std::free);
            if (!r)
                return {};
            return { r->type, r->format, r->bytes_after };
        }

        /// Appends the property's whole value to `out` and deletes the property (which, in an
        /// INCR transfer, asks for the next chunk).
        bool take(std::uint64_t size, std::string& out)
        {
            const std::uint32_t longs = std::uint32_t((size + 3) / 4);
            auto cookie = xcb_get_property(
                x_.conn, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
            Reply<xcb_get_property_reply_t> r(
                xcb_get_property_reply(x_.conn, cookie, nullptr), &std::free);
            if (!r)
                return false;
            const int n = xcb_get_property_value_length(r.get());
            const auto* data = static_cast<const char*>(xcb_get_property_value(r.get()));
            out.append(data, std::size_t(std::max(n, 0)));
            if (r->bytes_after > 0) // grew meanwhile: drop the rest, we asked for what it held
                xcb_delete_property(x_.conn, window_, property_);
            xcb_flush(x_.conn);
            return true;
        }

        /// The 32-bit items of a property of format 32 (a TARGETS list, an INCR size), at most
        /// `most` of them; the property is deleted.
        std::vector<std::uint32_t> take_longs(std::uint32_t most) { return longs(most, true); }
        /// The same, leaving the property.
        std::vector<std::uint32_t> peek_longs(std::uint32_t most) { return longs(most, false); }
        std::vector<std::uint32_t> longs(std::uint32_t most, bool remove)
        {
            auto cookie = xcb_get_property(
                x_.conn, remove, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, most);
            Reply<xcb_get_property_reply_t> r(
                xcb_get_property_reply(x_.conn, cookie, nullptr), &std::free);
            std::vector<std::uint32_t> out;
            if (!r || r->format != 32)
                return out;
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
            out.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
            if (remove && r->bytes_after > 0)
                xcb_delete_property(x_.conn, window_, property_);
            xcb_flush(x_.conn);
            return out;
        }

        /// Waits for the next chunk of an INCR transfer: the owner wrote the property again.
        bool next_chunk()
        {
            while (auto ev = next_event()) {
                if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    continue;
                auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev.get());
                if (p->window == window_ && p->atom == property_
                    && p->state == XCB_PROPERTY_NEW_VALUE)
                    return true;
            }
            return false;
        }

        void set_time(xcb_timestamp_t t) { time_ = t; }
        const SelectionLimits& limits() const { return limits_; }

    private:
        /// The next event, waiting at most for one answer's time and never past the read's end;
        /// nothing once that passed or the connection failed.
        Event next_event()
        {
            const auto until = std::min(Clock::now() + limits_.answer_timeout, end_);
            for (;;) {
                if (auto* raw = xcb_poll_for_event(x_.conn))
                    return Event(raw, &std::free);
                if (xcb_connection_has_error(x_.conn))
                    return Event(nullptr, &std::free);
                const auto left
                    = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
                if (left.count() <= 0)
                    return Event(nullptr, &std::free);
                pollfd p[2] = { { xcb_get_file_descriptor(x_.conn), POLLIN, 0 },
                    { x_.stop_fd, POLLIN, 0 } };
                ::poll(p, x_.stop_fd >= 0 ? 2 : 1,
                    int(std::min<std::int64_t>(left.count() + 1, 60000)));
                if (x_.stop_fd >= 0 && (p[1].revents & POLLIN))
                    return Event(nullptr, &std::free);
            }
        }

        SelectionReader::Impl& x_;
        SelectionLimits limits_;
        Clock::time_point end_;
        xcb_window_t window_ = 0;
        xcb_atom_t property_ = 0;
        xcb_timestamp_t time_ = XCB_CURRENT_TIME;
    };

    SelectionOutcome failed(SelectionFailure f, std::uint64_t offered = 0)
    {
        SelectionOutcome out;
        out.failure = f;
        out.offered = offered;
        return out;
    }

    /// The value of a converted property, following INCR; within the byte limit or a failure.
    SelectionOutcome value_of(Read& read, SelectionReader::Impl& x, const Property& head)
    {
        const std::size_t most = read.limits().max_bytes;
        SelectionOutcome out;
        if (head.type != x.atom("INCR")) {
            out.offered = head.size;
            if (head.size > most)
                return failed(SelectionFailure::TooLarge, head.size);
            if (!read.take(head.size, out.bytes))
                return failed(SelectionFailure::NoAnswer);
            return out;
        }
        const auto bound = read.peek_longs(1);
        out.offered = bound.empty() ? 0 : bound.front();
        if (out.offered > most)
            return failed(SelectionFailure::TooLarge, out.offered);
        out.bytes.reserve(std::size_t(out.offered));
        // Deleting the property asks for the first chunk; each take then asks for the next.
        read.take_longs(1);
        for (;;) {
            if (!read.next_chunk())
                return failed(SelectionFailure::NoAnswer);
            const Property chunk = read.head();
            if (chunk.size == 0) {
                read.take(0, out.bytes);
                return out;
            }
            // Only the announced size is known of the whole; it was within the bound.
            if (out.bytes.size() + chunk.size > most)
                return failed(SelectionFailure::TooLarge, out.offered);
            if (!read.take(chunk.size, out.bytes))
                return failed(SelectionFailure::NoAnswer);
        }
    }

    /// The targets to try, in order, for what is wanted and what the owner lists.
    std::vector<std::string_view> choose(
        SelectionReader::Impl& x, SelectionWant want, const std::vector<std::uint32_t>& offered)
    {
        auto lists = [&](std::string_view name) {
            const xcb_atom_t a = x.atom(name);
            return a != XCB_ATOM_NONE
                && std::find(offered.begin(), offered.end(), a) != offered.end();
        };
        std::vector<std::string_view> out;
        if (want == SelectionWant::UriList) {
            if (lists("text/uri-list"))
                out.push_back("text/uri-list");
            return out;
        }
        for (auto name : text_targets())
            if (lists(name)) {
                out.push_back(name);
                return out;
            }
        if (want == SelectionWant::TextOrImage)
            for (auto name : image_targets())
                if (lists(name)) {
                    out.push_back(name);
                    return out;
                }
        return out;
    }

} // namespace

SelectionReader::SelectionReader(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}
SelectionReader::~SelectionReader() = default;

tarvo_base::Result<std::unique_ptr<SelectionReader>, std::string> SelectionReader::connect(
    const char* display)
{
    auto impl = std::make_unique<Impl>();
    int screen_no = 0;
    impl->conn = xcb_connect(display, &screen_no);
    if (xcb_connection_has_error(impl->conn))
        return tarvo_base::fail(std::string("cannot connect to the X server"));
    auto it = xcb_setup_roots_iterator(xcb_get_setup(impl->conn));
    for (int i = 0; i < screen_no && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return tarvo_base::fail(std::string("the X server reports no screen"));
    impl->root = it.data->root;
    impl->visual = it.data->root_visual;
    return std::unique_ptr<SelectionReader>(new SelectionReader(std::move(impl)));
}

void SelectionReader::set_stop_fd(int fd)
{
    impl_->stop_fd = fd;
}

bool SelectionReader::usable() const
{
    return impl_->conn && xcb_connection_has_error(impl_->conn) == 0;
}

SelectionOutcome SelectionReader::read(
    std::string_view selection, SelectionWant want, const SelectionLimits& limits)
{
    Impl& x = *impl_;
    const xcb_atom_t sel = x.atom(selection);
    if (sel == XCB_ATOM_NONE)
        return failed(SelectionFailure::NoAnswer);
    {
        auto cookie = xcb_get_selection_owner(x.conn, sel);
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(x.conn, cookie, nullptr), &std::free);
        if (!owner)
            return failed(SelectionFailure::NoAnswer);
        if (owner->owner == XCB_NONE)
            return {};
    }
    Read read(x, limits);
    auto time = read.server_time();
    if (!time)
        return failed(SelectionFailure::NoAnswer);
    read.set_time(*time);

    bool answered = false;
    std::vector<std::uint32_t> offered;
    // A drag's formats came with it: its list of files is asked for at once.
    if (want != SelectionWant::UriList) {
        if (read.convert(sel, x.atom("TARGETS"), answered))
            offered = read.take_longs(max_targets);
        if (!answered)
            return failed(SelectionFailure::NoAnswer);
    } else {
        offered.push_back(x.atom("text/uri-list"));
    }
    if (want == SelectionWant::TextOffered) {
        SelectionOutcome out;
        out.text_offered = !choose(x, SelectionWant::Text, offered).empty();
        return out;
    }
    auto targets = choose(x, want, offered);
    // An owner that lists no targets may still give text when asked for it.
    if (offered.empty() && want != SelectionWant::UriList)
        targets = { "UTF8_STRING", "STRING" };
    for (auto name : targets) {
        auto head = read.convert(sel, x.atom(name), answered);
        if (!answered)
            return failed(SelectionFailure::NoAnswer);
        if (!head || head->type == XCB_ATOM_NONE)
            continue;
        SelectionOutcome out = value_of(read, x, *head);
        if (out.failure)
            return out;
        out.target = std::string(name);
        if (name == "STRING")
            out.bytes = latin1_to_utf8(out.bytes);
        return out;
    }
    return {};
}

} // namespace ui::x11
