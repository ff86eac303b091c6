// The launcher's disc services: the host callbacks that check a disc the
// user picked, convert a raw 2448-byte-per-sector dump into a mountable
// cue/bin through tools/prepare_disc.py, and summarise a memory-card file;
// and the scripted disc check of "--launcher-disc-check". The launcher calls
// them on the main thread, one at a time; none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "host/bios_launcher.h" // bios_launcher().argv0
#include "launcher/recomp_launcher.h"

namespace QuorvalenV4 {
struct LaunchOptions;
}

// The disc services' record: the game's expected disc, set by `main`
// before the launcher opens, and what the last check found.
struct LauncherDiscServices {
    std::string last_disc_path; // the last path given to ae_disc_verify
    std::string expected_serial;
    uint32_t expected_crc = 0;
    bool has_crc = false;
    bool netplay_available = false; // false in this build
    // The chosen disc's layout fingerprint and whether it may be used for
    // netplay, read when a network session is set up.
    std::string session_disc_fp;
    bool session_netplay_disc_ok = false;
};
LauncherDiscServices &launcher_disc_services();

// 1 with the record filled; 0 for a null or empty path or a null record.
int ae_disc_verify(const char *disc_path, RecompLauncherCDiscVerify *out);
// 1 with the normalised path of the produced image in out; 0 with a reason
// in err (may be null).
int ae_prepare_disc(const char *source_dump, char *out, size_t out_size, char *err, size_t err_size);
// The same with the executable's folder given.
int prepare_disc_in_folder(const std::filesystem::path &exe_dir, const char *source_dump, char *out, size_t out_size,
                           char *err, size_t err_size);
// 1 with the record filled (all 0 for a missing or short file); 0 for a
// null or empty path or a null record.
int ae_memcard_inspect(const char *card_path, RecompLauncherCMemcard *out);

// tools/prepare_disc.py in the executable's own folder, or empty: the
// script is looked for nowhere else, and the launcher offers the
// conversion only when it is there.
std::filesystem::path prepare_disc_script(const char *argv0);
std::filesystem::path prepare_disc_script_in(const std::filesystem::path &exe_dir);

// "--launcher-disc-check": checks the command-line disc (else the
// remembered one: settings.toml's, then disc.cfg's) against the game of the
// loaded configuration, prints its one line and gives the exit code: 0 for
// a good disc of this executable, else 1.
namespace QuorvalenV4 {
struct HostRuntimeConfig;
}
int run_launcher_disc_check(const QuorvalenV4::LaunchOptions &opts, const QuorvalenV4::HostRuntimeConfig &cfg,
                            const char *argv0);
