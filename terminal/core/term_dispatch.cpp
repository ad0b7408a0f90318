// Control functions, escape and control sequences and OSC strings applied to the Term.
#include "tarvo-base/utf8.hpp"
#include "terminal/core/term.hpp"
#include "terminal/core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace terminal::core {

namespace {

    // Upper bound for title_stack_. A program may save its title again and again without restoring
    // it, so window_op drops a save once this many are held.
    constexpr size_t MAX_TITLE_STACK = 4096;

    // Maps the final byte of a charset escape to the set stored in a G0-G3 slot. A final byte
    // other than '0' and 'A' gives ASCII, so a request for an unlisted set still overwrites what
    // the slot held.
    Charset charset_for(uint8_t final)
    {
        switch (final) {
        case '0':
            return Charset::DecLineDrawing;
        case 'A':
            return Charset::British;
        default:
            return Charset::Ascii;
        }
    }

    /// Reads an extended colour (38/48/58) starting at params[i]; advances i past it.
    [[gnu::always_inline]] inline std::optional<Color> extended_color(const Params& p, size_t& i)
    {
        // The separator after the 38/48/58 tells the two spellings apart: a sub-parameter here
        // means the colon form, where a colour space may sit before the red value.
        bool colon = p.is_sub(i + 1);
        uint16_t kind = p[i + 1];
        if (kind == 5) {
            // A cut-off colour moves i to the end, so the loop in sgr stops there and does not
            // read the leftover numbers as attributes.
            if (i + 2 >= p.size()) {
                i = p.size();
                return std::nullopt;
            }
            uint16_t index = p[i + 2];
            i += 2;
            // i has already moved past the index, so a value above 255 leaves the colour as it was
            // while the attributes after it still apply. For 38;5;300;1 the colour is ignored and
            // bold is set.
            return index <= 255 ? std::optional(Color::indexed(uint8_t(index))) : std::nullopt;
        }
        if (kind == 2) {
            // 38;2;r;g;b, or 38:2:colorspace:r:g:b where the colour space may be empty.
            size_t first = i + 2;
            if (colon) {
                size_t subs = 0;
                // Counts the sub-parameters after the kind. 38:2:10:20:30 has three, so red is at
                // i + 2; 38:2::10:20:30 has four, the first being the empty colour space, so red
                // is at i + 3.
                while (p.is_sub(i + 2 + subs))
                    ++subs;
                if (subs >= 4)
                    first = i + 3;
            }
            // first + 2 is the position of blue, so this one test covers all three components.
            if (first + 2 >= p.size()) {
                i = p.size();
                return std::nullopt;
            }
            uint16_t r = p[first], g = p[first + 1], b = p[first + 2];
            // Leaves i on blue, and the caller's ++i then moves to the next attribute. Further
            // colon values after blue are passed over by the is_sub test in sgr.
            i = first + 2;
            if (r > 255 || g > 255 || b > 255)
                return std::nullopt;
            return Color::rgb(uint8_t(r), uint8_t(g), uint8_t(b));
        }
        // With an unknown kind the number of arguments is unknown too, so the rest of the sequence
        // is given up.
        i = p.size();
        return std::nullopt;
    }

} // namespace

void Term::execute(uint8_t control)
{
    switch (control) {
    case 0x07:
        send(EventKind::Bell);
        break;
    case 0x08:
        // Backspace stops at column 0 and does not go back to the line above. The test also keeps
        // the unsigned column from wrapping round.
        if (cursor_.col > 0)
            --cursor_.col;
        // A pending wrap belongs to the position the cursor had before. If it stayed set, the next
        // character could wrap to a new line although the cursor has moved back.
        cursor_.input_needs_wrap = false;
        break;
    case 0x09:
        tab(1);
        break;
    // Vertical tab and form feed act as a line feed. The column goes back to the start only while
    // LINE_FEED_NEW_LINE is set.
    case 0x0A:
    case 0x0B:
    case 0x0C:
        linefeed();
        if (mode_ & Mode::LINE_FEED_NEW_LINE)
            carriage_return();
        break;
    case 0x0D:
        carriage_return();
        break;
    // Shift out and shift in pick slot 1 or slot 0 of the charsets array. The sets in the slots
    // stay as esc_dispatch stored them, so a program can load a slot once and switch back and
    // forth.
    case 0x0E:
        cursor_.active_charset = 1;
        break;
    case 0x0F:
        cursor_.active_charset = 0;
        break;
    default:
        break;
    }
}

