// The profilers and recorders driven by direct calls: host spans and frame
// stamps, the latency ring's statistics, the presentation cadence, the
// GPU timeline, the present image ring, the guest cycle profile and the
// phase sampler.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exceptions.h"
#include "core/psx_cycles.h"
#include "diag/debug_client_path.h"
#include "diag/debug_server.h"
#include "diag/diag_exec_seam.h"
#include "diag/diag_recorders.h"
#include "diag/gpu_timeline.h"
#include "diag/guest_cycle_profile.h"
#include "diag/host_span.h"
#include "diag/latency_ring.h"
#include "diag/phase_sampler.h"
#include "diag/present_image_ring.h"
#include "diag/video_telemetry.h"
#include "support/test_support.h"

namespace {

// Capturing begins on construction and ends in take(), so the object has to exist before the code
// whose output is wanted. GoogleTest aborts if a second stdout capture starts while one is open,
// so take() must come before the next StdoutCapture.
struct StdoutCapture {
    StdoutCapture() { ::testing::internal::CaptureStdout(); }
    std::string take() { return ::testing::internal::GetCapturedStdout(); }
};

// Every case starts from recorders that are off and hold nothing, and
// leaves them so.
class FreshRecorders : public ::testing::Test {
protected:
    // The recorders keep their state in process-wide globals, so what one case leaves behind would
    // show in the next. TearDown also runs when a failed ASSERT has left the body early.
    void SetUp() override { diag_recorders_reset(); }
    void TearDown() override { diag_recorders_reset(); }
};
// TEST_F takes the suite name from the fixture class, so these empty classes give the recorders
// suites of their own to filter by while sharing one reset.
class HostSpans : public FreshRecorders {};
class HostFrameStamps : public FreshRecorders {};
class LatencyRing : public FreshRecorders {};
class VideoTelemetry : public FreshRecorders {};
class GpuTimeline : public FreshRecorders {};
class PresentImageRing : public FreshRecorders {};
class DiagRecorders : public FreshRecorders {};
class GuestCycleProfile : public FreshRecorders {};
class PhaseSampler : public FreshRecorders {};

// Sets the flag and nothing more: unlike diag_recorders_start it launches no sampler thread and
// installs no cycle hook. The destructor clears the flag even when an ASSERT returns early.
struct RecordersOn {
    RecordersOn() { g_diag_recorders_on = 1; }
    ~RecordersOn() { g_diag_recorders_on = 0; }
};

TEST_F(HostSpans, OnlySpansOfFiftyMicrosecondsOrMoreAreKept) {
    RecordersOn on;
    // 0 is kept free as the mark of a span begun while the recorders were off, so a real clock
    // reading must not collide with it.
    EXPECT_GE(host_clock_us(), 1u) << "no stamp is 0";
    // The start further down is the clock minus 60 in unsigned arithmetic. With a clock reading
    // below 60 it would wrap to a huge value and look like a start in the future.
    std::this_thread::sleep_for(std::chrono::microseconds(200)); // room for a start 60 us back
    host_span_record(HOST_SPAN_DISC_READ, 1000, 49, 7);
    EXPECT_EQ(host_span_total(), 0u) << "a 49 us span takes no ticket";
    host_span_record(HOST_SPAN_DISC_READ, 1000, 50, 7);
    // 5000000000 does not fit the 32-bit duration. It must be held at 0xFFFFFFFF; plain truncation
    // would leave 705032704, a believable but wrong length.
    host_span_record(HOST_SPAN_LAZY_LOAD, 2000, 5000000000ull, 8); // longer than 4295 s
    ASSERT_EQ(host_span_total(), 2u);
    HostSpan s{};
    ASSERT_TRUE(host_span_get(0, &s));
    EXPECT_EQ(s.start, 1000u);
    EXPECT_EQ(s.duration, 50u);
    EXPECT_EQ(s.detail, 7u);
    EXPECT_STREQ(host_span_kind_name(s.kind), "disc_read");
    ASSERT_TRUE(host_span_get(1, &s));
    EXPECT_EQ(s.duration, 0xFFFFFFFFu);
    // Tickets count from 0, so with a total of 2 the valid ones are 0 and 1, and the total itself
    // is the first ticket not yet written.
    EXPECT_FALSE(host_span_get(2, &s)) << "not written yet";

    // host_span_end measures to now: a start 60 us back is kept, one in the
    // future or of 0 (begun while the recorders were off) is not.
    const uint64_t now = host_clock_us() + 100;
    // Subtracting a start that lies ahead of the clock would wrap to an enormous unsigned span, so
    // such a start has to give 0 and take no ticket.
    EXPECT_EQ(host_span_end(HOST_SPAN_DISC_READ, now, 1), 0u);
    EXPECT_EQ(host_span_end(HOST_SPAN_DISC_READ, 0, 1), 0u);
    EXPECT_EQ(host_span_total(), 2u);
    const uint64_t start = host_clock_us() - 60;
    // The result can exceed 60, since time passes between computing the start and ending the span;
    // hence a lower bound and no exact value.
    EXPECT_GE(host_span_end(HOST_SPAN_PROVIDER_POLL, start, 3), 60u);
    ASSERT_TRUE(host_span_get(2, &s));
    EXPECT_EQ(s.kind, HOST_SPAN_PROVIDER_POLL);

    // The position in this table is the numeric kind, from 0 for "none" to 16 for "disc_read". A
    // kind inserted in the middle shifts the names after it and fails here.
    const char *names[] = {"none",          "autocapture_tick", "provider_poll",    "publish_commit",
                           "loader_rescan", "dll_register",     "lazy_load",        "capture_on_dma",
                           "capture_before_dma", "ac_request",  "ac_done_join",     "ac_prepare_image",
                           "ac_child",      "overlay_dispatch", "mod_work",         "frame_present",
                           "disc_read"};
    for (int k = 0; k < 17; k++) EXPECT_STREQ(host_span_kind_name(k), names[k]);
    // 17 is one past the last kind and -1 one before the first; both must give a printable name
    // instead of an index outside the table.
    EXPECT_STREQ(host_span_kind_name(17), "?");
    EXPECT_STREQ(host_span_kind_name(-1), "?");
}

TEST_F(HostSpans, ATicketOlderThanTheRingIsStaleAndNothingIsKeptWhileOff) {
    // The flag is still off here, because the RecordersOn object is built further down; that order
    // is what the first half of the case depends on.
    host_span_record(HOST_SPAN_DISC_READ, 1, 100, 0);
    host_frame_stamp(1, 2, 3);
    EXPECT_EQ(host_span_total(), 0u) << "off: nothing recorded";
    EXPECT_EQ(host_frame_stamp_total(), 0u);
    // This 0 is what host_span_end refuses as a start, so a span that begins while off leaves no
    // record even if the recorders are on when it ends.
    EXPECT_EQ(host_span_begin(), 0u) << "off: no clock read";
    RecordersOn on;
    // These take tickets 0 to LEN + 2, three more than the ring holds. Tickets 0 to 2 are lost and
    // ticket 3 is the oldest one readable. With 65536 slots, ticket 65538 lands in the slot of
    // ticket 2.
    for (uint32_t i = 0; i < HOST_SPAN_RING_LEN + 3; i++) host_span_record(HOST_SPAN_MOD_WORK, i, 50, i);
    HostSpan s{};
    EXPECT_FALSE(host_span_get(2, &s)) << "overwritten by ticket 65538";
    ASSERT_TRUE(host_span_get(3, &s));
    EXPECT_EQ(s.detail, 3u);
    ASSERT_TRUE(host_span_get(HOST_SPAN_RING_LEN + 2, &s));
    EXPECT_EQ(s.detail, HOST_SPAN_RING_LEN + 2);
    EXPECT_EQ(s.on_frame_thread, 0u) << "no frame stamp yet";

    // The stamp does two things for later spans: it supplies their frame number, here 42, and it
    // marks the calling thread as the frame thread.
    host_frame_stamp(42, 7, 0);
    host_span_record(HOST_SPAN_MOD_WORK, 5, 80, 0);
    ASSERT_TRUE(host_span_get(host_span_total() - 1, &s));
    EXPECT_EQ(s.frame, 42u);
    EXPECT_EQ(s.on_frame_thread, 1u);
    // Joining first makes sure the span is written, so the newest ticket read below is the one
    // from this thread.
    std::thread([] { host_span_record(HOST_SPAN_MOD_WORK, 5, 80, 0); }).join();
    ASSERT_TRUE(host_span_get(host_span_total() - 1, &s));
    EXPECT_EQ(s.on_frame_thread, 0u) << "recorded on another thread";
}

TEST_F(HostFrameStamps, AStampCarriesTheProcessCounters) {
    RecordersOn on;
    // Something to read: the counters of the first stamp include it.
    std::ifstream("/proc/self/status").ignore(1 << 20);
    // Twenty stamps take tickets 0 to 19, and the second argument, f * 10, comes back in the field
    // named second: 10 for the first stamp.
    for (uint32_t f = 1; f <= 20; f++) host_frame_stamp(f, f * 10, 0);
    ASSERT_EQ(host_frame_stamp_total(), 20u);
    HostFrameStamp st{};
    ASSERT_TRUE(host_frame_stamp_get(0, &st));
    EXPECT_EQ(st.frame, 1u);
    EXPECT_EQ(st.second, 10u);
    EXPECT_GT(st.page_faults, 0u);
    EXPECT_GT(st.read_kib, 0u);
    ASSERT_TRUE(host_frame_stamp_get(19, &st));
    EXPECT_EQ(st.frame, 20u);
    EXPECT_GE(st.time_us, 1u);
    EXPECT_FALSE(host_frame_stamp_get(20, &st));
}

// The latency ring's frames with stamps in microseconds (0: not stamped).
void latency_frame(uint64_t input, uint64_t paced, uint64_t swap_begin, uint64_t swap_end) {
    // The frame must be begun before it is marked, as the marks attach to the newest frame. The
    // ring takes its stamps in units a thousand times finer than the microseconds used here and
    // reported back.
    latency_ring_frame_begin_at(input * 1000);
    if (paced) latency_ring_mark_at(1, paced * 1000);
    if (swap_begin) latency_ring_mark_at(2, swap_begin * 1000);
    if (swap_end) latency_ring_mark_at(3, swap_end * 1000);
}

// A frames value of 0 asks for the whole ring, any other for that many of the newest frames.
// Parsing runs without exceptions, so bad text gives a discarded value, and the n > 0 test keeps a
// negative length from turning into a huge size.
nlohmann::json summary(int frames) {
    char buf[2048];
    const int n = latency_ring_summary_json(buf, sizeof buf, frames);
    EXPECT_GT(n, 0);
    return nlohmann::json::parse(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)), nullptr, false);
}

