/*
 * Two independent scope guards: one owns a directory on disk, the other swaps a process-wide
 * environment variable. Declare the directory first, so that reverse destruction restores the
 * variable before the path is deleted.
 */
#pragma once

// A fresh directory under the system's temporary directory, removed with its contents, and
// TORVANE_DATA_DIR pointed at a path inside it while the fixture lives.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

namespace torvane_testing {

class TempDir {
public:
    TempDir()
    {
        // An existing directory raises no error below, so uniqueness rests on these two draws.
        std::random_device rd;
        path = std::filesystem::temp_directory_path()
            / ("torvane-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        // Without owner rights on the top directory, removal could not list it. Errors go to `ec`,
        // as a throwing destructor would terminate the process.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    void write(const std::filesystem::path& relative, const std::string& text) const
    {
        // For "a/b.txt" this creates "a"; an existing file is then overwritten.
        std::filesystem::create_directories((path / relative).parent_path());
        std::ofstream(path / relative, std::ios::binary) << text;
    }
    std::string read(const std::filesystem::path& relative) const
    {
        // A file that cannot be opened reads as an empty string; `exists` tells the two apart.
        std::ifstream in(path / relative, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }
    bool exists(const std::filesystem::path& relative) const
    {
        return std::filesystem::exists(path / relative);
    }

    std::filesystem::path path;
};

/// Points TORVANE_DATA_DIR at `dir` and restores the earlier value afterwards.
class DataDirEnv {
public:
    explicit DataDirEnv(const std::filesystem::path& dir)
    {
        if (const char* old = std::getenv("TORVANE_DATA_DIR"))
            saved_ = old;
        ::setenv("TORVANE_DATA_DIR", dir.c_str(), 1);
    }
    ~DataDirEnv()
    {
        if (saved_)
            ::setenv("TORVANE_DATA_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("TORVANE_DATA_DIR");
    }
    DataDirEnv(const DataDirEnv&) = delete;
    DataDirEnv& operator=(const DataDirEnv&) = delete;

private:
    // Copied, since setenv may invalidate getenv's pointer; empty optional means the variable was
    // unset.
    std::optional<std::string> saved_;
};

} // namespace torvane_testing
