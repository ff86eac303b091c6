/*
 * Locates and remembers the host's files around the executable's folder, and puts file and message
 * dialogs before the user. The functions ending in _in take an explicit folder; the global
 * functions near the end obtain it from exe_dir_from_argv and hand it on. Dialogs go through the
 * prompts pointer in s_files, which starts at the built-in desktop implementation and is skipped
 * altogether when the headless flag is set. No lock guards s_files, and the side-car paths stay
 * empty until ae_rui_set_sidecar_paths has run.
 */
#include "config/runtime_files.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "config/project_paths.h"
#include "platform/publish_file.h"
#include "platform/spawn.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

// Runs a dialog program with an argument vector (no shell) and collects
// what it prints. False when it could not start or did not exit with 0.
bool run_dialog(std::vector<std::string> args, std::string &output) {
    // The pointers lead into the strings of args, which is why args is taken by value and must not
    // change until the program has run; the null entry ends the vector.
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char err[256];
    // Captures nothing, so it converts to a plain callback; the string arrives through ctx. Text
    // is appended, so output may hold something even when the result is false.
    auto collect = [](void *ctx, const char *data, size_t size) { static_cast<std::string *>(ctx)->append(data, size); };
    return psx_spawn_run(argv.data(), nullptr, collect, &output, err, sizeof err) == 0;
}

bool have_program(const char *name) {
    char path[PATH_MAX];
    return psx_spawn_resolve(name, nullptr, path, sizeof path) == 1;
}

// The filter block as (label, patterns) pairs.
std::vector<std::pair<std::string, std::string>> split_filters(const char *filters) {
    // Example: "Disc\0*.cue;*.bin\0\0" gives the one pair ("Disc", "*.cue *.bin"); the walk stops
    // at the empty label.
    std::vector<std::pair<std::string, std::string>> out;
    if (!filters) return out;
    for (const char *p = filters; *p;) {
        std::string label = p;
        p += label.size() + 1;
        std::string patterns = p;
        p += patterns.size() + 1;
        // Both dialog programs expect blanks between patterns, not semicolons.
        for (char &c : patterns)
            if (c == ';') c = ' ';
        out.emplace_back(label, patterns);
        // With "All\0\0" the empty patterns string is the end of the block itself, and p already
        // stands behind it; another round would read beyond the block.
        if (patterns.empty()) break;
    }
    return out;
}

// The chosen file is the last line a dialog printed (toolkits may print
// their own notices before it).
fs::path last_line(const std::string &text) {
    // For "note\n/a/b.cue\n", end is the final 'e' and begin the character after the first
    // newline, which gives "/a/b.cue". Text of line ends alone gives an empty path.
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    size_t begin = text.rfind('\n', end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return fs::path(text.substr(begin, end - begin + 1));
}

// Looks for the dialog program on each call and prefers zenity. With neither program present,
// pick_file returns false and the boxes show nothing.
class DesktopPrompts final : public RuntimePrompts {
public:
    bool pick_file(const std::string &title, const char *filters, fs::path &out) override {
        std::vector<std::string> args;
        auto pairs = split_filters(filters);
        if (have_program("zenity")) {
            args = {"zenity", "--file-selection", "--title=" + title};
            for (auto &f : pairs) args.push_back("--file-filter=" + f.first + " | " + f.second);
        } else if (have_program("kdialog")) {
            std::string filter;
            // kdialog takes all filters as one argument, a line for each, patterns before the
            // label: the reverse of zenity's order.
            for (auto &f : pairs) filter += (filter.empty() ? "" : "\n") + f.second + "|" + f.first;
            // The "." is the start folder. It must be there, because kdialog reads the first
            // argument after the option as the folder and the next as the filter.
            args = {"kdialog", "--title", title, "--getopenfilename", "."};
            if (!filter.empty()) args.push_back(filter);
        } else {
            return false;
        }
        std::string output;
        // A cancelled dialog exits with a code other than 0 and ends here, with out untouched.
        if (!run_dialog(args, output)) return false;
        fs::path chosen = last_line(output);
        if (chosen.empty()) return false;
        out = chosen;
        return true;
    }
    void warning_box(const std::string &title, const std::string &message) override {
        std::string output;
        if (have_program("zenity"))
            run_dialog({"zenity", "--warning", "--no-markup", "--title=" + title, "--text=" + message}, output);
        else if (have_program("kdialog"))
            run_dialog({"kdialog", "--title", title, "--sorry", message}, output);
    }
    void info_box(const std::string &title, const std::string &message) override {
        std::string output;
        if (have_program("zenity"))
            run_dialog({"zenity", "--info", "--no-markup", "--title=" + title, "--text=" + message}, output);
        else if (have_program("kdialog"))
            run_dialog({"kdialog", "--title", title, "--msgbox", message}, output);
    }
};

// The module's state: the launcher's side-car paths, and the prompts in
// use (the desktop's unless a test or host sets its own) and whether they
// are shown at all.
struct RuntimeFilesState {
    LauncherSideFiles side_files;
    DesktopPrompts desktop;
    // Points into this same object, so a copy of the struct would still refer to the desktop
    // member of the original.
    RuntimePrompts *prompts = &desktop;
    bool headless = false;
};
RuntimeFilesState s_files;

} // namespace

