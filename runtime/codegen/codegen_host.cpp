/*
 * Finds the project folder, the build folder and the Python a setup host works with, tells whether
 * generated sources are present, writes the wizard's choices to disk and hands over to the built
 * product. Results collect in one shared state record, so order matters: the config record comes
 * first, then the project root, then the build folder and product path derived from both. Path
 * helpers refuse texts that would not fit the caller's limit instead of cutting them. The
 * forwarding function at the end joins these steps: it either replaces this process with the
 * product or returns, which leaves the setup host running.
 */
#include "codegen/codegen_host.h"
#include "codegen/codegen_rebuild.h"
#include "codegen/toolchain.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/runtime_files.h"
#include "diag/json_out.h"
#include "platform/publish_file.h"
#include "platform/spawn.h"
#include "psx_env.h"

// The forwarded product gets this environment as it stands, while the tool runs below are given a
// ChildEnv instead.
extern char **environ;

namespace QuorvalenV4::codegen {

namespace {

// The one record that the functions here read and fill without a lock. Its disc roster holds
// pointers into its own disc_paths strings, so those strings must not change while the roster is
// in use.
CodegenHostState s_state;

constexpr const char *kPrefix = "quorvalen-codegen: ";
constexpr const char *kDefaultDispatch = "generated/SDPX_207.35_dispatch.c";
constexpr const char *kDefaultCli = "quorvalen/quorvalen_cli.py";
constexpr const char *kBiosStems[] = {"OpenBIOS", "SCPH1001"};

// Null and empty both count as not given, so a config record may leave a field out either way.
const char *field_or(const char *value, const char *fallback) { return value && *value ? value : fallback; }

// The build target and the program name have no fallback, so a record without either is refused
// before anything is read from it.
bool record_usable(const CodegenHostConfig *cfg) {
    return cfg && cfg->cmake_target && *cfg->cmake_target && cfg->exe_basename && *cfg->exe_basename;
}

bool ieq(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

// The first line of a file with trailing blanks and line ends removed;
// false when the file cannot be read or nothing is left.
bool first_line_trimmed(const std::string &path, std::string &line) {
    // The caller's line is overwritten even when the answer is false, so callers pass a local and
    // copy it out only on success. Binary mode keeps a carriage return, which the trimming below
    // removes.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    return !line.empty();
}

// The last name of a path, trailing separators ignored.
std::string last_name(const std::string &path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') end--;
    // For "/a/b/" end is 4, the last separator before it is at 2, and the name is the one byte
    // "b". A path of separators only leaves end at 0 and gives an empty name.
    size_t start = path.rfind('/', end ? end - 1 : 0);
    start = start == std::string::npos || end == 0 ? 0 : start + 1;
    return end > start ? path.substr(start, end - start) : std::string();
}

bool walk_up_for_project_root(const CodegenHostConfig &cfg, const std::string &start, std::string &root,
                              std::string &cli) {
    // Tries the start folder and then its parents, ten folders at most. root and cli are written
    // only when a folder matches.
    std::string folder = start;
    for (int i = 0; i < 10 && !folder.empty(); i++) {
        if (looks_like_project_root(cfg, folder, &cli)) {
            root = folder;
            return true;
        }
        std::string parent = dirname_copy(folder);
        // dirname_copy gives "/" for "/" and "." for a bare relative name, so either result means
        // there is nothing further up to try.
        if (parent == folder || parent == ".") return false;
        folder = parent;
    }
    return false;
}

// Installs that live in a version folder below "releases", with the
// sources beside it in src/current.
bool try_daplent_src_current(const CodegenHostConfig &cfg, const std::string &start, std::string &root,
                             std::string &cli) {
    // From /opt/g/releases/1.2/bin the first step finds no match. The second, at
    // /opt/g/releases/1.2, sees a parent named releases and tries /opt/g/src/current. Starting in
    // releases itself leads to the same candidate. The name is compared without regard to case.
    std::string folder = start;
    for (int i = 0; i < 8 && !folder.empty(); i++) {
        const std::string parent = dirname_copy(folder);
        std::string candidate;
        bool have = false;
        if (ieq(last_name(folder), "releases")) have = join_path(candidate, parent, "src/current", kRootCap);
        else if (ieq(last_name(parent), "releases"))
            have = join_path(candidate, dirname_copy(parent), "src/current", kRootCap);
        // The folder layout alone is not enough: the candidate must also hold the marker file and
        // the generator script, otherwise the climb goes on.
        if (have && looks_like_project_root(cfg, candidate, &cli)) {
            root = candidate;
            return true;
        }
        if (parent == folder || parent == ".") return false;
        folder = parent;
    }
    return false;
}

// The places the wizard's setup files go, each once.
std::vector<std::string> setup_file_places() {
    std::vector<std::string> places;
    // Folders are compared as text, so two spellings of one folder count as two places. Empty
    // ones, such as a project root not yet found, are left out.
    auto add = [&places](const std::string &folder) {
        if (folder.empty()) return;
        for (const std::string &p : places)
            if (p == folder) return;
        places.push_back(folder);
    };
    add(s_state.project_root);
    char cwd[kRootCap];
    // getcwd fails when the folder is gone or its path does not fit, and the working folder is
    // then simply not one of the places.
    if (::getcwd(cwd, sizeof cwd)) add(cwd);
    if (!s_state.exe_path.empty()) add(dirname_copy(s_state.exe_path));
    add(s_state.build_dir);
    return places;
}

// A failed write does not stop the loop, so the other places still get the file. The answer is
// then false and why keeps the first reason. A place whose joined path is too long is passed over
// without counting as a failure.
bool write_setup_file(const char *name, const std::string &text, std::string *why) {
    bool ok = true;
    for (const std::string &folder : setup_file_places()) {
        std::string path;
        if (!join_path(path, folder, name)) continue;
        std::string reason;
        if (!write_line_file(path, text, &reason)) {
            if (ok && why) *why = reason;
            ok = false;
        }
    }
    return ok;
}

// The explicit flag is set even for an empty text, which separates "chose no BIOS" from "was not
// asked". A name that leads to no existing file is also recorded as empty.
void record_bios_choice(const char *bios) {
    s_state.wizard_bios_explicit = 1;
    s_state.wizard_bios = bios && *bios ? absolutize_existing_file(bios) : std::string();
}

void print_string_member(std::string &out, const char *key, const std::string &value) {
    std::vector<char> buf(value.size() * 6 + 1);
    json_escape_string(buf.data(), buf.size(), value.c_str());
    out += "  \"";
    out += key;
    out += "\": \"";
    out += buf.data();
    out += '"';
}

void print_bool_member(std::string &out, const char *key, bool value) {
    out += "  \"";
    out += key;
    out += "\": ";
    out += value ? "true" : "false";
}

// cmake_target and exe_basename are taken without a null check, so record_usable must have
// accepted the record first.
void adopt_record(const CodegenHostConfig *cfg) {
    s_state.cfg = cfg;
    s_state.display = field_or(cfg->display_name, "Game");
    s_state.cmake_target = cfg->cmake_target;
    s_state.exe_basename = cfg->exe_basename;
}

} // namespace

// The pointers lead into the strings of argv, so argv must outlive the result and stay unchanged
// while it is used. The null at the end is what exec-style calls need to find the end of the list.
std::vector<char *> c_vector(const std::vector<std::string> &argv) {
    std::vector<char *> v;
    v.reserve(argv.size() + 1);
    for (const std::string &a : argv) v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

CodegenHostState &codegen_state() { return s_state; }

void codegen_state_reset() {
    // The toolchain keeps state of its own, so both are reset together. Anything still pointing
    // into the old strings is invalid afterwards.
    s_state = CodegenHostState{};
    toolchain_state_reset();
}

bool join_path(std::string &out, const std::string &folder, const std::string &name, size_t cap) {
    // Builds in a local, so out may be the same string as folder and is left alone on failure. An
    // empty folder gives the bare name. A leading slash in name does not restart the path: "/a"
    // and "/b" give "/a//b".
    std::string joined = folder;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += name;
    // cap counts the terminating NUL, so with a cap of 1024 the longest path accepted has 1023
    // bytes.
    if (joined.size() >= cap) return false;
    out = std::move(joined);
    return true;
}

// Works on the text only. "/a/b/" gives "/a", "a//b" gives "a", "/a" gives "/" and "a" gives ".".
// The results "/" and "." give themselves back when passed in again, and the upward searches rely
// on that to stop.
std::string dirname_copy(const std::string &path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') end--;
    size_t slash = end ? path.rfind('/', end - 1) : std::string::npos;
    // A path of separators only ends with end at 0 and lands here too, which is why the first byte
    // decides between "/" and ".".
    if (slash == std::string::npos) return path.size() && path[0] == '/' ? "/" : ".";
    while (slash > 0 && path[slash - 1] == '/') slash--;
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// stat follows links, so a link to a regular file counts as a file and a dangling link does not.
bool is_file(const std::string &path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string &path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool mkdir_p(const std::string &path) {
    if (path.empty() || path.size() >= kLongPathCap) return false;
    // Creates one level at a time. For "/a//b/" the prefixes are "/a" and "/a//b": the search for
    // the next byte that is not a separator skips doubled and trailing ones.
    for (size_t i = path.find_first_not_of('/'); i != std::string::npos && i <= path.size();) {
        size_t end = path.find('/', i);
        const std::string prefix = path.substr(0, end);
        // EEXIST is accepted because the upper levels usually exist. It is also reported when a
        // plain file has the name, so the result rests on the is_dir check at the end.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (end == std::string::npos) break;
        i = path.find_first_not_of('/', end);
    }
    return is_dir(path);
}

bool path_is_under_dir(const std::string &path, const std::string &folder) {
    namespace fs = std::filesystem;
    if (path.empty() || folder.empty() || path.size() >= kLongPathCap || folder.size() >= kLongPathCap) return false;
    std::error_code ec1, ec2;
    // The comparison is by text after "." and ".." are folded: links are not resolved and neither
    // path has to exist. Names are compared whole, so "/a/bc" is not under "/a/b", while a folder
    // does count as under itself.
    const fs::path p = fs::absolute(path, ec1).lexically_normal();
    const fs::path f = fs::absolute(folder, ec2).lexically_normal();
    if (ec1 || ec2) return false;
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi) {
        if (fi->empty()) continue; // the trailing separator of "/a/b/"
        if (pi == p.end() || *pi != *fi) return false;
        ++pi;
    }
    return true;
}

bool resolve_existing_dir(const std::string &path, std::string &out) {
    // The path is handed back as given, relative or not, and out is left alone when there is no
    // such folder.
    if (!is_dir(path)) return false;
    out = path;
    return true;
}

std::string absolutize_existing_file(const std::string &path) {
    namespace fs = std::filesystem;
    // The path as given comes first, which for a relative one means the working folder, then the
    // project root, then the product's folder. The first that names a regular file wins, so the
    // same name in two places resolves by this order.
    std::vector<std::string> tries{path};
    if (!path.empty() && path[0] != '/') {
        std::string joined;
        if (!s_state.project_root.empty() && join_path(joined, s_state.project_root, path)) tries.push_back(joined);
        if (!s_state.exe_path.empty() && join_path(joined, dirname_copy(s_state.exe_path), path))
            tries.push_back(joined);
    }
    for (const std::string &t : tries) {
        if (!is_file(t)) continue;
        std::error_code ec;
        fs::path full = fs::absolute(t, ec);
        // A result that would not fit kPathCap is passed over and the next place tried. When none
        // is left the answer is the empty string.
        if (!ec && full.native().size() < kPathCap) return full.string();
    }
    return {};
}

bool read_line_file(const std::string &path, std::string &out, size_t max_len) {
    std::string line;
    // A NUL inside the line would cut the text short wherever it is later used as a C string, so
    // such a file counts as unreadable. out changes only on success.
    if (!first_line_trimmed(path, line) || line.find('\0') != std::string::npos) return false;
    if (line.size() > max_len) return false;
    out = std::move(line);
    return true;
}

// Gathers what the search reads from the process, so find_project_root itself depends only on its
// arguments and the file system.
RootSources process_root_sources() {
    RootSources src;
    src.getenv = [](const char *name) -> const char * { return std::getenv(name); };
    char cwd[kRootCap];
    if (::getcwd(cwd, sizeof cwd)) src.cwd = cwd;
    src.exe_dir = exe_dir_from_argv(nullptr).string();
    // A folder that is too long or only "." says nothing useful about where the program lives.
    // Cleared, it is skipped by the search.
    if (src.exe_dir.size() >= kRootCap || src.exe_dir == ".") src.exe_dir.clear();
    return src;
}

bool looks_like_project_root(const CodegenHostConfig &cfg, const std::string &folder, std::string *cli_out) {
    std::string marker, cli;
    // Both the marker and a generator script are required, since a marker file alone could belong
    // to some other folder.
    if (!join_path(marker, folder, field_or(cfg.root_marker, "game.toml")) || !is_file(marker)) return false;
    // The configured script is tried before the default one. cli ends up holding the path that
    // passed the test, and that one is handed out.
    if (!(join_path(cli, folder, field_or(cfg.cli_script, kDefaultCli)) && is_file(cli)) &&
        !(join_path(cli, folder, kDefaultCli) && is_file(cli)))
        return false;
    if (cli_out) *cli_out = cli;
    return true;
}

// The result is the tail of a sentence that starts with the variable's name, or null when the
// value can be used. The length named in the text has to be kept in step with kRootCap.
const char *project_root_value_problem(const char *value) {
    if (!value || !*value) return "is empty";
    if (value[0] != '/') return "is not an absolute path";
    if (std::strlen(value) >= kRootCap) return "is longer than 1023 bytes";
    if (std::strpbrk(value, "\r\n")) return "holds a line end";
    if (!is_dir(value)) return "does not name a folder";
    return nullptr;
}

// The environment variable comes first, then the working folder, then the program's folder. A
// variable that is set but unusable is reported on stderr and the search goes on as if it were
// unset, so a true result may come from another place.
bool find_project_root(const CodegenHostConfig &cfg, const RootSources &src, std::string &root, std::string &cli) {
    const char *var = field_or(cfg.project_root_env, "QUORVALEN_PROJECT_ROOT");
    // An empty value is taken for an unset one.
    if (const char *value = src.getenv ? src.getenv(var) : nullptr; value && *value) {
        if (const char *problem = project_root_value_problem(value))
            std::fprintf(stderr, "%s%s %s: it is not used as the project root\n", kPrefix, var, problem);
        else if (looks_like_project_root(cfg, value, &cli)) {
            root = value;
            return true;
        } else
            std::fprintf(stderr, "%s%s names a folder without %s and the generator script: it is not used\n",
                         kPrefix, var, field_or(cfg.root_marker, "game.toml"));
    }
    // Both ways of searching are finished for the working folder before the program's folder is
    // looked at, so a project around the working folder wins.
    for (const std::string *start : {&src.cwd, &src.exe_dir}) {
        if (start->empty() || start->size() >= kRootCap) continue;
        if (walk_up_for_project_root(cfg, *start, root, cli) || try_daplent_src_current(cfg, *start, root, cli))
            return true;
    }
    return false;
}

bool discover_project_root() {
    const CodegenHostConfig &cfg = s_state.cfg ? *s_state.cfg : codegen_game_config();
    std::string root, cli, toml;
    // Found into locals first, so a failed search leaves an earlier root, script and config path
    // in the state untouched.
    if (!find_project_root(cfg, process_root_sources(), root, cli)) return false;
    s_state.project_root = root;
    s_state.cli_path = cli;
    s_state.game_toml = join_path(toml, root, field_or(cfg.config_file, "game.toml")) ? toml : std::string();
    return true;
}

bool read_exe_name_file(const std::string &file, std::string &name, std::string *why) {
    std::string line;
    // A missing or blank file returns false with why untouched, while a refused name fills why.
    // The caller uses this to stay silent in the first case and report the second.
    if (!first_line_trimmed(file, line)) return false;
    const char *problem = nullptr;
    if (line.find('\0') != std::string::npos) problem = "holds a NUL byte";
    else if (line.size() > 255) problem = "holds a name longer than 255 bytes";
    else if (line.find('/') != std::string::npos || line == "." || line == "..")
        problem = "names a path, not a file in the build folder";
    if (problem) {
        if (why) *why = file + " " + problem;
        return false;
    }
    name = std::move(line);
    return true;
}

bool resolve_build_paths() {
    const CodegenHostConfig *cfg = s_state.cfg ? s_state.cfg : &codegen_game_config();
    // Cleared before anything can fail, so a false answer cannot leave paths of an earlier run
    // behind.
    s_state.build_dir.clear();
    s_state.exe_path.clear();
    const char *var = field_or(cfg->build_dir_env, "QUORVALEN_BUILD_DIR");
    const char *named = cfg->build_dir_name && *cfg->build_dir_name ? cfg->build_dir_name : nullptr;
    std::string build;
    // A folder named in the environment needs no project root and is not checked for existence
    // here.
    if (const char *value = std::getenv(var); value && *value) {
        if (std::strlen(value) >= kPathCap) return false;
        build = value;
    } else {
        if (s_state.project_root.empty()) return false;
        // The first existing folder is taken. With a configured name of "out" the order is out,
        // build-release, build, build-ci; without one, build comes first.
        for (const char *name : {named ? named : "build", "build-release", "build", "build-ci"}) {
            std::string candidate;
            if (join_path(candidate, s_state.project_root, name) && is_dir(candidate)) {
                build = candidate;
                break;
            }
        }
        // No build folder exists yet, so the path one would have is used: the configured name or
        // build-release. Callers must therefore check that the product is there.
        if (build.empty() && !join_path(build, s_state.project_root, named ? named : "build-release")) return false;
    }
    // The configured name is only the starting value. For a target called game, a usable name in
    // quorvalen_exe_name-game.txt in the build folder replaces it.
    std::string base = s_state.exe_basename.empty() ? field_or(cfg->exe_basename, "") : s_state.exe_basename;
    if (cfg->cmake_target && *cfg->cmake_target) {
        std::string file, name, why;
        if (join_path(file, build, std::string("quorvalen_exe_name-") + cfg->cmake_target + ".txt")) {
            if (read_exe_name_file(file, name, &why)) base = name;
            else if (!why.empty()) std::fprintf(stderr, "%s%s: the product name is not used\n", kPrefix, why.c_str());
        }
    }
    std::string exe;
    if (base.empty() || !join_path(exe, build, base)) return false;
    // Both paths are stored together at the very end, so the state holds either a full pair or
    // none.
    s_state.build_dir = build;
    s_state.exe_path = exe;
    return true;
}

bool project_root_is_build_folder() {
    // A build folder named by the user is taken as it stands.
    const CodegenHostConfig *cfg = s_state.cfg ? s_state.cfg : &codegen_game_config();
    if (const char *named = std::getenv(field_or(cfg->build_dir_env, "QUORVALEN_BUILD_DIR")); named && *named)
        return false;
    std::string cache;
    if (s_state.project_root.empty() || !join_path(cache, s_state.project_root, "CMakeCache.txt") || !is_file(cache))
        return false;
    // Only the cache of the CMake project that builds this runtime: a game
    // built in its own folder has a cache too, and a product to rebuild.
    std::ifstream in(cache, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The whole line has to match, so another project's cache, or a longer name starting the
        // same way, does not count. The carriage return is dropped first so that a file with CRLF
        // line ends still matches.
        if (line == "CMAKE_PROJECT_NAME:STATIC=tovalin") return true;
    }
    return false;
}

const char *game_dispatch_of(const CodegenHostConfig *cfg) {
    return cfg ? field_or(cfg->game_dispatch, kDefaultDispatch) : kDefaultDispatch;
}

bool game_dispatch_present() {
    std::string path;
    return !s_state.project_root.empty() && join_path(path, s_state.project_root, game_dispatch_of(s_state.cfg)) &&
           is_file(path);
}

// Returns 0 as soon as one stem is complete, so either BIOS is enough. Complete means that both
// the _full.c and the _dispatch.c file exist and the latter names the backend.
int bios_backends_missing() {
    std::string folder;
    if (!join_path(folder, s_state.project_root, "quorvalen/generated")) return 1;
    for (const char *stem : kBiosStems) {
        std::string full, dispatch;
        if (!join_path(full, folder, std::string(stem) + "_full.c") || !is_file(full)) continue;
        if (!join_path(dispatch, folder, std::string(stem) + "_dispatch.c") || !is_file(dispatch)) continue;
        std::ifstream in(dispatch, std::ios::binary);
        // For the second stem this is "SCPH1001_psx_bios_backend". A dispatch file without that
        // text does not count, and the loop goes on to the next stem.
        const std::string needle = std::string(stem) + "_psx_bios_backend";
        for (std::string line; std::getline(in, line);)
            if (line.find(needle) != std::string::npos) return 0;
    }
    return 1;
}

// The game's dispatch file and at least one BIOS backend are both needed; 1 means something is
// missing.
int sources_missing_test() {
    if (!game_dispatch_present()) return 1;
    return bios_backends_missing();
}

// 0 covers two cases besides sources that are present: an unusable record and a project root that
// was not found. A caller cannot read it as proof that the sources are there.
int quorvalen_codegen_host_sources_missing(const CodegenHostConfig *cfg) {
    if (!record_usable(cfg)) return 0;
    s_state.cfg = cfg;
    if (s_state.project_root.empty() && !discover_project_root()) return 0;
    return sources_missing_test();
}

bool overlay_cache_configured(const std::string &game_toml) {
    std::ifstream in(game_toml, std::ios::binary);
    // The last matching line decides. Section headers are skipped without being remembered, so the
    // key counts in whichever section it stands. A file that cannot be opened gives false.
    bool answer = false;
    for (std::string line; std::getline(in, line);) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '[') continue;
        static constexpr char kKey[] = "overlay_cache";
        if (line.compare(i, sizeof kKey - 1, kKey) != 0) continue;
        i += sizeof kKey - 1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        // Requiring "=" right after the key and its blanks rejects longer keys that begin the same
        // way, such as overlay_cache_dir.
        if (i >= line.size() || line[i] != '=') continue;
        i = line.find_first_not_of(" \t", i + 1);
        answer = i != std::string::npos && line.compare(i, 4, "true") == 0;
    }
    return answer;
}

void load_game_toml_disc_roster() {
    // The old roster is emptied before the file is opened, so a missing file or one without a list
    // leaves no discs rather than the previous ones.
    s_state.num_discs = 0;
    s_state.disc_roster_count = 0;
    for (std::string &p : s_state.disc_paths) p.clear();
    std::ifstream in(s_state.game_toml, std::ios::binary);
    // in_list stays set from one line to the next, so the array may be spread over several lines
    // until its closing bracket.
    bool in_game = false, in_list = false;
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 1599) continue;
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos) continue;
        if (!in_list) {
            if (line[i] == '#') continue;
            if (line[i] == '[') {
                in_game = line.compare(i, 6, "[game]") == 0;
                continue;
            }
            // Only a discs key under [game] starts the list. The "=" check that follows turns away
            // longer keys such as discs_extra.
            if (!in_game || line.compare(i, 5, "discs") != 0) continue;
            size_t j = line.find_first_not_of(" \t", i + 5);
            if (j == std::string::npos || line[j] != '=') continue;
            in_list = true;
            i = j + 1;
        }
        size_t hash = line.find('#', i);
        const std::string useful = line.substr(i, hash == std::string::npos ? std::string::npos : hash - i);
        size_t pos = 0;
        while (pos < useful.size()) {
            // Looks only for the next quote or closing bracket, which passes over the opening
            // bracket, commas and blanks. With root /g, the list ["a.cue", "/b.cue"] stores
            // "/g/a.cue" and "/b.cue".
            const size_t open = useful.find_first_of("\"]", pos);
            if (open == std::string::npos) break;
            if (useful[open] == ']') {
                in_list = false;
                break;
            }
            const size_t close = useful.find('"', open + 1);
            if (close == std::string::npos) break; // an unclosed text is dropped
            const std::string text = useful.substr(open + 1, close - open - 1);
            pos = close + 1;
            // Entries beyond kMaxDiscs or of 1024 bytes and more are dropped, but scanning goes on
            // so that the closing bracket is still seen.
            if (text.size() >= 1024 || s_state.num_discs >= kMaxDiscs) continue;
            std::string path = text;
            if (!text.empty() && text[0] != '/' && !s_state.project_root.empty()) {
                std::string joined;
                if (join_path(joined, s_state.project_root, text, kRootCap)) path = joined;
            }
            s_state.disc_paths[s_state.num_discs++] = path;
        }
    }
    // A single disc gets no roster: its path is in disc_paths and the roster count stays 0. With
    // two discs the entries are numbered 1 and 2. They borrow the text of disc_paths, so filling
    // them has to wait until the list is complete.
    if (s_state.num_discs > 1) {
        for (int k = 0; k < s_state.num_discs; k++)
            s_state.disc_roster[k] = {static_cast<unsigned>(k + 1), nullptr, s_state.disc_paths[k].c_str()};
        s_state.disc_roster_count = s_state.num_discs;
    }
}

