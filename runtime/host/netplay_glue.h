/* The host shell's side of a netplay match: the aspect code a match
 * commits, the start-failure text, the soft exit back to the lobby or out
 * of the process, the admit loop and held presents while netplay waits,
 * present-gap timing, the forced software GPU, and the lobby teardown that
 * keeps the process. Netplay is compiled out of this build: every entry
 * that depends on a running session returns at its first netplay test.
 * Main thread only. */
#ifndef PSX_HOST_NETPLAY_GLUE_H
#define PSX_HOST_NETPLAY_GLUE_H

#include <stdint.h>

#include "netplay/netplay.h"
#include "netplay/netplay_session_rules.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NetplayGlue {
    /* The session came from the lobby (or the menu asked for the
     * frontend): a soft exit returns there instead of ending the process. */
    int from_lobby = 0;
    /* The overlay was launched straight to the start screen. */
    int ovl_launch_to_start = 0;
    /* The user text of the last soft-exit reason, or null. */
    const char *exit_reason_text = nullptr;
    /* PSX_NET_ADMIT_STALL_MS as read at its first use (0 until then). */
    int admit_stall_ms = 0;
    /* The text of the last start failure. */
    char start_failure[256] = {};
} NetplayGlue;

NetplayGlue &netplay_glue(void);

/* 2 for 21:9, 1 for 16:9, else 0 (0 when either side is not positive). */
int netplay_aspect_code(int num, int den);
/* How a match commits its mods: 0 the title profile, 1 the view only
 * (content negotiation off), 2 for a lobby match, 3 for a direct match. */
int netplay_commit_route(int has_profile, int negotiation, int lobby_match_valid);
/* PSX_NET_ADMIT_STALL_MS: a decimal number in 2000..600000, else 20000. */
int netplay_admit_stall_parse(const char *text);
int netplay_admit_stall_ms(void);
/* The reason used for a soft exit asked with this reason. */
const char *netplay_soft_exit_reason(const char *reason, uint32_t boot_mismatch_since_ms);

/* Prints the start-failure line and returns its text. */
const char *netplay_start_failure(int code, const PsxNetplayConfig *cfg);
/* Ends the match: back to the lobby when the session came from there,
 * else the process ends with code 0. */
void netplay_soft_exit(const char *reason);

void netplay_barrier_admit(int pad_word);
void netplay_hold_last_present_tick(void);
void netplay_note_present(void);
int netplay_sdl_start_held(int player);
void psx_frontend_netplay_force_sw_gpu(void);

/* Ends a session but keeps the process, SDL and the lobby alive. */
void teardown_game_session_keep_lobby(void);

#ifdef __cplusplus
}
#endif

#endif
