// Paths and directory trees through POSIX alone: <filesystem> would bring
// the C++ library's streams and locales into the program, which costs
// every start about a dozen page faults for a handful of calls.
#pragma once

#include <string>
#include <string_view>

namespace kamrel::platform {

// `path` without "." and "name/.." and with single slashes, as
// std::filesystem::path::lexically_normal gives it: "a/./b/../c" is "a/c",
// "a/b/.." is "a/", "/.." and "//" are "/", "x/.." is ".", "" stays "".
std::string NormalPath(std::string_view path);

// What follows the last slash: "b" of "a/b", "" of "a/".
std::string_view FileName(std::string_view path);

// True where `path` names a directory (through links).
bool IsDirectory(const std::string& path);

// The directory for temporary files: TMPDIR (or TMP, TEMP, TEMPDIR), else
// /tmp. Empty, with errno set, where that is no directory.
std::string TemporaryDirectory();

// Removes `path` and, where it is a directory, everything in it, without
// following a link; what cannot be removed stays.
void RemoveTree(const std::string& path);

}  // namespace kamrel::platform
