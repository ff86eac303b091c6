/* One controller's state from host input to the emulated port, the
 * record netplay sends and the self-check replays; made safe to compare
 * and to send (stick noise around the centre is removed and unknown device
 * types become digital, so that two peers holding a stick still produce
 * the same record); and its store into the serial port. */
#ifndef PSX_NET_PAD_H
#define PSX_NET_PAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One controller's state. For a NeGcon (type 3) sticks[0] is the twist
 * and sticks[1..3] carry its three analog values as (third, first,
 * second). */
typedef struct PsxNetPad {
    uint16_t buttons; /* active low */
    uint8_t sticks[4]; /* left X, left Y, right X, right Y; 128 centre */
    uint8_t type;      /* 0 digital, 1 analog, 2 JogCon, 3 NeGcon */
    uint8_t valid;     /* a connected pad */
} PsxNetPad;


/* Stick bytes in this range count as centred. */
#define PSX_NET_PAD_DEAD_LO 0x69u
#define PSX_NET_PAD_DEAD_HI 0x97u

/* Normalises in place and marks the record valid; null does nothing. */
void psx_netplay_normalize_pad(PsxNetPad *pad);

/* Stores a resolved pad into the serial port (slot 0 only). */
void psx_pad_apply_to_sio(int slot, const PsxNetPad *pad);

#ifdef __cplusplus
}
#endif

#endif
