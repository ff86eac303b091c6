/* The launcher model: the one plain record that holds what the launcher
 * shows and edits for one run, the constant per-console profile, and the
 * operations that build it from the host's game information and settings
 * and hand the edited settings back. The entry (launcher_entry.h) builds
 * it; the views read it and change it only through launcher_model_*
 * operations. Main thread only. */
#ifndef PSX_LAUNCHER_MODEL_H
#define PSX_LAUNCHER_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include "launcher/recomp_launcher.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LAUNCHER_MAX_PLAYERS = 8, LAUNCHER_CONTROLS = 24, LAUNCHER_MAX_DISCS = 8 };

/* Actions the views request; the frame loop ends on any but NONE. */
enum { LAUNCHER_ACTION_NONE = 0, LAUNCHER_ACTION_PLAY = 1, LAUNCHER_ACTION_CLOSE = 2, LAUNCHER_ACTION_RELAUNCH = 3 };
/* Views of the minimal front end. */
enum { LAUNCHER_VIEW_DASHBOARD = 0, LAUNCHER_VIEW_SETTINGS = 1, LAUNCHER_VIEW_CONTROLLER = 2, LAUNCHER_VIEW_NETPLAY = 3 };
/* A player's input source. */
enum { LAUNCHER_SOURCE_NONE = 0, LAUNCHER_SOURCE_KEYBOARD = 1, LAUNCHER_SOURCE_GAMEPAD = 2 };

typedef struct LauncherButton {
    const char *name;
    int id;
} LauncherButton;

typedef struct LauncherSystemProfile {
    const char *word;
    const char *display_name;
    const char *bindings_word;
    const char *media_word;
    const LauncherButton *buttons;
    int button_count;
    const char *pad_images[3];
    int max_players;
    const int *pad_modes; /* null: the host's default mode */
    int pad_mode_count;
    int save_panel;
    int memcard_blocks;
    int ws_cells_offered;
    int media_is_disc;
    uint32_t hotkey_mask;
    const char *const *dashboard_columns[3];
    const char *const *media_patterns;
    int media_pattern_count;
    const char *picker_filter_label;
    int audio_panel;
    const char *brand_image;
} LauncherSystemProfile;

const LauncherSystemProfile *launcher_profile_psx(void);
/* The profile a launcher without a PlayStation game falls back to. */
const LauncherSystemProfile *launcher_profile_snes(void);

