/* The launcher's settings, status and player operations: every change the
 * settings, dashboard and controller views make to the model is one of
 * these, a cycle over a fixed order (an unknown value falls back to a fixed
 * one), a toggle, a clamped set, or a label of the current value. An option
 * the host does not offer is left alone; a null model gives a neutral
 * result. Labels live in one buffer per operation, valid until the same
 * operation runs again. Main thread only. */
#ifndef PSX_LAUNCHER_SETTINGS_H
#define PSX_LAUNCHER_SETTINGS_H

#include <stddef.h>

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- views and confirmations ---- */
const char *launcher_view_name(int index);
void launcher_model_open_config(LauncherModel *m, int player);
int launcher_model_can_restore_defaults(const LauncherModel *m);
void launcher_model_request_restore_defaults(LauncherModel *m);
void launcher_model_restore_defaults(LauncherModel *m);
void launcher_model_cancel_restore_defaults(LauncherModel *m);
void launcher_model_request_skip_toggle(LauncherModel *m);
void launcher_model_skip_confirm(LauncherModel *m);
void launcher_model_skip_cancel(LauncherModel *m);

/* ---- display ---- */
int launcher_model_cycle_window_size(LauncherModel *m);
const char *launcher_model_window_size_label(const LauncherModel *m);
int launcher_model_cycle_fullscreen(LauncherModel *m);
void launcher_model_set_fullscreen(LauncherModel *m, int v);
int launcher_model_toggle_fullscreen(LauncherModel *m);
const char *launcher_model_fullscreen_label(const LauncherModel *m);
int launcher_model_aspect_offered(const LauncherModel *m, int kind);
void launcher_model_cycle_aspect(LauncherModel *m);
const char *launcher_model_aspect_label(const LauncherModel *m);
int launcher_model_toggle_frame_interp(LauncherModel *m);
void launcher_model_cycle_interp_fps(LauncherModel *m);
const char *launcher_model_interp_fps_label(const LauncherModel *m);
void launcher_model_cycle_vsync(LauncherModel *m);
void launcher_model_toggle_vsync(LauncherModel *m);
void launcher_model_set_vsync(LauncherModel *m, int v);
const char *launcher_model_vsync_label(const LauncherModel *m);
/* The name of an enabled mod feature that forces vsync off, or null. */
const char *launcher_model_vsync_forced_off_by(const LauncherModel *m);
void launcher_model_cycle_fmv_filter(LauncherModel *m);
const char *launcher_model_fmv_filter_label(const LauncherModel *m);
void launcher_model_set_run_ahead(LauncherModel *m, int v);

/* ---- renderer (the host's label list; "Software" and "OpenGL" without one) ---- */
int launcher_model_renderer_offered(const LauncherModel *m);
int launcher_model_renderer_count(const LauncherModel *m);
const char *launcher_model_renderer_label_at(const LauncherModel *m, int i);
const char *launcher_model_renderer_label(const LauncherModel *m);
void launcher_model_set_renderer(LauncherModel *m, int i);
void launcher_model_toggle_renderer(LauncherModel *m);
void launcher_model_apply_renderer_settings(LauncherModel *m);

/* ---- audio and system ---- */
int launcher_model_cycle_freq(LauncherModel *m);
const char *launcher_model_freq_label(const LauncherModel *m);
void launcher_model_toggle_rewind_enabled(LauncherModel *m);
void launcher_model_cycle_rewind_depth(LauncherModel *m);
const char *launcher_model_rewind_depth_label(const LauncherModel *m);
void launcher_model_cycle_rewind_interval(LauncherModel *m);
const char *launcher_model_rewind_interval_label(const LauncherModel *m);
void launcher_model_cycle_language(LauncherModel *m);
const char *launcher_model_language_label(const LauncherModel *m);

/* ---- media status ---- */
int launcher_model_disc_count(const LauncherModel *m);
int launcher_model_disc_selected(const LauncherModel *m);
int launcher_model_disc_number(const LauncherModel *m, int i);
const char *launcher_model_disc_label(LauncherModel *m, int i);
const char *launcher_model_disc_path(const LauncherModel *m, int i);
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int i);
int launcher_model_disc_ready(const LauncherModel *m, int i);
const char *launcher_model_rom_path(const LauncherModel *m);
int launcher_model_rom_headline(const LauncherModel *m, char *buf, size_t size);
int launcher_model_rom_report(const LauncherModel *m, char *buf, size_t size);

/* ---- shared labels ---- */
typedef void (*LauncherCycleFn)(LauncherModel *m);
typedef const char *(*LauncherLabelFn)(const LauncherModel *m);
typedef void (*LauncherLabelEmitFn)(const char *label, void *user);
/* Every label the cycle walks through, from the current value, on a
 * scratch copy of the model (the model never changes): the number
 * emitted (at most 64, until a label repeats). */
