// The launcher window is not part of this build: the launcher phase goes on
// as if the window could not be shown.
#include "launcher/recomp_launcher.h"

#include "stubs/recomp_launcher_stub_seam.h"

extern "C" void recomp_launcher_set_preserve_sdl(int) {}

// The title is kept for the host's tests; no window shows it.
std::string &recomp_launcher_stub_window_title() {
    static std::string title;
    return title;
}
extern "C" void recomp_launcher_set_window_title(const char *title) {
    recomp_launcher_stub_window_title() = title ? title : "";
}

extern "C" int recomp_launcher_run_window(RecompLauncherCGameInfo *, RecompLauncherCSettings *,
                                          const RecompLauncherCModProvider *, char *out, size_t out_size) {
    if (out && out_size) out[0] = '\0';
    return RECOMP_LAUNCHER_UNAVAILABLE;
}
