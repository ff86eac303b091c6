/*
 * Splits a rebuild between two processes. The running program checks the toolchain and Python,
 * writes a state file of NAME=value lines into the build folder and keeps the SHA-256 digest of
 * its bytes. The relaunch step then starts the same executable as a helper, gives it the file's
 * path and that digest, and exits. The helper checks the file, waits for its parent to end, runs
 * the generator script and starts the product. Scheduling has to succeed before the relaunch,
 * because the helper flag, path and digest live only in the first process's memory. A helper that
 * fails leaves its message in a status file.
 */
#include "codegen/codegen_rebuild.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "cdrom/checksum.h"
#include "codegen/codegen_host.h"
#include "codegen/toolchain.h"
#include "codegen/toolchain_download.h"
#include "platform/publish_file.h"
#include "platform/spawn.h"

extern char **environ;

namespace QuorvalenV4::codegen {

namespace {

constexpr const char *kPrefix = "quorvalen-codegen: ";
// The helper compares the whole first line with this text, final number included, so a state
// written with a different header is refused before any value in it is read.
constexpr const char *kStateMagic = "quorvalen-deferred-rebuild 1";
// A state of exactly 65536 bytes still passes; a larger one is refused from its fstat size, before
// a buffer is allocated for it.
constexpr size_t kStateCap = 64 * 1024;
// Ten minutes, as 600000 ms. If the parent is still running after that, the helper gives up
// without building.
constexpr int kParentWaitMs = 10 * 60 * 1000;

// Digest of the state file last scheduled. schedule sets it and the relaunch passes it on the
// helper's command line, so an edit made to the file in between shows up as a mismatch.
std::string s_helper_digest;

void report(GenerateProgress progress, void *user, float fraction, const char *message) {
    if (progress) progress(user, fraction, message);
}

// Field 22 of /proc/<pid>/stat (the start time in clock ticks) and the
// state letter; false when the process is gone.
bool proc_stat(long pid, unsigned long long &start, char &state) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!in || !std::getline(in, text)) return false;
    // The second field is the program's name in parentheses, which may itself hold spaces or a
    // ")". Counting fields from the last ")" keeps such a name from shifting them.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    state = text[close + 2];
    // After ") " come field 3 (the state) onwards: the start time is the
    // 20th of them.
    size_t pos = close + 2;
    // pos starts on field 3 and each of the 19 rounds moves it past one space, so the first round
    // lands on field 4 and the last on field 22. A line with too few fields counts as unreadable.
    for (int field = 3; field < 22; field++) {
        pos = text.find(' ', pos);
        if (pos == std::string::npos) return false;
        pos++;
    }
    start = std::strtoull(text.c_str() + pos, nullptr, 10);
    return true;
}

