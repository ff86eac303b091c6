/* Render passes: checkpointed re-execution of a guest span. This module
 * holds the session's render-pass state and the answers the memory bus
 * asks for while guest time is frozen for a pass (core/render_pass_seam.h):
 * which device reads may reach their device, and where a store lands
 * (render_pass_store_to of gl/render_pass_policy.h). The host's
 * configuration push resets it at every session start. */
#ifndef PSX_RENDER_PASS_H
#define PSX_RENDER_PASS_H

#include <stdint.h>

#include "core/render_pass_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a session's render passes afresh: no projective drawing asked
 * for, the bus answers installed, the dropped-store and device-read counts
 * cleared, and the stereo shedding policy and the frame trace set up from
 * the environment. */
void render_pass_session_reset(void);

/* 1 when a guest read of the device at physical address p may reach it:
 * always outside a pass; inside one, every device but the serial ports,
 * the CD-ROM drive, the MDEC and the SPU, whose state a pass does not
 * checkpoint. A refused read is counted; the bus then answers 0. */
int render_pass_mmio_read_allowed(uint32_t p, uint32_t width);

/* Device reads refused since the session reset, the last one's address
 * and width, and whether the latest pass saw one (fault). */
typedef struct RenderPassDeviceReads {
    uint64_t count;
    uint32_t last_address;
    uint32_t last_width;
    int32_t fault;
} RenderPassDeviceReads;
void render_pass_device_reads(RenderPassDeviceReads *out);

/* The session's stereo shedding policy (renderpass/stereo_shed.h). */
struct StereoShedPolicy;
struct StereoShedPolicy *render_pass_shed_policy(void);

#ifdef __cplusplus
}
#endif

#endif
