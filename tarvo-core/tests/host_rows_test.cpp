/*
 * Checks how hosts and groups are written to, read from and deleted in a vault file. Most tests
 * write through the model, sometimes damage or inspect the row with plain SQL, and then read the
 * list back, so both the stored text and the returned value are pinned. Reading has two outcomes
 * for odd data: some columns fall back to a default, while others make the whole list fail. The
 * tests of failing writes compare the bytes of the file before and after, to show that nothing was
 * saved.
 */
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/tests/model_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace tarvo_core::model;
using model_test::VaultRows;

// Builds a host in memory without storing it; the address follows from the name, so "full" gets
// "full.example". Other fields keep their defaults until a test sets them.
Host make_host(const std::string& name)
{
    Host h;
    h.id = HostId::new_v4();
    h.name = name;
    h.addr = name + ".example";
    return h;
}

class HostRows : public VaultRows {
protected:
    // For tests that keep a single row in the table. An empty list is reported as a failure and a
    // default host is returned, because front() on an empty vector is undefined.
    Host only_host()
    {
        auto list = hosts(vault());
        EXPECT_TRUE(list) << list.error().message();
        EXPECT_EQ(list->size(), 1u);
        return list->empty() ? Host {} : list->front();
    }
    // Adds a credential by plain SQL and returns its id in the text form the uuid column holds,
    // which a caller can parse back into a CredentialId.
    std::string credential_row()
    {
        auto id = CredentialId::new_v4();
        sql("INSERT INTO credentials (uuid, name) VALUES ('" + to_db(id) + "', 'c')");
        return to_db(id);
    }
};

TEST_F(HostRows, FullHostRoundTrips)
{
    // The group and the snippet get rows before the host names them. The chain hops below get none
    // and still come back, because a chain is kept as a JSON list of ids in the host's own row.
    Group g { GroupId::new_v4(), "G", "#112233", 0 };
    ASSERT_TRUE(insert_group(vault(), g));
    auto snippet = SnippetId::new_v4();
    sql("INSERT INTO commands (uuid, title, content) VALUES ('" + to_db(snippet) + "', 's', 'x')");

    Host h = make_host("full");
    h.port = 2200;
    h.user = "admin";
    h.auth = HostAuth { HostAuth::Password { std::nullopt, "pw" } };
    h.group = g.id;
    h.tags = { "a", "b \"q\"" };
    // Set but empty, which is not the same as unset; the comparison after reading tells the two
    // apart.
    h.os_hint = "";
    h.theme = "nord";
    h.chain = { HostId::new_v4(), HostId::new_v4() };
    h.proxy = Proxy { ProxyKind::Socks4, "px", 1081, "cmd", "pu", "pp" };
    h.run_on_connect = "top";
    h.agent_forwarding = true;
    h.startup_snippet = snippet;
    h.env = { { "A", "1" }, { "B", "" } };
    h.encoding = Encoding::Latin1;
    h.mosh = true;
    h.autostart = true;
    h.serial = SerialSettings { "/dev/ttyACM0", 57600, 7, Parity::Odd, StopBits::Two,
        FlowControl::Software, true, LineEnding::Lf };
    ASSERT_TRUE(insert_host(vault(), h));
    // The position was left at its default of 0, which is also the number an insert gives to the
    // first host of a group, so the whole host can be compared.
    EXPECT_EQ(only_host(), h);
    EXPECT_EQ(query("SELECT tags FROM servers"), R"(["a","b \"q\""])");
    EXPECT_EQ(
        query("SELECT env FROM servers"), R"([{"name":"A","value":"1"},{"name":"B","value":""}])");
    EXPECT_EQ(query("SELECT chain FROM servers"), json_id_list(h.chain));

    // Updating writes every field, the position included.
    h.name = "renamed";
    h.position = 9;
    h.serial.reset();
    h.proxy.reset();
    h.group.reset();
    ASSERT_TRUE(update_host(vault(), h));
    EXPECT_EQ(only_host(), h);
    // In SQL, joining text with NULL gives NULL, so this exact result also shows that the cleared
    // proxy host and serial columns hold empty text and not NULL. The pieces are none, empty, ssh
    // and empty.
    EXPECT_EQ(query("SELECT proxy_type || '|' || proxy_host || '|' || kind || '|' || serial "
                    "FROM servers"),
        "none||ssh|");
}

