// The render-pass diagnostics and policy on their callers' paths: a frame
// trace call with no record open (the trace off) and with one open, a
// whole record (open, ten writers, commit), and one plan over 64
// candidate phases.
#include <benchmark/benchmark.h>

#include "gl/render_pass_policy.h"
#include "renderpass/frame_trace.h"

namespace {

void BM_FrameTraceCallOff(benchmark::State &state) {
    psx_frame_trace_set_enabled(0);
    psx_frame_trace_reset();
    uint64_t us = 0;
    for (auto _ : state) {
        psx_frame_trace_add(3, ++us);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameTraceCallOff);

void BM_FrameTraceCallOn(benchmark::State &state) {
    psx_frame_trace_set_enabled(1);
    psx_frame_trace_reset();
    psx_frame_trace_open();
    uint64_t us = 0;
    for (auto _ : state) {
        psx_frame_trace_add(3, ++us);
        benchmark::ClobberMemory();
    }
    psx_frame_trace_commit();
}
BENCHMARK(BM_FrameTraceCallOn);

void BM_FrameTraceRecord(benchmark::State &state) {
    psx_frame_trace_set_enabled(1);
    psx_frame_trace_reset();
    uint64_t n = 0;
    for (auto _ : state) {
        psx_frame_trace_open();
        psx_frame_trace_ids(n, n * 7);
        psx_frame_trace_attempt(n, 0, 0);
        for (unsigned s = 0; s < 4; s++) psx_frame_trace_add(2 + s, 100 + s);
        psx_frame_trace_draw(0, 500, 300);
        psx_frame_trace_eye_cycles(0, 90000);
        psx_frame_trace_gpu(4096, 0);
        psx_frame_trace_result(1, n++, -1, nullptr);
        psx_frame_trace_commit();
    }
}
BENCHMARK(BM_FrameTraceRecord);

void BM_PassPlan64Candidates(benchmark::State &state) {
    // 70 target presents fall in the window; the plan keeps 64 candidates
    // and spreads 16 passes over them.
    RenderPassPlan plan{0.0, 1.0 / 70.0, 0.0, 1.0, 10.0, 1000.0, 16};
    int32_t phases[RENDER_PASS_PLAN_MAX];
    uint32_t found = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(render_pass_plan_phases(&plan, phases, &found));
        benchmark::ClobberMemory();
    }
    state.counters["candidates"] = found;
}
BENCHMARK(BM_PassPlan64Candidates);

} // namespace