int launcher_model_each_cycle_label(const LauncherModel *m, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherLabelEmitFn emit, void *user);
const char *launcher_i18n_text(const char *text);
const char *launcher_i18n_language(void);
const char *launcher_model_relay_error_text(const char *code, int flag);

/* ---- players, pads and sticks ---- */
int launcher_model_cycle_player_src(LauncherModel *m, int p);
void launcher_model_set_source(LauncherModel *m, int p, int source, int gamepad_id, const char *name,
                               const char *guid);
void launcher_model_set_pad_mode(LauncherModel *m, int p, int mode);
int launcher_model_active_button_count(const LauncherModel *m, int p);
void launcher_model_deadzone_delta(LauncherModel *m, int p, int d);
void launcher_model_set_deadzone(LauncherModel *m, int p, int v);
int launcher_model_cycle_deadzone_pct(LauncherModel *m);
const char *launcher_model_deadzone_pct_label(const LauncherModel *m);
/* Player 1 on keyboard and mouse, its mouse set-up, and the gyro
 * sensitivity: each ignored unless the host offers it (offers_mouse,
 * offers_gyro). The setters return the value stored. */
void launcher_model_set_mouse_source(LauncherModel *m, int on);
float launcher_model_set_mouse_sensitivity(LauncherModel *m, float v);
void launcher_model_toggle_mouse_invert_x(LauncherModel *m);
void launcher_model_toggle_mouse_invert_y(LauncherModel *m);
void launcher_model_set_mouse_bind(LauncherModel *m, int i, int v);
float launcher_model_set_gyro_sensitivity(LauncherModel *m, float v);
const char *launcher_model_player_src_label(const LauncherModel *m, int p);

/* ---- binding capture ---- */
int launcher_model_begin_capture(LauncherModel *m, int i);
int launcher_model_begin_capture_slot(LauncherModel *m, int i, int slot);
int launcher_model_begin_pad_capture(LauncherModel *m, int i);
int launcher_model_begin_assist_capture(LauncherModel *m, int i, int pad);
void launcher_model_set_captured_key(LauncherModel *m, int code);
void launcher_model_set_captured_pad(LauncherModel *m, int button);
int launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int pad_id, int button);
void launcher_model_begin_map_all(LauncherModel *m);
void launcher_model_map_all_advance(LauncherModel *m);
void launcher_model_cancel_capture(LauncherModel *m);
/* Whether a gamepad button from the pad with this id is player p's: the
 * pad the player chose, or any pad while the player names none. */
int launcher_model_pad_is_players(const LauncherModel *m, int p, uint32_t pad_id);
/* The pads connected now (their ids): a running pad capture ends when the
 * selected player's chosen pad is not among them. */
void launcher_model_pads_present(LauncherModel *m, const uint32_t *ids, int count);
/* With binds_in_settings (and the host's defaults): the player's 24 key
 * and pad bindings from the host's defaults; otherwise nothing. */
void launcher_model_reset_player_bindings(LauncherModel *m, int p);
void launcher_model_reset_assist_bindings(LauncherModel *m);
void launcher_model_begin_hk_capture(LauncherModel *m, int i);
void launcher_model_cancel_hk_capture(LauncherModel *m);
/* Camera keys 0..11; each begin switches the key and hotkey captures off. */
void launcher_model_begin_camera_capture(LauncherModel *m, int i);
void launcher_model_cancel_camera_capture(LauncherModel *m);
const char *launcher_button_name(int i);
const char *launcher_hotkey_name(int i);

/* What a capture recorded in the model is handed to (player 0-based):
 * the binding state, which writes it to the binding files (a key to the
 * capture's slot, a pad button to the player's pad). Tests may put
 * another sink in its place; null puts the binding state back. */
typedef void (*LauncherCaptureSink)(LauncherModel *m, int player, int control, int pad, int value);
void launcher_set_capture_sink(LauncherCaptureSink sink);

/* ---- multitap and player counts ---- */
int launcher_model_multitap_available(const LauncherModel *m);
int launcher_model_multitap_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap(LauncherModel *m);
int launcher_model_visible_player_count(const LauncherModel *m);
int launcher_model_multitap_analog_available(const LauncherModel *m);
int launcher_model_multitap_analog_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap_analog(LauncherModel *m);
int launcher_model_netplay_room_max_players(const LauncherModel *m, int flag);

/* The map-all order of the PlayStation controls: 24 control indices. */
const int *launcher_psx_bind_order(void);

#ifdef __cplusplus
}
#endif

#endif
