// Game media and BIOS: the chosen disc (its size, the host's verdict, the
// disc set and its sibling autofill), the BIOS choice with its
// confirmation and provisional states, the readiness questions the views
// ask before Play, and the setup sidecars rom.cfg, disc.cfg and bios.cfg.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"
#include "platform/publish_file.h"

using launcher_util::lower;
using launcher_util::put;
using launcher_util::readable_file;
using launcher_util::same_ci;

namespace {

constexpr size_t kPathCap = 511;
constexpr size_t kSidecarPathMax = 1099;
constexpr size_t kDiscListMax = 4159;

const char *disc_path_of(const LauncherModel *m, int i) {
    if (i < 0 || i >= m->disc_count) return "";
    if (m->disc_paths[i][0]) return m->disc_paths[i];
    return m->disc_default_paths[i] ? m->disc_default_paths[i] : "";
}

int disc_number_of(const LauncherModel *m, int i) { return m->disc_numbers[i] > 0 ? m->disc_numbers[i] : i + 1; }

// The file name without its last extension, lower case, at most 127 bytes.
std::string path_stem(const char *path) {
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    std::string s(base);
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos && dot > 0) s.resize(dot);
    if (s.size() > 127) s.resize(127);
    for (char &c : s) c = lower(c);
    return s;
}

bool verdict_bad(int v) { return v == 0 || v == RECOMP_LAUNCHER_DISC_REFUSED; }

// The system's full path of a picked file: absolute and without "." or
// ".." parts; the text as given when that does not fit 1..259 bytes.
std::string full_path(const char *path) {
    if (!path || !*path) return {};
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec).lexically_normal();
    const std::string s = ec ? std::string(path) : p.string();
    return !s.empty() && s.size() <= 259 ? s : std::string(path);
}

void set_bios_field(LauncherModel *m, const std::string &path) {
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%.*s", int(kPathCap), path.c_str());
}

void clear_provisional(LauncherModel *m) {
    m->bios_pending_path[0] = '\0';
    m->bios_previous_path[0] = '\0';
    m->bios_tentative = 0;
    m->bios_confirm_pending = 0;
}

// Runs the BIOS check on a candidate: true when the host answered.
bool verify_bios(const LauncherModel *m, const char *path, RecompLauncherCBiosVerify *out) {
    *out = RecompLauncherCBiosVerify{};
    return m->bios_verify_cb && m->bios_verify_cb(path, out) != 0;
}

bool dir_writable(const std::string &dir) { return ::access(dir.empty() ? "." : dir.c_str(), W_OK) == 0; }

// One sidecar in one folder ("" is the working folder): the value and a
// line feed, or the file removed for an empty value.
void write_sidecar(const std::string &dir, const char *name, const std::string &value) {
    std::string path = dir.empty() ? std::string(name) : dir + "/" + name;
    if (path.size() > kSidecarPathMax) return;
    if (value.empty()) {
        ::unlink(path.c_str());
        return;
    }
    const std::string text = value + "\n";
    char why[512];
    if (!psx_publish_file(path.c_str(), text.data(), text.size(), why, sizeof why))
        std::fprintf(stderr, "[launcher] setup file not written: %s\n", why);
}

// The executable's folder when it can be written; else the per-user
// folder (made on first use), said once.
std::string exe_sidecar_dir(const LauncherModel *m) {
    const std::string dir = m->exe_dir;
    if (dir.empty() || dir_writable(dir)) return dir;
    const std::string user = launcher_user_config_dir();
    if (user.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(user, ec);
    static std::once_flag said; // kept apart: the line is said once per process
    std::call_once(said, [&] {
        std::fprintf(stderr, "[launcher] %s is read-only; setup files are kept in %s\n", dir.c_str(), user.c_str());
    });
    return user;
}

std::string folder_of(const char *path) {
    const char *slash = std::strrchr(path, '/');
    if (!slash) return {};
    return slash == path ? std::string("/") : std::string(path, size_t(slash - path));
}

} // namespace

