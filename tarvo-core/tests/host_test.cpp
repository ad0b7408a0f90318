/*
 * Checks the JSON forms of hosts, groups and serial settings, without a vault. Hosts are built in
 * memory, turned into a JSON object, often edited there, written as text and read back, so a fault
 * can come from writing, parsing or converting. Optional keys and unknown keys are tolerated,
 * whereas wrong types, doubled keys and unknown variant names must fail with an error that names
 * the culprit. Objects may also be given as arrays, whose values are matched to fields by their
 * order.
 */
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/host_json.hpp"
#include "tarvo-core/model/serial_settings_json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace tarvo_core::model;
namespace json = tarvo_core::model::json;

// Holds the awkward values: quotes, a backslash and a line break that need escaping, blanks around
// the address that must survive, and a negative position. The ids are new on each call, so two
// results are never equal; a test that compares must keep or copy the one it built.
Host full_host()
{
    Host h;
    h.id = HostId::new_v4();
    h.name = "db \"primary\"";
    h.addr = " 10.0.0.5 ";
    h.port = 2222;
    h.user = "root";
    // JSON keeps the credential and the inline password side by side, while a database row would
    // drop the password.
    h.auth = HostAuth { HostAuth::Password { CredentialId::new_v4(), "s\\ecret\n" } };
    h.group = GroupId::new_v4();
    h.tags = { "prod", "eu" };
    h.os_hint = "debian";
    // Set but empty, so it must be written as empty text and not as null.
    h.theme = "";
    h.chain = { HostId::new_v4(), HostId::new_v4() };
    h.proxy = Proxy { ProxyKind::Command, "proxy", 1080, "nc %h %p", "u", "p" };
    h.run_on_connect = "uptime";
    h.agent_forwarding = true;
    h.startup_snippet = SnippetId::new_v4();
    h.env = { { "LANG", "C" }, { "TZ", "UTC" } };
    h.encoding = Encoding::Latin1;
    h.mosh = true;
    h.autostart = true;
    h.position = -3;
    h.serial = SerialSettings { "/dev/ttyUSB0", 9600, 7, Parity::Even, StopBits::Two,
        FlowControl::Hardware, true, LineEnding::CrLf };
    return h;
}

// Sets the three fields that tell a host apart and leaves the rest at their defaults, so it covers
// the nulls, empty lists and false flags that full_host avoids.
Host minimal_host()
{
    Host h;
    h.id = HostId::new_v4();
    h.name = "n";
    h.addr = "a";
    return h;
}

// Joins parsing and converting into one step. A parse error is handed on in the same result type,
// so callers need not know which of the two refused the text.
json::JResult<Host> read_host(const std::string& text)
{
    auto value = TRY(json::parse(text));
    return host_from_json(value);
}

TEST(HostJson, RoundTripsThroughText)
{
    for (const Host& h : { full_host(), minimal_host() }) {
        auto text = json::dump(host_to_json(h));
        auto back = read_host(text);
        ASSERT_TRUE(back) << back.error().text;
        EXPECT_EQ(*back, h);
    }
}

TEST(HostJson, WritesEveryKeyInOrderWithNulls)
{
    Host h = minimal_host();
    auto text = json::dump(host_to_json(h));
    // Comparing the whole text pins the key names, their order and the defaults, such as port 22
    // and Utf8. The order matters beyond looks, because the array form relies on it.
    EXPECT_EQ(text,
        "{\"id\":\"" + h.id.uuid.json_text()
            + "\",\"name\":\"n\",\"addr\":\"a\",\"port\":22,\"user\":\"\","
              "\"auth\":\"None\",\"group\":null,\"tags\":[],\"os_hint\":null,"
              "\"theme\":null,\"chain\":[],\"proxy\":null,\"run_on_connect\":null,"
              "\"agent_forwarding\":false,\"startup_snippet\":null,\"env\":[],"
              "\"encoding\":\"Utf8\",\"mosh\":false,\"autostart\":false,"
              "\"position\":0,\"serial\":null}");
    // A host without authentication is written as a bare string, but the other two forms are
    // objects with a single key.
    Host with_auth = h;
    with_auth.auth = HostAuth { HostAuth::Key { KeyId::new_v4() } };
    EXPECT_NE(json::dump(host_to_json(with_auth))
                  .find("\"auth\":{\"Key\":\""
                      + std::get<HostAuth::Key>(with_auth.auth.value).key.uuid.json_text() + "\"}"),
        std::string::npos);
    with_auth.auth = HostAuth { HostAuth::Password { std::nullopt, "x" } };
    EXPECT_NE(json::dump(host_to_json(with_auth))
                  .find("\"auth\":{\"Password\":{\"credential\":null,\"inline\":\"x\"}}"),
        std::string::npos);
}

