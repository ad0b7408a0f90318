#pragma once

// A certificate authority of the tests' own, made with the openssl tool in a temporary
// folder: one CA and one server certificate for the host names and addresses given, so that a
// client that trusts only this CA verifies production host names against a local server.

#include "testing/run_command.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace torvane_testing {

class TestCa {
public:
    /// The server certificate names the DNS names, 127.0.0.1 and the further addresses.
    explicit TestCa(const std::vector<std::string>& dns_names,
        const std::vector<std::string>& ip_addresses = {})
    {
        std::string templ = (std::filesystem::temp_directory_path() / "torvane-ca-XXXXXX").string();
        dir_ = ::mkdtemp(templ.data());
        std::string names;
        for (const auto& n : dns_names)
            names += "DNS:" + n + ",";
        for (const auto& ip : ip_addresses)
            names += "IP:" + ip + ",";
        names += "IP:127.0.0.1";
        std::ofstream(dir_ / "leaf.ext")
            << "subjectAltName=" << names
            << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
        const auto d = quoted(dir_.string());
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
        const auto made = run_command("cd " + d + " && openssl req -x509" + ec
            + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Torvane test CA'"
              " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
              "2>&1"
              " && openssl req"
            + ec
            + " -keyout leaf.key -out leaf.csr -subj '/CN=fake server' 2>&1"
              " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
              " -out leaf.pem -days 2 -extfile leaf.ext 2>&1"
              " && cat leaf.pem ca.pem > chain.pem && echo made");
        ok_ = made.output.find("made") != std::string::npos;
        log_ = made.output;
    }
    ~TestCa()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    bool ok() const { return ok_; }
    const std::string& log() const { return log_; }
    std::string ca_file() const { return (dir_ / "ca.pem").string(); }
    std::string chain_file() const { return (dir_ / "chain.pem").string(); }
    std::string key_file() const { return (dir_ / "leaf.key").string(); }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
    std::string log_;
};

} // namespace torvane_testing
