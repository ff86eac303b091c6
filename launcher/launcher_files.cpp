/*
 * Holds the launcher's file work and a few pure checks beside it. The sidecar functions choose
 * between a program's folder and the per-user one and read a path from a one-line file; the window
 * functions keep the last size in a small INI file. launcher_run_handoff reads a launch record,
 * passes it to the game's netplay callbacks and publishes a status reply beside it. The last
 * functions check picked file names, image sizes and the first window size without touching the
 * disk.
 */
#include "launcher/launcher_files.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fstream>

#include "diag/json_out.h"
#include "diag/json_quote.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"
#include "platform/copy_fitting.h"
#include "platform/publish_file.h"
#include "platform/regular_file.h"

namespace {

constexpr const char *kWindowFileName = "launcher-window.ini";
constexpr size_t kConfigPathLimit = 1024;
constexpr size_t kRecordPathLimit = 1023;
constexpr size_t kStatusPathLimit = 1099;
constexpr const char *kNoNetplay =
    "this build of the game cannot start a match it did not negotiate itself; update the game";

} // namespace

// Keeps the closing separator, so a file name can be appended directly: "cfg/game.ini" gives
// "cfg/", and a bare "game.ini" gives an empty string, the current folder.
std::string launcher_config_dir(const char *config_path) {
    if (!config_path) return {};
    const std::string p = config_path;
    const size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

// Answers the folder to read name from. The per-user folder is chosen only when it holds the file
// and the program's folder either cannot be written or lacks a readable copy. So beside a
// read-only program the per-user file wins even when both exist. An empty program_dir counts as
// writable.
std::string launcher_sidecar_folder(const std::string &folder, const std::string &program_dir, const char *name) {
    const std::string user = launcher_user_config_dir();
    if (!name || !*name || user.empty()) return folder;
    const bool in_user = launcher_util::readable_file((user + "/" + name).c_str());
    if (!in_user) return folder;
    // The program's folder is written whenever it can be: its file is the
    // current one, and the per-user one only stands in for a missing file.
    const bool program_writable = program_dir.empty() || ::access(program_dir.c_str(), W_OK) == 0;
    const std::string here = (folder.empty() || folder.back() == '/') ? folder + name : folder + "/" + name;
    if (program_writable && launcher_util::readable_file(here.c_str())) return folder;
    return user + "/";
}

std::string launcher_sidecar_read(const std::vector<std::string> &folders, const std::string &program_dir,
                                  const char *name) {
    if (!name || !*name) return {};
    for (size_t i = 0; i < folders.size(); i++) {
        // The per-user folder stands in for the last (the program's) only.
        std::string dir = i + 1 == folders.size() ? launcher_sidecar_folder(folders[i], program_dir, name) : folders[i];
        if (!dir.empty() && dir.back() != '/') dir += '/';
        if (!launcher_util::readable_file((dir + name).c_str())) continue;
        std::ifstream in(dir + name, std::ios::binary);
        // The first file that opens is the answer, even when what it names
        // is gone: an older file further on is not the user's choice.
        std::string line;
        // An empty file or a blank first line also ends the search with no path, instead of moving
        // on to the next folder.
        if (!std::getline(in, line)) return {};
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty()) return {};
        // A relative path is taken from the folder its file was found in: "discs/a.cue" read in
        // "/games/" becomes "/games/discs/a.cue".
        if (line[0] != '/') line = dir + line;
        return line;
    }
    return {};
}

std::string launcher_sidecar_read(const std::string &folder, const std::string &program_dir, const char *name) {
    return launcher_sidecar_read(std::vector<std::string>{folder}, program_dir, name);
}

std::string launcher_window_file_path(const char *config_path) {
    if (!config_path || !*config_path) return {};
    const std::string dir = launcher_config_dir(config_path);
    // The longest folder accepted has 1003 bytes, as 1003 + 21 is 1024. A longer one gives an
    // empty path, with which the size is neither read nor saved.
    if (dir.size() + 21 > kConfigPathLimit) return {};
    return dir + kWindowFileName;
}

// Gives 0 for anything that is not a whole number from 200 to 16384. Blanks and line ends may
// follow the digits, as fgets leaves the newline in: "800\n" gives 800, while "800px" and "199"
// give 0.
extern "C" int launcher_window_dimension(const char *text) {
    if (!text) return 0;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno != 0) return 0;
    for (const char *p = end; *p; p++)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return 0;
    return v >= 200 && v <= 16384 ? int(v) : 0;
}