extern "C" {

const char *launcher_user_config_dir(void) {
    static thread_local std::string dir; // kept apart: per-thread answer buffer
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    if (xdg && *xdg == '/') dir = std::string(xdg) + "/quorvalen";
    else if (home && *home) dir = std::string(home) + "/.config/quorvalen";
    else dir.clear();
    return dir.c_str();
}

int launcher_model_set_rom(LauncherModel *m, const char *path) {
    if (!m) return 0;
    if (!path) path = "";
    // 1. A host that locks the media takes only the locked path.
    if (m->media_locked && std::strcmp(path, m->media_path) != 0) return 0;
    const size_t n = std::strlen(path);
    if (n > kPathCap) {
        std::fprintf(stderr, "[launcher] the disc path is longer than %zu bytes; not taken: %.80s...\n", kPathCap,
                     path);
        return 0;
    }
    // 2. The path, its name, and nothing left of the previous media.
    std::memcpy(m->media_path, path, n + 1);
    m->media_set = n > 0;
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    put(m->media_name, m->media_set ? base : "(none)");
    m->media_message[0] = '\0';
    m->job_error[0] = '\0';
    put(m->media_size_text, "--");
    // 3. The size; a disc is measured, never hashed.
    if (m->media_set) {
        struct stat st{};
        if (::stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && readable_file(path))
            std::snprintf(m->media_size_text, sizeof m->media_size_text, "%.2f MB (%ld Mbit)",
                          double(st.st_size) / 1048576.0, long(st.st_size / 131072));
    }
    // 4. The disc set follows the media.
    if (m->disc_count > 0) {
        if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
        if (m->media_set) {
            int match = -1;
            const std::string stem = path_stem(path);
            for (int i = 0; i < m->disc_count && match < 0; i++) {
                const char *user = m->disc_paths[i], *def = m->disc_default_paths[i] ? m->disc_default_paths[i] : "";
                if ((*user && std::strcmp(user, path) == 0) || (*def && std::strcmp(def, path) == 0) ||
                    (*user && path_stem(user) == stem) || (*def && path_stem(def) == stem))
                    match = i;
            }
            if (match >= 0) m->disc_selected = match;
            else put(m->disc_paths[m->disc_selected], path);
        }
        m->settings.disc_selected = disc_number_of(m, m->disc_selected);
    } else {
        m->settings.disc_selected = 0;
    }
    // 5. The host's verdict; a placeholder identity when nobody can check.
    m->disc_serial[0] = m->disc_region[0] = m->disc_message[0] = m->disc_fingerprint[0] = '\0';
    m->disc_opened = 0;
    m->disc_image_read = 0;
    m->disc_verdict = 0;
    m->disc_netplay_ok = 0;
    m->disc_track_count = 0;
    m->disc_handoff = 0;
    if (m->media_set) {
        RecompLauncherCDiscVerify v{};
        if (m->disc_verify_cb && m->disc_verify_cb(path, &v)) {
            put(m->disc_serial, v.serial);
            put(m->disc_region, v.region);
            m->disc_opened = v.header_found != 0;
            m->disc_image_read = v.image_opened != 0;
            m->disc_verdict = v.verdict;
            m->disc_netplay_ok = v.netplay_ready != 0;
            m->disc_track_count = v.track_count;
            put(m->disc_fingerprint, v.layout_fp);
            put(m->disc_message, v.message);
            m->disc_handoff = v.regional_handoff != 0;
        } else {
            put(m->disc_serial, "UNVERIFIED");
            put(m->disc_region, m->region && *m->region ? m->region : "NTSC-U");
            m->disc_opened = 1;
            m->disc_image_read = 1;
            m->disc_verdict = RECOMP_LAUNCHER_DISC_GOOD;
        }
    }
    // 6. The BIOS verdict may depend on the disc.
    if (launcher_model_bios_applies(m) && m->bios_verify_cb) launcher_model_refresh_bios_status(m);
    return 1;
}

void launcher_model_select_disc(LauncherModel *m, int index) {
    if (!m || index < 0 || index >= m->disc_count || index == m->disc_selected) return;
    m->disc_selected = index;
    launcher_model_set_rom(m, disc_path_of(m, index));
}

void launcher_model_set_disc_path(LauncherModel *m, int index, const char *path) {
    if (!m || index < 0 || index >= m->disc_count) return;
    if (path && std::strlen(path) > kPathCap) return;
    put(m->disc_paths[index], path);
    if (index == m->disc_selected) launcher_model_set_rom(m, disc_path_of(m, index));
}

int launcher_model_discs_ready_count(const LauncherModel *m) {
    if (!m) return 0;
    int n = 0;
    for (int i = 0; i < m->disc_count; i++) n += readable_file(disc_path_of(m, i));
    return n;
}

int launcher_model_autofill_sibling_discs(LauncherModel *m) {
    if (!m || m->disc_count <= 1) return 0;
    int located = -1;
    for (int i = 0; i < m->disc_count && located < 0; i++)
        if (readable_file(disc_path_of(m, i))) located = i;
    if (located < 0) return 0;
    const std::string from = disc_path_of(m, located);
    const std::string have = std::to_string(disc_number_of(m, located));
    int filled = 0;
    for (int j = 0; j < m->disc_count; j++) {
        if (j == located || readable_file(disc_path_of(m, j))) continue;
        const std::string want = std::to_string(disc_number_of(m, j));
        bool done = false;
        for (const char *word : {"disc", "cd"}) {
            for (const char *sep : {" ", ""}) {
                if (done) break;
                const std::string token = std::string(word) + sep + have;
                std::string out;
                int rewritten = 0;
                for (size_t at = 0; at < from.size();) {
                    bool hit = at + token.size() <= from.size();
                    for (size_t k = 0; hit && k < token.size(); k++) hit = lower(from[at + k]) == token[k];
                    // "Disc 10" is not disc 1.
                    if (hit && at + token.size() < from.size() && std::isdigit((unsigned char)from[at + token.size()]))
                        hit = false;
                    if (!hit) {
                        out += from[at++];
                        continue;
                    }
                    const size_t word_len = std::strlen(word) + std::strlen(sep);
                    out += from.substr(at, word_len) + want;
                    at += token.size();
                    rewritten++;
                }
                if (rewritten && out.size() <= kPathCap && readable_file(out.c_str())) {
                    launcher_model_set_disc_path(m, j, out.c_str());
                    filled++;
                    done = true;
                }
            }
        }
    }
    return filled;
}

int launcher_model_bios_applies(const LauncherModel *m) {
    return m && m->platform_profile && m->platform_profile->media_is_disc && !m->bios_builtin;
}

int launcher_model_bios_missing(const LauncherModel *m) {
    return launcher_model_bios_applies(m) && !m->bios_builtin && !m->bios_ok;
}

void launcher_model_refresh_bios_status(LauncherModel *m) {
    if (!m) return;
    // 1. Nothing is known until the check says so.
    m->bios_ok = m->bios_retail = m->bios_needs_prepare = m->bios_builtin = m->bios_rejected = 0;
    if (!launcher_model_bios_applies(m)) {
        m->bios_ok = 1;
        return;
    }
    const char *path = m->settings.bios_path;
    // 2. Without a host check: OpenBIOS, or a file that opens.
    if (!m->bios_verify_cb) {
        if (!*path) m->bios_ok = 1, put(m->bios_status, "Using OpenBIOS.");
        else if (readable_file(path)) m->bios_ok = 1;
        else put(m->bios_status, "BIOS file not found.");
        return;
    }
    // 3. The host's verdict.
    RecompLauncherCBiosVerify v;
    if (!verify_bios(m, path, &v)) {
        put(m->bios_status, "BIOS verification failed.");
        return;
    }
    m->bios_ok = v.usable != 0;
    m->bios_retail = *path && v.usable && !v.image_mismatch;
    m->bios_needs_prepare = *path && v.needs_action;
    put(m->bios_status, v.status);
}

void launcher_model_set_bios_path(LauncherModel *m, const char *path) {
    if (!m) return;
    set_bios_field(m, full_path(path));
    clear_provisional(m);
    launcher_model_refresh_bios_status(m);
    launcher_model_persist_sidecars(m);
}

void launcher_model_request_bios_path(LauncherModel *m, const char *path) {
    if (!m) return;
    // 1. The same file (in any letter case) changes nothing.
    const std::string candidate = full_path(path);
    if (same_ci(candidate.c_str(), m->settings.bios_path) || (candidate.empty() && !m->settings.bios_path[0])) return;
    // 2. Without a host check the file is taken as it is.
    if (!m->bios_verify_cb || candidate.empty()) {
        launcher_model_set_bios_path(m, candidate.c_str());
        return;
    }
    RecompLauncherCBiosVerify v;
    bool usable = false, needs = true;
    std::string message = "BIOS verification failed.";
    // 3. A check that fails counts as an image to prepare.
    if (verify_bios(m, candidate.c_str(), &v)) usable = v.usable != 0, needs = v.needs_action != 0, message = v.status;
    // 4. Usable as it is, or refused with the old choice kept.
    if (usable && !needs) {
        launcher_model_set_bios_path(m, candidate.c_str());
        return;
    }
    if (!usable && !needs) {
        put(m->bios_status, message.empty() ? "That file is not a usable BIOS." : message.c_str());
        m->bios_rejected = 1;
        return;
    }
    // 5. An image that needs preparing: asked first outside the wizard,
    // taken provisionally inside it.
    put(m->bios_pending_path, candidate.c_str());
    put(m->bios_status, message.empty() ? "This retail BIOS is not compiled into the current build. Generate & "
                                          "rebuild to add it (or Use OpenBIOS)."
                                        : message.c_str());
    if (!m->setup_open) {
        m->bios_confirm_pending = 1;
        return;
    }
    if (!m->bios_tentative) put(m->bios_previous_path, m->settings.bios_path);
    set_bios_field(m, candidate);
    m->bios_tentative = 1;
    const std::string kept = m->bios_status;
    launcher_model_refresh_bios_status(m);
    if (!m->bios_status[0]) put(m->bios_status, kept.c_str());
}

// Puts back the BIOS that was in force before a provisional choice.
void launcher_model_undo_provisional_bios(LauncherModel *m) {
    if (!m || !m->bios_tentative) return;
    set_bios_field(m, m->bios_previous_path);
    clear_provisional(m);
    launcher_model_refresh_bios_status(m);
    launcher_model_persist_sidecars(m);
}

// Going on after a BIOS choice: the accepted image is taken
// provisionally, then prepared by the host's BIOS job, or the game is
// prepared again from the disc with it; a job started keeps the wizard's
// flag for its end. Otherwise the provisional choice is undone.
static void continue_after_bios_choice(LauncherModel *m, bool accept) {
    if (accept) {
        m->bios_confirm_pending = 0;
        if (!m->bios_tentative) put(m->bios_previous_path, m->settings.bios_path);
        set_bios_field(m, m->bios_pending_path);
        m->bios_tentative = 1;
        launcher_model_refresh_bios_status(m);
    }
    if (m->setup_host) {
        m->setup_open = 0;
        m->bios_confirm_pending = 0;
        m->bios_play_prompt = 0;
        if (m->bios_prepare_cb && m->settings.bios_path[0]) {
            launcher_model_begin_bios_prepare(m);
            return;
        }
        if (m->media_set && (m->prepare_disc_cb || m->prepare_disc_progress_cb)) {
            launcher_model_persist_sidecars(m);
            launcher_model_start_prepare_disc(m, m->media_path);
            return;
        }
        launcher_model_undo_provisional_bios(m);
        m->setup_open = 1;
        m->setup_advance = 1;
    } else {
        launcher_model_undo_provisional_bios(m);
    }
    m->bios_prompt_from_setup = 0;
}

void launcher_model_bios_confirm_accept(LauncherModel *m) {
    if (!m || m->job_running || !m->bios_confirm_pending) return;
    continue_after_bios_choice(m, true);
}

void launcher_model_bios_play_generate(LauncherModel *m) {
    if (!m || m->job_running) return;
    continue_after_bios_choice(m, false);
}

const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m) {
    if (!m || !m->setup_host || !launcher_model_bios_applies(m) || !m->settings.bios_path[0] || !m->bios_needs_prepare)
        return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    if (m->bios_prepare_cb) return nullptr;
    if (!m->prepare_disc_cb && !m->prepare_disc_progress_cb) return "Generate is unavailable (project/SDK not found)";
    if (!m->media_set || std::strcmp(m->media_size_text, "--") == 0) return "Select a disc image first";
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) < m->disc_count)
        return "Locate every disc of the set first";
    if (verdict_bad(m->disc_verdict)) return "Disc image not accepted";
    return nullptr;
}

