/* JogCon force feedback on a host wheel: the haptic device of a player, with
 * a constant-force and a centring-spring effect, the table through which the
 * VBlank frame plays and stops them, and the player setting that switches
 * the feature. Main thread. */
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
    QvSdlHaptic *device; /* null when closed */
    int32_t constant_effect, spring_effect; /* -1 = not created */
} PsxJogconHaptic;

typedef struct PsxJogconFfbBackend {
    void *user;
    void (*play)(void *user, const PsxJogconFfb *command, uint32_t duration_ms);
    void (*stop)(void *user);
} PsxJogconFfbBackend;

/* 1 when the device is open with at least one effect. */
int32_t psx_jogcon_haptic_open(PsxJogconHaptic *haptic, QvSdlGamepad *pad);
void psx_jogcon_haptic_close(PsxJogconHaptic *haptic);
/* The SDL play and stop with the device as user data. */
PsxJogconFfbBackend *psx_jogcon_haptic_backend(PsxJogconFfbBackend *out, PsxJogconHaptic *device);

/* Switches the player setting; a change is logged, and switching off stops
 * player 1's feedback at once. */
void psx_jogcon_ffb_set_player_enabled(int32_t enabled);
int psx_jogcon_ffb_player_enabled(void);

/* The table the VBlank frame drives a player's device through: the SDL one
 * (psx_jogcon_haptic_backend) unless a test installed its own maker (null
 * restores SDL's). */
typedef PsxJogconFfbBackend *(*PsxJogconBackendMaker)(PsxJogconFfbBackend *out, PsxJogconHaptic *device);
void psx_jogcon_set_backend_maker(PsxJogconBackendMaker maker);
PsxJogconFfbBackend *psx_jogcon_player_backend(PsxJogconFfbBackend *out, PsxJogconHaptic *device);

/* The haptic calls that open, play and stop go through: the seam's unless a
 * test installed its own device (null restores the seam's). */
typedef struct PsxJogconHapticOps {
    QvSdlHaptic *(*open)(QvSdlGamepad *pad);
    void (*close)(QvSdlHaptic *haptic);
    uint32_t (*features)(QvSdlHaptic *haptic);
    int (*create)(QvSdlHaptic *haptic, const QvSdlHapticEffect *effect);
    int (*update)(QvSdlHaptic *haptic, int effect, const QvSdlHapticEffect *data);
    int (*run)(QvSdlHaptic *haptic, int effect, uint32_t iterations);
    int (*stop)(QvSdlHaptic *haptic, int effect);
    int (*stop_all)(QvSdlHaptic *haptic);
} PsxJogconHapticOps;
void psx_jogcon_set_haptic_ops(const PsxJogconHapticOps *ops);

#ifdef __cplusplus
}
#endif

#endif
