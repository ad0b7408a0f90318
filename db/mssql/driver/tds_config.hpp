#pragma once

// db-lib takes a login's encryption level, CA file and host-name check only from its settings
// file, never from the login record. The process gives db-lib a file of its own once, before
// the first login, in a private folder; each login writes a server section of its own under a
// unique name while it logs in, and opens that name.
// Threading: sections are added and removed under one lock from any thread, and the file is
// replaced whole, so a login never reads half a file.

#include "db/mssql/driver/client.hpp"

#include <string>

namespace tarvo_db_mssql::driver {

/// Creates a private (0700) folder under $XDG_RUNTIME_DIR (or the temporary folder) and an
/// empty settings file in it, and gives db-lib that file. Called once by the first login;
/// later calls do nothing.
tarvo_base::Result<void, std::string> prepare_tds_configuration();
bool tds_configuration_ready();
/// The settings file's path; empty before it was prepared.
std::string tds_configuration_file();
/// Removes the settings folders under `base` of processes that no longer run (and ended
/// without removing theirs); folders of running processes and of other users stay.
void sweep_stale_tds_folders(const std::string& base);

/// The section of one login: host and port (or instance), encryption, and the certificate rule
/// (a CA file, $SSL_CERT_FILE or the system's, and the host-name check) unless the server's
/// certificate is trusted as it is. Fails for a host, instance or CA path that would end or
/// comment a line of the file.
tarvo_base::Result<std::string, std::string> tds_section_text(
    const std::string& name, const LoginSettings& settings);

/// A server section present in the file while the object lives.
class TdsServerSection {
public:
    static tarvo_base::Result<TdsServerSection, std::string> add(const LoginSettings& settings);
    TdsServerSection(TdsServerSection&& other) noexcept;
    TdsServerSection& operator=(TdsServerSection&&) = delete;
    ~TdsServerSection();
    const std::string& name() const { return name_; }

private:
    explicit TdsServerSection(std::string name)
        : name_(std::move(name))
    {
    }
    std::string name_;
};

} // namespace tarvo_db_mssql::driver