typedef struct LauncherModel {
    /* host description */
    const char *title;
    const char *region;
    const char *platform_name;
    const char *media_word;
    const char *media_cache_name;
    const char *config_path;
    const char *binds_path;
    const char *const *languages;
    int language_count;
    const char *const *renderer_labels;
    int renderer_count;
    int32_t aspect_caps;
    uint8_t offers_window_width, offers_vsync, offers_frame_interp, offers_pad_mode, pad_mode_selectable;
    uint8_t offers_audio_rate, offers_fmv_filter, offers_rewind, offers_run_ahead;
    uint8_t offers_mouse, offers_gyro, binds_in_settings;
    RecompLauncherLobbyViewFn netplay_view_cb;
    uint8_t netplay_view_reported, netplay_opened_at_start;
    int assist_action_count;
    int assist_pad_id;
    int32_t assist_default_binds[16];
    /* the assist bindings are the host's four shortcuts (rewind, save-state
     * menu, fast-forward, its toggle), whose pad codes travel in the
     * settings' shortcut fields */
    uint8_t assist_is_host_shortcuts;
    /* the host has an assist mode (game info): Assist Tools' checkbox
     * switches it, and the views use its wording */
    uint8_t assist_tools_enabled;
    int default_pad_mode;
    int player_count;
    int disc_count;
    RecompLauncherDiscVerifyFn disc_verify_cb;
    RecompLauncherMemcardInspectFn memcard_inspect_cb;
    RecompLauncherBiosVerifyFn bios_verify_cb;
    RecompLauncherPrepareDiscFn prepare_disc_cb;
    RecompLauncherJobFn prepare_disc_progress_cb;
    RecompLauncherJobFn rebuild_cb;
    RecompLauncherBiosPrepareFn bios_prepare_cb;
    RecompLauncherJobFn pgo_cb;
    RecompLauncherJobFn fmv_timing_cb;
    RecompLauncherToolchainEnsureFn toolchain_ensure_cb;
    RecompLauncherToolchainReadyFn toolchain_ready_cb;
    RecompLauncherToolchainUpdateFn toolchain_update_cb;
    RecompLauncherToolchainNoteFn toolchain_note_cb;
    RecompLauncherPersistSetupFn persist_setup_cb;
    RecompLauncherPersistDiscsFn persist_disc_set_cb;
    void *persist_user;
    uint8_t toolchain_step;
    const RecompLauncherCGameInfo *game_info; /* the host's texts of the jobs; may be null */
    uint8_t setup_host, setup_required, build_after_prepare, restart_after_build;
    const RecompLauncherCNetplayCallbacks *netplay_callbacks;
    const RecompLauncherCModProvider *mod_provider;
    uint8_t netplay_available;
    uint8_t media_locked;
    const LauncherSystemProfile *platform_profile;

    /* media */
    uint8_t media_set;
    char media_path[512];
    char media_name[128];
    char media_size_text[48]; /* "--" when the size is unknown */
    char media_message[1024];
    char disc_serial[16];
    char disc_region[8];
    uint8_t disc_opened;     /* the ISO9660 header was found */
    uint8_t disc_image_read; /* the image could be mounted and read */
    int disc_verdict; /* 0 not checked, else RECOMP_LAUNCHER_DISC_* */
    char disc_message[512];
    uint8_t disc_handoff;
    uint8_t disc_netplay_ok;
    int32_t disc_track_count; /* the host's count; 0 when it gives none */
    char disc_fingerprint[65];
    int disc_selected; /* -1 when the set is empty */
    /* the disc set: numbers, the host's default paths and the user's paths */
    int disc_numbers[LAUNCHER_MAX_DISCS];
    const char *disc_default_paths[LAUNCHER_MAX_DISCS];
    char disc_paths[LAUNCHER_MAX_DISCS][512];
    /* the folder of the running executable, where the setup sidecars go */
    char exe_dir[1024];

    /* settings: the host's block, edited in place */
    RecompLauncherCSettings settings;
    RecompLauncherCSettings host_defaults;
    uint8_t defaults_available;
    uint8_t confirm_restore_defaults, confirm_skip_launcher;

    /* setup and BIOS */
    uint8_t setup_open;
    int setup_advance;
    uint8_t toolchain_auto_download, toolchain_ready, toolchain_update_available, toolchain_update_skipped;
    char toolchain_current_version[64], toolchain_latest_version[64];
    char toolchain_zip_path[512];
    uint8_t setup_done;
    uint8_t bios_ok, bios_retail, bios_needs_prepare, bios_builtin, bios_rejected;
    uint8_t bios_tentative, bios_confirm_pending, bios_play_prompt, bios_prompt_from_setup;
    char bios_status[256];
    char bios_pending_path[512];
    char bios_previous_path[512];

    /* jobs */
    uint8_t job_running;
    float job_progress; /* -1 when unknown */
    float job_pulse;    /* drives an indeterminate bar */
    char job_title[128];
    char job_status[256];
    char job_error[256];
    char relaunch_exe_path[512];
    uint8_t pgo_confirm_pending, fmv_timing_confirm_pending;
    /* Close was asked for while a job runs: the view asks first */
    uint8_t close_confirm_pending;
    /* "Close when done" was chosen: the window keeps drawing, without
     * input, until the job is collected, then closes */
    uint8_t close_when_done;

    /* views and result */
    int view;
    int action;
    uint8_t handoff_pending;
    /* the launcher was opened over a running game: closing it resumes */
    uint8_t resume_mode;
    /* the mods' status line: the last refusal or preparation failure */
    char status_text[256];
    /* why the game could not start after the last Play (the host reopened
     * the launcher with it); shown in a dialog until the user closes it */
    char start_failure[1024];
    /* the setup wizard waits for that dialog to close */
    uint8_t setup_after_failure;
    /* the Mods view: the provider indices of the package and the feature
     * its detail panes show, the search text, and whether the title offers
     * Quick Mods (features can then be shown in the quick list) */
    int mod_selected_package;
    int mod_selected_feature;
    char mod_search[96];
    uint8_t quick_mods_enabled;

    /* players and bindings */
    int selected_player;
    int32_t player_pad_mode[LAUNCHER_MAX_PLAYERS];
    int32_t player_source[LAUNCHER_MAX_PLAYERS]; /* LAUNCHER_SOURCE_* */
    int32_t player_deadzone[LAUNCHER_MAX_PLAYERS]; /* percent */
    int32_t player_gamepad_id[LAUNCHER_MAX_PLAYERS];
    int32_t player_gamepad_ref[LAUNCHER_MAX_PLAYERS]; /* the id + 1; 0 none */
    char player_gamepad_name[LAUNCHER_MAX_PLAYERS][64];
    char player_gamepad_guid[LAUNCHER_MAX_PLAYERS][40];
    /* captured bindings: key codes and gamepad buttons by player and
     * control (0 none), and the assist tools' */
    int32_t key_bind[LAUNCHER_MAX_PLAYERS][LAUNCHER_CONTROLS];
    int32_t pad_bind[LAUNCHER_MAX_PLAYERS][LAUNCHER_CONTROLS];
    int32_t assist_key_bind[8], assist_pad_bind[8];
    /* capture state */
    uint8_t capture_active, capture_alt, capture_pad, capture_mouse_ok, capture_assist;
    int capture_index;
    uint8_t map_all_active, map_all_pad;
    int map_all_step;
    uint8_t hotkey_capture_active;
    int hotkey_capture_index;
    uint8_t camera_capture_active;
    int camera_capture_index;
    /* a pad capture waits for the player's pad to rest before it counts */
    uint8_t capture_release_wait;
    char key_labels[LAUNCHER_MAX_PLAYERS][LAUNCHER_CONTROLS][32];
    char alt_key_labels[LAUNCHER_MAX_PLAYERS][LAUNCHER_CONTROLS][32];
    char pad_labels[LAUNCHER_MAX_PLAYERS][LAUNCHER_CONTROLS][32];
    char hotkey_labels[18][32];
    /* the binding files' last failure, for the view ("" when none): the
     * file, the line and what is wrong, or the write that failed */
    char binds_error[512];
    uint8_t memcard_formatted[2];
    int memcard_blocks_used[2];
    uint16_t memcard_mask[2];
    uint8_t memcard_inspected[2];
    uint8_t memcard_new[2];
    char memcard_message[2][256]; /* the last card action's outcome */

    /* network match and lobby */
    char lobby_name[96];
    char lobby_server[256];
    char net_port_text[16];
    char net_public_address[64];
    char net_local_address[64];
    int room_size;
    uint8_t room_joinable;

    /* the screen's own fields */
    const char *credits_text; /* the title's credits; null or "": none supplied */
    const char *bios_noun;    /* a BIOS file the host requires by name; null on this platform */
    uint8_t mod_show_packages; /* the Mods view shows the installed packages (1) or the features (0) */
    uint8_t direct_lobby;      /* in a lobby joined directly (netplay only) */
    uint8_t name_modal_open;   /* the player-name dialog is asked for (netplay only) */

    /* the settings view's offers (copied from the host's game information) */
    uint8_t offers_shader, offers_antialiasing, offers_skip_fmv, offers_render_pipeline, hide_linear_filter;
    uint8_t offers_spu_hq, offers_identity, offers_launcher_hotkey;
    const char *const *audio_devices;
    int audio_device_count;
    const char *identity_note;
    /* the top-level modals' requests and the netplay rows' buffers */
    uint8_t network_settings_open, join_password_open, join_direct_open, moderation_list_open;
    int netplay_mode; /* 1 LAN / Direct IP, 2 online */
    uint8_t list_requested;
    char join_password[64];
    char direct_host[64];
    char direct_port[16];
    char netplay_status[160];
    int selected_lobby;
    char lobby_endpoint[96];
    char name_edit[64];
    char name_error[128];
    uint8_t host_modal_open, host_lan;
    char host_password[64];

    /* The netplay screens' fields. The screens are live only while
     * netplay_available (the "netplay enabled" flag: the host's flag and
     * table are both given) is set. Fields that already exist under
     * another name: lobby_server is the lobby server URL (lobby_url),
     * room_size the joined or hosted room's player seats
     * (room_max_players), net_port_text the UDP port text (host_port),
     * settings.player_name the local name when not signed in
     * (player_name), media_name the chosen game file's name. */
    /* Netplay view and mode page */
    const char *const *netplay_view_sizes; /* choices of the "Your display" combo */
    int netplay_view_size_count;           /* at most 16 */
    int netplay_view_size;                 /* chosen index */
    char host_ip[64];                      /* advertised address */
    char preferred_ip[64];                 /* remembered address (network settings) */
    int host_ip_count;
    RecompLauncherCLanAddress host_ip_choices[8];
    uint8_t name_prompt_done;
    RecompLauncherCNetplayLaunch netplay_launch; /* copied at hand-over */
    int exit_request;                            /* 1 (play) at hand-over */
    char netplay_disc_reason[160]; /* why the mounted disc is not valid for netplay */
    const char *media_noun;        /* the game medium's word; "ROM" when null or empty */
    char server_chat_input[256];
    uint32_t server_chat_seen;
    uint8_t server_chat_refocus;
    /* Host Lobby, Player Name, automatch and report modals */
    char host_error[128];
    int host_max_players; /* 2..8 */
    uint8_t automatch_open, match_found_shown;
    uint8_t report_open;
    char report_message_id[40];
    char report_sender[64];
    int report_reason;
    char report_note[512];
    char report_error[160];
    /* Lobby view, its settings and mods modals and its footer */
    uint8_t lobby_settings_open, lobby_mods_open;
    uint8_t lobby_rollback, lobby_manual_delay, lobby_manual_prediction;
    int lobby_input_delay;      /* frames, 2..20 */
    int lobby_input_prediction; /* frames, 2..16 */
    char lobby_public_ip[64];
    uint8_t lobby_public_ip_done;
    char lobby_relay_info[200];
    char lobby_chat_input[256];
    uint32_t lobby_chat_seen;
    uint8_t lobby_chat_refocus;
    /* the last toolchain install failed (its check refused the pack) */
    uint8_t toolchain_failed;
    /* the ready toolchain is the system's cmake and compiler (no pack) */
    uint8_t toolchain_system;
} LauncherModel;