// Answers 0 for every path, so the check in find_python turns nothing away.
int python_path_is_store(const char *) { return 0; }

int store_python_localcache_mirror(const char *, std::string &) { return 0; }

bool python_exe_under_py_root(const std::string &folder, std::string &out) {
    for (const char *name : {"bin/python3", "bin/python"}) {
        std::string path;
        // A regular file with execute permission is required, so a folder or a non-executable file
        // of that name is passed over. python3 is preferred to python.
        if (join_path(path, folder, name) && is_file(path) && ::access(path.c_str(), X_OK) == 0) {
            out = path;
            return true;
        }
    }
    return false;
}

// Tries the two variables, then PATH, then a Python beside the toolchain; the first hit is stored.
// An unusable variable is passed over silently, not treated as an error.
bool find_python() {
    for (const char *var : {"DAPLENT_PYTHON", "PYTHON"}) {
        const char *value = std::getenv(var);
        if (!value || !*value || std::strlen(value) >= 512) continue;
        // Kept as a full path, so the program checked here is the one run:
        // a bare name is looked up on PATH as running it would, a relative
        // one is taken from the working folder.
        std::string full;
        if (!std::strchr(value, '/')) {
            char found[kPathCap];
            if (!psx_spawn_resolve(value, nullptr, found, sizeof found)) continue;
            full = found;
        } else {
            std::error_code ec;
            full = std::filesystem::absolute(value, ec).string();
            if (ec) continue;
        }
        if (full.size() < 512 && is_file(full) && ::access(full.c_str(), X_OK) == 0 &&
            !python_path_is_store(full.c_str())) {
            s_state.python = full;
            return true;
        }
    }
    for (const char *name : {"python3", "python"}) {
        char found[kPathCap];
        if (psx_spawn_resolve(name, nullptr, found, sizeof found)) {
            // The bare name is stored here, not the path found, so running it looks it up again.
            // Code reading s_state.python must cope with both a name and a full path.
            s_state.python = name;
            return true;
        }
    }
    if (!s_state.toolchain_bin.empty()) {
        std::string py_root, py;
        // With a toolchain in /t/cmake/bin this looks in /t/cmake/python for bin/python3 and then
        // bin/python.
        if (join_path(py_root, dirname_copy(s_state.toolchain_bin), "python", kLongPathCap) &&
            python_exe_under_py_root(py_root, py) && py.size() < 512) {
            s_state.python = py;
            return true;
        }
    }
    return false;
}

