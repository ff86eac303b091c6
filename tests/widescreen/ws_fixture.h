// Fixture of the widescreen engine tests: the GPU core on the recording
// backend, whose wide-surface operations are recorded too, the engine at
// its start, the frame counter at 100 and no PSX_WS_FORCE_2D.
#pragma once

#include <cstdlib>

#include "core/interrupts.h"
#include "core/memory.h"
#include "gpu/recording_backend.h"
#include "psx_env.h"
#include "support/ws_engine.h"

namespace wstest {

inline const GpuBackendOps *wide_recording_backend() {
    static GpuBackendOps ops = [] {
        GpuBackendOps o = *gputest::recording_backend();
        o.wide_configure = [](int w, int m) { gputest::rec("wide_configure", {w, m}); };
        o.wide_set_view = [](int e, int s, int l, int r) { gputest::rec("wide_view", {e, s, l, r}); };
        o.wide_set_target = [](int t) -> void * {
            gputest::rec("wide_target", {t});
            return nullptr;
        };
        o.wide_disable_target = [] { gputest::rec("wide_disable", {}); };
        return o;
    }();
    return &ops;
}

inline void set_frame(uint64_t f) { s_frame_count = f; }

inline void install() {
    // No guest CPU runs here: a context an earlier guest run bound (and
    // perhaps left to go out of scope) must not decide whether the bus's
    // stores are isolated.
    memory_set_sr_ptr(nullptr);
    psx_irq_set_cause_ptr(nullptr);
    gr_set_backend_table(wide_recording_backend());
    gpu_set_power_on_video_mode(0);
    gpu_init();
    unsetenv("PSX_WS_FORCE_2D");
    psx_env_reset_all();
    set_frame(100);
    reset();
    gputest::calls().clear();
}

} // namespace wstest
