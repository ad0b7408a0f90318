/*
 * Reads and writes the records carried in a snapshot as JSON objects. Each reader collects the
 * members of one value against a key table and then fetches them by index, returning the first
 * error it meets; each writer puts the same names back in table order through an ObjectWriter.
 * Tabs differ from the rest: their kind decides which members are used, and writing one can fail.
 * The constant tables are all that the functions share.
 */
#include "tarvo-link/records.hpp"

#include "tarvo-base/utf8.hpp"
#include "tarvo-link/detail/fields.hpp"

#include <fmt/format.h>

#include <array>

namespace tarvo_link::protocol {

namespace {

    using detail::FieldReader;

    // The index of a key is what read_group passes to its FieldReader, and the same holds for the
    // tables below: in host_keys "port" is 4, hence def_u16(4, 22) in read_host. A key inserted in
    // the middle moves all later indexes.
    constexpr std::array<std::string_view, 3> group_keys = { "id", "name", "color" };
    constexpr std::array<std::string_view, 10> host_keys = { "id", "name", "addr", "user", "port",
        "group", "os_hint", "connected", "key_hint", "jump" };
    constexpr std::array<std::string_view, 9> forward_keys = { "id", "label", "kind", "listen_port",
        "via_host", "dest_host", "dest_port", "running", "starting" };
    constexpr std::array<std::string_view, 19> database_keys = { "id", "name", "engine", "mono",
        "color", "addr", "group", "tabs", "connected", "connected_since_ms", "user", "host", "port",
        "db_name", "via_host", "tls", "read_only", "color_name", "server_version" };
    // One flat table serves both kinds of tab: cwd and from belong to local tabs, host and
    // connected to ssh tabs.
    constexpr std::array<std::string_view, 7> tab_keys
        = { "id", "title", "kind", "cwd", "from", "host", "connected" };

    void write_list(std::string& out, const std::vector<std::string>& items)
    {
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i)
                out += ',';
            json::write_string(out, items[i]);
        }
        out += ']';
    }

    void write_numbers(std::string& out, const std::vector<std::uint64_t>& items)
    {
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i)
                out += ',';
            out += fmt::format("{}", items[i]);
        }
        out += ']';
    }

    // An absent kind counts as local. The accepted words are those to_string gives, so a written
    // kind reads back as the same value; matching is exact, so "Local" is refused.
    Read<ForwardKind> read_forward_kind(const FieldReader& f, std::size_t i)
    {
        if (!f.present(i))
            return ForwardKind::local;
        auto word = TRY(f.req_text(i));
        if (word == "local")
            return ForwardKind::local;
        if (word == "remote")
            return ForwardKind::remote;
        if (word == "dynamic")
            return ForwardKind::dynamic;
        return tarvo_base::fail(fmt::format(
            "unknown variant `{}`, expected one of `local`, `remote`, `dynamic`", word));
    }

} // namespace

std::string_view to_string(ForwardKind kind)
{
    switch (kind) {
    case ForwardKind::local:
        return "local";
    case ForwardKind::remote:
        return "remote";
    case ForwardKind::dynamic:
        return "dynamic";
    }
    // Reached only for a value outside the three enumerators. With no default label above,
    // compilers can warn when a new enumerator lacks a case.
    return "local";
}

Read<Group> read_group(const json::Value& value)
{
    auto f = TRY(FieldReader::collect(value, "struct Group", group_keys, true));
    Group g;
    g.id = TRY(f.req_text(0));
    g.name = TRY(f.req_text(1));
    g.color = TRY(f.def_text(2));
    return g;
}

Read<Host> read_host(const json::Value& value)
{
    auto f = TRY(FieldReader::collect(value, "struct Host", host_keys, true));
    Host h;
    h.id = TRY(f.req_text(0));
    h.name = TRY(f.req_text(1));
    h.addr = TRY(f.req_text(2));
    h.user = TRY(f.def_text(3));
    // A host without a port gets 22, whereas a database without one gets 0.
    h.port = TRY(f.def_u16(4, 22));
    h.group = TRY(f.opt_text(5));
    h.os_hint = TRY(f.opt_text(6));
    h.connected = TRY(f.def_bool(7));
    h.key_hint = TRY(f.opt_text(8));
    h.jump = TRY(f.def_text_list(9));
    return h;
}

Read<Forward> read_forward(const json::Value& value)
{
    auto f = TRY(FieldReader::collect(value, "struct Forward", forward_keys, true));
    Forward r;
    r.id = TRY(f.req_text(0));
    r.label = TRY(f.req_text(1));
    r.kind = TRY(read_forward_kind(f, 2));
    // The listening port and via_host are required; the destination may be left out, and dest_port
    // is then 0.
    r.listen_port = TRY(f.req_u16(3));
    r.via_host = TRY(f.req_text(4));
    r.dest_host = TRY(f.def_text(5));
    r.dest_port = TRY(f.def_u16(6, 0));
    r.running = TRY(f.def_bool(7));
    r.starting = TRY(f.def_bool(8));
    return r;
}

