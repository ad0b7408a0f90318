#include "tarvo-core/model/host_rows.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/host_json.hpp"
#include "tarvo-core/model/serial_settings_json.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace tarvo_core::model {

namespace {

    constexpr const char* insert_host_sql
        = "INSERT INTO servers (uuid, name, host, port, username, password, auth_type, "
          "credential_id,"
          " key_id, folder_id, tags, os_hint, theme, chain, proxy_type, proxy_host, proxy_port,"
          " run_on_connect, autostart, agent_forwarding, startup_snippet_id, env, encoding, mosh,"
          " proxy_command, proxy_username, proxy_password, kind, serial, tunnels, mirrors, notes,"
          " updated_at, edited_by, position)"
          " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7,"
          " (SELECT id FROM credentials WHERE uuid = ?8),"
          " (SELECT id FROM ssh_keys WHERE uuid = ?9),"
          " (SELECT id FROM folders WHERE uuid = ?10),"
          " ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20,"
          " (SELECT id FROM commands WHERE uuid = ?21),"
          " ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, '[]', '[]', '', hlc_now(),"
          " (SELECT value FROM sync_meta WHERE key='editor_label'),"
          " COALESCE((SELECT MAX(position) FROM servers WHERE folder_id IS"
          " (SELECT id FROM folders WHERE uuid = ?10)), -1) + 1)";

    constexpr const char* update_host_sql
        = "UPDATE servers SET name=?2, host=?3, port=?4, username=?5, password=?6, auth_type=?7,"
          " credential_id=(SELECT id FROM credentials WHERE uuid = ?8),"
          " key_id=(SELECT id FROM ssh_keys WHERE uuid = ?9),"
          " folder_id=(SELECT id FROM folders WHERE uuid = ?10),"
          " tags=?11, os_hint=?12, theme=?13, chain=?14, proxy_type=?15, proxy_host=?16,"
          " proxy_port=?17, run_on_connect=?18, autostart=?19, agent_forwarding=?20,"
          " startup_snippet_id=(SELECT id FROM commands WHERE uuid = ?21),"
          " env=?22, encoding=?23, mosh=?24, proxy_command=?25, proxy_username=?26,"
          " proxy_password=?27, kind=?28, serial=?29, position=?30 WHERE uuid=?1";

    constexpr const char* list_hosts_sql
        = "SELECT t.uuid, t.name, t.host, t.port, COALESCE(t.username,''), t.password,"
          " COALESCE(t.auth_type,'vault'),"
          " (SELECT uuid FROM credentials WHERE id = t.credential_id),"
          " (SELECT uuid FROM ssh_keys WHERE id = t.key_id),"
          " (SELECT uuid FROM folders WHERE id = t.folder_id),"
          " COALESCE(t.tags,'[]'), t.os_hint, t.theme, COALESCE(t.chain,'[]'),"
          " COALESCE(t.proxy_type,'none'), COALESCE(t.proxy_host,''), t.proxy_port,"
          " COALESCE(t.run_on_connect,''), t.autostart, t.position, t.agent_forwarding,"
          " (SELECT uuid FROM commands WHERE id = t.startup_snippet_id),"
          " COALESCE(t.env,'[]'), COALESCE(t.encoding,'utf8'), t.mosh,"
          " COALESCE(t.proxy_command,''), COALESCE(t.proxy_username,''),"
          " COALESCE(t.proxy_password,''), COALESCE(t.kind,'ssh'), COALESCE(t.serial,'')"
          " FROM servers t";
    constexpr const char* list_order_sql = " ORDER BY t.position, t.id";

    const char* proxy_kind_text(ProxyKind kind)
    {
        switch (kind) {
        case ProxyKind::Socks5:
            return "socks5";
        case ProxyKind::Socks4:
            return "socks4";
        case ProxyKind::Http:
            return "http";
        case ProxyKind::Command:
            return "command";
        }
        return "none";
    }

    std::optional<ProxyKind> proxy_kind_from_text(std::string_view text)
    {
        if (text == "socks5")
            return ProxyKind::Socks5;
        if (text == "socks4")
            return ProxyKind::Socks4;
        if (text == "http")
            return ProxyKind::Http;
        if (text == "command")
            return ProxyKind::Command;
        return std::nullopt;
    }

    // The proxy columns never fail a read: a value of another type reads as empty text.
    std::string lenient_text(const Statement& row, int column)
    {
        return row.column_type(column) == SQLITE_TEXT ? row.column_text(column) : std::string();
    }

    std::vector<EnvVar> env_from_text(std::string_view text)
    {
        auto value = json::parse(text);
        if (!value)
            return {};
        auto env = env_from_json(*value);
        return env ? std::move(*env) : std::vector<EnvVar> {};
    }

    std::string tags_text(const std::vector<std::string>& tags)
    {
        return json::dump(json::Out(tags));
    }

