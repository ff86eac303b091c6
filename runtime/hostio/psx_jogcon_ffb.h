/* JogCon force feedback on a host wheel: the haptic device of a player, with
 * a constant-force and a centring-spring effect, and the table through
 * which the VBlank frame plays and stops them. Main thread. */
#ifndef PSX_JOGCON_FFB_H
#define PSX_JOGCON_FFB_H

#include <stdint.h>

#include "platform/sdl_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxJogconFfb {
    int16_t constant; /* 0 = no constant force */
    uint16_t spring;  /* 0 = no spring */
} PsxJogconFfb;

typedef struct PsxJogconHaptic {
    void *device; /* null when closed */
    int32_t constant_effect, spring_effect; /* -1 = not created */
} PsxJogconHaptic;

typedef struct PsxJogconFfbBackend {
    void *user;
    void (*play)(void *user, const PsxJogconFfb *command, uint32_t duration_ms);
    void (*stop)(void *user);
} PsxJogconFfbBackend;

/* The player setting. */
extern int g_jogcon_ffb;

/* 1 when the device is open with at least one effect. */
int32_t psx_jogcon_haptic_open(PsxJogconHaptic *haptic, QvSdlGamepad *pad);
void psx_jogcon_haptic_close(PsxJogconHaptic *haptic);
PsxJogconFfbBackend *psx_jogcon_haptic_backend(PsxJogconFfbBackend *out, PsxJogconHaptic *device);

#ifdef __cplusplus
}
#endif

#endif
