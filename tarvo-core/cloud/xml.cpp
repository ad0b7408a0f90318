/*
 * Walks an XML text once from left to right and reports what it meets through a callback, keeping
 * the names of the open elements as a stack. `walk` passes text runs through `decode`, and
 * `first_text` is a small search built on `walk`. Names and undecoded text are views into the
 * document, so it must outlive the walk, and a decoded run is valid only until its callback
 * returns.
 */
#include "tarvo-core/cloud/xml.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <cstdint>

namespace tarvo_core::cloud::xml {

namespace {

    using tarvo_base::fail;
    using tarvo_base::text::white_space_length;

    // The first whitespace-separated word of `text`.
    std::string_view first_word(std::string_view text)
    {
        // Cuts a tag's attributes off its name: `item id="1"` gives "item". The result is a view
        // into `text`, empty when there is no word.
        text = tarvo_base::text::trim_start(text);
        std::size_t end = 0;
        while (end < text.size() && white_space_length(text, end) == 0)
            end += std::max<std::size_t>(1, tarvo_base::utf8::decode(text, end).length);
        return text.substr(0, end);
    }

    // Gives -1 for a character that is not a digit in the chosen base.
    int digit_value(char c, bool hex)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (hex && c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The character a numeric reference names ("#65", "#x41", "#x+41"), if it is a scalar value.
    std::optional<char32_t> numeric_reference(std::string_view name)
    {
        if (name.size() < 2 || name[0] != '#')
            return std::nullopt;
        name.remove_prefix(1);
        // Only a lower-case "x" selects hexadecimal; with "#X41" the "X" is read as a decimal
        // digit and the reference fails.
        const bool hex = name[0] == 'x';
        if (hex)
            name.remove_prefix(1);
        if (!name.empty() && name[0] == '+')
            name.remove_prefix(1);
        if (name.empty())
            return std::nullopt;
        std::uint64_t code = 0;
        for (char c : name) {
            const int d = digit_value(c, hex);
            if (d < 0)
                return std::nullopt;
            // For "#x41" this goes 4, then 4 * 16 + 1 = 65, the letter A. The check after each
            // digit keeps the 64-bit value from overflowing however long the reference is.
            code = code * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
            if (code > 0xFFFFFFFFull)
                return std::nullopt;
        }
        // Surrogates and values past the last code point are not characters, so the reference is
        // left as written.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        return static_cast<char32_t>(code);
    }

} // namespace

std::string_view decode(std::string_view text, std::string& scratch)
{
    if (text.find('&') == std::string_view::npos)
        return text;
    // `text` must not point into `scratch`, which is cleared before `text` is read.
    scratch.clear();
    scratch.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            scratch.append(text.substr(at));
            break;
        }
        scratch.append(text.substr(at, amp - at));
        const auto semi = text.find(';', amp);
        // Without a closing semicolon no further reference is possible, so the rest is copied as
        // it stands.
        if (semi == std::string_view::npos) {
            scratch.append(text.substr(amp));
            break;
        }
        const auto name = text.substr(amp + 1, semi - amp - 1);
        if (name == "lt")
            scratch += '<';
        else if (name == "gt")
            scratch += '>';
        else if (name == "amp")
            scratch += '&';
        else if (name == "quot")
            scratch += '"';
        else if (name == "apos")
            scratch += '\'';
        else if (auto code = numeric_reference(name))
            tarvo_base::utf8::append(scratch, *code);
        else
            scratch.append(text.substr(amp, semi - amp + 1));
        // Continues after the semicolon in the source, so replaced text is not decoded again:
        // "&amp;lt;" becomes "&lt;" and stays that way.
        at = semi + 1;
    }
    return scratch;
}

std::string decode(std::string_view text)
{
    std::string scratch;
    const auto out = decode(text, scratch);
    // The pointers tell whether the text was rebuilt in `scratch`, which can then be moved out, or
    // returned untouched, which needs a copy.
    return out.data() == scratch.data() ? std::move(scratch) : std::string(out);
}

tarvo_base::Result<void, std::string> walk(std::string_view doc, const Callback& callback)
{
    Path path;
    std::string scratch;
    std::size_t pos = 0;
    for (;;) {
        const auto lt = doc.find('<', pos);
        if (lt == std::string_view::npos) {
            // Only a document with every element closed ends well; an empty text does too. Text
            // after the last element is ignored.
            if (path.empty())
                return {};
            return fail("document ends inside <" + std::string(path.back()) + ">");
        }
        // Text is reported before the markup that follows it, while its own element is still last
        // in `path`. Runs of white space and text outside any element are dropped.
        const auto before = tarvo_base::text::trim(doc.substr(pos, lt - pos));
        if (!path.empty() && !before.empty())
            callback(path, XmlEvent { XmlEvent::Kind::Text, decode(before, scratch) });

        const auto rest = doc.substr(lt);
        // CDATA is passed on raw, neither trimmed nor decoded. It and comments are handled before
        // the general "!" case below because their content may contain ">", which would end a tag
        // too early.
        if (rest.starts_with("<![CDATA[")) {
            const auto end = doc.find("]]>", lt + 9);
            if (end == std::string_view::npos)
                return fail(std::string("unterminated CDATA section"));
            if (!path.empty())
                callback(path, XmlEvent { XmlEvent::Kind::Text, doc.substr(lt + 9, end - lt - 9) });
            pos = end + 3;
            continue;
        }
        if (rest.starts_with("<!--")) {
            const auto end = doc.find("-->", lt + 4);
            if (end == std::string_view::npos)
                return fail(std::string("unterminated comment"));
            pos = end + 3;
            continue;
        }
        const auto gt = doc.find('>', lt + 1);
        if (gt == std::string_view::npos)
            return fail(std::string("unterminated tag"));
        auto content = doc.substr(lt + 1, gt - lt - 1);
        pos = gt + 1;
        if (!content.empty() && (content[0] == '!' || content[0] == '?'))
            continue;
        if (!content.empty() && content[0] == '/') {
            const auto name = tarvo_base::text::trim(content.substr(1));
            if (path.empty())
                return fail("</" + std::string(name) + "> closes nothing");
            if (path.back() != name)
                return fail(
                    "</" + std::string(name) + "> closes <" + std::string(path.back()) + ">");
            // End is reported before the pop, so the callback still sees the closing element in
            // `path`.
            callback(path, XmlEvent { XmlEvent::Kind::End, {} });
            path.pop_back();
            continue;
        }
        // Noted before the slashes are removed, so that "br/" gives the name "br" and still gets
        // its End event at once.
        const bool self_closing = !content.empty() && content.back() == '/';
        while (!content.empty() && content.back() == '/')
            content.remove_suffix(1);
        const auto name = first_word(content);
        if (name.empty())
            return fail(std::string("empty tag"));
        path.push_back(name);
        callback(path, XmlEvent { XmlEvent::Kind::Start, {} });
        if (self_closing) {
            callback(path, XmlEvent { XmlEvent::Kind::End, {} });
            path.pop_back();
        }
    }
}

std::optional<std::string> first_text(std::string_view document, std::string_view tag)
{
    std::optional<std::string> found;
    (void)walk(document, [&](const Path& path, const XmlEvent& event) {
        // `path` is never empty during a callback, so `back` is valid. The callback cannot stop
        // the walk, hence the test that keeps the first hit; a hit made before a walk error is
        // kept as well.
        if (!found && event.kind == XmlEvent::Kind::Text && path.back() == tag)
            found = std::string(event.text);
    });
    return found;
}

} // namespace tarvo_core::cloud::xml
