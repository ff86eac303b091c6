/*
 * Finds, checks and repairs the cmake and clang toolchain that builds are run with, and prepares
 * the environment their child processes get. A readiness check first mends the shared caches, then
 * resolves a bin folder, probes it by compiling a tiny program, and on failure sets that pack
 * aside and resolves again. What was chosen is kept in s_mod and in codegen_state().toolchain_bin;
 * no lock guards either, so calls must not overlap. The process's own environment is left alone:
 * overrides collect in a map and are merged in when a child is started. Packs made by the
 * installer carry a marker with a digest of their tree, and that marker decides what may be used
 * from a cache and what a repair may touch.
 */
#include "codegen/toolchain.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cdrom/checksum.h"
#include "codegen/codegen_host.h"
#include "platform/hex_digest.h"
#include "platform/spawn.h"

namespace QuorvalenV4::codegen {

namespace fs = std::filesystem;

namespace {

constexpr const char *kPrefix = "quorvalen-codegen: ";
// Put below a data folder to form a cache base. DAPLENT_TOOLCHAIN_CACHE is different: it names a
// base directly and gets no tail.
constexpr const char *kPackTail = "toolchains/cmake-clang-v1";
// One line naming the chosen bin folder, kept in the project's toolchain folder. A pack may be
// unpacked right there, so pack_tree_digest leaves this name out; otherwise writing the stamp
// would make the pack look altered.
constexpr const char *kStampName = ".quorvalen-bin";
constexpr const char *kHealedNote = "Removed a broken portable toolchain cache (compiler/linker failed a smoke "
                                    "test). Download the latest pack to continue.";
constexpr const char *kBrokenNote = "Portable toolchain is installed but cannot compile/link (path or library "
                                    "error). Redownload the latest pack.";
// It includes no header, so the probe tests that compiling and linking work, not that headers are
// found.
constexpr const char *kProbeSource = "int main(void){return 0;}\n";

// The system toolchain's probe, remembered for the PATH it ran with.
struct SystemProbe {
    // With known true and healthy false this is a remembered failure, which is not probed again
    // until PATH changes.
    bool known = false;
    std::string path;
    bool healthy = false;
};

// The module's state: the toolchain in force, the system probe and the
// installed packs whose files were found to match their marker, by root
// and marker time (hashing a whole pack once per run is enough).
struct ToolchainModule {
    ToolchainState tc;
    SystemProbe system;
    // The time is in nanoseconds. The key is the path as written, so one pack reached directly and
    // through a link is hashed once for each.
    std::map<std::string, long long> intact;
};
ToolchainModule s_mod;

// "/c/latest//" gives "latest"; "/" alone gives an empty name.
std::string last_name(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The same folder written two ways ("a/b/", "a//b", "a/./b").
bool same_path(const std::string &a, const std::string &b) {
    // Works on the text alone, without asking the file system, so a link and its target count as
    // different folders. lexically_normal keeps a trailing slash, hence the trimming after it.
    auto norm = [](const std::string &p) {
        std::string n = fs::path(p).lexically_normal().string();
        while (n.size() > 1 && n.back() == '/') n.pop_back();
        return n;
    };
    return norm(a) == norm(b);
}

// Fixes the length limit for the paths built in this module. False when the joined path does not
// fit, which joined turns into an empty string.
bool join(std::string &out, const std::string &folder, const std::string &name) {
    return join_path(out, folder, name, kLongPathCap);
}

// Runs argv with the children's environment (plus extra), output to the
// null device: its exit code, -1 when it did not start.
int probe(const std::vector<std::string> &argv, const std::vector<std::string> &extra = {},
          const std::string &cwd = {}) {
    // The block is built afresh for each child, so it carries the overrides in force at this
    // moment; entries in extra win over them.
    ChildEnv env(extra);
    std::vector<char *> v = c_vector(argv);
    return psx_spawn_probe(v.data(), env.envp(), cwd.empty() ? nullptr : cwd.c_str());
}

// compiler builds the probe program in a private folder. A folder that
// cannot be made or written says nothing of the compiler.
ProbeResult compiles_probe(const std::string &compiler, const std::vector<std::string> &extra) {
    // The folder goes away on every return, after the result has been worked out, because dir is
    // destroyed last.
    const RemoveTree dir{private_temp("quorvalen-tc-probe")};
    if (dir.path.empty()) return ProbeResult::unknown;
    const std::string source = dir.path + "/probe.c", output = dir.path + "/probe";
    {
        // The inner scope closes the file before the compiler reads it. A failed write, on a full
        // disk for instance, is the folder's trouble and gives unknown, so no pack is repaired
        // because of it.
        std::ofstream out(source, std::ios::binary);
        out << kProbeSource;
        if (!out.flush()) return ProbeResult::unknown;
    }
    // Exit code 0 is not enough: the program must also be there.
    return probe({compiler, source, "-o", output}, extra, dir.path) == 0 && is_file(output) ? ProbeResult::ok
                                                                                            : ProbeResult::broken;
}

// Empty when no project root is set or the path would be too long; callers take that as having no
// stamp.
std::string project_stamp_path() {
    const std::string &root = codegen_state().project_root;
    return root.empty() ? std::string() : joined(root, std::string("toolchain/") + kStampName);
}

// A bin folder usable as the active one: a folder holding cmake, not
// refused, and, when the installer made its pack, with its files intact.
// A pack found in a cache must carry the installer's marker: nothing else
// checked it.
bool bin_usable(const std::string &bin, bool marker_required = false) {
    // The cheap checks come first, because the last one may hash the whole pack.
    if (bin.empty() || !is_dir(bin) || !psx_spawn_executable_file(joined(bin, "cmake").c_str())) return false;
    if (s_mod.tc.refused.count(bin)) return false;
    const std::string root = dirname_copy(bin);
    if (marker_required && !path_exists_nofollow(joined(root, kInstallMarker))) {
        std::fprintf(stderr, "%sthe toolchain %s in the cache has no install marker: it is unverified and not used\n",
                     kPrefix, root.c_str());
        // Besides barring the folder, this keeps the message to one showing, as later calls stop
        // at the refused test above. The note is set only when empty, so the first problem found
        // is the one shown.
        s_mod.tc.refused.insert(bin);
        if (s_mod.tc.repair_note.empty())
            s_mod.tc.repair_note =
                "The toolchain in " + root + " has no install marker; it is unverified and not used.";
        return false;
    }
    // A pack without a marker passes here unhashed. That lets through packs the user named or put
    // in the project, while cache packs were stopped above.
    if (!installed_pack_intact(root)) {
        std::fprintf(stderr, "%sthe installed toolchain %s no longer matches what was installed: it is not used\n",
                     kPrefix, root.c_str());
        s_mod.tc.refused.insert(bin);
        return false;
    }
    return true;
}

// The bin folders below a folder in search order: its own, else those of
// its subfolders (hidden names and ".broken" ones skipped, in name order).
std::vector<std::string> bins_under(const std::string &folder) {
    if (folder.empty() || !is_dir(folder)) return {};
    // A folder that is itself a pack wins outright, and its subfolders are not looked at.
    if (pack_root_has_cmake_direct(folder)) return {joined(folder, "bin")};
    std::vector<std::string> names, bins;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Hidden names are the installer's staging; ".broken" ones were
        // set aside by a repair.
        const std::string name = it->path().filename().string();
        // For "latest.broken", 14 characters, the comparison starts at 7 and matches.
        // repair_broken relies on this suffix to take a pack out of the search.
        const bool aside = name.size() > 7 && name.compare(name.size() - 7, 7, ".broken") == 0;
        if (!name.empty() && name[0] != '.' && !aside) names.push_back(name);
    }
    // Directory order is unspecified, so sorting makes each run pick the same pack. The order is
    // by bytes, not by version: "1.0.10" comes before "1.0.9".
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string sub = joined(folder, name);
        if (!sub.empty() && is_dir(sub) && pack_root_has_cmake_direct(sub)) bins.push_back(joined(sub, "bin"));
    }
    return bins;
}

// The first usable bin folder below a folder.
bool under_checked(const std::string &folder, std::string &out, bool marker_required = false) {
    // Goes past refused or altered packs to the next one, unlike resolve_toolchain_bin_under,
    // which takes the first found. When none is usable, out keeps its old value.
    for (const std::string &bin : bins_under(folder))
        if (bin_usable(bin, marker_required)) {
            out = bin;
            return true;
        }
    return false;
}

// A cache entry the repairs may rename or remove: made by the installer,
// a real folder directly inside one of the cache bases.
bool repairable_pack(const std::string &pack) {
    // The marker alone is not enough: a pack the installer made but somebody moved elsewhere is
    // not in a cache base and stays untouched.
    if (!pack_installed_by_us(pack)) return false;
    for (const std::string &base : collect_toolchain_cache_bases())
        if (same_path(dirname_copy(pack), base)) return true;
    return false;
}

// A latest link in a cache base the repairs may remove: it leads nowhere,
// or to a folder the installer made beside it. Any other link is the
// user's.
bool latest_link_ours(const std::string &latest, const std::string &base) {
    if (!path_is_link(latest)) return false;
    struct stat st;
    // lstat has just found the link, so a failing stat means that its target cannot be reached.
    if (::stat(latest.c_str(), &st) != 0) return true;
    std::error_code ec;
    const fs::path target = fs::canonical(latest, ec);
    if (ec) return false;
    // Both sides are resolved, so a base that is itself reached through a link still compares
    // equal. With base /c, a link to /c/v2 can pass, but one to /opt/v2 or /c/x/v2 cannot. When a
    // path cannot be resolved the link is kept.
    const fs::path home = fs::canonical(base, ec);
    if (ec) return false;
    return target.parent_path() == home && pack_installed_by_us(target.string());
}

// The last install and the stamp both come before the caches in the search, so leaving either
// would lead straight back to the folder just given up. The refused set and the repair note stay,
// as does the environment map, which the next refresh clears.
void forget_active() {
    clear_project_toolchain_stamp();
    codegen_state().toolchain_bin.clear();
    s_mod.tc.cli_toolchain_bin.clear();
    s_mod.tc.cmake.clear();
}

// The default covers the cache. Packs named by a variable do not come through here, as
// repair_broken prints the variable's own name.
const char *source_name(ToolchainSource s) {
    switch (s) {
    case ToolchainSource::cli: return "the last install";
    case ToolchainSource::stamp: return "the project's toolchain stamp";
    case ToolchainSource::project: return "the project's toolchain folder";
    default: return "the toolchain cache";
    }
}

// A bin folder that failed the probe. Packs the installer made in a cache
// are removed (a latest link) or renamed aside; anything else is the
// user's or another program's: it is left as it is and not used again.
void repair_broken(const std::string &bin) {
    const std::string pack = dirname_copy(bin);
    std::string entry = pack; // the cache entry the pack was found through
    if (s_mod.tc.source == ToolchainSource::cache) {
        // Climbs from the pack to the entry directly inside the base. With base /c and pack
        // /c/latest/v2, the first parent is /c/latest, which does not match; the next step finds
        // parent /c, so entry becomes /c/latest. The length test ends the climb when no parent
        // matches, and entry then stays the pack.
        for (std::string p = pack; p.size() > s_mod.tc.source_detail.size(); p = dirname_copy(p))
            if (same_path(dirname_copy(p), s_mod.tc.source_detail)) {
                entry = p;
                break;
            }
    }
    bool repaired = false;
    // Only the link goes, so the pack behind it can turn up again under its own name in the next
    // round and be renamed then.
    if (s_mod.tc.source == ToolchainSource::cache && last_name(entry) == "latest" &&
        latest_link_ours(entry, s_mod.tc.source_detail)) {
        remove_logged(entry, "broken toolchain");
        repaired = true;
    } else if (s_mod.tc.source == ToolchainSource::cache && repairable_pack(entry)) {
        // rename cannot replace a folder that has contents, so an older set-aside pack is cleared
        // first, provided the installer made it. If the name is still taken or the rename fails,
        // the broken pack is deleted instead.
        const std::string aside = entry + ".broken";
        if (path_exists_nofollow(aside) && repairable_pack(aside)) remove_logged(aside, "older broken toolchain");
        if (!path_exists_nofollow(aside) && ::rename(entry.c_str(), aside.c_str()) == 0) {
            std::fprintf(stderr, "%srenamed the broken toolchain %s to %s\n", kPrefix, entry.c_str(), aside.c_str());
        } else {
            remove_logged(entry, "broken toolchain");
        }
        // Judged by whether the entry is gone, not by the calls above; if it is still there, the
        // branch below refuses it.
        repaired = !path_exists_nofollow(entry);
    }
    if (!repaired) {
        const std::string by = s_mod.tc.source == ToolchainSource::variable ? s_mod.tc.source_detail
                                                                         : std::string(source_name(s_mod.tc.source));
        std::fprintf(stderr, "%sthe toolchain in %s (named by %s) cannot compile/link: it is not used and is left "
                     "unchanged\n", kPrefix, pack.c_str(), by.c_str());
        // The files stay where they are, so this entry is what moves the next resolution on to
        // another toolchain.
        s_mod.tc.refused.insert(bin);
        if (s_mod.tc.repair_note.empty())
            s_mod.tc.repair_note = "The toolchain in " + pack + " (named by " + by +
                               ") cannot compile/link; it is not used and was left unchanged.";
    }
    const std::string note = s_mod.tc.repair_note;
    forget_active();
    // A note that names the folder is more use than the general one and is kept.
    s_mod.tc.repair_note = note.empty() ? kBrokenNote : note;
}

} // namespace