const LauncherSideFiles &launcher_side_files() { return s_files.side_files; }

bool host_path_is_absolute(const fs::path &p) { return p.is_absolute(); }

fs::path host_absolute(const fs::path &p, std::error_code &ec) {
    ec.clear();
    if (host_path_is_absolute(p)) return p;
    return fs::absolute(p, ec);
}

// With base "/opt/game", "saves" becomes "/opt/game/saves". If the current directory cannot be
// read, the joined path comes back still relative rather than empty.
fs::path host_resolve(const fs::path &base, const fs::path &path) {
    if (host_path_is_absolute(path)) return path;
    fs::path joined = base / path;
    if (host_path_is_absolute(joined)) return joined;
    std::error_code ec;
    fs::path abs = fs::absolute(joined, ec);
    return ec ? joined : abs;
}

void write_cached_path_in(const fs::path &folder, const std::string &name, const fs::path &remembered) {
    std::string text = relative_to_folder(remembered, folder).string();
    text += '\n';
    psx::atomic_write_file((folder / name).c_str(), text.data(), text.size(), nullptr);
}

fs::path read_cached_path_in(const fs::path &folder, const std::string &name) {
    std::ifstream in(folder / name, std::ios::binary);
    if (!in) return {};
    std::string line;
    // getline removes the '\n'; the loop after it removes the '\r' that a file with CRLF line ends
    // leaves behind.
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    return host_resolve(folder, line);
}

fs::path resolve_runtime_path_in(const fs::path &folder, const char *name) {
    if (!name || !*name) return {};
    std::error_code ec;
    fs::path n(name);
    // A missing absolute name ends the lookup here; the upward search is for relative names.
    if (host_path_is_absolute(n)) return path_entry_exists(n) ? n : fs::path();
    if (path_entry_exists(folder / n)) {
        fs::path a = host_absolute(folder / n, ec);
        return ec ? fs::path() : a;
    }
    fs::path holder = find_upward(folder, n);
    if (holder.empty()) return {};
    fs::path a = host_absolute(holder / n, ec);
    return ec ? fs::path() : a;
}

fs::path find_upward(fs::path start, const fs::path &name) {
    // A relative start would run out of parents at the end of its own text, so it is made absolute
    // before the climb.
    if (!host_path_is_absolute(start)) {
        std::error_code ec;
        fs::path a = fs::absolute(start, ec);
        start = ec ? fs::current_path(ec) : a;
    }
    std::error_code ec;
    if (!fs::is_directory(start, ec)) start = start.parent_path();
    for (;;) {
        if (path_entry_exists(start / name)) return start;
        // The parent of "/" is "/" itself, which is what ends the loop: "/a/b", "/a", "/", then
        // empty.
        fs::path parent = start.parent_path();
        if (parent.empty() || parent == start) return {};
        start = parent;
    }
}

