// The launcher's BIOS services: the check that gives a typed or picked
// BIOS file its verdict and status line, the one-time preparation of a
// retail dump with its progress relayed to the launcher, and the BIOS
// fields `main` puts into the launcher's game information. Verification
// runs on the main thread; preparation on the launcher's preparation thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "launcher/launcher_bios.h"

// What `main` gives the launcher's BIOS services before the launcher
// runs: the program's argv[0] and whether Generate & rebuild can switch
// the BIOS (filled with the launcher's game information).
struct BiosLauncher {
    const char *argv0 = nullptr;
    int can_regen = 0;
};
BiosLauncher &bios_launcher();

extern "C" {
// 0 only for a null record; otherwise 1 with the verdict in the record.
int ae_bios_verify(const char *bios_path, RecompLauncherCBiosVerify *out);
// 1 when a backend for the image is built or found and registered (not
// activated: the launch validation activates it).
int ae_bios_prepare(const char *bios_path, char *err, size_t err_size, RecompLauncherProgressFn progress,
                    void *progress_ctx);
// The builder's progress callback: forwards to the launcher's function.
struct AeBiosProgressRelay {
    RecompLauncherProgressFn fn;
    void *ctx;
};
void ae_bios_prepare_progress(void *relay, float fraction, const char *text);
}

namespace QuorvalenV4 {

// The BIOS part of the launcher's game information.
struct LauncherBiosInfo {
    RecompLauncherBiosVerifyFn verify = nullptr;
    char preselected_bios[512] = {};
    bool bios_usable = false;
    int setup = 1;
    int retail_selectable = 0;
    RecompLauncherBiosPrepareFn prepare = nullptr;
    const char *prepare_title = nullptr;
    const char *prepare_note = nullptr;
    const char *prepare_button = nullptr;
    const char *prepare_progress_title = nullptr;
    const char *prepare_done = nullptr;
};

// Before the generate/rebuild part is filled: the verification callback,
// the preselected BIOS checked (kept in canonical form when usable, else
// dropped), and the setup flag from the preselected disc, which is
// dropped (cleared) when it is missing or has no readable header.
void launcher_bios_fill_preselection(LauncherBiosInfo &info, std::string &preselected_disc,
                                     const std::function<bool(const std::string &)> &disc_has_header);
// After it: whether Generate & rebuild can switch the BIOS, the
// retail-selectable flag and the preparation group.
void launcher_bios_fill_after_codegen(LauncherBiosInfo &info, bool generate_installed);

} // namespace QuorvalenV4
