/*
 * Converts the link's database records between parsed JSON and plain structs. A reader first has
 * FieldReader sort the members into numbered slots, then takes each slot by its index in a key
 * table, and the first failure leaves through TRY with its text. A connection is read from an
 * object only, with its values checked in the order they arrive, while the two reply records also
 * accept an array read by position. The writers emit the same keys, a connection as a whole object
 * and a reply into the caller's writer.
 */
#include "tarvo-link/db.hpp"

#include "tarvo-link/detail/fields.hpp"

#include <array>

namespace tarvo_link::db {

namespace {

    // The index of a key is the slot number used in read_connection: "port" stands at 6 and is
    // read by def_u16(6, 0). A key that is added or moved changes connection_checks and those
    // calls as well.
    constexpr std::array<std::string_view, 14> connection_keys
        = { "engine", "name", "group", "new_group", "color", "host", "port", "user", "password",
              "database", "tls", "via_host", "read_only", "file" };
    constexpr std::array<std::string_view, 1> added_keys = { "id" };
    constexpr std::array<std::string_view, 4> tested_keys
        = { "ok", "message", "elapsed_ms", "server_version" };

    using detail::check_bool;
    using detail::check_opt_text;
    using detail::check_text;
    using detail::check_u16;
    // Entry i checks the value of connection_keys[i]. The plain text check refuses null, so
    // "color": null fails although an absent "color" reads as empty.
    constexpr std::array<detail::Check, 14> connection_checks = { check_text, check_text,
        check_opt_text, check_opt_text, check_text, check_text, check_u16, check_text, check_text,
        check_text, check_text, check_opt_text, check_bool, check_text };

} // namespace

tarvo_base::Result<NewConnection, std::string> read_connection(const json::Value& value)
{
    auto f = TRY(detail::FieldReader::collect(
        value, "struct NewConnection", connection_keys, connection_checks));
    NewConnection c;
    c.engine = TRY(f.req_text(0));
    c.name = TRY(f.req_text(1));
    c.group = TRY(f.opt_text(2));
    c.new_group = TRY(f.opt_text(3));
    c.color = TRY(f.def_text(4));
    c.host = TRY(f.def_text(5));
    c.port = TRY(f.def_u16(6, 0));
    c.user = TRY(f.def_text(7));
    c.password = TRY(f.def_text(8));
    c.database = TRY(f.def_text(9));
    c.tls = TRY(f.def_text(10));
    c.via_host = TRY(f.opt_text(11));
    c.read_only = TRY(f.def_bool(12));
    c.file = TRY(f.def_text(13));
    return c;
}

void write_connection(std::string& out, const NewConnection& c)
{
    json::ObjectWriter w(out);
    w.text("engine", c.engine)
        .text("name", c.name)
        .nullable("group", c.group)
        .nullable("new_group", c.new_group)
        .text("color", c.color)
        .text("host", c.host)
        .unsigned_number("port", c.port)
        .text("user", c.user)
        .text("password", c.password)
        .text("database", c.database)
        .text("tls", c.tls)
        .nullable("via_host", c.via_host)
        .boolean("read_only", c.read_only)
        .text("file", c.file);
    w.close();
}

tarvo_base::Result<DbAdded, std::string> read_db_added(const json::Value& value)
{
    auto f = TRY(detail::FieldReader::collect(value, "struct DbAdded", added_keys, true));
    return DbAdded { TRY(f.req_text(0)) };
}

tarvo_base::Result<DbTested, std::string> read_db_tested(const json::Value& value)
{
    auto f = TRY(detail::FieldReader::collect(value, "struct DbTested", tested_keys, true));
    DbTested t;
    // Only "ok" has to be there; a reply of just that member gives empty texts and an elapsed time
    // of 0.
    t.ok = TRY(f.req_bool(0));
    t.message = TRY(f.def_text(1));
    t.elapsed_ms = TRY(f.def_u64(2));
    t.server_version = TRY(f.def_text(3));
    return t;
}

void write_db_added(json::ObjectWriter& writer, const DbAdded& added)
{
    writer.text("id", added.id);
}

void write_db_tested(json::ObjectWriter& writer, const DbTested& t)
{
    writer.boolean("ok", t.ok)
        .text("message", t.message)
        .unsigned_number("elapsed_ms", t.elapsed_ms)
        .text("server_version", t.server_version);
}

} // namespace tarvo_link::db
