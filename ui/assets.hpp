#pragma once

// Where icons and images come from: bytes by path.
// Threading: load() may be called from any thread.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class AssetSource {
public:
    virtual ~AssetSource() = default;
    /// The bytes of the asset, or nothing when there is none at that path.
    virtual std::optional<std::string> load(std::string_view path) const = 0;
    virtual std::vector<std::string> list(std::string_view prefix) const = 0;
};

/// Assets held in memory (the application's are compiled into the binary).
class MemoryAssets final : public AssetSource {
public:
    void add(std::string path, std::string bytes) { files_[std::move(path)] = std::move(bytes); }
    std::optional<std::string> load(std::string_view path) const override;
    std::vector<std::string> list(std::string_view prefix) const override;

private:
    std::map<std::string, std::string, std::less<>> files_;
};

/// Assets read from a directory; paths are relative to it and may not leave it.
class DirectoryAssets final : public AssetSource {
public:
    explicit DirectoryAssets(std::filesystem::path root)
        : root_(std::move(root))
    {
    }
    std::optional<std::string> load(std::string_view path) const override;
    std::vector<std::string> list(std::string_view prefix) const override;

private:
    std::filesystem::path root_;
};

} // namespace ui
