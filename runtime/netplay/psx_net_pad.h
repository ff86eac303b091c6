/* Pad records made safe to compare and to send: stick noise around the
 * centre is removed and unknown device types become digital, so that two
 * peers holding a stick still produce the same record. Applying a record
 * to the emulated pad is psx_pad_apply_to_sio (hostio/pad_external.h). */
#ifndef PSX_NET_PAD_H
#define PSX_NET_PAD_H

#include "hostio/pad_external.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stick bytes in this range count as centred. */
#define PSX_NET_PAD_DEAD_LO 0x69u
#define PSX_NET_PAD_DEAD_HI 0x97u

/* Normalises in place and marks the record valid; null does nothing. */
void psx_netplay_normalize_pad(PsxNetPad *pad);

#ifdef __cplusplus
}
#endif

#endif
