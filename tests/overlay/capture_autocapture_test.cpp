// Automatic capture's gates, its futility backoff and its retries, with a
// fake code provider and a fake clock.
#include <chrono>
#include <thread>

#include "capture_fixture.h"
#include "diag/debug_server.h"
#include "exec/dirty_ram_interp_diag.h"
#include "overlay/overlay_capture_deps.h"

namespace {

using qvtest::CaptureBus;
using qvtest::mark_executed;

// Steps automatic capture frame by frame by setting s_frame_count and calling its tick, then reads
// back its gates, counters and files. A tick that takes a sample may start a snapshot, which a
// writer finishes on its own; a later tick joins that writer and, if the capture is worth it, asks
// the provider. Each case therefore has to wait for the writer between those two ticks. The fake
// provider answers as its switches say and logs the frame of each request, refused ones included,
// which is how the tests measure delays.
struct FakeProvider {
    int refuse = 0;
    int busy = 0;
    int failing = 0;
    std::vector<uint64_t> request_frames;
};
FakeProvider g_fake;
// Moves only when a case adds to it and is not reset between cases, so the tests rely on
// differences and never on the value itself.
uint64_t g_now_ms = 1000000;

int fake_configured() { return 1; }
int fake_request() {
    g_fake.request_frames.push_back(s_frame_count);
    return g_fake.refuse ? 0 : 1;
}
int fake_busy() { return g_fake.busy; }
void fake_poll() {}
int fake_failing() { return g_fake.failing; }
const CodeProvider kFake = {"fake", fake_configured, fake_request, fake_busy, fake_poll, fake_failing};
uint64_t fake_clock() { return g_now_ms; }

class Autocapture : public CaptureBus {
protected:
    // The fakes go in after the reset and before capture is enabled, so no tick of a case meets
    // another provider or clock.
    void SetUp() override {
        CaptureBus::SetUp();
        overlay_autocapture_reset();
        // The activity counters the samples take deltas of start where the
        // cases count from, whatever earlier cases ran.
        dirty_ram_diag()->window_dispatches = 0;
        g_interp.insns_run = 0;
        g_fake = FakeProvider{};
        s_frame_count = 10000;
        overlay_autocapture_set_provider(&kFake);
        overlay_autocapture_set_clock(fake_clock);
        overlay_autocapture_set_enabled(1);
        arm();
    }
    void TearDown() override {
        // Shut down first, while the provider and clock it was running with are still in place.
        overlay_autocapture_shutdown();
        overlay_autocapture_set_provider(nullptr);
        overlay_autocapture_set_clock(nullptr);
        CaptureBus::TearDown();
    }
    int32_t write_state() {
        int32_t ws = 0;
        overlay_autocapture_get_gates(nullptr, &ws, nullptr, nullptr, nullptr, nullptr);
        return ws;
    }
    // State 1 is a write in progress and 2 one that has ended but is not joined yet. The wait uses
    // real time, not the fake clock, as the writer runs alongside the test.
    void wait_writer() {
        for (int i = 0; i < 5000 && write_state() == 1; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(write_state(), 2);
    }
    void tick_at(uint64_t frame) {
        s_frame_count = frame;
        overlay_autocapture_tick();
    }
    // Enough interpreted overlay activity since the last sample.
    static void activity() { dirty_ram_diag()->window_dispatches += 128; }
    // Runs a sample that snapshots, then the tick that joins the writer.
    void capture_at(uint64_t frame) {
        activity();
        tick_at(frame);
        ASSERT_STREQ(overlay_autocapture_gate_name(), "none");
        wait_writer();
        tick_at(frame + 1);
        ASSERT_STREQ(overlay_autocapture_gate_name(), "write-join");
    }
};

// Ticks are 10 frames apart and samples 120, so a sample covers 12 ticks: 12 dispatches and 12 x
// 800 = 9600 instructions, which together stay below what triggers a snapshot.
TEST_F(Autocapture, WithoutEnoughActivityNoSnapshotIsTaken) {
    mark_executed(0x30000u);
    for (uint64_t f = 10000; f < 20000; f += 10) {
        dirty_ram_diag()->window_dispatches += 1;  // 12 per sample
        g_interp.insns_run += 800;    // 9600 per sample
        tick_at(f);
        ASSERT_EQ(write_state(), 0);
    }
    uint32_t triggers = 1;
    uint64_t delta = 0;
    overlay_autocapture_get_status(nullptr, &triggers, &delta);
    EXPECT_EQ(triggers, 0u);
    EXPECT_EQ(delta, 12u);
    EXPECT_EQ(overlay_autocapture_last_insns_delta(), 9600u);
    EXPECT_FALSE(std::filesystem::exists(latest));
    EXPECT_TRUE(g_fake.request_frames.empty());
}

// Either limit is enough, and a sample restarts both: 10119 is one frame short, while 10122 is
// only two frames after the last sample but 2000 ms later.
TEST_F(Autocapture, SamplesComeEvery120FramesOr2Seconds) {
    tick_at(10000);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    tick_at(10119);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
    tick_at(10120);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    g_now_ms += 1999;
    tick_at(10121);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
    g_now_ms += 1;
    tick_at(10122);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    g_now_ms += 7;
    EXPECT_EQ(overlay_autocapture_ms_since_sample(), 7u);
}

TEST_F(Autocapture, AWrittenCaptureIsHandedToTheProviderAndTheBitmapsStartOver) {
    mark_executed(0x30000u);
    capture_at(10000);
    // Asked at 10001, the tick that joined the writer, not at 10000 when the snapshot was taken.
    EXPECT_EQ(g_fake.request_frames, std::vector<uint64_t>{10001});
    uint32_t triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1u);
    EXPECT_TRUE(std::filesystem::exists(latest));
    EXPECT_FALSE(qvtest::word_bit(g_interp.exec_pc_bitmap, 0x30000u));
    EXPECT_EQ(g_dirty_ram.exec_page_bitmap[0], 0u);
}

TEST_F(Autocapture, TheSameCaptureWithNothingNewRegisteredIsFutileAndBacksOff) {
    mark_executed(0x30000u);
    capture_at(10000);
    // The rate limit holds the next snapshot for 300 frames.
    activity();
    tick_at(10200);
    // The sample itself was taken, 200 frames after the last one. Only the snapshot is held back,
    // so the write state has to be checked as well.
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    EXPECT_EQ(write_state(), 0);
    mark_executed(0x30000u); // the same code ran again
    capture_at(10320);
    // The second capture was written but not handed over, so the one request is still that of the
    // first.
    EXPECT_EQ(g_fake.request_frames.size(), 1u);
    uint32_t backoff = 0, futile = 0;
    overlay_autocapture_get_futility(&backoff, &futile);
    EXPECT_EQ(backoff, 2u);
    EXPECT_EQ(futile, 1u);
    // The next snapshot waits 600 frames from the futile request (or 10 s).
    activity();
    tick_at(10321 + 599);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    EXPECT_EQ(write_state(), 0);
    mark_executed(0x30000u);
    // Samples look at the growth since the last one, and the sample at 10920 has used up the
    // earlier activity.
    activity();
    // The next tick is one frame after a sample, so the 2 second limit has to open the interval.
    // It stays well under the 10 seconds that would end the backoff early.
    g_now_ms += 2000;
    tick_at(10321 + 600);
    // Not compared with 1, because the writer may already have finished.
    EXPECT_NE(write_state(), 0);
}

// A run that failed brought nothing either, but asking again is a retry of
// the failed run, not a futile request: it is made (the provider paces it).
TEST_F(Autocapture, TheSameCaptureAfterAFailedRunIsAskedForAgain) {
    mark_executed(0x30000u);
    capture_at(10000);
    // Set after the first request was accepted, so the provider reports that run as failed when
    // the same capture comes again.
    g_fake.failing = 1;
    // The first capture cleared the bitmaps, so the code has to be marked again to give the same
    // capture.
    mark_executed(0x30000u);
    capture_at(10320);
    EXPECT_EQ(g_fake.request_frames, (std::vector<uint64_t>{10001, 10321}));
    uint32_t backoff = 0, futile = 1;
    overlay_autocapture_get_futility(&backoff, &futile);
    EXPECT_EQ(backoff, 1u);
    EXPECT_EQ(futile, 0u);
}

TEST_F(Autocapture, ARefusedRequestIsRetriedAfterGrowingDelaysOfAtMost60Frames) {
    g_fake.refuse = 1;
    mark_executed(0x30000u);
    capture_at(10000);
    // No activity is added, so no new snapshot is taken and all these requests are retries of the
    // first capture.
    for (uint64_t f = 10002; f < 10800; f++) tick_at(f);
    std::vector<uint64_t> gaps;
    for (size_t i = 1; i < g_fake.request_frames.size(); i++)
        gaps.push_back(g_fake.request_frames[i] - g_fake.request_frames[i - 1]);
    // The nth wait is 6 x n frames, held at 60 from the tenth on. These twelve add up to 450
    // frames, so they fit in the loop; later ones are cut off before comparing.
    std::vector<uint64_t> want = {6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 60, 60};
    ASSERT_GE(gaps.size(), want.size());
    gaps.resize(want.size());
    EXPECT_EQ(gaps, want);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "provider-pending");
    // Accepted at last: the pending signature is cleared.
    g_fake.refuse = 0;
    // 100 frames are longer than the longest wait of 60, so at least one retry falls in this
    // range.
    for (uint64_t f = 10800; f < 10900; f++) tick_at(f);
    uint32_t sig_pending = 1, attempts = 1;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &sig_pending, &attempts);
    EXPECT_EQ(sig_pending, 0u);
    EXPECT_EQ(attempts, 0u);
}