TEST(HostJson, OptionalKeysMayBeMissingAndExtraKeysAreSkipped)
{
    Host h = minimal_host();
    auto out = host_to_json(h);
    // These are the keys that may hold null. They are already null in a minimal host, so leaving
    // them out must give back an equal host.
    for (const char* key :
        { "group", "os_hint", "theme", "proxy", "run_on_connect", "startup_snippet", "serial" })
        out.erase(key);
    out["extra"] = json::Out::parse(R"({"nested":[1,{"a":null}]})");
    auto back = read_host(json::dump(out));
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, h);
    // An unknown key is skipped on reading, not carried along, so it does not reappear when the
    // host is written again.
    EXPECT_EQ(json::dump(host_to_json(*back)).find("extra"), std::string::npos);
}

// Each case changes one thing in a valid host object and names what the error must mention.
TEST(HostJson, ReadingFailures)
{
    using Edit = std::function<void(json::Out&)>;
    // The edit works on the object before it is written as text, and the last member need only be
    // a part of the error message.
    struct Case {
        const char* what;
        Edit edit;
        const char* mention;
    } cases[] = {
        { "no tags", [](json::Out& o) { o.erase("tags"); }, "missing field `tags`" },
        { "no chain", [](json::Out& o) { o.erase("chain"); }, "missing field `chain`" },
        { "no env", [](json::Out& o) { o.erase("env"); }, "missing field `env`" },
        { "no mosh", [](json::Out& o) { o.erase("mosh"); }, "missing field `mosh`" },
        { "no autostart", [](json::Out& o) { o.erase("autostart"); }, "`autostart`" },
        { "no position", [](json::Out& o) { o.erase("position"); }, "missing field `position`" },
        { "port too big", [](json::Out& o) { o["port"] = 65536; }, "`port`" },
        { "port negative", [](json::Out& o) { o["port"] = -1; }, "`port`" },
        { "port fraction", [](json::Out& o) { o["port"] = 22.0; }, "floating point" },
        { "port string", [](json::Out& o) { o["port"] = "22"; }, "`port`" },
        { "name null", [](json::Out& o) { o["name"] = nullptr; }, "`name`" },
        { "tag number",
            [](json::Out& o) {
                o["tags"] = { "a", 1 };
            },
            "`tags`" },
        { "chain number", [](json::Out& o) { o["chain"] = { 5 }; }, "`chain`" },
        { "bad id", [](json::Out& o) { o["id"] = "1234"; }, "`id`" },
        { "encoding case", [](json::Out& o) { o["encoding"] = "utf8"; }, "unknown variant `utf8`" },
        { "encoding upper", [](json::Out& o) { o["encoding"] = "UTF8"; }, "`Utf8` or `Latin1`" },
        { "proxy kind row text",
            [](json::Out& o) {
                // The lower-case name is what the database column holds; JSON uses the variant
                // name Socks5, and one spelling is not accepted in place of the other.
                o["proxy"] = { { "kind", "socks5" }, { "host", "h" }, { "port", 1 } };
            },
            "unknown variant `socks5`" },
        { "proxy without port",
            [](json::Out& o) {
                o["proxy"] = { { "kind", "Http" }, { "host", "h" } };
            },
            "missing field `port`" },
        { "auth Key bare", [](json::Out& o) { o["auth"] = "Key"; }, "`auth`" },
        { "auth Password bare", [](json::Out& o) { o["auth"] = "Password"; }, "`auth`" },
        { "auth Key null",
            [](json::Out& o) {
                // Null is accepted as the content of None only; a key needs an id.
                o["auth"] = { { "Key", nullptr } };
            },
            "`auth`" },
        { "auth unknown", [](json::Out& o) { o["auth"] = "Agent"; }, "unknown variant `Agent`" },
        { "auth second key",
            [](json::Out& o) { o["auth"] = json::Out::parse(R"({"None":null,"Key":null})"); },
            "single key" },
        { "not an object", [](json::Out& o) { o = "host"; }, "struct Host" },
        { "array too short",
            [](json::Out& o) {
                // Turns the object into its array form, keeping the order. Without position and
                // serial, 19 of the 21 values remain. Serial may be left out at the end, but
                // position may not.
                json::Out a = json::Out::array();
                for (auto& [k, v] : o.items())
                    if (k != "serial" && k != "position")
                        a.push_back(v);
                o = a;
            },
            "invalid length 19, expected struct Host with 21 elements" },
        { "array too long",
            [](json::Out& o) {
                json::Out a = json::Out::array();
                for (auto& [k, v] : o.items())
                    a.push_back(v);
                // One value more than there are fields makes 22, and an extra null is refused like
                // any other value, unlike an extra key in an object.
                a.push_back(nullptr);
                o = a;
            },
            "invalid length 22" },
    };
    for (const auto& c : cases) {
        // Starts from the full host so that the nested parts are present, and afresh each time so
        // that one edit cannot hide behind another.
        auto out = host_to_json(full_host());
        c.edit(out);
        auto back = read_host(json::dump(out));
        ASSERT_FALSE(back) << c.what;
        EXPECT_NE(back.error().text.find(c.mention), std::string::npos)
            << c.what << ": " << back.error().text;
    }
}

