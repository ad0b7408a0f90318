#pragma once

// Template bodies of Parser; included by parser.hpp only.

namespace terminal::core {

inline void Parser::param_byte(uint8_t b)
{
    if (params_.full()) {
        ignoring_ = true;
        return;
    }
    if (b >= '0' && b <= '9')
        params_.push_digit(uint8_t(b - '0'));
    else
        params_.finish(b == ':');
}

template <typename Handler> size_t Parser::advance(Handler& handler, std::span<const uint8_t> bytes)
{
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Fast paths for the common cases; everything else goes through byte().
        if (state_ == State::Ground && utf8_needed_ == 0) {
            size_t j = i;
            while (j < n && p[j] >= 0x20 && p[j] < 0x7f)
                ++j;
            if (j > i) {
                handler.print_ascii(p + i, p + j);
                i = j;
                continue;
            }
            // C0 controls other than the ones that cancel or start a sequence (line ends,
            // tabs, backspace) act at once.
            if (p[i] < 0x20 && p[i] != 0x1B && p[i] != 0x18 && p[i] != 0x1A) {
                handler.execute(p[i]);
                ++i;
                if (handler.parser_should_yield())
                    return i;
                continue;
            }
            // A run of well-formed multi-byte characters, with the printable ASCII between
            // them, goes to the handler in one call.
            char32_t run[64];
            size_t count = 0;
            while (count < std::size(run) && j < n && p[j] >= 0x80) {
                size_t used = decode_utf8(p + j, n - j, run[count]);
                if (used == 0)
                    break;
                j += used;
                if (run[count] >= 0xA0) // C1 controls sent as UTF-8 are not printable
                    ++count;
                while (count < std::size(run) && j < n && p[j] >= 0x20 && p[j] < 0x7f)
                    run[count++] = p[j++];
            }
            if (j > i) {
                handler.print_chars(run, count);
                i = j;
                continue;
            }
            // A control sequence wholly inside the buffer, without controls or other bytes
            // that change the state on the way, is decoded in one go. Anything else (a
            // sequence split over chunks, a C0 control inside it, a byte that makes it
            // ignored) is left to byte(), which starts over from the ESC.
            if (p[i] == 0x1B && i + 2 < n && p[i + 1] == '[') {
                if (size_t used = csi_run(handler, p + i, n - i)) {
                    i += used;
                    if (handler.parser_should_yield())
                        return i;
                    continue;
                }
            }
        } else if (state_ == State::CsiParam || state_ == State::CsiEntry) {
            size_t j = i + params_.take_run(p + i, n - i, ignoring_);
            if (j > i) {
                state_ = State::CsiParam;
                i = j;
                continue;
            }
        }
        byte(handler, p[i]);
        ++i;
        if (handler.parser_should_yield())
            return i;
    }
    return n;
}

template <typename Handler> size_t Parser::csi_run(Handler& handler, const uint8_t* p, size_t n)
{
    // p[0] is ESC and p[1] '['; the grammar is the CSI states' own: an optional private
    // marker, parameters, intermediates, then the final byte.
    clear_sequence();
    size_t j = 2;
    if (p[j] >= 0x3C && p[j] <= 0x3F)
        collect(p[j++]);
    j += params_.take_run(p + j, n - j, ignoring_);
    while (j < n && p[j] >= 0x20 && p[j] <= 0x2F)
        collect(p[j++]);
    if (j >= n || p[j] < 0x40 || p[j] >= 0x7F) {
        clear_sequence();
        return 0;
    }
    params_.finish_last();
    handler.csi_dispatch(params_, intermediates_, ignoring_, p[j]);
    state_ = State::Ground;
    return j + 1;
}

