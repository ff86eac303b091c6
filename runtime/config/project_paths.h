// Path rules shared by the configuration readers and writers: the project
// root that relative paths of a configuration file are resolved against,
// folder-relative forms of remembered paths (so an installation can move),
// and the default output stem of a code-generation target.
#pragma once

#include <filesystem>
#include <string>

namespace QuorvalenV4 {

// True when anything (file, folder, link, even a dangling one) has that
// name; an error of the status query counts as nothing.
bool path_entry_exists(const std::filesystem::path &p);

// The folder against which relative paths of the configuration file at
// config_path are resolved: its own folder when it holds
// licenses/quorvalen-LICENSE, else the nearest of that folder and its seven
// nearest ancestors holding ".gitignore", ".git" or "CMakeLists.txt", else
// its own folder. A relative config_path is taken against the current
// directory. Never throws for a missing file.
std::filesystem::path find_project_root(const std::filesystem::path &config_path);

// path relative to folder when both are absolute and path lies inside
// folder (symlinks of existing parts resolved first); otherwise path as
// given. A path equal to the folder gives ".".
std::filesystem::path relative_to_folder(const std::filesystem::path &path, const std::filesystem::path &folder);

// A file name without a trailing ".bin" or ".exe" (any ASCII case); any
// other name unchanged.
std::string derive_out_stem(const std::string &file_name);

} // namespace QuorvalenV4