int launcher_model_setup_needs_bios_regen(const LauncherModel *m) {
    return m && m->setup_host && launcher_model_bios_applies(m) && m->settings.bios_path[0] && m->bios_needs_prepare;
}

int launcher_model_can_start_bios_regen(const LauncherModel *m) {
    return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel *m) {
    if (!m || m->job_running || !launcher_model_can_start_bios_regen(m)) return;
    continue_after_bios_choice(m, false);
}

int launcher_model_setup_media_confirm_only(const LauncherModel *m) {
    return m && m->setup_host && !m->setup_required && (m->prepare_disc_cb || m->prepare_disc_progress_cb);
}

void launcher_model_bios_confirm_cancel(LauncherModel *m) {
    if (!m) return;
    m->bios_confirm_pending = 0;
    m->bios_pending_path[0] = '\0';
    if (m->bios_prompt_from_setup) m->setup_open = 1;
    launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_play_prompt(LauncherModel *m) {
    if (m) m->bios_play_prompt = 1;
}
void launcher_model_bios_play_cancel(LauncherModel *m) {
    if (m) m->bios_play_prompt = 0;
}
void launcher_model_bios_play_use_openbios(LauncherModel *m) {
    if (!m) return;
    m->bios_play_prompt = 0;
    launcher_model_request_bios_path(m, "");
}

int launcher_model_bios_blocks_play(const LauncherModel *m) {
    return launcher_model_bios_applies(m) && !m->job_running && m->media_set &&
           std::strcmp(m->media_size_text, "--") != 0 && !verdict_bad(m->disc_verdict) && m->settings.bios_path[0] &&
           m->bios_needs_prepare;
}

int launcher_model_bios_prepare_available(const LauncherModel *m) { return m && m->setup_host && m->bios_prepare_cb; }

const char *launcher_model_bios_prepare_title(const LauncherModel *m) {
    const char *t = m && m->game_info ? m->game_info->bios_prepare_title : nullptr;
    return t && *t ? t : "Prepare this BIOS";
}
const char *launcher_model_bios_prepare_note(const LauncherModel *m) {
    const char *t = m && m->game_info ? m->game_info->bios_prepare_note : nullptr;
    return t && *t ? t
                   : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                     "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}
const char *launcher_model_bios_prepare_button(const LauncherModel *m) {
    const char *t = m && m->game_info ? m->game_info->bios_prepare_button : nullptr;
    return t && *t ? t : "Prepare BIOS";
}

int launcher_model_can_finish_setup(const LauncherModel *m) {
    if (!m || m->job_running || !m->media_set) return 0;
    if (launcher_model_bios_applies(m) && !m->bios_ok) return 0;
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) < m->disc_count) return 0;
    if (m->setup_required && !m->setup_done) return 0;
    if (verdict_bad(m->disc_verdict)) return 0;
    return !m->netplay_available || m->disc_netplay_ok;
}

