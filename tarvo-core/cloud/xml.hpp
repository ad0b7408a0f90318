#pragma once

// A minimal XML walker for the EC2 answers and AWS error documents: one pass over the text,
// keeping the path of open element names and reporting start tags, end tags and text runs.
// Attributes, namespaces, declarations and document types are not interpreted; names are
// compared as exact bytes. The walk stops at the first error, with one of these texts:
// "unterminated tag", "unterminated comment", "unterminated CDATA section", "empty tag",
// "document ends inside <a>", "</b> closes <a>", "</a> closes nothing".
// Threading: pure functions.

#include "tarvo-base/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::cloud::xml {

struct XmlEvent {
    enum class Kind { Start, End, Text };
    Kind kind = Kind::Start;
    /// Text only: borrowed from the document, or from a decoded copy that lives for the call.
    std::string_view text;
};

/// The open element names, outermost first. For Start it holds the new element, for End
/// the closing one, for Text the element that directly holds the text.
using Path = std::vector<std::string_view>;
using Callback = std::function<void(const Path& path, const XmlEvent& event)>;

tarvo_base::Result<void, std::string> walk(std::string_view document, const Callback& callback);

/// The first text run whose innermost element is named `tag`; walk errors are ignored.
std::optional<std::string> first_text(std::string_view document, std::string_view tag);

/// `text` with the five named entities and numeric character references replaced; anything
/// else is copied as written. Without "&" it is `text` itself; otherwise it lives in `scratch`.
std::string_view decode(std::string_view text, std::string& scratch);
/// The same, as an owned text.
std::string decode(std::string_view text);

} // namespace tarvo_core::cloud::xml