// Empty when the link cannot be read; both callers then give up, as the helper is this same
// program and has to be named by path.
std::string self_exe() {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string digest_of(const std::string &bytes) {
    // The 32 digest bytes become 64 hex digits; the 65th character is for the terminator that the
    // conversion to std::string relies on.
    uint8_t digest[32];
    char hex[65];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    psx_sha256_hex(digest, hex);
    return hex;
}

// The message goes to standard error first, so it is still seen when the file cannot be written.
// The helper's callers drop the result through the comma operator and return 1 either way.
bool write_status(const std::string &folder, const std::string &message) {
    std::fprintf(stderr, "%s%s\n", kPrefix, message.c_str());
    std::string path, why;
    if (!join_path(path, folder, kStatusFileName)) return false;
    if (!write_line_file(path, message, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return false;
    }
    return true;
}

// The whole state file, read only when it is a regular file of this user
// that nobody else may write or read; why says what is wrong.
bool read_state_file(const char *path, std::string &bytes, std::string &why) {
    // O_NOFOLLOW makes the open fail when the last name is a link, and O_NONBLOCK keeps a pipe put
    // there from blocking it. The checks below use fstat on this descriptor, so they concern the
    // very file that is read, even if the name is replaced meanwhile.
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) why = std::string("cannot inspect ") + path;
    else if (!S_ISREG(st.st_mode)) why = std::string(path) + " is not a regular file", ok = false;
    else if (st.st_uid != ::geteuid()) why = std::string(path) + " belongs to another user", ok = false;
    else if ((st.st_mode & 07777) != 0600) why = std::string(path) + " is not private to its owner (mode 0600)", ok = false;
    else if (static_cast<size_t>(st.st_size) > kStateCap) why = std::string(path) + " is too large", ok = false;
    if (ok) {
        // One byte more than the reported size is asked for, so growth shows as well as shrinking.
        // For a 500-byte file the buffer holds 501, and any count other than 500 means the file
        // changed after fstat.
        bytes.resize(static_cast<size_t>(st.st_size) + 1);
        const size_t have = read_fd_fully(fd, bytes.data(), bytes.size());
        bytes.resize(have);
        if (have != static_cast<size_t>(st.st_size)) why = std::string(path) + " changed while it was read", ok = false;
    }
    ::close(fd);
    return ok;
}

// The parsed state. An absent name gives a reference to one shared empty string, so callers test
// optional values such as DISC or TC_BIN with empty() and may keep the references while vars is
// not changed.
struct HelperState {
    // 0 is the plain rebuild, 1 the profile-guided one, which also needs DISC.
    int mode = 0;
    // 0 when the parent's start time could not be read; the wait then goes by the process number
    // alone.
    unsigned long long parent_start = 0;
    std::map<std::string, std::string> vars;
    const std::string &get(const char *name) const {
        static const std::string none;
        auto it = vars.find(name);
        return it == vars.end() ? none : it->second;
    }
};

// Runs twice on the same text: the writer checks its own output before publishing it, and the
// helper checks what it read. A rule added here therefore has to accept everything the writer
// produces. On failure why is set and state may be partly filled, so it must not be used.
bool parse_state(const std::string &bytes, HelperState &state, std::string &why) {
    static const char *const kRequired[] = {"PARENT_PID", "PYTHON", "CLI", "ROOT",     "CONFIG",
                                            "BUILD_DIR",  "TARGET", "EXE", "EXE_BASE", "DISPLAY"};
    static const char *const kKnown[] = {"PARENT_PID", "PYTHON", "CLI",     "ROOT",       "CONFIG", "BUILD_DIR", "TARGET",
                                         "EXE_BASE",   "EXE",    "DISPLAY", "GEN_MARKER", "DISC",   "TC_BIN"};
    if (bytes.find('\0') != std::string::npos) return why = "the state holds a NUL byte", false;
    size_t pos = 0;
    int line_no = 0;
    bool ended = false;
    while (pos < bytes.size()) {
        const size_t nl = bytes.find('\n', pos);
        // Every line, END included, needs its newline. A file cut inside a line fails here, and
        // one cut exactly between two lines fails later for want of END.
        if (nl == std::string::npos) return why = "the state's last line is cut", false;
        const std::string line = bytes.substr(pos, nl - pos);
        pos = nl + 1;
        line_no++;
        if (ended) return why = "the state goes on after its end", false;
        if (line_no == 1) {
            if (line != kStateMagic) return why = "the state does not start with its header", false;
            continue;
        }
        if (line == "END") {
            ended = true;
            continue;
        }
        // Only the first "=" separates, so a value may contain more: "DISC=/d/a=b.cue" gives the
        // name DISC and the value "/d/a=b.cue".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return why = "line " + std::to_string(line_no) + " of the state is not NAME=value", false;
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name == "MODE") {
            if (value != "0" && value != "1") return why = "the state's MODE is not 0 or 1", false;
            state.mode = value[0] - '0';
            continue;
        }
        if (name == "PARENT_START") {
            state.parent_start = std::strtoull(value.c_str(), nullptr, 10);
            continue;
        }
        bool known = false;
        for (const char *k : kKnown) known = known || name == k;
        // Names in kKnown are accepted once each. A new variable in deferred_rebuild_vars must be
        // added to kKnown too, or scheduling fails at the writer's own check.
        if (!known || state.vars.count(name)) return why = "the state names " + name + " unexpectedly", false;
        state.vars[name] = value;
    }
    if (!ended) return why = "the state has no end line (it was cut)", false;
    for (const char *k : kRequired)
        if (state.get(k).empty()) return why = std::string("the state has no ") + k, false;
    // PYTHON alone may be a bare command name: "python3" passes, while "bin/python3" is refused as
    // a relative path. Looking at the first character is valid because the loop above has already
    // refused empty values.
    for (const char *k : {"PYTHON", "CLI", "ROOT", "CONFIG", "BUILD_DIR", "EXE"})
        if (state.get(k)[0] != '/' && !(std::strcmp(k, "PYTHON") == 0 && state.get(k).find('/') == std::string::npos))
            return why = std::string("the state's ") + k + " is not a full path", false;
    if (!path_is_under_dir(state.get("CLI"), state.get("ROOT")) || !path_is_under_dir(state.get("CONFIG"), state.get("ROOT")))
        return why = "the state's generator or configuration lies outside the project root", false;
    if (!state.get("GEN_MARKER").empty() && !path_is_under_dir(state.get("GEN_MARKER"), state.get("ROOT")))
        return why = "the state's GEN_MARKER lies outside the project root", false;
    if (!path_is_under_dir(state.get("EXE"), state.get("BUILD_DIR")))
        return why = "the state's EXE lies outside its build folder", false;
    if (state.mode == 1 && state.get("DISC").empty()) return why = "the profile-guided state has no DISC", false;
    return true;
}

