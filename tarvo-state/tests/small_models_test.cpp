// Display formats, themes and tiles, identities, the group picker, list-picker matching and
// the serial form's defaults.
#include "tarvo-state/activity/activity.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/hosts/groups.hpp"
#include "tarvo-state/hosts/serial.hpp"
#include "tarvo-state/keychain/identities.hpp"
#include "tarvo-state/known_logs/logs.hpp"
#include "tarvo-state/pickers/picker.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace {

namespace model = tarvo_core::model;

// The cases sit on both sides of each unit boundary, because a unit begins exactly at its first
// full second: 59 is still "just now" and 60 is "1m".
TEST(DisplayFormats, ElapsedTimes)
{
    // Lower units are cut, not rounded, so 3599 s stays "59m". 90061 s is 86400 + 3600 + 61, shown
    // as "1d 1h" with the odd minute dropped.
    const std::pair<std::uint64_t, const char*> cases[]
        = { { 0, "just now" }, { 59, "just now" }, { 60, "1m" }, { 3599, "59m" }, { 3600, "1h 0m" },
              { 86399, "23h 59m" }, { 86400, "1d 0h" }, { 90061, "1d 1h" } };
    for (const auto& [s, text] : cases)
        EXPECT_EQ(tarvo_state::activity::format_elapsed(s), text) << s;
}

// The first moment the elapsed text of any start changes: the end of its current minute.
TEST(DisplayFormats, NextChangeOfElapsedTimes)
{
    using namespace std::chrono_literals;
    using tarvo_state::activity::Instant;
    using tarvo_state::activity::next_elapsed_change;
    // A fixed instant keeps the expected values independent of the real clock.
    const Instant now = Instant {} + 1h;
    struct Case {
        std::vector<Instant> starts;
        std::optional<Instant> next;
    };
    // With several starts the earliest change wins, whatever their order. A start 61 s ago changes
    // in 59 s and one 10 s ago in 50 s, so the answer is now + 50s; 125 s ago is 5 s into its
    // minute and would change only in 55 s.
    const Case cases[] = {
        { {}, std::nullopt }, { { now }, now + 60s }, { { now - 59s }, now + 1s },
        { { now - 60s }, now + 60s }, // "1m" just began
        { { now - 61s, now - 10s }, now + 50s }, { { now - 10s, now - 125s }, now + 50s },
        { { now + 5s }, now + 65s }, // a start still ahead
    };
    for (const auto& c : cases) {
        const auto next = next_elapsed_change(c.starts, now);
        EXPECT_EQ(next, c.next) << c.starts.size();
        // The text shown then does differ from the one shown now.
        if (next && c.starts.size() == 1 && c.starts[0] <= now) {
            // Only a lone start that is not after now gets here: with several starts just one text
            // need change, and a start still ahead would give a negative count. For now - 59s the
            // counts are 60 and 59, so "1m" is compared with "just now".
            EXPECT_NE(
                tarvo_state::activity::format_elapsed(
                    std::chrono::duration_cast<std::chrono::seconds>(*next - c.starts[0]).count()),
                tarvo_state::activity::format_elapsed(
                    std::chrono::duration_cast<std::chrono::seconds>(now - c.starts[0]).count()));
        }
    }
}

// The first argument is milliseconds since 1970 in UTC, the second the local offset in seconds.
TEST(DisplayFormats, ShortDatesAndClock)
{
    using tarvo_state::logs::short_date;
    EXPECT_EQ(short_date(0, 0), "Jan 01, 1970");
    // 1709600000 s is 00:53:20 on March 5 in UTC, so any offset below -3200 would already show the
    // day before.
    EXPECT_EQ(short_date(1709600000000, 0), "Mar 05, 2024");
    // An offset of one hour west moves midnight back to 23:00 of the previous day, and with it the
    // year.
    EXPECT_EQ(short_date(0, -3600), "Dec 31, 1969");
    EXPECT_EQ(short_date(-1, 0), "Jan 01, 1970"); // truncated toward zero
    // This is 22:00 on December 30, 9999, the last millisecond accepted. One more gives an empty
    // text instead of a date, so callers have to cope with an empty result.
    EXPECT_EQ(short_date(253402207200000, 0), "Dec 30, 9999");
    EXPECT_EQ(short_date(253402207200001, 0), "");
    // A time too far before 1970 gives an empty text in the same way.
    EXPECT_EQ(short_date(-377705023201001, 0), "");
    auto clock = tarvo_state::activity::clock_now();
    // The clock reads the real time, so only its shape can be checked: five characters with the
    // colon third. The size is asserted first because the index below relies on it.
    ASSERT_EQ(clock.size(), 5u);
    EXPECT_EQ(clock[2], ':');
}

