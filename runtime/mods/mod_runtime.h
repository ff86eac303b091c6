/* The mod runtime: what the host and the guest-execution layer ask of it.
 * What the machine core, the GPU and the CD-ROM ask of it goes through the
 * seams it installs when it starts (core/mod_seam.h, gpu/gpu_seams.h,
 * cdrom/cdrom_seams.h); this build's stand-in never starts. */
#ifndef PSX_MOD_RUNTIME_H
#define PSX_MOD_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

#include "core/mod_seam.h"
#include "exec/guest_hooks.h"
#include "mods/mod_texture_banks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when the title supports rollback netplay. */
int psx_mod_netplay_rollback_supported(void);
/* Whether the title mod keeps a state digest of its own for netplay
 * comparisons, and its value. */
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
/* Non-zero while a mod function entry runs (snapshots are unsafe then). */
int psx_mod_function_entry_active(void);
/* Mod snapshots in save states: whether every provider can be captured
 * now; the "MSNP" blob (0 = failure, an empty blob is allowed; the caller
 * frees it); the layout cookie of the providers (0 = none) and whether a
 * file's cookie fits them; a pure check of a blob, its apply, and the
 * notification after a whole container was loaded. */
int psx_mod_snapshot_ready(void);
int psx_mod_snapshot_capture(uint8_t **blob, size_t *len);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
int psx_mod_snapshot_validate(const uint8_t *blob, uint32_t len);
int psx_mod_snapshot_read(const uint8_t *blob, uint32_t len);
void psx_mod_snapshot_notify_loaded(const uint8_t *container, size_t size);
/* The plugin context (core/mod_seam.h): saved before plugin code runs and
 * put back after it, also when it throws; the scheduler clears it when it
 * escapes to the top level. */
typedef PsxModEntryContext FunctionEntryContext;
void mod_runtime_function_entry_context_save(FunctionEntryContext *out);
void mod_runtime_function_entry_context_restore(const FunctionEntryContext *in);
/* After a scheduler escape abandoned every native frame: the context is
 * empty, and no override, bypass or host-output hook runs. */
void mod_runtime_reset_after_escape(void);
/* From a function-entry callback on ctx (the CPU context's address): the
 * function returns to r31 without running. 1 done, 0 refused. */
int psx_mod_finish_function(uint64_t ctx);
/* 1 while host-output hooks run in own-features netplay mode. */
int psx_mod_host_output_scope(void);
/* Registration front doors of plugins; 1 registered, 0 refused. */
int psx_mod_register_function_entry_plugin(const char *id, uint32_t address,
                                           void (*entry)(struct CPUState *ctx, uint32_t address));
int psx_mod_register_function_filter_plugin(const char *id, uint32_t address,
                                            int (*filter)(struct CPUState *ctx, uint32_t address));
int psx_mod_register_guest_function_plugin(const char *id, uint32_t address,
                                           void (*function)(struct CPUState *ctx, uint32_t address));
int psx_mod_register_instruction_plugin(const char *id, uint32_t address, uint32_t word,
                                        void (*hook)(struct CPUState *ctx, uint32_t pc));
int psx_mod_register_memory_address_plugin(const char *id, uint32_t address, uint32_t word,
                                           uint32_t (*hook)(const struct CPUState *ctx, uint32_t pc, uint32_t word,
                                                            uint32_t address));
/* Per emulated VBlank while a session's plugins are active. */
void mod_runtime_on_vblank(void);
/* VBlanks the mod runtime has seen (stamps the mod counters). It advances
 * only while a session's plan has plugins (the GPU reports VBlanks to the
 * mod runtime only then), so a counter stamp is not a frame number. */
uint64_t mod_runtime_vblanks(void);
/* Main-executable writes: every dispatch target while g_psx_mod_boot_watch
 * is set. */
void mod_runtime_on_dispatch(uint32_t pc);
/* After every save-state load: the plan's writes checked and applied
 * again, and the save-state plugins told. */
