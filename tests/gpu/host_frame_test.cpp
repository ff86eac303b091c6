// The host frame's decisions that need no display: turbo loads, FMV
// skipping, fast forward, the pacing and swap-interval rules, the window
// size rule, the staging sizes and rectangles, the 24-bit cut-over, the
// frame pacer and the PNG writer.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"
#include "host/host_vblank.h"
#include "host/host_window.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "platform/png_write.h"
#include "present/frame_pacer.h"
#include "psx_env.h"

namespace {

// Arguments of turbo_load_step after the state are allowed, loading and the number of release
// VBlanks. The expected list reads as three loading VBlanks below the threshold, four loading ones
// with turbo, six release ones with turbo, then two plain idle ones.
TEST(HostFrameTurbo, ALoadGetsTurboFromItsFourthVBlankAndSixReleaseFramesAfter) {
    // Seven loading VBlanks, then idle ones.
    TurboLoadState s{0, 0};
    // Results are gathered in a list and compared whole, so a failure prints the entire sequence
    // and shows at which VBlank it went wrong.
    std::vector<int> got;
    for (int i = 0; i < 7; i++) got.push_back(turbo_load_step(&s, 1, 1, 6));
    for (int i = 0; i < 8; i++) got.push_back(turbo_load_step(&s, 1, 0, 6));
    const std::vector<int> want = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
    EXPECT_EQ(got, want);

    // Three loading VBlanks never start it; a load during release keeps it.
    TurboLoadState t{0, 0};
    // The run stops one VBlank short of the threshold. The idle step after it must also give 0,
    // because a release only follows a turbo that had started.
    for (int i = 0; i < 3; i++) EXPECT_EQ(turbo_load_step(&t, 1, 1, 6), 0);
    EXPECT_EQ(turbo_load_step(&t, 1, 0, 6), 0);
    TurboLoadState r{0, 0};
    // Four loading VBlanks start turbo and one idle VBlank begins the release. The next loading
    // VBlank is only the first of its run, far below four, so its 1 can come only from the release
    // still in progress.
    for (int i = 0; i < 4; i++) turbo_load_step(&r, 1, 1, 6);
    turbo_load_step(&r, 1, 0, 6);
    EXPECT_EQ(turbo_load_step(&r, 1, 1, 6), 1) << "a new load's first VBlank during release";
    // Not allowed (off, netplay): nothing, and the counts start over.
    EXPECT_EQ(turbo_load_step(&r, 0, 1, 6), 0);
    // The refused step was itself a loading VBlank, so a 0 here shows that it was not counted as
    // the first of a new run.
    EXPECT_EQ(r.load_run, 0);
    EXPECT_EQ(r.release_run, 0);
}

// The skip is driven by a decode counter: a VBlank counts as decoding when the counter differs
// from the one before. A hold of 4 includes the last decoding VBlank, so three idle ones follow
// it: 3 + 3 ones, then zeros.
TEST(HostFrameFmvSkip, DecodingWithXaSkipsAndHoldsFourVBlanksWithoutXaOnlyWhenAsked) {
    struct Case {
        const char *name;
        int xa, no_xa, no_xa_hold;
        std::vector<int> want; // three decoding VBlanks, then six idle ones
    };
    const Case cases[] = {
        {"with XA", 1, 0, 4, {1, 1, 1, 1, 1, 1, 0, 0, 0}},
        {"without XA, not asked", 0, 0, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"without XA, asked, hold 4", 0, 1, 4, {1, 1, 1, 1, 1, 1, 0, 0, 0}},
        {"without XA, asked, hold 0", 0, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Both state fields start at 0 and the counter at 1, so the very first step already sees a
        // change.
        FmvSkipState s{0, 0};
        std::vector<int> got;
        for (uint32_t n = 1; n <= 3; n++) got.push_back(fmv_skip_step(&s, n, c.xa, c.no_xa, c.no_xa_hold));
        // The counter stays at 3, the value of the last decoding step, which is what makes these
        // six VBlanks idle.
        for (int i = 0; i < 6; i++) got.push_back(fmv_skip_step(&s, 3, c.xa, c.no_xa, c.no_xa_hold));
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// A multiplier m waits period / m per VBlank and presents one VBlank in ceil(m): 2.5 waits 6.4 ms
// and shows every third. The value -1 means as fast as possible, with no wait and one VBlank in
// four shown.
TEST(HostFrameFastForward, SpeedPresentsOneInCeilAndMaxPresentsOneInFourWithoutWaiting) {
    struct Case {
        double m;
        double wait_ms; // per VBlank at a 16 ms period
        std::vector<int> presents;
    };
    const Case cases[] = {
        {2.5, 16.0 / 2.5, {0, 0, 1, 0, 0, 1}},
        {-1.0, 0.0, {0, 0, 0, 1, 0, 0, 0, 1}},
        {1.0, 16.0, {1, 1, 1}},
        {4.0, 4.0, {0, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        // The skip counter carries over between steps and belongs to the caller. It starts at 0
        // for each row, so the presented VBlank comes last in its group, as in 0, 0, 1.
        int skip = 0;
        std::vector<int> got;
        for (size_t i = 0; i < c.presents.size(); i++) {
            const FastForwardStep f = fast_forward_step(&skip, c.m, 16.0);
            EXPECT_DOUBLE_EQ(f.wait_ms, c.wait_ms) << "m " << c.m;
            got.push_back(f.present);
        }
        EXPECT_EQ(got, c.presents) << "m " << c.m;
    }
    // Ninety steps on one counter cover exactly three groups of 30, so the total is 3 wherever in
    // its group the shown VBlank falls.
    int n = 0, shown = 0;
    for (int i = 0; i < 90; i++) shown += present_one_in_30(&n);
    EXPECT_EQ(shown, 3) << "turbo loads and FMV skips show one VBlank in 30";
}

TEST(HostFrameFastForward, SpeedFromTheEnvironmentOrThePreference) {
    struct Case {
        const char *env; // null = unset
        double preference;
        double want;
    };
    // An accepted environment value is rounded to tenths, so 2.55 gives 2.6. Both "max" and "0"
    // select the unlimited speed, -1.
    const Case cases[] = {
        {"2.55", 4.0, 2.6}, {"max", 4.0, -1.0}, {"0", 4.0, -1.0}, {"17", 3.0, 3.0},
        {"0.5", 3.0, 3.0},  {"2x", 2.0, 2.0},   {nullptr, 7.0, 5.0}, {nullptr, 0.5, 1.0},
        {nullptr, NAN, 4.0},
    };
    // The preference lives in state shared by the whole process, so it is put back at the end for
    // the tests that run later.
    const double saved = host_frame().fast_forward_preference;
    for (const Case &c : cases) {
        // The last argument of setenv allows overwriting. Without it the value of the previous row
        // would stay in force.
        if (c.env)
            setenv("PSX_FAST_FORWARD_SPEED", c.env, 1);
        else
            unsetenv("PSX_FAST_FORWARD_SPEED");
        host_frame().fast_forward_preference = c.preference;
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), c.want) << (c.env ? c.env : "unset") << " " << c.preference;
    }
    unsetenv("PSX_FAST_FORWARD_SPEED");
    host_frame().fast_forward_preference = saved;
}

// The panel takes over pacing when its rate is near the guest's: 59 and 60 Hz do for NTSC, 50 Hz
// does not. The swap interval is a separate decision, since PAL on 60 Hz keeps its own 20 ms
// period and still swaps with interval 1.
TEST(PresentCadence, PanelRefreshDecidesPacingAndSwapInterval) {
    struct Case {
        const char *name;
        double guest_ms, panel_hz;
        int vsync;
        double want_period;
        int want_swap;
        const char *line_start;
    };
    // On a 50 Hz panel a refresh lasts 20 ms, longer than an NTSC frame of about 16.7 ms, so
    // waiting for each swap would slow the guest. That row therefore expects interval 0.
    const double ntsc = PSX_NTSC_FRAME_PERIOD_MS, pal = PSX_PAL_FRAME_PERIOD_MS;
    const Case cases[] = {
        {"NTSC on 60 Hz paces the panel", ntsc, 60.0, 1, 1000.0 / 60.0, 1, "quorvalen: sync-to-host-refresh"},
        {"NTSC on 59 Hz paces the panel", ntsc, 59.0, 1, 1000.0 / 59.0, 1, "quorvalen: sync-to-host-refresh"},
        {"NTSC on 50 Hz keeps the guest", ntsc, 50.0, 1, ntsc, 0, "quorvalen: host panel 50.0 Hz does not match"},
        {"PAL on 60 Hz keeps 20 ms, swaps on", pal, 60.0, 1, pal, 1, "quorvalen: host panel 60.0 Hz does not match"},
        {"unknown refresh", ntsc, 0.0, 1, ntsc, 0, "quorvalen: host refresh unknown; keeping 59.94 Hz"},
        {"vrr never swaps", ntsc, 60.0, 2, 1000.0 / 60.0, 0, "quorvalen: sync-to-host-refresh"},
        {"adaptive swaps -1", ntsc, 60.0, -1, 1000.0 / 60.0, -1, "quorvalen: sync-to-host-refresh"},
        {"off never swaps", ntsc, 60.0, 0, 1000.0 / 60.0, 0, "quorvalen: sync-to-host-refresh"},
    };
    for (const Case &c : cases) {
        char line[160];
        // The function returns the period and writes its log line into the buffer, but the
        // swap-interval rule reads present_cadence(). The period must be stored there before
        // present_effective_swap_interval is called.
        const double period = present_cadence_pacing_period(c.guest_ms, c.panel_hz, line, sizeof line);
        EXPECT_DOUBLE_EQ(period, c.want_period) << c.name;
        // Only the start of the line is compared, which is enough to tell which branch was taken.
        EXPECT_EQ(std::strncmp(line, c.line_start, std::strlen(c.line_start)), 0) << c.name << ": " << line;
        present_cadence().frame_period_ms = period;
        present_cadence().host_refresh_hz = c.panel_hz;
        present_cadence().video_vsync = c.vsync;
        EXPECT_EQ(present_effective_swap_interval(), c.want_swap) << c.name;
    }
    // What forbids a swap interval whatever the panel.
    present_cadence().frame_period_ms = 1000.0 / 60.0;
    // These values would give interval 1, as in the first row of the table, so each 0 below has a
    // single cause.
    present_cadence().host_refresh_hz = 60.0;
    present_cadence().video_vsync = 1;
    present_cadence().present_vsync_disabled = 1;
    EXPECT_EQ(present_effective_swap_interval(), 0) << "vsync disabled after slow presents";
    // Each block is cleared before the next is set. Otherwise the earlier flag would still force 0
    // and hide a failure of the later one.
    present_cadence().present_vsync_disabled = 0;
    present_cadence().netplay_vsync_forced_off = 1;
    EXPECT_EQ(present_effective_swap_interval(), 0) << "netplay forces vsync off";
    present_cadence().netplay_vsync_forced_off = 0;
    // A period of 0 means no pacing at all, so both the swap interval and the wall-clock wait must
    // be off.
    present_cadence().frame_period_ms = 0;
    EXPECT_EQ(present_effective_swap_interval(), 0) << "uncapped";
    EXPECT_EQ(present_should_wall_pace(), 0);
}

// Rate 60 is accepted and leaves vsync on, 61 is accepted but turns it off, and 0 removes the cap
// with a period of 0. Rates 59 and 1001 are refused and must change nothing.
TEST(PresentCadence, ModNativeRateRules) {
    struct Case {
        unsigned rate;
        int ok, vsync_after;
        double period;
    };
    // The period of -1 in the refused rows is never compared, because the check below expects the
    // NTSC period whenever ok is 0.
    const Case cases[] = {{61, 1, 0, 1000.0 / 61}, {60, 1, 1, 1000.0 / 60}, {0, 1, 0, 0.0}, {59, 0, 1, -1}, {1001, 0, 1, -1}};
    for (const Case &c : cases) {
        // The call changes this shared state, so each row sets it up again and does not depend on
        // the row before.
        present_cadence().mod_native_vblank_rate = 0;
        present_cadence().video_vsync = 1;
        present_cadence().guest_frame_period_ms = present_cadence().frame_period_ms = PSX_NTSC_FRAME_PERIOD_MS;
        EXPECT_EQ(psx_mod_set_native_vblank_rate(c.rate), c.ok) << c.rate;
        EXPECT_EQ(present_cadence().video_vsync, c.vsync_after) << c.rate;
        // The field is a flag and not the rate: after an accepted 61 it holds 1.
        EXPECT_EQ(present_cadence().mod_native_vblank_rate, c.ok) << c.rate;
        EXPECT_DOUBLE_EQ(present_cadence().frame_period_ms, c.ok ? c.period : PSX_NTSC_FRAME_PERIOD_MS) << c.rate;
    }
}

// A requested width of 0 picks a default for the bounds, and bounds of 0 x 0 stand for unknown. A
// request of 300 is raised to 640, and 5000 at 16:9 is cut by the height: 1040 * 16 / 9 gives
// 1848, and 1848 * 9 / 16 gives 1039.
TEST(HostWindow, ClampWindowAspectExamples) {
    struct Case {
        int req, num, den, bw, bh, want_w, want_h;
    };
    const Case cases[] = {
        {0, 4, 3, 1920, 1040, 640, 480},   {0, 4, 3, 2560, 1400, 960, 720},
        {5000, 16, 9, 1920, 1040, 1848, 1039}, {0, 4, 3, 0, 0, 640, 480},
        {300, 4, 3, 0, 0, 640, 480},       {0, 16, 9, 0, 0, 853, 479},
        {800, 4, 3, 1024, 700, 800, 600},  {0, 4, 3, 1024, 600, 640, 480},
    };
    for (const Case &c : cases) {
        // The width goes in as the request and comes back as the result. The height is output
        // only, derived from the final width, which is why 16:9 by default gives 853 x 479 and not
        // 480.
        int w = c.req, h = 0;
        clamp_window_aspect_in(&w, &h, c.num, c.den, c.bw, c.bh);
        EXPECT_EQ(w, c.want_w) << c.req << " " << c.num << ":" << c.den << " in " << c.bw << "x" << c.bh;
        EXPECT_EQ(h, c.want_h) << c.req << " " << c.num << ":" << c.den << " in " << c.bw << "x" << c.bh;
    }
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, &host_window().fullscreen, 1), -1);
}

// A picture row takes two lines at scale 1, centred in 480: 224 rows make 448 lines with 16 above.
// Zero rows still give a height of 1, at y = (480 - 1) / 2 = 239. Without pillarboxing the whole
// logical width and height are filled, whatever the rows.
TEST(SoftwarePresent, DestinationPillarboxesShortPicturesAndFillsOtherwise) {
    struct Case {
        int pillarbox, rows, s, logical_w;
        QvSdlFRect want;
    };
    const Case cases[] = {
        {1, 224, 1, 640, {0, 16, 640, 448}},  {1, 240, 1, 640, {0, 0, 640, 480}},
        {1, 256, 1, 640, {0, 0, 640, 480}},   {1, 224, 2, 1280, {0, 32, 1280, 896}},
        {1, 240, 1, 853, {106, 0, 640, 480}}, {0, 224, 1, 853, {0, 0, 853, 480}},
        {1, 0, 1, 640, {0, 239, 640, 1}},
    };
    for (const Case &c : cases) {
        const QvSdlFRect r = sw_present_dest_rect(c.pillarbox, c.rows, c.s, c.logical_w);
        // The offsets are whole numbers, so exact comparison works: (853 - 640) / 2 is 106, not
        // 106.5.
        EXPECT_EQ(r.x, c.want.x) << c.rows << " rows, s " << c.s;
        EXPECT_EQ(r.y, c.want.y) << c.rows << " rows, s " << c.s;
        EXPECT_EQ(r.w, c.want.w) << c.rows << " rows, s " << c.s;
        EXPECT_EQ(r.h, c.want.h) << c.rows << " rows, s " << c.s;
    }
}

TEST(SoftwarePresent, StagingHoldsTheWritersScaleSquaredWithoutCap) {
    GpuDisplayInfo d{};
    d.width = 320;
    d.picture_height = 240;
    d.frame_height = 240;
    // One scale at a time is raised while the other stays 1, and each counts squared: 4 gives 16
    // times the 320 * 240 = 76800 pixels, 8 gives 64 times.
    EXPECT_EQ(sw_present_stage_pixels(&d, 320, 1, 1), 76800u);
    EXPECT_EQ(sw_present_stage_pixels(&d, 320, 1, 4), 16u * 76800u);
    EXPECT_EQ(sw_present_stage_pixels(&d, 320, 8, 1), 64u * 76800u) << "scale 8 needs 64 times, not 16";
    d.depth24 = 1;
    d.frame_height = 480;
    d.picture_height = 448;
    EXPECT_EQ(sw_present_stage_pixels(&d, 320, 1, 1), 320u * 480u) << "24-bit frames stage their frame height";
}

TEST(SoftwarePresent, AStagingBufferThatCannotGrowKeepsTheOldOne) {
    sw_present_session_teardown(); // a buffer an earlier session grew does not shrink
    // This must be an ASSERT, since the lines below write through the buffer. Capacity counts
    // pixels, not bytes.
    ASSERT_TRUE(ensure_sdl_pixel_buf_capacity(1024));
    uint32_t *old = sw_present().pixel_buf;
    old[0] = 0x12345678u;
    // At four bytes a pixel this request is 2^64 bytes, which wraps to 0 in a 64-bit size. It has
    // to be refused even though the wrapped byte count looks small.
    EXPECT_FALSE(ensure_sdl_pixel_buf_capacity((size_t)1 << 62));
    EXPECT_EQ(sw_present().pixel_buf, old);
    EXPECT_EQ(sw_present().pixel_buf_capacity, 1024u);
    EXPECT_EQ(sw_present().pixel_buf[0], 0x12345678u);
    sw_present_session_teardown();
}

// A 24-bit movie after more than 30 MDEC-idle VBlanks: its first two
// staged frames are black, the third shows the picture; one continuing
// after a state load does not blank.
TEST(SoftwarePresent, TheTwentyFourBitCutOverBlanksExactlyTwoFrames) {
    gpu_init();
    uint16_t *vram = gpu_get_vram();
    // No byte of 0x7FFF is zero, so the picture cannot be mistaken for black when read as 24-bit
    // pixels.
    for (int i = 0; i < GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT; i++) vram[i] = 0x7FFF;
    GpuDisplayInfo d{};
    d.width = 64;
    d.picture_height = 16;
    d.frame_height = 16;
    d.depth24 = 1;
    std::vector<uint32_t> px(64 * 16);
    // Black here means opaque black, with the alpha byte set. A buffer of plain zeros does not
    // count, so the blanked frames must really have been written.
    auto all_black = [&] {
        for (uint32_t p : px)
            if (p != 0xFF000000u) return false;
        return true;
    };
    sw_present_session_reset();
    depth24_cutover_note(1, 0, 0); // idle for more than 30 VBlanks
    std::vector<int> black;
    for (int frame = 0; frame < 4; frame++) {
        // The order matters: the note for the VBlank comes before staging, as the staging step
        // acts on the cut-over state it leaves.
        depth24_cutover_note(1, 1, 1);
        ASSERT_GT(depth24_stage_scanout(&d, px.data(), 64), 0);
        black.push_back(all_black());
    }
    EXPECT_EQ(black, (std::vector<int>{1, 1, 0, 0}));

    depth24_cutover_after_load(1);
    depth24_cutover_note(1, 1, 1);
    depth24_stage_scanout(&d, px.data(), 64);
    EXPECT_FALSE(all_black()) << "a load into a running movie does not blank";
}

// A simulated clock in nanoseconds that makes the pacer's waits exact. Because every reading
// advances it, a loop that polls for the deadline ends without real time passing.
struct FakeClock {
    uint64_t now = 1000000000ull;
    std::vector<uint32_t> sleeps;
    int spins = 0;
    // Each reading moves the clock on a quarter of a millisecond.
    static uint64_t read(void *u) {
        auto *c = static_cast<FakeClock *>(u);
        c->spins++;
        c->now += 250000u;
        return c->now;
    }
    static void sleep(void *u, uint32_t ms) {
        auto *c = static_cast<FakeClock *>(u);
        c->sleeps.push_back(ms);
        c->now += (uint64_t)ms * 1000000u;
    }
};

TEST(FramePacer, WaitsToItsDeadlineAndStartsAfreshWhenFarBehind) {
    FakeClock c;
    // With 1000000000 ticks a second a tick is one nanosecond, so the 10 ms period is 10000000
    // ticks.
    const FramePacerClock clock{FakeClock::read, FakeClock::sleep, &c, 1000000000u};
    uint64_t deadline = 0;
    EXPECT_EQ(frame_pacer_wait_on(&deadline, 10.0, &clock), 0u) << "no deadline: no wait";
    EXPECT_EQ(deadline, c.now + 10000000u);
    const uint64_t first = deadline;
    c.now = first - 7000000u; // 7 ms early, 6.75 at the first reading
    // The first reading leaves 6.75 ms, and a sleep of 5 leaves 1.75. Seven more readings of 0.25
    // ms then land exactly on the deadline.
    const uint64_t waited = frame_pacer_wait_on(&deadline, 10.0, &clock);
    EXPECT_EQ(c.now, first) << "woke at the deadline";
    EXPECT_EQ(waited, 6750000u);
    EXPECT_EQ(c.sleeps, (std::vector<uint32_t>{5})) << "whole milliseconds while 2 or more remain, then spins";
    EXPECT_EQ(deadline, first + 10000000u);
    c.now = deadline + 5 * 10000000ull; // late by five periods: no wait
    EXPECT_EQ(frame_pacer_wait_on(&deadline, 10.0, &clock), 0u);
    // The deadline moves on by one period and not to the current time, so a moderate delay is
    // caught up over the following frames.
    EXPECT_EQ(deadline, first + 20000000u);
    c.now = deadline + 12 * 10000000ull; // twelve periods: start over
    frame_pacer_wait_on(&deadline, 10.0, &clock);
    EXPECT_EQ(deadline, c.now + 10000000u);
}

TEST(PngWriter, EncodedPicturesDecodeToTheSamePixels) {
    struct Case {
        int w, h, channels;
    };
    // 200 x 120 RGB spans several stored blocks.
    const Case cases[] = {{1, 1, 3}, {7, 5, 4}, {200, 120, 3}};
    for (const Case &c : cases) {
        std::vector<uint8_t> px((size_t)c.w * c.h * c.channels);
        // The i / 13 term keeps the pattern from repeating every 256 bytes, so misplaced rows or
        // blocks show up in the comparison.
        for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i * 7 + i / 13);
        const size_t n = png_encoded_size(c.w, c.h, c.channels);
        ASSERT_GT(n, 0u);
        std::vector<uint8_t> png(n);
        // The size given beforehand is exact: encoding returns the same n, and a buffer one byte
        // smaller gives 0 below.
        ASSERT_EQ(png_encode_channels(px.data(), c.w, c.h, c.channels, png.data(), n), n);
        int w = 0, h = 0, ch = 0;
        // The decoder allocates the pixels, which must go back through stbi_image_free. Asking for
        // c.channels keeps the layout equal to px, while ch reports what the file itself holds.
        unsigned char *back = stbi_load_from_memory(png.data(), (int)n, &w, &h, &ch, c.channels);
        ASSERT_NE(back, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(ch, c.channels);
        EXPECT_EQ(std::memcmp(back, px.data(), px.size()), 0) << c.w << "x" << c.h;
        stbi_image_free(back);
        EXPECT_EQ(png_encode_channels(px.data(), c.w, c.h, c.channels, png.data(), n - 1), 0u) << "short buffer";
    }
    // Size 0 marks a picture that cannot be encoded, here one without width and one with two
    // channels.
    EXPECT_EQ(png_encoded_size(0, 4, 3), 0u);
    EXPECT_EQ(png_encoded_size(4, 4, 2), 0u);
}

} // namespace