void launcher_window_file_read(const std::string &path, int *logical_width, int *logical_height) {
    int w = 0, h = 0;
    if (!path.empty()) {
        if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                if (std::strncmp(line, "logical_width=", 14) == 0) w = launcher_window_dimension(line + 14);
                else if (std::strncmp(line, "logical_height=", 15) == 0) h = launcher_window_dimension(line + 15);
            }
            std::fclose(f);
        }
    }
    // The two values count only as a pair: a file with a valid width but no valid height gives the
    // default for both.
    if (!w || !h) w = LAUNCHER_DEFAULT_WIDTH, h = LAUNCHER_DEFAULT_HEIGHT;
    if (logical_width) *logical_width = w;
    if (logical_height) *logical_height = h;
}

int launcher_window_file_write(const std::string &path, int logical_width, int logical_height) {
    // The same range the reader accepts, so a size that is saved can be read back.
    if (path.empty() || logical_width < 200 || logical_width > 16384 || logical_height < 200 || logical_height > 16384)
        return 0;
    char text[160];
    const int n = std::snprintf(text, sizeof text,
                                "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                                logical_width, logical_height);
    char err[256] = {};
    if (psx_publish_file(path.c_str(), text, size_t(n), err, sizeof err)) return 1;
    std::fprintf(stderr, "[launcher] cannot write %s: %s\n", path.c_str(), err);
    return 0;
}

// The text of the reply file: one line of JSON, with the escaped reason when refused. why is not
// used when accepted.
std::string launcher_handoff_status_text(bool accepted, const char *why) {
    if (accepted) return "{\"ok\":true}\n";
    std::string s = "{\"ok\":false,\"why\":\"";
    // The reason stays on one line.
    json_append_escaped(s, why, PSX_JSON_CONTROL_SPACE | PSX_JSON_HIGH_RAW);
    s += "\"}\n";
    return s;
}

namespace {

void write_status(const std::string &record, bool accepted, const char *why) {
    const std::string path = record + ".status";
    if (path.size() > kStatusPathLimit) return;
    const std::string text = launcher_handoff_status_text(accepted, why);
    // A reply that cannot be written changes nothing else.
    psx_publish_file(path.c_str(), text.data(), text.size(), nullptr, 0);
}

// The record's whole text, or false with the reason.
bool read_record(const std::string &path, std::string &text, char *why, size_t why_size) {
    // Opened without blocking and checked to be a regular file first: a
    // FIFO named here would otherwise hold the start-up forever.
    std::FILE *f = nullptr;
    if (psx_fopen_regular(path.c_str(), &f) != PSX_REGULAR_OK) {
        std::snprintf(why, why_size, "cannot read the launch record %s", path.c_str());
        return false;
    }
    // Measured through the open handle and not by path, so the size belongs to the file that is
    // read even if the name is replaced meanwhile.
    struct stat st{};
    if (::fstat(fileno(f), &st) != 0 || st.st_size <= 0 || st.st_size > LAUNCHER_HANDOFF_MAX) {
        std::fclose(f);
        std::snprintf(why, why_size, "the launch record %s is empty or too large", path.c_str());
        return false;
    }
    text.assign(size_t(st.st_size), '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), f);
    // A record that grew while it was read is refused rather than cut.
    const bool whole = got == text.size() && std::fgetc(f) == EOF;
    std::fclose(f);
    if (!whole) {
        std::snprintf(why, why_size, "cannot read the launch record %s", path.c_str());
        return false;
    }
    // The record is handed on as a C string, which a zero byte would end early, so the game would
    // see only part of it.
    if (std::memchr(text.data(), '\0', text.size())) {
        std::snprintf(why, why_size, "the launch record %s is not text", path.c_str());
        return false;
    }
    return true;
}

} // namespace

extern "C" int launcher_copy_fitting(char *field, size_t field_size, const char *text) {
    return psx_copy_fitting(field, field_size, text);
}

// Returns 0 when the match is accepted and 1 when it is refused. Each test in the chain runs only
// if those before it passed, and the first failure leaves its reason in why, which goes to stderr
// and into the reply. On refusal, settings and out_path are left untouched.
extern "C" int launcher_run_handoff(const char *record_path, RecompLauncherCSettings *settings,
                                    const RecompLauncherCGameInfo *gi, const char *initial_disc_path, char *out_path,
                                    size_t out_path_size) {
    // A path too long to hold is refused whole, never cut: a cut path names
    // another file, and no reply is written beside it.
    const size_t length = record_path ? strnlen(record_path, kRecordPathLimit + 1) : 0;
    const bool too_long = length > kRecordPathLimit;
    const std::string record(record_path ? record_path : "", too_long ? 0 : length);
    // Gone before anything else, so that a relaunch does not repeat it.
    ::unsetenv("RECOMP_NETPLAY_LAUNCH");
    char why[512] = {};
    const RecompLauncherCNetplayCallbacks *np = gi ? gi->netplay : nullptr;
    RecompLauncherCNetplayLaunch launch{};
    bool ok = false;
    std::string text;
    if (too_long) {
        std::snprintf(why, sizeof why, "cannot read the launch record: its path is longer than %zu bytes",
                      kRecordPathLimit);
    } else if (!np || !np->launch_record_ingest || !np->launch_get) {
        std::snprintf(why, sizeof why, "%s", kNoNetplay);
    } else if (read_record(record, text, why, sizeof why)) {
        if (np->launch_record_ingest(np->user, text.c_str(), why, sizeof why) != 0) {
            // The callback wrote into this buffer, so its end is set here before the text is used;
            // an empty reason gets a general one.
            why[sizeof why - 1] = '\0';
            if (!why[0]) std::snprintf(why, sizeof why, "the game refused the launch record");
        } else if (!np->launch_get(np->user, &launch) || !launch.enabled) {
            const char *last = np->last_error ? np->last_error(np->user) : nullptr;
            const bool has = last && *last;
            std::snprintf(why, sizeof why, "the game could not settle the match%s%s", has ? ": " : "", has ? last : "");
        } else {
            ok = true;
        }
    }
    if (ok) {
        if (np->launch_accepted) np->launch_accepted(np->user);
        if (settings) settings->netplay_launch = launch, settings->has_netplay_launch = 1;
        if (out_path && out_path_size && !launcher_copy_fitting(out_path, out_path_size, initial_disc_path ? initial_disc_path : ""))
            out_path[0] = '\0';
        std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record.c_str(), launch.session, launch.slot);
        // The positive reply comes last, so whoever reads it finds the settings and the output
        // path already filled in.
        write_status(record, true, nullptr);
        return 0;
    }
    std::fprintf(stderr, "netplay handoff: %s\n", why);
    if (!too_long) write_status(record, false, why);
    return 1;
}

// No patterns means that every file is accepted. Only the part after the last dot is compared,
// ignoring case: "*.cue" accepts "Game.CUE", but "*.tar.gz" matches nothing, because the extension
// of "a.tar.gz" is "gz".
extern "C" int launcher_picker_extension_ok(const char *path, const char *const *patterns, int pattern_count) {
    if (!patterns || pattern_count <= 0) return 1;
    const char *name = path ? path : "";
    // The folders are cut off first, so that a dot in one of them, as in "v1.2/game", is not taken
    // for the start of an extension.
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char *dot = std::strrchr(name, '.');
    const char *ext = dot ? dot + 1 : nullptr;
    for (int i = 0; i < pattern_count; i++) {
        const char *pat = patterns[i];
        if (!pat) continue;
        if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) return 1;
        if (pat[0] == '*' && pat[1] == '.' && pat[2] && ext && strcasecmp(pat + 2, ext) == 0) return 1;
    }
    return 0;
}

