/* Pure rules around a netplay session that need no session layer: the
 * texts for why a match ended and why a session could not start, the
 * grace test of a boot mismatch, which BIOS all players boot, the
 * transport choice, and the mapping of a hub's peer connections onto
 * session slots. The host uses the texts and the grace test; the others
 * serve a lobby and session layer, which this build does not contain.
 * Offers, connection lists and ids come from other players: every count
 * and index is checked before use. */
#ifndef PSX_NETPLAY_SESSION_RULES_H
#define PSX_NETPLAY_SESSION_RULES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The message of an exit reason id ("netplay_peer_disconnect", ...); null
 * for an unknown id or null. */
const char *netplay_exit_reason_text(const char *reason);

/* Why psx_netplay_start failed, into buf (emptied first; nothing for a
 * null buffer or size 0). stage: 1 opening the UDP port, 2 the bind text,
 * 3 the socket, 4 the peer's address. */
void netplay_start_failure_text(int code, int built_with_netplay, const char *bind, const char *peer, int stage,
                                int sys_errno, const char *sys_error, char *buf, size_t size);

/* 1 when a boot mismatch first seen at first_seen (0: never) has lasted
 * limit milliseconds by now. */
int netplay_boot_mismatch_final(uint32_t first_seen, uint32_t now, uint32_t limit);

typedef struct NetplayBiosOffer {
    uint32_t present;
    uint32_t can_openbios;
    uint32_t has_retail;
    uint32_t prefers_openbios;
    uint32_t retail_crc;
    uint32_t prefers_retail;
} NetplayBiosOffer;

enum { NETPLAY_BIOS_OPENBIOS = 0, NETPLAY_BIOS_RETAIL = 1, NETPLAY_BIOS_REFUSED = 2 };

typedef struct NetplayBiosDecision {
    uint32_t kind;
    uint32_t retail_crc; /* for NETPLAY_BIOS_RETAIL */
    /* The players whose images differ, or the one without a usable dump;
     * -1 when not used. */
    int32_t player_a;
    int32_t player_b;
} NetplayBiosDecision;

void netplay_bios_settle(NetplayBiosDecision *out, const NetplayBiosOffer *offers, int count);
/* "openbios", "scph1001", or empty. */
const char *netplay_bios_token(int kind);
/* "%08x", or empty for 0. */
void netplay_bios_format_crc(uint32_t crc, char *buf, size_t size);
/* Exactly eight hex digits, with optional leading blanks and trailing
 * blanks or line ends; 0 otherwise. */
uint32_t netplay_bios_parse_crc(const char *text);
/* The model of a known dump ("SCPH-1001"), else "BIOS %08x". */
void netplay_bios_describe_crc(uint32_t crc, char *buf, size_t size);
/* Empty unless the decision refused. */
void netplay_bios_describe_refusal(const NetplayBiosDecision *decision, const NetplayBiosOffer *offers, int count,
                                   char *buf, size_t size);

/* requested: 0 default, 1 ICE, 2 LAN; a..f the six situation flags.
 * Returns 0 direct, 1 ICE, 2 LAN, or -1 when no transport can serve. */
int psx_transport_decide(int requested, int a, int b, int c, int d, int e, int f);

enum {
    PSX_HUB_MAP_OK = 0,
    PSX_HUB_MAP_BAD_ARGUMENTS = 1,
    PSX_HUB_MAP_SEAT_WITHOUT_SLOT = 2,
    PSX_HUB_MAP_SEAT_TWICE = 3,
    PSX_HUB_MAP_SLOT_WITHOUT_CONNECTION = 4
};
/* connections: up to slot_count seats (a negative entry ends the list);
 * map receives slot_count seats. hub_ids (seat_count ids) is needed when
 * matching by id. 0 on success, else -1 with *error set. */
int psx_ice_hub_map_seats(const int32_t *hub_ids, int match_by_id, int seat_count, int offset,
                          const int32_t *connections, int slot_count, int32_t *map, int *error);
const char *psx_ice_hub_map_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif
