/*
 * Runs the external generate command for a chosen disc and turns its output into progress calls,
 * one error message and a timestamp file. host_prepare_generate drives the sequence: it checks the
 * project folder, finds Python, settles the BIOS, then hands a command line to run_child_lines,
 * whose line callback feeds handle_progress_line and cli_tail_note. The child's process group and
 * the cancel flag live in s_gen, where host_generate_cancel reaches them from another thread. A
 * successful run leaves a stamp, which host_loop_breaker_note later weighs against the generated
 * files it can find. Project, BIOS and tool paths come from the shared host state, which must be
 * ready before a Generate starts.
 */
#include "codegen/codegen_generate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <mutex>

#include "cdrom/checksum.h"
#include "codegen/codegen_host.h"
#include "codegen/toolchain.h"
#include "codegen/toolchain_download.h"
#include "platform/spawn.h"

namespace QuorvalenV4::codegen {

namespace {

constexpr const char *kPrefix = "quorvalen-codegen: ";
// Holds the Unix time of the last successful Generate as one decimal line in the project root.
constexpr const char *kStampName = ".quorvalen_last_generate";
// The search is case-sensitive, so a missing first letter lets one entry match two spellings:
// "rror" finds both "Error" and "error".
constexpr const char *kErrorWords[] = {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"};
// The order is the search order within a folder; the empty entry stands for the folder itself.
constexpr const char *kBiosSubs[] = {"bios", "", "system", "firmware", "quorvalen/bios", "quorvalen-v4/bios"};
constexpr const char *kBiosStemNames[] = {"SCPH1001", "SCPH-1001"};

// The module's state: the running child's process group and the cancel
// request (a cancel comes from another thread), and the loop breaker's
// note under its mutex.
struct GenerateState {
    // Zero means no child is running, and it must not reach kill(): a negated zero would signal
    // the caller's own process group.
    std::atomic<pid_t> running_group{0};
    // Stays set after a cancel until the next host_prepare_generate clears it, so children started
    // in between are refused too.
    std::atomic<bool> cancel{false};
    std::mutex note_lock;
    // host_loop_breaker_note returns a pointer into this string, so it has to outlive the call.
    std::string loop_breaker_note;
};
GenerateState s_gen;

// The text passed to the callback is a temporary that ends with the call; a callback that wants to
// keep it must copy it.
void report(GenerateProgress progress, void *user, float fraction, const std::string &message) {
    if (progress) progress(user, fraction, utf8_sanitized(message).c_str());
}

bool has_error_word(const std::string &text) {
    for (const char *w : kErrorWords)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

// The last name of a path.
std::string base_name(const std::string &path) {
    // Both separators count. A path without one is returned whole, and one that ends in a
    // separator gives an empty name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first line of bios.cfg in folder when it names an existing file
// (its full path); exists tells whether the file was there at all.
std::string bios_cfg_choice(const std::string &folder, bool &exists) {
    std::string cfg, line;
    if (folder.empty() || !join_path(cfg, folder, "bios.cfg")) return {};
    struct stat st;
    if (::lstat(cfg.c_str(), &st) != 0) return {};
    // Set but never cleared here, so a caller that tries several folders with one flag learns
    // whether any of them had a bios.cfg. lstat makes a dangling link count as present.
    exists = true;
    if (!read_line_file(cfg, line, kPathCap - 1)) return {};
    return absolutize_existing_file(line);
}

std::string current_folder() {
    char cwd[kRootCap];
    // A failed getcwd gives an empty string, which the BIOS steps skip as a folder.
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}

std::string product_folder() {
    const CodegenHostState &s = codegen_state();
    return s.exe_path.empty() ? std::string() : dirname_copy(s.exe_path);
}

bool find_python_after_refresh() {
    refresh_active_toolchain();
    return find_python();
}

// *_dispatch.c files of generated/, joined by ", " (at most 511 bytes).
std::string dispatch_listing(const std::string &root) {
    std::string folder, out;
    if (!join_path(folder, root, "generated")) return "no *_dispatch.c at all";
    if (DIR *d = ::opendir(folder.c_str())) {
        std::vector<std::string> names;
        while (const dirent *e = ::readdir(d)) {
            const std::string n = e->d_name;
            // The suffix is 11 characters long, so the size test demands at least one character
            // before it and keeps the subtraction from wrapping.
            if (n.size() > 11 && n.compare(n.size() - 11, 11, "_dispatch.c") == 0) names.push_back(n);
        }
        ::closedir(d);
        // readdir gives no particular order; sorting keeps the message the same from run to run.
        std::sort(names.begin(), names.end());
        for (const std::string &n : names) {
            const std::string piece = (out.empty() ? "" : ", ") + n;
            // Stops before a name that would not fit, so the list does not end in half a name.
            if (out.size() + piece.size() > 511) break;
            out += piece;
        }
    }
    return out.empty() ? "no *_dispatch.c at all" : out;
}

} // namespace

// Keeps reading over short reads and signals until size bytes are in or the input ends. An error
// also ends it, so callers must compare the returned count with what they expected.
size_t read_fd_fully(int fd, void *buf, size_t size) {
    size_t have = 0;
    while (have < size) {
        const ssize_t got = ::read(fd, static_cast<char *>(buf) + have, size - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    return have;
}

void put_message(char *buf, size_t size, const std::string &text) {
    if (buf && size) std::snprintf(buf, size, "%s", utf8_sanitized(text).c_str());
}

// ---- the generator's output ----

bool json_string_member(const char *line, const char *key, size_t max, std::string &out) {
    // A plain text search, not a JSON parser: the key, colon and opening quote must be adjacent,
    // so "event":"log" matches but a space after the colon does not. When the key is absent, out
    // keeps its old value.
    if (!line || !key) return false;
    const std::string needle = std::string("\"") + key + "\":\"";
    const char *at = std::strstr(line, needle.c_str());
    if (!at) return false;
    out.clear();
    for (const char *p = at + needle.size(); *p && *p != '"'; p++) {
        // The backslash is dropped and the next character taken as it stands, so an escaped quote
        // becomes part of the value instead of ending it.
        if (*p == '\\' && p[1]) p++;
        // Characters past max are dropped while the scan goes on; a shortened value still returns
        // true.
        if (out.size() < max) out += *p;
    }
    return true;
}

float json_pct_fraction(const char *line) {
    const char *at = line ? std::strstr(line, "\"pct\":") : nullptr;
    // -1 tells the progress callback that no fraction is known, which differs from 0.
    if (!at) return -1.0f;
    // Steps over the six characters of the quoted key and its colon.
    at += 6;
    while (*at == ' ' || *at == '\t') at++;
    char *end = nullptr;
    const double v = std::strtod(at, &end);
    // Rejects text in which strtod found no number, and NaN, the one value not equal to itself;
    // NaN would pass through both clamps below.
    if (end == at || !(v == v)) return -1.0f;
    // A generator that counts in percent says 42 for 0.42: the launcher
    // always gets a fraction.
    double f = v > 1.0 ? v / 100.0 : v;
    // Keeps the result within 0 to 1: 250 becomes 2.5 and then 1, while -5 becomes 0.
    if (f < 0.0) f = 0.0;
    if (f > 1.0) f = 1.0;
    return static_cast<float>(f);
}

// Copies well-formed UTF-8 sequences unchanged and puts a question mark in place of each byte that
// does not belong to one. Child output may be in any encoding, and report and put_message pass
// their text through here.
std::string utf8_sanitized(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        // The lead byte gives the sequence length; 0 marks a stray continuation byte or an
        // impossible lead.
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // The length test comes before the loop so that no byte past the end is read. Leads C0 and
        // C1 could only encode ASCII in overlong form, and leads above F4 lie past the Unicode
        // range.
        bool ok = len > 0 && i + len <= n && !(len == 2 && c < 0xC2) && !(len == 4 && c > 0xF4);
        for (size_t k = 1; ok && k < len; k++) ok = (p[i + k] & 0xC0) == 0x80;
        if (ok && len == 3) {
            // The low six bits are left out because the limits tested fall on multiples of 64.
            // This rejects overlong forms below 0x800 and the surrogates.
            const unsigned cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6);
            ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (ok && len == 4) {
            // The low twelve bits do not affect the limits: F4 8F gives 0x10F000 and passes, F4 90
            // gives 0x110000 and fails.
            const unsigned cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12);
            ok = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        if (!ok) {
            out += '?';
            // Moves on by one byte, not by the claimed length, so a good character after a cut
            // sequence survives: E2 80 41 becomes two question marks and then "A".
            i++;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

// Lines that do not open with a brace are ordinary output and are ignored here; cli_tail_note
// still sees them.
void handle_progress_line(const char *line, GenerateProgress progress, void *user) {
    if (!line || line[0] != '{') return;
    std::string event;
    if (!json_string_member(line, "event", 63, event)) return;
    // Handled before the check for a progress callback, so the toolchain folder is recorded even
    // when nobody watches the progress.
    if (event == "result") {
        std::string bin, dir;
        if (json_string_member(line, "toolchain_bin", 1399, bin) && !bin.empty() && resolve_existing_dir(bin, dir)) {
            toolchain_state().cli_toolchain_bin = dir;
            // The variable gets the parent of the reported bin folder, while cli_toolchain_bin
            // keeps the bin folder itself.
            toolchain_state().env["QUORVALEN_TOOLCHAIN_DIR"] = dirname_copy(dir);
        }
        return;
    }
    if (!progress) return;
    std::string message;
    if (event == "phase") {
        // A phase without a percentage still reaches the callback, with -1. Its text falls back
        // from the message to the phase name and then to a null pointer, which callbacks must
        // accept.
        const float fraction = json_pct_fraction(line);
        std::string phase;
        if (json_string_member(line, "message", 239, message) && !message.empty())
            report(progress, user, fraction, message);
        else if (json_string_member(line, "phase", 63, phase) && !phase.empty())
            report(progress, user, fraction, phase);
        else
            progress(user, fraction, nullptr);
    } else if (event == "log" || event == "error") {
        if (json_string_member(line, "message", 239, message) && !message.empty()) report(progress, user, -1.0f, message);
    }
}

// Keeps the latest line and, separately, the latest one that looks like an error, so a failure can
// still be explained when harmless output follows the real cause.
void cli_tail_note(CliTail &tail, const char *line) {
    if (!line || !*line) return;
    if (line[0] == '{') {
        std::string message;
        if (!json_string_member(line, "message", 479, message) || message.empty()) return;
        tail.last_line = message;
        // An error event counts whatever its wording; other messages count when they contain one
        // of kErrorWords.
        if (std::strstr(line, "\"event\":\"error\"") || has_error_word(message)) tail.last_error = message;
        return;
    }
    tail.last_line.assign(line, strnlen(line, 479));
    if (has_error_word(tail.last_line)) tail.last_error = tail.last_line;
}

// ---- children read line by line ----

int generate_time_limit_ms() {
    const char *v = std::getenv("QUORVALEN_GENERATE_TIMEOUT");
    long seconds = 7200;
    if (v && *v) {
        char *end = nullptr;
        const long n = std::strtol(v, &end, 10);
        // The whole value must be a number, so "10m" is refused and the default stays. The upper
        // limit is one week; 0 is accepted and turns the time limit off.
        if (end && !*end && n >= 0 && n <= 7 * 24 * 3600) seconds = n;
        else std::fprintf(stderr, "%sQUORVALEN_GENERATE_TIMEOUT=%s is not a number of seconds: 7200 is used\n",
                          kPrefix, v);
    }
    // The largest accepted value, 604800 s, becomes 604,800,000 ms, which fits an int.
    return static_cast<int>(seconds > 2000000 ? 2000000000 : seconds * 1000);
}

void host_generate_cancel() {
    // The flag is set before the kill, so a child that dies from the signal is reported as
    // cancelled rather than as a failure. With no group published yet, run_child_lines finds the
    // flag at the top of its loop.
    s_gen.cancel = true;
    const pid_t group = s_gen.running_group.load();
    if (group > 0) ::kill(-group, SIGKILL);
}

int host_generate_running_group() { return static_cast<int>(s_gen.running_group.load()); }

// Starts one child in its own process group, passes its output on line by line and returns once
// the child is reaped. The result tells apart not started, cancelled, timed out and ended with an
// exit code. It blocks the calling thread, and on_line runs on that thread.
ChildRun run_child_lines(const std::vector<std::string> &argv, const std::string &cwd,
                         const std::function<void(const char *)> &on_line, int limit_ms) {
    ChildRun run;
    if (argv.empty()) {
        run.why = "no command";
        return run;
    }
    std::vector<char *> v = c_vector(argv);
    const ChildEnv env;
    psx_child child{};
    char why[512];
    if (s_gen.cancel) {
        run.cancelled = true;
        return run;
    }
    if (!psx_spawn_start(v.data(), env.envp(), cwd.empty() ? nullptr : cwd.c_str(), 0, &child, why, sizeof why)) {
        run.why = why;
        return run;
    }
    run.started = true;
    // From here host_generate_cancel can kill the group directly. A cancel that came just before
    // this store is caught by the first test in the loop.
    s_gen.running_group = child.pid;
    using clock = std::chrono::steady_clock;
    // The steady clock keeps the limit right when the system time is changed.
    const auto start = clock::now();
    auto elapsed_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
    };
    std::string line;
    auto flush_line = [&] {
        if (on_line) on_line(line.c_str());
        line.clear();
    };
    // Once the leader has ended, what it left holding the pipe gets a
    // moment to finish writing, then goes with the group.
    long long leader_gone_at = -1;
    bool pipe_open = true;
    char buf[512];
    for (;;) {
        if (s_gen.cancel) {
            run.cancelled = true;
            break;
        }
        // A limit of 0 or less means no limit.
        if (limit_ms > 0 && elapsed_ms() >= limit_ms) {
            run.timed_out = true;
            break;
        }
        if (leader_gone_at < 0 && psx_spawn_leader_exited(&child, 0)) leader_gone_at = elapsed_ms();
        // Output is drained until the pipe ends, or for at most about 2000 ms after the leader's
        // exit: a leader seen gone at 5000 ms ends the loop once 7000 ms have passed, even if a
        // background process still holds the pipe.
        if (leader_gone_at >= 0 && (!pipe_open || elapsed_ms() - leader_gone_at > 2000)) break;
        if (!pipe_open) {
            // A generator that closed its output still runs: wait for it.
            ::poll(nullptr, 0, 50);
            continue;
        }
        pollfd pfd{child.out_fd, POLLIN, 0};
        // The 100 ms wait bounds how long a silent child can delay the checks for cancel, time
        // limit and leader exit above.
        const int ready = ::poll(&pfd, 1, 100);
        if (ready < 0 && errno != EINTR) pipe_open = false;
        if (ready <= 0) continue;
        const ssize_t got = ::read(child.out_fd, buf, sizeof buf);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero bytes is the end of the output. The loop carries on without the pipe until the
        // leader exits.
        if (got <= 0) {
            pipe_open = false;
            continue;
        }
        // The line lives outside the read loop, so one split across two reads is joined again.
        // Carriage returns and NUL bytes are removed; a NUL would cut short the C string given to
        // on_line.
        for (ssize_t i = 0; i < got; i++) {
            const char c = buf[i];
            if (c == '\n') flush_line();
            else if (c == '\r' || c == '\0') continue;
            else if (line.size() < kGeneratorLineCap) line += c; // the rest of a longer line is dropped
        }
    }
    // Passes on a last line that had no newline. After a cancel or timeout it may be half written,
    // so it is dropped.
    if (!line.empty() && !run.cancelled && !run.timed_out) flush_line();
    ::close(child.out_fd);
    child.out_fd = -1;
    // The group goes whatever happened: the leader is not reaped yet, so
    // its group id still names only what it started.
    psx_spawn_kill_group(&child);
    s_gen.running_group = 0; // before the reap frees the group id for reuse
    run.exit_code = psx_spawn_reap(&child);
    // Catches a cancel that arrived after the loop's last check, for instance when the kill was
    // first noticed as the leader's exit.
    if (s_gen.cancel) run.cancelled = true;
    return run;
}

// ---- BIOS ----

bool retail_bios_file_matches(const std::string &path) {
    if (path.empty()) return false;
    // O_NOFOLLOW refuses a symbolic link as the file itself, and O_NONBLOCK keeps the open from
    // hanging on a FIFO. The checks that follow use this descriptor, so they concern the very file
    // that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    std::vector<unsigned char> bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == kRetailBiosSize;
    if (ok) {
        // The extra byte exposes a file that grew after fstat: the read then returns more than
        // kRetailBiosSize and the comparison fails.
        bytes.resize(kRetailBiosSize + 1);
        ok = read_fd_fully(fd, bytes.data(), bytes.size()) == kRetailBiosSize && crc32_compute(bytes.data(), kRetailBiosSize) == kRetailBiosCrc;
    }
    ::close(fd);
    return ok;
}

std::string find_retail_bios() {
    std::vector<std::string> names;
    for (const char *stem : kBiosStemNames) {
        // Each stem gives two spellings, such as SCPH1001.BIN and scph1001.bin; mixed case is not
        // tried.
        names.push_back(std::string(stem) + ".BIN");
        std::string lower = stem;
        for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(lower + ".bin");
    }
    std::vector<std::string> folders;
    for (const std::string &start : {codegen_state().project_root, product_folder()}) {
        std::string folder = start;
        // Climbs from each starting folder towards the root. The six places are shared, so a
        // project root with six or more levels leaves none for the program's own folder.
        while (!folder.empty() && folders.size() < 6) {
            bool seen = false;
            for (const std::string &f : folders) seen = seen || f == folder;
            if (!seen) folders.push_back(folder);
            const std::string parent = dirname_copy(folder);
            // Stops at the root, whose parent is itself, and at the end of a relative path.
            if (parent == folder || parent == ".") break;
            folder = parent;
        }
    }
    // The first match wins, and folders come before subfolders and names, so a dump near the
    // project root beats one higher up.
    for (const std::string &folder : folders)
        for (const char *sub : kBiosSubs)
            for (const std::string &name : names) {
                std::string dir = folder, path;
                if (*sub && !join_path(dir, folder, sub, 1300)) continue;
                if (!join_path(path, dir, name, 1300)) continue;
                if (!retail_bios_file_matches(path)) continue;
                const std::string full = absolutize_existing_file(path);
                return full.empty() ? path : full;
            }
    return {};
}

// ---- Generate ----

int host_clear_generate_stamp() {
    std::string stamp;
    if (codegen_state().project_root.empty() || !join_path(stamp, codegen_state().project_root, kStampName)) return 0;
    // A stamp that is already gone counts as success; -1 means it still exists or could not be
    // reached.
    return ::unlink(stamp.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

// Returns a warning when a recent Generate succeeded but its files still cannot be found, else
// null. The pointer holds until a later call builds a new note.
const char *host_loop_breaker_note() {
    const CodegenHostState &s = codegen_state();
    std::string stamp, line, dispatch;
    if (s.project_root.empty() || !join_path(stamp, s.project_root, kStampName)) return nullptr;
    if (!read_line_file(stamp, line, 32)) return nullptr;
    char *end = nullptr;
    const long long when = std::strtoll(line.c_str(), &end, 10);
    const long long now = static_cast<long long>(std::time(nullptr));
    // Accepts a whole positive number no more than 21600 s, six hours, in the past. A stamp from
    // the future, as after a clock change, is ignored.
    if (!end || *end || when <= 0 || when > now || now - when > 21600) return nullptr;
    const bool game_missing = !game_dispatch_present();
    const bool backends_missing = bios_backends_missing() != 0;
    if (!game_missing && !backends_missing) return nullptr;
    const std::string backends = "the BIOS backends under quorvalen/generated/";
    std::string what;
    if (game_missing) what = std::string(game_dispatch_of(s.cfg)) + (backends_missing ? " and " + backends : "");
    else what = backends;
    const std::string advice =
        game_missing ? "please report this to the port maintainer: the project's boot-EXE names disagree"
                     : "Generate produced the game code but no BIOS backend, which normally means it had no retail "
                       "BIOS to work from. Select the PlayStation BIOS dump this port requires (named in the README; "
                       "it must be exactly 512 KB) in the launcher, then run Generate again";
    std::lock_guard<std::mutex> lock(s_gen.note_lock);
    s_gen.loop_breaker_note = "A Generate completed here recently, yet the launcher still cannot find " + what +
                          ". generated/ contains: " + dispatch_listing(s.project_root) +
                          ". Running Generate again will very likely loop \xE2\x80\x94 " + advice + ".";
    std::fprintf(stderr, "%s%s\n", kPrefix, s_gen.loop_breaker_note.c_str());
    return s_gen.loop_breaker_note.c_str();
}

// Returns 1 on success, with the disc path in out, and 0 on failure, with the reason in err. It
// blocks until the generator has ended, so a cancel has to come from another thread.
int host_prepare_generate(const char *disc, char *out, size_t out_size, char *err, size_t err_size,
                          GenerateProgress progress, void *user) {
    CodegenHostState &s = codegen_state();
    if (err && err_size) err[0] = '\0';
    auto fail = [&](const std::string &message) {
        put_message(err, err_size, message);
        return 0;
    };
    // A cancel from here on ends this Generate, whichever child it meets;
    // the time limit covers every child together.
    s_gen.cancel = false;
    const int limit_ms = generate_time_limit_ms();
    const auto started_at = std::chrono::steady_clock::now();
    auto remaining_ms = [&]() -> int {
        if (limit_ms <= 0) return 0;
        const long long used = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - started_at).count();
        // Returns -1 once the time is used up, because run_child_lines would read 0 as no limit.
        // With 7,200,000 ms allowed and 7,000,000 used, the next child gets 200,000.
        return used >= limit_ms ? -1 : static_cast<int>(limit_ms - used);
    };
    const std::string cancelled = "quorvalen generate was cancelled.";
    const std::string overdue = "quorvalen generate did not finish within " + std::to_string(limit_ms / 1000) +
                                " s and was stopped (QUORVALEN_GENERATE_TIMEOUT).";
    // 1-2.
    if (!s.ready) return fail("Local codegen tools are not available.");
    if (!disc || !*disc) return fail("No disc selected.");
    // 3. A project opened inside the temporary folder (an archive viewed
    // without extracting it) would be generated into files that vanish.
    {
        const char *tmp = std::getenv("TMPDIR");
        // An unset, empty or overlong TMPDIR falls back to /tmp.
        const std::string temp = tmp && *tmp && std::strlen(tmp) < 260 ? tmp : "/tmp";
        if (path_is_under_dir(s.project_root, temp))
            return fail("This game is running from a temporary folder (" + s.project_root +
                        "), usually because the downloaded ZIP was opened without extracting it. Extract the "
                        "whole ZIP to a normal folder, then run the game from there.");
    }
    // 4. The write probe.
    {
        // Creating a real file tests what permission bits alone can miss, such as a read-only
        // mount. The probe is removed at once.
        std::string probe;
        const int fd = join_path(probe, s.project_root, ".quorvalen_write_probe")
                           ? ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)
                           : -1;
        if (fd < 0)
            return fail("The install folder is not writable: " + s.project_root +
                        ". Move the game folder somewhere writable (e.g. your user folder) or fix its permissions, "
                        "then retry.");
        ::close(fd);
        ::unlink(probe.c_str());
    }
    // 5. Python, with the toolchain installed (verified) when none is found.
    if (!find_python_after_refresh()) {
        char why[256] = {};
        if (!host_ensure_toolchain_with_progress(1, nullptr, why, sizeof why, progress, user))
            return fail(s_gen.cancel ? cancelled : why);
        // The install can succeed although a cancel came in meanwhile; without this test the run
        // would go on.
        if (s_gen.cancel) return fail(cancelled);
        if (!find_python_after_refresh())
            return fail("No usable Python. Install the portable toolchain step (includes CPython under python/), or "
                        "set DAPLENT_PYTHON.");
    }
    // 6.
    report(progress, user, 0.02f, "Starting quorvalen generate\xE2\x80\xA6");
    // 7. The disc set.
    if (s.wizard_disc_count > 1 && !s.python.empty() && !s.cli_path.empty() && !s.game_toml.empty()) {
        std::string script;
        const std::string folder = dirname_copy(s.cli_path);
        if (folder.size() < 1200 && join_path(script, folder, "tools/new_project_layout/update_disc_set.py") &&
            is_file(script)) {
            std::vector<std::string> argv{s.python, script, "--game-toml", s.game_toml};
            // One empty disc slot makes the whole list unusable, and the step is then skipped
            // rather than recording a set with a gap.
            bool usable = true;
            size_t length = 0;
            for (int k = 0; k < s.wizard_disc_count; k++) {
                usable = usable && !s.wizard_discs[k].empty();
                argv.push_back(s.wizard_discs[k]);
            }
            for (const std::string &a : argv) length += a.size() + 3;
            if (usable && length < 4096) {
                report(progress, user, 0.03f, "Recording the disc set\xE2\x80\xA6");
                const int left = remaining_ms();
                if (left < 0) return fail(overdue);
                const ChildRun r = run_child_lines(argv, s.project_root, {}, left);
                if (r.cancelled) return fail(cancelled);
                if (r.timed_out) return fail(overdue);
                // Not fatal: the main command names its own disc, so only a cancel or a timeout
                // ends the Generate here.
                if (!r.started || r.exit_code != 0)
                    report(progress, user, 0.03f, "Could not record every disc \xE2\x80\x94 continuing with the boot disc.");
            }
        }
    }
    // 8. The BIOS.
    std::string bios;
    // A staged BIOS comes first and must exist. Otherwise, unless the choice was explicit, the
    // bios.cfg files are tried and then a search. An explicit choice with no path leaves bios
    // empty, and --bios is left out.
    if (!s.wizard_bios.empty()) {
        bios = absolutize_existing_file(s.wizard_bios);
        if (bios.empty()) return fail("Staged BIOS not found: " + s.wizard_bios);
    } else if (!s.wizard_bios_explicit) {
        bool any_cfg = false;
        for (const std::string &folder : {s.project_root, product_folder(), current_folder()}) {
            bios = bios_cfg_choice(folder, any_cfg);
            if (!bios.empty()) break;
        }
        // A bios.cfg that names no usable file still blocks the search, so an existing setting is
        // not replaced by a dump found elsewhere.
        if (bios.empty() && !any_cfg) {
            bios = find_retail_bios();
            if (!bios.empty()) {
                // Staging the dump makes the next Generate take the first branch, and the bios.cfg
                // files let later sessions find it. A failed write is only logged.
                s.wizard_bios = bios;
                for (const std::string &folder : {s.project_root, current_folder(), product_folder()}) {
                    std::string cfg, why;
                    if (!folder.empty() && join_path(cfg, folder, "bios.cfg") && !write_line_file(cfg, bios, &why))
                        std::fprintf(stderr, "%s\n", why.c_str());
                }
                std::fprintf(stderr, "%ssetup adopted retail BIOS %s\n", kPrefix, bios.c_str());
            }
        }
    }
    {
        std::string why;
        if (!host_persist_setup(disc, bios.c_str(), &why)) std::fprintf(stderr, "%s\n", why.c_str());
    }
    // 9.
    const std::string bios_arg = bios.empty() ? std::string() : absolutize_existing_file(bios);
    std::fprintf(stderr, "%sgenerate disc=%s bios=%s\n", kPrefix, disc, bios_arg.empty() ? "(OpenBIOS)" : bios_arg.c_str());
    // 10-11.
    const std::string marker = base_name(game_dispatch_of(s.cfg));
    std::vector<std::string> argv{s.python, s.cli_path, "generate", "--project-root", s.project_root,
                                  "--config", s.game_toml, "--disc", disc};
    if (!bios_arg.empty()) argv.insert(argv.end(), {"--bios", bios_arg});
    argv.insert(argv.end(), {"--gen-marker", marker, "--json-progress"});
    size_t length = 0;
    for (const std::string &a : argv) length += a.size() + 3;
    if (length > 4095) return fail("The generate command line is longer than 4095 characters.");
    // 12-14.
    CliTail tail;
    const int left = remaining_ms();
    if (left < 0) return fail(overdue);
    const ChildRun r = run_child_lines(
        argv, s.project_root,
        [&](const char *line) {
            // Both see the same line: the first drives the progress display, the second remembers
            // text for the failure message.
            handle_progress_line(line, progress, user);
            cli_tail_note(tail, line);
        },
        left);
    if (!r.started) return fail("Failed to spawn quorvalen generate (" + r.why + ").");
    if (r.cancelled) return fail(cancelled);
    if (r.timed_out) return fail(overdue);
    // 15.
    if (r.exit_code != 0) {
        // Prefers the last line that looked like an error; the plain last line is the fallback and
        // may be empty.
        const std::string &reason = !tail.last_error.empty() ? tail.last_error : tail.last_line;
        // Exit code 3 is the generator's sign for a disc that failed verification, which gets its
        // own wording.
        if (r.exit_code == 3)
            return fail(reason.empty() ? "Disc verification failed (wrong dump)." : "Disc verification failed: " + reason);
        const std::string code = std::to_string(r.exit_code);
        return fail(reason.empty() ? "quorvalen generate failed (exit " + code + ")."
                                   : "quorvalen generate failed (exit " + code + "): " + reason);
    }
    // 16.
    std::string stamp, why;
    // Reached only after exit code 0, so a failed or cancelled run does not refresh the stamp. If
    // writing fails, the Generate still succeeds, without a new time for the loop breaker.
    if (join_path(stamp, s.project_root, kStampName) &&
        !write_line_file(stamp, std::to_string(static_cast<long long>(std::time(nullptr))), &why))
        std::fprintf(stderr, "%s\n", why.c_str());
    if (out && out_size) std::snprintf(out, out_size, "%s", disc);
    report(progress, user, 1.0f, "Generate complete");
    return 1;
}

} // namespace QuorvalenV4::codegen
