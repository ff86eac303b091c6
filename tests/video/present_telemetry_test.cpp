// The present and load-transition rings (paging, overwrite, late marks),
// the perf and bench switches, the bench line,
// the FPS title and the stack profile.
#include <gtest/gtest.h>

#include <string>

#include "diag/debug_server.h"
#include "support/test_support.h"
#include "support/video_fake_ports.h"
#include "video/present_telemetry.h"

namespace {

// Fixture that gives back the global frame counter after each test, because the tests set it
// freely to steer what the rings and diagnostics record. The recorders are a member, so they are
// on before SetUp runs and stay on through TearDown.
class Telemetry : public qvtest::VideoPortsTest {
protected:
    void SetUp() override {
        VideoPortsTest::SetUp();
        saved_frame = s_frame_count;
    }
    void TearDown() override {
        s_frame_count = saved_frame;
        VideoPortsTest::TearDown();
    }
    uint64_t saved_frame = 0;
    // The rings record only while the recorders are on.
    qvtest::RecordersOn recorders;
};

// With 5000 commits, indexes 904 to 4999 remain. Index 903 has been overwritten and 5000 is not
// written yet, so both are refused, as is a null output.
TEST_F(Telemetry, the_present_ring_keeps_the_last_4096_records) {
    for (uint64_t i = 0; i < 5000; i++) {
        // The frame number, kind and width all follow from the index, so a record read from the
        // wrong slot would show. Index 904 must hold frame 904, kind 0 and width 904.
        s_frame_count = i;
        present_ring_commit(int(i % 4), int(i & 0x3FF), 240, 320);
    }
    const uint64_t total = present_ring_total();
    ASSERT_EQ(total, 5000u);
    PresentRingRecord r{};
    EXPECT_EQ(present_ring_get(total - 4096, &r), 1);
    EXPECT_EQ(r.frame, uint32_t(total - 4096));
    EXPECT_EQ(r.kind, (total - 4096) % 4);
    EXPECT_EQ(r.display_width, (total - 4096) & 0x3FF);
    EXPECT_EQ(present_ring_get(total - 4097, &r), 0);
    EXPECT_EQ(present_ring_get(total, &r), 0);
    EXPECT_EQ(present_ring_get(total - 1, nullptr), 0);
    EXPECT_STREQ(present_ring_kind_name(0), "blank");
    EXPECT_STREQ(present_ring_kind_name(2), "wide");
    EXPECT_STREQ(present_ring_kind_name(3), "canonical");
}

// The fallback rewrites the record in place: kind 2 becomes 3 and the presented width drops from
// 428 to the display's 320. The mark therefore has to come after the commit it belongs to.
TEST_F(Telemetry, a_failed_wide_readout_marks_the_newest_record_canonical) {
    present_ring_mark_wide_fallback(); // nothing committed yet: nothing to mark
    EXPECT_EQ(present_ring_total(), 0u);
    present_ring_commit(2, 320, 240, 428);
    present_ring_mark_wide_fallback();
    PresentRingRecord r{};
    ASSERT_EQ(present_ring_get(0, &r), 1);
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.wide_fallback, 1);
    EXPECT_EQ(r.presented_width, 320);
    // With no tag set, the distance equals the frame count, held to the largest positive 32-bit
    // value.
    EXPECT_EQ(r.frames_since_tag, uint32_t(s_frame_count) > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(s_frame_count));
}

// Only a change of read, loading or turbo makes a record. The run length going from 1 to 2 adds
// none, and the very first call is noted even though all its values are zero.
TEST_F(Telemetry, load_transitions_are_noted_on_the_first_vblank_and_on_every_change) {
    struct Step {
        int read, loading, turbo, run;
        bool noted;
    } steps[] = {
        {0, 0, 0, 0, true}, {0, 0, 0, 0, false}, {1, 1, 0, 1, true}, {1, 1, 0, 2, false},
        {1, 1, 1, 70000, true}, {0, 0, 0, 0, true},
    };
    uint64_t expected = 0;
    for (const Step &s : steps) {
        // The clock moves on at each step, so a record's time tells which step wrote it.
        fake.ms += 17;
        load_transition_note_values(s.read, s.loading, s.turbo, s.run);
        if (s.noted) expected++;
        ASSERT_EQ(load_transition_total(), expected);
        LoadTransitionRecord r{};
        // The newest record stays readable after a step that noted nothing. The first step is
        // always noted, so the index never goes below zero.
        ASSERT_EQ(load_transition_get(expected - 1, &r), 1);
        if (s.noted) {
            EXPECT_EQ(r.host_ms, fake.ms);
            // The run length is stored in at most 16 bits' range, so 70000 is held at 65535
            // instead of wrapping to 4464.
            EXPECT_EQ(r.load_run, s.run > 0xFFFF ? 0xFFFF : s.run);
            EXPECT_EQ(r.turbo, s.turbo);
        }
    }
    EXPECT_EQ(load_transition_get(expected, nullptr), 0);
}

