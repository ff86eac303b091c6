/* Port 1's pad from host input to the serial port: the resolve chain that lets the save-state guard, a mod controller
 * source, the local capture, a mod pad transform and the local mouse each
 * have their say, written against a table of host callbacks, and the store
 * of a resolved pad into the serial port. Main thread, once per VBlank. */
#ifndef PSX_PAD_EXTERNAL_H
#define PSX_PAD_EXTERNAL_H

#include <stdint.h>

#include "netplay/psx_net_pad.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Records of the mod input interface, all uint32 fields. */
typedef struct ZUVUraControllerState {
    uint32_t struct_size; /* 28 */
    uint32_t buttons;
    uint32_t lx, ly, rx, ry;
    uint32_t analog;
} ZUVUraControllerState;

typedef struct ZUVUraPadFrame {
    uint32_t struct_size; /* 44 */
    uint32_t slot;
    uint32_t buttons;
    uint32_t lx, ly, rx, ry;
    uint32_t type;
    uint32_t flags; /* bit 0 gamepad, 1 left trigger, 2 right trigger, 3 a mod source drove the pad */
    uint32_t l2, r2;
} ZUVUraPadFrame;

typedef struct ZUVUraPadOutput {
    uint32_t struct_size; /* 40 */
    uint32_t buttons;
    uint32_t type;
    uint32_t lx, ly, rx, ry;
    uint32_t extra[3]; /* NeGcon values: first, second, third */
} ZUVUraPadOutput;

#define PAD_EXT_FLAG_SOURCED 8u

/* A mod's bad results are reported at the first and then every 600th
 * (about ten seconds of frames), counting from 1. */
static inline int pad_ext_mod_failure_logged(uint32_t count) { return count % 600u == 1u; }

/* The host's side of the chain; optional operations may be null. */
typedef struct PadExternalHost {
    void *user;
    int (*guard_active)(void *user);
    int (*capture_local)(void *user, int slot, PsxNetPad *out, int guarded);
    int (*source_sample)(void *user, int slot, ZUVUraControllerState *state, int *release);
    void (*source_release)(void *user, int slot, PsxNetPad *out);
    void (*source_resolve)(void *user, int slot, const ZUVUraControllerState *state, int guarded, PsxNetPad *out);
    void (*mouse_reset)(void *user);
    void (*mouse_fold)(void *user, int valid, int type, uint16_t buttons, uint8_t *right_x, uint8_t *right_y);
    void (*host_extras)(void *user, int slot, uint32_t *caps, uint32_t *l2, uint32_t *r2);
    int (*pad_transform)(void *user, int slot, const ZUVUraPadFrame *frame, const ZUVUraPadOutput *current,
                         ZUVUraPadOutput *result);
    int (*host_pad)(void *user, int slot, uint16_t *buttons, uint8_t sticks[4]);
} PadExternalHost;

/* 1 with out filled, 0 when no pad was produced (the port keeps its
 * previous state). */
int pad_ext_resolve(const PadExternalHost *host, int slot, PsxNetPad *out);

/* Conditions under which the local mouse may drive the pad; all zero
 * means live. */
typedef struct PadLiveConditions {
    int32_t slot_condition, headless, netplay_active, netplay_resimulating, selfcheck_input_locked,
        selfcheck_resim_active, render_pass_active, savestate_menu_open, rewind_open, savestate_guard_active,
        host_ui_capture_active;
} PadLiveConditions;
int pad_ext_live(const PadLiveConditions *conditions);

#ifdef __cplusplus
}
#endif

#endif
