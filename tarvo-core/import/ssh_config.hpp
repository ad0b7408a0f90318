#pragma once

// The hosts of an OpenSSH client configuration: each concrete alias of a "host" block with
// its address, user, port, jump list, proxy command, agent forwarding and variables, and the
// host records made of them with their jump chains linked among one another. Include
// directives are not followed (they are listed for the notice) and "match" blocks are skipped.
// Threading: plain functions over values; any thread.

#include "tarvo-core/import/left_out.hpp"
#include "tarvo-core/model/host.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::import {

struct ImportedHost {
    std::string alias;
    std::string hostname;
    std::string user;
    std::uint16_t port = 22;
    std::optional<std::string> identity_file;
    std::optional<std::string> proxy_jump;
    std::optional<std::string> proxy_command;
    bool forward_agent = false;
    std::vector<model::EnvVar> env;

    friend bool operator==(const ImportedHost&, const ImportedHost&) = default;
};

/// How "sendenv" reads this process's environment: the value of a variable, if set.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
/// The process environment (getenv).
std::optional<std::string> process_env(const std::string& name);

/// What the hosts of one file may cost, in bytes of the texts they carry: every name of a
/// "host" line gets its own copy of the block's values, so a short crafted file could
/// otherwise make gigabytes.
inline constexpr std::size_t MAX_IMPORT_BYTES = 4u << 20;
/// What one host may cost: a host over it is left out by name, and the others still come.
inline constexpr std::size_t MAX_HOST_BYTES = 64u << 10;

/// What a configuration gives: its hosts, and what was not taken, for the notice.
struct SshConfigRead {
    std::vector<ImportedHost> hosts;
    /// Hosts a name or value of which holds a control character (a NUL cuts an address
    /// where it is resolved, so the window would name one host and dial another).
    LeftOut hidden_characters;
    /// Hosts over MAX_HOST_BYTES, or past the file's `max_bytes`.
    LeftOut too_long;
    /// The values of the "include" lines, which are not followed.
    LeftOut includes;
};

/// Every concrete host of the text, in file order. Never fails: lines it cannot use are
/// skipped, and hosts that cannot be taken are left out and listed.
SshConfigRead read_ssh_config_text(std::string_view text, const EnvLookup& env = process_env,
    std::size_t max_bytes = MAX_IMPORT_BYTES);
/// The hosts of `read_ssh_config_text`.
std::vector<ImportedHost> parse_ssh_config_text(std::string_view text,
    const EnvLookup& env = process_env, std::size_t max_bytes = MAX_IMPORT_BYTES);

/// One host record per imported host, in order, each with a new id: the alias as its name,
/// no stored secret (the login is asked when connecting), a command proxy for a proxy
/// command, and its chain linked by `resolve_chains`.
std::vector<model::Host> host_records(const std::vector<ImportedHost>& imported);

/// Gives each record (parallel to `imported`) the chain its jump list names: each part,
/// without any "user@", is looked up by alias or host name (and port, when it names one)
/// among the imported hosts; the first part found nowhere ends the chain.
void resolve_chains(std::vector<model::Host>& records, const std::vector<ImportedHost>& imported);

} // namespace tarvo_core::import
