/*
 * Checks the XML reader used for cloud answers: walk() reports start, text and end events with the
 * path of open elements, first_text() picks one element's text, and decode() resolves character
 * references. events() flattens a walk into lines, so the order of events and the error that ends
 * them are compared in one go. The last test reads the same document with pugixml and expects
 * equal texts.
 */
#include "tarvo-core/cloud/xml.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {

namespace xml = tarvo_core::cloud::xml;

// The events of a walk as lines: "S a/b", "E a/b", "T a:text"; an error as "! message".
std::vector<std::string> events(std::string_view doc)
{
    std::vector<std::string> out;
    auto walked = xml::walk(doc, [&](const xml::Path& path, const xml::XmlEvent& event) {
        std::string joined;
        for (auto name : path)
            joined += (joined.empty() ? "" : "/") + std::string(name);
        switch (event.kind) {
        case xml::XmlEvent::Kind::Start:
            out.push_back("S " + joined);
            break;
        case xml::XmlEvent::Kind::End:
            out.push_back("E " + joined);
            break;
        case xml::XmlEvent::Kind::Text:
            out.push_back("T " + joined + ":" + std::string(event.text));
            break;
        }
    });
    // Events reported before the failure stay in the list, so a broken document expects them first
    // and the error as its last line.
    if (!walked)
        out.push_back("! " + walked.error());
    return out;
}

using Lines = std::vector<std::string>;

TEST(CloudXml, WalkReportsEventsAndErrors)
{
    struct Case {
        const char* doc;
        Lines expected;
    };
    // Text of only white space gives no event, CDATA is passed on unescaped, and "<a/>" gives both
    // a start and an end. A tag ends at the first ">" even inside a quoted attribute, so in "<a
    // attr=\"1>2\">x</a>" the text starts with 2. Namespace prefixes stay part of the name, and
    // text after the root is ignored. An unclosed document is reported with the innermost open
    // element.
    const Case cases[] = {
        { "<a>x &amp; y</a>", { "S a", "T a:x & y", "E a" } },
        { "<a>  </a>", { "S a", "E a" } },
        { "<?xml version=\"1.0\"?><!-- note --><a/>", { "S a", "E a" } },
        { "<a><![CDATA[ <b> ]]></a>", { "S a", "T a: <b> ", "E a" } },
        { "<a></b>", { "S a", "! </b> closes <a>" } },
        { "</a>", { "! </a> closes nothing" } },
        { "<a><b>", { "S a", "S a/b", "! document ends inside <b>" } },
        { "<a/>trailing text", { "S a", "E a" } },
        { "<a attr=\"1>2\">x</a>", { "S a", "T a:2\">x", "E a" } },
        { "<a><!-- open", { "S a", "! unterminated comment" } },
        { "<a><![CDATA[x", { "S a", "! unterminated CDATA section" } },
        { "<a><b", { "S a", "! unterminated tag" } },
        { "<a><  /></a>", { "S a", "! empty tag" } },
        { "<a><>", { "S a", "! empty tag" } },
        { "<a>x<b/>y</a>", { "S a", "T a:x", "S a/b", "E a/b", "T a:y", "E a" } },
        { "<ns:a\tk='v'>t</ns:a>", { "S ns:a", "T ns:a:t", "E ns:a" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(events(c.doc), c.expected) << c.doc;
}

TEST(CloudXml, FirstTextTakesTheInnermostElementsFirstRun)
{
    EXPECT_EQ(
        xml::first_text("<E><Message>one</Message><Message>two</Message></E>", "Message"), "one");
    // Names are compared with their case, so a caller that accepts both spellings has to ask
    // twice.
    EXPECT_EQ(xml::first_text("<E><Message>one</Message></E>", "message"), std::nullopt);
    // A child element ends the run: "a" is returned and the "c" after <b/> is not joined to it. In
    // the next check Error holds text only through its child, which does not count as its own.
    EXPECT_EQ(xml::first_text("<Message>a<b/>c</Message>", "Message"), "a");
    EXPECT_EQ(xml::first_text("<Response><Errors><Error><Message>text</Message></Error>", "Error"),
        std::nullopt);
    // A document cut off after the message still yields it.
    EXPECT_EQ(
        xml::first_text("<Response><Errors><Error><Message>cut</Message><Err", "Message"), "cut");
}

TEST(CloudXml, DecodeReplacesOnlyWellFormedReferences)
{
    // What cannot be decoded stays as written: D800 is a surrogate and not a character, 4294967296
    // is one more than 32 bits can hold, and names and the "x" prefix must be lower case. A plus
    // sign before the digits is accepted, so "&#x+43;" is 43 hex, the letter C, but a sign without
    // digits is not.
    const std::pair<const char*, const char*> cases[] = {
        { "&#65;&#x42;&#x+43;&unknown;&", "ABC&unknown;&" },
        { "&#xD800;", "&#xD800;" },
        { "&#4294967296;", "&#4294967296;" },
        { "&lt;&gt;&amp;&quot;&apos;", "<>&\"'" },
        { "&LT;&;&#;&#x;&#+;&#X41;", "&LT;&;&#;&#x;&#+;&#X41;" },
        { "&#xe9;", "\xC3\xA9" },
        { "plain", "plain" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(xml::decode(in), out) << in;
    // Built by length, because a literal "\0" would be taken as an empty C string.
    EXPECT_EQ(xml::decode("&#0;"), std::string(1, '\0'));
    // Text without "&" comes back without a copy.
    std::string scratch;
    const std::string_view plain = "no references here";
    // Compares the addresses, since equal text alone could also come from a copy.
    EXPECT_EQ(xml::decode(plain, scratch).data(), plain.data());
}

// An independent reader agrees on the texts of a real DescribeInstances answer.
TEST(CloudXml, TextsAgreeWithAnIndependentReader)
{
    const std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<DescribeInstancesResponse xmlns="http://ec2.amazonaws.com/doc/2016-11-15/">
  <requestId>8f7724cf-496f-496e-8fe3-example</requestId>
  <reservationSet><item><instancesSet><item>
    <instanceId>i-1234567890abcdef0</instanceId>
    <tagSet><item><key>Name</key><value>web &amp; api &#x2603;</value></item></tagSet>
    <platformDetails><![CDATA[Linux/UNIX]]></platformDetails>
  </item></instancesSet></item></reservationSet>
</DescribeInstancesResponse>)";
    std::vector<std::string> ours;
    ASSERT_TRUE(xml::walk(doc, [&](const xml::Path&, const xml::XmlEvent& e) {
        if (e.kind == xml::XmlEvent::Kind::Text)
            ours.emplace_back(e.text);
    }));
    pugi::xml_document reference;
    // By default pugixml drops text nodes of only white space, as walk() does, so the indentation
    // between elements appears in neither list.
    ASSERT_TRUE(reference.load_string(doc.c_str(), pugi::parse_default | pugi::parse_cdata));
    std::vector<std::string> theirs;
    struct Walker : pugi::xml_tree_walker {
        std::vector<std::string>* out;
        bool for_each(pugi::xml_node& node) override
        {
            // pugixml keeps CDATA as a node type of its own, while walk() reports both as Text, so
            // both types are collected.
            if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
                out->emplace_back(node.value());
            // Returning false would stop the traversal at this node.
            return true;
        }
    } walker;
    // The pointer has no initial value and must be set before traverse() calls for_each().
    walker.out = &theirs;
    reference.traverse(walker);
    EXPECT_EQ(ours, theirs);
}

} // namespace
