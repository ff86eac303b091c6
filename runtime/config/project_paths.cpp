/*
 * Finds the project root for a configuration file, shortens paths that lie inside a folder, and
 * strips known extensions from file names. File system queries use the error_code forms, and a
 * failed query falls back to the input path or to "does not exist" instead of throwing.
 */
#include "config/project_paths.h"

#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

fs::path absolute_or_same(const fs::path &p) {
    if (p.is_absolute()) return p;
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

// The suffix must be given in lower case, since only the bytes of s are lowered before the
// comparison.
bool ends_with_ci(const std::string &s, const char *suffix) {
    size_t n = std::char_traits<char>::length(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char a = static_cast<unsigned char>(s[s.size() - n + i]);
        if (std::tolower(a) != suffix[i]) return false;
    }
    return true;
}

} // namespace

bool path_entry_exists(const fs::path &p) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

fs::path find_project_root(const fs::path &config_path) {
    const fs::path start = absolute_or_same(config_path).parent_path();
    // A shipped installation carries the licence folder beside its config;
    // that marks the root even inside a checkout.
    if (path_entry_exists(start / "licenses" / "quorvalen-LICENSE")) return start;
    fs::path dir = start;
    for (int looked = 0; looked < 8; looked++) {
        for (const char *marker : {".gitignore", ".git", "CMakeLists.txt"})
            if (path_entry_exists(dir / marker)) return dir;
        fs::path parent = dir.parent_path();
        // The file system root is its own parent, which ends the climb before eight folders were
        // looked at.
        if (parent == dir) break;
        dir = parent;
    }
    return start;
}

fs::path relative_to_folder(const fs::path &path, const fs::path &folder) {
    if (path.empty() || folder.empty() || !path.is_absolute()) return path;
    std::error_code ec;
    fs::path cp = fs::weakly_canonical(path, ec);
    if (ec) return path;
    fs::path cf = fs::weakly_canonical(folder, ec);
    if (ec) return path;
    fs::path rel = cp.lexically_relative(cf);
    // A path outside the folder comes out with a leading "..": /a2/x against /a gives ../a2/x, so
    // the input is returned. Whole components are compared, so a shared name prefix does not count
    // as inside.
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return path;
    return rel;
}

std::string derive_out_stem(const std::string &file_name) {
    if (ends_with_ci(file_name, ".bin") || ends_with_ci(file_name, ".exe"))
        return file_name.substr(0, file_name.size() - 4);
    return file_name;
}

} // namespace QuorvalenV4