void Term::esc_dispatch(const Intermediates& inter, uint8_t final)
{
    // The bytes '(' ')' '*' '+' are consecutive in ASCII, so subtracting '(' gives slots 0 to 3.
    // ESC ) 0 stores line drawing in slot 1, which takes effect for printing once that slot is
    // active.
    if (inter.count == 1 && inter.first() >= '(' && inter.first() <= '+') {
        cursor_.charsets[size_t(inter.first() - '(')] = charset_for(final);
        return;
    }
    if (inter.count == 1 && inter.first() == '#' && final == '8') {
        decaln();
        return;
    }
    // What follows handles plain escapes. Without this return, an unhandled sequence such as ESC #
    // 7 would be taken for ESC 7 and overwrite the saved cursor.
    if (inter.count != 0)
        return;
    switch (final) {
    case '7':
        save_cursor();
        break;
    case '8':
        restore_cursor();
        break;
    case 'D':
        linefeed();
        break;
    case 'E':
        linefeed();
        carriage_return();
        break;
    case 'H':
        // The vector does not check this index, so tabs_ must have an entry for each column the
        // cursor can stand in; CSI g relies on the same rule.
        tabs_[cursor_.col] = true;
        break;
    case 'M':
        reverse_index();
        break;
    case 'c':
        reset_state();
        break;
    case '=':
        mode_ |= Mode::APP_KEYPAD;
        break;
    case '>':
        mode_ &= ~Mode::APP_KEYPAD;
        break;
    default:
        break;
    }
}

