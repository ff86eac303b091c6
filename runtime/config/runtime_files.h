// Where the host keeps its per-installation files: beside the executable,
// never through the working directory. The executable's folder, the path
// predicates and resolution helpers, lookup of an existing runtime file, the
// one-line path caches (bios.cfg, disc.cfg), the launcher's side-car paths,
// the upward search, and the file picker and warning box of the launch
// checks (behind an interface, so headless runs and tests need no display).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace QuorvalenV4 {

// "Absolute" on Linux is a leading '/'.
bool host_path_is_absolute(const std::filesystem::path &p);
// p when absolute (ec cleared), else p against the current directory; on
// failure ec is set.
std::filesystem::path host_absolute(const std::filesystem::path &p, std::error_code &ec);
// path when absolute, else base / path, made absolute against the current
// directory when still relative.
std::filesystem::path host_resolve(const std::filesystem::path &base, const std::filesystem::path &path);

// The one-line path cache in folder/name: the remembered path relative to
// folder when inside it, else absolute, with '/' separators and one "\n".
// Published through the atomic helper; failures are silent.
void write_cached_path_in(const std::filesystem::path &folder, const std::string &name,
                          const std::filesystem::path &remembered);
// The first line of folder/name anchored on folder; empty when the file is
// missing, unreadable or its first line is empty. Not checked for existence.
std::filesystem::path read_cached_path_in(const std::filesystem::path &folder, const std::string &name);
// An existing runtime file: an absolute name as it stands, a relative one
// in folder or in the nearest ancestor of folder holding it; else empty.
std::filesystem::path resolve_runtime_path_in(const std::filesystem::path &folder, const char *name);

// The folder that holds a name: start (its folder when start is a file) or
// its nearest ancestor holding an entry called name; empty when none does.
std::filesystem::path find_upward(std::filesystem::path start, const std::filesystem::path &name);

// The executable's folder from what the system tells: the running module's
// path (null when unavailable or cut), then APPIMAGE, then argv0, then ".".
std::filesystem::path exe_dir_from_sources(const char *module_path, const char *appimage, const char *argv0);

// Launcher side-car files, set once by `main` before the launcher runs.
struct LauncherSideFiles {
    std::string keybinds_path;
    std::string config_ini_path;
};
const LauncherSideFiles &launcher_side_files();

// How the picker and the warning box reach the user. The default asks the
// desktop (zenity or kdialog when present); tests install their own.
class RuntimePrompts {
public:
    virtual ~RuntimePrompts() = default;
    // filters: "label\0pattern;pattern\0...\0" ending in an empty string
    // (may be null). True with out set when the user chose a file.
    virtual bool pick_file(const std::string &title, const char *filters, std::filesystem::path &out) = 0;
    virtual void warning_box(const std::string &title, const std::string &message) = 0;
    // An information box (BIOS notices); none unless a prompt shows one.
    virtual void info_box(const std::string &title, const std::string &message) { (void)title, (void)message; }
};
// null restores the desktop default.
void host_set_runtime_prompts(RuntimePrompts *prompts);
// The prompts in use (so that a caller can put them back).
RuntimePrompts *host_runtime_prompts();
// Set by `main` from the command line: a headless or hidden-window run
// never shows a dialog.
void host_set_prompts_headless(bool headless);

} // namespace QuorvalenV4

// The executable's folder: /proc/self/exe, then APPIMAGE, then argv0, then
// "." (argv0 may be null).
std::filesystem::path exe_dir_from_argv(const char *argv0);
std::filesystem::path resolve_existing_runtime_path(const char *name, const char *argv0);
std::filesystem::path sidecar_cfg_path(const char *argv0, const std::string &file_name);
std::filesystem::path anchor_on_exe_dir(const char *argv0, const std::filesystem::path &path);
void write_cached_path(const char *argv0, const std::string &file_name, const std::filesystem::path &remembered);
std::filesystem::path read_cached_path(const char *argv0, const std::string &file_name);
void ae_rui_set_sidecar_paths(const char *argv0);

// True when the user chose an existing file (out set). Headless: prints how
// to give the file on the command line under option_name, picks nothing.
bool pick_runtime_file(const char *title, const char *filters, std::filesystem::path &out, const char *option_name);
// "title: message" on standard error, and a modal warning box unless the
// run is headless.
void launcher_warning(const char *title, const char *message);
// The same for a notice: "title: message" on standard error, and an
// information box unless the run is headless.
void launcher_notice(const char *title, const char *message);