Read<Database> read_database(const json::Value& value)
{
    auto f = TRY(FieldReader::collect(value, "struct Database", database_keys, true));
    Database d;
    // id and name are required. Further down, the opt_ calls keep an absent member apart from an
    // empty one, as for group and via_host, while the def_ calls fill in a default.
    d.id = TRY(f.req_text(0));
    d.name = TRY(f.req_text(1));
    d.engine = TRY(f.def_text(2));
    d.mono = TRY(f.def_text(3));
    d.color = TRY(f.def_text(4));
    d.addr = TRY(f.def_text(5));
    d.group = TRY(f.opt_text(6));
    d.tabs = TRY(f.u64_list(7, false));
    d.connected = TRY(f.def_bool(8));
    d.connected_since_ms = TRY(f.opt_i64(9));
    d.user = TRY(f.def_text(10));
    d.host = TRY(f.def_text(11));
    d.port = TRY(f.def_u16(12, 0));
    d.db_name = TRY(f.def_text(13));
    d.via_host = TRY(f.opt_text(14));
    d.tls = TRY(f.def_text(15));
    d.read_only = TRY(f.def_bool(16));
    d.color_name = TRY(f.def_text(17));
    d.server_version = TRY(f.def_text(18));
    return d;
}

Read<Tab> read_tab(const json::Value& value)
{
    auto f = TRY(FieldReader::collect(value, "struct Tab", tab_keys, false));
    Tab t;
    const json::Value* id = TRY(f.required(0));
    t.id = TRY(detail::as_unsigned(*id, "u64", UINT64_MAX));
    t.title = TRY(f.req_text(1));
    auto kind = TRY(f.req_text(2));
    // The kind decides which of the remaining keys are read. A local tab must have a cwd; for an
    // ssh tab cwd is not fetched, and its host may be missing.
    if (kind == "local") {
        LocalTab local;
        local.cwd = TRY(f.req_text(3, "path string"));
        local.from = TRY(f.opt_text(4));
        t.kind = std::move(local);
    } else if (kind == "ssh") {
        SshTab ssh;
        ssh.host = TRY(f.opt_text(5));
        ssh.connected = TRY(f.def_bool(6));
        t.kind = std::move(ssh);
    } else {
        return tarvo_base::fail(
            fmt::format("unknown variant `{}`, expected `local` or `ssh`", kind));
    }
    return t;
}

void write_group(std::string& out, const Group& g)
{
    json::ObjectWriter w(out);
    w.text("id", g.id).text("name", g.name).text("color", g.color);
    w.close();
}

void write_host(std::string& out, const Host& h)
{
    json::ObjectWriter w(out);
    w.text("id", h.id)
        .text("name", h.name)
        .text("addr", h.addr)
        .text("user", h.user)
        .unsigned_number("port", h.port)
        .nullable("group", h.group)
        .nullable("os_hint", h.os_hint)
        .boolean("connected", h.connected)
        .nullable("key_hint", h.key_hint);
    // raw returns the string buffer, not the writer, so the chain of calls has to end before the
    // list is appended.
    write_list(w.raw("jump"), h.jump);
    w.close();
}

void write_forward(std::string& out, const Forward& r)
{
    json::ObjectWriter w(out);
    w.text("id", r.id)
        .text("label", r.label)
        .text("kind", to_string(r.kind))
        .unsigned_number("listen_port", r.listen_port)
        .text("via_host", r.via_host)
        .text("dest_host", r.dest_host)
        .unsigned_number("dest_port", r.dest_port)
        .boolean("running", r.running)
        .boolean("starting", r.starting);
    w.close();
}

void write_database(std::string& out, const Database& d)
{
    json::ObjectWriter w(out);
    w.text("id", d.id)
        .text("name", d.name)
        .text("engine", d.engine)
        .text("mono", d.mono)
        .text("color", d.color)
        .text("addr", d.addr)
        .nullable("group", d.group);
    // Written between the two chains to keep tabs at its place in database_keys, after group and
    // before connected.
    write_numbers(w.raw("tabs"), d.tabs);
    w.boolean("connected", d.connected)
        .signed_number("connected_since_ms", d.connected_since_ms)
        .text("user", d.user)
        .text("host", d.host)
        .unsigned_number("port", d.port)
        .text("db_name", d.db_name)
        .nullable("via_host", d.via_host)
        .text("tls", d.tls)
        .boolean("read_only", d.read_only)
        .text("color_name", d.color_name)
        .text("server_version", d.server_version);
    w.close();
}

tarvo_base::Result<void, std::string> write_tab(std::string& out, const Tab& t)
{
    json::ObjectWriter w(out);
    w.unsigned_number("id", t.id).text("title", t.title);
    if (const auto* local = std::get_if<LocalTab>(&t.kind)) {
        // The check comes after id and title have been appended, so on failure out is left with an
        // unfinished object. The caller has to discard the whole buffer, as write_reply does by
        // returning the error.
        if (!tarvo_base::utf8::is_valid(local->cwd))
            return tarvo_base::fail(std::string("path contains invalid UTF-8 characters"));
        w.text("kind", "local").text("cwd", local->cwd).nullable("from", local->from);
    } else {
        // std::get throws if the variant does not hold an SshTab, so a third kind of tab needs its
        // own branch before this one.
        const auto& ssh = std::get<SshTab>(t.kind);
        w.text("kind", "ssh").nullable("host", ssh.host).boolean("connected", ssh.connected);
    }
    w.close();
    return {};
}

} // namespace tarvo_link::protocol