// Out-of-range intervals are moved to 250 or 600000, and a trailing letter or empty text is
// refused. -7 counts as a number and is raised to 250, whereas the bench window refuses signs. The
// window must also start above 0 and end after its start, so 100:100 fails.
TEST(PerfSwitches, the_interval_is_clamped_and_the_bench_window_checked) {
    struct Interval {
        const char *text;
        int ok;
        unsigned ms;
    } intervals[] = {{"100", 1, 250}, {"999999", 1, 600000}, {"5000", 1, 5000}, {"5s", 0, 0},
                     {"", 0, 0},      {"-7", 1, 250}};
    for (const Interval &c : intervals) {
        unsigned ms = 0;
        EXPECT_EQ(runtime_perf_parse_interval(c.text, &ms), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
    struct Bench {
        const char *text;
        int ok;
    } benches[] = {{"0:100", 0}, {"100:100", 0}, {"100", 0}, {"", 0},      {"100:200", 1},
                   {"1:2", 1},   {"+1:2", 0},    {"1:2x", 0}, {"1:-2", 0}, {"99999999999999999999:1", 0}};
    for (const Bench &c : benches) {
        uint64_t a = 0, b = 0;
        EXPECT_EQ(runtime_perf_parse_bench(c.text, &a, &b), c.ok) << c.text;
    }
}

// Frames 1 to 260 run past the window's end at 200, so a second bench line would have a chance to
// appear. The refused interval of 5s leaves the 5000 ms shown in the enabling line.
TEST_F(Telemetry, an_invalid_interval_is_reported_and_the_bench_line_comes_once_at_its_end) {
    qvtest::ScopedEnv on("PSX_RUNTIME_PERF_DIAG", "1");
    qvtest::ScopedEnv ms("PSX_RUNTIME_PERF_DIAG_MS", "5s");
    qvtest::ScopedEnv bench("PSX_BENCH_WINDOW", "100:200");
    qvtest::ScopedEnv report("PSX_FRAME_REPORT_MS", nullptr);
    qvtest::ScopedEnv fps("PSX_FPS_TELEMETRY", nullptr);
    qvtest::StderrCapture err;
    ::testing::internal::CaptureStdout();
    for (uint64_t f = 1; f <= 260; f++) {
        s_frame_count = f;
        fake.counter += 20; // 20 ms a frame on the fake clock
        host_frame_diag_begin();
        // The time between begin and end counts as wall time but not as guest work. A frame is
        // thus 25 ms in all, and 100 frames give 2500 ms of wall time and 2000 ms of guest work.
        fake.counter += 5;
        host_frame_diag_end();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(err.take().find("quorvalen: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='5s'"), std::string::npos);
    EXPECT_NE(out.find("quorvalen: runtime perf diagnostics enabled: interval=5000 ms, bench=100:200\n"),
              std::string::npos);
    const size_t at = out.find("[BENCH] window=100:200 frames=100 wall_ms=2500.000 guest_work_ms=2000.000");
    EXPECT_NE(at, std::string::npos) << out;
    // Searching from just past the first match finds a repeated line, if there is one.
    EXPECT_EQ(out.find("[BENCH]", at + 1), std::string::npos);
}

// The display and present parts appear only when asked for. A base of 400 characters is cut to
// 255, leaving room for the terminator in the 256-byte buffer.
TEST(FpsReadout, the_title_rounds_the_game_rate_and_shows_the_speed) {
    char title[256];
    fps_readout_title(title, sizeof title, "Tovalin", 59.94, 59.94 / 59.94, 0, 0, 0, 0, 0);
    EXPECT_STREQ(title, "Tovalin  [Game 60 fps 1.00x]");
    fps_readout_title(title, sizeof title, "Tovalin", 50, 1.0, 120, 1, 59.5, 2, 40);
    EXPECT_STREQ(title, "Tovalin  [Game 50 fps 1.00x | Display 120 fps] [Present 59.5 fps, 2 hitch, max 40 ms]");
    const std::string long_base(400, 'x');
    fps_readout_title(title, sizeof title, long_base.c_str(), 60, 1, 0, 1, 60, 0, 17);
    EXPECT_EQ(std::string(title).size(), 255u);
}

TEST_F(Telemetry, the_stack_profile_samples_every_128th_frame) {
    // The sequence is compared with its starting value, as the profile may already hold samples
    // from earlier tests.
    const uint32_t seq = present_stack_profile()->seq;
    s_frame_count = 128 * 3;
    host_frame_diag_begin();
    EXPECT_EQ(present_stack_profile()->seq, seq + 1);
    // The mask wraps the sequence over 512 slots. Each entry holds the frame in its low 32 bits
    // and the stack use in its high 32.
    const uint64_t e = present_stack_profile()->ring[seq & 0x1FF];
    EXPECT_EQ(uint32_t(e), 128u * 3);
    EXPECT_GT(uint32_t(e >> 32), 0u) << "the test runs some way down its stack";
    EXPECT_GE(present_stack_profile()->used_max_kb, present_stack_profile()->used_now_kb);
    // Frame 385 is not a multiple of 128, so this begin must leave the sequence alone.
    s_frame_count += 1;
    host_frame_diag_begin();
    EXPECT_EQ(present_stack_profile()->seq, seq + 1);
}

} // namespace
