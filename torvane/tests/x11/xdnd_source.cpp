// A second X client that drags files onto a window as a desktop file manager does, through the
// XDND protocol: xdnd_source [--silent] WINDOW X Y PATH... enters the window, moves to the root
// point (X, Y), drops when the window accepts and hands over the paths as text/uri-list when
// asked (--silent: never answers that request). Like a file manager it keeps the drag's
// selection a moment after the drop, answering late requests. Exits 0 once the window reported
// the drop finished, 1 on refusal or after 10 s.

#include <xcb/xcb.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>

namespace {

// Waits for a round trip to the server per name. The 0 lets the server create a missing atom, so
// XCB_ATOM_NONE comes back only when the request got no reply.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return a;
}

void send(xcb_connection_t* c, xcb_window_t to, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
    std::uint32_t d2, std::uint32_t d3, std::uint32_t d4)
{
    xcb_client_message_event_t m {};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = to;
    m.type = type;
    m.data.data32[0] = d0;
    m.data.data32[1] = d1;
    m.data.data32[2] = d2;
    m.data.data32[3] = d3;
    m.data.data32[4] = d4;
    // With an empty event mask the server delivers the message to the client that created the
    // window. The flush after it matters because xcb buffers requests.
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(c);
}

std::string uri_list(const std::vector<std::string>& paths)
{
    std::string out;
    for (const auto& p : paths) {
        out += "file://";
        for (unsigned char ch : p) {
            if (std::isalnum(ch) || std::strchr("/-._~", ch))
                out += static_cast<char>(ch);
            else {
                char esc[4];
                std::snprintf(esc, sizeof esc, "%%%02X", ch);
                out += esc;
            }
        }
        out += "\r\n";
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const bool silent = argc > 1 && std::strcmp(argv[1], "--silent") == 0;
    // Drops the flag so that WINDOW is argv[1] in both forms of the command.
    if (silent) {
        --argc;
        ++argv;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: xdnd_source [--silent] WINDOW X Y PATH...\n");
        return 2;
    }
    const auto target = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const auto x = static_cast<std::uint32_t>(std::atoi(argv[2]));
    const auto y = static_cast<std::uint32_t>(std::atoi(argv[3]));
    const std::vector<std::string> paths(argv + 4, argv + argc);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t source = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, source, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t selection = atom(c, "XdndSelection"), enter = atom(c, "XdndEnter"),
                     position = atom(c, "XdndPosition"), status = atom(c, "XdndStatus"),
                     drop = atom(c, "XdndDrop"), finished = atom(c, "XdndFinished"),
                     leave = atom(c, "XdndLeave"), copy = atom(c, "XdndActionCopy"),
                     uris = atom(c, "text/uri-list");
    // Ownership is taken before the first message, since the target may ask for the data as soon
    // as it knows of the drag.
    xcb_set_selection_owner(c, source, selection, XCB_CURRENT_TIME);
    // The top byte carries the protocol version, 5u << 24 being 0x05000000. The clear lowest bit
    // says that the offered types fit in the three words that follow; one is used here.
    send(c, target, enter, source, 5u << 24, uris, XCB_ATOM_NONE, XCB_ATOM_NONE);
    // The root point travels in one word, x in the high half: (100, 50) is sent as 0x00640032.
    send(c, target, position, source, 0, (x << 16) | y, XCB_CURRENT_TIME, copy);
    const std::string data = uri_list(paths);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool dropped = false, done = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd { xcb_get_file_descriptor(c), POLLIN, 0 };
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        // The xcb queue is asked before the socket, because an event already read into it would
        // not make poll() wake. The 100 ms limit lets the loop check the deadline again.
        if (!e) {
            ::poll(&fd, 1, 100);
            continue;
        }
        // The server sets the top bit on events sent by other clients, as the target's messages
        // are; the mask removes it so that they compare equal.
        const auto kind = e->response_type & 0x7f;
        if (kind == XCB_SELECTION_REQUEST && silent) {
            // never answered
        } else if (kind == XCB_SELECTION_REQUEST) {
            auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
            xcb_selection_notify_event_t n {};
            n.response_type = XCB_SELECTION_NOTIFY;
            n.requestor = r->requestor;
            n.selection = r->selection;
            n.target = r->target;
            n.time = r->time;
            // A notify without a property tells the requestor that the conversion was refused. It
            // stays so for a target other than text/uri-list.
            n.property = XCB_ATOM_NONE;
            if (r->target == uris) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, uris, 8,
                    static_cast<std::uint32_t>(data.size()), data.data());
                n.property = r->property;
            }
            xcb_send_event(
                c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
            xcb_flush(c);
        } else if (kind == XCB_CLIENT_MESSAGE) {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (m->type == status && !dropped) {
                // Bit 0 means that the target would accept a drop here. A status without it is
                // passed over and the loop keeps waiting; once dropped, later statuses are
                // ignored.
                if (m->data.data32[1] & 1) {
                    send(c, target, drop, source, 0, XCB_CURRENT_TIME, 0, 0);
                    dropped = true;
                }
            } else if (m->type == finished && !done) {
                done = true;
                // The new deadline replaces the old one: finished at 9.5 s, the loop runs to 11.5
                // s. The done flag keeps a repeated message from extending it again.
                deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            }
        }
        std::free(e);
    }
    if (!dropped)
        send(c, target, leave, source, 0, 0, 0, 0);
    xcb_disconnect(c);
    return done ? 0 : 1;
}