TEST_F(HostRows, AuthenticationForms)
{
    auto cred_text = credential_row();
    CredentialId cred { *Uuid::parse(cred_text) };
    auto key = KeyId::new_v4();
    sql("INSERT INTO ssh_keys (uuid, name) VALUES ('" + to_db(key) + "', 'k')");
    // Written and read forms differ where the row cannot keep everything. A credential wins over
    // an inline password, which is dropped; an empty inline password reads back as none; and a key
    // id without a stored key reads back as no authentication, although auth_type still says
    // custom_key.
    struct Case {
        HostAuth written;
        HostAuth read;
        const char* auth_type;
    } cases[] = {
        { HostAuth { HostAuth::Password { cred, "ignored" } },
            HostAuth { HostAuth::Password { cred, {} } }, "vault" },
        { HostAuth { HostAuth::Password { {}, "pw" } },
            HostAuth { HostAuth::Password { {}, "pw" } }, "custom_pass" },
        { HostAuth { HostAuth::Password { {}, "" } }, HostAuth { HostAuth::Password {} },
            "custom_pass" },
        { HostAuth { HostAuth::Password {} }, HostAuth { HostAuth::Password {} }, "custom_pass" },
        { HostAuth { HostAuth::Key { key } }, HostAuth { HostAuth::Key { key } }, "custom_key" },
        { HostAuth { HostAuth::Key { KeyId::new_v4() } }, HostAuth { HostAuth::None {} },
            "custom_key" },
        { HostAuth { HostAuth::None {} }, HostAuth { HostAuth::None {} }, "none" },
    };
    for (const auto& c : cases) {
        // Leaves one row per case, which only_host and the unordered auth_type query rely on.
        sql("DELETE FROM servers");
        Host h = make_host("h");
        h.auth = c.written;
        ASSERT_TRUE(insert_host(vault(), h));
        EXPECT_EQ(query("SELECT auth_type FROM servers"), c.auth_type);
        EXPECT_EQ(only_host().auth, c.read) << c.auth_type;
    }
    // Only the row of the last case is left, the one without authentication, so its password
    // column must be NULL.
    EXPECT_EQ(query("SELECT password FROM servers"), "<null>");
}

TEST_F(HostRows, UserIsTrimmedAndBlankUserIsNull)
{
    Host h = make_host(" spaced ");
    h.addr = " addr ";
    // The blanks include a no-break space and an ideographic space, so trimming has to know more
    // than ASCII blanks. Name and address are given blanks too and must keep them.
    h.user = "\u00a0 alice \t\u3000";
    ASSERT_TRUE(insert_host(vault(), h));
    Host blank = make_host("b");
    blank.user = "   ";
    ASSERT_TRUE(insert_host(vault(), blank));
    auto list = hosts(vault());
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0].user, "alice");
    EXPECT_EQ((*list)[0].name, " spaced ");
    EXPECT_EQ((*list)[0].addr, " addr ");
    EXPECT_EQ((*list)[1].user, "");
    // A user of blanks only is stored as NULL, yet the reader returns it as empty text, so callers
    // see no difference between the two.
    EXPECT_EQ(query("SELECT COUNT(*) FROM servers WHERE username IS NULL"), "1");
}

TEST_F(HostRows, InsertPositionsCountPerGroup)
{
    Group a { GroupId::new_v4(), "A", "", 0 };
    ASSERT_TRUE(insert_group(vault(), a));
    std::vector<std::pair<std::string, bool>> order
        = { { "a1", true }, { "x1", false }, { "a2", true }, { "x2", false }, { "a3", true } };
    for (const auto& [name, in_a] : order) {
        Host h = make_host(name);
        // Insert ignores the position it is given and assigns the next one in the host's group.
        // Hosts without a group share a count of their own, so a1, x1, a2, x2, a3 get 0, 0, 1, 1,
        // 2.
        h.position = 42;
        if (in_a)
            h.group = a.id;
        ASSERT_TRUE(insert_host(vault(), h));
    }
    // The inner query fixes the row order before the names are joined, since group_concat alone
    // promises none.
    EXPECT_EQ(query("SELECT group_concat(name || '=' || position, ',') FROM "
                    "(SELECT name, position FROM servers ORDER BY id)"),
        "a1=0,x1=0,a2=1,x2=1,a3=2");
    auto list = hosts(vault());
    ASSERT_TRUE(list);
    std::string names;
    for (const auto& h : *list)
        names += h.name + " ";
    // Sorting by position and then by insertion gives the same sequence as insertion alone here,
    // as the positions never fall from one insert to the next.
    EXPECT_EQ(names, "a1 x1 a2 x2 a3 ");
}

