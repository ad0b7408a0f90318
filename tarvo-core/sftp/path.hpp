#pragma once

// The one way a folder and a name make a path, for remote and local folders alike.
// Threading: pure functions; any thread.

#include <string>
#include <string_view>

namespace tarvo_core::sftp {

/// `name` inside `dir`, with one separator between them: "\" where `dir` has backslashes and
/// no slash (a Windows server's folder), else "/". An empty `dir` is a server's start folder,
/// which a relative path names: the name alone.
std::string join_path(std::string_view dir, std::string_view name);

/// Whether copying `source` into the folder `dest_dir` of the same host as `name` would land
/// on the source itself or inside it (a folder into itself or one of its own subfolders).
/// Trailing "/" of both folders are ignored.
bool lands_in_itself(std::string_view source, std::string_view dest_dir, std::string_view name);

} // namespace tarvo_core::sftp
