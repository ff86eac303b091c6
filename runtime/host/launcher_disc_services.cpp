/*
 * Answers the launcher's questions about discs and memory cards, with the disc checks sharing one
 * process-wide record. The expected serial and CRC must be in that record before a check runs,
 * since ae_disc_verify reads them there and leaves the netplay fingerprint and flag behind in it.
 * Conversion runs a Python script, takes its exit status and then looks for the files it should
 * have written. The scripted check fills the same record from the loaded configuration and also
 * goes through ae_disc_verify, so both judge a disc by the same rules.
 */
#include "host/launcher_disc_services.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <vector>

#include "cdrom/disc_identity.h"
#include "config/disc_verify.h"
#include "config/game_config.h"
#include "config/runtime_files.h"
#include "config/startup_config.h"
#include "diag/fntrace.h"
#include "host/disc_resolution.h"
#include "host/host_main.h"
#include "platform/spawn.h"
#include "regional/regional.h"
#include "sio/memcard.h"

namespace fs = std::filesystem;

namespace {
LauncherDiscServices s_disc_services;
} // namespace

LauncherDiscServices &launcher_disc_services() { return s_disc_services; }

namespace {

// The array's own size bounds the copy: longer text is cut and still ends in a null.
template <size_t N> void put_text(char (&field)[N], const std::string &text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// Does nothing for a null or zero-sized buffer, which is what lets callers leave out err.
void put_text(char *buf, size_t size, const char *text) {
    if (buf && size) std::snprintf(buf, size, "%s", text);
}

// The error_code form makes a failed lookup count as "not a file" instead of throwing into the
// launcher.
bool is_regular(const fs::path &p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// What the converter prints goes to standard error as it is.
void forward_output(void *, const char *data, size_t size) { std::fwrite(data, 1, size, stderr); }

} // namespace

using namespace QuorvalenV4;

int ae_disc_verify(const char *disc_path, RecompLauncherCDiscVerify *out) {
    if (!disc_path || !*disc_path || !out) return 0;
    launcher_disc_services().last_disc_path = disc_path;
    std::memset(out, 0, sizeof *out);

    // Before a game has started, a disc of another regional backend is
    // that backend's to judge.
    if (!fntrace_is_game_started()) {
        // An answer of 0 lets the ordinary check below go on; 1 gives GOOD with the handoff flag,
        // and anything else gives REFUSED.
        const int regional_answer = regional::picked(disc_path);
        if (regional_answer != 0) {
            out->verdict = regional_answer == 1 ? RECOMP_LAUNCHER_DISC_GOOD : RECOMP_LAUNCHER_DISC_REFUSED;
            out->regional_handoff = regional_answer == 1;
            return 1;
        }
    }

    const std::string expected = expected_serial_for_disc(disc_path, launcher_disc_services().expected_serial);
    const NetplayDiscExpect expect = netplay_expect_for_disc(disc_path);
    const DiscIdentity id = identify_disc(disc_path, expected, launcher_disc_services().expected_crc, launcher_disc_services().has_crc, launcher_disc_services().has_crc,
                                          launcher_disc_services().netplay_available ? &expect : nullptr);
    // When no boot serial was read the expected one is shown, so this field alone does not prove a
    // match.
    put_text(out->serial, id.boot_serial.empty() ? expected : id.boot_serial);
    put_text(out->region, id.region);
    out->header_found = id.iso_header_found;

    if (launcher_disc_services().netplay_available) {
        out->track_count = id.track_count;
        out->netplay_ready = id.netplay_ok;
        put_text(out->layout_fp, id.toc_fingerprint);
        put_text(out->message, id.netplay_message);
        launcher_disc_services().session_disc_fp = id.toc_fingerprint;
        // An empty fingerprint keeps the disc out of netplay even if netplay_ok is set.
        launcher_disc_services().session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
    } else {
        out->netplay_ready = 1;
        launcher_disc_services().session_disc_fp.clear();
        launcher_disc_services().session_netplay_disc_ok = false;
    }

    const bool image_fault = !id.image_opened || !id.iso_header_found || !id.root_readable ||
                             (id.has_expected_serial && !id.serial_matches);
    // The first matching case wins, so an image fault hides a CRC difference. With netplay off, a
    // readable image with the right serial but a different CRC gets WARNING; if its CRC was not
    // computed, it falls through to GOOD.
    if (image_fault)
        out->verdict = RECOMP_LAUNCHER_DISC_REFUSED;
    else if (id.has_expected_crc && id.crc_computed && !id.crc_matches)
        out->verdict = RECOMP_LAUNCHER_DISC_WARNING;
    else if (!launcher_disc_services().netplay_available || id.netplay_ok)
        out->verdict = RECOMP_LAUNCHER_DISC_GOOD;
    else
        out->verdict = RECOMP_LAUNCHER_DISC_WARNING;

    // What is wrong with the image comes before why it cannot be played
    // online: the dashboard shows it under the disc's checklist.
    if (image_fault || (!launcher_disc_services().netplay_available && out->verdict != RECOMP_LAUNCHER_DISC_GOOD))
        put_text(out->message, disc_check_message(id, expected));
    out->image_opened = id.image_opened;

    // This check has the last word: it replaces the verdict, the netplay flags and the message.
    // Placed before the chain above, its refusal would be overwritten.
    std::string refusal;
    if (!required_original_disc_matches(disc_path, &refusal)) {
        out->verdict = RECOMP_LAUNCHER_DISC_REFUSED;
        out->netplay_ready = 0;
        launcher_disc_services().session_netplay_disc_ok = false;
        put_text(out->message, refusal);
    }
    return 1;
}

fs::path prepare_disc_script_in(const fs::path &exe_dir) {
    const fs::path script = exe_dir / "tools" / "prepare_disc.py";
    return is_regular(script) ? script : fs::path();
}

fs::path prepare_disc_script(const char *argv0) { return prepare_disc_script_in(exe_dir_from_argv(argv0)); }

// The callback has no argv0 parameter, so bios_launcher().argv0 must be set before the launcher
// can call it.
int ae_prepare_disc(const char *source_dump, char *out, size_t out_size, char *err, size_t err_size) {
    return prepare_disc_in_folder(exe_dir_from_argv(bios_launcher().argv0), source_dump, out, out_size, err, err_size);
}

int prepare_disc_in_folder(const fs::path &exe_dir, const char *source_dump, char *out, size_t out_size, char *err,
                           size_t err_size) {
    if (!source_dump || !*source_dump || !out || !out_size) return 0;
    // Emptied first, so that each failure below leaves an empty path and not an old one.
    out[0] = '\0';
    put_text(err, err_size, "");
    if (!is_regular(source_dump)) {
        put_text(err, err_size, "Source dump not found.");
        return 0;
    }
    const fs::path script = prepare_disc_script_in(exe_dir);
    if (script.empty()) {
        put_text(err, err_size, "tools/prepare_disc.py not found near the executable.");
        return 0;
    }
    // Going up twice from the script gives the executable's folder: /opt/q/tools/prepare_disc.py
    // leads to /opt/q/pyrn.
    const fs::path out_dir = script.parent_path().parent_path() / "pyrn";
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    const fs::path cue = out_dir / "Pyrn (USA).cue";
    const fs::path bin = out_dir / "Pyrn (USA).bin";
    // Outputs of an earlier run must not pass for this run's.
    fs::remove(cue, ec);
    fs::remove(bin, ec);

    std::vector<std::string> args = {"python", script.string(), source_dump, "--out-dir", out_dir.string()};
    // These pointers refer to the strings in args, so args must not change until the run has
    // returned; the closing null ends the list.
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char why[256];
    const int status = psx_spawn_run(argv.data(), nullptr, forward_output, nullptr, why, sizeof why);
    if (status != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.",
                      status);
        put_text(err, err_size, text);
        return 0;
    }
    // The cue is preferred and the bin is the fallback. If neither exists, made holds the bin's
    // path and the next test reports the failure.
    const fs::path made = is_regular(cue) ? cue : bin;
    if (!is_regular(made)) {
        put_text(err, err_size, "prepare_disc finished but no .cue/.bin was written.");
        return 0;
    }
    put_text(out, out_size, normalize_disc_path_for_launch(made).string().c_str());
    return 1;
}

int ae_memcard_inspect(const char *card_path, RecompLauncherCMemcard *out) {
    if (!card_path || !*card_path || !out) return 0;
    std::memset(out, 0, sizeof *out);
    MemcardSummary s{};
    // An unreadable or unformatted card keeps the zeroed record and still returns 1, so a caller
    // has to look at formatted, not at the result.
    if (memcard_summary_path(card_path, &s) == 0 && s.formatted) {
        out->formatted = 1;
        out->blocks_used = static_cast<int32_t>(s.blocks_used);
        // The size is that of the launcher's array, so the summary's array must be at least as
        // large.
        std::memcpy(out->block_used, s.block_used, sizeof out->block_used);
    }
    return 1;
}

int run_launcher_disc_check(const LaunchOptions &opts, const HostRuntimeConfig &cfg, const char *argv0) {
    std::string config_path;
    bios_launcher().argv0 = argv0 ? argv0 : "";
    // Without a game configuration the expectations stay as the record already holds them.
    if (cfg.has_game_config) {
        host_set_disc_expectations(cfg.game);
        launcher_disc_services().expected_serial = cfg.game.id;
        launcher_disc_services().expected_crc = cfg.game.disc_crc;
        launcher_disc_services().has_crc = cfg.game.has_disc_crc;
        config_path = cfg.game_config_path.string();
    }
    fs::path disc;
    if (opts.has_disc_path) disc = normalize_disc_path_for_launch(opts.disc_path);
    else if (!cfg.remembered_disc.empty()) disc = normalize_disc_path_for_launch(cfg.remembered_disc);
    else disc = read_cached_path(argv0, "disc.cfg");
    RecompLauncherCDiscVerify v{};
    // With no disc named anywhere the path is empty, the call returns 0 and v stays zeroed; the
    // line is still printed and the exit code is 1.
    const int ok = ae_disc_verify(disc.c_str(), &v);
    std::printf("launcher-disc-check expected=%s serial=%s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
                launcher_disc_services().expected_serial.c_str(), v.serial, v.verdict, v.header_found, v.regional_handoff,
                launcher_disc_services().has_crc ? 1 : 0, config_path.c_str());
    // Flushed before the message goes to stderr, so the two keep their order when both streams
    // share one destination.
    std::fflush(stdout);
    if (ok && v.verdict != RECOMP_LAUNCHER_DISC_GOOD && v.message[0]) std::fprintf(stderr, "quorvalen: %s\n", v.message);
    // GOOD alone is not enough: a disc handed to a regional backend is GOOD too, but has the
    // handoff flag set and header_found still 0.
    return ok && v.verdict == RECOMP_LAUNCHER_DISC_GOOD && v.header_found && !v.regional_handoff ? 0 : 1;
}
