/*
 * Carries one launcher run from start to result code. A launch record named in the environment is
 * settled without a window; otherwise the window opens at its saved size, the model is filled from
 * the settings and binding files, and the frame loop runs until an action ends it. Jobs are then
 * finished, the window size saved and the window closed before the model's choices are committed
 * to the caller's settings. Play and relaunch also hand over a disc path.
 */
#include "launcher/launcher_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_timing.h"
#include "launcher/launcher_theme.h"

namespace {

// Filled only by a run that ends in a relaunch and cleared at the start of each run, so
// recomp_launcher_relaunch_exe never reports an earlier run's program.
char g_last_relaunch_exe[512];

} // namespace

// The menus drawn in the game use the same themes.
extern "C" void launcher_theme_for(const char *word, LauncherTheme *out) { launcher_theme_by_name(out, word); }

extern "C" int recomp_launcher_relaunch_exe(char *buf, size_t size) {
    if (!buf || !size || !g_last_relaunch_exe[0]) return 0;
    return launcher_copy_fitting(buf, size, g_last_relaunch_exe);
}

extern "C" int launcher_entry_run(const LauncherWindowOps *ops, const char *title, RecompLauncherCSettings *settings,
                                  RecompLauncherCGameInfo *gi, void *, const char *initial_disc_path, char *out_path,
                                  size_t out_path_size) {
    g_last_relaunch_exe[0] = '\0';
    if (ops->picker_selftest && ops->picker_selftest(ops->ctx)) return RECOMP_LAUNCHER_UNAVAILABLE;
    const char *record = std::getenv("RECOMP_NETPLAY_LAUNCH");
    if (record && *record)
        return launcher_run_handoff(record, settings, gi, initial_disc_path, out_path, out_path_size) == 0
                   ? RECOMP_LAUNCHER_PLAY
                   : RECOMP_LAUNCHER_CLOSED;
    launcher_boot_timing_mark("rui:run_window:enter");

    const std::string size_file = launcher_window_file_path(gi ? gi->menu_config_path : nullptr);
    int lw = LAUNCHER_DEFAULT_WIDTH, lh = LAUNCHER_DEFAULT_HEIGHT;
    launcher_window_file_read(size_file, &lw, &lh);
    if (!ops->open(ops->ctx, title ? title : "Launcher", lw, lh)) return RECOMP_LAUNCHER_UNAVAILABLE;

    // The model is large; it lives for this call only.
    auto model = std::make_unique<LauncherModel>();
    if (gi && ops->set_icon) ops->set_icon(ops->ctx, gi->window_icon_path);
    launcher_model_init(model.get(), settings, gi, initial_disc_path);
    launcher_binds_load(model.get(), gi ? gi->menu_config_path : nullptr, gi ? gi->menu_keybinds_path : nullptr);
    // The commit that hands back the choices at the end also fills this record before the user has
    // changed anything, so the two can be compared.
    if (gi && gi->opened_settings) launcher_model_commit(model.get(), gi->opened_settings);
    launcher_boot_timing_mark("rui:model+binds_ready");

    LauncherTheme theme;
    launcher_theme_for(gi ? gi->platform_word : nullptr, &theme);
    const int loop = ops->run(ops->ctx, model.get(), &theme);
    // No worker outlives the launcher: a disc preparation must not go on
    // writing while the session starts from the same media.
    launcher_model_finish_jobs(model.get());

    // The size is asked for while the window still exists; the zeros stay if nothing is filled in,
    // and launcher_window_file_write refuses them.
    int w = 0, h = 0;
    ops->logical_size(ops->ctx, &w, &h);
    launcher_window_file_write(size_file, w, h);
    ops->close(ops->ctx);
    launcher_boot_timing_mark("rui:platform_closed");

    // Leaves before the commit, so on this path the settings and the output path stay as the
    // caller passed them.
    if (model->handoff_pending) return RECOMP_LAUNCHER_REGIONAL;
    // The pads of the gamepad players are saved as the profiles the
    // session reads, with the pads of the last poll.
    if (loop == LAUNCHER_ACTION_PLAY || loop == LAUNCHER_ACTION_RELAUNCH) {
        LauncherPadInfo pads[LAUNCHER_INPUT_SLOTS];
        const int count = launcher_binds_last_polled(pads, LAUNCHER_INPUT_SLOTS);
        launcher_binds_prepare_psx_launch(model.get(), pads, count);
    }
    // Runs for a closed launcher too, so changes made before closing still reach the caller.
    launcher_model_commit(model.get(), settings);

    if (loop == LAUNCHER_ACTION_PLAY || loop == LAUNCHER_ACTION_RELAUNCH) {
        if (out_path && out_path_size) {
            const char *path = launcher_model_effective_rom_path(model.get());
            if (!*path) path = initial_disc_path ? initial_disc_path : "";
            // A path that does not fit is replaced by an empty one, since a cut path would name
            // another file.
            if (!launcher_copy_fitting(out_path, out_path_size, path)) {
                std::fprintf(stderr, "[launcher] the disc path does not fit in %zu bytes; none is handed over\n",
                             out_path_size);
                out_path[0] = '\0';
            }
        }
        if (loop == LAUNCHER_ACTION_PLAY) return RECOMP_LAUNCHER_PLAY;
        if (model->relaunch_exe_path[0]) launcher_copy_fitting(g_last_relaunch_exe, sizeof g_last_relaunch_exe, model->relaunch_exe_path);
        return RECOMP_LAUNCHER_REGENERATED;
    }
    // No stale match is started from a closed launcher.
    if (settings) settings->netplay_launch = RecompLauncherCNetplayLaunch{}, settings->has_netplay_launch = 0;
    return RECOMP_LAUNCHER_CLOSED;
}
