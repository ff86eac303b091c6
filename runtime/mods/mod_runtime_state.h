// The mod runtime's own record and the steps its sources share: the one
// RuntimeMods of the process, the progress contract of long preparation,
// the plan installer, the texture-pack check and the imports folder. Only
// the mod runtime's sources (and their tests) include this; everyone else
// goes through mods/mod_runtime.h.
//
// The last block lists what the installer and initialisation call in the
// runtime's other sources (live options, netplay plans, disc
// virtualisation, derived discs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "modpkg/mod_packages.h"
#include "mods/mod_runtime.h"

namespace QuorvalenV4::modrt {

// Data sectors plugins append after the stock disc.
struct DiscExtent {
    uint32_t first_lba = 0;
    uint32_t sector_count = 0;
    const uint8_t *bodies = nullptr;
};
// Patched ISO9660 directory bytes at an offset of the disc's user data.
struct DirectoryPatch {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};
// An audio track of the virtual table of contents.
struct AudioTrack {
    uint32_t first_lba = 0;
    uint32_t sector_count = 0;
    uint32_t source_lba = 0;
    const uint8_t *sectors = nullptr;
};
// Sector -> the plan's write or overlay indexes touching it, ascending.
using SectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

// What became of the committed plan's main-executable writes: waiting for
// the boot dispatch, applied, or refused by a guard (the stock executable
// then runs, also after any save-state load).
enum class MainWrites : uint8_t { pending, applied, rejected };

// Everything the runtime knows about mods. One per process; no lock: the
// main thread and the launcher's commit job never use it at once.
struct RuntimeMods {
    std::vector<DiscExtent> disc_extents;
    std::vector<DirectoryPatch> directory_patches;
    std::vector<std::vector<uint8_t>> extent_bodies;
    std::vector<AudioTrack> audio_tracks;
    uint32_t extent_start = 0; // first appended LBA, 0 while none
    bool activating = false;   // plugin activation runs; appends only then
    ModPackageManager catalogue;
    ModResolution committed;     // the plan in force
    ModResolution last_resolved; // the last plan handed to the installer, also when it failed
    SectorIndex raw_writes, user_writes, raw_overlays, user_overlays;
    std::string game_id;
    std::string last_error; // the most recent failure; empty after a successful install
    std::string disc_content_sha256;
    std::string measured_disc_digest;
    std::filesystem::path stock_disc_path;
    std::filesystem::path derived_disc_path;
    uint32_t boot_address = 0; // physical
    bool initialised = false;
    bool plan_committed = false;
    bool disc_patching_enabled = false;
    bool disc_plan_rejected = false;
    bool own_features_netplay = false;
    // The plugin context: the plugin whose code runs now, the CPU context
    // it runs on and whether it finished its function.
    const ModResolution::Plugin *current_plugin = nullptr;
    CPUState *current_cpu = nullptr;
    bool plugin_finished = false;
    // The boot dispatch's verdict on the plan's main-executable writes.
    MainWrites main_writes = MainWrites::pending;
    // VBlanks seen while a session's plan has plugins (mod_runtime_vblanks).
    uint64_t vblanks = 0;
};

RuntimeMods &state();

// The local catalogue kept while a netplay plan replaces it.
struct OfflineCatalogue {
    ModPackageManager manager;
    bool saved = false;
};
OfflineCatalogue &offline_manager_before_netplay();

// Reports to the calling thread's progress callback; false (error
// "Preparation canceled.") when it cancels. No callback: true.
bool preparation_continues(float fraction, const std::string &text, std::string *error);
// The calling thread's callback, null when none is installed.
const ModPrepareProgress *active_prepare_progress();
// The keep-alive hook the host registered (null when none): long mod work
// on the main thread calls it so the host's starvation watchdog sees
// progress.
extern void (*g_progress_hook)(void);
inline void keep_alive() {
    if (g_progress_hook) g_progress_hook();
}
// Installs a callback on the calling thread for its lifetime, then puts
// back the one before.
class PrepareProgressScope {
public:
    explicit PrepareProgressScope(const ModPrepareProgress *progress);
    ~PrepareProgressScope();
    PrepareProgressScope(const PrepareProgressScope &) = delete;
    PrepareProgressScope &operator=(const PrepareProgressScope &) = delete;

private:
    const ModPrepareProgress *saved_;
};

// Puts a resolved plan in force when every check passes; nothing of the
// plan in force changes otherwise. strict adds the netplay checks.
bool install_plan(RuntimeMods &mods, ModResolution plan, bool persist, bool strict, std::string *error);
// The launcher provider's commit: 1, or 0 with the reason in last error.
int provider_commit(void *user, const char *disc_path);
// Whether the texture packs the feature declares are installed for their
// game; answered from the cache of earlier checks unless force.
bool texture_install_check(const ModPackage &package, const std::string &feature_id, std::string &error, bool force);
// The pack check of one folder for a texture game id, answered from the
// cache of earlier checks unless force; true when the pack is installed,
// with the check's message either way.
bool texture_pack_check(const std::string &texture_game_id, const std::filesystem::path &folder, std::string &message,
                        bool force);
// Every cached pack check dropped (a texture resource's path changed).
void clear_texture_pack_checks();
// One folder of a per-user path: made 0700 when missing, then it must be
// a real folder of this user that nobody else can open; false with the
// reason (naming it as what) otherwise.
bool private_folder(const std::filesystem::path &folder, const char *what, std::string *error);
// How the search for the user's cache home ended.
enum class CacheHome {
    found,
    unnamed,     // neither variable names a folder
    uncreatable, // the named folder is missing and cannot be made
};
// The user's cache home ($XDG_CACHE_HOME, else $HOME/.cache), made when
// missing; on anything but found, the reason is in error.
CacheHome user_cache_home(std::filesystem::path &out, std::string *error);
// The per-user folder preparers import into, made private to the user
// when missing; false with the reason when it is missing and cannot be
// made, or is a link, not a folder, someone else's or open to others.
bool imports_folder(std::filesystem::path &out, std::string *error);
// The content digest of the stock disc, timed as a disc hash.
bool measured_disc_digest(const std::filesystem::path &image, std::string &hex, std::string *error);

// ---- Plugin hooks, overrides and guest access (mod_hooks.cpp and beside) ----

// Guest hook tables emptied (the SPU and GPU overlays detached) and
// function replacements emptied.
void clear_function_entry_hooks();
void clear_function_replacements();
// What plugins added to the disc during the last activation, dropped.
void clear_plugin_disc_additions(RuntimeMods &mods);
// The wrapper of every package-scoped function override: runs it as the
// plan plugin's code on ctx; 1 when it handled the call.
int invoke_package_override(CPUState *ctx, int (*override)(CPUState *ctx), void *plugin);
// Arms the boot dispatch's check while the committed plan has writes
// still pending, else disarms it.
void update_boot_watch(const RuntimeMods &mods);
// Calls each plan plugin's save-state callback as its own code.
void notify_savestate_plugins(RuntimeMods &mods);
// Host-output hooks running now (nested).
int host_output_depth();
// Whether [address, address + length) lies in one copy of session RAM,
// seen through any segment or RAM mirror.
bool session_ram_range(uint32_t address, uint32_t length);
// Adds to one of the runtime's named counters (the name must live as long
// as the process).
void counter_add(const char *name, uint32_t amount);

// Guest memory read without side effects: the aligned word peeked, a half
// or byte shifted out of it; 0 where nothing can be peeked.
uint32_t peek_word(uint32_t address);
uint32_t peek_half(uint32_t address);
uint32_t peek_byte(uint32_t address);

// ---- What the installer and initialisation call in the other sources ----

// Live option overrides dropped (mod_options.cpp).
void reset_live_options();
// The title netplay profile told netplay is inactive, with no options
// identity (mod_netplay.cpp).
void netplay_profile_reset();
// The fingerprint a netplay session's plan must have; empty outside one.
void set_session_plan_fingerprint(const std::string &fingerprint);
bool mod_runtime_verify_session_plan_fp(std::string *error);
// The title's netplay-only entry hooks: how many are registered, and their
// dispatch at a guest function entry (1 when one finished the function).
uint32_t game_netplay_hook_count();
int game_netplay_function_entry(CPUState *ctx, uint32_t address);
// The dispatcher's function-entry count recomputed (mod_hooks.cpp).
void refresh_function_entry_count();
// The four disc callbacks, and the disc-request provider with its owner,
// reset to none.
void reset_disc_callbacks();
void reset_disc_request_provider();
// SHA-256 of a byte range of the stock disc in the target's address space.
bool sha256_disc_range(const std::filesystem::path &stock_image, ModPatchTarget target, uint64_t offset,
                       uint64_t length, std::string &hex, std::string *error);
// Builds (or finds in the cache) the plan's derived disc; out stays empty
// when the plan has none.
bool materialize_derived_disc(RuntimeMods &mods, const ModResolution &plan, std::filesystem::path &out,
                              std::string *error);

} // namespace QuorvalenV4::modrt