void launcher_model_finish_setup(LauncherModel *m) {
    if (!launcher_model_can_finish_setup(m)) return;
    launcher_model_persist_sidecars(m);
    m->setup_open = 0;
    m->job_status[0] = m->job_error[0] = '\0';
}

int launcher_model_can_open_mods(const LauncherModel *m) {
    return m && !m->handoff_pending && !m->job_running && m->media_set &&
           m->disc_verdict == RECOMP_LAUNCHER_DISC_GOOD;
}

int launcher_model_can_launch(const LauncherModel *m) {
    if (!m || !m->media_set || std::strcmp(m->media_size_text, "--") == 0) return 0;
    if (verdict_bad(m->disc_verdict)) return 0;
    if (launcher_model_bios_applies(m) && !m->bios_ok) return 0;
    return !m->job_running;
}

int launcher_model_netplay_disc_ok(const LauncherModel *m) {
    return m && m->netplay_available && m->media_set && m->disc_verdict == RECOMP_LAUNCHER_DISC_GOOD &&
           m->disc_netplay_ok && m->disc_fingerprint[0];
}

void launcher_model_persist_sidecars(LauncherModel *m) {
    if (!m) return;
    // 1. The values.
    const std::string media = m->media_path;
    const std::string bios = launcher_model_bios_applies(m) ? m->settings.bios_path : "";
    std::string discs = media;
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) > 0) {
        std::string list;
        for (int i = 0; i < m->disc_count; i++) list += std::string(disc_path_of(m, i)) + (i + 1 < m->disc_count ? "\n" : "");
        if (list.size() <= kDiscListMax) discs = list;
    }
    // 2. The three files in the working folder, the executable's (or the
    // per-user folder) and the rebuilt executable's.
    std::string dirs[3] = {"", exe_sidecar_dir(m), m->relaunch_exe_path[0] ? folder_of(m->relaunch_exe_path) : ""};
    for (int d = 0; d < 3; d++) {
        if (d > 0 && dirs[d].empty()) continue;
        // A folder that cannot be written is skipped quietly (the
        // executable's was replaced by the per-user one above).
        if (dirs[d].size() >= 1024 || !dir_writable(dirs[d])) continue;
        bool repeat = false;
        for (int e = 0; e < d; e++) {
            std::error_code ec;
            repeat = repeat || dirs[e] == dirs[d] ||
                     std::filesystem::equivalent(dirs[e].empty() ? "." : dirs[e], dirs[d].empty() ? "." : dirs[d], ec);
        }
        if (repeat) continue;
        write_sidecar(dirs[d], m->media_cache_name ? m->media_cache_name : "rom.cfg", media);
        write_sidecar(dirs[d], "disc.cfg", discs);
        write_sidecar(dirs[d], "bios.cfg", bios);
    }
    // 3. The setup host's own record of the choice.
    if (m->disc_count > 1 && m->persist_disc_set_cb) {
        const char *paths[LAUNCHER_MAX_DISCS];
        for (int i = 0; i < m->disc_count && i < LAUNCHER_MAX_DISCS; i++) paths[i] = disc_path_of(m, i);
        m->persist_disc_set_cb(m->persist_user, paths, m->disc_count < 8 ? m->disc_count : 8, bios.c_str());
    } else if (m->persist_setup_cb) {
        m->persist_setup_cb(m->persist_user, media.c_str(), bios.c_str());
    }
}

} // extern "C"
