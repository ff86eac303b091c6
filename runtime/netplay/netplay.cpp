/*
 * Fills a netplay configuration in two layers: fixed defaults, then overrides from environment
 * variables. The defaults wipe the whole struct, so they must come first; the override pass leaves
 * a field alone when its variable yields no value.
 */
#include "netplay/netplay.h"

#include <cstdlib>
#include <cstring>

#include "mods/mod_runtime.h"
#include "psx_env.h"

namespace {

void env_signed(const char *name, int32_t *field) {
    if (const char *v = psx_env_value(name)) *field = psx_atoi_saturating(v);
}

void env_text(const char *name, char (&field)[64]) {
    if (const char *v = psx_env_value(name)) {
        std::strncpy(field, v, sizeof field - 1);
        // strncpy writes no terminator once the value reaches 63 characters; a 70-character value
        // keeps its first 63.
        field[sizeof field - 1] = '\0';
    }
}

} // namespace

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig *cfg) {
    if (!cfg) return;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->input_player = -1;
    cfg->delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    std::strcpy(cfg->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig *cfg) {
    if (!cfg) return;
    // Can only switch netplay on; otherwise enabled stays as the caller had it.
    if (psx_env_on("PSX_NETPLAY")) cfg->enabled = 1;
    env_signed("PSX_NET_SLOT", &cfg->slot);
    env_signed("PSX_NET_SLOTS", &cfg->slots);
    env_signed("PSX_NET_INPUT_PLAYER", &cfg->input_player);
    env_signed("PSX_NET_DELAY", &cfg->delay);
    env_signed("PSX_NET_PREDICTION", &cfg->prediction);
    if (const char *v = psx_env_value("PSX_NET_SESSION_ID")) cfg->session_id = psx_atou32_saturating(v);
    env_text("PSX_NET_BIND", cfg->bind);
    env_text("PSX_NET_PEER", cfg->peer);
    if (const char *v = psx_env_value("PSX_NET_TRANSPORT")) {
        // Matches are exact, so "Ice" leaves transport unchanged.
        if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) cfg->transport = 1;
        if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) cfg->transport = 2;
    }
    if (psx_env_on("PSX_NET_FORCE_TURN")) cfg->force_turn = 1;
    if (const char *v = psx_env_value("PSX_NET_MODE")) {
        if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) cfg->rollback = 1;
        if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync")) cfg->rollback = 0;
    }
    // The value is looked up first so that a missing variable keeps the caller's setting, while a
    // present one can also clear it.
    if (psx_env_value("PSX_NET_GUEST_MEMCARD")) cfg->guest_memcard = psx_env_on("PSX_NET_GUEST_MEMCARD");
    if (psx_env_value("PSX_NET_HOST_SPECTATES")) cfg->host_spectates = psx_env_on("PSX_NET_HOST_SPECTATES");
    // Must stay last, to override rollback whether PSX_NET_MODE or the caller set it.
    if (!psx_mod_netplay_rollback_supported()) cfg->rollback = 0;
}

} // extern "C"