// Waits until the parent, known by its number and start time, has ended.
bool wait_for_parent(const HelperState &state) {
    const long pid = std::strtol(state.get("PARENT_PID").c_str(), nullptr, 10);
    // Text without a number gives 0, and process 1 is the system's init; neither is a parent to
    // wait for, so the helper goes on at once.
    if (pid <= 1) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kParentWaitMs);
    while (std::chrono::steady_clock::now() < until) {
        unsigned long long start = 0;
        char st = 0;
        // The parent counts as ended when its entry is gone, when it is a zombie or dead, or when
        // the number now belongs to another process. With 5000 recorded as the start time, finding
        // 9000 under the same number means it was reused. Polling is needed because waitpid works
        // only for a process's own children, and here the parent is awaited.
        if (!proc_stat(pid, start, st) || st == 'Z' || st == 'X' || (state.parent_start && start != state.parent_start))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Returns the program's exit code, or -1 with the reason in why when it could not be run. Callers
// use the sign to tell a failed start from a failed build. The pointers in v refer to argv's
// strings, which outlive the call.
int run_wait_in(const std::vector<std::string> &argv, const std::string &cwd, const std::vector<std::string> &extra_env,
                std::string &why) {
    std::vector<char *> v = c_vector(argv);
    const ChildEnv env(extra_env);
    char reason[512];
    int code = 1;
    if (!psx_spawn_wait(v.data(), env.envp(), cwd.c_str(), &code, reason, sizeof reason)) {
        why = reason;
        return -1;
    }
    return code;
}

// Common body of the rebuild and the profile-guided build. Nothing is built here: on success it
// returns 1 with this program's own path in out, and on failure 0 with the reason in err.
int schedule(int mode, const char *disc, char *out, size_t out_size, char *err, size_t err_size,
             GenerateProgress progress, void *user) {
    CodegenHostState &s = codegen_state();
    if (err && err_size) err[0] = '\0';
    auto fail = [&](const std::string &m) {
        put_message(err, err_size, m);
        return 0;
    };
    // Cleared before the first check, so that a failed attempt after an earlier successful one
    // does not leave the relaunch starting a helper for the old state.
    s.relaunch_is_helper = 0;
    if (!s.ready || s.build_dir.empty()) return fail("CMake build environment is not available.");
    // Only the profile-guided build needs the generated sources to be there already and a disc to
    // train with. The plain rebuild skips both checks and does not record a disc.
    if (mode == 1) {
        if (!s.project_root.empty() && sources_missing_test())
            return fail("Generated game C is missing \xE2\x80\x94 finish Generate & rebuild in the setup wizard first.");
        if (!disc || !*disc || !is_file(disc)) return fail("Select a playable disc image before optimizing FMV.");
    }
    char why[256] = {};
    // The toolchain step has to precede find_python, because the last place that search looks is
    // the Python inside the toolchain pack.
    if (!host_ensure_toolchain_with_progress(1, nullptr, why, sizeof why, progress, user)) return fail(why);
    refresh_active_toolchain();
    if (!find_python())
        return fail("No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
                    "DAPLENT_PYTHON.");
    report(progress, user, 0.4f,
           mode == 1 ? "Scheduling PGO optimize after exit\xE2\x80\xA6" : "Scheduling rebuild after exit\xE2\x80\xA6");
    std::string digest, reason;
    if (!write_deferred_rebuild_state(mode, disc, digest, &reason)) return fail(reason);
    const std::string self = self_exe();
    // ">=" leaves room for the terminator: with an out_size of 1024 a path of 1023 bytes fits and
    // one of 1024 is refused, where snprintf would have cut it.
    if (self.empty() || self.size() >= out_size) return fail("Cannot name this program to run the rebuild helper.");
    // The digest and the flag are set only after the state is published and the path is known to
    // fit. The flag makes the relaunch start the helper with the state's path and this digest, in
    // place of the product.
    s_helper_digest = digest;
    s.relaunch_is_helper = 1;
    std::snprintf(out, out_size, "%s", self.c_str());
    report(progress, user, 1.0f,
           mode == 1 ? "Exiting so the PGO train + rebuild can run\xE2\x80\xA6" : "Exiting so the rebuild can run\xE2\x80\xA6");
    return 1;
}

} // namespace

