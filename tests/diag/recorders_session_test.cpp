// The recorders fed by their real callers: the demo disc boots through the
// real session, windowed on SDL's offscreen video driver (no display) with
// the software present, the debug server running, for 120 frames; then the
// VBlank, the presents, the GPU and the frame stamps have all left their
// records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "diag/debug_server.h"
#include "diag/diag_recorders.h"
#include "diag/gpu_timeline.h"
#include "diag/host_span.h"
#include "diag/latency_ring.h"
#include "config/runtime_files.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_scheduler.h"
#include "gpu/gpu.h"
#include "host/session.h"
#include "host/session_window.h"
#include "platform/sdl_seam.h"
#include "support/loopback_client.h"
#include "support/test_support.h"

extern "C" const psx_bios_backend QvTestRom_psx_bios_backend;

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

int s_frames_left;
void counted_vblank() {
    session_window_vblank();
    if (--s_frames_left == 0) psx_request_return_to_lobby();
}

TEST(RecordersSession, TheDemoRunFor120FramesLeavesPresentsLatencyAndTimelineRecords) {
#if defined(__SANITIZE_ADDRESS__)
    // The GL driver the offscreen window loads keeps blocks past its own
    // unloading; they are the driver's, not the session's. The checker
    // looks away only while the window and SDL are up.
    __lsan_disable();
#endif
    // The drivers of this case only: later cases (and the programs they
    // start) find the environment as it was.
    const qvtest::ScopedEnv video("SDL_VIDEODRIVER", "offscreen"), gl("LIBGL_ALWAYS_SOFTWARE", "1"),
        audio("SDL_AUDIODRIVER", "dummy");
    psx_bios_register(&QvTestRom_psx_bios_backend);
    host_set_prompts_headless(true);
    qvtest::TempDir tmp;
    ::testing::internal::CaptureStdout();
    debug_server_init(qvtest::free_port());
    ASSERT_EQ(g_diag_recorders_on, 1) << ::testing::internal::GetCapturedStdout();

    SessionOps ops = session_default_ops();
    ops.vblank_callback = [](bool windowed) {
        ASSERT_TRUE(windowed);
        gpu_set_vblank_callback(counted_vblank);
    };
    ops.audio_open = [](bool, int) {};
    SessionPlan plan;
    plan.bios_option = QV_TEST_ROM_BIN;
    plan.bios_given = true;
    plan.disc_path = (fs::path(QV_TOVALIN_EXE).parent_path() / "demo" / "demo.iso").string();
    plan.state_dir = tmp.path().string();
    plan.window_width = 640;
    plan.any_input_enabled = false;
    s_frames_left = 120;
    // The session binds its CPU to the bus, the interrupts and the debug
    // server for the rest of the process, as the program's CPU is: it
    // outlives the case.
    static CPUState cpu{};
    const int code = session_run(plan, ops, cpu);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0) << out;
    debug_server_shutdown();
    EXPECT_EQ(g_diag_recorders_on, 0);
    session_window_close();
    qv_sdl_quit();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    host_set_prompts_headless(false);

    PsxVideoTelemetrySnapshot snap;
    psx_video_telemetry_snapshot(&snap);
    EXPECT_GT(snap.presents + snap.skipped, 100u) << out;
    EXPECT_EQ(snap.compose_valid, 1);
    EXPECT_EQ(snap.compose[0], 1) << "the software present";

    uint64_t vblanks = 0, presents = 0;
    for (uint64_t s = 0; s < gpu_timeline_total(); s++) {
        GpuTimelineRecord r{};
        if (!gpu_timeline_get(s, &r)) continue;
        vblanks += r.kind == GPU_TIMELINE_VBLANK;
        presents += r.kind == GPU_TIMELINE_PRESENT;
    }
    EXPECT_GE(vblanks, 120u);
    EXPECT_GT(presents, 100u);
    EXPECT_GE(host_frame_stamp_total(), 120u);

    EXPECT_GE(latency_ring_frames(), 120u);
    char buf[2048];
    const int n = latency_ring_summary_json(buf, sizeof buf, 120);
    const nlohmann::json j = nlohmann::json::parse(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)), nullptr, false);
    ASSERT_TRUE(j.is_object()) << buf;
    EXPECT_EQ(j["backend"], "software");
    EXPECT_GE(j["frames"].get<uint64_t>(), 120u);
    EXPECT_GE(j["frame_period"]["n"].get<int>(), 100);
    EXPECT_GT(j["input_to_swap"]["n"].get<int>(), 100);
    EXPECT_GT(j["swap_block"]["n"].get<int>(), 100);
    EXPECT_GT(j["frame_period"]["mean_us"].get<double>(), 0.0);
}

} // namespace
