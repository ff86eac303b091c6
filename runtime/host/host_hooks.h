/* Host hooks: process-wide registers through which the host shell, the
 * in-game menu, mods and the debug server meet without linking to each
 * other — the host pause stack, the input sink, UI capture, the menu
 * provider and disc-operations registers, video change bits, command-line
 * quoting and self-relaunch. (The overlay and HUD draw callbacks the
 * presenters call are present/host_overlay.h.) */
#ifndef PSX_HOST_HOOKS_H
#define PSX_HOST_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_HOST_PAUSE_MAX 8

typedef int (*psx_host_pause_refuse_fn)(const char *reason);
typedef int (*psx_host_input_sink_fn)(const void *sdl_event, void *ctx);

struct PsxMenuHost;
struct RecompLauncherCGameInfo;
struct RecompLauncherCSettings;

/* The table an in-game menu provider exposes; the host only reads it. */
typedef struct PsxMenuProvider {
    int32_t version;
    const char *name;
    void *user;
    int (*attach)(void *user, void *sdl_window, void *gl_context, const struct PsxMenuHost *host);
    int (*event)(void *user, const void *sdl_event);
    int (*is_open)(void *user);
    void (*set_open)(void *user, int open);
    void (*draw)(void *user, int width, int height);
    void (*detach)(void *user);
} PsxMenuProvider;

/* Eight video settings compared into live and restart change bits. */
typedef struct PsxHostVideoSettings {
    int32_t fullscreen;
    int32_t frame_generation;
    int32_t renderer;
    int32_t internal_resolution;
    int32_t scale;
    int32_t render_thread;
    int32_t present_thread;
    int32_t supersample_milli;
} PsxHostVideoSettings;

/* The host callbacks handed to a menu provider at attach; the slot order is
 * the provider interface's. Callbacks that change the running system only
 * post a request that the host applies at its next service. */
typedef struct PsxMenuHost {
    int32_t version;
    int (*set_paused)(int paused);
    int (*netplay_active)(void);
    void (*video_get)(PsxHostVideoSettings *out);
    uint32_t (*video_apply)(const PsxHostVideoSettings *wanted);
    int (*mod_set)(const char *mod_id, const char *feature_id, const char *option_key, const char *value);
    void (*reload_bindings)(void);
    void (*request_exit)(int kind);
    int (*disc_count)(void);
    int (*disc_mounted)(void);
    const char *(*disc_path)(int disc);
    int (*disc_insert)(int disc);
    void (*launcher_game_info)(struct RecompLauncherCGameInfo *info);
    void (*launcher_settings_get)(struct RecompLauncherCSettings *settings);
    uint32_t (*launcher_settings_apply)(const struct RecompLauncherCSettings *settings);
    const char *assets;
    int32_t default_selection;
} PsxMenuHost;

enum {
    PSX_VIDEO_LIVE_FULLSCREEN = 0x01,
    PSX_VIDEO_LIVE_FRAME_GENERATION = 0x40,
    PSX_VIDEO_LIVE_RESOLUTION = 0x80,
    PSX_VIDEO_RESTART_RENDERER = 0x01,
    PSX_VIDEO_RESTART_SCALE = 0x02,
    PSX_VIDEO_RESTART_THREADS = 0x04,
    PSX_VIDEO_RESTART_RESOLUTION = 0x02
};

/* Pause stack (reasons are not copied). Push and pop may come from the
 * menu's and the debug server's threads: they are serialised. */
int psx_host_pause_push(const char *reason);
void psx_host_pause_pop(void);
int psx_host_pause_depth(void);
const char *psx_host_pause_reason(void);
void psx_host_pause_set_refuse_probe(psx_host_pause_refuse_fn probe);

/* Input sink and UI capture. */
void psx_host_set_input_sink(psx_host_input_sink_fn fn, void *ctx);
int psx_host_input_sink_dispatch(const void *sdl_event);
void psx_host_set_ui_capture(int on);
int psx_host_ui_capture_active(void);

/* Menu provider and disc operations (not owned). */
int psx_menu_set_provider(const PsxMenuProvider *p);
const PsxMenuProvider *psx_menu_provider(void);
void psx_menu_set_disc_ops(const void *ops);
const void *psx_menu_disc_ops(void);

/* Video change bits; 0 when either record is null. */
uint32_t psx_host_video_live_changes(const PsxHostVideoSettings *current, const PsxHostVideoSettings *wanted);
uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings *current, const PsxHostVideoSettings *wanted);
uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings *boot, const PsxHostVideoSettings *wanted,
                                             int live_rescale);

/* Command-line quoting in the form the Windows argument splitter reverses;
 * kept so that command lines handed to other tools quote the same way. */
size_t psx_win_cmdline_quote(const char *arg, char *buf, size_t cap);
char *psx_win_cmdline_join(int argc, char **argv);

/* Work to do before the process image is replaced (flush cards, save
 * options); the host shell installs it. */
void psx_relaunch_set_before_hook(void (*hook)(void));
/* Replaces this process with a new instance of the running executable and
 * the given arguments; returns only when that failed. */
void psx_relaunch_self(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif
