#pragma once

#include "tarvo-base/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The records of a `snapshot` reply: what the running instance tells the sibling app
// about the open vault and its tabs. They are the protocol's own records, copied from
// the vault and the windows for each request, not the vault's types.
// Threading: plain values; any thread.
namespace tarvo_link::protocol {

namespace json = tarvo_base::json;

struct Group {
    std::string id;
    std::string name;
    std::string color;
    bool operator==(const Group&) const = default;
};

struct Host {
    std::string id;
    std::string name;
    std::string addr;
    std::string user;
    std::uint16_t port = 22;
    std::optional<std::string> group;
    std::optional<std::string> os_hint;
    bool connected = false;
    std::optional<std::string> key_hint;
    std::vector<std::string> jump;
    bool operator==(const Host&) const = default;
};

enum class ForwardKind { local, remote, dynamic };

struct Forward {
    std::string id;
    std::string label;
    ForwardKind kind = ForwardKind::local;
    std::uint16_t listen_port = 0;
    std::string via_host;
    std::string dest_host;
    std::uint16_t dest_port = 0;
    bool running = false;
    bool starting = false;
    bool operator==(const Forward&) const = default;
};

struct Database {
    std::string id;
    std::string name;
    std::string engine;
    std::string mono;
    std::string color;
    std::string addr;
    std::optional<std::string> group;
    std::vector<std::uint64_t> tabs;
    bool connected = false;
    std::optional<std::int64_t> connected_since_ms;
    std::string user;
    std::string host;
    std::uint16_t port = 0;
    std::string db_name;
    std::optional<std::string> via_host;
    std::string tls;
    bool read_only = false;
    std::string color_name;
    std::string server_version;
    bool operator==(const Database&) const = default;
};

/// A local terminal tab: its folder (bytes as the tab holds them) and its origin.
struct LocalTab {
    std::string cwd;
    std::optional<std::string> from;
    bool operator==(const LocalTab&) const = default;
};

/// Every other tab: SSH terminal, serial console or database tab.
struct SshTab {
    std::optional<std::string> host;
    bool connected = false;
    bool operator==(const SshTab&) const = default;
};

enum class TabKind { local, ssh };

struct Tab {
    std::uint64_t id = 0;
    std::string title;
    std::variant<LocalTab, SshTab> kind;

    TabKind tab_kind() const { return kind.index() == 0 ? TabKind::local : TabKind::ssh; }
    bool operator==(const Tab&) const = default;
};

std::string_view to_string(ForwardKind kind);

template <typename T> using Read = tarvo_base::Result<T, std::string>;

Read<Group> read_group(const json::Value& value);
Read<Host> read_host(const json::Value& value);
Read<Forward> read_forward(const json::Value& value);
Read<Database> read_database(const json::Value& value);
Read<Tab> read_tab(const json::Value& value);

void write_group(std::string& out, const Group& group);
void write_host(std::string& out, const Host& host);
void write_forward(std::string& out, const Forward& forward);
void write_database(std::string& out, const Database& database);
/// Fails with "path contains invalid UTF-8 characters" for a local tab whose folder is
/// not UTF-8.
tarvo_base::Result<void, std::string> write_tab(std::string& out, const Tab& tab);

} // namespace tarvo_link::protocol