TEST(HostJson, DoubledKeyFailsAtEveryLevel)
{
    auto text = json::dump(host_to_json(full_host()));
    auto doubled_top = text;
    // Goes right after the opening brace, so the name key occurs twice at the top level. The text
    // is edited because assigning a key in the object would replace its value.
    doubled_top.insert(1, "\"name\":\"x\",");
    auto doubled_env = text;
    // Replaces the brace that opens the first env entry, which then reads
    // {"value":"1","name":"LANG","value":"C"}. The doubled key sits two levels down, inside a
    // list.
    doubled_env.replace(doubled_env.find("{\"name\":\"LANG\""), 1, "{\"value\":\"1\",");
    for (const auto& [t, key] :
        { std::pair { doubled_top, "name" }, std::pair { doubled_env, "value" } }) {
        auto back = read_host(t);
        ASSERT_FALSE(back);
        EXPECT_NE(
            back.error().text.find(std::string("duplicate field `") + key + "`"), std::string::npos)
            << back.error().text;
    }
}

TEST(HostJson, AuthForms)
{
    // The same id appears below in upper case and also with hyphens and braces; all these
    // spellings must give this uuid.
    CredentialId cred { *Uuid::parse("0123456789abcdef0123456789abcdef") };
    struct Case {
        const char* auth;
        HostAuth expected;
    } cases[] = {
        { R"("None")", HostAuth { HostAuth::None {} } },
        { R"({"None":null})", HostAuth { HostAuth::None {} } },
        { R"({"Password":{}})", HostAuth { HostAuth::Password {} } },
        { R"({"Password":{"inline":""}})", HostAuth { HostAuth::Password { std::nullopt, "" } } },
        { R"({"Password":{"credential":"0123456789ABCDEF0123456789ABCDEF","x":1}})",
            HostAuth { HostAuth::Password { cred, std::nullopt } } },
        { R"({"Password":[null,"pw"]})", HostAuth { HostAuth::Password { std::nullopt, "pw" } } },
        { R"({"Key":"{01234567-89ab-cdef-0123-456789abcdef}"})",
            HostAuth { HostAuth::Key { KeyId { cred.uuid } } } },
    };
    // Accepted shapes include a bare or null-valued None, a Password with fields missing or
    // unknown, and a Password as an array in the order credential, inline.
    for (const auto& c : cases) {
        auto out = host_to_json(minimal_host());
        out["auth"] = json::Out::parse(c.auth);
        auto back = read_host(json::dump(out));
        ASSERT_TRUE(back) << c.auth << ": " << back.error().text;
        EXPECT_EQ(back->auth, c.expected) << c.auth;
    }
    // Makes sure that equality tells an empty password from an absent one; otherwise the cases
    // above could not show that the reader keeps them apart.
    HostAuth empty_inline { HostAuth::Password { std::nullopt, "" } };
    HostAuth no_inline { HostAuth::Password {} };
    EXPECT_NE(empty_inline, no_inline);
}

TEST(HostJson, ProxyDefaultsAndArrayForm)
{
    auto out = host_to_json(minimal_host());
    // Command, user and password are left out and must come back as empty text, whereas a missing
    // port is an error.
    out["proxy"] = json::Out::parse(R"({"kind":"Http","host":"p","port":3128})");
    auto back = read_host(json::dump(out));
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back->proxy, (Proxy { ProxyKind::Http, "p", 3128, "", "", "" }));

    // The array form of a whole host, with the optional last field left out.
    Host h = full_host();
    // Copies the values without their keys and drops serial, which leaves 20 of 21. As serial is
    // last, no later value shifts to a wrong field.
    json::Out a = json::Out::array();
    json::Out object = host_to_json(h);
    for (auto& [k, v] : object.items())
        if (k != "serial")
            a.push_back(v);
    auto from_array = read_host(json::dump(a));
    ASSERT_TRUE(from_array) << from_array.error().text;
    // The left-out field reads as unset, so the expected host must lose its serial settings as
    // well.
    h.serial.reset();
    EXPECT_EQ(*from_array, h);
}