// True says that the command was run, not that it succeeded: a non-zero exit still returns true
// and has to be read from exit_code, which is left alone on failure.
bool run_cmdline_wait(const std::vector<std::string> &argv, int *exit_code) {
    if (argv.empty()) return false;
    std::vector<char *> v = c_vector(argv);
    char why[256];
    int code = 1;
    const ChildEnv env;
    if (!psx_spawn_wait(v.data(), env.envp(), nullptr, &code, why, sizeof why)) {
        std::fprintf(stderr, "%s%s\n", kPrefix, why);
        return false;
    }
    if (exit_code) *exit_code = code;
    return true;
}

bool capture_cmd_first_line(const std::vector<std::string> &argv, std::string &line, int deadline_ms) {
    // Cleared first, so no failure leaves old text behind. A command that runs but gives an empty
    // first line also counts as failed.
    line.clear();
    if (argv.empty()) return false;
    std::vector<char *> v = c_vector(argv);
    char buf[kPathCap];
    const ChildEnv env;
    if (!psx_spawn_first_line(v.data(), env.envp(), nullptr, deadline_ms, buf, sizeof buf, nullptr, 0)) return false;
    line = buf;
    return !line.empty();
}

// Runs the program with --version instead of only looking for the file, so one that exists but
// cannot start is refused.
bool cmake_path_runs(const std::string &program) {
    if (program.empty()) return false;
    const std::vector<std::string> argv{program, "--version"};
    std::vector<char *> v = c_vector(argv);
    const ChildEnv env;
    return psx_spawn_probe(v.data(), env.envp(), nullptr) == 0;
}

