#pragma once

// Test support: a tmpfs of a few KiB mounted on a folder of the test's own, for a disk that is
// full after the first writes. Mounting needs the rights to (root, or a user namespace); a test
// skips where it has none. Unmounted, with what it holds, when dropped.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>

namespace torvane_testing {

class SmallTmpfs {
public:
    /// Mounts a tmpfs of `bytes` on `folder` (made when missing); `mounted()` says whether it
    /// took, `error()` why not.
    SmallTmpfs(std::filesystem::path folder, std::size_t bytes)
        : folder_(std::move(folder))
    {
        std::error_code ignored;
        std::filesystem::create_directories(folder_, ignored);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_)
            error_ = std::strerror(errno);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    ~SmallTmpfs()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string error_;
};

} // namespace torvane_testing
