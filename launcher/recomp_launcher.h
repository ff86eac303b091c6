/* The plain records the host and the launcher exchange: the game
 * information and the settings the host hands over before the window
 * opens (the settings come back edited), and what the launcher asks the
 * host about a disc or a memory card, filled by the host's callbacks. The
 * host zero-fills a record before it writes; texts are NUL-terminated and
 * cut to fit. */
#ifndef RECOMP_LAUNCHER_H
#define RECOMP_LAUNCHER_H

#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher_bios.h"
#include "mods/mod_launcher_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Verdicts of a disc check. */
enum {
    RECOMP_LAUNCHER_DISC_GOOD = 1,
    RECOMP_LAUNCHER_DISC_WARNING = 2,
    RECOMP_LAUNCHER_DISC_REFUSED = 3
};

typedef struct RecompLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t header_found;     /* the ISO9660 volume descriptor was found */
    int32_t verdict;          /* RECOMP_LAUNCHER_DISC_* */
    int32_t track_count;
    int32_t netplay_ready;
    char layout_fp[65];       /* 64 hexadecimal digits */
    char message[512];        /* room for a reason that names its files */
    int32_t regional_handoff; /* the disc belongs to another regional backend */
    int32_t image_opened;     /* the image could be mounted and read */
} RecompLauncherCDiscVerify;

typedef struct RecompLauncherCMemcard {
    int32_t formatted;
    int32_t blocks_used;
    uint8_t block_used[15];   /* per data block, 1 when in use */
} RecompLauncherCMemcard;

/* The launcher's description of a network match. The launcher reads the
 * enabled word, the session and the slot; the host reads whether it joins
 * through an ICE hub. */
typedef struct RecompLauncherCNetplayLaunch {
    int32_t enabled;
    uint32_t session;
    int32_t slot;
    int32_t ice_hub;
} RecompLauncherCNetplayLaunch;

/* One row of the lobby list; a LAN / Direct IP lobby's id is "lan:"
 * followed by address, colon and port. latency_ms below 0: not measured;
 * kind 1: a two-console link lobby. */
typedef struct RecompLauncherCLobbyRow {
    char id[40];
    char name[160];
    int32_t players, max_players, locked, latency_ms, kind;
    char country[4];
    int32_t spectators_allowed, max_spectators, spectators, latency_estimated;
} RecompLauncherCLobbyRow;

/* One player online on the lobby server (account_id empty when signed out). */
typedef struct RecompLauncherCOnlinePlayer {
    char name[64];
    char account_id[40];
    char country[4];
    char lobby_name[64];
    int32_t in_lobby, hosting, is_self;
} RecompLauncherCOnlinePlayer;

/* One chat line (server or room chat); sequence grows with each new line. */
typedef struct RecompLauncherCChatLine {
    char sender[64];
    char message_id[40];
    char account_id[40];
    char text[256];
    int32_t is_self;
    int32_t is_notice; /* a server notice with no sender */
    uint32_t sequence;
} RecompLauncherCChatLine;

/* One local address offered for hosting. */
typedef struct RecompLauncherCLanAddress {
    char address[64];
    char label[64];
} RecompLauncherCLanAddress;

/* One automatch queue. */
typedef struct RecompLauncherCAutomatchRuleset {
    char id[48];
    char label[64];
    char description[128];
    char release[48];
    int32_t reserved; /* not read by the launcher */
} RecompLauncherCAutomatchRuleset;