// Supplies the names and values for the state file, in this order. A parent_pid of 0 stands for
// the calling process. The first ten are listed even when empty, so that parse_state can name the
// one that is missing; the later three are left out when they do not apply.
BuildVars deferred_rebuild_vars(int mode, const char *disc, long parent_pid) {
    const CodegenHostState &s = codegen_state();
    BuildVars vars{{"PARENT_PID", std::to_string(parent_pid ? parent_pid : static_cast<long>(::getpid()))},
                   {"PYTHON", s.python},
                   {"CLI", s.cli_path},
                   {"ROOT", s.project_root},
                   {"CONFIG", s.game_toml},
                   {"BUILD_DIR", s.build_dir},
                   {"TARGET", s.cmake_target},
                   {"EXE_BASE", s.exe_basename},
                   {"EXE", s.exe_path},
                   {"DISPLAY", s.display}};
    std::string marker;
    // The marker has its own limit of 1200 bytes. When the path does not fit there is no
    // GEN_MARKER line, and the helper then leaves out its check for the generated code.
    if (join_path(marker, s.project_root, game_dispatch_of(s.cfg), 1200)) vars.emplace_back("GEN_MARKER", marker);
    if (mode == 1 && disc && *disc) vars.emplace_back("DISC", disc);
    if (!s.toolchain_bin.empty()) vars.emplace_back("TC_BIN", s.toolchain_bin);
    return vars;
}