TEST(TerminalThemes, LookupByIdOrName)
{
    using tarvo_state::terminal_themes::theme_by_id;
    // Outer spaces and letter case are ignored, and both the id "nightowl" and the spelled-out
    // "night owl" find the theme. An unknown or empty text falls back to "marro", so a stored id
    // that no longer exists still gives a theme.
    const std::pair<const char*, const char*> cases[]
        = { { " Marro ", "marro" }, { "NIGHTOWL", "nightowl" }, { "night owl", "nightowl" },
              { "ros\u00E9 pine dawn", "rosedawn" }, { "solarized", "marro" }, { "", "marro" },
              { "kanagawa wave", "kanagawa" }, { "aaaaaaaaaaaaaaaa", "marro" } };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(theme_by_id(id).id, expected) << id;
    EXPECT_TRUE(theme_by_id("tide").light);
    // The count is pinned, so adding or removing a theme means changing it here too.
    EXPECT_EQ(tarvo_state::terminal_themes::themes().size(), 12u);
}

TEST(TerminalThemes, OsTiles)
{
    using tarvo_state::terminal_themes::os_tile;
    // The hint is trimmed and lowercased, then has to equal a key as a whole. "ubuntu-22.04"
    // therefore gets the generic tile although it begins with a known key, and so do a missing and
    // a blank hint.
    const std::pair<std::optional<std::string_view>, const char*> cases[]
        = { { "Ubuntu", "ubuntu" }, { " debian ", "debian" }, { "PI", "pi" },
              { "ubuntu-22.04", "generic" }, { "raspbian", "generic" }, { std::nullopt, "generic" },
              { "  ", "generic" }, { "serial", "serial" } };
    for (const auto& [hint, key] : cases)
        EXPECT_EQ(os_tile(hint).key, key);
    EXPECT_EQ(os_tile("serial").badge, "tty");
}

TEST(Identities, LabelsChecksSecretsAndSearch)
{
    using namespace tarvo_state::identities;
    model::SshKey key;
    key.id = model::KeyId::new_v4();
    key.name = "deploy";
    // Only the id, name and public key are set, so the "FIDO2" in the label below has to come from
    // the "sk-" key type at the start of this text.
    key.public_key = "sk-ssh-ed25519@openssh.com AAAA";
    std::vector<model::SshKey> keys { key };
    // A password without a stored value means it is asked for at login; the label tells this apart
    // from a stored one.
    EXPECT_EQ(auth_label({ CredentialSecret::Password {} }, keys), "Asks for a password");
    EXPECT_EQ(auth_label({ CredentialSecret::Password { "x" } }, keys), "Password");
    EXPECT_EQ(auth_label({ CredentialSecret::Key { key.id } }, keys), "FIDO2 key \u00B7 deploy");
    // The identity may outlive its key. An id that is not among the keys gives a label, not an
    // error.
    EXPECT_EQ(auth_label({ CredentialSecret::Key { model::KeyId::new_v4() } }, keys),
        "Key \u00B7 removed");

    // Blank counts as missing for both fields, and no value means that the check passed.
    EXPECT_EQ(check(" ", "u"), "Give the identity a name first.");
    EXPECT_EQ(check("n", " "), "An identity needs a username.");
    EXPECT_EQ(check("n", "u"), std::nullopt);

    // The password is stored exactly as typed, since spaces may belong to it; names, by contrast,
    // are judged without them.
    EXPECT_EQ(secret(AuthChoice::Password, " pw ", std::nullopt).value(),
        (CredentialSecret { CredentialSecret::Password { " pw " } }));
    // An empty field is no error: it gives the password without a value, which is labelled "Asks
    // for a password" above.
    EXPECT_EQ(secret(AuthChoice::Password, "", std::nullopt).value(),
        (CredentialSecret { CredentialSecret::Password {} }));
    EXPECT_EQ(secret(AuthChoice::Key, "", key.id).value(),
        (CredentialSecret { CredentialSecret::Key { key.id } }));
    // The key choices need a picked key, and the error names the kind that was chosen.
    EXPECT_EQ(secret(AuthChoice::FidoKey, "", std::nullopt).error(),
        "Pick a FIDO2 key for this identity.");
    EXPECT_EQ(secret(AuthChoice::TouchIdKey, "", std::nullopt).error(),
        "Pick a Touch ID key for this identity.");

    Credential ops { model::CredentialId::new_v4(), "Ops", "root",
        { CredentialSecret::Key { key.id } } };
    // A query without words filters nothing out.
    EXPECT_TRUE(matches(ops, keys, "  "));
    // Neither the name "Ops" nor the user "root" contains this word; it is found in the auth
    // label, so the keys have to be passed to the search as well.
    EXPECT_TRUE(matches(ops, keys, "FIDO2"));
    // The words may be spread over the fields: "ops" is in the name and "ro" in the user name.
    EXPECT_TRUE(matches(ops, keys, "ops ro"));
    EXPECT_FALSE(matches(ops, keys, "password"));

    model::Host uses;
    uses.auth.value = model::HostAuth::Password { ops.id, std::nullopt };
    model::Host other;
    // This host uses the same key directly, not through the identity, so it must not be listed.
    other.auth.value = model::HostAuth::Key { key.id };
    std::vector<model::Host> hosts { uses, other };
    // The result points into the vector passed in, so it is valid only while that vector lives and
    // does not reallocate.
    EXPECT_EQ(hosts_using(hosts, ops.id), (std::vector<const model::Host*> { &hosts[0] }));
}