void Term::csi_dispatch(const Params& p, const Intermediates& inter, bool ignored, uint8_t final)
{
    if (ignored)
        return;
    // Holds the first private marker or intermediate byte, 0 for a plain sequence. The tests below
    // deal with the marked forms first, so that just plain and '?' sequences reach the large
    // switch.
    const uint8_t marker = inter.first();
    const bool priv = marker == '?';
    // Gives a count or a one-based position, with 1 as the fallback. Sequences for which 0 has its
    // own meaning, such as J, K and g, read p directly instead.
    auto arg = [&](size_t i) { return size_t(p.get_or(i, 1)); };
    if (marker != 0 && marker != '?' && marker != '>' && marker != '<' && marker != '='
        && marker != ' ' && marker != '!' && marker != '$')
        return;

    // Kitty keyboard protocol requests (CSI > u, CSI < u, CSI = u, CSI ? u) are ignored.
    if (final == 'u' && marker != 0)
        return;
    if (marker == ' ') {
        if (final == 'q')
            set_cursor_style(p[0]);
        return;
    }
    if (marker == '!') {
        if (final == 'p')
            soft_reset();
        return;
    }
    // A private mode query, CSI ? Ps $ p, carries two bytes, '?' and then '$'. The plain form has
    // '$' as its first byte and is handled just below.
    if (inter.count == 2 && inter.bytes[1] == '$' && final == 'p') {
        report_mode(p[0], priv);
        return;
    }
    if (marker == '$') {
        if (final == 'p')
            report_mode(p[0], false);
        return;
    }
    if (marker == '>') {
        if (final == 'c')
            send(EventKind::PtyWrite, "\x1b[>0;10;1c");
        return;
    }
    if (marker == '<' || marker == '=')
        return;

    switch (final) {
    case '@':
        if (!priv)
            insert_blank(arg(0));
        break;
    case 'A':
        move_up(arg(0));
        break;
    case 'B':
    case 'e':
        move_down(arg(0));
        break;
    case 'C':
    case 'a':
        // cursor_.line counts from the top of the screen, while goto_point takes a line relative
        // to the scroll region in origin mode. The region's top is subtracted first so that a move
        // to the right stays on its line.
        goto_point(cursor_.line - ((mode_ & Mode::ORIGIN) ? int32_t(scroll_top_) : 0),
            cursor_.col + arg(0));
        break;
    case 'D':
        // The step is limited to the current column because the column is unsigned: from column 3,
        // a move of 10 subtracts 3 and ends at column 0.
        cursor_.col -= std::min(cursor_.col, arg(0));
        cursor_.input_needs_wrap = false;
        break;
    case 'E':
        move_down(arg(0));
        carriage_return();
        break;
    case 'F':
        move_up(arg(0));
        carriage_return();
        break;
    case 'G':
    case '`':
        // Columns are one-based in the sequence and zero-based here. On an 80-column screen CSI 5
        // G gives column 4, and CSI 200 G is held at 79.
        cursor_.col = std::min(arg(0) - 1, columns() - 1);
        cursor_.input_needs_wrap = false;
        break;
    case 'H':
    case 'f':
        goto_point(int32_t(arg(0)) - 1, arg(1) - 1);
        break;
    case 'I':
        tab(arg(0));
        break;
    case 'J':
        erase_display(p[0]);
        break;
    case 'K':
        erase_line(p[0]);
        break;
    case 'L':
        insert_lines(arg(0));
        break;
    case 'M':
        delete_lines(arg(0));
        break;
    case 'P':
        delete_chars(arg(0));
        break;
    case 'S':
        if (!priv)
            scroll_up_region(scroll_top_, arg(0));
        break;
    case 'T':
        scroll_down_region(scroll_top_, arg(0));
        break;
    case 'X':
        erase_chars(arg(0));
        break;
    case 'Z':
        back_tab(arg(0));
        break;
    case 'b':
        // Repeats the last printed character through print, so wrapping and the current attributes
        // apply as for typed text. The count is capped at one screenful, 1920 on an 80 by 24
        // screen, so a huge argument cannot hold up the terminal.
        if (last_char_ != 0) {
            size_t n = std::min(arg(0), columns() * screen_lines());
            for (size_t i = 0; i < n; ++i)
                print(last_char_);
        }
        break;
    case 'c':
        if (!priv && p[0] == 0)
            send(EventKind::PtyWrite, "\x1b[?6c");
        break;
    case 'd':
        goto_line(int32_t(arg(0)) - 1);
        break;
    // 0 clears the stop in the cursor's column and 3 clears them all; other values change nothing.
    case 'g':
        if (p[0] == 0)
            tabs_[cursor_.col] = false;
        else if (p[0] == 3)
            std::fill(tabs_.begin(), tabs_.end(), false);
        break;
    case 'h':
    case 'l':
        set_mode(p, priv, final == 'h');
        break;
    case 'm':
        if (!priv)
            sgr(p);
        break;
    case 'n':
        if (!priv)
            device_status(p[0]);
        break;
    case 'r':
        if (!priv)
            set_scroll_region(p[0], p[1]);
        break;
    // Shares save_cursor with ESC 7, as CSI u shares restore_cursor with ESC 8, so a cursor saved
    // by one form can be restored by the other.
    case 's':
        if (!priv)
            save_cursor();
        break;
    case 't':
        window_op(p);
        break;
    case 'u':
        restore_cursor();
        break;
    default:
        break;
    }
}

void Term::set_mode(const Params& params, bool priv, bool on)
{
    // One sequence may list several modes, applied from left to right: CSI ? 1000 ; 1006 h turns
    // on click reports and then the SGR format. Unknown numbers are skipped and do not stop the
    // rest.
    for (size_t i = 0; i < params.size(); ++i) {
        uint16_t m = params[i];
        if (priv) {
            set_private_mode(m, on);
        } else if (m == 4) {
            mode_ = on ? (mode_ | Mode::INSERT) : (mode_ & ~Mode::INSERT);
        } else if (m == 20) {
            mode_ = on ? (mode_ | Mode::LINE_FEED_NEW_LINE) : (mode_ & ~Mode::LINE_FEED_NEW_LINE);
        }
    }
}

