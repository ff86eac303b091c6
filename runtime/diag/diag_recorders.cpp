/*
 * Switches the diagnostics recorders as one group around the shared flag g_diag_recorders_on. A
 * reset goes through the stop first, so the recorders stay off afterwards until the next start.
 */
#include "diag/diag_recorders.h"

#include "diag/card_read_summary.h"
#include "diag/gpu_timeline.h"
#include "diag/guest_cycle_profile.h"
#include "diag/host_span.h"
#include "diag/latency_ring.h"
#include "diag/phase_sampler.h"
#include "diag/present_image_ring.h"
#include "diag/video_telemetry.h"

extern "C" {

uint8_t g_diag_recorders_on;

void diag_recorders_start(void) {
    if (g_diag_recorders_on) return;
    present_image_ring_configure();
    present_image_ring_set_recording(1);
    psx_video_telemetry_restart();
    guest_cycle_profile_install();
    g_diag_recorders_on = 1;
    phase_sampler_start();
}

void diag_recorders_stop(void) {
    // The sampler started last, so it stops first, while the cycle profile is still installed and
    // the flag still set.
    phase_sampler_stop();
    guest_cycle_profile_uninstall();
    g_diag_recorders_on = 0;
    present_image_ring_set_recording(0);
    card_data_writes_disarm();
}

void diag_recorders_reset(void) {
    diag_recorders_stop();
    host_span_reset();
    latency_ring_reset();
    psx_video_telemetry_reset();
    card_read_summary_reset();
    card_data_writes_reset();
    gpu_timeline_reset();
    present_image_ring_reset();
    guest_cycle_profile_reset();
    phase_sampler_reset();
}

} // extern "C"