TEST(GroupPicker, RowsHighlightAndPicks)
{
    using namespace tarvo_state::groups;
    std::vector<Group> groups { { GroupId::new_v4(), "Prod", "#e0b552", 0 },
        { GroupId::new_v4(), "Group A", "#4b9fd5", 1 } };
    // One host is in Prod, one in a deleted group and one in none, which makes the no-group count
    // 2.
    std::vector<model::Host> hosts(3);
    hosts[0].group = groups[0].id;
    hosts[1].group = GroupId::new_v4(); // a deleted group counts as none

    // Turns the rows into one letter each, N for no group, G for a group and C for the offer to
    // create one, so a single comparison covers both kind and order.
    auto kinds = [](const std::vector<PickerRow>& rows) {
        std::string out;
        for (const auto& r : rows)
            out += std::holds_alternative<PickerRow::NoGroup>(r.value) ? 'N'
                : std::holds_alternative<PickerRow::GroupRow>(r.value) ? 'G'
                                                                       : 'C';
        return out;
    };
    auto all = picker_rows(groups, hosts, "");
    EXPECT_EQ(kinds(all), "NGG");
    EXPECT_EQ(std::get<PickerRow::NoGroup>(all[0].value).count, 2u);
    EXPECT_EQ(std::get<PickerRow::GroupRow>(all[1].value).count, 1u);
    // The no-group row is filtered like the others: it stays for "gro" and goes for "PROD". "gro"
    // is no group's full name, so the offer to create it comes last.
    EXPECT_EQ(kinds(picker_rows(groups, hosts, "gro")), "NGC");
    // A filter that equals a group's name, apart from case and outer spaces, gives no create row,
    // so the picker does not offer a second "Prod".
    EXPECT_EQ(kinds(picker_rows(groups, hosts, " PROD ")), "G");
    auto partial = picker_rows(groups, hosts, "Pro");
    EXPECT_EQ(kinds(partial), "GC");
    EXPECT_EQ(partial[1].pick(), (GroupPick { GroupPick::New { "Pro" } }));
    // Picking no group is an existing choice with an empty id, distinct from a new group.
    EXPECT_EQ(all[0].pick(), (GroupPick { GroupPick::Existing { std::nullopt } }));
    EXPECT_EQ(all[1].pick(), (GroupPick { GroupPick::Existing { groups[0].id } }));

    auto gro = picker_rows(groups, hosts, "gro");
    // While a filter is typed and no row is chosen, the highlight passes over the no-group row at
    // 0 and lands on "Group A" at 1.
    EXPECT_EQ(highlighted_row(gro, std::nullopt, "gro"), 1u);
    EXPECT_EQ(highlighted_row(all, std::nullopt, ""), std::nullopt);
    // A chosen index past the end, here 7 of three rows, is dropped, as can happen when the filter
    // shortens the list.
    EXPECT_EQ(highlighted_row(all, 7, ""), std::nullopt);
    EXPECT_EQ(highlighted_row(all, 2, ""), 2u);

    auto g = new_group(groups, "  New one ");
    EXPECT_EQ(g.name, "New one");
    // The groups above hold positions 0 and 1, so the new one goes after them.
    EXPECT_EQ(g.position, 2);
    EXPECT_EQ(g.color, "#5fd0a0");
}

