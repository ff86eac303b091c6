/* Codegen host: the toolchain a rebuild runs with. Debian's cmake, C
 * compiler and python3 come first; otherwise the portable pack
 * "cmake-clang-v1" (bin/cmake, bin/clang, bin/ld.lld or lld, an optional
 * python/bin/python3, daplent-toolchain.json) found in the user's variables,
 * the project or the shared caches. Keeps the environment block every child
 * of the host is given (nothing here calls setenv), compares versions,
 * probes a toolchain by compiling a program, and heals and repairs caches:
 * only folders the installer made are ever renamed or removed. Main thread
 * or the launcher's job thread, one at a time. */
#ifndef PSX_CODEGEN_TOOLCHAIN_H
#define PSX_CODEGEN_TOOLCHAIN_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace QuorvalenV4::codegen {

/* Where the active toolchain came from. */
enum class ToolchainSource { none, cli, variable, system, stamp, project, cache };

struct ToolchainState {
    std::string cli_toolchain_bin; /* named by the generator or the last activated install */
    std::string cmake;             /* cmake program found */
    std::string repair_note;       /* empty when none */
    ToolchainSource source = ToolchainSource::none;
    std::string source_detail; /* the variable, or the cache base, the bin folder came from */
    /* What children get on top of this process's environment. */
    std::map<std::string, std::string> env;
    /* Bin folders that failed the probe and were left in place: not used
     * again by this process. */
    std::set<std::string> refused;
};
ToolchainState &toolchain_state();
/* Forgets the toolchain state (tests). */
void toolchain_state_reset();

/* ---- the children's environment ---- */
/* A child's environment: this process's with the overrides (and extra
 * "NAME=value" entries on top). Owns the block. */
class ChildEnv {
public:
    explicit ChildEnv(const std::vector<std::string> &extra = {});
    ~ChildEnv();
    ChildEnv(const ChildEnv &) = delete;
    ChildEnv &operator=(const ChildEnv &) = delete;
    char *const *envp() const { return block_; }

private:
    char **block_ = nullptr;
};
/* The value a child sees: the override, else this process's; null when
 * unset. */
const char *child_env_value(const char *name);

/* ---- paths, links not followed ---- */
bool path_is_link(const std::string &path);
bool path_is_real_dir(const std::string &path);
bool path_exists_nofollow(const std::string &path);

/* folder/name, empty when it would be too long. */
std::string joined(const std::string &folder, const std::string &name);
/* A new private folder below TMPDIR (else /tmp); empty when it cannot be
 * made. */
std::string private_temp(const char *stem);
/* Removes the folder tree path (when set) on every way out. */
struct RemoveTree {
    std::string path;
    explicit RemoveTree(std::string p) : path(std::move(p)) {}
    ~RemoveTree();
    RemoveTree(const RemoveTree &) = delete;
    RemoveTree &operator=(const RemoveTree &) = delete;
};
/* Removes a link (not what it leads to) or a tree, saying so on stderr,
 * or why it could not. */
void remove_logged(const std::string &path, const char *what);

/* ---- where packs live ---- */
constexpr const char *kInstallMarker = ".quorvalen-install";
constexpr const char *kPackManifest = "daplent-toolchain.json";
/* DAPLENT_TOOLCHAIN_CACHE, DAPLENT_DATA_HOME/toolchains/cmake-clang-v1,
 * then XDG_DATA_HOME and HOME/.local/share (daplent, then quorvalen);
 * absolute paths only, each once. */
std::vector<std::string> collect_toolchain_cache_bases();
/* The first base holding "daplent", else the first; empty when none. */
std::string shared_toolchain_cache();

/* ---- packs ---- */
enum class PackManifest { absent, valid, invalid };
/* daplent-toolchain.json of a pack root: a JSON object whose "version" is a
 * string of at most 63 bytes; anything else is invalid. */
PackManifest read_pack_manifest(const std::string &root, std::string *version);
bool read_pack_version(const std::string &root, std::string &out);
/* bin/cmake is an executable file and the pack's manifest is not invalid. */
bool pack_root_has_cmake_direct(const std::string &folder);
/* folder/bin, else the bin of its first subfolder (names starting with "."
 * skipped, in name order) that is a pack root. */