extern "C" int launcher_image_size_ok(int width, int height, int max_texture_side) {
    if (width < 1 || height < 1) return 0;
    // The limit is on the area, 16777216 pixels, and the product is made in 64 bits so that large
    // sides cannot overflow it. 8192 by 2048 passes here and is refused below when the texture
    // side is limited to 4096; a limit of 0 skips that test.
    if (int64_t(width) * int64_t(height) > int64_t(4096) * 4096) return 0;
    if (max_texture_side > 0 && (width > max_texture_side || height > max_texture_side)) return 0;
    return 1;
}

// Shrinks a requested size to fit the bounds less 64 in each direction. A request of 2000x1000 in
// 1064x764 has 1000x700 to use; the smaller ratio, 0.5, gives 1000x500, and the minimum height
// then raises it to 1000x600. Unknown bounds, or bounds of 64 or less, leave the request as it is.
extern "C" void launcher_fit_initial_size(int req_w, int req_h, int bounds_w, int bounds_h, int *out_w, int *out_h) {
    int w = req_w, h = req_h;
    if (bounds_w > 0 && bounds_h > 0 && req_w > 0 && req_h > 0) {
        const int space_w = bounds_w - 64, space_h = bounds_h - 64;
        if (space_w > 0 && space_h > 0 && (req_w > space_w || req_h > space_h)) {
            const double rw = double(space_w) / req_w, rh = double(space_h) / req_h;
            const double r = rw < rh ? rw : rh;
            if (r > 0.0 && r < 1.0) w = int(req_w * r), h = int(req_h * r);
            // The minimums apply only where the space can hold them, and they may change the
            // proportions.
            if (space_w >= 820 && w < 820) w = 820;
            if (space_h >= 600 && h < 600) h = 600;
            if (w > space_w) w = space_w;
            if (h > space_h) h = space_h;
        }
    }
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
}