/* Builds the model from the host's inputs (each may be null). */
void launcher_model_init(LauncherModel *m, const RecompLauncherCSettings *settings,
                         const RecompLauncherCGameInfo *game_info, const char *initial_disc_path);
/* Copies the model's settings over the host's block when it is given. */
void launcher_model_commit(LauncherModel *m, RecompLauncherCSettings *settings);
/* Chooses the media path and checks it (size, the host's verdict, the
 * disc set, the BIOS status): 1 when taken; 0 (nothing changed) for a
 * path that does not fit, or while the host locks the media to another
 * path. */
int launcher_model_set_rom(LauncherModel *m, const char *path);

/* The disc set (launcher_media.cpp). */
void launcher_model_select_disc(LauncherModel *m, int index);
void launcher_model_set_disc_path(LauncherModel *m, int index, const char *path);
/* Fills the unset or unreadable discs from the located one's name ("Disc
 * 1" -> "Disc 2", "CD1" -> "CD2"): the number of discs filled. */
int launcher_model_autofill_sibling_discs(LauncherModel *m);
int launcher_model_discs_ready_count(const LauncherModel *m);

/* The BIOS choice. */
int launcher_model_bios_applies(const LauncherModel *m);
int launcher_model_bios_missing(const LauncherModel *m);
void launcher_model_refresh_bios_status(LauncherModel *m);
void launcher_model_set_bios_path(LauncherModel *m, const char *path);
void launcher_model_request_bios_path(LauncherModel *m, const char *path);
void launcher_model_bios_confirm_accept(LauncherModel *m);
/* Play's BIOS prompt chose Generate: the BIOS is prepared (or the game
 * regenerated) with the chosen image. */