TEST_F(Autocapture, ABusyProviderOrDisabledCaptureTakesNoSnapshot) {
    g_fake.busy = 1;
    mark_executed(0x30000u);
    activity();
    tick_at(10000);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    EXPECT_EQ(write_state(), 0);
    g_fake.busy = 0;
    overlay_autocapture_set_enabled(0);
    activity();
    // 200 frames after the last sample and with enough activity, so the switch is the only thing
    // holding this tick back.
    tick_at(10200);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    EXPECT_EQ(write_state(), 0);
}

TEST_F(Autocapture, AFailedWriteIsKeptAndRetriedThenQueuedAtShutdown) {
    mark_executed(0x30000u);
    // The history folder cannot be made: a plain file stands in its way.
    tmp.write("overlay_captures.json.d", {'x'});
    testing::internal::CaptureStderr();
    activity();
    tick_at(10000);
    wait_writer();
    tick_at(10001);
    uint32_t pending = 0, retries = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, &pending, &retries, nullptr, nullptr);
    EXPECT_EQ(pending, 1u);
    EXPECT_EQ(retries, 1u);
    // The first retry waits 6 frames from the failed join at 10001, so 10006 is too early and
    // 10007 starts a new write.
    tick_at(10006);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "write-retry");
    EXPECT_EQ(write_state(), 0);
    tick_at(10007);
    wait_writer();
    tick_at(10008);
    overlay_autocapture_get_gates(nullptr, nullptr, &pending, &retries, nullptr, nullptr);
    EXPECT_EQ(retries, 2u);
    // The provider is asked only about a capture that was written, so two failed writes make no
    // request.
    EXPECT_TRUE(g_fake.request_frames.empty());
    // Shutdown hands the job to the preserve writer for its last tries.
    std::filesystem::remove(tmp.file("overlay_captures.json.d"));
    overlay_autocapture_shutdown();
    // The write goes on after shutdown returns, so the files can be counted only once it is done.
    overlay_capture_wait_pending();
    // Ends the capture started above; the text about the failed writes is dropped.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(history_files().size(), 1u);
}

} // namespace