std::string windows_command_line(const std::vector<std::string> &argv) {
    std::string line;
    for (size_t k = 0; k < argv.size(); k++) {
        const std::string &a = argv[k];
        if (k) line += ' ';
        // An argument without blanks or quotes goes in unchanged, backslashes included. An empty
        // one must take the quoted path, where it becomes a pair of quotes; bare, it would vanish
        // from the line.
        if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += a;
            continue;
        }
        line += '"';
        // Counts backslashes held back until the next character shows whether they need doubling.
        // The argument a"b comes out as "a\"b", and a backslash before an ordinary letter stays
        // single.
        size_t slashes = 0;
        for (char c : a) {
            if (c == '\\') {
                slashes++;
                continue;
            }
            // Backslashes are literal unless a quote follows them: then
            // each is doubled and the quote escaped.
            line.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
            slashes = 0;
            line += c;
        }
        line.append(slashes * 2, '\\');
        line += '"';
    }
    return line;
}

bool write_line_file(const std::string &path, const std::string &text, std::string *why) {
    // An empty path means there is nothing to write and counts as success.
    if (path.empty()) return true;
    // An empty text means no setting, so the file is removed rather than left holding a blank
    // line. A file that was not there counts as removed.
    if (text.empty()) {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
        if (why) *why = std::string(kPrefix) + "cannot remove " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string line = text + "\n";
    std::string reason;
    if (psx::atomic_write_file(path.c_str(), line.data(), line.size(), &reason)) return true;
    if (why) *why = std::string(kPrefix) + "cannot write " + path + ": " + reason;
    return false;
}

bool write_sidecar_near_exe(const std::string &exe, const std::string &name, const std::string &text,
                            std::string *why) {
    std::string path;
    // Without a program path or a name there is no place for the file, and that counts as success.
    if (exe.empty() || name.empty()) return true;
    if (!join_path(path, dirname_copy(exe), name)) {
        if (why) *why = std::string(kPrefix) + "the path of " + name + " beside " + exe + " is too long";
        return false;
    }
    return write_line_file(path, text, why);
}

bool host_persist_setup(const char *disc, const char *bios, std::string *why) {
    bool ok = true;
    // A null bios leaves bios.cfg as it is, while an empty one removes it. A null or empty disc
    // leaves disc.cfg alone.
    if (bios) {
        record_bios_choice(bios);
        ok = write_setup_file("bios.cfg", s_state.wizard_bios, why) && ok;
    }
    // The write stands before "&& ok" so that the disc is saved even when the BIOS file failed.
    // why is passed only while nothing has failed, which keeps the first reason.
    if (disc && *disc) ok = write_setup_file("disc.cfg", disc, ok ? why : nullptr) && ok;
    return ok;
}

bool host_persist_setup_discs(const char *const *discs, int count, const char *bios, std::string *why) {
    bool ok = true;
    if (bios) {
        record_bios_choice(bios);
        ok = write_setup_file("bios.cfg", s_state.wizard_bios, why) && ok;
    }
    s_state.wizard_disc_count = 0;
    std::string joined;
    // Every slot is rewritten, so discs of an earlier choice do not linger. The count is the last
    // filled slot plus one, which keeps gaps: a, null, c gives 3.
    for (int k = 0; k < kMaxDiscs; k++) {
        const char *d = discs && k < count ? discs[k] : nullptr;
        s_state.wizard_discs[k] = d ? d : "";
        if (d && *d) s_state.wizard_disc_count = k + 1;
    }
    // One disc to a line, with a blank line for a gap, so the position of a line is the disc's
    // slot. The example above becomes "a", an empty line and "c".
    for (int k = 0; k < s_state.wizard_disc_count; k++) {
        if (k) joined += '\n';
        joined += s_state.wizard_discs[k];
    }
    if (s_state.wizard_disc_count == 0 || joined.size() > 8239) return ok;
    return write_setup_file("disc.cfg", joined, ok ? why : nullptr) && ok;
}

// The status becomes the exit code of the self-check: 0 when the sources are there, 2 when some
// are missing, 1 when no report could be made. In that last case the text is still a JSON object,
// with only an error member.
int setup_selfcheck_report(const CodegenHostConfig *cfg, std::string &out) {
    if (!record_usable(cfg)) {
        out = "{\"error\": \"no codegen host config linked\"}\n";
        return 1;
    }
    // Set before the search below, which reads its marker, script and variable names from this
    // record.
    s_state.cfg = cfg;
    if (s_state.project_root.empty()) discover_project_root();
    if (s_state.project_root.empty()) {
        out = "{\"error\": \"project root not found\"}\n";
        return 1;
    }
    const int missing = sources_missing_test();
    std::string toml;
    const bool overlay_cache = join_path(toml, s_state.project_root, "game.toml") && overlay_cache_configured(toml);
    out = "{\n";
    print_string_member(out, "display_name", field_or(cfg->display_name, "Game"));
    out += ",\n";
    print_string_member(out, "project_root", s_state.project_root);
    out += ",\n";
    print_string_member(out, "expected_bios_stem", "SCPH1001");
    out += ",\n";
    print_string_member(out, "expected_bios_id", "SCPH-1001");
    out += ",\n";
    // Written out as text, so it has to be changed together with kRetailBiosCrc.
    print_string_member(out, "expected_bios_crc32", "0x37157331");
    out += ",\n";
    print_string_member(out, "game_dispatch", game_dispatch_of(cfg));
    out += ",\n";
    print_bool_member(out, "game_dispatch_present", game_dispatch_present());
    out += ",\n";
    print_bool_member(out, "bios_backends_present", bios_backends_missing() == 0);
    out += ",\n";
    print_bool_member(out, "sources_missing", missing != 0);
    out += ",\n";
    print_bool_member(out, "overlay_cache_configured", overlay_cache);
    out += ",\n";
    print_bool_member(out, "toolchain_ready", selfcheck_toolchain_ready());
    out += ",\n";
    const char *note = host_toolchain_repair_note();
    print_string_member(out, "toolchain_note", note ? note : "");
    out += "\n}\n";
    return missing ? 2 : 0;
}

// Returns the reason as the tail of a sentence, or an empty string when nothing speaks against
// starting the product. stat follows links, so owner and mode are those of the file that would
// run.
std::string product_start_refusal(const std::string &exe) {
    struct stat product;
    if (::stat(exe.c_str(), &product) != 0) return "it cannot be inspected (" + std::string(std::strerror(errno)) + ")";
    // Files of the current effective user and of root are accepted; any other owner is refused.
    const auto foreign = [](const struct stat &st) { return st.st_uid != ::geteuid() && st.st_uid != 0; };
    if (foreign(product)) return "it is owned by another user";
    if (product.st_mode & S_IWOTH) return "others may write it";
    if (product.st_mode & S_IWGRP) return "its group may write it";
    // The folder holding the name and the one holding the file a link
    // leads to: whoever may write either may put another program there.
    std::vector<std::string> holders{dirname_copy(exe)};
    // realpath allocates its result when given a null buffer, so it is freed once the folder has
    // been copied out. The second folder is added only if it differs, as when the name is a link
    // into another folder.
    if (char *real = ::realpath(exe.c_str(), nullptr)) {
        const std::string target = dirname_copy(real);
        std::free(real);
        if (target != holders[0]) holders.push_back(target);
    } else {
        return "it cannot be resolved (" + std::string(std::strerror(errno)) + ")";
    }
    for (const std::string &holder : holders) {
        struct stat folder;
        if (::stat(holder.c_str(), &folder) != 0)
            return "its folder " + holder + " cannot be inspected (" + std::strerror(errno) + ")";
        if (foreign(folder)) return "its folder " + holder + " is owned by another user";
        if (folder.st_mode & S_IWOTH) return "others may write its folder " + holder;
        if (folder.st_mode & S_IWGRP) return "its group may write its folder " + holder;
    }
    return {};
}

std::vector<std::string> forward_arguments(const std::string &product, int argc, char **argv) {
    // The product's path takes the place of argv[0] and the other arguments follow in order.
    // --launcher is added once at the end unless it was given: "host --x" becomes the product with
    // --x --launcher.
    std::vector<std::string> args{product};
    bool launcher = false;
    for (int i = 1; i < argc && argv && argv[i]; i++) {
        args.emplace_back(argv[i]);
        launcher = launcher || std::strcmp(argv[i], "--launcher") == 0;
    }
    if (!launcher) args.emplace_back("--launcher");
    return args;
}

void quorvalen_codegen_host_forward_if_built(const CodegenHostConfig *cfg, int argc, char **argv) {
    // This program started as the deferred rebuild helper by an earlier run.
    if (argc >= 2 && argv && argv[1] && std::strcmp(argv[1], kHelperOption) == 0) {
        const int status = run_deferred_rebuild_helper(argc > 2 ? argv[2] : nullptr, argc > 3 ? argv[3] : nullptr);
        // _Exit skips atexit handlers and destructors and does not flush streams, so buffered
        // output has to be flushed by hand first.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    // The self-check comes before record_usable as well, so that an unusable record is reported as
    // JSON instead of being passed over silently.
    for (int i = 1; i < argc && argv; i++) {
        if (!argv[i] || std::strcmp(argv[i], "--setup-selfcheck") != 0) continue;
        std::string report;
        const int status = setup_selfcheck_report(cfg, report);
        std::fputs(report.c_str(), stdout);
        // A report that did not reach stdout must not end with a status that looks like an answer,
        // so a failed flush or an earlier write error exits with 1.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "%scannot write the self-check report: %s\n", kPrefix, std::strerror(errno));
            std::fflush(stderr);
            std::_Exit(1);
        }
        std::fflush(stderr);
        std::_Exit(status);
    }
    // From here on each return means that the setup host carries on itself.
    if (!record_usable(cfg)) return;
    if (psx_env_on("QUORVALEN_NO_FORWARD")) return;
    // Has to come before resolve_build_paths, which uses the program name stored here.
    adopt_record(cfg);
    const char *force = cfg->force_setup_env && *cfg->force_setup_env ? cfg->force_setup_env : "QUORVALEN_FORCE_SETUP";
    if (psx_env_on(force)) return;
    // Without its generated code the product would start empty: the setup
    // host stays in charge.
    // Nor is a product run outside a project: it would start in whatever
    // folder this process was given, with no sources checked.
    if (s_state.project_root.empty() && !discover_project_root()) return;
    if (sources_missing_test()) return;
    if (!resolve_build_paths() || !is_file(s_state.exe_path)) return;
    // This process may be the product itself, under any name that leads to
    // the same file (a symlink included).
    struct stat self, product;
    if (::stat("/proc/self/exe", &self) != 0 || ::stat(s_state.exe_path.c_str(), &product) != 0) return;
    // Same device and inode means the same file. Without this check the product would find itself
    // as the built program and start a new copy each time it ran.
    if (self.st_dev == product.st_dev && self.st_ino == product.st_ino) return;
    if (const std::string refusal = product_start_refusal(s_state.exe_path); !refusal.empty()) {
        std::fprintf(stderr, "%s%s is not forwarded to: %s\n", kPrefix, s_state.exe_path.c_str(), refusal.c_str());
        return;
    }

    std::error_code ec;
    // The child starts in the project root, so a relative path would be looked up from there
    // instead of from this process's folder.
    const std::filesystem::path full = std::filesystem::absolute(s_state.exe_path, ec);
    if (ec) return;
    std::fprintf(stderr, "%ssetup host forwarding to product build:\n  %s\n", kPrefix, full.c_str());
    const std::vector<std::string> args = forward_arguments(full.string(), argc, argv);
    std::vector<char *> v = c_vector(args);
    char why[512];
    // Puts the lines printed so far ahead of anything the product writes to the same output.
    std::fflush(nullptr);
    if (!psx_spawn_detached_in(v.data(), environ, s_state.project_root.c_str(), nullptr, why, sizeof why)) {
        std::fprintf(stderr, "%sfailed to start product exe (%s)\n", kPrefix, why);
        return;
    }
    std::fflush(nullptr);
    // Reached only once the product has been started: this process ends with 0 and leaves the
    // product running on its own.
    std::_Exit(0);
}

} // namespace QuorvalenV4::codegen