void Term::set_private_mode(uint16_t m, bool on)
{
    auto flag = [&](uint32_t bit) { mode_ = on ? (mode_ | bit) : (mode_ & ~bit); };
    // All three tracking bits are cleared before one is set, so the last request wins. Turning off
    // any one of them ends tracking altogether, even if a different one was on.
    auto mouse = [&](uint32_t bit) {
        // The mouse tracking modes exclude one another.
        mode_ &= ~Mode::MOUSE_MODE;
        if (on)
            mode_ |= bit;
    };
    switch (m) {
    case 1:
        flag(Mode::APP_CURSOR);
        break;
    case 5:
        // The conversion to bool matters: the masked value is a high bit, not 1, and would differ
        // from a true flag each time. Setting the mode to the state it already has therefore
        // causes no full redraw.
        if (bool(mode_ & Mode::REVERSE_VIDEO) != on) {
            flag(Mode::REVERSE_VIDEO);
            damage_all();
        }
        break;
    case 6:
        flag(Mode::ORIGIN);
        // The flag is changed first, so that the home position is worked out under the new origin
        // mode.
        goto_point(0, 0);
        break;
    case 7:
        flag(Mode::LINE_WRAP);
        break;
    case 12:
        // Blinking is kept in the cursor style and not as a bit in mode_, which is why report_mode
        // treats mode 12 separately. The event goes out only on a real change.
        if (cursor_style_.blinking != on) {
            cursor_style_.blinking = on;
            send(EventKind::CursorBlinkingChange);
        }
        break;
    case 25:
        flag(Mode::SHOW_CURSOR);
        break;
    case 47:
    case 1047:
        // These two switch screens without saving or restoring the cursor, and 1047 alone asks for
        // the alternate screen to be cleared on entry. 1049 does all of it.
        on ? enter_alt_screen(false, m == 1047) : leave_alt_screen(false);
        break;
    case 1049:
        on ? enter_alt_screen(true, true) : leave_alt_screen(true);
        break;
    case 1000:
        mouse(Mode::MOUSE_REPORT_CLICK);
        break;
    case 1002:
        mouse(Mode::MOUSE_DRAG);
        break;
    case 1003:
        mouse(Mode::MOUSE_MOTION);
        break;
    case 1004:
        flag(Mode::FOCUS_IN_OUT);
        break;
    case 1005:
        flag(Mode::UTF8_MOUSE);
        break;
    case 1006:
        flag(Mode::SGR_MOUSE);
        break;
    case 1007:
        flag(Mode::ALTERNATE_SCROLL);
        break;
    case 1042:
        flag(Mode::URGENCY_HINTS);
        break;
    case 2004:
        flag(Mode::BRACKETED_PASTE);
        break;
    case 2026:
        flag(Mode::SYNC_UPDATE);
        // Besides the mode bit, the start of an update raises a one-time request.
        // parser_should_yield reports it until take_sync_request clears it; the end of an update
        // raises none.
        if (on)
            sync_requested_ = true;
        break;
    default:
        break;
    }
}