// Returns the text of a batch script and neither writes nor runs it. The values are set as
// variables at the top, so the fixed lines below refer to them as %NAME%. Its steps follow
// run_deferred_rebuild_helper: wait, check the toolchain, rebuild, choose the executable, start
// it. A change to the script's options belongs in both.
std::string write_windows_deferred_rebuild_helper(int mode, const BuildVars &vars, const std::string &display) {
    std::string text;
    auto line = [&text](const std::string &l) { text += l + "\r\n"; };
    auto doubled = [](const std::string &v) {
        std::string o;
        // The batch interpreter expands percent signs, so a literal one is doubled: "100%" is
        // written as "100%%" and read back as "100%".
        for (char c : v) o += c == '%' ? std::string("%%") : std::string(1, c);
        return o;
    };
    line("@echo off");
    line("setlocal EnableExtensions");
    line("title " + display + " - " + (mode == 1 ? "PGO optimize" : "rebuilding"));
    for (const auto &[name, value] : vars) line("set \"" + name + "=" + doubled(value) + "\"");
    // findstr leaves errorlevel 0 while the process number is still listed, so the loop goes round
    // until the parent is gone. The ping to the local machine serves as a pause of about one
    // second.
    static const char *const kHead[] = {
        "echo Waiting for %DISPLAY% to exit...",
        ":waitloop",
        "tasklist /FI \"PID eq %PARENT_PID%\" 2>NUL | findstr /I \"%PARENT_PID%\" >NUL",
        "if not errorlevel 1 (",
        "  ping -n 2 127.0.0.1 >NUL",
        "  goto waitloop",
        ")",
        "echo Ensuring toolchain...",
        "cd /d \"%ROOT%\"",
        "if defined TC_BIN set \"PATH=%TC_BIN%;%PATH%\"",
        "\"%PYTHON%\" \"%CLI%\" ensure-toolchain --project-root \"%ROOT%\"",
        "if errorlevel 1 (",
        "  echo.",
        "  echo Toolchain missing. Download cmake-clang-v1 or set",
        "  echo DAPLENT_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild.",
        "  pause",
        "  exit /b 1",
        ")"};
    for (const char *l : kHead) line(l);
    if (mode == 1) {
        line("echo PGO optimize (instrument + train + rebuild)...");
        line("\"%PYTHON%\" \"%CLI%\" rebuild --project-root \"%ROOT%\" --config \"%CONFIG%\" --build-dir "
             "\"%BUILD_DIR%\" --target \"%TARGET%\" --exe-basename \"%EXE_BASE%\" --disc \"%DISC%\" --force-pgo "
             "--pgo-video");
    } else {
        line("echo Building...");
        line("\"%PYTHON%\" \"%CLI%\" rebuild --project-root \"%ROOT%\" --config \"%CONFIG%\" --build-dir "
             "\"%BUILD_DIR%\" --target \"%TARGET%\" --exe-basename \"%EXE_BASE%\" --no-pgo --prune-after "
             "build-intermediates");
    }
    // EXE_FINAL starts as the configured product and changes only when the published name leads to
    // an existing file. The marker is tested before the executable, so when both are missing the
    // message about generated code is the one shown.
    static const char *const kTail[] = {
        "if errorlevel 1 (",
        "  echo.",
        "  echo Build failed. Fix the errors above, then rebuild manually.",
        "  pause",
        "  exit /b 1",
        ")",
        "set \"EXE_FINAL=%EXE%\"",
        "set \"PUBLISHED=\"",
        "if exist \"%BUILD_DIR%\\quorvalen_exe_name-%TARGET%.txt\" set /p "
        "PUBLISHED=<\"%BUILD_DIR%\\quorvalen_exe_name-%TARGET%.txt\"",
        "if defined PUBLISHED if exist \"%BUILD_DIR%\\%PUBLISHED%.exe\" set \"EXE_FINAL=%BUILD_DIR%\\%PUBLISHED%.exe\"",
        "if defined GEN_MARKER if not exist \"%GEN_MARKER%\" goto no_gen",
        "if not exist \"%EXE_FINAL%\" goto no_exe",
        "echo Starting %DISPLAY%...",
        "start \"\" /D \"%ROOT%\" \"%EXE_FINAL%\" --launcher",
        "endlocal",
        "exit /b 0",
        ":no_gen",
        "echo.",
        "echo Build finished but the generated game code is missing:",
        "echo   %GEN_MARKER%",
        "echo Launching now would reopen setup in a loop. Please report",
        "echo this to the port maintainer: the boot-EXE name in",
        "echo game.toml disagrees with GEN_MARKER in CMakeLists.txt.",
        "pause",
        "exit /b 1",
        ":no_exe",
        "echo.",
        "echo Build finished but the game executable is missing:",
        "echo   %EXE_FINAL%",
        "pause",
        "exit /b 1"};
    for (const char *l : kTail) line(l);
    return text;
}

// Builds the text, checks it, then replaces the old file. A state refused by the checks leaves the
// previous file alone. helper_path and digest_hex are set only once the new file is published, and
// the digest covers exactly the bytes written.
bool write_deferred_rebuild_state(int mode, const char *disc, std::string &digest_hex, std::string *why,
                                  long parent_pid) {
    CodegenHostState &s = codegen_state();
    std::string path;
    if (!join_path(path, s.build_dir, kStateFileName)) {
        if (why) *why = "Failed to form helper path.";
        return false;
    }
    if (!mkdir_p(s.build_dir)) {
        if (why) *why = "Failed to create build dir: " + s.build_dir;
        return false;
    }
    unsigned long long start = 0;
    char st = 0;
    if (!parent_pid) parent_pid = static_cast<long>(::getpid());
    // The result may be ignored: start stays 0 on failure, which the helper reads as "compare the
    // process number only".
    proc_stat(parent_pid, start, st);
    std::string text = std::string(kStateMagic) + "\nMODE=" + std::to_string(mode) +
                       "\nPARENT_START=" + std::to_string(start) + "\n";
    for (const auto &[name, value] : deferred_rebuild_vars(mode, disc, parent_pid)) {
        // The explicit length of 3 takes the NUL into the set; without it the string would end
        // before it. A line break must not get through, because a value such as "a\nMODE=1" would
        // add a line of its own to the state.
        if (value.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
            if (why) *why = "The rebuild's " + name + " holds a line break: " + utf8_sanitized(value);
            return false;
        }
        text += name + "=" + value + "\n";
    }
    text += "END\n";
    // What the helper would refuse is refused now, while the launcher can
    // still say so.
    HelperState check;
    std::string problem;
    if (!parse_state(text, check, problem)) {
        if (why) *why = "The rebuild cannot be scheduled: " + problem + ".";
        return false;
    }
    // A new file of mode 0600 each time: the old one (and a link put in its
    // place) goes first, and the new one is never written through a link.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        if (why) *why = "Failed to write rebuild helper: " + path + ": " + std::strerror(errno);
        return false;
    }
    char reason[256];
    if (!psx_publish_file_new(path.c_str(), text.data(), text.size(), 0600, reason, sizeof reason)) {
        if (why) *why = "Failed to write rebuild helper: " + path + ": " + reason;
        return false;
    }
    std::string status;
    // Removes the message of an earlier run, so that one found later belongs to this rebuild.
    if (join_path(status, s.build_dir, kStatusFileName)) ::unlink(status.c_str());
    s.helper_path = path;
    digest_hex = digest_of(text);
    return true;
}

