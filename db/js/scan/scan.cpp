/*
 * Judges a script from its raw bytes, without parsing it. `static_scan` asks in a fixed order:
 * refused words, then write words, then two bracket patterns; the first hit settles the verdict
 * and `ReadOnly` is what remains. Words go through `contains_word`, whose boundaries come from
 * `identifier_byte`. That test reads single bytes as Latin-1, so the bytes of a multi-byte UTF-8
 * letter are judged one at a time.
 */
#include "db/js/scan/scan.hpp"

#include "db/core/core/text.hpp"

#include <array>

namespace tarvo_db_js::scan {

namespace {

    // Bytes from 170 on taken as Latin-1 characters: alphabetic (ª µ º, the letters of
    // 192..255 but × and ÷) or, from 178 on, numeric (² ³ ¹ ¼ ½ ¾).
    bool latin1_alphanumeric(unsigned char b)
    {
        if (b == 170 || b == 181 || b == 186)
            return true;
        if (b == 178 || b == 179 || b == 185 || (b >= 188 && b <= 190))
            return true;
        return b >= 192 && b != 215 && b != 247;
    }

    bool ascii_alphanumeric(unsigned char b)
    {
        return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    }

    bool identifier_byte(unsigned char b)
    {
        return ascii_alphanumeric(b) || b == '_' || b == '$' || latin1_alphanumeric(b);
    }

    // Bytes 9..13 and 32, and the Latin-1 white space from 133 on (NEL and NBSP).
    bool white_space_byte(unsigned char b)
    {
        return (b >= 9 && b <= 13) || b == 32 || b == 133 || b == 160;
    }

    // Steps back from each '[' over white space and looks at the one byte before it. In "x = [2]"
    // that byte is '=', so the bracket opens an array. In "o\xC2\xA0[k]" 0xA0 is skipped as white
    // space and 0xC2 counts as a letter, which makes it a member access.
    bool computed_member_access(std::string_view s)
    {
        for (std::size_t i = 1; i < s.size(); ++i) {
            if (s[i] != '[')
                continue;
            std::size_t j = i;
            while (j > 0 && white_space_byte(static_cast<unsigned char>(s[j - 1])))
                --j;
            if (j == 0)
                continue;
            const auto before = static_cast<unsigned char>(s[j - 1]);
            if (ascii_alphanumeric(before) || before == '$' || before == '_' || before == ']'
                || latin1_alphanumeric(before))
                return true;
        }
        return false;
    }

    // Steps forward from each ']' over decoded UTF-8 white space to a ':'. "{ [k] : 1 }" matches,
    // and so does the conditional "c ? [1] : 2".
    bool computed_property_key(std::string_view s)
    {
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != ']')
                continue;
            std::size_t j = i + 1;
            while (j < s.size()) {
                const auto [c, len] = tarvo_db_core::text::decode_utf8(s, j);
                if (!tarvo_db_core::text::is_white_space(c))
                    break;
                j += len;
            }
            if (j < s.size() && s[j] == ':')
                return true;
        }
        return false;
    }

} // namespace

bool contains_word(std::string_view text, std::string_view word)
{
    // `find` would report an empty word at each position.
    if (word.empty())
        return false;
    std::size_t from = 0;
    while (from <= text.size()) {
        const auto at = text.find(word, from);
        if (at == std::string_view::npos)
            return false;
        const bool open = at == 0 || !identifier_byte(static_cast<unsigned char>(text[at - 1]));
        const auto end = at + word.size();
        const bool close
            = end == text.size() || !identifier_byte(static_cast<unsigned char>(text[end]));
        if (open && close)
            return true;
        // Moves on one byte, so a later occurrence still counts: "dropped drop" fails at 0 and
        // matches at 8.
        from = at + 1;
    }
    return false;
}

ScriptScan static_scan(std::string_view script)
{
    for (const char* word : { "await", "require", "import" })
        if (contains_word(script, word))
            return Unsupported { word };
    static constexpr std::array write_words = { "insertOne", "insertMany", "updateOne",
        "updateMany", "replaceOne", "deleteOne", "deleteMany", "drop", "dropDatabase",
        "createCollection", "runCommand", "$out", "$merge" };
    for (const char* word : write_words)
        if (contains_word(script, word))
            return MayWrite {};
    // A name put together at run time, as in db.c['dr' + 'op'](), holds no write word, so the
    // bracket itself has to count.
    if (computed_member_access(script) || computed_property_key(script))
        return MayWrite {};
    return ReadOnly {};
}

} // namespace tarvo_db_js::scan