// Turns the mode number into its bit in mode_ and answers with the bit's state. With bracketed
// paste on, CSI ? 2004 $ p is answered by CSI ? 2004 ; 1 $ y.
void Term::report_mode(uint16_t m, bool priv)
{
    // DECRQM: 1 set, 2 reset, 0 not recognised.
    auto bit = [&]() -> uint32_t {
        if (!priv)
            return m == 4 ? Mode::INSERT : m == 20 ? Mode::LINE_FEED_NEW_LINE : 0;
        switch (m) {
        case 1:
            return Mode::APP_CURSOR;
        case 5:
            return Mode::REVERSE_VIDEO;
        case 6:
            return Mode::ORIGIN;
        case 7:
            return Mode::LINE_WRAP;
        case 25:
            return Mode::SHOW_CURSOR;
        // The three numbers share one bit, so after a switch by 1049 a query for 47 or 1047 also
        // reports set.
        case 1049:
        case 1047:
        case 47:
            return Mode::ALT_SCREEN;
        case 1000:
            return Mode::MOUSE_REPORT_CLICK;
        case 1002:
            return Mode::MOUSE_DRAG;
        case 1003:
            return Mode::MOUSE_MOTION;
        case 1004:
            return Mode::FOCUS_IN_OUT;
        case 1005:
            return Mode::UTF8_MOUSE;
        case 1006:
            return Mode::SGR_MOUSE;
        case 1007:
            return Mode::ALTERNATE_SCROLL;
        case 2004:
            return Mode::BRACKETED_PASTE;
        case 2026:
            return Mode::SYNC_UPDATE;
        default:
            return 0;
        }
    }();
    int state = bit == 0 ? 0 : (mode_ & bit) ? 1 : 2;
    // Mode 12 has no bit, so the lookup gives 0 for it, and the answer is taken from the cursor
    // style instead.
    if (priv && m == 12)
        state = cursor_style_.blinking ? 1 : 2;
    send(EventKind::PtyWrite, fmt::format("\x1b[{}{};{}$y", priv ? "?" : "", m, state));
}

// Applies the attributes to the cursor's template cell, from left to right, so a later value
// overrides an earlier one. Cells already on the screen are not touched.
void Term::sgr(const Params& p)
{
    Cell& t = cursor_.templ;
    // A reset of the attributes leaves the hyperlink the text is in.
    auto reset = [&t] {
        const uint16_t link = t.link;
        t = Cell {};
        t.link = link;
    };
    // CSI m without parameters means the same as CSI 0 m.
    if (p.empty()) {
        reset();
        return;
    }
    for (size_t i = 0; i < p.size(); ++i) {
        // A sub-parameter belongs to the value before it. Without this skip, the 3 in 4:3 would
        // switch on italic as well as the curly underline.
        if (p.is_sub(i))
            continue;
        uint16_t v = p[i];
        switch (v) {
        case 0:
            reset();
            break;
        case 1:
            t.flags |= Flags::BOLD;
            break;
        case 2:
            t.flags |= Flags::DIM;
            break;
        case 3:
            t.flags |= Flags::ITALIC;
            break;
        case 4: {
            // The underline styles exclude one another, so the old one is cleared first. A bare 4
            // means style 1, 4:0 leaves no underline, and a style above 5 also ends with none.
            t.flags &= ~Flags::ALL_UNDERLINES;
            uint16_t style = p.is_sub(i + 1) ? p[i + 1] : 1;
            static constexpr uint16_t styles[] = { 0, Flags::UNDERLINE, Flags::DOUBLE_UNDERLINE,
                Flags::UNDERCURL, Flags::DOTTED_UNDERLINE, Flags::DASHED_UNDERLINE };
            if (style < 6)
                t.flags |= styles[style];
            break;
        }
        case 7:
            t.flags |= Flags::INVERSE;
            break;
        case 8:
            t.flags |= Flags::HIDDEN;
            break;
        case 9:
            t.flags |= Flags::STRIKEOUT;
            break;
        case 21:
            t.flags &= ~Flags::ALL_UNDERLINES;
            t.flags |= Flags::DOUBLE_UNDERLINE;
            break;
        case 22:
            // There is one code to end both bold and dim, so both flags go together.
            t.flags &= ~(Flags::BOLD | Flags::DIM);
            break;
        case 23:
            t.flags &= ~Flags::ITALIC;
            break;
        case 24:
            t.flags &= ~Flags::ALL_UNDERLINES;
            break;
        case 27:
            t.flags &= ~Flags::INVERSE;
            break;
        case 28:
            t.flags &= ~Flags::HIDDEN;
            break;
        case 29:
            t.flags &= ~Flags::STRIKEOUT;
            break;
        case 38:
            // extended_color takes i by reference and moves it to the last argument it used. An
            // unusable colour leaves the current one in place.
            if (auto c = extended_color(p, i))
                t.fg = *c;
            break;
        case 39:
            t.fg = Color::named(NamedColor::Foreground);
            break;
        case 48:
            if (auto c = extended_color(p, i))
                t.bg = *c;
            break;
        case 49:
            t.bg = Color::named(NamedColor::Background);
            break;
        case 58:
            // Underline colour: parsed so that its arguments are skipped, not drawn.
            (void)extended_color(p, i);
            break;
        default:
            // Each range covers eight colours, and the bright ones follow the normal ones: 31
            // gives 1, and 92 gives 92 - 90 + 8 = 10.
            if (v >= 30 && v <= 37)
                t.fg = Color::named(NamedColor(v - 30));
            else if (v >= 40 && v <= 47)
                t.bg = Color::named(NamedColor(v - 40));
            else if (v >= 90 && v <= 97)
                t.fg = Color::named(NamedColor(v - 90 + 8));
            else if (v >= 100 && v <= 107)
                t.bg = Color::named(NamedColor(v - 100 + 8));
            break;
        }
    }
}