// Rows as older builds or other writers left them; each case edits the one stored row.
TEST_F(HostRows, LenientColumnsDegrade)
{
    auto cred = credential_row();
    // The first member is the body of an SQL SET clause, the second inspects the host read back
    // from the row it changed.
    struct Case {
        std::string set;
        std::function<void(const Host&)> check;
    } cases[] = {
        { "proxy_type='SOCKS5', proxy_host='p', proxy_port=1",
            [](const Host& h) { EXPECT_FALSE(h.proxy); } },
        { "proxy_type='http', proxy_port=NULL",
            [](const Host& h) {
                // A fatal assertion leaves only the function it stands in, here the lambda, so the
                // loop goes on with the next case.
                ASSERT_TRUE(h.proxy);
                EXPECT_EQ(h.proxy->port, 1080);
            } },
        { "proxy_type='socks5', proxy_port=-1, proxy_host=X'41'",
            [](const Host& h) {
                ASSERT_TRUE(h.proxy);
                // A port that is NULL, negative or a word becomes 1080 and does not cost the host
                // its proxy. Only an unknown proxy type does that, and the type is matched by
                // case, so SOCKS5 counts as unknown.
                EXPECT_EQ(h.proxy->port, 1080);
                // A blob as the proxy host reads as empty text, whereas a blob in the username,
                // password or tags column fails the list.
                EXPECT_EQ(h.proxy->host, "");
            } },
        { "proxy_type='socks4', proxy_port='x'",
            [](const Host& h) {
                ASSERT_TRUE(h.proxy);
                EXPECT_EQ(h.proxy->port, 1080);
            } },
        { "port=70000", [](const Host& h) { EXPECT_EQ(h.port, 22); } },
        { "kind='ssh', serial='{\"port\":\"/dev/x\"}'",
            [](const Host& h) { EXPECT_FALSE(h.serial); } },
        { "kind='serial', serial=''",
            [](const Host& h) { EXPECT_EQ(h.serial, SerialSettings {}); } },
        { "kind='serial', serial='{\"baud\":9600,\"baud\":1}'",
            [](const Host& h) { EXPECT_EQ(h.serial, SerialSettings {}); } },
        { "tags='{\"a\":1}'", [](const Host& h) { EXPECT_TRUE(h.tags.empty()); } },
        { "tags='[1]', chain='[\"x\"]', env='{}'",
            [](const Host& h) {
                // One element of the wrong type empties the whole list; the good elements are not
                // picked out.
                EXPECT_TRUE(h.tags.empty() && h.chain.empty() && h.env.empty());
            } },
        { "env='[{\"name\":\"x\"}]'", [](const Host& h) { EXPECT_TRUE(h.env.empty()); } },
        { "encoding='LATIN1'", [](const Host& h) { EXPECT_EQ(h.encoding, Encoding::Utf8); } },
        { "auth_type=NULL, password='pw', credential_id=NULL",
            [](const Host& h) {
                EXPECT_EQ(h.auth, (HostAuth { HostAuth::Password { {}, "pw" } }));
            } },
        { "auth_type='vault', password='pw', credential_id=(SELECT id FROM credentials)",
            [&](const Host& h) {
                auto p = std::get_if<HostAuth::Password>(&h.auth.value);
                ASSERT_TRUE(p);
                // With both a credential and a password in the row, the credential is reported and
                // the password text is left out.
                EXPECT_TRUE(p->credential);
                EXPECT_FALSE(p->inline_);
            } },
        { "auth_type='custom_key', key_id=NULL",
            [](const Host& h) { EXPECT_EQ(h.auth, HostAuth { HostAuth::None {} }); } },
        { "auth_type='other', password=''",
            [](const Host& h) { EXPECT_EQ(h.auth, HostAuth { HostAuth::Password {} }); } },
        { "run_on_connect='', autostart=0, position=-2, mosh=5, agent_forwarding=0",
            [](const Host& h) {
                EXPECT_FALSE(h.run_on_connect);
                EXPECT_FALSE(h.autostart);
                EXPECT_FALSE(h.agent_forwarding);
                // A negative position is an ordinary value and is kept, and 5 in the mosh column
                // below counts as true.
                EXPECT_EQ(h.position, -2);
                EXPECT_TRUE(h.mosh);
            } },
    };
    for (const auto& c : cases) {
        // The row is made anew for each case, so columns changed by an earlier clause cannot leak
        // into the next one.
        sql("DELETE FROM servers");
        ASSERT_TRUE(insert_host(vault(), make_host("h")));
        sql("UPDATE servers SET " + c.set);
        auto list = hosts(vault());
        ASSERT_TRUE(list) << c.set << ": " << list.error().message();
        ASSERT_EQ(list->size(), 1u);
        // The check functions do not know their clause, so the trace adds it to any failure they
        // report.
        SCOPED_TRACE(c.set);
        c.check(list->front());
    }
}

