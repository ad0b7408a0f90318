#include "terminal/view/keys.hpp"

#include <array>
#include <string_view>

namespace terminal::view {

namespace {

    constexpr char ESC = '\x1b';

    /// How a named key encodes: a cursor letter (CSI/SS3 by mode), an SS3 function key, a tilde
    /// code, or one fixed byte that modifiers do not change.
    struct NamedKey {
        std::string_view name;
        enum class Kind { Cursor, Function, Tilde, Byte } kind;
        char letter; // Cursor, Function
        uint32_t code; // Tilde code, or the byte
    };

    constexpr std::array<NamedKey, 27> NAMED_KEYS { {
        { "up", NamedKey::Kind::Cursor, 'A', 0 },
        { "down", NamedKey::Kind::Cursor, 'B', 0 },
        { "right", NamedKey::Kind::Cursor, 'C', 0 },
        { "left", NamedKey::Kind::Cursor, 'D', 0 },
        { "home", NamedKey::Kind::Cursor, 'H', 0 },
        { "end", NamedKey::Kind::Cursor, 'F', 0 },
        { "f1", NamedKey::Kind::Function, 'P', 0 },
        { "f2", NamedKey::Kind::Function, 'Q', 0 },
        { "f3", NamedKey::Kind::Function, 'R', 0 },
        { "f4", NamedKey::Kind::Function, 'S', 0 },
        { "f5", NamedKey::Kind::Tilde, 0, 15 },
        { "f6", NamedKey::Kind::Tilde, 0, 17 },
        { "f7", NamedKey::Kind::Tilde, 0, 18 },
        { "f8", NamedKey::Kind::Tilde, 0, 19 },
        { "f9", NamedKey::Kind::Tilde, 0, 20 },
        { "f10", NamedKey::Kind::Tilde, 0, 21 },
        { "f11", NamedKey::Kind::Tilde, 0, 23 },
        { "f12", NamedKey::Kind::Tilde, 0, 24 },
        { "insert", NamedKey::Kind::Tilde, 0, 2 },
        { "delete", NamedKey::Kind::Tilde, 0, 3 },
        { "pageup", NamedKey::Kind::Tilde, 0, 5 },
        { "pagedown", NamedKey::Kind::Tilde, 0, 6 },
        { "tab", NamedKey::Kind::Byte, 0, 0x09 },
        { "enter", NamedKey::Kind::Byte, 0, 0x0d },
        { "escape", NamedKey::Kind::Byte, 0, 0x1b },
        { "backspace", NamedKey::Kind::Byte, 0, 0x7f },
        { "space", NamedKey::Kind::Byte, 0, 0x20 },
    } };

    const NamedKey* find_named(std::string_view name)
    {
        for (const auto& k : NAMED_KEYS)
            if (k.name == name)
                return &k;
        return nullptr;
    }

    std::string plain_bytes(const NamedKey& k, bool app_cursor)
    {
        switch (k.kind) {
        case NamedKey::Kind::Cursor:
            return cursor_key(app_cursor, k.letter);
        case NamedKey::Kind::Function:
            return ss3(k.letter);
        case NamedKey::Kind::Tilde:
            return std::string { ESC, '[' } + std::to_string(k.code) + '~';
        case NamedKey::Kind::Byte:
            return std::string(1, char(k.code));
        }
        return {};
    }

