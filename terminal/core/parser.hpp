#pragma once

// The escape-sequence parser: bytes in, actions out. It follows the DEC/ECMA-48 state machine
// (ground, escape, CSI, DCS, OSC and the ignored strings) and decodes UTF-8 in the ground
// state. Its state survives between calls, so a sequence or a character may be split over any
// number of chunks. Every input is accepted: malformed sequences are dropped, invalid UTF-8
// becomes U+FFFD, parameters saturate at 65535, and OSC strings are bounded.
//
// Actions go to a handler with these members (the Term is the real one):
//   void print(char32_t c);
//   void print_chars(const char32_t* chars, size_t count);      // decoded non-ASCII run
//   void print_ascii(const uint8_t* begin, const uint8_t* end);   // printable ASCII run
//   void execute(uint8_t control);
//   void csi_dispatch(const Params&, const Intermediates&, bool ignored, uint8_t final);
//   void esc_dispatch(const Intermediates&, uint8_t final);
//   void osc_dispatch(std::span<const std::string_view> params, bool bell_terminated);
//   void dcs_hook(const Params&, const Intermediates&, uint8_t final);
//   void dcs_put(uint8_t byte);
//   void dcs_unhook();
//   bool parser_should_yield() const;   // true stops advance() after the current sequence
//
// Threading: one parser is driven by one thread at a time (its owner serialises calls).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace terminal::core {

/// CSI/DCS parameters. A parameter written after a colon is a sub-parameter of the one before.
class Params {
public:
    static constexpr size_t MAX = 32;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    uint16_t operator[](size_t i) const { return i < count_ ? values_[i] : 0; }
    /// The parameter, or `fallback` when it is absent or 0 (the ECMA-48 default rule).
    uint16_t get_or(size_t i, uint16_t fallback) const
    {
        uint16_t v = (*this)[i];
        return v == 0 ? fallback : v;
    }
    bool is_sub(size_t i) const { return i < count_ && ((sub_mask_ >> i) & 1u); }

    void clear()
    {
        count_ = 0;
        sub_mask_ = 0;
        current_ = 0;
        has_current_ = false;
    }
    void push_digit(uint8_t d)
    {
        uint32_t v = uint32_t(current_) * 10 + d;
        current_ = v > 65535 ? 65535 : uint16_t(v);
        has_current_ = true;
    }
    /// Ends the current parameter at ';' (sub = false) or ':' (the next is a sub-parameter).
    void finish(bool next_is_sub)
    {
        if (count_ < MAX) {
            values_[count_] = current_;
            if (pending_sub_)
                sub_mask_ |= 1u << count_;
            ++count_;
        }
        pending_sub_ = next_is_sub;
        current_ = 0;
        has_current_ = false;
    }
    void finish_last()
    {
        if (has_current_ || count_ > 0 || pending_sub_)
            finish(false);
        pending_sub_ = false;
    }
    bool full() const { return count_ >= MAX; }
    /// Takes a run of digits, ';' and ':' as param bytes one by one would, with the current
    /// value kept in a register; returns how many bytes it used. Bytes arriving when every
    /// slot is taken are dropped and set `overflow`.
    size_t take_run(const uint8_t* p, size_t n, bool& overflow)
    {
        uint32_t cur = current_;
        bool has = has_current_;
        size_t j = 0;
        for (; j < n; ++j) {
            if (!has && j + 8 <= n && count_ < MAX) {
                // A new parameter is read eight bytes at a time: its length from the first
                // byte that is no digit, its value from the digits right-aligned as an
                // eight-digit number; no branch on how long it is.
                uint64_t w;
                std::memcpy(&w, p + j, sizeof w);
                const uint64_t t = w ^ 0x3030303030303030ull; // digits become 0..9
                const uint64_t non_digit
                    = (((t & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | t)
                    & 0x8080808080808080ull;
                const unsigned len = non_digit ? unsigned(__builtin_ctzll(non_digit)) / 8 : 8;
                if (len > 0 && len < 8) {
                    uint64_t v = t << (8 * (8 - len));
                    v = v * 10 + (v >> 8);
                    v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32)))
                            + (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))))
                        >> 32;
                    cur = uint32_t(std::min<uint64_t>(v, 65535));
                    has = true;
                    j += len - 1;
                    continue;
                }
            }
            const uint8_t b = p[j];
            const auto d = uint8_t(b - '0');
            if (d <= 9) {
                if (count_ >= MAX) {
                    overflow = true;
                    continue;
                }
                cur = cur * 10 + d;
                if (cur > 65535)
                    cur = 65535;
                has = true;
            } else if (b == ';' || b == ':') {
                if (count_ >= MAX) {
                    overflow = true;
                    continue;
                }
                current_ = uint16_t(cur);
                has_current_ = has;
                finish(b == ':');
                cur = 0;
                has = false;
            } else {
                break;
            }
        }
        current_ = uint16_t(cur);
        has_current_ = has;
        return j;
    }

private:
    std::array<uint16_t, MAX> values_ {};
    size_t count_ = 0;
    uint32_t sub_mask_ = 0;
    uint16_t current_ = 0;
    bool has_current_ = false;
    bool pending_sub_ = false;
};

/// Intermediate bytes of an escape or control sequence (at most two are kept).
struct Intermediates {
    std::array<uint8_t, 2> bytes {};
    uint8_t count = 0;
    uint8_t first() const { return count > 0 ? bytes[0] : 0; }
};

class Parser {
public:
    /// OSC strings longer than this are dropped whole (nothing is dispatched for them).
    static constexpr size_t MAX_OSC = 1 << 20;
    static constexpr size_t MAX_OSC_PARAMS = 16;

    /// Feeds bytes; returns how many were consumed. That is all of them unless the handler
    /// asked to yield, which it does after a sequence that starts a synchronized update.
    template <typename Handler> size_t advance(Handler& handler, std::span<const uint8_t> bytes);

private:
    enum class State : uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParam,
        DcsIntermediate,
        DcsPassthrough,
        DcsIgnore,
        OscString,
        SosPmApcString,
    };

    template <typename Handler> void byte(Handler& handler, uint8_t b);
    template <typename Handler> void utf8_byte(Handler& handler, uint8_t b);
    /// Dispatches the control sequence starting at p (ESC '[') when it is whole and plain;
    /// returns the bytes it took, 0 when byte() must take it.
    template <typename Handler> size_t csi_run(Handler& handler, const uint8_t* p, size_t n);
    /// Decodes one whole, well-formed sequence; 0 when there is none at `p`.
    static size_t decode_utf8(const uint8_t* p, size_t left, char32_t& out);
    template <typename Handler> void osc_end(Handler& handler, bool bell);
    template <typename Handler> void leave_string(Handler& handler);
    void collect(uint8_t b)
    {
        if (intermediates_.count < intermediates_.bytes.size())
            intermediates_.bytes[intermediates_.count++] = b;
        else
            ignoring_ = true;
    }
    void param_byte(uint8_t b);
    void clear_sequence()
    {
        params_.clear();
        intermediates_ = {};
        ignoring_ = false;
    }

    State state_ = State::Ground;
    // A string state saw ESC and waits for the backslash of ST.
    bool string_escape_ = false;
    bool ignoring_ = false;
    Params params_;
    Intermediates intermediates_;
    std::string osc_;
    bool osc_overflow_ = false;
    // UTF-8 decoding in the ground state.
    char32_t utf8_code_ = 0;
    uint8_t utf8_needed_ = 0;
    uint8_t utf8_seen_ = 0;
    char32_t utf8_min_ = 0;
};

} // namespace terminal::core

#include "terminal/core/parser_impl.hpp"