TEST(HostEquality, EveryFieldCounts)
{
    Host a = full_host();
    Host b = a;
    EXPECT_EQ(a, b);
    b.autostart = !b.autostart;
    EXPECT_NE(a, b);
    // Puts b back to match a, so that the next difference stands alone.
    b = a;
    b.position += 1;
    EXPECT_NE(a, b);
    b = a;
    // Unset on one side and empty on the other must count as different.
    b.os_hint = std::nullopt;
    a.os_hint = "";
    EXPECT_NE(a, b);
}

TEST(GroupJson, RoundTripAndFailures)
{
    std::vector<Group> groups
        = { { GroupId::new_v4(), "Prod", "", 0 }, { GroupId::new_v4(), "Lab", "#12ab34", -7 } };
    auto text = json::dump(groups_to_json(groups));
    // An empty colour is written out as empty text; the key must not be dropped, because the
    // reader insists on it.
    EXPECT_NE(text.find("\"color\":\"\""), std::string::npos);
    auto value = json::parse(text);
    ASSERT_TRUE(value);
    auto back = groups_from_json(*value);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, groups);
    EXPECT_EQ(json::dump(groups_to_json({})), "[]");

    // In order: a group without a colour, a fractional position, an array with three of the four
    // values, and a single object where a list is expected.
    const char* bad[] = {
        R"([{"id":"0123456789abcdef0123456789abcdef","name":"a","position":1}])",
        R"([{"id":"0123456789abcdef0123456789abcdef","name":"a","color":"","position":1.5}])",
        R"([["0123456789abcdef0123456789abcdef","a",""]])",
        R"({"id":"0123456789abcdef0123456789abcdef"})",
    };
    for (const char* t : bad) {
        // The text has to parse, so that the failure below can only come from turning the value
        // into groups.
        auto v = json::parse(t);
        ASSERT_TRUE(v) << t;
        EXPECT_FALSE(groups_from_json(*v)) << t;
    }
}

TEST(SerialSettingsJson, DefaultsAndForms)
{
    SerialSettings defaults;
    // Fields that are not given keep their defaults, in the object form and also in a short array
    // such as ["/dev/ttyS1",9600]. A variant may be a plain string or an object with a null value,
    // as with odd.
    struct Case {
        const char* text;
        SerialSettings expected;
    } cases[] = {
        { "{}", defaults },
        { R"({"port":"/dev/ttyS0","stop_bits":"2","junk":[1]})",
            SerialSettings { "/dev/ttyS0", 115200, 8, Parity::None, StopBits::Two,
                FlowControl::None, false, LineEnding::Cr } },
        { R"(["/dev/ttyS1",9600])", SerialSettings { "/dev/ttyS1", 9600 } },
        { R"({"parity":{"odd":null},"line_ending":"lf","flow_control":"software"})",
            SerialSettings { "", 115200, 8, Parity::Odd, StopBits::One, FlowControl::Software,
                false, LineEnding::Lf } },
    };
    for (const auto& c : cases) {
        auto back = parse_serial_settings(c.text);
        ASSERT_TRUE(back) << c.text << ": " << back.error().text;
        EXPECT_EQ(*back, c.expected) << c.text;
    }
    // Variant names are lower case here, unlike in the host's own fields, and stop bits are
    // written as the text "1", not as a number.
    EXPECT_EQ(serial_settings_text(defaults),
        R"({"port":"","baud":115200,"data_bits":8,"parity":"none","stop_bits":"1",)"
        R"("flow_control":"none","local_echo":false,"line_ending":"cr"})");
    // The faults are a doubled key, stop bits as a number, data bits one past what a byte holds, a
    // capitalised variant, nine values for eight fields, empty text and an unfinished array. Empty
    // text fails in this parser, although a serial host whose column is empty is still read with
    // default settings.
    const char* bad[] = { R"({"baud":1,"baud":2})", R"({"stop_bits":1})", R"({"data_bits":256})",
        R"({"parity":"None"})", R"(["p",1,8,"none","1","none",false,"cr",0])", "", "[1" };
    for (const char* t : bad)
        EXPECT_FALSE(parse_serial_settings(t)) << t;
}

} // namespace
