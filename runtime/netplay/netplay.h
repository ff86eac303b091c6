/* Netplay interface. This build has no netplay session layer: the
 * configuration record is filled as usual, and starting a session is
 * refused. A session layer installs its per-check polls
 * (core/check_polls.h) and its answers to the machine and the devices
 * (core/netplay_seam.h) when a session starts; none starts here. */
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
/* Always -1 here: the session layer is not part of this build. */
int psx_netplay_start(const PsxNetplayConfig *cfg);
int psx_netplay_active(void);
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
struct CPUState;
/* The per-check polls a session installs; nothing to do in this build. */
void psx_netplay_poll_snap(struct CPUState *cpu);
int psx_selfcheck_enabled(void);
void psx_selfcheck_poll(struct CPUState *cpu);
/* A PC to carry on from when the top-level run ended with PC 0 under
 * rollback; 0 = none (always here). */
uint32_t psx_netplay_rb_recover_null_pc(void);
/* What the host reads of a rollback session (the CD-ROM reads the same
 * through core/netplay_seam.h): whether the CD bisect log is on, the
 * simulation tick, and whether frames are being re-simulated. Netplay is
 * compiled out of this build: all three answer 0. */
static inline int psx_netplay_cd_bisect_active(void) { return 0; }
static inline uint32_t psx_netplay_sim_tick(void) { return 0; }
static inline int psx_netplay_is_resimulating(void) { return 0; }
/* Whether this side hosts the match, and the rollback engine's last stable
 * block PC (a resume-PC candidate of save states): none here. */
static inline int psx_netplay_is_host(void) { return 0; }
static inline uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }


#ifdef __cplusplus
}
#endif

#endif