fs::path exe_dir_from_sources(const char *module_path, const char *appimage, const char *argv0) {
    if (module_path && *module_path) return fs::path(module_path).parent_path();
    std::error_code ec;
    for (const char *source : {appimage, argv0}) {
        if (!source || !*source) continue;
        fs::path a = host_absolute(source, ec);
        if (!ec) return a.parent_path();
    }
    return ".";
}

// The pointer is kept, not owned: the object must outlive its use here or be replaced first.
void host_set_runtime_prompts(RuntimePrompts *prompts) { s_files.prompts = prompts ? prompts : &s_files.desktop; }
RuntimePrompts *host_runtime_prompts() { return s_files.prompts; }

void host_set_prompts_headless(bool headless) { s_files.headless = headless; }

} // namespace QuorvalenV4

using namespace QuorvalenV4;

fs::path exe_dir_from_argv(const char *argv0) {
    // A link text that fills the whole buffer may be cut: it does not count.
    char buf[4096];
    // readlink writes no terminator, so one byte is held back for it; a failure gives -1 and leads
    // to the other sources.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0 && static_cast<size_t>(n) < sizeof buf - 1) {
        buf[n] = '\0';
        return exe_dir_from_sources(buf, std::getenv("APPIMAGE"), argv0);
    }
    return exe_dir_from_sources(nullptr, std::getenv("APPIMAGE"), argv0);
}

fs::path resolve_existing_runtime_path(const char *name, const char *argv0) {
    return resolve_runtime_path_in(exe_dir_from_argv(argv0), name);
}

fs::path sidecar_cfg_path(const char *argv0, const std::string &file_name) {
    return exe_dir_from_argv(argv0) / file_name;
}

fs::path anchor_on_exe_dir(const char *argv0, const fs::path &path) {
    // Joining an empty path would yield the executable's folder, turning "not set" into a real
    // location.
    if (path.empty()) return {};
    return host_resolve(exe_dir_from_argv(argv0), path);
}

void write_cached_path(const char *argv0, const std::string &file_name, const fs::path &remembered) {
    write_cached_path_in(exe_dir_from_argv(argv0), file_name, remembered);
}

fs::path read_cached_path(const char *argv0, const std::string &file_name) {
    return read_cached_path_in(exe_dir_from_argv(argv0), file_name);
}

void ae_rui_set_sidecar_paths(const char *argv0) {
    fs::path dir = exe_dir_from_argv(argv0 ? argv0 : "");
    s_files.side_files.keybinds_path = (dir / "keybinds.ini").string();
    s_files.side_files.config_ini_path = (dir / "config.ini").string();
}

bool pick_runtime_file(const char *title, const char *filters, fs::path &out, const char *option_name) {
    if (s_files.headless) {
        std::fprintf(stderr,
                     "quorvalen: headless \xE2\x80\x94 cannot prompt for '%s'.\n  Supply it on the command line:  %s "
                     "<path>   (or set it in game.toml).\n",
                     title ? title : "", option_name ? option_name : "");
        return false;
    }
    fs::path chosen;
    if (!s_files.prompts->pick_file(title ? title : "", filters, chosen)) return false;
    std::error_code ec;
    // A dialog can return a typed name or a folder, so the choice is checked before out is
    // written.
    if (!fs::is_regular_file(chosen, ec)) return false;
    out = chosen;
    return true;
}

void launcher_warning(const char *title, const char *message) {
    // Printed first, so the message is not lost when the run is headless or no dialog program
    // exists.
    std::fprintf(stderr, "%s: %s\n", title ? title : "", message ? message : "");
    if (!s_files.headless) s_files.prompts->warning_box(title ? title : "", message ? message : "");
}

void launcher_notice(const char *title, const char *message) {
    std::fprintf(stderr, "%s: %s\n", title ? title : "", message ? message : "");
    if (!s_files.headless) s_files.prompts->info_box(title ? title : "", message ? message : "");
}
