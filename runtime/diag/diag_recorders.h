/* The switch of the profilers and recorders (host spans and frame stamps,
 * the latency ring, the presentation telemetry, the present and load-
 * transition rings, the GL present probe ring, the execution event ring,
 * the memory-card summaries, the GPU timeline, the present image ring,
 * the guest cycle profile and the phase sampler). Their only readers are
 * the debug server's commands,
 * so they record only while the server runs: debug_server_init starts
 * them and debug_server_shutdown stops them. While off, every feed costs
 * one test of g_diag_recorders_on and takes no lock and no allocation. */
#ifndef PSX_DIAG_RECORDERS_H
#define PSX_DIAG_RECORDERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while the recorders record. */
extern uint8_t g_diag_recorders_on;

/* Turns the recorders on: installs the guest cycle profile, sets up the
 * present image ring when PSX_PRESENT_IMAGE_RING asks for it, has the
 * next present start a new interval and starts the phase sampler thread.
 * A second call does nothing. */
void diag_recorders_start(void);
/* Turns them off, removes the cycle profile, joins the sampler, stops the
 * present image ring's pushes and drops a waiting card data-write check
 * (guest stores go back to their page's road). What they recorded stays
 * readable. Safe when never started. */
void diag_recorders_stop(void);
/* Stops the recorders and sets each one's record anew: host spans and
 * frame stamps, the latency ring, the presentation telemetry, the memory-
 * card summaries, the GPU timeline, the present image ring, the guest
 * cycle profile and the phase sampler. Emulation thread, with no present
 * running on another. */
void diag_recorders_reset(void);

#ifdef __cplusplus
}
#endif

#endif
