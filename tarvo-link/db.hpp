#pragma once

#include "tarvo-base/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

// The database records of the link: a connection as the sibling app describes it, and
// the replies to adding and testing one.
// Threading: plain values; any thread.
namespace tarvo_link::db {

namespace json = tarvo_base::json;

/// A database connection as the sibling app sends it. Texts are taken unchanged; the
/// checks of engine, colour, TLS and group words belong to whoever converts it.
struct NewConnection {
    std::string engine;
    std::string name;
    std::optional<std::string> group;
    std::optional<std::string> new_group;
    std::string color;
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::string database;
    std::string tls;
    std::optional<std::string> via_host;
    bool read_only = false;
    std::string file;

    bool operator==(const NewConnection&) const = default;
};

struct DbAdded {
    std::string id;
    bool operator==(const DbAdded&) const = default;
};

struct DbTested {
    bool ok = false;
    std::string message;
    std::uint64_t elapsed_ms = 0;
    std::string server_version;
    bool operator==(const DbTested&) const = default;
};

/// Reads a `connection` member; refuses what is not an object.
tarvo_base::Result<NewConnection, std::string> read_connection(const json::Value& value);
void write_connection(std::string& out, const NewConnection& connection);

/// Reads the reply records from the members of a reply object (or its positional form).
tarvo_base::Result<DbAdded, std::string> read_db_added(const json::Value& value);
tarvo_base::Result<DbTested, std::string> read_db_tested(const json::Value& value);
void write_db_added(json::ObjectWriter& writer, const DbAdded& added);
void write_db_tested(json::ObjectWriter& writer, const DbTested& tested);

} // namespace tarvo_link::db