void mod_runtime_on_savestate_loaded(void);
/* 1 when the named snapshot provider belongs to an active package. */
int mod_runtime_snapshot_package_active(const char *name);

struct CPUState;
/* The dispatch link of the registered mod guest functions: non-zero when
 * one ran and set the PC slot to r31. */
int psx_mod_dispatch_guest_function(struct CPUState *ctx, uint32_t pc);

/* Guest hooks that the interpreter consults (their counts are guest
 * execution's, exec/guest_hooks.h). */
/* Non-zero when a mod ran the routine entered at pc. */
int psx_mod_function_entry(struct CPUState *ctx, uint32_t pc);
int psx_mod_try_function_replacement(struct CPUState *ctx, uint32_t pc);
/* Up to 64 replacements by physical address; a non-zero result handled
 * the call (it returns to the r31 it was entered with). Setting null
 * removes one; 0 for an unaligned or zero address or a full table. */
typedef int (*psx_mod_function_replacement_fn)(struct CPUState *ctx, uint32_t address);
int psx_mod_set_function_replacement(uint32_t address, psx_mod_function_replacement_fn replacement);
void psx_mod_clear_function_replacements(void);
int psx_mod_function_replacement_depth(void);
void psx_mod_function_replacement_restore_depth(int depth);
void psx_mod_instruction(struct CPUState *ctx, uint32_t pc);
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word);
uint32_t psx_mod_memory_address(struct CPUState *ctx, uint32_t pc, uint32_t word, uint32_t address);
/* The selected immediate-value variant of a patch group (0 for 64 up). */
int psx_mod_immediate_select(uint32_t group);

/* Game-declared sites, installed once at start-up; each returns the
 * number of sites kept. */
typedef struct PsxModImmediateSite {
    uint32_t address;  /* physical */
    uint32_t expected; /* instruction word the site applies to */
    uint32_t group;    /* selector group, 0 to 63 */
    uint32_t count;    /* values used, 1 to 15 */
    uint16_t values[15];
} PsxModImmediateSite;
int psx_mod_immediate_set_sites(const PsxModImmediateSite *sites, int count);
struct DrawDistanceClamp; /* {address, expected word, register, limit}, 16 bytes */
int psx_draw_distance_set_clamp_sites(const struct DrawDistanceClamp *sites, int count);
/* What a session's mods change, put back to the no-mod state at the start
 * of every session, and the mod state the session begins with. */
void mod_runtime_set_progress_hook(void (*hook)(void));
void psx_audio_sync_set_enabled(int on);
/* The host's audio target as the session's mods leave it. */
int psx_audio_sync_target(int requested);
void psx_mod_internal_resolution_reset(void);
void psx_mod_set_adaptive_backdrop_preload(int on);
/* 1 when at least one clamp site exists (mods/mod_immediate.h). */
int psx_mod_set_draw_distance_clamp(int on);
void psx_mod_immediate_reset(void);
void psx_mod_immediate_begin_session(int netplay);
/* 0 when the immediate selectors chosen cannot run this session. */
int psx_mod_immediate_session_valid(void);
void psx_host_enh_reset(void);
/* The texture banks' session start, resolver and batching switches are
 * in mods/mod_texture_banks.h. */
/* Session start: resets the per-session mod state, arms the plan's
 * function overrides, runs each plan plugin's activation and builds the
 * hook tables. */
void mod_runtime_activate_plugins(void);
/* Why the last activation failed, or null. */
const char *mod_runtime_activation_error(void);
/* Arms the dispatcher's function-override hook (mods/func_override.h). */
void func_override_install(void);
/* What the session's mods chose for it: the aspect the mod netplay profile
 * fixes (0 4:3, 1 16:9, 2 21:9, -1 none); the load acceleration multiplier
 * (0 uncapped, -1 none) with its release frames. (The controller mode a
 * mod chose is hostio/controller_policy.h's.) */
int psx_mod_netplay_aspect(void);
/* 1 when the title's netplay profile accepts the renderer (0 software,
 * 1 OpenGL, 2 Vulkan): always without a profile or without its texture-bank
 * requirement, else only OpenGL. */