void launcher_model_bios_play_generate(LauncherModel *m);
/* The wizard's "prepare this BIOS" step: why it cannot start (null when
 * it can, or when it does not apply), whether it applies, and its start. */
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m);
int launcher_model_setup_needs_bios_regen(const LauncherModel *m);
int launcher_model_can_start_bios_regen(const LauncherModel *m);
void launcher_model_setup_start_bios_regen(LauncherModel *m);
int launcher_model_setup_media_confirm_only(const LauncherModel *m);
void launcher_model_bios_confirm_cancel(LauncherModel *m);
void launcher_model_bios_play_prompt(LauncherModel *m);
void launcher_model_bios_play_cancel(LauncherModel *m);
void launcher_model_bios_play_use_openbios(LauncherModel *m);
/* Puts back the BIOS in force before a provisional choice. */
void launcher_model_undo_provisional_bios(LauncherModel *m);
int launcher_model_bios_blocks_play(const LauncherModel *m);
int launcher_model_bios_prepare_available(const LauncherModel *m);
const char *launcher_model_bios_prepare_title(const LauncherModel *m);
const char *launcher_model_bios_prepare_note(const LauncherModel *m);
const char *launcher_model_bios_prepare_button(const LauncherModel *m);

/* Readiness. */
int launcher_model_can_finish_setup(const LauncherModel *m);
void launcher_model_finish_setup(LauncherModel *m);
int launcher_model_can_open_mods(const LauncherModel *m);
int launcher_model_can_launch(const LauncherModel *m);
int launcher_model_netplay_disc_ok(const LauncherModel *m);