void Term::window_op(const Params& p)
{
    switch (p[0]) {
    case 14:
        send(EventKind::TextAreaSizeRequest);
        break;
    case 18:
        send(EventKind::PtyWrite, fmt::format("\x1b[8;{};{}t", screen_lines(), columns()));
        break;
    case 22:
        // When the stack is full, the title is not saved and the entries already there stay as
        // they are.
        if (title_stack_.size() < MAX_TITLE_STACK)
            title_stack_.push_back(title_);
        break;
    case 23:
        // A restore with nothing saved changes nothing and sends no event. The string is moved out
        // before its emptied entry is popped.
        if (!title_stack_.empty()) {
            title_ = std::move(title_stack_.back());
            title_stack_.pop_back();
            send(EventKind::Title, title_);
        }
        break;
    default:
        break;
    }
}

void Term::device_status(uint16_t what)
{
    if (what == 5) {
        send(EventKind::PtyWrite, "\x1b[0n");
    } else if (what == 6) {
        int32_t line = cursor_.line - ((mode_ & Mode::ORIGIN) ? int32_t(scroll_top_) : 0);
        send(EventKind::PtyWrite, fmt::format("\x1b[{};{}R", line + 1, cursor_.col + 1));
    }
}

void Term::set_cursor_style(uint16_t ps)
{
    // Starting from the configured default makes 0 a plain return to it. Numbers above 6 leave the
    // function before any state changes.
    CursorStyle next = config_.default_cursor_style;
    switch (ps) {
    case 0:
        break;
    case 1:
        next = { CursorShape::Block, true };
        break;
    case 2:
        next = { CursorShape::Block, false };
        break;
    case 3:
        next = { CursorShape::Underline, true };
        break;
    case 4:
        next = { CursorShape::Underline, false };
        break;
    case 5:
        next = { CursorShape::Beam, true };
        break;
    case 6:
        next = { CursorShape::Beam, false };
        break;
    default:
        return;
    }
    // Compared before cursor_style_ is overwritten, since afterwards both sides would be equal. A
    // change of shape alone sends no event.
    bool blink_changed = next.blinking != cursor_style_.blinking;
    cursor_style_ = next;
    // Records whether the caret is the program's own choice; 0 hands it back to the default.
    program_cursor_style_ = ps != 0;
    if (blink_changed)
        send(EventKind::CursorBlinkingChange);
}

