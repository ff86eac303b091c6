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
enum { LAUNCHER_VIEW_DASHBOARD = 0, LAUNCHER_VIEW_SETTINGS = 1, LAUNCHER_VIEW_CONTROLLER = 2 };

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

extern const LauncherSystemProfile kSystemProfilePsx;
/* The profile a launcher without a PlayStation game falls back to. */
extern const LauncherSystemProfile kSystemProfileSnes;

typedef struct LauncherModel {
    /* host description */
    const char *title;
    const char *region;
    const char *platform_name;
    const char *media_word;
    const char *media_cache_name;
    const char *config_path;
    const char *binds_path;
    const char *icon_path;
    const char *const *languages;
    int language_count;
    const char *const *renderer_labels;
    int renderer_count;
    int32_t aspect_caps;
    uint8_t offers_window_width, offers_vsync, offers_frame_interp, offers_pad_mode, pad_mode_selectable;
    int default_pad_mode;
    int player_count;
    int disc_count;
    RecompLauncherDiscVerifyFn disc_verify_cb;
    RecompLauncherMemcardInspectFn memcard_inspect_cb;
    RecompLauncherBiosVerifyFn bios_verify_cb;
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
    uint8_t disc_opened;
    int disc_verdict; /* 0 not checked, else RECOMP_LAUNCHER_DISC_* */
    char disc_message[160];
    uint8_t disc_handoff;
    int disc_selected; /* -1 when the set is empty */

    /* settings: the host's block, edited in place */
    RecompLauncherCSettings settings;
    uint8_t defaults_available;

    /* setup and BIOS */
    uint8_t setup_open;
    int setup_advance;
    uint8_t toolchain_auto_download, toolchain_ready;
    uint8_t bios_ok;
    char bios_status[256];

    /* jobs */
    uint8_t job_running;
    float job_progress; /* -1 when unknown */
    char job_status[256];
    char relaunch_exe_path[512];

    /* views and result */
    int view;
    int action;
    uint8_t handoff_pending;

    /* players and bindings */
    int selected_player;
    int32_t player_pad_mode[LAUNCHER_MAX_PLAYERS];
    char key_labels[LAUNCHER_MAX_PLAYERS][LAUNCHER_CONTROLS][32];
    char pad_labels[LAUNCHER_MAX_PLAYERS][LAUNCHER_CONTROLS][32];
    uint8_t memcard_formatted[2];
    int memcard_blocks_used[2];

    /* network match and lobby */
    char lobby_name[96];
    char lobby_server[256];
    char net_port_text[16];
    char net_public_address[64];
    char net_local_address[64];
    int room_size;
    uint8_t room_joinable;
} LauncherModel;

/* Builds the model from the host's inputs (each may be null). */
void launcher_model_init(LauncherModel *m, const RecompLauncherCSettings *settings,
                         const RecompLauncherCGameInfo *game_info, const char *initial_disc_path);
/* Copies the model's settings over the host's block when it is given. */
void launcher_model_commit(LauncherModel *m, RecompLauncherCSettings *settings);
/* Chooses the media path: 1 when taken; 0 (nothing changed) for a path
 * that does not fit, or while the host locks the media to another path. */
int launcher_model_set_rom(LauncherModel *m, const char *path);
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