ToolchainState &toolchain_state() { return s_mod.tc; }

// An empty result means the path did not fit. Callers either test for it or pass it to a check
// that an empty path fails.
std::string joined(const std::string &folder, const std::string &name) {
    std::string out;
    return join(out, folder, name) ? out : std::string();
}

std::string private_temp(const char *stem) {
    // A relative TMPDIR is passed over, because the compiler is started with the new folder as its
    // working folder and relative paths to the source would no longer resolve.
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    if (pattern.size() >= 512) return {};
    // mkdtemp writes the final name over the X characters, so it needs a writable, terminated
    // copy. It creates the folder with access for this user only.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

RemoveTree::~RemoveTree() {
    if (path.empty()) return;
    // Taking an error code keeps remove_all from throwing on file system errors, which must not
    // leave a destructor. What cannot be removed is left behind.
    std::error_code ec;
    fs::remove_all(path, ec);
}

void remove_logged(const std::string &path, const char *what) {
    std::error_code ec;
    // For a link only the link itself is removed, and the folder it leads to keeps its contents.
    if (path_is_link(path)) {
        if (::unlink(path.c_str()) == 0)
            std::fprintf(stderr, "%sremoved the %s link %s\n", kPrefix, what, path.c_str());
        else
            std::fprintf(stderr, "%scannot remove %s: %s\n", kPrefix, path.c_str(), std::strerror(errno));
        return;
    }
    fs::remove_all(path, ec);
    if (!ec) std::fprintf(stderr, "%sremoved the %s %s\n", kPrefix, what, path.c_str());
    else std::fprintf(stderr, "%scannot remove %s: %s\n", kPrefix, path.c_str(), ec.message().c_str());
}

// Drops the refusals and remembered hashes too, so the next resolution checks everything anew.
// codegen_state() is not touched.
void toolchain_state_reset() { s_mod = ToolchainModule{}; }

// ---- the children's environment ----

ChildEnv::ChildEnv(const std::vector<std::string> &extra) {
    std::vector<std::string> entries;
    for (const auto &[name, value] : s_mod.tc.env) {
        bool replaced = false;
        // The name is compared together with its "=": for PATH that is five characters, so
        // "PATH_X=1" in extra does not replace PATH.
        for (const std::string &e : extra) replaced = replaced || e.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) entries.push_back(name + "=" + value);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::vector<const char *> ptrs;
    // Pointers are taken only once entries is complete, because a growing vector moves its
    // strings.
    for (const std::string &e : entries) ptrs.push_back(e.c_str());
    block_ = psx_spawn_env_block(ptrs.data(), ptrs.size());
}

ChildEnv::~ChildEnv() { psx_spawn_free_vector(block_); }

// The value a child would see: the override if there is one, else this process's own. The pointer
// is good only until that override or variable changes.
const char *child_env_value(const char *name) {
    const auto it = s_mod.tc.env.find(name);
    return it != s_mod.tc.env.end() ? it->second.c_str() : std::getenv(name);
}

// ---- paths, links not followed ----

bool path_is_link(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// False for a link to a folder, so a repair acts on the folder itself and not on something reached
// through a link.
bool path_is_real_dir(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for a dangling link as well, which stat would report as missing. The repairs need that to
// find a dead latest link.
bool path_exists_nofollow(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// ---- where packs live ----

std::vector<std::string> collect_toolchain_cache_bases() {
    // The order here is the search order, and a duplicate keeps its first place. With only HOME=/h
    // set, the result is /h/.local/share/daplent/toolchains/cmake-clang-v1 and then the same path
    // with quorvalen.
    std::vector<std::string> bases;
    auto add = [&bases](const std::string &path) {
        // A relative base would move with the working folder.
        if (path.empty() || path[0] != '/' || path.size() >= kLongPathCap) return;
        for (const std::string &b : bases)
            if (same_path(b, path)) return;
        bases.push_back(path);
    };
    auto var = [](const char *name) -> std::string {
        const char *v = std::getenv(name);
        return v && *v ? v : "";
    };
    add(var("DAPLENT_TOOLCHAIN_CACHE"));
    if (const std::string v = var("DAPLENT_DATA_HOME"); !v.empty()) add(joined(v, kPackTail));
    // XDG_DATA_HOME adds to the default folder under HOME and does not replace it, so packs put
    // there before the variable was set are still found.
    for (const std::string &data : {var("XDG_DATA_HOME"), var("HOME").empty() ? "" : joined(var("HOME"), ".local/share")}) {
        if (data.empty()) continue;
        add(joined(data, std::string("daplent/") + kPackTail));
        add(joined(data, std::string("quorvalen/") + kPackTail));
    }
    return bases;
}

// The name is looked for anywhere in the path and the first match wins. Failing that the first
// base is used, and the result is empty when there is no base.
std::string shared_toolchain_cache() {
    const std::vector<std::string> bases = collect_toolchain_cache_bases();
    for (const std::string &b : bases)
        if (b.find("daplent") != std::string::npos) return b;
    return bases.empty() ? std::string() : bases.front();
}

// ---- packs ----

PackManifest read_pack_manifest(const std::string &root, std::string *version) {
    const std::string path = joined(root, kPackManifest);
    struct stat st;
    // Absent and invalid are kept apart because a pack without a manifest may still be used, while
    // one with a damaged manifest may not.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return PackManifest::absent;
    if (!S_ISREG(st.st_mode) || st.st_size > 65536) return PackManifest::invalid;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return PackManifest::invalid;
    const auto it = doc.find("version");
    if (it == doc.end() || !it->is_string() || it->get_ref<const std::string &>().size() > 63)
        return PackManifest::invalid;
    if (version) *version = it->get<std::string>();
    return PackManifest::valid;
}

bool read_pack_version(const std::string &root, std::string &out) {
    std::string v;
    // An empty version string passes as a valid manifest but is no version to compare, so it is
    // turned down here.
    if (read_pack_manifest(root, &v) != PackManifest::valid || v.empty()) return false;
    out = v;
    return true;
}

bool pack_root_has_cmake_direct(const std::string &folder) {
    return !folder.empty() && psx_spawn_executable_file(joined(folder, "bin/cmake").c_str()) &&
           read_pack_manifest(folder, nullptr) != PackManifest::invalid;
}

// Only locates a pack: refusals, markers and digests are not looked at, so a caller that means to
// run it must check those itself.
bool resolve_toolchain_bin_under(const std::string &folder, std::string &out) {
    const std::vector<std::string> bins = bins_under(folder);
    if (bins.empty()) return false;
    out = bins.front();
    return true;
}

bool unwrap_toolchain_pack_root(const std::string &folder, std::string &out) {
    if (pack_root_has_cmake_direct(folder)) {
        out = folder;
        return true;
    }
    // An archive may unpack into a folder of its own. For /c/latest holding v2/bin/cmake, the bin
    // found is /c/latest/v2/bin and the root becomes /c/latest/v2.
    std::string bin;
    if (!resolve_toolchain_bin_under(folder, bin)) return false;
    out = dirname_copy(bin);
    return pack_root_has_cmake_direct(out);
}

// Looks at the marker's presence, not its contents, so a pack damaged since its install still
// counts and can be repaired. A link to a pack does not count.
bool pack_installed_by_us(const std::string &folder) {
    struct stat st;
    const std::string marker = joined(folder, kInstallMarker);
    return path_is_real_dir(folder) && !marker.empty() && ::lstat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           psx_spawn_executable_file(joined(folder, "bin/cmake").c_str());
}

bool pack_tree_digest(const std::string &root, std::string &hex) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::error_code ec;
    // Links to folders are not entered, so a link loop cannot trap the walk and nothing outside
    // the pack is hashed.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) return false;
    for (; it != end; it.increment(ec)) {
        if (ec) return false;
        const std::string rel = it->path().lexically_relative(root).string();
        // The marker holds this very digest, so it cannot be part of it. The paths are relative to
        // the root, so only these two names at the top are left out.
        if (rel == kInstallMarker || rel == kStampName) continue;
        const fs::file_status st = it->symlink_status(ec);
        if (ec) return false;
        if (fs::is_symlink(st)) {
            // A link is recorded by its target text, so pointing it elsewhere changes the digest.
            lines.emplace_back(rel, "L " + fs::read_symlink(it->path(), ec).string());
        } else if (fs::is_regular_file(st)) {
            uint8_t digest[32];
            char text[65];
            if (psx_sha256_file(it->path().c_str(), digest) != PSX_FILE_HASH_OK) return false;
            psx_sha256_hex(digest, text);
            // The owner's execute bit is part of the record: a compiler that lost it no longer
            // matches, even with its bytes unchanged.
            const bool exec = (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
            lines.emplace_back(rel, std::string(exec ? "X " : "F ") + text);
        } else if (fs::is_directory(st)) {
            lines.emplace_back(rel, "D");
        } else {
            // A socket, pipe or device has no place in a pack, so the whole digest fails.
            return false;
        }
    }
    // The walk's order is unspecified, and the digest must come out the same each time.
    std::sort(lines.begin(), lines.end());
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (const auto &[name, what] : lines) {
        // File names cannot contain a zero byte, so it separates name and content clearly. Markers
        // already on disk depend on this exact format: change it and every installed pack counts
        // as altered.
        const std::string line = name + '\0' + what + '\n';
        psx_sha256_update(&ctx, line.data(), line.size());
    }
    uint8_t digest[32];
    char text[65];
    psx_sha256_final(&ctx, digest);
    psx_sha256_hex(digest, text);
    hex = text;
    return true;
}

bool installed_pack_intact(const std::string &root) {
    const std::string marker = joined(root, kInstallMarker);
    struct stat st;
    // Without a marker nothing was promised about the files, so there is nothing to contradict.
    // Callers that insist on a marker test for it themselves.
    if (marker.empty() || ::lstat(marker.c_str(), &st) != 0) return true;
    // Two seconds and five nanoseconds give 2000000005. A marker written anew gets another time,
    // so a pack installed again at the same place is hashed again.
    const long long stamp = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (const auto it = s_mod.intact.find(root); it != s_mod.intact.end() && it->second == stamp) return true;
    if (!S_ISREG(st.st_mode) || st.st_size > 4096) return false;
    std::ifstream in(marker, std::ios::binary);
    std::string want, have, archive, verified;
    for (std::string line; std::getline(in, line);) {
        // The offsets are the lengths of the keys: 12, 15 and 9. Lines with other beginnings, such
        // as the title line, are ignored.
        if (line.rfind("tree-sha256=", 0) == 0) want = line.substr(12);
        else if (line.rfind("archive-sha256=", 0) == 0) archive = line.substr(15);
        else if (line.rfind("verified=", 0) == 0) verified = line.substr(9);
    }
    // A marker the installer did not write whole is no marker of its.
    if (!is_lower_hex_sha256(want) || !is_lower_hex_sha256(archive) || (verified != "0" && verified != "1"))
        return false;
    if (!pack_tree_digest(root, have) || have != want) return false;
    // Only a match is remembered.
    s_mod.intact[root] = stamp;
    return true;
}

bool write_install_marker(const std::string &root, const std::string &archive_sha256, bool verified,
                          std::string *why) {
    // Call this once the tree is final: whatever is added, changed or removed afterwards, the
    // stamp and the marker apart, makes the pack fail its check.
    std::string tree;
    if (!pack_tree_digest(root, tree)) {
        if (why) *why = "cannot read the unpacked toolchain in " + root;
        return false;
    }
    const std::string text = "quorvalen toolchain install 1\narchive-sha256=" + archive_sha256 +
                             "\nverified=" + (verified ? "1" : "0") + "\ntree-sha256=" + tree;
    return write_line_file(joined(root, kInstallMarker), text, why);
}

// ---- the active toolchain ----

bool resolve_toolchain_bin(std::string &out, ToolchainSource *source, std::string *detail) {
    // The only place that writes the results, so a false return leaves the caller's variables as
    // they were.
    auto hit = [&](const std::string &bin, ToolchainSource s, const std::string &d) {
        out = bin;
        if (source) *source = s;
        if (detail) *detail = d;
        return true;
    };
    if (bin_usable(s_mod.tc.cli_toolchain_bin)) return hit(s_mod.tc.cli_toolchain_bin, ToolchainSource::cli, "");
    std::string bin;
    // The user's own variables, as this process was given them: the
    // overrides made for children never count as the user's choice.
    for (const char *var : {"DAPLENT_TOOLCHAIN_DIR", "QUORVALEN_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZKT_TOOLCHAIN_DIR"}) {
        // The variable may name a pack's root or a folder that holds packs, but not the bin folder
        // itself. A value that leads to nothing usable is passed over without a message.
        const char *value = std::getenv(var);
        if (value && *value && std::strlen(value) < kLongPathCap && under_checked(value, bin))
            return hit(bin, ToolchainSource::variable, var);
    }
    // Success with an empty bin means the system's own tools, so callers must look at the source
    // as well. Standing here, healthy system tools win over the stamp, the project's folder and
    // the caches, but not over a fresh install or the user's variable.
    if (system_toolchain_is_healthy()) return hit("", ToolchainSource::system, "");
    std::string line;
    if (const std::string stamp = project_stamp_path();
        !stamp.empty() && read_line_file(stamp, line, kLongPathCap - 1) && bin_usable(line))
        return hit(line, ToolchainSource::stamp, "");
    if (const std::string &root = codegen_state().project_root; !root.empty() && under_checked(joined(root, "toolchain"), bin))
        return hit(bin, ToolchainSource::project, "");
    // Within a base the latest entry is tried first, then offline, then whatever packs lie beside
    // them. Only here is the marker required, and the base is handed back because repair_broken
    // needs it to find the cache entry.
    for (const std::string &base : collect_toolchain_cache_bases())
        for (const char *entry : {"latest", "offline", ""}) {
            const std::string folder = *entry ? joined(base, entry) : base;
            if (!folder.empty() && under_checked(folder, bin, true)) return hit(bin, ToolchainSource::cache, base);
        }
    return false;
}

// The last install, the refusals and the repair note outlive this, since the next resolution reads
// them.
void clear_active_toolchain() {
    codegen_state().toolchain_bin.clear();
    s_mod.tc.source = ToolchainSource::none;
    s_mod.tc.source_detail.clear();
    s_mod.tc.env.clear();
}

// toolchain_bin and the source must be set before this call. PATH is built from this process's own
// value, not from an earlier override, so repeated calls do not pile up entries.
void activate_toolchain_path() {
    const std::string &bin = codegen_state().toolchain_bin;
    if (bin.empty()) return;
    const std::string pack = dirname_copy(bin);
    std::string python;
    const char *old_path = std::getenv("PATH");
    std::string path = bin;
    if (python_exe_under_py_root(joined(pack, "python"), python)) {
        // The pack's Python comes before its bin folder, and both come before the old PATH.
        path = dirname_copy(python) + ":" + bin;
        s_mod.tc.env["DAPLENT_PYTHON"] = python;
    }
    if (old_path) path += std::string(":") + old_path;
    s_mod.tc.env["PATH"] = path;
    s_mod.tc.env["DAPLENT_TOOLCHAIN_DIR"] = pack;
    s_mod.tc.env["ZLIB_ROOT"] = pack;
    if (s_mod.tc.source == ToolchainSource::cli) s_mod.tc.env["QUORVALEN_TOOLCHAIN_DIR"] = pack;
    const char *prefix = std::getenv("CMAKE_PREFIX_PATH");
    bool listed = false;
    // Compares whole list elements, so /p2 does not pass for /p. For "/a:/p" and pack /p, the
    // first turn takes "/a" up to the colon at 2, the second starts at 3, matches, and ends the
    // loop as no colon follows.
    for (size_t i = 0, n; prefix && *prefix; i = n + 1) {
        const std::string all = prefix;
        n = all.find(':', i);
        listed = listed || all.substr(i, n == std::string::npos ? std::string::npos : n - i) == pack;
        if (n == std::string::npos) break;
    }
    s_mod.tc.env["CMAKE_PREFIX_PATH"] =
        !prefix || !*prefix ? pack : listed ? std::string(prefix) : pack + ":" + prefix;
}

void refresh_active_toolchain() {
    // Clearing comes first for a reason: the system probe starts children with the override map,
    // and leftovers such as ZLIB_ROOT would let the old pack into that test. If nothing is found,
    // no toolchain is active.
    clear_active_toolchain();
    std::string bin;
    ToolchainSource source = ToolchainSource::none;
    std::string detail;
    if (!resolve_toolchain_bin(bin, &source, &detail)) return;
    codegen_state().toolchain_bin = bin;
    s_mod.tc.source = source;
    s_mod.tc.source_detail = detail;
    activate_toolchain_path();
}

// ---- versions and health ----

int version_cmp(const char *a, const char *b) {
    // Compares number by number: "1.0.14" is above "1.0.9" because 14 is above 9, and "1.0" is
    // below "1.0.1" because a missing number loses. Whatever follows the numbers is ignored, so
    // "1.0-rc" equals "1.0". Null counts as empty.
    const char *p = a ? a : "", *q = b ? b : "";
    auto skip_v = [](const char *&s) {
        // The letter is skipped only before a digit, so "v1.2" equals "1.2".
        if ((*s == 'v' || *s == 'V') && s[1] >= '0' && s[1] <= '9') s++;
    };
    skip_v(p);
    skip_v(q);
    auto number = [](const char *&s, uint32_t &n) {
        if (*s < '0' || *s > '9') return false;
        n = 0;
        while (*s >= '0' && *s <= '9') n = n * 10u + static_cast<uint32_t>(*s++ - '0'); // wraps, as 32 bits do
        return true;
    };
    while (true) {
        // Each turn either returns or uses up at least one digit on both sides, so the loop ends.
        uint32_t x = 0, y = 0;
        const bool hx = number(p, x), hy = number(q, y);
        if (!hx && !hy) return 0;
        if (hx != hy) return hx ? 1 : -1;
        if (x != y) return x < y ? -1 : 1;
        if (*p == '.') p++;
        if (*q == '.') q++;
    }
}

// An empty result means there is no minimum. Unset and empty variables both give the built-in one;
// "0", "off" and "none" switch the check off.
std::string toolchain_min_version() {
    const char *v = std::getenv("DAPLENT_TOOLCHAIN_MIN_VERSION");
    if (!v || !*v) return "1.0.14";
    if (std::strcmp(v, "0") == 0 || strcasecmp(v, "off") == 0 || strcasecmp(v, "none") == 0) return "";
    return v;
}

// May change the active toolchain: with none in force it resolves one first. A pack whose version
// cannot be read fails unless the minimum is switched off.
bool active_toolchain_meets_min() {
    if (codegen_state().toolchain_bin.empty() && s_mod.tc.source != ToolchainSource::system)
        refresh_active_toolchain();
    if (s_mod.tc.source == ToolchainSource::system) return true; // a pack's version says nothing of it
    const std::string min = toolchain_min_version();
    if (min.empty()) return true;
    std::string version;
    const std::string &bin = codegen_state().toolchain_bin;
    return !bin.empty() && read_pack_version(dirname_copy(bin), version) && version_cmp(version.c_str(), min.c_str()) != -1;
}

// The user's CMAKE comes before the active pack, and PATH comes last. CMAKE is only tested for
// being a file, so callers still have to run what was found. On failure the old value is gone too.
bool find_cmake() {
    s_mod.tc.cmake.clear();
    if (const char *v = std::getenv("CMAKE"); v && *v && std::strlen(v) < 512 && is_file(v)) {
        s_mod.tc.cmake = v;
        return true;
    }
    const std::string &bin = codegen_state().toolchain_bin;
    if (!bin.empty() && psx_spawn_executable_file(joined(bin, "cmake").c_str())) {
        s_mod.tc.cmake = joined(bin, "cmake");
        return true;
    }
    char found[kPathCap];
    if (psx_spawn_resolve("cmake", nullptr, found, sizeof found) && std::strlen(found) < 512) {
        s_mod.tc.cmake = found;
        return true;
    }
    return false;
}

ProbeResult toolchain_bin_probe(const std::string &bin) {
    const std::string cmake = joined(bin, "cmake"), clang = joined(bin, "clang");
    // The files are checked before anything is run, so an incomplete pack is called broken without
    // starting a process.
    if (!psx_spawn_executable_file(cmake.c_str()) || !psx_spawn_executable_file(clang.c_str()))
        return ProbeResult::broken;
    if (!psx_spawn_executable_file(joined(bin, "ld.lld").c_str()) &&
        !psx_spawn_executable_file(joined(bin, "lld").c_str()))
        return ProbeResult::broken;
    const char *old_path = std::getenv("PATH");
    // The pack's folder goes first on PATH, whether or not this pack is the active one.
    const std::vector<std::string> extra{"PATH=" + bin + (old_path ? std::string(":") + old_path : "")};
    if (probe({cmake, "--version"}, extra) != 0 || probe({clang, "--version"}, extra) != 0) return ProbeResult::broken;
    return compiles_probe(clang, extra);
}

// Unknown counts as not healthy here. Code that would repair on failure must call
// toolchain_bin_probe, which tells the two apart.
bool toolchain_bin_is_healthy(const std::string &bin) { return toolchain_bin_probe(bin) == ProbeResult::ok; }

bool system_toolchain_is_healthy() {
    const char *path = std::getenv("PATH");
    const std::string now = path ? path : "";
    if (s_mod.system.known && s_mod.system.path == now) return s_mod.system.healthy;
    // Recorded as unhealthy before the tests, so each early return below leaves a remembered no
    // for this PATH.
    s_mod.system = SystemProbe{true, now, false};
    char cmake[kPathCap], python[kPathCap], cc[kPathCap];
    if (!psx_spawn_resolve("cmake", nullptr, cmake, sizeof cmake) ||
        !psx_spawn_resolve("python3", nullptr, python, sizeof python))
        return false;
    bool compiler = false;
    // The first name found is the one tested. cc is filled only then, and the check of compiler
    // below keeps it from being read otherwise.
    for (const char *name : {"gcc", "clang-14", "clang"})
        if (psx_spawn_resolve(name, nullptr, cc, sizeof cc)) {
            compiler = true;
            break;
        }
    // The children's environment without a pack on it: what a rebuild with
    // the system toolchain gets.
    const std::vector<std::string> extra{"PATH=" + now};
    s_mod.system.healthy = compiler && probe({cmake, "--version"}, extra) == 0 &&
                       probe({python, "--version"}, extra) == 0 && compiles_probe(cc, extra) == ProbeResult::ok;
    return s_mod.system.healthy;
}

int host_portable_cmake_ready() {
    // System tools have no bin folder and no pack version, so they are judged by their own probe.
    if (s_mod.tc.source == ToolchainSource::system) return system_toolchain_is_healthy() && find_cmake() ? 1 : 0;
    if (!find_cmake() || !is_file(s_mod.tc.cmake) || !cmake_path_runs(s_mod.tc.cmake)) return 0;
    if (!active_toolchain_meets_min()) return 0;
    // Read after the version check, which may have resolved a toolchain anew.
    const std::string &bin = codegen_state().toolchain_bin;
    return !bin.empty() && toolchain_bin_is_healthy(bin) ? 1 : 0;
}

// ---- caches ----

void heal_broken_toolchain_pointers() {
    // Looks only at each base's latest entry; other broken packs are met by the rounds in
    // host_toolchain_is_ready.
    bool healed = false;
    for (const std::string &base : collect_toolchain_cache_bases()) {
        const std::string latest = joined(base, "latest");
        if (latest.empty() || !path_exists_nofollow(latest)) continue;
        std::string root;
        // A pack without the installer's marker is not run, not even to probe it.
        const ProbeResult health = unwrap_toolchain_pack_root(latest, root) &&
                                           path_exists_nofollow(joined(root, kInstallMarker)) &&
                                           installed_pack_intact(root)
                                       ? toolchain_bin_probe(joined(root, "bin"))
                                       : ProbeResult::broken;
        if (health == ProbeResult::ok) continue;
        // Without a temporary folder the pack was not really tested, so it must not be removed.
        if (health == ProbeResult::unknown) {
            std::fprintf(stderr, "%scannot check the toolchain in %s (no private temporary folder): it is left as "
                         "it is\n", kPrefix, latest.c_str());
            continue;
        }
        // Only the installer's own link or folder goes; anything else here
        // is someone else's.
        if (path_is_link(latest) ? latest_link_ours(latest, base) : pack_installed_by_us(latest)) {
            remove_logged(latest, "broken toolchain");
            // Counts only when the entry is really gone, since the note tells the user that it was
            // removed.
            healed = healed || !path_exists_nofollow(latest);
        } else {
            std::fprintf(stderr, "%s%s holds no working toolchain and was not made by the installer: it is left "
                         "alone\n", kPrefix, latest.c_str());
        }
    }
    if (!healed) return;
    // The stamp or the last install may point into what was just removed.
    forget_active();
    s_mod.tc.repair_note = kHealedNote;
}

void clear_project_toolchain_stamp() {
    const std::string stamp = project_stamp_path();
    if (!stamp.empty()) ::unlink(stamp.c_str());
}

// A failure is logged but not returned. The choice still holds for this run through the other
// state, and a later run searches further down the list.
void write_project_toolchain_stamp(const std::string &bin) {
    const std::string stamp = project_stamp_path();
    if (stamp.empty() || !mkdir_p(dirname_copy(stamp))) return;
    std::string why;
    if (!write_line_file(stamp, bin, &why)) std::fprintf(stderr, "%s\n", why.c_str());
}

void migrate_legacy_quorvalen_toolchain() {
    const std::string shared = shared_toolchain_cache();
    if (shared.empty()) return;
    std::string root;
    const std::string shared_latest = joined(shared, "latest");
    // A shared latest entry that already holds a pack is kept as it is.
    if (shared_latest.empty() || unwrap_toolchain_pack_root(shared_latest, root)) return;
    for (const std::string &base : collect_toolchain_cache_bases()) {
        if (base.find("/quorvalen/") == std::string::npos || same_path(base, shared)) continue;
        const std::string legacy = joined(base, "latest");
        // Only a pack the installer made and left unchanged is linked in.
        if (!legacy.empty() && unwrap_toolchain_pack_root(legacy, root) && pack_installed_by_us(root) &&
            installed_pack_intact(root)) {
            if (link_dir(shared_latest, legacy))
                std::fprintf(stderr, "%s%s now leads to the toolchain in %s\n", kPrefix, shared_latest.c_str(),
                             legacy.c_str());
            // The first fitting pack ends the search, even when the link could not be made.
            return;
        }
    }
}

int find_store_localcache_pack_root(std::string &) { return 0; }

int harvest_store_python_toolchain(int) { return 0; }

bool activate_installed_pack_root(const std::string &folder) {
    std::string root;
    if (!unwrap_toolchain_pack_root(folder, root)) return false;
    const std::string bin = joined(root, "bin");
    // The folder may have been refused earlier, and a new install in the same place deserves a new
    // check. The last install is set before the refresh because that is the first thing the
    // refresh looks at.
    s_mod.tc.refused.erase(bin);
    s_mod.tc.cli_toolchain_bin = bin;
    write_project_toolchain_stamp(bin);
    refresh_active_toolchain();
    if (!find_cmake() || !is_file(s_mod.tc.cmake) || !cmake_path_runs(s_mod.tc.cmake)) return false;
    // Tests the new pack by name, because the refresh may have settled on another toolchain.
    return toolchain_bin_is_healthy(bin);
}

bool link_dir(const std::string &link, const std::string &target) {
    if (!is_dir(target)) return false;
    std::string root;
    if (path_exists_nofollow(link)) {
        // A link or folder that already holds a pack counts as success, even if it is not target.
        if (unwrap_toolchain_pack_root(link, root)) return true;
        // rmdir removes only an empty folder, so one with contents stops here. An old link is left
        // in place for the rename below to replace.
        if (!path_is_link(link) && !(path_is_real_dir(link) && ::rmdir(link.c_str()) == 0)) {
            std::fprintf(stderr, "%s%s is in the way of a toolchain link and is left alone\n", kPrefix, link.c_str());
            return false;
        }
    }
    if (!mkdir_p(dirname_copy(link))) return false;
    std::error_code ec;
    // A relative target would be read from the link's own folder, not from the working folder.
    const fs::path full = fs::absolute(target, ec);
    if (ec) return false;
    // Made aside, then renamed over the old link in one step.
    const std::string temp = link + ".tmp-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(full.c_str(), temp.c_str()) != 0) return false;
    // rename replaces an old link itself and does not follow it, so other programs see either the
    // old link or the new one.
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return is_dir(link);
}

// ---- the launcher's callbacks and the self-check ----

int host_toolchain_is_ready() {
    if (codegen_state().project_root.empty()) return 0;
    s_mod.tc.repair_note.clear();
    // The caches are mended before the first resolution, so a dead latest link is already gone
    // when the search gets there.
    migrate_legacy_quorvalen_toolchain();
    heal_broken_toolchain_pointers();
    // One round may not be enough: removing a broken latest link can bring up the same broken pack
    // under its own name, and setting that aside can bring up another. The limit keeps a repair
    // that changes nothing from looping.
    for (int attempt = 0; attempt < 3; attempt++) {
        refresh_active_toolchain();
        if (host_portable_cmake_ready()) return 1;
        const std::string bin = codegen_state().toolchain_bin;
        // Either nothing was found or the system's tools are in force; there is no pack to repair.
        if (bin.empty()) break;
        const ProbeResult health = toolchain_bin_probe(bin);
        // The pack itself works, so something else made it unready, a version below the minimum
        // for instance. That is no reason to set it aside.
        if (health == ProbeResult::ok) continue;
        if (health == ProbeResult::unknown) {
            // Nothing is known of the pack, so nothing of it is touched.
            std::fprintf(stderr, "%scannot check the toolchain in %s: no private temporary folder can be made "
                         "(TMPDIR)\n", kPrefix, bin.c_str());
            s_mod.tc.repair_note = "The toolchain could not be checked: no private temporary folder can be made "
                               "(check TMPDIR).";
            break;
        }
        repair_broken(bin);
    }
    return 0;
}

// Null when there is nothing to tell. The text belongs to the module and is valid only until the
// note next changes.
const char *host_toolchain_repair_note() {
    const std::string &note = s_mod.tc.repair_note;
    return note.empty() ? nullptr : note.c_str();
}

// Unlike host_toolchain_is_ready, this neither links nor removes nor renames a pack, so the check
// leaves caches and project as they are.
bool selfcheck_toolchain_ready() {
    s_mod.tc.repair_note.clear();
    refresh_active_toolchain();
    return host_portable_cmake_ready() != 0;
}

} // namespace QuorvalenV4::codegen