TEST_F(HostRows, BadRowsFailTheWholeList)
{
    // Each clause spoils one row so that reading must fail rather than fall back. Compare the
    // port: 70000 is a number and reads as 22, but a word in the same column is an error.
    const char* sets[] = {
        // Columns with type affinity keep only values they cannot convert: blobs, reals, words.
        "name=NULL",
        "host=NULL",
        "uuid='nope'",
        "uuid=NULL",
        "port='x'",
        "position='x'",
        "autostart=1.5",
        "username=X'41'",
        "password=X'41'",
        "os_hint=X'41'",
        "tags=X'41'",
        "encoding=X'41'",
        "mosh='yes'",
        "key_id=(SELECT id FROM ssh_keys)",
    };
    // Used by the last clause alone. A host without a key id reads as having no authentication,
    // but one that points at a key whose uuid cannot be parsed fails.
    sql("INSERT INTO ssh_keys (uuid, name) VALUES ('bad-uuid', 'k')");
    for (const char* set : sets) {
        sql("DELETE FROM servers");
        // The intact row shows that the reader does not skip the bad one and return the rest.
        ASSERT_TRUE(insert_host(vault(), make_host("good")));
        ASSERT_TRUE(insert_host(vault(), make_host("bad")));
        sql(std::string("UPDATE servers SET ") + set + " WHERE name='bad'");
        auto list = hosts(vault());
        ASSERT_FALSE(list) << set;
        EXPECT_TRUE(list.error().is<tarvo_core::vault::VaultError::Sqlite>()) << set;
    }
}

TEST_F(HostRows, UpdateAndDeleteOfMissingHostFailAndSaveNothing)
{
    auto before = file_bytes();
    Host ghost = make_host("ghost");
    auto updated = update_host(vault(), ghost);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().message(), "no host with id " + to_db(ghost.id));
    auto deleted = delete_host(vault(), ghost.id);
    ASSERT_FALSE(deleted);
    EXPECT_TRUE(deleted.error().is<tarvo_core::vault::VaultError::NotFound>());
    EXPECT_EQ(file_bytes(), before);

    ASSERT_TRUE(insert_host(vault(), make_host("real")));
    // The counterpart of the comparison above: a write that succeeds does change the bytes, so
    // equal bytes mean that no save took place.
    EXPECT_NE(file_bytes(), before);
}