// Empty when there is nothing to tell: no build folder, no status file (the helper removes it once
// the game has started), or a first line that is empty or longer than 1000 bytes.
std::string deferred_rebuild_status(const std::string &build_dir) {
    std::string path, line;
    if (build_dir.empty() || !join_path(path, build_dir, kStatusFileName)) return {};
    if (!read_line_file(path, line, 1000)) return {};
    return utf8_sanitized(line);
}

// Returns 0 only after the product has been started, otherwise 1. The digest is compared before
// parsing, so no value from an edited file is acted on, and all checks of the state come before
// the long wait.
int run_deferred_rebuild_helper(const char *state_path, const char *digest_hex) {
    if (!state_path || !*state_path || !digest_hex) {
        std::fprintf(stderr, "%sthe rebuild helper needs its state file and digest\n", kPrefix);
        return 1;
    }
    // Taken from the argument and not from BUILD_DIR, because a failure must be recorded even when
    // the state cannot be read or is refused.
    const std::string folder = dirname_copy(state_path);
    std::string bytes, why;
    if (!read_state_file(state_path, bytes, why))
        return write_status(folder, "The deferred rebuild did not run: " + why + "."), 1;
    if (digest_of(bytes) != digest_hex)
        return write_status(folder, std::string("The deferred rebuild did not run: ") + state_path +
                                        " is not the state this program wrote (it was edited or cut)."),
               1;
    HelperState state;
    if (!parse_state(bytes, state, why))
        return write_status(folder, "The deferred rebuild did not run: " + why + "."), 1;
    const std::string &display = state.get("DISPLAY");
    std::fprintf(stderr, "%sWaiting for %s to exit...\n", kPrefix, display.c_str());
    if (!wait_for_parent(state))
        return write_status(folder, "The deferred rebuild did not run: " + display + " did not exit."), 1;
    const std::string &root = state.get("ROOT");
    std::vector<std::string> extra;
    if (!state.get("TC_BIN").empty()) {
        const char *path = std::getenv("PATH");
        // The toolchain's folder goes first, so its programs are found before others of the same
        // name. The colon is added only when PATH has a value, because an empty entry at the end
        // would mean the current folder.
        extra.push_back("PATH=" + state.get("TC_BIN") + (path && *path ? std::string(":") + path : std::string()));
    }
    const std::string &python = state.get("PYTHON"), &cli = state.get("CLI");
    std::fprintf(stderr, "%sEnsuring toolchain...\n", kPrefix);
    int code = run_wait_in({python, cli, "ensure-toolchain", "--project-root", root}, root, extra, why);
    if (code != 0)
        return write_status(folder, code < 0 ? "The toolchain check could not start: " + why + "."
                                             : "Toolchain missing. Download cmake-clang-v1 or set "
                                               "DAPLENT_TOOLCHAIN_DIR, then rebuild again."),
               1;
    std::vector<std::string> rebuild{python,        cli,
                                     "rebuild",     "--project-root",
                                     root,          "--config",
                                     state.get("CONFIG"), "--build-dir",
                                     state.get("BUILD_DIR"), "--target",
                                     state.get("TARGET"), "--exe-basename",
                                     state.get("EXE_BASE")};
    if (state.mode == 1) rebuild.insert(rebuild.end(), {"--disc", state.get("DISC"), "--force-pgo", "--pgo-video"});
    else rebuild.insert(rebuild.end(), {"--no-pgo", "--prune-after", "build-intermediates"});
    std::fprintf(stderr, "%s%s\n", kPrefix, state.mode == 1 ? "PGO optimize (instrument + train + rebuild)..." : "Building...");
    code = run_wait_in(rebuild, root, extra, why);
    if (code != 0)
        return write_status(folder, code < 0 ? "The rebuild could not start: " + why + "."
                                             : "Build failed (exit " + std::to_string(code) +
                                                   "). Fix the errors in its output, then rebuild again."),
               1;
    const std::string &build = state.get("BUILD_DIR");
    // The build may publish the product under another name. For the target "game" the name is read
    // from quorvalen_exe_name-game.txt in the build folder, and it replaces EXE only if that file
    // exists there; otherwise the configured path stays.
    std::string exe_final = state.get("EXE"), name_file, published, reason;
    if (join_path(name_file, build, "quorvalen_exe_name-" + state.get("TARGET") + ".txt") &&
        read_exe_name_file(name_file, published, &reason)) {
        std::string candidate;
        if (join_path(candidate, build, published) && is_file(candidate)) exe_final = candidate;
    } else if (!reason.empty()) {
        std::fprintf(stderr, "%s%s: the published name is not used\n", kPrefix, reason.c_str());
    }
    const std::string &marker = state.get("GEN_MARKER");
    if (!marker.empty() && !is_file(marker))
        return write_status(folder, "Build finished but the generated game code is missing: " + marker +
                                        ". Launching now would reopen setup in a loop. Please report this to the "
                                        "port maintainer: the boot-EXE name in game.toml disagrees with GEN_MARKER "
                                        "in CMakeLists.txt."),
               1;
    if (!psx_spawn_executable_file(exe_final.c_str()))
        return write_status(folder, "Build finished but the game executable is missing: " + exe_final + "."), 1;
    // Asked after the final name is chosen, since this is the path that gets started, and after
    // the build, which may have replaced the file.
    if (const std::string refusal = product_start_refusal(exe_final); !refusal.empty())
        return write_status(folder, "The rebuilt game " + exe_final + " is not started: " + refusal + "."), 1;
    std::fprintf(stderr, "%sStarting %s...\n", kPrefix, display.c_str());
    const std::vector<std::string> argv{exe_final, "--launcher"};
    std::vector<char *> v = c_vector(argv);
    char err[512];
    // The product gets the helper's own environment, not extra, so the toolchain's PATH entry
    // reaches only the two script runs. It starts in the project root.
    if (!psx_spawn_detached_in(v.data(), environ, root.c_str(), nullptr, err, sizeof err))
        return write_status(folder, "The rebuilt game could not be started: " + std::string(err) + "."), 1;
    std::string status;
    // A successful run leaves no status file, which deferred_rebuild_status reports as an empty
    // string.
    if (join_path(status, folder, kStatusFileName)) ::unlink(status.c_str());
    return 0;
}