bool resolve_toolchain_bin_under(const std::string &folder, std::string &out);
bool unwrap_toolchain_pack_root(const std::string &folder, std::string &out);
/* A real folder (not a link) with the install marker and bin/cmake. */
bool pack_installed_by_us(const std::string &folder);
/* SHA-256 over the pack's files (names, executable bits, contents; links by
 * their targets), leaving out the marker and the project stamp. */
bool pack_tree_digest(const std::string &root, std::string &hex);
/* The marker's tree digest matches the pack; true for a pack without one. */
bool installed_pack_intact(const std::string &root);
/* Writes the marker: the archive's digest, whether it matched the pinned
 * release, and the tree digest. */
bool write_install_marker(const std::string &root, const std::string &archive_sha256, bool verified,
                          std::string *why);

/* ---- the active toolchain ---- */
/* The active bin folder, first hit wins: the generator's bin folder, the
 * variables DAPLENT_TOOLCHAIN_DIR, QUORVALEN_TOOLCHAIN_DIR, TOOLCHAIN_DIR,
 * ZKT_TOOLCHAIN_DIR, the system toolchain (out empty, source system), the
 * project stamp, the project's toolchain folder, each cache base's latest,
 * offline and the base itself. Refused folders and installed packs whose
 * files changed are passed over. */
bool resolve_toolchain_bin(std::string &out, ToolchainSource *source, std::string *detail);
/* Puts the active pack on the children's PATH (its Python first), and sets
 * DAPLENT_PYTHON, DAPLENT_TOOLCHAIN_DIR, ZLIB_ROOT and CMAKE_PREFIX_PATH. */
void activate_toolchain_path();
/* Clears the active toolchain and the overrides. */
void clear_active_toolchain();
/* Clear, re-resolve and activate. */
void refresh_active_toolchain();

/* ---- versions and health ---- */
/* -1, 0 or 1; never throws, whatever the strings hold. */
int version_cmp(const char *a, const char *b);
/* DAPLENT_TOOLCHAIN_MIN_VERSION, "1.0.14" by default; empty when "0",
 * "off" or "none" switch the check off. */
std::string toolchain_min_version();
bool active_toolchain_meets_min();
/* CMAKE when it names a file, the active pack's, else cmake on PATH. */
bool find_cmake();
/* ok: cmake and clang answer --version, the linker is there, and clang
 * compiles a program in a private temporary folder, removed afterwards;
 * unknown when that folder cannot be made (nothing is known of the pack);
 * broken otherwise. */
enum class ProbeResult { ok, broken, unknown };
ProbeResult toolchain_bin_probe(const std::string &bin);
bool toolchain_bin_is_healthy(const std::string &bin);
/* cmake, a C compiler (gcc, clang-14 or clang) and python3 on PATH, the
 * compiler building the same program. Remembered per PATH. */
bool system_toolchain_is_healthy();
int host_portable_cmake_ready();

/* ---- caches ---- */
void heal_broken_toolchain_pointers();
void clear_project_toolchain_stamp();
void write_project_toolchain_stamp(const std::string &bin);
void migrate_legacy_quorvalen_toolchain();
/* There is no Store Python here: both answer "none". */
int find_store_localcache_pack_root(std::string &out);
int harvest_store_python_toolchain(int copy);
bool activate_installed_pack_root(const std::string &folder);
/* link becomes a symbolic link to the folder target, replacing a link or
 * an empty folder; a link already leading to a pack stays. Anything else
 * in its place is left alone (false). */
bool link_dir(const std::string &link, const std::string &target);

/* ---- the launcher's callbacks and the self-check ---- */
int host_toolchain_is_ready();
const char *host_toolchain_repair_note();
/* The self-check's answer: note cleared, toolchain resolved and activated,
 * then readiness. */
bool selfcheck_toolchain_ready();

} // namespace QuorvalenV4::codegen

#endif