void Term::osc_dispatch(std::span<const std::string_view> params, bool)
{
    if (params.empty())
        return;
    std::string_view code = params[0];
    auto rest = [&](size_t from) {
        // Parameters after the code, joined again: a title may contain ';'.
        std::string out;
        for (size_t i = from; i < params.size(); ++i) {
            if (i > from)
                out += ';';
            out += params[i];
        }
        return out;
    };
    if (code == "0" || code == "2") {
        // The bytes come from the program and may not be valid UTF-8, so they are converted before
        // the title is stored and sent on. For the parameters 2, a and b the title is "a;b".
        title_ = tarvo_base::utf8::to_valid(rest(1));
        send(EventKind::Title, title_);
    } else if (code == "4") {
        // The parameters after the code come in pairs of index and value, so the values are at 2,
        // 4 and so on. Each "?" sends its own request; other values are ignored.
        for (size_t i = 2; i < params.size(); i += 2)
            if (params[i] == "?")
                send(EventKind::ColorRequest);
    } else if (code == "10" || code == "11" || code == "12") {
        if (params.size() > 1 && params[1] == "?")
            send(EventKind::ColorRequest);
    } else if (code == "52") {
        osc_clipboard(params);
    } else if (code == "8") {
        osc_hyperlink(params);
    }
}

// OSC 8 ; params ; URI: the text printed next is in the link; an empty URI ends it. Of the
// colon-separated params only "id" counts: text of one id and target is one link.
void Term::osc_hyperlink(std::span<const std::string_view> params)
{
    std::string uri;
    // A URI may itself contain ';', where the parser has split it, so the pieces are joined again
    // with the separator put back.
    for (size_t i = 2; i < params.size(); ++i) {
        if (i > 2)
            uri += ';';
        uri += params[i];
    }
    std::string_view id;
    for (std::string_view rest = params.size() > 1 ? params[1] : std::string_view();
         !rest.empty();) {
        const size_t colon = rest.find(':');
        // Without a further colon, find returns npos and substr takes the whole remainder as the
        // last item. If "id=" occurs more than once, the last one counts.
        const std::string_view item = rest.substr(0, colon);
        if (item.starts_with("id="))
            id = item.substr(3);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    // The link sits in the template cell, so printed cells take it from there until another OSC 8
    // changes it. Link 0 means none. The callback lets the table find out which ids are still in
    // use.
    cursor_.templ.link = uri.empty()
        ? 0
        : hyperlinks_.intern(id, uri, [this](std::vector<bool>& used) { mark_used_links(used); });
}

// Sets used[id] for each link id still referred to from a cell or a cursor template. It visits all
// cells of both grids, so its cost grows with the scrollback.
void Term::mark_used_links(std::vector<bool>& used) const
{
    auto mark = [&used](uint16_t link) {
        if (link < used.size())
            used[link] = true;
    };
    // Scrollback lines are negative: with 100 lines of history and 24 on screen, the loop runs
    // from -100 to 23. The size is cast before the minus sign because negating an unsigned value
    // would not give a negative line.
    for (const Grid* g : { &main_, &alt_ })
        for (int32_t line = -int32_t(g->history_size()); line < int32_t(g->screen_lines());
             ++line) {
            const Row& row = g->row(line);
            for (size_t col = 0; col < row.size(); ++col)
                mark(row[col].link);
        }
    // A link may have been opened with no text printed yet, or be held by a saved cursor. No cell
    // refers to it then, so the templates must be marked too.
    for (const CursorState* c : { &cursor_, &saved_main_, &saved_alt_ })
        mark(c->templ.link);
}

void Term::osc_clipboard(std::span<const std::string_view> params)
{
    if (params.size() < 3)
        return;
    std::string_view data = params[2];
    bool copy = config_.osc52 == Osc52::OnlyCopy || config_.osc52 == Osc52::CopyPaste;
    bool paste = config_.osc52 == Osc52::OnlyPaste || config_.osc52 == Osc52::CopyPaste;
    // "?" is not a base64 character, so a query cannot be confused with data. It returns here
    // whether or not pasting is allowed and is never stored as text.
    if (data == "?") {
        if (paste)
            send(EventKind::ClipboardLoad);
        return;
    }
    if (!copy)
        return;
    // Data that fails to decode, or decodes to something other than valid UTF-8, is dropped whole,
    // and no store event is sent.
    auto text = decode_base64(data);
    if (!text || !tarvo_base::utf8::is_valid(*text))
        return;
    send(EventKind::ClipboardStore, std::move(*text));
}

} // namespace terminal::core