    /// The modified column; none for the fixed-byte keys.
    std::optional<std::string> modified_bytes(const NamedKey& k, uint32_t m)
    {
        switch (k.kind) {
        case NamedKey::Kind::Cursor:
        case NamedKey::Kind::Function:
            return csi_letter_with_modifiers(m, k.letter);
        case NamedKey::Kind::Tilde:
            return csi_tilde_with_modifiers(k.code, m);
        case NamedKey::Kind::Byte:
            return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<char> ctrl_byte(char c)
    {
        if (c >= 'a' && c <= 'z')
            return char(c - 0x60);
        switch (c) {
        case '[':
            return '\x1b';
        case '\\':
            return '\x1c';
        case ']':
            return '\x1d';
        case '^':
            return '\x1e';
        case '_':
            return '\x1f';
        default:
            return std::nullopt;
        }
    }

} // namespace

std::optional<TerminalClipboardAction> terminal_clipboard_shortcut_action(const Keystroke& key)
{
    const auto& m = key.modifiers;
    if (key.key.size() != 1 || !m.control || !m.shift || m.alt || m.platform || m.function)
        return std::nullopt;
    switch (key.key[0]) {
    case 'a':
    case 'A':
        return TerminalClipboardAction::SelectAll;
    case 'c':
    case 'C':
        return TerminalClipboardAction::Copy;
    case 'v':
    case 'V':
        return TerminalClipboardAction::Paste;
    default:
        return std::nullopt;
    }
}

std::string csi_letter_with_modifiers(uint32_t m, char letter)
{
    return std::string { ESC, '[', '1', ';' } + std::to_string(m) + letter;
}

std::string csi_tilde_with_modifiers(uint32_t code, uint32_t m)
{
    return std::string { ESC, '[' } + std::to_string(code) + ';' + std::to_string(m) + '~';
}

std::string cursor_key(bool app_cursor, char letter)
{
    return std::string { ESC, app_cursor ? 'O' : '[', letter };
}

std::string ss3(char letter)
{
    return std::string { ESC, 'O', letter };
}

std::optional<ScrollbackKey> scrollback_key(const Keystroke& key)
{
    const auto& m = key.modifiers;
    if (!m.shift || m.control || m.alt || m.platform || m.function)
        return std::nullopt;
    if (key.key == "pageup")
        return ScrollbackKey::PageUp;
    if (key.key == "pagedown")
        return ScrollbackKey::PageDown;
    if (key.key == "home")
        return ScrollbackKey::Top;
    if (key.key == "end")
        return ScrollbackKey::Bottom;
    return std::nullopt;
}

std::optional<std::string> terminal_key_bytes(const Keystroke& key, bool app_cursor)
{
    const auto& mods = key.modifiers;
    if (mods.platform || mods.function)
        return std::nullopt;
    const std::string& name = key.key;

    if (mods.shift && !mods.control && !mods.alt) {
        if (name == "up")
            return csi_letter_with_modifiers(2, 'A');
        if (name == "down")
            return csi_letter_with_modifiers(2, 'B');
        if (name == "right")
            return csi_letter_with_modifiers(2, 'C');
        if (name == "left")
            return csi_letter_with_modifiers(2, 'D');
        if (name == "tab")
            return std::string { ESC, '[', 'Z' };
        if (name == "enter")
            return std::string { ESC, '[', '1', '3', ';', '2', 'u' };
    }

    const NamedKey* named = find_named(name);
    if (named && (mods.control || mods.alt || mods.shift)) {
        uint32_t m = 1 + (mods.shift ? 1 : 0) + (mods.alt ? 2 : 0) + (mods.control ? 4 : 0);
        if (auto bytes = modified_bytes(*named, m))
            return bytes;
    }

    if (mods.control && !mods.alt) {
        if (name.size() == 1) {
            if (auto b = ctrl_byte(name[0]))
                return std::string(1, *b);
            return std::nullopt;
        }
        if (name == "space")
            return std::string(1, '\0');
    } else if (mods.alt && !mods.control) {
        if (name == "enter")
            return std::string { ESC, '\r' };
        if (name == "backspace")
            return std::string { ESC, '\x7f' };
        if (name.size() == 1)
            return std::string { ESC, name[0] };
    } else if (name.size() == 1) {
        // Neither Ctrl nor Alt, or both.
        if (mods.control)
            return std::nullopt;
        if (key.key_char)
            return *key.key_char;
        return name;
    }
    if (named)
        return plain_bytes(*named, app_cursor);
    return std::nullopt;
}

} // namespace terminal::view