[[gnu::always_inline]] inline size_t Parser::decode_utf8(
    const uint8_t* p, size_t left, char32_t& out)
{
    // A whole, well-formed sequence in the buffer; anything else is left to byte().
    if (left >= 4) {
        // Four bytes at once, without a branch on the length: the lead byte gives it, the
        // continuation bytes are checked with one mask, and the bytes past the sequence are
        // shifted out of the value.
        static constexpr uint8_t LENGTH[32] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 3, 3, 4, 0 };
        static constexpr uint32_t CONT_MASK[5] = { 0, 0, 0xC000, 0xC0C000, 0xC0C0C000 };
        static constexpr uint32_t CONT_BITS[5] = { 0, 0, 0x8000, 0x808000, 0x80808000 };
        static constexpr uint32_t LEAD_MASK[5] = { 0, 0, 0x1F, 0x0F, 0x07 };
        static constexpr char32_t MIN[5] = { 0, 0, 0x80, 0x800, 0x10000 };
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        const size_t len = LENGTH[p[0] >> 3];
        if (len == 0 || (w & CONT_MASK[len]) != CONT_BITS[len])
            return 0;
        const char32_t c = ((char32_t(p[0]) & LEAD_MASK[len]) << 18) | (char32_t(p[1] & 0x3F) << 12)
            | (char32_t(p[2] & 0x3F) << 6) | char32_t(p[3] & 0x3F);
        const char32_t v = c >> (6 * (4 - len));
        if (v < MIN[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return 0;
        out = v;
        return len;
    }
    uint8_t b = p[0];
    char32_t c;
    size_t len;
    if (b >= 0xC2 && b <= 0xDF && left >= 2 && (p[1] & 0xC0) == 0x80) {
        c = char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && left >= 3 && (p[1] & 0xC0) == 0x80
        && (p[2] & 0xC0) == 0x80) {
        c = char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        len = 3;
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            return 0;
    } else if (b >= 0xF0 && b <= 0xF4 && left >= 4 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80
        && (p[3] & 0xC0) == 0x80) {
        c = char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6
            | (p[3] & 0x3F);
        len = 4;
        if (c < 0x10000 || c > 0x10FFFF)
            return 0;
    } else {
        return 0;
    }
    out = c;
    return len;
}

template <typename Handler> void Parser::utf8_byte(Handler& handler, uint8_t b)
{
    auto emit = [&](char32_t c) {
        // C1 controls arrive as UTF-8 only by mistake; they are not printable.
        if (c >= 0x80 && c < 0xA0)
            return;
        handler.print(c);
    };
    if (utf8_needed_ == 0) {
        if (b >= 0xC2 && b <= 0xDF) {
            utf8_needed_ = 1, utf8_code_ = b & 0x1F, utf8_min_ = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            utf8_needed_ = 2, utf8_code_ = b & 0x0F, utf8_min_ = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            utf8_needed_ = 3, utf8_code_ = b & 0x07, utf8_min_ = 0x10000;
        } else {
            emit(0xFFFD);
            return;
        }
        utf8_seen_ = 0;
        return;
    }
    utf8_code_ = (utf8_code_ << 6) | (b & 0x3F);
    if (++utf8_seen_ < utf8_needed_)
        return;
    char32_t c = utf8_code_;
    utf8_needed_ = 0;
    bool bad = c < utf8_min_ || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
    emit(bad ? char32_t(0xFFFD) : c);
}

template <typename Handler> void Parser::osc_end(Handler& handler, bool bell)
{
    if (!osc_overflow_) {
        std::array<std::string_view, MAX_OSC_PARAMS> parts;
        size_t count = 0;
        std::string_view rest(osc_);
        while (count + 1 < MAX_OSC_PARAMS) {
            auto semi = rest.find(';');
            if (semi == std::string_view::npos)
                break;
            parts[count++] = rest.substr(0, semi);
            rest.remove_prefix(semi + 1);
        }
        parts[count++] = rest;
        handler.osc_dispatch(std::span<const std::string_view>(parts.data(), count), bell);
    }
    // A huge string should not keep its buffer alive for the rest of the session.
    if (osc_.capacity() > 65536)
        std::string().swap(osc_);
    else
        osc_.clear();
    osc_overflow_ = false;
}

template <typename Handler> void Parser::leave_string(Handler& handler)
{
    if (state_ == State::OscString)
        osc_end(handler, false);
    else if (state_ == State::DcsPassthrough)
        handler.dcs_unhook();
    state_ = State::Ground;
}

template <typename Handler> void Parser::byte(Handler& handler, uint8_t b)
{
    if (utf8_needed_ > 0) {
        if ((b & 0xC0) == 0x80) {
            utf8_byte(handler, b);
            return;
        }
        utf8_needed_ = 0;
        handler.print(0xFFFD);
    }

    const bool in_string = state_ == State::OscString || state_ == State::DcsPassthrough
        || state_ == State::DcsIgnore || state_ == State::SosPmApcString;
    if (in_string && string_escape_) {
        // ESC inside a string: with a backslash it is ST; anything else ends the string and
        // starts a new escape sequence with this byte.
        string_escape_ = false;
        leave_string(handler);
        if (b == '\\')
            return;
        state_ = State::Escape;
        clear_sequence();
    }

    if (b == 0x18 || b == 0x1A) {
        if (state_ == State::OscString) {
            osc_.clear();
            osc_overflow_ = false;
        } else if (state_ == State::DcsPassthrough) {
            handler.dcs_unhook();
        }
        state_ = State::Ground;
        return;
    }
    if (b == 0x1B) {
        if (in_string) {
            string_escape_ = true;
            return;
        }
        state_ = State::Escape;
        clear_sequence();
        return;
    }

    switch (state_) {
    case State::Ground:
        if (b < 0x20)
            handler.execute(b);
        else if (b >= 0x80)
            utf8_byte(handler, b);
        else if (b != 0x7F)
            handler.print(char32_t(b));
        return;

    case State::Escape:
        if (b < 0x20) {
            handler.execute(b);
        } else if (b < 0x30) {
            collect(b);
            state_ = State::EscapeIntermediate;
        } else if (b == '[') {
            state_ = State::CsiEntry;
        } else if (b == ']') {
            osc_.clear();
            osc_overflow_ = false;
            state_ = State::OscString;
        } else if (b == 'P') {
            state_ = State::DcsEntry;
        } else if (b == 'X' || b == '^' || b == '_') {
            state_ = State::SosPmApcString;
        } else if (b < 0x7F) {
            handler.esc_dispatch(intermediates_, b);
            state_ = State::Ground;
        } else if (b >= 0x80) {
            state_ = State::Ground;
            utf8_byte(handler, b);
        }
        return;

    case State::EscapeIntermediate:
        if (b < 0x20) {
            handler.execute(b);
        } else if (b < 0x30) {
            collect(b);
        } else if (b < 0x7F) {
            if (!ignoring_)
                handler.esc_dispatch(intermediates_, b);
            state_ = State::Ground;
        }
        return;

    case State::CsiEntry:
    case State::CsiParam:
    case State::CsiIntermediate:
    case State::CsiIgnore:
        if (b < 0x20) {
            handler.execute(b);
            return;
        }
        if (b >= 0x40 && b < 0x7F) {
            if (state_ != State::CsiIgnore) {
                params_.finish_last();
                handler.csi_dispatch(params_, intermediates_, ignoring_, b);
            }
            state_ = State::Ground;
            return;
        }
        if (b >= 0x7F || state_ == State::CsiIgnore)
            return;
        if (b < 0x30) {
            collect(b);
            state_ = State::CsiIntermediate;
        } else if (state_ == State::CsiIntermediate) {
            state_ = State::CsiIgnore;
        } else if (b >= 0x3C) {
            // A private marker is only valid as the first byte.
            if (state_ == State::CsiEntry) {
                collect(b);
                state_ = State::CsiParam;
            } else {
                state_ = State::CsiIgnore;
            }
        } else {
            param_byte(b);
            state_ = State::CsiParam;
        }
        return;

    case State::DcsEntry:
    case State::DcsParam:
    case State::DcsIntermediate:
        if (b < 0x20 || b == 0x7F)
            return;
        if (b >= 0x40 && b < 0x7F) {
            params_.finish_last();
            handler.dcs_hook(params_, intermediates_, b);
            state_ = ignoring_ ? State::DcsIgnore : State::DcsPassthrough;
            return;
        }
        if (b >= 0x80)
            return;
        if (b < 0x30) {
            collect(b);
            state_ = State::DcsIntermediate;
        } else if (state_ == State::DcsIntermediate) {
            state_ = State::DcsIgnore;
        } else if (b >= 0x3C) {
            if (state_ == State::DcsEntry) {
                collect(b);
                state_ = State::DcsParam;
            } else {
                state_ = State::DcsIgnore;
            }
        } else {
            param_byte(b);
            state_ = State::DcsParam;
        }
        return;

    case State::DcsPassthrough:
        if (b != 0x7F)
            handler.dcs_put(b);
        return;

    case State::OscString:
        if (b == 0x07) {
            osc_end(handler, true);
            state_ = State::Ground;
        } else if (b >= 0x20) {
            if (osc_.size() < MAX_OSC)
                osc_.push_back(char(b));
            else
                osc_overflow_ = true;
        }
        return;

    case State::DcsIgnore:
    case State::SosPmApcString:
        return;
    }
}

} // namespace terminal::core
