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

} // namespace tarvo_core::sftp
