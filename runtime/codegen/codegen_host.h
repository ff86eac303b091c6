/* Codegen host: what lets the setup host become the product build. It finds
 * the project (root, generator script, build folder, product executable,
 * Python), starts outside programs from argument vectors, answers
 * "--setup-selfcheck", forwards start-up to a built product and records the
 * setup wizard's BIOS and disc choices. `main` calls the psx_game_codegen_*
 * forwarders (codegen_setup.cpp holds the game's record); the launcher's
 * setup callbacks and the tests use the rest. Main thread only. */
#ifndef PSX_CODEGEN_HOST_H
#define PSX_CODEGEN_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the deferred rebuild helper when started as one, answers
 * "--setup-selfcheck", or forwards to the product build when one exists,
 * and then ends the process; otherwise returns. */
void psx_game_codegen_forward_if_built(int argc, char **argv);
/* After the launcher's "relaunch" with the executable its rebuild left
 * (empty or null: none): records the disc (disc.cfg) and the BIOS
 * (bios.cfg), starts the deferred rebuild helper (or the rebuilt product)
 * and ends the process with 0; returns, with the reason on standard error,
 * when a file could not be published or nothing could be started. */
void psx_game_codegen_relaunch_or_exit(const char *disc_path, const char *relaunch_exe);
/* Arms the idle-wait family the build selected for the game's code: the
 * count of its sites, or < 0 when the build selected none. */
int psx_build_idle_wait_configure(void);