// Opening upward takes two conditions: top + 36 + height passes the viewport, and bottom - 36 -
// height stays on screen. Zoom scales the 36 and the height but not the field's own edges: at 200%
// 400 + 2 * 210 is 820, past 800, while 430 - 420 leaves 10 above.
TEST(ListPicker, ThePopoverOpensUpwardOnlyWhereItPassesTheBottomAndFitsAbove)
{
    using tarvo_state::picker::opens_upward;
    struct Case {
        float top, bottom, viewport;
        std::size_t rows;
        float zoom;
        bool upward;
        const char* why;
    };
    // A popover of 110 + 32 per row (236 at most): 174 with two rows, 346 with eight or more.
    const Case cases[] = {
        { 100, 130, 800, 2, 1, false, "room below" },
        { 600, 630, 800, 2, 1, true, "600 + 36 + 174 passes 800; 630 - 36 - 174 fits" },
        { 590, 620, 800, 2, 1, false, "ends at exactly 800" },
        { 640, 670, 800, 0, 1, true, "no rows are drawn as one" },
        { 200, 230, 500, 20, 1, false, "passes the bottom but does not fit above either" },
        { 500, 530, 800, 20, 1, true, "the rows stop growing at 236" },
        { 400, 430, 800, 2, 1, false, "room below at 100%" },
        { 400, 430, 800, 2, 2, true, "at 200% the same field has none" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(opens_upward(c.top, c.bottom, c.viewport, c.rows, c.zoom), c.upward) << c.why;
}

// The query is split at spaces and each word has to occur in some field, ignoring case and order.
// "ed rsa" fails because "rsa" is nowhere, though "ed" is found; a blank query has no word that
// could fail.
TEST(ListPicker, EveryWordMustMatch)
{
    using tarvo_state::picker::matches;
    EXPECT_TRUE(matches("ed 25519", { "deploy", "Ed25519" }));
    EXPECT_TRUE(matches("25519 DEP", { "deploy", "Ed25519" }));
    EXPECT_FALSE(matches("ed rsa", { "deploy", "Ed25519" }));
    EXPECT_TRUE(matches("   ", { "x" }));
    EXPECT_TRUE(matches("y x", { "x", "y" })); // across fields
}

TEST(ListPicker, TheCountIsOfTheThingsOfferedAndTheChosenRowIsFound)
{
    using namespace tarvo_state::picker;
    using Kind = Choice::Kind;
    // The number is 0 in every row, as counting looks at the kind and the current row at the flag.
    auto row = [](Kind kind, bool current) {
        PickerRow r;
        r.choice = Choice::numbered(kind, 0);
        r.current = current;
        return r;
    };
    // The key picker with one key: "No key" stands for no key and is not counted.
    const std::vector<PickerRow> one_key = { row(Kind::None, true), row(Kind::Key, false) };
    EXPECT_EQ(item_count(one_key), 1u);
    EXPECT_EQ(count_line(item_count(one_key), item_count(one_key), "keys", ""), "1 key");
    // The index runs over all rows, so the uncounted "No key" can still be the current one, here
    // at 0.
    EXPECT_EQ(current_row(one_key), 0u);
    // A typed serial path is no port of the list either.
    EXPECT_EQ(item_count({ row(Kind::Port, false), row(Kind::TypedPath, false) }), 1u);
    EXPECT_EQ(current_row({ row(Kind::Host, false), row(Kind::Host, true) }), 1u);
    EXPECT_EQ(current_row({ row(Kind::Host, false) }), std::nullopt);
    EXPECT_EQ(item_count({}), 0u);
}

TEST(SerialForm, NamesAndBaudRates)
{
    using namespace tarvo_state::serial;
    // The name is what follows the last slash or backslash, without a leading "cu.". If nothing is
    // left, as for "/dev/" or "cu.", it is "Serial".
    const std::pair<const char*, const char*> names[] = { { "/dev/ttyUSB0", "ttyUSB0" },
        { "/dev/cu.usbserial-1410", "usbserial-1410" }, { "/dev/", "Serial" }, { "COM3", "COM3" },
        { "C:\\ports\\cu.x", "x" }, { "cu.", "Serial" } };
    for (const auto& [path, name] : names)
        EXPECT_EQ(default_name(path), name);
    // The filter is matched from the start of the rate: "9" finds 9600 and 921600 but not 19200.
    EXPECT_EQ(baud_choices("9"), (std::vector<std::uint32_t> { 9600, 921600 }));
    EXPECT_EQ(baud_choices(" 1 "), (std::vector<std::uint32_t> { 1200, 19200, 115200 }));
    EXPECT_EQ(baud_choices("5"), (std::vector<std::uint32_t> { 57600 }));
    EXPECT_EQ(baud_choices("").size(), 12u);
}

TEST(SerialForm, SpeedRowsAddATypedRateInRange)
{
    using namespace tarvo_state::serial;
    // A typed number joins the listed rates if it is in range and not among them already, so
    // "115200" appears once. 4294967296 is 2^32 and must be refused rather than wrap to 0 in 32
    // bits.
    const std::pair<const char*, std::vector<std::uint32_t>> cases[] = {
        { "9", { 9600, 921600 } }, // 9 alone is below 50
        { "1", { 1200, 19200, 115200 } },
        { "115200", { 115200 } },
        { "250000", { 250000 } },
        { "5000000", {} },
        { "+9600", { 9600 } },
        { " 50 ", { 50 } },
        { "4294967296", {} },
        { "96x", {} },
        { "",
            { 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600 } },
    };
    for (const auto& [filter, want] : cases) {
        std::vector<std::uint32_t> got;
        for (const auto& row : baud_rows(9600, filter)) {
            EXPECT_EQ(row.choice.kind, tarvo_state::picker::Choice::Kind::Baud);
            EXPECT_EQ(row.label, std::to_string(row.choice.number));
            // The rate passed first marks its row as current, and no other row.
            EXPECT_EQ(row.current, row.choice.number == 9600) << filter;
            got.push_back(row.choice.number);
        }
        EXPECT_EQ(got, want) << filter;
    }
}

TEST(SerialForm, PortRowsOfferTheTypedPath)
{
    using namespace tarvo_state::serial;
    using Kind = tarvo_state::picker::Choice::Kind;
    const std::vector<tarvo_core::serial::PortInfo> ports { { "/dev/ttyS0", "Built in" },
        { "/dev/ttyUSB0", "FT232R USB UART \u00b7 0403:6001" } };

    // The second argument is the port now set, the third the filter.
    auto rows = port_rows(ports, "/dev/ttyUSB0", "/dev/ttyUSB");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "/dev/ttyUSB0");
    EXPECT_EQ(rows[0].choice.kind, Kind::Port);
    // The number is the index in the list of ports, not in the filtered rows: this is row 0 but
    // port 1.
    EXPECT_EQ(rows[0].choice.number, 1u);
    EXPECT_TRUE(rows[0].current);
    // The filter is only the beginning of a listed path, so using it as typed is still offered.
    EXPECT_EQ(rows[1].label, "Use /dev/ttyUSB");
    EXPECT_EQ(rows[1].choice.kind, Kind::TypedPath);

    // A filter equal to a listed path (even one another word would hide) adds no Use row.
    EXPECT_EQ(port_rows(ports, "", " /dev/ttyS0 ").size(), 1u);
    // The description is matched too; empty descriptions give no detail.
    rows = port_rows({ { "/dev/ttyS4", "" }, { "/dev/ttyACM0", "Pico" } }, "", "pico");
    // One row is the port found by its description, the other the offer to use "pico" as a path.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].detail, "Pico");
    EXPECT_EQ(port_rows({ { "/dev/ttyS4", "" } }, "", "")[0].detail, std::nullopt);
    // A blank filter keeps both ports and offers no path.
    EXPECT_EQ(port_rows(ports, "", "   ").size(), 2u);
}

TEST(SerialForm, PortHintAndFramingSummary)
{
    using namespace tarvo_state::serial;
    const std::vector<tarvo_core::serial::PortInfo> three { { "/dev/ttyS0", "" },
        { "/dev/ttyS1", "" }, { "/dev/ttyUSB0", "" } };
    const std::vector<tarvo_core::serial::PortInfo> usb { { "/dev/ttyUSB0",
        "FT232R USB UART \u00b7 0403:6001" } };
    const std::vector<tarvo_core::serial::PortInfo> none;
    struct Case {
        bool scanning;
        std::optional<std::string> error;
        const char* port;
        // Held by reference, so the vectors above have to outlive the table.
        const std::vector<tarvo_core::serial::PortInfo>& ports;
        std::string want;
    };
    // The first matching state wins: scanning, then an error, then an empty list, then the chosen
    // port. The first case also has an error and a listed port, yet shows only the scan. A listed
    // port without a description falls back to the count.
    const Case cases[] = {
        { true, "gone", "/dev/ttyUSB0", usb, "Looking for ports\u2026" },
        { false, "Could not list serial ports: x", "/dev/ttyUSB0", usb,
            "Could not list serial ports: x" },
        { false, std::nullopt, "/dev/ttyUSB0", usb, "FT232R USB UART \u00b7 0403:6001" },
        { false, std::nullopt, "/dev/ttyUSB0", three, "3 ports found." },
        { false, std::nullopt, "/dev/ttyUSB9", three, "Not connected right now." },
        { false, std::nullopt, "/dev/ttyUSB9", none,
            "No serial ports found. Plug the adapter in and refresh, or type its path." },
        { false, std::nullopt, "", none,
            "No serial ports found. Plug the adapter in and refresh, or type its path." },
        { false, std::nullopt, "", three, "3 ports found." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(port_hint(c.scanning, c.error, c.port, c.ports), c.want) << c.port;
    const std::vector<tarvo_core::serial::PortInfo> one { { "/dev/ttyUSB0", "" } };
    EXPECT_EQ(port_hint(false, std::nullopt, "/dev/ttyUSB0", one), "1 port found.");

    model::SerialSettings s;
    // Default settings read as data bits, the parity's initial and stop bits.
    EXPECT_EQ(framing_summary(s), "8N1");
    s.data_bits = 7;
    s.parity = model::Parity::Even;
    s.stop_bits = model::StopBits::Two;
    EXPECT_EQ(framing_summary(s), "7E2");
    s.parity = model::Parity::Odd;
    EXPECT_EQ(framing_summary(s), "7O2");
}

TEST(SerialForm, ProfileHosts)
{
    using namespace tarvo_state::serial;
    namespace model = tarvo_core::model;
    model::SerialSettings settings;
    settings.port = "  /dev/ttyUSB0 ";
    settings.baud = 115200;
    const auto group = model::GroupId::new_v4();

    // Without a stored host a new one is made. The blank name is replaced by the one derived from
    // the port, and the port is trimmed in both places that hold it.
    auto made = profile_host(nullptr, "  ", group, settings);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "ttyUSB0");
    EXPECT_EQ(made->addr, "/dev/ttyUSB0");
    EXPECT_EQ(made->port, 0);
    EXPECT_EQ(made->group, group);
    ASSERT_TRUE(made->serial);
    EXPECT_EQ(made->serial->port, "/dev/ttyUSB0");
    EXPECT_EQ(made->serial->baud, 115200u);
    EXPECT_NE(made->id, model::HostId {});

    // An edit keeps the stored host's id and the rest of it.
    model::Host existing = *made;
    existing.user = "kept";
    existing.tags = { "lab" };
    auto edited = profile_host(&existing, " Bench ", std::nullopt, settings);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->id, existing.id);
    EXPECT_EQ(edited->name, "Bench");
    EXPECT_EQ(edited->user, "kept");
    EXPECT_EQ(edited->tags, std::vector<std::string> { "lab" });
    // Unlike the user and tags, the group comes from the form, so passing none takes the host out
    // of its group.
    EXPECT_EQ(edited->group, std::nullopt);

    // A blank port gives no host at all, even when editing one that is stored.
    settings.port = " \t";
    EXPECT_EQ(profile_host(&existing, "Bench", group, settings), std::nullopt);

    // The trimmed typed name comes first, then the name derived from the port, then "Serial".
    const std::tuple<const char*, const char*, const char*> titles[]
        = { { "", "/dev/ttyS1", "ttyS1" }, { " Console ", "/dev/ttyS1", "Console" },
              { "", "", "Serial" } };
    for (const auto& [typed, port, want] : titles)
        EXPECT_EQ(title(typed, port), want);
}

} // namespace