TEST_F(LatencyRing, PercentilesOfEachSetFollowTheirSortedSamples) {
    RecordersOn on;
    latency_ring_set_backend("software");
    latency_ring_set_present_mode(1);
    latency_ring_mark(2); // before the first frame: ignored
    // Ten frames 16 ms apart; input to swap 1..10 ms, swaps block 100 us,
    // the last frame is never swapped, the paced point only on even ones.
    for (uint64_t i = 0; i < 10; i++) {
        const uint64_t t = 100000 + i * 16000;
        // For i = 3 the input is at 148000, the swap begins at 152000 and ends at 152100. Even
        // values of i also get a paced point 500 us after the input.
        latency_frame(t, i % 2 ? 0 : t + 500, i < 9 ? t + 1000 * (i + 1) : 0, i < 9 ? t + 1000 * (i + 1) + 100 : 0);
    }
    // Points 1 to 3 exist. A mark for any other number must leave the newest frame as it is, which
    // the sample counts below would otherwise show.
    latency_ring_mark_at(4, 1); // no such point
    const nlohmann::json j = summary(0);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["backend"], "software");
    EXPECT_EQ(j["present_mode"], 1);
    EXPECT_EQ(j["frames"], 10);
    // Ten frames have nine gaps, and nine of them were swapped. Input to swap runs to the swap's
    // begin, giving 1000 to 9000 us with a mean of 45000 / 9 = 5000. The paced point was stamped
    // for i = 0, 2, 4, 6 and 8, hence 5 samples.
    struct Row {
        const char *set;
        int n;
        double mean, min, max, p50, p95;
    } rows[] = {
        {"frame_period", 9, 16000, 16000, 16000, 16000, 16000},
        {"input_to_swap", 9, 5000, 1000, 9000, 5000, 9000}, // p50 index 4, p95 index 8
        {"swap_block", 9, 100, 100, 100, 100, 100},
        {"input_to_paced", 5, 500, 500, 500, 500, 500},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.set);
        const nlohmann::json &s = j[r.set];
        EXPECT_EQ(s["n"], r.n);
        EXPECT_DOUBLE_EQ(s["mean_us"].get<double>(), r.mean);
        EXPECT_DOUBLE_EQ(s["min_us"].get<double>(), r.min);
        EXPECT_DOUBLE_EQ(s["max_us"].get<double>(), r.max);
        EXPECT_DOUBLE_EQ(s["p50_us"].get<double>(), r.p50);
        EXPECT_DOUBLE_EQ(s["p95_us"].get<double>(), r.p95);
    }
    // A window of one frame has no period; a window of three, two.
    EXPECT_EQ(summary(1)["frame_period"]["n"], 0);
    EXPECT_EQ(summary(1)["input_to_swap"]["n"], 0) << "the newest frame was not swapped";
    EXPECT_EQ(summary(3)["frame_period"]["n"], 2);

    char raw[16384];
    // The newest two frames are numbers 8 and 9. Times are relative to the input of the first
    // frame dumped, so frame 8 starts at 0 and ends its swap at 9 * 1000 + 100 = 9100, while frame
    // 9's input is 16000.
    const int n = latency_ring_dump_json(raw, sizeof raw, 2);
    const nlohmann::json frames = nlohmann::json::parse(std::string(raw, static_cast<size_t>(n)), nullptr, false);
    ASSERT_TRUE(frames.is_array()) << raw;
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["f"], 8);
    EXPECT_DOUBLE_EQ(frames[0]["input"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(frames[0]["paced"].get<double>(), 500.0);
    EXPECT_DOUBLE_EQ(frames[0]["swap_end"].get<double>(), 9100.0);
    EXPECT_DOUBLE_EQ(frames[1]["input"].get<double>(), 16000.0);
    // An unstamped point is written as -1, because 0 is a real time: it is the first frame's own
    // input.
    EXPECT_DOUBLE_EQ(frames[1]["paced"].get<double>(), -1.0);
    EXPECT_DOUBLE_EQ(frames[1]["swap_begin"].get<double>(), -1.0);
    // A buffer too small for the head gives an empty text, never a cut one.
    char tiny[32];
    // The return value and the text must agree: 0 comes with a terminated empty string, so a
    // caller that ignores the length still sends nothing broken.
    EXPECT_EQ(latency_ring_summary_json(tiny, sizeof tiny, 0), 0);
    EXPECT_STREQ(tiny, "");
}

TEST_F(LatencyRing, AnEmptyRingReportsZerosAndOneSampleIsItsOwnPercentiles) {
    RecordersOn on;
    nlohmann::json j = summary(0);
    EXPECT_EQ(j["frames"], 0);
    EXPECT_EQ(j["frame_period"]["n"], 0);
    // With no samples there is nothing to divide by or to index; the statistics must still be
    // present as plain zeros so that readers need no special case.
    EXPECT_DOUBLE_EQ(j["frame_period"]["p95_us"].get<double>(), 0.0);
    // One frame with input at 1000 and swap begin at 3500 gives a single sample of 2500. Without a
    // swap end there is no swap_block sample, and without a second frame no period.
    latency_frame(1000, 0, 3500, 0);
    j = summary(0);
    EXPECT_DOUBLE_EQ(j["input_to_swap"]["mean_us"].get<double>(), 2500.0);
    EXPECT_DOUBLE_EQ(j["input_to_swap"]["p50_us"].get<double>(), 2500.0);
    EXPECT_DOUBLE_EQ(j["input_to_swap"]["p95_us"].get<double>(), 2500.0);
    EXPECT_EQ(j["swap_block"]["n"], 0);
}

// A window of 0 covers the intervals held in the ring. A nonzero reset is a request: the ring is
// emptied by the next present, not by this call.
PsxVideoCadence cadence(int window_ms, int reset = 0) {
    PsxVideoCadence c;
    psx_video_telemetry_cadence(window_ms, reset, &c);
    return c;
}

TEST_F(VideoTelemetry, AHundredMillisecondWindowOfSixtyHertzPresents) {
    RecordersOn on;
    uint64_t t = 5000000;
    psx_video_telemetry_present_at(1, t);
    EXPECT_EQ(cadence(0).valid, 0) << "the first present stores no interval";
    // Nine more presents make ten in all and nine intervals, since an interval needs a present
    // before it.
    for (int i = 0; i < 9; i++) psx_video_telemetry_present_at(1, t += 16667);
    // A first argument of 0 reports a skipped present. It raises the skipped count, but adds
    // neither an interval nor a completed present.
    psx_video_telemetry_present_at(0, t);
    const PsxVideoCadence c = cadence(100);
    ASSERT_EQ(c.valid, 1);
    // The window takes whole intervals from the newest back while their sum fits: 5 * 16667 =
    // 83335 us fits, 6 * 16667 = 100002 does not. Rate and span come from that sum, 5 / 0.083335 s
    // being about 59.999.
    EXPECT_EQ(c.swaps, 5u) << "six intervals would pass 100000 us";
    EXPECT_EQ(c.mean_us, 16667u);
    EXPECT_EQ(c.p50_us, 16667u);
    EXPECT_EQ(c.p95_us, 16667u);
    EXPECT_EQ(c.max_us, 16667u);
    EXPECT_EQ(c.hitches, 0u);
    EXPECT_DOUBLE_EQ(c.span_ms, 83.335);
    EXPECT_NEAR(c.fps, 59.998, 0.001);
    EXPECT_EQ(cadence(0).swaps, 9u);
    char buf[512];
    const int n = psx_video_telemetry_cadence_json(100, 0, buf, sizeof buf);
    // The writer emits bare members without braces so that they can sit inside a larger reply;
    // they are wrapped here to make a document that parses.
    const nlohmann::json j = nlohmann::json::parse("{" + std::string(buf, static_cast<size_t>(n)) + "}");
    EXPECT_EQ(j["valid"], true);
    EXPECT_EQ(j["measurement"], "host_api_completion");
    EXPECT_EQ(j["fps"], 60.0);
    EXPECT_EQ(j["p95_us"], 16667);
    PsxVideoTelemetrySnapshot snap;
    psx_video_telemetry_snapshot(&snap);
    EXPECT_EQ(snap.presents, 10u);
    EXPECT_EQ(snap.skipped, 1u);
    EXPECT_EQ(snap.compose_valid, 0) << "nothing composed yet";
    psx_video_telemetry_compose(1, 2, 320, 240, 640, 480, 0, 0);
    psx_video_telemetry_snapshot(&snap);
    EXPECT_EQ(snap.compose_valid, 1);
    // The composed values are kept in argument order, so index 4 is the fifth argument, 640.
    EXPECT_EQ(snap.compose[4], 640);

    // A reset empties the ring at the next present, which stores nothing.
    cadence(0, 1);
    EXPECT_EQ(cadence(0).valid, 0) << "a reset is pending";
    // This present takes up the pending reset. Its distance of 16667 us from the previous present
    // must not be stored, as that one belongs to the emptied series.
    psx_video_telemetry_present_at(1, t += 16667);
    EXPECT_EQ(cadence(0).valid, 0);
    psx_video_telemetry_present_at(1, t += 10);
    psx_video_telemetry_present_at(1, t += 20);
    psx_video_telemetry_present_at(1, t += 1000);
    // The intervals are 10, 20 and 1000 us, with 20 in the middle. The 1000 us one is a hitch
    // although the steady 16667 us presents above were not, so a hitch is judged against the other
    // intervals and not by a fixed length.
    const PsxVideoCadence h = cadence(0);
    EXPECT_EQ(h.swaps, 3u);
    EXPECT_EQ(h.p50_us, 20u);
    EXPECT_EQ(h.max_us, 1000u);
    EXPECT_EQ(h.hitches, 1u);
}

TEST_F(GpuTimeline, NotesAreKeptUntilFrozenAndNamedByKind) {
    gpu_timeline_note(GPU_TIMELINE_VBLANK, 1, 2);
    EXPECT_EQ(gpu_timeline_total(), 0u) << "off: nothing recorded";
    RecordersOn on;
    gpu_timeline_note(GPU_TIMELINE_VBLANK, 1, 2);
    gpu_timeline_note(GPU_TIMELINE_PRESENT, 3, 4);
    // Freezing stops new notes but leaves the stored ones readable, so a reader can go through the
    // ring without entries being replaced under it.
    gpu_timeline_set_frozen(1);
    EXPECT_TRUE(gpu_timeline_frozen());
    gpu_timeline_note(GPU_TIMELINE_FILL, 5, 6);
    EXPECT_EQ(gpu_timeline_total(), 2u) << "frozen: the note is dropped";
    gpu_timeline_set_frozen(0);
    GpuTimelineRecord r{};
    ASSERT_TRUE(gpu_timeline_get(1, &r));
    EXPECT_EQ(r.kind, GPU_TIMELINE_PRESENT);
    EXPECT_EQ(r.a, 3u);
    EXPECT_EQ(r.b, 4u);
    // Two notes are already in, so these take tickets 2 to LEN + 1. The last reuses the slot of
    // ticket 1, which leaves ticket 2 as the oldest.
    for (uint32_t i = 0; i < GPU_TIMELINE_LEN; i++) gpu_timeline_note(GPU_TIMELINE_FILL, i, 0);
    EXPECT_FALSE(gpu_timeline_get(1, &r)) << "overwritten";
    EXPECT_TRUE(gpu_timeline_get(2, &r));
    // Real kinds run from 1 to 9. Both 0 and 10 must read "?", the same as any number without a
    // name.
    const char *names[] = {"?", "vblank", "disp_start", "draw_area", "ll_start", "ll_end",
                           "present", "present_skip", "disp_capture", "fill", "?"};
    for (int k = 0; k <= 10; k++) EXPECT_STREQ(gpu_timeline_kind_name(k), names[k]) << k;
}

TEST_F(PresentImageRing, ThumbnailWidthsFollowTheAspect) {
    // The width is w * 120 / h held between 1 and 720: 368 * 120 / 480 = 92, 2000 x 100 would give
    // 2400 and becomes 720, and 1 x 1000 would give 0 and becomes 1. A zero or negative side gives
    // 0.
    const int cases[][3] = {{640, 480, 160}, {2000, 100, 720}, {1, 1000, 1}, {320, 240, 160},
                            {0, 240, 0},     {320, 0, 0},      {-5, 10, 0},  {368, 480, 92}};
    for (const auto &c : cases) EXPECT_EQ(present_image_ring_thumb_w(c[0], c[1]), c[2]) << c[0] << "x" << c[1];
}

// Each ring test starts from a ring that has decided nothing yet.
struct FreshImageRing {
    // Whether the ring is on is decided once from the environment, so a reset is needed before a
    // case can choose again. The destructor also removes the variable, or later cases would find
    // the ring switched on.
    FreshImageRing() { present_image_ring_reset(); }
    ~FreshImageRing() {
        present_image_ring_reset();
        ::unsetenv("PSX_PRESENT_IMAGE_RING");
    }
};

TEST_F(PresentImageRing, StaysOffUnlessAskedFor) {
    FreshImageRing fresh;
    ::unsetenv("PSX_PRESENT_IMAGE_RING");
    EXPECT_EQ(present_image_ring_configure(), 0);
    // Asking for recording must not bring up a ring that was not configured: the push below stores
    // nothing.
    present_image_ring_set_recording(1);
    const uint32_t px[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    present_image_ring_push_argb(1, px, 2, 2, 2);
    uint32_t lo = 9, hi = 9, n = 9;
    present_image_ring_span(&lo, &hi, &n);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(present_image_ring_accepting());
}

TEST_F(PresentImageRing, TheSixHundredAndFirstPushWrapsAndImagesComeBackByTagAndSequence) {
    FreshImageRing fresh;
    ::setenv("PSX_PRESENT_IMAGE_RING", "1", 1);
    StdoutCapture out;
    ASSERT_EQ(present_image_ring_configure(), 1);
    EXPECT_NE(out.take().find("quorvalen: present image ring on: 600 thumbnails 120 rows high"), std::string::npos);
    EXPECT_FALSE(present_image_ring_accepting()) << "set up, but not recording yet";
    present_image_ring_set_recording(1);
    // A 4x240 picture: left half red, right half of blue 0x80, one row of
    // green at the bottom; it boxes down to 2 x 120.
    std::vector<uint32_t> pic(4 * 240);
    // Two source rows make one thumbnail row here (240 to 120), so rows 238 and 239 are both
    // green. They merge into a pure green row 119, where a single one would have been mixed with
    // red and blue.
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 4; x++) pic[size_t(y) * 4 + x] = y >= 238 ? 0xFF00FF00u : x < 2 ? 0xFFFF0000u : 0xFF000080u;
    // Tags run from 1001 to 1601 and sequence numbers from 1 to 601. The ring holds 600, so the
    // last push replaces sequence 1 with tag 1001.
    for (uint32_t tag = 1; tag <= 601; tag++) present_image_ring_push_argb(1000 + tag, pic.data(), 4, 240, 4);
    uint32_t lo = 0, hi = 0, n = 0;
    present_image_ring_sequence_span(&lo, &hi);
    EXPECT_EQ(lo, 2u);
    EXPECT_EQ(hi, 601u);
    present_image_ring_span(&lo, &hi, &n);
    EXPECT_EQ(lo, 1002u);
    EXPECT_EQ(hi, 1601u);
    EXPECT_EQ(n, 600u);
    // A successful read hands over a malloc'ed buffer that the caller must release with std::free,
    // and the pointer is reused below for the next one.
    uint8_t *rgb = nullptr;
    int w = 0, h = 0;
    EXPECT_FALSE(present_image_ring_get_rgb(1001, &rgb, &w, &h)) << "the oldest was overwritten";
    ASSERT_TRUE(present_image_ring_get_rgb(1300, &rgb, &w, &h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 120);
    // Pixels are stored with five bits of red and blue and six of green, and the low bits come
    // back as zero: 0xFF becomes 0xF8 in red and 0xFC in green. A row is two pixels of three
    // bytes, so row 119 starts at 119 * 6.
    EXPECT_EQ(rgb[0], 0xF8);           // red 0xFF in five bits, back to eight
    EXPECT_EQ(rgb[3 + 2], 0x80);       // blue 0x80
    EXPECT_EQ(rgb[119 * 6 + 1], 0xFC); // the green row
    std::free(rgb);
    uint32_t tag = 0;
    ASSERT_TRUE(present_image_ring_get_sequence_rgb(601, &rgb, &w, &h, &tag));
    EXPECT_EQ(tag, 1601u);
    std::free(rgb);

    // RGBA pushes of a picture already 120 rows high, bottom-up.
    std::vector<uint8_t> rgba(3 * 4 * 120, 0);
    rgba[0] = 0xFF; // bottom row's first pixel red
    // The stride is in bytes here, 3 * 4, whereas the ARGB push counts it in pixels. The last
    // argument says that the first source row is the bottom one; thumbnails are stored top-down,
    // so it ends up in row 119.
    present_image_ring_push(7, rgba.data(), 3, 3 * 4, 1);
    ASSERT_TRUE(present_image_ring_get_rgb(7, &rgb, &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(rgb[119 * 9], 0xF8) << "the first source row is the bottom one";
    std::free(rgb);
    // The limit is 720 pixels. The refusal has to come before any pixel is read, because this
    // buffer holds just 3 x 120 pixels.
    present_image_ring_push(8, rgba.data(), 721, 721 * 4, 0);
    EXPECT_FALSE(present_image_ring_get_rgb(8, &rgb, &w, &h)) << "721 pixels wide is refused";
    present_image_ring_set_frozen(1);
    EXPECT_FALSE(present_image_ring_accepting());
    present_image_ring_push_argb(9, pic.data(), 4, 240, 4);
    EXPECT_FALSE(present_image_ring_get_rgb(9, &rgb, &w, &h)) << "frozen";
    EXPECT_TRUE(present_image_ring_get_rgb(7, &rgb, &w, &h)) << "readers see the frozen content";
    std::free(rgb);
}

TEST_F(DiagRecorders, StopEndsImagePushesAndARestartStoresNoIntervalForTheTimeOff) {
    FreshImageRing fresh;
    ::setenv("PSX_PRESENT_IMAGE_RING", "1", 1);
    ::unsetenv("PSX_GCP_PERIOD");
    // Keeps the start and stop messages out of the test output. The environment is set up before
    // the start, which is when the image ring and the cycle profile read it.
    StdoutCapture out;
    std::vector<uint32_t> pic(4 * 240, 0xFF102030u);
    // Leaves a reset pending, so the first present after the start empties the ring of what
    // earlier cases put there.
    cadence(0, 1);
    diag_recorders_start();
    EXPECT_TRUE(present_image_ring_accepting());
    present_image_ring_push_argb(1, pic.data(), 4, 240, 4);
    uint64_t t = 9000000;
    psx_video_telemetry_present_at(1, t); // takes the pending reset
    psx_video_telemetry_present_at(1, t += 16667);
    psx_video_telemetry_present_at(1, t += 16667);
    diag_recorders_stop();
    EXPECT_FALSE(present_image_ring_accepting());
    present_image_ring_push_argb(2, pic.data(), 4, 240, 4);
    uint32_t lo = 0, hi = 0, n = 0;
    present_image_ring_span(&lo, &hi, &n);
    EXPECT_EQ(n, 1u) << "no thumbnail is pushed after the stop";
    EXPECT_EQ(hi, 1u);

    // Five seconds off, then a start: the first present begins afresh.
    diag_recorders_start();
    EXPECT_TRUE(present_image_ring_accepting());
    // Without a fresh beginning after the restart, this present would store an interval of 5000000
    // us and spoil the maximum. Two intervals before the stop and one after it make the three
    // counted below.
    psx_video_telemetry_present_at(1, t += 5000000);
    psx_video_telemetry_present_at(1, t += 16667);
    diag_recorders_stop();
    out.take();
    const PsxVideoCadence c = cadence(0);
    ASSERT_EQ(c.valid, 1);
    EXPECT_EQ(c.swaps, 3u);
    EXPECT_EQ(c.max_us, 16667u) << "the time off is not an interval";
}

TEST_F(GuestCycleProfile, PeriodsFromTheEnvironment) {
    // Numbers follow the C prefixes: "010000" is octal and equals 4096, "0x800" is 2048. Unset and
    // empty text give the default without complaint. Text that is no number, lies below 64 or does
    // not fit in 32 bits gives the default and sets bad.
    struct Case {
        const char *text;
        uint32_t period;
        int bad;
    } cases[] = {{nullptr, 4096, 0}, {"", 4096, 0},    {"0x800", 2048, 0}, {"64", 64, 0},   {"010000", 4096, 0},
                 {"0", 4096, 1},     {"63", 4096, 1},  {"-4096", 4096, 1}, {"abc", 4096, 1}, {"12k", 4096, 1},
                 {"99999999999", 4096, 1}};
    for (const Case &c : cases) {
        // Starting from -1 shows that the parser writes the flag in every case of the table, the
        // good ones included.
        int bad = -1;
        EXPECT_EQ(guest_cycle_profile_parse_period(c.text, &bad), c.period) << (c.text ? c.text : "(unset)");
        EXPECT_EQ(bad, c.bad) << (c.text ? c.text : "(unset)");
    }
}

TEST_F(GuestCycleProfile, APeriodOfZeroSamplesEvery4096CyclesAndTheCsvParsesBack) {
    // No guest execution stands behind the samples: the block an earlier
    // case's interpreter ran last is not one of theirs.
    static const PsxDiagExecSeam kNoExec{};
    // The member initializer saves the installed seam before the constructor body replaces it. The
    // empty seam is static because the global keeps pointing at it, and because a local class
    // cannot use an automatic variable.
    struct NoExec {
        const PsxDiagExecSeam *was = g_psx_diag_exec;
        NoExec() { psx_diag_exec_install(&kNoExec); }
        ~NoExec() { psx_diag_exec_install(was); }
    } no_exec;
    ::setenv("PSX_GCP_PERIOD", "0", 1);
    StdoutCapture out;
    EXPECT_EQ(guest_cycle_profile_install(), 4096u);
    const std::string said = out.take();
    EXPECT_NE(said.find("quorvalen: PSX_GCP_PERIOD '0' is not a period of 64 or more guest cycles; using 4096\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(g_psx_clock.sample_period, 4096u);
    // The hook is called directly below, so a null one has to end the case here.
    ASSERT_NE(g_psx_clock.sample_hook, nullptr);
    // Two samples at frame 3, one standing for three periods; one at frame 5.
    s_frame_count = 3;
    g_psx_exec.exec_phase = PSX_PHASE_INTERP;
    // The second argument is the number of periods a sample stands for. Its weight is that number
    // times the period, so the next sample weighs 3 * 4096 = 12288 cycles.
    g_psx_clock.sample_hook(5000, 1, 4096);
    g_psx_clock.sample_hook(20000, 3, 8192);
    s_frame_count = 5;
    g_psx_clock.sample_hook(30000, 1, 28672);
    g_psx_exec.exec_phase = PSX_PHASE_NONE;
    s_frame_count = 0;
    // Uninstalling clears the hook and the period but keeps the samples, which is why the total
    // and the CSV can still be read afterwards.
    guest_cycle_profile_uninstall();
    EXPECT_EQ(g_psx_clock.sample_hook, nullptr);
    EXPECT_EQ(g_psx_clock.sample_period, 0u);
    EXPECT_EQ(guest_cycle_profile_total(), 3u);
    EXPECT_EQ(guest_cycle_profile_oldest(), 0u);
    EXPECT_EQ(guest_cycle_profile_capacity(), 524288u);

    qvtest::TempDir tmp;
    debug_client_path_set_folder(tmp.path().c_str());
    uint64_t rows = 9, weight = 9;
    // Both frame bounds are inclusive. Frame 3 has two samples worth 1 + 3 periods, 16384 cycles,
    // and the one at frame 5 is left out. The gcp folder does not exist yet in the new temporary
    // folder, so the writer has to create it.
    ASSERT_TRUE(guest_cycle_profile_write_csv("gcp/frame3.csv", 3, 3, &rows, &weight, nullptr, 0));
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(weight, 4096u * 4);
    std::ifstream f(tmp.path() / "gcp" / "frame3.csv");
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
    std::vector<std::vector<std::string>> got;
    // getline gives no cell for an empty last column, so a count of 11 also shows that the final
    // column was filled in.
    while (std::getline(f, line)) {
        std::vector<std::string> cells;
        std::stringstream in(line);
        for (std::string c; std::getline(in, c, ',');) cells.push_back(c);
        got.push_back(cells);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), 11u);
    EXPECT_EQ(got[1][0], "1");
    EXPECT_EQ(got[1][1], "20000");
    EXPECT_EQ(got[1][2], "3");
    EXPECT_EQ(got[1][3], "12288");
    EXPECT_EQ(got[1][4], "1") << "the interpreter's phase";
    EXPECT_EQ(got[1][6], "00000000");

    // A frame range without samples is a success, not an error: the header is still written and
    // the counts are set to 0.
    ASSERT_TRUE(guest_cycle_profile_write_csv("none.csv", 10, 20, &rows, &weight, nullptr, 0));
    EXPECT_EQ(rows, 0u);
    std::ifstream none(tmp.path() / "none.csv");
    std::stringstream all;
    all << none.rdbuf();
    EXPECT_EQ(all.str(), "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n");
    qvtest::StderrCapture err;
    EXPECT_FALSE(guest_cycle_profile_write_csv("/tmp/outside.csv", 0, 100, &rows, &weight, nullptr, 0));
    EXPECT_NE(err.take().find("absolute path refused: /tmp/outside.csv"), std::string::npos);
    // The folder is process-wide, so it is put back before the temporary directory goes away.
    debug_client_path_set_folder(nullptr);
    ::unsetenv("PSX_GCP_PERIOD");
}

TEST_F(PhaseSampler, BucketsAreClearedAfterSixtyFourSecondsAndTheHotTableDropsPastSixteenProbes) {
    g_psx_exec.exec_phase = PSX_PHASE_INTERP;
    // The argument is a time in milliseconds: 5000 to 5002 all fall in second 5.
    for (int i = 0; i < 3; i++) phase_sampler_sample(5000 + i);
    // The reference follows the live bucket, so the checks after the next sample see the same slot
    // reused. There are 64 buckets, and 69 - 64 = 5.
    const PhaseBucket &b = phase_sampler_buckets()[5];
    EXPECT_EQ(b.sec, 5u);
    EXPECT_EQ(b.total, 3u);
    EXPECT_EQ(b.interp, 3u);
    g_psx_exec.exec_phase = PSX_PHASE_GPU_COMMAND;
    phase_sampler_sample(69000); // second 69 shares the bucket of second 5
    EXPECT_EQ(b.sec, 69u);
    EXPECT_EQ(b.total, 1u);
    EXPECT_EQ(b.interp, 0u);
    EXPECT_EQ(b.gpu, 1u);
    // The running totals are separate from the buckets: the three samples cleared out of second 5
    // still count here.
    EXPECT_EQ(phase_sampler_totals().samples_all, 4u);
    EXPECT_EQ(phase_sampler_totals().interp_all, 3u);
    g_psx_exec.exec_phase = PSX_PHASE_NONE;

    // Addresses a multiple of 2^14 words apart share their first probe.
    static PhaseHotTable t;
    // The first sixteen addresses fill the sixteen probes and the seventeenth is dropped. The
    // repeated first address raises its own count, so 16 slots hold 17 counts. Address 0 marks an
    // empty slot and is not inserted.
    for (uint32_t i = 0; i < 17; i++) phase_hot_insert(&t, 0x80010000u + (i << 14));
    phase_hot_insert(&t, 0x80010000u);
    phase_hot_insert(&t, 0);
    uint32_t held = 0;
    uint64_t counts = 0;
    for (uint32_t s = 0; s < PHASE_HOT_SLOTS; s++) {
        held += t.addr[s] != 0;
        counts += t.cnt[s];
    }
    EXPECT_EQ(held, 16u);
    EXPECT_EQ(counts, 17u);
    EXPECT_EQ(t.drops, 1u);
}

TEST_F(PhaseSampler, TheThreadFollowsTheExecutionPhaseAndStopsWithin100ms) {
    std::atomic<bool> done{false};
    std::thread guest([&] {
        // The emulation thread's phases, each for a while.
        const uint32_t phases[] = {PSX_PHASE_INTERP, PSX_PHASE_HOST_CALL};
        for (uint32_t p : phases) {
            // The sampler thread reads the phase while this thread writes it, so the store must be
            // atomic. Relaxed order is enough, because no other data is handed over with it.
            __atomic_store_n(&g_psx_exec.exec_phase, p, __ATOMIC_RELAXED);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        __atomic_store_n(&g_psx_exec.exec_phase, 0u, __ATOMIC_RELAXED);
        done = true;
    });
    ASSERT_TRUE(phase_sampler_start());
    EXPECT_TRUE(phase_sampler_running());
    guest.join();
    const auto t0 = std::chrono::steady_clock::now();
    phase_sampler_stop();
    // The bound shows that the stop wakes or outpaces the sampler's wait and joins it promptly.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_FALSE(phase_sampler_running());
    const PhaseTotals t = phase_sampler_totals();
    // Each phase lasts about 60 ms. The low bound of ten leaves room for a loaded machine that
    // wakes the sampler late, and the host call phase is counted under static_total.
    EXPECT_GT(t.interp_all, 10u);
    EXPECT_GT(t.static_total, 10u);
    // Samples taken before the first phase or after the last have no class of their own but still
    // count in samples_all, so it can be larger than the sum.
    EXPECT_GE(t.samples_all, t.interp_all + t.static_total);
    uint64_t bucket_interp = 0;
    // The sums match because the run is far shorter than the 64 seconds after which a bucket is
    // reused and cleared.
    for (uint32_t s = 0; s < PHASE_SAMPLER_SECONDS; s++) bucket_interp += phase_sampler_buckets()[s].interp;
    EXPECT_EQ(bucket_interp, t.interp_all);
    phase_sampler_stop(); // a second stop does nothing
}

TEST_F(DiagRecorders, StartInstallsTheCycleProfileAndStopRemovesIt) {
    ::unsetenv("PSX_GCP_PERIOD");
    ::unsetenv("PSX_PRESENT_IMAGE_RING");
    StdoutCapture out;
    diag_recorders_start();
    EXPECT_EQ(g_diag_recorders_on, 1);
    // With no period in the environment the start falls back to 4096, and the hook, the period and
    // the sampler thread all belong to this one start and stop pair.
    EXPECT_EQ(g_psx_clock.sample_period, 4096u);
    EXPECT_TRUE(phase_sampler_running());
    diag_recorders_stop();
    EXPECT_EQ(g_diag_recorders_on, 0);
    EXPECT_EQ(g_psx_clock.sample_hook, nullptr);
    EXPECT_FALSE(phase_sampler_running());
    EXPECT_NE(out.take().find("quorvalen: guest cycle profile: one sample every 4096 guest cycles\n"),
              std::string::npos);
}

} // namespace