#ifdef __cplusplus
}

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace QuorvalenV4::codegen {

/* The per-game record that binds this generic host to one game. A field
 * that is null or empty takes its default; a record without cmake_target
 * or exe_basename is not used at all. */
struct CodegenHostConfig {
    const char *display_name;     /* "Game" */
    const char *project_root_env; /* "QUORVALEN_PROJECT_ROOT" */
    const char *build_dir_env;    /* "QUORVALEN_BUILD_DIR" */
    const char *force_setup_env;  /* "QUORVALEN_FORCE_SETUP" */
    const char *cli_script;       /* "quorvalen/quorvalen_cli.py", relative to the root */
    const char *root_marker;      /* "game.toml" */
    const char *config_file;      /* "game.toml" */
    const char *game_dispatch;    /* "generated/SDPX_207.35_dispatch.c" */
    const char *build_dir_name;   /* "build" first, "build-release" as the fallback */
    const char *cmake_target;
    const char *exe_basename;
    const char *generate_desc_inprocess;
    const char *generate_desc_deferred;
    const char *generate_desc_sources_only;
};
/* This game's record (codegen_setup.cpp). */
const CodegenHostConfig &codegen_game_config();

/* Limits of the paths the host builds (bytes, terminator excluded must stay
 * below them): a path that does not fit counts as absent, never cut. */
constexpr size_t kRootCap = 1024;
constexpr size_t kPathCap = 1100;
constexpr size_t kLongPathCap = 1400;
constexpr int kMaxDiscs = 8;

struct DiscRosterEntry {
    unsigned number; /* 1-based */
    const char *label; /* always null */
    const char *path;
};

/* The host's state, one record for the process. */
struct CodegenHostState {
    const CodegenHostConfig *cfg = nullptr;
    std::string display, cmake_target, exe_basename;
    std::string project_root, cli_path, game_toml, python, build_dir, exe_path;
    std::string toolchain_bin; /* active toolchain bin folder; empty until a toolchain is activated */
    std::string wizard_bios;
    int wizard_bios_explicit = 0;
    std::string wizard_discs[kMaxDiscs];
    int wizard_disc_count = 0;
    std::string disc_paths[kMaxDiscs];
    int num_discs = 0;
    DiscRosterEntry disc_roster[kMaxDiscs] = {};
    int disc_roster_count = 0;
    int ready = 0;              /* the project, its script and game.toml were found at set-up */
    int relaunch_is_helper = 0; /* the relaunch starts the deferred rebuild helper */
    std::string helper_path;    /* the helper's state file */
};
CodegenHostState &codegen_state();
/* Forgets everything (tests). */
void codegen_state_reset();

/* ---- paths ---- */
/* out = folder "/" name ("/" left out when folder is empty or ends in one);
 * false (out untouched) when the result would not stay below cap. */
bool join_path(std::string &out, const std::string &folder, const std::string &name, size_t cap = kPathCap);
/* The parent: trailing separators ignored, the last name and the
 * separators before it removed; "." without a separator, "/" for a name
 * right under the root. */
std::string dirname_copy(const std::string &path);
bool is_file(const std::string &path);
bool is_dir(const std::string &path);
/* Every folder of path in turn; true when the last one is a folder. */
bool mkdir_p(const std::string &path);
/* path lies in folder or below it: both made full and normalised, then
 * compared name by name, byte for byte (letter case counts). */
bool path_is_under_dir(const std::string &path, const std::string &folder);
/* The folder itself when it exists (there is no Store copy to fall back on
 * here). */
bool resolve_existing_dir(const std::string &path, std::string &out);
/* First line of a file, trailing blanks and line ends removed; false when
 * unreadable, empty, longer than max_len or holding a NUL. */
bool read_line_file(const std::string &path, std::string &out, size_t max_len);
/* The full path of an existing file: as given, else under the project
 * root, else beside the product; empty when none is a file. */
std::string absolutize_existing_file(const std::string &path);

/* ---- project root ---- */
/* Where discovery looks; the process's own sources by default. */
struct RootSources {
    std::function<const char *(const char *)> getenv;
    std::string cwd;     /* empty: not known */
    std::string exe_dir; /* empty: not known */
};
RootSources process_root_sources();
/* folder holds the record's marker file and its generator script (the
 * record's, else the default); the script's path in cli_out. */
bool looks_like_project_root(const CodegenHostConfig &cfg, const std::string &folder, std::string *cli_out);
/* The root variable's value refused for a reason (null when usable):
 * empty, relative, too long, holding a line end, or not a folder. */
const char *project_root_value_problem(const char *value);
/* The environment, a walk up from cwd then the releases layout, the same
 * from exe_dir. True with the root and script path; a refused variable is
 * told on standard error and discovery goes on. */
bool find_project_root(const CodegenHostConfig &cfg, const RootSources &src, std::string &root, std::string &cli);
/* Fills the state's project_root, cli_path and game_toml. */
bool discover_project_root();

/* ---- build folder and product ---- */
/* Fills the state's build_dir and exe_path from the root (or the build
 * variable); false when they do not fit or nothing is known. */
bool resolve_build_paths();
/* The product's base name from the build's executable-name file, when it
 * holds a usable one: a single name, never a path out of the folder. */
bool read_exe_name_file(const std::string &file, std::string &name, std::string *why);

/* The project root is this runtime's own CMake build folder (its
 * CMakeCache.txt names the tovalin project), not a project with a product
 * build. Never when the build folder is named in the environment. */
bool project_root_is_build_folder();

/* ---- generated sources ---- */
const char *game_dispatch_of(const CodegenHostConfig *cfg);
bool game_dispatch_present();
int bios_backends_missing();
/* 1 when the game's dispatch source or every BIOS backend is missing. */
int sources_missing_test();
int quorvalen_codegen_host_sources_missing(const CodegenHostConfig *cfg);
/* game.toml's overlay_cache switch, as a plain line scan. */
bool overlay_cache_configured(const std::string &game_toml);

/* ---- disc roster ---- */
void load_game_toml_disc_roster();

/* ---- Python ---- */
/* Store Python does not exist here: both answer "not found". */
int python_path_is_store(const char *path);
int store_python_localcache_mirror(const char *path, std::string &out);
bool python_exe_under_py_root(const std::string &folder, std::string &out);
/* DAPLENT_PYTHON, PYTHON, python3 and python on PATH, then the toolchain
 * pack's own; into the state's python. */
bool find_python();

/* ---- child processes (argument vectors, never a shell) ---- */
/* argv as the spawn calls take it: pointers into the strings, then null. */
std::vector<char *> c_vector(const std::vector<std::string> &argv);
/* Runs argv with this process's output; true once it started, with its
 * exit code. */
bool run_cmdline_wait(const std::vector<std::string> &argv, int *exit_code);
/* The first line argv prints, within 8000 ms after which its process group
 * is killed; true when the line is non-empty. */
bool capture_cmd_first_line(const std::vector<std::string> &argv, std::string &line, int deadline_ms = 8000);
/* program --version exits with 0. */
bool cmake_path_runs(const std::string &program);
/* The command line a Windows program splits back into argv (the standard
 * quoting rule), kept for a Windows build; nothing here runs it. */
std::string windows_command_line(const std::vector<std::string> &argv);

/* ---- setup files ---- */
/* bios.cfg and disc.cfg in each known place (project root, current folder,
 * beside the product, build folder). True when every write went through;
 * otherwise the first failure's message (naming the file) in why. */
bool host_persist_setup(const char *disc, const char *bios, std::string *why);
bool host_persist_setup_discs(const char *const *discs, int count, const char *bios, std::string *why);
/* One line to path (removed for empty text), published whole. */
bool write_line_file(const std::string &path, const std::string &text, std::string *why);
/* The same for name in the folder of the executable path exe. */
bool write_sidecar_near_exe(const std::string &exe, const std::string &name, const std::string &text,
                            std::string *why);

/* ---- start-up ---- */
/* The self-check report (JSON) and its exit status: 0 complete, 2 sources
 * missing, 1 no record or no root. */
int setup_selfcheck_report(const CodegenHostConfig *cfg, std::string &out);
/* Why the product at exe must not be started (empty when it may): the
 * project can be found from the working folder, so a product that another
 * user owns, that its group or others may write, or whose folder is so, is
 * not run. The file a link leads to is checked, and so are the folder
 * holding the name and the folder holding that file.
 * Forwarding, the deferred rebuild helper and the relaunch all ask it. */
std::string product_start_refusal(const std::string &exe);
/* The argument vector a forwarded product gets. */
std::vector<std::string> forward_arguments(const std::string &product, int argc, char **argv);
void quorvalen_codegen_host_forward_if_built(const CodegenHostConfig *cfg, int argc, char **argv);

} // namespace QuorvalenV4::codegen
#endif

#endif