TEST_F(HostRows, DeleteRewritesChainsAndCascades)
{
    Group g { GroupId::new_v4(), "G", "", 0 };
    ASSERT_TRUE(insert_group(vault(), g));
    Host h = make_host("H");
    h.group = g.id;
    Host other = make_host("O");
    Host j = make_host("J");
    Host k = make_host("K");
    Host m = make_host("M");
    // H appears twice, so removing only its first occurrence would leave J with a hop that no
    // longer exists.
    j.chain = { h.id, other.id, h.id };
    k.chain = { h.id };
    for (Host* x : { &h, &other, &j, &k, &m })
        ASSERT_TRUE(insert_host(vault(), *x));
    // M names H in hyphenated form, which the row-text search does not find.
    sql("UPDATE servers SET chain='[\"" + h.id.uuid.json_text() + "\"]' WHERE name='M'");
    // Plain SQL links these rows to H by its integer row id, not by its uuid. The three kinds of
    // link are treated differently on delete, which the counts below check.
    sql("INSERT INTO forward_rules (uuid, kind, listen_port, via_host_id) VALUES ('"
        + to_db(ForwardId::new_v4()) + "', 'L', 8080, (SELECT id FROM servers WHERE name='H'))");
    sql("INSERT INTO commands (uuid, title) VALUES ('" + to_db(SnippetId::new_v4()) + "', 's')");
    sql("INSERT INTO snippet_targets (snippet_id, host_id) VALUES ((SELECT id FROM commands), "
        "(SELECT id FROM servers WHERE name='H'))");
    sql("INSERT INTO databases (uuid, name, engine, via_server_id) VALUES ('"
        + to_db(DatabaseId::new_v4())
        + "', 'd', 'postgres', (SELECT id FROM servers WHERE name='H'))");

    ASSERT_TRUE(delete_host(vault(), h.id));
    auto list = hosts(vault());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 4u);
    for (const auto& x : *list) {
        if (x.name == "J") {
            EXPECT_EQ(x.chain, std::vector<HostId> { other.id });
        } else if (x.name == "K") {
            EXPECT_TRUE(x.chain.empty());
        } else if (x.name == "M") {
            // M keeps its hop, since its row was never picked for rewriting. The chain reader does
            // accept the hyphenated form, so the id still compares equal to H.
            EXPECT_EQ(x.chain, std::vector<HostId> { h.id });
        }
    }
    EXPECT_EQ(
        query("SELECT chain FROM servers WHERE name='J'"), json_id_list(std::vector { other.id }));
    // Forward rules and snippet targets go with the host. A database stays and only loses its
    // link, and the group stays even though the deleted host was its only member.
    EXPECT_EQ(query("SELECT COUNT(*) FROM forward_rules"), "0");
    EXPECT_EQ(query("SELECT COUNT(*) FROM snippet_targets"), "0");
    EXPECT_EQ(query("SELECT COUNT(*) FROM databases WHERE via_server_id IS NULL"), "1");
    EXPECT_EQ(query("SELECT COUNT(*) FROM folders"), "1");

    // An id that no row has fails, and the chains naming it stay as they were.
    auto phantom = HostId::new_v4();
    // Written in the form that the row-text search does find, so the chain would lose the hop if
    // the edit were kept after the failed delete.
    std::string named = "[\"" + to_db(phantom) + "\",\"" + to_db(other.id) + "\"]";
    sql("UPDATE servers SET chain='" + named + "' WHERE name='K'");
    auto missing = delete_host(vault(), phantom);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<tarvo_core::vault::VaultError::NotFound>());
    EXPECT_EQ(query("SELECT chain FROM servers WHERE name='K'"), named);
}

TEST_F(HostRows, AFailedDeleteLeavesEveryRowAndTheFileAsTheyWere)
{
    Host hop = make_host("hop");
    Host through = make_host("through");
    through.chain = { hop.id };
    ASSERT_TRUE(insert_host(vault(), hop));
    ASSERT_TRUE(insert_host(vault(), through));
    auto before = file_bytes();
    // Makes SQLite refuse the delete from inside the statement. A temporary trigger belongs to the
    // connection and not to the database file, so it does not disturb the byte comparison.
    sql("CREATE TEMP TRIGGER refuse BEFORE DELETE ON servers BEGIN SELECT RAISE(ABORT, "
        "'refused'); END");
    auto deleted = delete_host(vault(), hop.id);
    ASSERT_FALSE(deleted);
    EXPECT_NE(deleted.error().message().find("refused"), std::string::npos);
    // Deleting a host touches two things, the chains naming it and its own row. When the second is
    // refused, the chain must still name the hop.
    EXPECT_EQ(query("SELECT chain FROM servers WHERE name='through'"),
        json_id_list(std::vector { hop.id }));
    EXPECT_EQ(query("SELECT COUNT(*) FROM servers"), "2");
    EXPECT_EQ(file_bytes(), before) << "nothing was saved";
    sql("DROP TRIGGER refuse");
    // Repeats the same call without the trigger; a transaction left open by the failure would get
    // in its way.
    EXPECT_TRUE(delete_host(vault(), hop.id)) << "the savepoint was released";
}

TEST_F(HostRows, GroupsListInInsertOrderWithNextPosition)
{
    // The given positions, 17 and -4, are ignored on insert and replaced by 0 and 1. The names run
    // against the alphabet, so a list sorted by name would fail.
    Group a { GroupId::new_v4(), "Zeta", "#abcdef", 17 };
    Group b { GroupId::new_v4(), "Alpha", "", -4 };
    ASSERT_TRUE(insert_group(vault(), a));
    ASSERT_TRUE(insert_group(vault(), b));
    auto list = groups(vault());
    ASSERT_TRUE(list);
    a.position = 0;
    b.position = 1;
    EXPECT_EQ(*list, (std::vector<Group> { a, b }));
    EXPECT_FALSE(insert_group(vault(), a)); // the same uuid twice

    // A missing colour is tolerated and reads as empty text, but a missing name below fails the
    // whole list.
    sql("UPDATE folders SET color=NULL WHERE name='Zeta'");
    list = groups(vault());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->front().color, "");
    sql("UPDATE folders SET name=NULL WHERE name='Zeta'");
    EXPECT_FALSE(groups(vault()));
}

} // namespace
