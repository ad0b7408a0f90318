// Prints what a vault file holds of its hosts, workspaces, SSH keys and known host keys, opened
// read-only with its password: one line per host ("host <name> <address>:<port> <user>"), per
// workspace ("workspace <name> <host names of its panes, comma-separated>"), per SSH key ("key
// <name> <algorithm of its public line>") and per accepted host key ("known <host>:<port> <key
// type> SHA256:<fingerprint>"). For judging the window tests and journeys from outside the
// program.
// Usage: torvane_vault_hosts <vault file> <password>

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/model/workspace.hpp"
#include "tarvo-core/vault/open.hpp"

#include <cstdio>
#include <map>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <vault file> <password>\n", argv[0]);
        return 2;
    }
    auto vault = tarvo_core::vault::open_inner(argv[1], argv[2], "decoder", false);
    if (!vault) {
        std::fprintf(stderr, "%s\n", vault.error().message().c_str());
        return 1;
    }
    auto hosts = tarvo_core::model::hosts(**vault);
    auto workspaces = tarvo_core::model::workspaces(**vault);
    auto known = tarvo_core::model::known_hosts(**vault);
    auto keys = tarvo_core::model::ssh_keys(**vault);
    if (!hosts || !workspaces || !known || !keys) {
        std::fprintf(stderr, "the vault's rows cannot be read\n");
        return 1;
    }
    std::map<tarvo_core::model::HostId, std::string> names;
    for (const auto& h : *hosts) {
        names[h.id] = h.name;
        std::printf(
            "host %s %s:%u %s\n", h.name.c_str(), h.addr.c_str(), unsigned(h.port), h.user.c_str());
    }
    for (const auto& w : *workspaces) {
        std::string panes;
        for (const auto& id : w.panes) {
            if (!panes.empty())
                panes += ",";
            auto at = names.find(id);
            panes += at == names.end() ? std::string("?") : at->second;
        }
        std::printf("workspace %s %s\n", w.name.c_str(), panes.c_str());
    }
    for (const auto& k : *known)
        std::printf("known %s:%u %s SHA256:%s\n", k.host.c_str(), unsigned(k.port),
            k.key_type.value_or("?").c_str(), k.fingerprint.c_str());
    for (const auto& k : *keys)
        std::printf(
            "key %s %s\n", k.name.c_str(), k.public_key.substr(0, k.public_key.find(' ')).c_str());
    return 0;
}