// The disc is accepted but has no effect on the plain rebuild: mode 0 neither checks it nor writes
// it to the state.
int host_rebuild_game(const char *disc, char *out, size_t out_size, char *err, size_t err_size,
                      GenerateProgress progress, void *user) {
    return schedule(0, disc, out, out_size, err, err_size, progress, user);
}

int host_pgo_optimize(const char *disc, char *out, size_t out_size, char *err, size_t err_size,
                      GenerateProgress progress, void *user) {
    return schedule(1, disc, out, out_size, err, err_size, progress, user);
}

// exe is changed in place: with the current folder /g, "build/game" becomes "/g/build/game". The
// caller has to start the changed value. An empty result means it may be started.
std::string relaunch_refusal(std::string &exe, const std::string &cwd) {
    // The product starts in the project root: a relative name is taken
    // from the current folder here, so the file checked is the one started.
    if (!exe.empty() && exe[0] != '/') {
        if (cwd.empty()) return "its path is relative and the current folder is unknown";
        std::string full;
        if (!join_path(full, cwd, exe)) return "its path is too long";
        exe = full;
    }
    return product_start_refusal(exe);
}

// Returns only on failure, with the reason on standard error; success ends the process. The disc
// and BIOS files are written before anything is started, so the new process finds them, and a
// failed write prevents the start.
void quorvalen_codegen_host_relaunch_or_exit(const char *disc, const char *relaunch_exe) {
    CodegenHostState &s = codegen_state();
    if (!relaunch_exe || !relaunch_exe[0]) {
        std::fprintf(stderr, "%srelaunch requested but no path\n", kPrefix);
        return;
    }
    const std::string relaunch = relaunch_exe;
    const std::string reference = !s.exe_path.empty() ? s.exe_path : relaunch;
    std::string cwd;
    if (char buf[kRootCap]; ::getcwd(buf, sizeof buf)) cwd = buf;
    // Beside the reference executable, in the current folder and in the
    // project root, each once.
    auto places = [&] {
        // Folders are compared as text, and empty ones are skipped. With the product at
        // /g/build/game and both the current folder and the root at /g, the list is /g/build and
        // /g.
        std::vector<std::string> p;
        for (const std::string &f : {dirname_copy(reference), cwd, s.project_root}) {
            bool seen = f.empty();
            for (const std::string &q : p) seen = seen || q == f;
            if (!seen) p.push_back(f);
        }
        return p;
    };
    // Stops at the first failure, so folders handled before it keep the new file. An empty text
    // removes the file in each folder.
    auto publish = [&](const std::vector<std::string> &folders, const char *name, const std::string &text) {
        for (const std::string &folder : folders) {
            std::string path, why;
            if (!join_path(path, folder, name)) {
                std::fprintf(stderr, "%sthe path of %s in %s is too long\n", kPrefix, name, folder.c_str());
                return false;
            }
            if (!write_line_file(path, text, &why)) {
                std::fprintf(stderr, "%s\n", why.c_str());
                return false;
            }
        }
        return true;
    };
    if (disc && *disc && !publish(places(), "disc.cfg", disc)) return;
    std::string bios = s.wizard_bios.empty() ? std::string() : absolutize_existing_file(s.wizard_bios);
    // The explicit flag with an empty path means the choice was to have no BIOS. bios.cfg is then
    // removed everywhere, the build folder included, so an old record does not bring the BIOS
    // back. An empty path without the flag goes to the search below.
    if (bios.empty() && s.wizard_bios_explicit && s.wizard_bios.empty()) {
        std::vector<std::string> folders = places();
        if (!s.build_dir.empty()) folders.push_back(s.build_dir);
        if (!publish(folders, "bios.cfg", "")) return;
    } else {
        // With no usable choice from the wizard, the current folder's bios.cfg is tried before the
        // project root's, and the first that names an existing file wins. If neither does, every
        // bios.cfg stays as it is.
        for (const std::string &folder : {cwd, s.project_root}) {
            std::string cfg, line;
            if (!bios.empty() || folder.empty() || !join_path(cfg, folder, "bios.cfg")) continue;
            if (read_line_file(cfg, line, kPathCap - 1)) bios = absolutize_existing_file(line);
        }
        if (!bios.empty()) {
            s.wizard_bios = bios;
            if (!publish(places(), "bios.cfg", bios)) return;
        }
    }
    std::vector<std::string> argv;
    if (s.relaunch_is_helper) {
        std::fprintf(stderr, "%sstarting deferred rebuild helper\n", kPrefix);
        const std::string self = self_exe();
        if (self.empty() || s.helper_path.empty()) {
            std::fprintf(stderr, "%sthe deferred rebuild helper cannot be named\n", kPrefix);
            return;
        }
        // After the option come the state's path and then its digest, in the order
        // run_deferred_rebuild_helper takes them.
        argv = {self, kHelperOption, s.helper_path, s_helper_digest};
    } else {
        std::string target = relaunch;
        if (const std::string refusal = relaunch_refusal(target, cwd); !refusal.empty()) {
            std::fprintf(stderr, "%s%s is not relaunched: %s\n", kPrefix, target.c_str(), refusal.c_str());
            return;
        }
        std::fprintf(stderr, "%srelaunching %s\n", kPrefix, target.c_str());
        argv = {target, "--launcher"};
    }
    // The pointers refer to the strings in argv, so argv must not change from here until the
    // start.
    std::vector<char *> v = c_vector(argv);
    char why[512];
    std::fflush(nullptr);
    const std::string &where = !s.project_root.empty() ? s.project_root : cwd;
    if (!psx_spawn_detached_in(v.data(), environ, where.c_str(), nullptr, why, sizeof why)) {
        std::fprintf(stderr, "%scould not start %s: %s\n", kPrefix, argv[0].c_str(), why);
        return;
    }
    // std::_Exit runs no destructors or exit handlers and need not flush open streams, so buffered
    // output is written out first.
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace QuorvalenV4::codegen
