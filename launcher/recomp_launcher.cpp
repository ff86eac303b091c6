// The host's entry into the launcher: the entry logic over the real window,
// its views and the pickers' self-test.
#include "launcher/recomp_launcher.h"

#include "launcher/launcher_entry.h"
#include "launcher/launcher_picker.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_view.h"

namespace {

// The one window that all the functions below work on, so they ignore their context argument and
// only one launcher can run at a time.
LauncherPlatform s_window;

int selftest(void *) { return launcher_file_picker_selftest(); }
int open_window(void *, const char *title, int w, int h) { return launcher_platform_open(&s_window, title, w, h); }
void set_icon(void *, const char *path) { launcher_platform_set_icon(&s_window, path); }
int run_views(void *, LauncherModel *m, const LauncherTheme *t) { return launcher_backend_run(&s_window, m, t); }
// Both pointers must be valid, as they are written without a test.
void logical_size(void *, int *w, int *h) {
    *w = s_window.logical_width;
    *h = s_window.logical_height;
}
void close_window(void *) { launcher_platform_close(&s_window); }

// Filled by position, so the entries must keep the member order of LauncherWindowOps. The leading
// null is enough because no function here reads its first argument.
const LauncherWindowOps kWindow{nullptr, selftest, open_window, set_icon, run_views, logical_size, close_window};

} // namespace

// The sense is inverted: preserve 1 passes 0, so SDL is not quit.
extern "C" void recomp_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

// Adds only the window table; the arguments and the result pass through unchanged.
extern "C" int recomp_launcher_run_window(const char *title, RecompLauncherCSettings *settings,
                                          RecompLauncherCGameInfo *game_info, void *reserved,
                                          const char *initial_disc_path, char *out_path, size_t out_path_size) {
    return launcher_entry_run(&kWindow, title, settings, game_info, reserved, initial_disc_path, out_path,
                              out_path_size);
}
