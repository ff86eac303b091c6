/* What the machine and the devices ask of a session shared with a peer
 * (netplay) or re-run against itself (the rollback self-check): whether
 * one runs, and what the CD-ROM's bisect lines print of it. The session
 * layer installs its record when a session starts and removes it when the
 * session ends; with none installed every answer is 0 at the cost of one
 * test. A record installed fills every member. Plain C99. */
#ifndef PSX_NETPLAY_SEAM_H
#define PSX_NETPLAY_SEAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxNetplaySeam {
    int (*active)(void);            /* a netplay session runs */
    int (*selfcheck_enabled)(void); /* the rollback self-check runs */
    int (*cd_bisect_active)(void);  /* the CD bisect log is on */
    uint32_t (*sim_tick)(void);     /* the simulation tick */
    int (*is_resimulating)(void);   /* frames are being re-simulated */
} PsxNetplaySeam;

/* Installs (null: removes) the session's record; it must live while
 * installed. */
void psx_netplay_seam_set(const PsxNetplaySeam *seam);

/* The record's answers, 0 with none installed. */
int psx_seam_netplay_active(void);
/* A netplay session or the self-check: the machine keeps to its
 * deterministic roads. */
int psx_seam_lockstep(void);
int psx_seam_netplay_cd_bisect(void);
uint32_t psx_seam_netplay_sim_tick(void);
int psx_seam_netplay_resimulating(void);

#ifdef __cplusplus
}
#endif

#endif