/* The opponent an automatch queue found. */
typedef struct RecompLauncherCAutomatchOffer {
    char name[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms;   /* below 0: not measured */
    int32_t seconds_left; /* until the offer declines by itself */
} RecompLauncherCAutomatchOffer;

/* One member of the lobby room. slot: players 0..7, spectators from the
 * room's spectator base; an empty name is an open seat; latency_ms
 * negative when unknown; files_needed: ";"-separated "package/feature". */
typedef struct LobbyMember {
    int32_t slot;
    char name[64];
    char player_id[40];
    int32_t ready, is_host, latency_ms, is_local, bios_known, has_scph1001, uses_openbios, spectator,
        memcard_capable, has_memcard, memcard_offered;
    char country[4];
    int32_t mods_known, missing_mods, missing_files;
    char files_needed[256];
} LobbyMember;

/* One package of the host's mod plan. The first three fields sit where
 * RecompLauncherCModPackage has its id, version and name. */
typedef struct LobbyPlanEntry {
    char package_id[96];
    char version[32];
    char name[64];
    int32_t installed;
    char reason[96];
    int32_t built_in;
    int32_t reserved; /* not read by the launcher */
    char host_runs[192]; /* "\n"-separated lines */
    char features[192];  /* ","-separated feature ids */
    char sha256[72];     /* the package archive's SHA-256, 64 hexadecimal digits */
} LobbyPlanEntry;

/* The host's netplay table: the lobby client. user comes first and is the
 * first argument of every slot; every slot may be null ("not offered").
 * Called only from the launcher's UI thread, several times per frame, so
 * no slot blocks. Records are zeroed by the caller before a fill call;
 * texts are NUL-terminated UTF-8. */
typedef struct RecompLauncherCNetplayCallbacks {
    void *user;
    /* 0 when the record is accepted, else non-zero with an optional reason. */
    int (*launch_record_ingest)(void *user, const char *record, char *why, size_t why_size);
    /* Non-zero with the description's enabled word set once a match is settled. */
    int (*launch_get)(void *user, RecompLauncherCNetplayLaunch *out);
    void (*launch_accepted)(void *user);
    const char *(*last_error)(void *user); /* pending error code or null */
    const char *(*player_name)(void *user);
    const char *(*lobby_server)(void *user);
    /* services the client; once per frame by every netplay screen */
    void (*pump)(void *user);
    void (*set_lobby_url)(void *user, const char *url);
    int (*list_get)(void *user, int index, RecompLauncherCLobbyRow *out); /* non-zero when filled */
    /* 0 joined, -2 wrong password, -3 no LAN/Direct IP lobby there */
    int (*join)(void *user, const RecompLauncherCLobbyRow *row, const char *password, const char *bind_endpoint);
    int (*auth_state)(void *user); /* 0 signed out, 1 waiting, 2 signed in, 3 failed */
    int (*auth_begin)(void *user); /* 0 when the browser sign-in started */
    const char *(*auth_error)(void *user);
    int (*automatch_offered)(void *user);
    int (*automatch_state)(void *user); /* 1 queued, 2 offer pending, 3 accepted and waiting */
    int (*automatch_waiting)(void *user);
    int (*automatch_queued_seconds)(void *user);
    void (*automatch_leave)(void *user);

    /* connection, list and lobby creation */
    int (*in_lobby)(void *user);
    const char *(*lobby_url)(void *user); /* null or empty allowed */
    void (*connect)(void *user);
    int (*connected)(void *user);
    int (*connecting)(void *user);
    void (*set_display_name)(void *user, const char *name);
    void (*request_list)(void *user);
    void (*set_list_scope)(void *user, int scope); /* 1 LAN / Direct IP, 2 lobby server */
    int (*list_count)(void *user);
    /* 0 created, -4 port in use or no free port */
    int (*create)(void *user, const char *name, const char *endpoint, const char *password,
                  const struct RecompLauncherCSettings *settings, int lan, int max_players);
    int (*room_capacity)(void *user, int lan);
    int (*rollback_for_players)(void *user, int players); /* <0 unknown, 0 off, >0 on */
    void (*set_rollback)(void *user, int on);
    void (*set_input_delay)(void *user, int frames);
    void (*set_input_prediction)(void *user, int frames);
    int (*lobby_kind_available)(void *user);
    int (*lobby_kind)(void *user); /* 0 standard, 1 two-console link */
    void (*set_lobby_kind)(void *user, int kind);
    int (*allow_spectators)(void *user);
    void (*set_allow_spectators)(void *user, int allow);

    /* players online, server chat, moderation */
    int (*online_count)(void *user);
    int (*online_get)(void *user, int index, RecompLauncherCOnlinePlayer *out);
    int (*send_server_chat)(void *user, const char *text); /* 0 sent */
    int (*server_chat_count)(void *user);
    int (*server_chat_get)(void *user, int index, RecompLauncherCChatLine *out);
    int (*report_chat)(void *user, const char *const *message_ids, int count, const char *reason, const char *note);
    void (*set_blocks)(void *user, const char *blocked_ids); /* ";"-joined */
    int (*name_rejected)(void *user, const char *name);

    /* sign-in */
    int (*auth_available)(void *user);
    const char *(*auth_display_name)(void *user);
    const char *(*auth_handle)(void *user);
    void (*auth_sign_out)(void *user);
    int (*auth_rename)(void *user, const char *name); /* 0 accepted */

    /* launch hand-over, addresses, errors, relay */
    int (*launch_pending)(void *user);
    void (*launch_clear)(void *user);
    int (*lan_address_get)(void *user, int index, RecompLauncherCLanAddress *out);
    int (*local_ip)(void *user, char *out, size_t capacity);
    void (*clear_last_error)(void *user);
    int (*relay_via_ice)(void *user, int flag);
    void (*set_relay_host_pref)(void *user, int on);
    void (*set_relay_via_ice_pref)(void *user, int on);
    int (*match_relay_info)(void *user, char *out, size_t capacity);

    /* automatch */
    int (*automatch_ruleset_count)(void *user); /* 0 none, <0 not known yet */
    int (*automatch_ruleset_get)(void *user, int index, RecompLauncherCAutomatchRuleset *out);
    int (*automatch_queue)(void *user, const char *queue_id); /* 0 queued */
    const char *(*automatch_error)(void *user);
    int (*automatch_found_get)(void *user, RecompLauncherCAutomatchOffer *out);
    void (*automatch_accept)(void *user, int accept);

    /* the room: members and seats */
    int (*is_host)(void *user);
    int (*member_count)(void *user);
    int (*member_get)(void *user, int index, LobbyMember *out);
    int (*max_players)(void *user);
    int (*spectators_enabled)(void *user);
    int (*max_spectators)(void *user);
    int (*spectator_slot_base)(void *user, int index);
    int (*move_member)(void *user, int from_slot, int to_slot);
    int (*request_seat)(void *user, int to_slot);
    int (*request_swap)(void *user, int with_slot);
    int (*swap_status)(void *user); /* 1 waiting, -1 declined, 2 accepted */
    void (*swap_status_clear)(void *user);
    int (*swap_request_get)(void *user, char *name, size_t capacity, int *from_slot);
    void (*swap_request_answer)(void *user, int accept);
    void (*kick)(void *user, int slot);
    int (*host_may_spectate)(void *user);
    void (*set_memcard_offer)(void *user, int have_card, int offer); /* offer -1: unchanged */
    int (*guest_memcards_allowed)(void *user);
    void (*set_guest_memcards_allowed)(void *user, int allow);
    void (*set_can_launch)(void *user, int can_launch);
    int (*room_chat_send)(void *user, const char *text);
    int (*room_chat_count)(void *user);
    int (*room_chat_get)(void *user, int index, RecompLauncherCChatLine *out);
    void (*leave)(void *user);
    int (*start_match)(void *user, const struct RecompLauncherCSettings *settings); /* 0 started */
    void (*set_ready)(void *user, int ready);

    /* the room's match settings */
    int (*input_delay)(void *user);
    int (*input_prediction)(void *user);
    int (*rollback)(void *user);
    int (*multitap_analog)(void *user);
    void (*set_multitap_analog)(void *user, int on);
    int (*connection_type_count)(void *user);
    const char *(*connection_type_get)(void *user, int index, int *id); /* null: skip */
    int (*connection_type)(void *user);
    void (*set_connection_type)(void *user, int id);
    int (*public_ip)(void *user, char *out, size_t capacity);

    /* the room's mod plan and downloads */
    void (*mods_changed)(void *user);
    int (*mod_plan_count)(void *user);
    int (*mod_plan_get)(void *user, int index, LobbyPlanEntry *out);
    int (*mods_unavailable)(void *user);
    int (*mod_download_available)(void *user);
    int (*mod_download_one)(void *user, int index); /* 0 started, -2 another runs */
    int (*mod_download_all)(void *user);
    void (*mod_download_cancel)(void *user);
    int (*mod_download_progress)(void *user);
    int (*mod_entry_progress)(void *user, int index); /* 0..99 fetching, -2 failed */
    int (*mod_download_error)(void *user, char *out, size_t capacity);
    /* A finished download of plan entry index: nonzero with the path of the
     * fetched archive, which the launcher then checks, installs and deletes. */
    int (*mod_download_take)(void *user, int index, char *archive_path, size_t capacity);
} RecompLauncherCNetplayCallbacks;

typedef int (*RecompLauncherDiscVerifyFn)(const char *disc_path, RecompLauncherCDiscVerify *out);
typedef int (*RecompLauncherPrepareDiscFn)(const char *source_dump, char *out, size_t out_size, char *err,
                                           size_t err_size);
typedef int (*RecompLauncherMemcardInspectFn)(const char *card_path, RecompLauncherCMemcard *out);
typedef void (*RecompLauncherLobbyViewFn)(int flag);
/* A setup job run on the launcher's worker thread (prepare a disc with
 * progress, rebuild): input path, output buffer (the prepared disc or the
 * rebuilt executable), message buffer, and the progress function to call
 * with ctx any number of times. Non-zero on success. */
typedef int (*RecompLauncherJobFn)(const char *input, char *out, size_t out_size, char *message, size_t message_size,
                                   RecompLauncherProgressFn progress, void *ctx);
/* The setup host's toolchain step: install or update (mode 0 what is there
 * or the zip, 1 download when needed, 2 update), whether one is ready, the
 * versions when a newer one is published, and a note on a broken one. The
 * install answers 1 when a toolchain is ready, 0 for a failure that may be
 * tried again, and RECOMP_LAUNCHER_TOOLCHAIN_REFUSED when the pack failed
 * its check (not the pinned release), so the same pack is not offered again. */
#define RECOMP_LAUNCHER_TOOLCHAIN_REFUSED (-1)
typedef int (*RecompLauncherToolchainEnsureFn)(int mode, const char *zip, char *message, size_t message_size,
                                               RecompLauncherProgressFn progress, void *ctx);
typedef int (*RecompLauncherToolchainReadyFn)(void);
typedef int (*RecompLauncherToolchainUpdateFn)(char *local, size_t local_size, char *remote, size_t remote_size);
typedef const char *(*RecompLauncherToolchainNoteFn)(void);
/* The setup host's record of the chosen disc (or discs) and BIOS. */
typedef int (*RecompLauncherPersistSetupFn)(void *user, const char *disc, const char *bios);
typedef int (*RecompLauncherPersistDiscsFn)(void *user, const char *const *discs, int count, const char *bios);

/* One disc of a multi-disc set. */
typedef struct RecompLauncherCDisc {
    int32_t number;           /* 0: the disc's place in the list + 1 */
    const char *label;
    const char *default_path; /* null when the game names none */
} RecompLauncherCDisc;

enum { RECOMP_LAUNCHER_MAX_LANGUAGES = 16, RECOMP_LAUNCHER_HOST_SHORTCUTS = 4 };

typedef struct RecompLauncherCGameInfo {
    const char *title;
    const char *region;  /* null when the game names none */
    int32_t players;
    const char *menu_config_path;
    const char *menu_keybinds_path;
    /* platform profile */
    const char *platform_display_name;
    const char *platform_word;
    const char *media_word;
    const char *window_icon_path;
    /* regional catalog */
    const char *artwork_dir; /* null without a catalog */
    int32_t disc_selection_locked;
    const char *languages[RECOMP_LAUNCHER_MAX_LANGUAGES];
    int32_t language_count;
    RecompLauncherDiscVerifyFn disc_verify;
    RecompLauncherMemcardInspectFn memcard_inspect;
    /* disc preparation, offered only when the script is beside the program */
    RecompLauncherPrepareDiscFn prepare_disc;
    const char *prepare_disc_label;
    const char *prepare_disc_hint;
    /* BIOS */
    RecompLauncherBiosVerifyFn bios_verify;
    const char *preselected_bios;
    int32_t bios_usable;
    int32_t bios_setup;
    int32_t bios_retail_selectable;
    RecompLauncherBiosPrepareFn bios_prepare;
    const char *renderers[3];
    int32_t renderer_count;
    const char *host_shortcuts[RECOMP_LAUNCHER_HOST_SHORTCUTS];
    int32_t host_shortcut_count;
    int32_t direct_shortcut; /* index + 1, 0 for none */
    int32_t host_shortcut_key_defaults[RECOMP_LAUNCHER_HOST_SHORTCUTS];
    int32_t host_shortcut_pad_defaults[RECOMP_LAUNCHER_HOST_SHORTCUTS];
    const RecompLauncherCModProvider *mods;
    RecompLauncherLobbyViewFn lobby_view; /* null unless the title has a netplay profile */
    /* netplay: offered only when the flag is non-zero and the table is
     * given (this build's host leaves both unset); the picture-size names
     * of the netplay "Your display" combo (the launcher keeps 16) */
    int32_t netplay_supported;
    const RecompLauncherCNetplayCallbacks *netplay; /* null: no match can be settled here */
    const char *const *netplay_view_sizes;
    int32_t netplay_view_size_count;
    /* settings the host offers for editing (non-zero: offered); an option
     * not offered keeps the host's value untouched */
    int32_t aspect_caps; /* bit 1 16:9, bit 2 21:9 */
    int32_t offers_window_width;
    int32_t offers_vsync;
    int32_t offers_frame_interp;
    int32_t offers_pad_mode;
    int32_t pad_mode_selectable;
    int32_t default_pad_mode; /* 0..2 */
    const char *media_cache_name; /* the media sidecar's name; null: "rom.cfg" */
    /* generate and rebuild */
    int32_t can_regenerate;
    char product_path[1024];
    /* the disc set (at most 8 are used) */
    const RecompLauncherCDisc *discs;
    int32_t disc_count;
    /* the setup host: the jobs below run only when setup_host is set */
    int32_t setup_host;
    int32_t setup_required;      /* the wizard must be finished before play */
    int32_t build_after_prepare; /* a prepared disc is built at once */
    int32_t restart_after_build; /* a finished build relaunches the program */
    RecompLauncherJobFn prepare_disc_progress;
    RecompLauncherJobFn rebuild;
    const char *prepare_start_text, *prepare_done_text, *build_start_text, *build_done_text;
    const char *bios_prepare_title, *bios_prepare_note, *bios_prepare_button, *bios_prepare_start_text,
        *bios_prepare_done_text;
    /* the codegen host's part of the setup group, beside the members above
     * it fills (setup_host, setup_required, build_after_prepare,
     * restart_after_build, prepare_disc_progress, rebuild and the four job
     * texts) */
    const char *setup_generate_label;
    const char *setup_generate_desc;
    RecompLauncherPersistSetupFn setup_persist;
    void *setup_user; /* first argument of the persist callbacks */
    int32_t setup_generate_available;
    const char *setup_generate_step_label;
    RecompLauncherJobFn setup_pgo;
    const char *setup_pgo_progress_label, *setup_pgo_exit_label;
    int32_t setup_sources_missing;
    int32_t setup_rebuild_available;
    RecompLauncherToolchainReadyFn setup_toolchain_ready;
    RecompLauncherToolchainEnsureFn setup_ensure_toolchain;
    RecompLauncherToolchainUpdateFn setup_toolchain_update_available;
    RecompLauncherToolchainNoteFn setup_toolchain_repair_note;
    /* 1 when the ready toolchain is the system's own cmake and compiler,
     * accepted by the host's health probe (asked after the ready check). */
    RecompLauncherToolchainReadyFn setup_toolchain_is_system;
    const RecompLauncherCDisc *setup_disc_roster; /* null unless more than one disc */
    int32_t setup_disc_count;
    RecompLauncherPersistDiscsFn setup_persist_discs;
    const char *setup_last_build_error; /* why the last deferred rebuild failed; null when it did not */
    /* the FMV-timing optimisation; this program's setup host has none */
    RecompLauncherJobFn setup_fmv_timing;
    /* settings a host may offer besides the ones above (non-zero: offered;
     * this program's host offers none of them) */
    int32_t offers_audio_rate;
    int32_t offers_fmv_filter;
    int32_t offers_rewind;
    int32_t offers_run_ahead;
    /* the host's default settings for "restore defaults"; null: none */
    const struct RecompLauncherCSettings *default_settings;
    /* the assist tools' actions (at most 8), the pad that is bound with
     * button bits, and the default bindings (8 key then 8 pad values) */
    int32_t assist_action_count;
    int32_t assist_pad_id;
    int32_t assist_default_binds[16];
    /* player 1 on keyboard and mouse, and aiming with a pad's gyro
     * (non-zero: offered; this program's session has neither) */
    int32_t offers_mouse;
    int32_t offers_gyro;
    /* the bindings live in the settings block (key_bind, pad_bind) rather
     * than in the binding files; this program keeps them in the files */
    int32_t binds_in_settings;
    /* non-zero: the title offers Quick Mods, the short list of features
     * switched from the dashboard */
    int32_t quick_controls;
    /* the settings view's display and audio offers (non-zero: offered),
     * and hide_linear_filter, which removes the linear-filtering row */
    int32_t offers_shader;
    int32_t offers_antialiasing;
    int32_t offers_skip_fmv;
    int32_t offers_render_pipeline;
    int32_t offers_spu_hq;
    int32_t offers_identity;
    int32_t offers_launcher_hotkey;
    int32_t hide_linear_filter;
    const char *const *audio_devices; /* null: no device choice */
    int32_t audio_device_count;
    const char *identity_note;
    /* where the launcher leaves the settings as its window opened with them
     * (after its own corrections), so that the host can tell what the user
     * changed; null: not wanted */
    struct RecompLauncherCSettings *opened_settings;
    /* why the game could not start after the last Play, when the host
     * opens the launcher again for it; null or empty: none */
    const char *start_failure;
    /* non-zero: the host has an assist mode (its shortcuts act only while
     * Assist Tools is enabled); it also picks the Assist Tools wording */
    int32_t assist_tools_enabled;
} RecompLauncherCGameInfo;

/* Video-sync choices of the settings view. */
enum {
    RECOMP_LAUNCHER_VSYNC_UNCHANGED = 0,
    RECOMP_LAUNCHER_VSYNC_ON = 1,
    RECOMP_LAUNCHER_VSYNC_OFF = 2,
    RECOMP_LAUNCHER_VSYNC_ADAPTIVE = 3
};
/* Player 1's device choice. */
enum { RECOMP_LAUNCHER_DEVICE_NONE = 0, RECOMP_LAUNCHER_DEVICE_KEYBOARD = 1, RECOMP_LAUNCHER_DEVICE_PAD = 2 };

/* The device choice of a player after the first: its source
 * (RECOMP_LAUNCHER_DEVICE_*), the gamepad's name (empty: any pad), its
 * pad mode (1 analog, 2 digital) and its dead zone in percent. */
typedef struct RecompLauncherCPlayer {
    int32_t device_choice;
    char device_name[128];
    int32_t pad_mode;
    int32_t deadzone_percent;
} RecompLauncherCPlayer;
enum { RECOMP_LAUNCHER_OTHER_PLAYERS = 7 };

enum { RECOMP_LAUNCHER_FIELD_SLOTS = 16 };

/* The settings the launcher edits, filled from the effective settings. */
typedef struct RecompLauncherCSettings {
    int32_t renderer;
    int32_t window_width;
    int32_t fullscreen;
    int32_t render_thread;
    int32_t present_thread;
    int32_t frame_generation;
    int32_t vsync_choice; /* RECOMP_LAUNCHER_VSYNC_* */
    int32_t frame_interpolation;
    int32_t frame_interpolation_fps;
    int32_t skip_launcher;
    char player_name[64];
    int32_t aspect_choice; /* 0 4:3, 1 16:9, 2 21:9 */
    int32_t rewind_pad;
    int32_t save_state_menu_pad;
    int32_t fast_forward_pad;
    int32_t fast_forward_toggle_pad;
    double fast_forward_speed;
    int32_t fast_forward_mode;
    int32_t assist_enabled; /* Assist Tools on: the host shortcuts act */
    char bios_path[1024]; /* empty: the built-in BIOS */
    int32_t disc_selected; /* 1-based; 0 when the launcher chose none */
    char memcard_card1[1024];
    char memcard_card2[1024];
    int32_t memcard_enable1;
    int32_t memcard_enable2;
    int32_t p1_device_choice; /* RECOMP_LAUNCHER_DEVICE_* */
    char p1_device_name[128];
    int32_t p1_device_is_keyboard_source;
    int32_t p1_pad_mode;
    int32_t p1_deadzone_percent;
    RecompLauncherCPlayer other_players[RECOMP_LAUNCHER_OTHER_PLAYERS]; /* players 2..8 */
    int32_t jogcon_force_feedback;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t language_index; /* into the game's language list; -1 none */
    int32_t has_netplay_launch;
    RecompLauncherCNetplayLaunch netplay_launch;
    /* the settings of the offers above; kept as the host gave them unless
     * it offers them */
    int32_t audio_rate;     /* 32000, 44100, 48000 or 32040 Hz */
    int32_t fmv_filter;     /* 1 Nearest, 2 Bilinear, 3 Sharp, 4 Bicubic */
    int32_t rewind_enabled;
    int32_t rewind_depth;   /* 50, 100, 150, 200 */
    int32_t rewind_interval; /* 1, 4, 8, 12, 15, 30 frames */
    int32_t run_ahead;      /* 0..4 frames */
    /* the mouse and gyro set-up of the offers above */
    int32_t mouse_enabled;
    float mouse_sensitivity; /* 0.01..0.5 */
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_bind[3];   /* the control of mouse buttons 1..3; -1 none */
    float gyro_sensitivity;  /* 0.25..4 */
    /* per player and control: key codes and gamepad buttons, used only by
     * a host whose bindings live here (binds_in_settings) */
    int32_t key_bind[8][24];
    int32_t pad_bind[8][24];
    /* the settings view's own fields */
    int32_t window_scale;      /* 1..6 */
    int32_t volume_percent;    /* 0..100 */
    char shader[512];          /* the post-effect preset; empty: none */
    int32_t output_method;     /* 2: the OpenGL output, which a preset needs */
    char audio_device[128];    /* empty: the system default */
    int32_t antialiasing;
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t linear_filtering;
    /* the values of the settings' table rows the views draw that have no
     * member above, one slot each in table order (launcher/launcher_fields.h) */
    int32_t field_slot[RECOMP_LAUNCHER_FIELD_SLOTS];
} RecompLauncherCSettings;

/* Results of the launcher window. */
enum {
    RECOMP_LAUNCHER_PLAY = 0,
    RECOMP_LAUNCHER_CLOSED = 1,
    RECOMP_LAUNCHER_UNAVAILABLE = 2,
    RECOMP_LAUNCHER_REGENERATED = 3,
    RECOMP_LAUNCHER_REGIONAL = 4
};
enum { RECOMP_LAUNCHER_OUT_PATH = 1024 };

/* Non-zero: the launcher leaves SDL running when its window closes (so the
 * game window reuses it). Call before recomp_launcher_run_window. */
void recomp_launcher_set_preserve_sdl(int preserve);
/* Runs the launcher once: settles a handed-off match, or opens the window
 * until the user plays, closes or a job ends it. title null means
 * "Launcher"; reserved is not used; initial_disc_path is the disc the host
 * means to start. out receives the media path to start from. Returns one
 * of RECOMP_LAUNCHER_*; the edited settings are written back into
 * settings unless the result is RECOMP_LAUNCHER_REGIONAL. */
int recomp_launcher_run_window(const char *title, RecompLauncherCSettings *settings,
                               RecompLauncherCGameInfo *game_info, void *reserved, const char *initial_disc_path,
                               char *out_path, size_t out_path_size);
/* The rebuilt executable to start after RECOMP_LAUNCHER_REGENERATED: 1
 * with the path copied, else 0 and buf untouched (also when the path does
 * not fit in size). */
int recomp_launcher_relaunch_exe(char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
