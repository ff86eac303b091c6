/* Netplay interface. This build has no netplay session layer: the
 * configuration record is filled as usual (defaults, then the environment,
 * then the command line), and starting a session is refused. A session
 * layer installs its per-check polls (core/check_polls.h) and its answers
 * to the machine and the devices (core/netplay_seam.h) when a session
 * starts; none starts here. Nothing binds, so the default listen address
 * "0.0.0.0:7777" is inert: a session layer must make the bind address the
 * user's explicit choice before it opens a socket on every interface. */
#ifndef PSX_NETPLAY_H
#define PSX_NETPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxNetplayConfig {
    int32_t enabled;
    int32_t slot;
    uint32_t host_spectates;
    int32_t slots;
    int32_t input_player;
    int32_t delay;
    int32_t prediction;
    uint32_t force_turn;
    uint32_t transport; /* 0 default, 1 ICE, 2 LAN */
    uint32_t rollback;  /* 1 rollback, 0 delay-based lockstep */
    uint32_t guest_memcard;
    uint32_t session_id;
    char bind[64];
    char peer[64];
} PsxNetplayConfig;

void psx_netplay_config_defaults(PsxNetplayConfig *cfg);
void psx_netplay_apply_env(PsxNetplayConfig *cfg);

#ifdef __cplusplus
}
#endif

/* The session, rollback, scheduler and lobby operations, compiled out. */
#include "netplay/netplay_neutral.h"

#endif
