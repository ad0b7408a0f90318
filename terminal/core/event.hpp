#pragma once

#include <string>

namespace terminal::core {

/// What the emulator reports to its owner.
enum class EventKind {
    Wakeup, // new content was parsed
    Title, // text: the new window title
    ResetTitle, // the program reset the title
    ClipboardStore, // text: OSC 52 data for the clipboard or the primary selection
    ClipboardLoad, // the program asks to read the clipboard
    ColorRequest, // OSC 4/10/11/12 query
    PtyWrite, // text: an answer to write back to the program
    TextAreaSizeRequest, // CSI 14 t, the text area in pixels
    CursorBlinkingChange, // the program changed cursor blinking
    MouseCursorDirty, // the display moved under the mouse
    Bell,
    Exit, // the I/O loop is ending
    ChildExit, // status: the wait status of the child process
};

struct Event {
    EventKind kind;
    std::string text;
    int status = 0;
};

/// Receives the emulator's events, on whichever thread drives the emulator.
class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void send_event(Event event) = 0;
};

} // namespace terminal::core