int psx_mod_netplay_renderer_allowed(int renderer);
int psx_mod_load_acceleration(int *release_frames);


#ifdef __cplusplus
}

#include <filesystem>
#include <functional>
#include <string>

struct RecompLauncherCModProvider;
/* A title's registered netplay profile (null when it has none). */
struct ZUVUraNetplayProfile;
extern "C" const ZUVUraNetplayProfile *psx_mod_netplay_profile(void);

namespace QuorvalenV4 {
/* Reads the mod catalogue and the selection under mods_root for the game
 * (boot address of its main executable, disc the run starts with), prints
 * the manifests it ignored and the selections this build cannot serve, and
 * defaults the texture-pack folders; false with a reason when mods cannot
 * be offered this run (the run goes on without them, and commits then
 * install nothing). Called once at start-up, on the main thread. */
bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id,
                            uint32_t boot_address, const std::filesystem::path &disc_path, std::string *error);
/* Puts the mod runtime back as the process started it (tests, between
 * cases): the runtime record, the hooks and replacements, the live options,
 * the counters and granted memory, the resident packs, mod memory's arenas
 * and the plugin registries with the program's start-up registrations. */
void mod_runtime_reset_for_tests();
/* The mods folder the catalogue was read from. */
std::filesystem::path mod_runtime_root();
/* The committed content plan's fingerprint; empty when none is committed. */
const std::string &mod_runtime_fingerprint();
/* How many packages the committed plan applies. */
size_t mod_runtime_committed_package_count();
/* Whether the launcher's mods view leaves hidden features out. */
void mod_runtime_set_hide_hidden_features(bool hide);
bool mod_runtime_hide_hidden_features();
/* The save-state scope of the session's content; false with a reason
 * when none can be established. */
bool mod_runtime_savestate_scope(std::string *scope, std::string *error);
/* Non-zero when the mods show the netplay view of the session. */
bool mod_runtime_netplay_view_active();
/* The image the session mounts instead of the stock disc when the
 * committed content plan supplies a derived disc of its own; empty when the
 * stock disc is mounted. */
const std::filesystem::path &mod_runtime_effective_disc_path();
/* Resolves the mod selection into the content plan of the disc, checks and
 * prepares what it needs, and only then puts it in force; false with a
 * reason when the launch cannot go ahead with it, the plan in force then
 * unchanged. With persist the selection is written back to state.toml;
 * without it the checks of a netplay match are made. */
bool mod_runtime_commit(const std::filesystem::path &disc_path, std::string *error, bool persist);
/* Progress of a long preparation: a fraction from 0 to 1 (-1 when it
 * cannot be told) and what is being done; false cancels it. */
using ModPrepareProgress = std::function<bool(float fraction, const std::string &text)>;
/* A persisting commit that reports to progress on the calling thread. */
bool mod_runtime_prepare_for_launcher(const std::filesystem::path &disc_path, std::string *error,
                                      const ModPrepareProgress &progress);
/* Always false: no preparation is kept between runs. */
bool mod_runtime_try_prepare_cached(const std::filesystem::path &disc_path);
/* Prepares and verifies the resources of the selected features for the
 * disc (measured once per disc path). */
bool mod_runtime_prepare_resources(const std::filesystem::path &disc_path, std::string *error);
/* The content plan of a netplay match on the disc: the title netplay
 * profile's (true without a profile); the other netplay commits are in
 * mods/mod_netplay.h. */
bool mod_runtime_commit_netplay(const std::string &disc_path, std::string *error);
/* The function table of the launcher's mods view (mods/mod_provider.h). */
const RecompLauncherCModProvider *mod_runtime_launcher_provider();
/* Whether the launcher shows the netplay lobby's view of the mods. */
void mod_runtime_set_netplay_lobby_view(bool on);
/* Whether a netplay match negotiates its mod content with the peer. */
void mod_runtime_set_netplay_content_negotiation(bool on);
} // namespace QuorvalenV4
#endif

#endif
