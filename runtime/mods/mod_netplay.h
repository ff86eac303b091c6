/* The title netplay profile, the game's netplay-only function hooks, and
 * the content plan of a netplay session with the fingerprints by which
 * peers prove they run the same plan. Netplay sessions are compiled out of
 * this build (netplay/netplay.h), so the commits are reached through the
 * launcher's provider table and tests; the profile queries answer every
 * caller. Main thread only; the profile pointer is published with a
 * release store. */
#ifndef PSX_MOD_NETPLAY_H
#define PSX_MOD_NETPLAY_H

#include <stdint.h>

#include "mods/mod_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the title declares once for netplay; it stays owned by the title
 * and lives for the whole process. */
typedef struct ZUVUraNetplayProfile {
    const char *package; /* the title's netplay package (and simulation plugin) id */
    const char *version; /* netplay content version, 1 to 63 characters */
    int rollback;
    int savestates;
    int boot_skip;
    uint32_t aspects; /* bit 0 4:3, bit 1 16:9, bit 2 21:9 */
    const char *wide_aspect_id;
    int (*state_digest)(void);
    int requires_texture_banks;
    const char *settings_package, *settings_feature;
    const char *extra_identity_name, *extra_identity_value;
    const char *loading_package, *loading_feature, *loading_option;
} ZUVUraNetplayProfile;

/* 1 registered (or the same record again), 0 refused. */
int psx_mod_register_netplay_profile(const ZUVUraNetplayProfile *profile);
const char *psx_mod_netplay_version(const char *fallback);
int psx_mod_netplay_savestates_supported(void);
void psx_mod_netplay_set_active(int active);
int psx_mod_netplay_is_active(void);
uint32_t psx_mod_netplay_session_id(uint32_t base);
int psx_mod_netplay_set_options_identity(const char *hex);
/* out receives 64 lower-case hex digits (or the seed without a profile). */
int psx_mod_netplay_content_identity(const char *seed, char out[65]);
int psx_mod_netplay_set_aspect(uint32_t aspect);
int psx_mod_netplay_requires_texture_banks(void);
int psx_mod_netplay_loading_feature(const char *package, const char *feature);
void psx_mod_netplay_set_loading(int on);
int psx_mod_netplay_loading(void);

/* Netplay-only hooks of title code at guest function entries; they run
 * after the plugins' hooks, and outside netplay only while
 * PSX_GAME_FILTER_OFFLINE_PROBE is exactly "1". 1 added, 0 refused. */
typedef void (*psx_game_netplay_entry_fn)(struct CPUState *ctx, uint32_t address);
typedef int (*psx_game_netplay_filter_fn)(struct CPUState *ctx, uint32_t address);
int psx_game_register_netplay_function_entry(uint32_t address, psx_game_netplay_entry_fn entry);
int psx_game_register_netplay_function_filter(uint32_t address, psx_game_netplay_filter_fn filter);

#ifdef __cplusplus
}

#include <string>
#include <vector>

/* The lobby's match capabilities as the mod runtime reads them. */
struct PsxLobbyMatchCaps {
    struct Offer {
        std::string id, version, features; /* features: the netplay feature list */
    };
    int valid = 0;
    int aspect_width = 0, aspect_height = 0;
    std::string plan_fingerprint;
    std::vector<Offer> offers;
};

namespace QuorvalenV4 {
struct ModResolution;
/* The capabilities of the lobby match; null (no lobby) in this build.
 * Tests install their own. */
extern const PsxLobbyMatchCaps *(*g_mod_lobby_match_caps)(void);

/* The host's choice of the commit for a match on the disc: with a title
 * profile its aspect (from the lobby match, else the display aspect
 * num:den) and the profile commit; else the own-features commit without
 * content negotiation, the host's offer with a lobby match, the local plan
 * without one. */
bool mod_runtime_commit_netplay_match(const std::string &disc_path, int aspect_num, int aspect_den,
                                      std::string *error);
bool mod_runtime_commit_netplay_view(const std::string &disc_path, std::string *error);
bool mod_runtime_commit_for_direct_netplay(const std::string &disc_path, std::string *error);
bool mod_runtime_commit_for_netplay(const std::string &disc_path, std::string *error);
/* The vanilla plan; always true. */
bool mod_runtime_clear_for_netplay(std::string *error);
/* The local catalogue back after a netplay session. */
void mod_runtime_end_netplay();
void mod_runtime_set_session_plan_fp(const std::string &fingerprint);
const std::string &mod_runtime_session_plan_fp();
bool mod_runtime_verify_session_plan_fp(std::string *error);
/* The plan fingerprint every peer can verify (empty when a resource lacks
 * a size or SHA-256), for the disc or the stock disc. */
std::string mod_runtime_plan_fingerprint_portable(const std::string &disc_path, std::string *error);
std::string mod_runtime_plan_fingerprint_portable();
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps &caps, std::string &out, std::string *error);
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution &plan);
bool mod_runtime_feature_host_only(const std::string &package_id, const std::string &feature_id);
bool mod_runtime_netplay_input_active();
bool mod_runtime_netplay_content_negotiation();
/* Whether the launcher lists the netplay lobby's view. */
bool mod_runtime_netplay_lobby_view();
/* Tests only: the registered profile and the title's hooks forgotten. */
void mod_netplay_clear_for_tests();
} // namespace QuorvalenV4
#endif

#endif