    HostAuth auth_from_columns(const std::string& auth_type,
        const std::optional<std::string>& password, const std::optional<CredentialId>& credential,
        const std::optional<KeyId>& key)
    {
        if (auth_type == "vault" && credential)
            return HostAuth { HostAuth::Password { credential, std::nullopt } };
        if (auth_type == "custom_key")
            return key ? HostAuth { HostAuth::Key { *key } } : HostAuth { HostAuth::None {} };
        if (auth_type == "none")
            return HostAuth { HostAuth::None {} };
        HostAuth::Password p;
        if (password && !password->empty())
            p.inline_ = *password;
        return HostAuth { p };
    }

    Result<std::optional<Proxy>> proxy_from_row(const Statement& row)
    {
        auto kind = proxy_kind_from_text(lenient_text(row, 14));
        if (!kind)
            return std::optional<Proxy> {};
        Proxy p;
        p.kind = *kind;
        p.host = lenient_text(row, 15);
        auto port = port_col(row, 16, 1080);
        p.port = port ? *port : 1080;
        p.command = lenient_text(row, 25);
        p.username = lenient_text(row, 26);
        p.password = lenient_text(row, 27);
        return std::optional<Proxy> { p };
    }

} // namespace

std::array<SqlValue, 29> host_params(const Host& h)
{
    std::array<SqlValue, 29> p;
    p[0] = to_db(h.id);
    p[1] = h.name;
    p[2] = h.addr;
    p[3] = std::int64_t { h.port };
    std::string user(tarvo_base::text::trim(h.user));
    p[4] = user.empty() ? SqlValue {} : SqlValue { user };
    if (const auto* pw = std::get_if<HostAuth::Password>(&h.auth.value)) {
        if (pw->credential) {
            p[6] = std::string("vault");
            p[7] = to_db(*pw->credential);
        } else {
            p[5] = opt_value(pw->inline_);
            p[6] = std::string("custom_pass");
        }
    } else if (const auto* key = std::get_if<HostAuth::Key>(&h.auth.value)) {
        p[6] = std::string("custom_key");
        p[8] = to_db(key->key);
    } else {
        p[6] = std::string("none");
    }
    if (h.group)
        p[9] = to_db(*h.group);
    p[10] = tags_text(h.tags);
    p[11] = opt_value(h.os_hint);
    p[12] = opt_value(h.theme);
    p[13] = json_id_list(h.chain);
    p[14] = std::string(h.proxy ? proxy_kind_text(h.proxy->kind) : "none");
    p[15] = h.proxy ? h.proxy->host : std::string();
    if (h.proxy)
        p[16] = std::int64_t { h.proxy->port };
    p[17] = h.run_on_connect.value_or(std::string());
    p[18] = std::int64_t { h.autostart ? 1 : 0 };
    p[19] = std::int64_t { h.agent_forwarding ? 1 : 0 };
    if (h.startup_snippet)
        p[20] = to_db(*h.startup_snippet);
    p[21] = json::dump(env_to_json(h.env));
    p[22] = std::string(h.encoding == Encoding::Latin1 ? "latin1" : "utf8");
    p[23] = std::int64_t { h.mosh ? 1 : 0 };
    p[24] = h.proxy ? h.proxy->command : std::string();
    p[25] = h.proxy ? h.proxy->username : std::string();
    p[26] = h.proxy ? h.proxy->password : std::string();
    p[27] = std::string(h.serial ? "serial" : "ssh");
    p[28] = h.serial ? serial_settings_text(*h.serial) : std::string();
    return p;
}

Result<Host> host_from_row(const Statement& row)
{
    Host h;
    h.id = TRY(id_col<HostId>(row, 0));
    h.name = TRY(text_col(row, 1));
    h.addr = TRY(text_col(row, 2));
    h.port = TRY(port_col(row, 3, 22));
    h.user = TRY(text_col(row, 4));
    auto password = TRY(opt_text_col(row, 5));
    auto auth_type = TRY(text_col(row, 6));
    auto credential = TRY(opt_id_col<CredentialId>(row, 7));
    auto key = TRY(opt_id_col<KeyId>(row, 8));
    h.auth = auth_from_columns(auth_type, password, credential, key);
    h.group = TRY(opt_id_col<GroupId>(row, 9));
    h.tags = json_strings(TRY(text_col(row, 10)));
    h.os_hint = TRY(opt_text_col(row, 11));
    h.theme = TRY(opt_text_col(row, 12));
    h.chain = json_ids(TRY(text_col(row, 13)));
    TRY(text_col(row, 14));
    h.proxy = TRY(proxy_from_row(row));
    auto run = TRY(text_col(row, 17));
    if (!run.empty())
        h.run_on_connect = std::move(run);
    h.autostart = TRY(flag_col(row, 18));
    h.position = TRY(opt_int_col(row, 19)).value_or(0);
    h.agent_forwarding = TRY(flag_col(row, 20));
    h.startup_snippet = TRY(opt_id_col<SnippetId>(row, 21));
    h.env = env_from_text(TRY(text_col(row, 22)));
    h.encoding = TRY(text_col(row, 23)) == "latin1" ? Encoding::Latin1 : Encoding::Utf8;
    h.mosh = TRY(flag_col(row, 24));
    if (TRY(text_col(row, 28)) == "serial") {
        auto serial = parse_serial_settings(lenient_text(row, 29));
        h.serial = serial ? *serial : SerialSettings {};
    }
    return h;
}