/* Writes rom.cfg, disc.cfg and bios.cfg in the working folder, the
 * executable's folder (or, when that is read-only, the per-user folder)
 * and the rebuilt executable's folder. */
void launcher_model_persist_sidecars(LauncherModel *m);
/* $XDG_CONFIG_HOME/quorvalen, else $HOME/.config/quorvalen; "" without
 * either. */
const char *launcher_user_config_dir(void);

/* Background jobs (launcher_jobs.cpp): one at a time on a worker thread;
 * the frame loop polls once per frame. */
void launcher_model_start_prepare_disc(LauncherModel *m, const char *path);
void launcher_model_start_rebuild(LauncherModel *m);
void launcher_model_begin_bios_prepare(LauncherModel *m);
/* The two FMV optimisations ask first; accept starts the job on the disc. */
void launcher_model_request_pgo_optimize(LauncherModel *m);
void launcher_model_pgo_confirm_cancel(LauncherModel *m);
void launcher_model_pgo_confirm_accept(LauncherModel *m);
void launcher_model_request_fmv_timing_optimize(LauncherModel *m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m);
/* The setup wizard's toolchain step: use the one there, or install (from
 * the zip, or by download) or update it. */
void launcher_model_start_ensure_toolchain(LauncherModel *m);
int launcher_model_can_advance_toolchain(const LauncherModel *m);
void launcher_model_skip_toolchain_update(LauncherModel *m);
void launcher_model_poll_prepare_disc(LauncherModel *m);
/* Close while a job runs asks first: yes closes once the job has ended,
 * no keeps the launcher open. */
void launcher_model_confirm_close(LauncherModel *m, int yes);
/* Waits for a running job to end and collects it (the launcher's last
 * step, so that no worker outlives it). */
void launcher_model_finish_jobs(LauncherModel *m);

/* Memory cards (slot 0 or 1). */
/* 0 (nothing changed, the reason in memcard_message) for a path that does
 * not fit the settings' field. */
int launcher_model_set_memcard_path(LauncherModel *m, int slot, const char *path);
/* Creates a blank card at path and takes it: 1; 0 with the refusal in
 * memcard_message and nothing else changed. */
int launcher_model_new_memcard(LauncherModel *m, int slot, const char *path);
void launcher_model_toggle_memcard(LauncherModel *m, int slot);
int launcher_model_memcard_blocks_used(const LauncherModel *m, int slot);
/* The path the game must start from; "" when none is chosen. */
const char *launcher_model_effective_rom_path(const LauncherModel *m);
void launcher_model_set_view(LauncherModel *m, int view);
void launcher_model_request_action(LauncherModel *m, int action);

/* The settings normalisation of the model's initialisation on its own
 * (the model's host description must be in place). */
void launcher_model_normalize_settings(LauncherModel *m);

#ifdef __cplusplus
}
#endif

#endif
