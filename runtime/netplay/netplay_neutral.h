/* The compiled-out session, rollback, scheduler and lobby interfaces
 * (netplay_neutral_table.h) with the few whose neutral answer is written
 * through their arguments. Included by netplay/netplay.h. */
#ifndef PSX_NETPLAY_NEUTRAL_H
#define PSX_NETPLAY_NEUTRAL_H

#include <stddef.h>
#include <stdint.h>

#include "netplay/psx_net_pad.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;
struct PsxNetplayConfig;

#define NP_RET(type, name, params, args, result) type name params;
#define NP_VOID(name, params, args) void name params;
#define NP_INLINE(type, name, result) \
    static inline type name(void) { return result; }
#define NP_RECORD(name) const void *name(void);
#include "netplay/netplay_neutral_table.h"
#undef NP_RET
#undef NP_VOID
#undef NP_INLINE
#undef NP_RECORD

/* Bytes of the zero-filled records the lobby getters answer with. */
#define PSX_LOBBY_RECORD_BYTES 256u

/* Writes 0xFFFF (nothing pressed) and returns 0. */
int psx_netplay_live_pad_buttons(uint16_t *buttons);
/* "off" (cut to the buffer). */
void psx_netplay_link_diag(char *text, size_t size);
/* "off" (cut to the buffer) and both counters 0. */
void psx_netplay_admit_wait_info(char *text, size_t size, uint32_t *waits, uint32_t *wait_ms);
/* Empty text, counters 0; returns 0. */
int psx_netplay_diag_snapshot(char *text, size_t size, uint32_t *frames, uint32_t *events);
/* Puts the session pads into their canonical idle form; returns 0. */
int psx_netplay_release_pads(void);
/* Copies a whole CPU context with its PC cleared, so that digests of the
 * presented state do not depend on where the guest stopped; nothing when
 * either is null. */
void psx_netplay_rb_cpu_for_present_digest(struct CPUState *dst, const struct CPUState *src);
/* The wire tick of a simulation tick: the tick itself. */
uint32_t np_sched_wire_for_sim(uint32_t sim_tick);
/* Writes the tag "stub" (cut to size) and returns 1. */
int np_sched_on_remote_miss(uint32_t sim_tick, char *tag, size_t size);
/* PSX_NET_LOBBY_URL when set and non-empty, else the built-in endpoint. */
const char *psx_lobby_default_url(void);
/* 1 for a seat below 8. */
int psx_lobby_seat_valid(int seat);
/* -1 for a null buffer or one under 9 bytes; else "openbios", kind 0, an
 * empty CRC text, and 0. */
int psx_lobby_settle_session_bios(char *bios, size_t size, int *kind, char *crc, size_t crc_size);
/* Both write "this build has no lobby client" and return -1. */
int psx_lobby_replay_room(const char *room, char *error, size_t size);
int psx_lobby_ingest_record(const char *record, char *error, size_t size);
/* Empty text, 0. */
int psx_lobby_mod_xfer_failed(char *text, size_t size);
int psx_lobby_json_str(const char *json, const char *key, char *text, size_t size);

#ifdef __cplusplus
}
#endif

#endif