Result<std::vector<Host>> hosts(vault::Vault& vault)
{
    return vault.read([](sqlite3* db) -> Result<std::vector<Host>> {
        auto stmt = TRY(Statement::prepare(db, std::string(list_hosts_sql) + list_order_sql));
        std::vector<Host> out;
        while (TRY(stmt.step()))
            out.push_back(TRY(host_from_row(stmt)));
        return out;
    });
}

Result<std::optional<Host>> host(vault::Vault& vault, const HostId& id)
{
    return vault.read([&](sqlite3* db) -> Result<std::optional<Host>> {
        auto stmt = TRY(Statement::prepare(db, std::string(list_hosts_sql) + " WHERE t.uuid = ?1"));
        TRY(stmt.bind_text(1, to_db(id)));
        if (!TRY(stmt.step()))
            return std::optional<Host> {};
        return std::optional<Host> { TRY(host_from_row(stmt)) };
    });
}

Result<void> insert_host(vault::Vault& vault, const Host& host)
{
    auto params = host_params(host);
    return vault.write([&](sqlite3* db) -> Result<void> {
        TRY(run_statement(db, insert_host_sql, params));
        return {};
    });
}

Result<void> update_host(vault::Vault& vault, const Host& host)
{
    std::vector<SqlValue> params;
    for (auto& p : host_params(host))
        params.push_back(std::move(p));
    params.emplace_back(host.position);
    return vault.write([&](sqlite3* db) -> Result<void> {
        if (TRY(run_statement(db, update_host_sql, params)) == 0)
            return tarvo_base::fail(VaultError::not_found("host", to_db(host.id)));
        return {};
    });
}

Result<void> delete_host(vault::Vault& vault, const HostId& id)
{
    std::string row_text = to_db(id);
    // One savepoint around the chain rewrites and the delete: a failure leaves every row as it
    // was, so no host loses a hop while the deleted host stays.
    auto steps = [&](sqlite3* db) -> Result<void> {
        std::vector<std::pair<std::string, std::string>> naming;
        {
            auto stmt = TRY(Statement::prepare(
                db, "SELECT uuid, chain FROM servers WHERE instr(COALESCE(chain,'[]'), ?1) > 0"));
            TRY(stmt.bind_text(1, "\"" + row_text + "\""));
            while (TRY(stmt.step()))
                naming.emplace_back(TRY(text_col(stmt, 0)), TRY(text_col(stmt, 1)));
        }
        for (const auto& [uuid, chain_text] : naming) {
            auto chain = json_ids(chain_text);
            std::erase(chain, id);
            SqlValue params[] = { json_id_list(chain), uuid };
            TRY(run_statement(db, "UPDATE servers SET chain=?1 WHERE uuid=?2", params));
        }
        SqlValue params[] = { row_text };
        if (TRY(run_statement(db, "DELETE FROM servers WHERE uuid=?1", params)) == 0)
            return tarvo_base::fail(VaultError::not_found("host", row_text));
        return {};
    };
    return vault.write([&](sqlite3* db) -> Result<void> {
        TRY(vault::exec(db, "SAVEPOINT delete_host"));
        auto done = steps(db);
        if (!done) {
            (void)vault::exec(db, "ROLLBACK TO delete_host");
            (void)vault::exec(db, "RELEASE delete_host");
            return done;
        }
        TRY(vault::exec(db, "RELEASE delete_host"));
        return {};
    });
}

Result<std::vector<Group>> groups(vault::Vault& vault)
{
    return vault.read([](sqlite3* db) -> Result<std::vector<Group>> {
        auto stmt = TRY(Statement::prepare(db,
            "SELECT uuid, name, COALESCE(color,''), position FROM folders ORDER BY position, id"));
        std::vector<Group> out;
        while (TRY(stmt.step())) {
            Group g;
            g.id = TRY(id_col<GroupId>(stmt, 0));
            g.name = TRY(text_col(stmt, 1));
            g.color = TRY(text_col(stmt, 2));
            g.position = TRY(int_col(stmt, 3));
            out.push_back(std::move(g));
        }
        return out;
    });
}

Result<void> insert_group(vault::Vault& vault, const Group& group)
{
    SqlValue params[] = { to_db(group.id), group.name, group.color };
    return vault.write([&](sqlite3* db) -> Result<void> {
        TRY(run_statement(db,
            "INSERT INTO folders (uuid, updated_at, edited_by, name, color, position)\n"
            "VALUES (?1, hlc_now(), (SELECT value FROM sync_meta WHERE "
            "key='editor_label'), ?2, ?3, COALESCE((SELECT MAX(position) FROM "
            "folders), -1) + 1)",
            params));
        return {};
    });
}

} // namespace tarvo_core::model
