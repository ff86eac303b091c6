// The margin the cull answers share, angle widening of half-angle
// constants, and the aspect cone with its guard, hysteresis and queue
// guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "widescreen/ws_cull.h"
#include "widescreen/ws_sites.h"
#include "ws_fixture.h"

namespace {

using wstest::install;

// An override of -1 means none, while 0 or more replaces the computed margin.
TEST(WsMargin, TheMarginFollowsModeAspectAnchorsAndOverrides) {
    struct Case {
        const char *what;
        int mode, num, den;
        bool camera, local_only;
        int guard, override_px;
        int margin;
    };
    // 21:9 is 1.75 times as wide as 4:3, so each side gains 160 x 0.75 = 120. Guard pixels add to
    // a computed margin, 53 + 12 = 65, but not to an override, which stays 40. Restricting
    // widening to local views beats even the override: outside a pass the margin is 0.
    const Case cases[] = {
        {"native wide 16:9", 2, 16, 9, false, false, 0, -1, 53},
        {"screen 16:9: (160 + 1) / 3", 1, 16, 9, false, false, 0, -1, 53},
        {"screen 21:9", 1, 21, 9, false, false, 0, -1, 120},
        {"a camera view doubles the native-wide margin", 2, 16, 9, true, false, 0, -1, 106},
        {"guard pixels are added", 2, 16, 9, false, false, 12, -1, 65},
        {"4:3", 1, 4, 3, false, false, 0, -1, 0},
        {"override", 1, 4, 3, false, false, 12, 40, 40},
        {"local views only, outside a pass", 2, 16, 9, false, true, 0, 40, 0},
    };
    for (const Case &c : cases) {
        install();
        wstest::wide(c.mode, c.num, c.den);
        // A nonzero address is enough to double the margin. The next row expects 65, so it depends
        // on install() clearing this again.
        if (c.camera) ws_config.view_camera_addr = 0x100;
        gpu_ws_set_local_view_only(c.local_only);
        gpu_ws_set_cull_guard_pixels(c.guard);
        gpu_ws_set_margin_override(c.override_px);
        EXPECT_EQ(psx_ws_x_margin(), c.margin) << c.what;
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_cull_guard_pixels(0);
    }
    // A screen-mode frame shown at 4:3 has no margin.
    install();
    wstest::wide(1);
    gpu_ws_set_full_2d(0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(ws_cull_half_width(), 160);
}

// A full turn is 4096, so 512 is 45 degrees with tangent 1. A margin of 53 scales the tangent by
// 213/160, and the arctangent of 1.331 is about 53.1 degrees, or 604. Angles from a quarter turn
// up end at 1023, short of 1024, where the tangent has no finite value.
TEST(WsAngle, HalfAnglesWidenByTheTangentAndStayBelowAQuarterTurn) {
    struct Case {
        uint32_t angle;
        int32_t m;
        uint32_t widened;
    };
    const Case cases[] = {
        {512, 53, 604}, {256, 53, 329}, {1000, 53, 1006}, {0, 53, 0}, {300, 0, 300}, {2000, 53, 1023}, {1, 53, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(psx_ws_widen_angle_q12(c.angle, c.m), c.widened) << c.angle << " " << c.m;
}

// The site gives the value the immediate should load and keeps statistics on what it answered.
TEST(WsAngle, AnAngleSiteAnswersItsWidenedImmediateAndCounts) {
    constexpr uint32_t kPc = 0x80012000u, kAddiu = 0x24040200u; // addiu $4, $0, 512
    install();
    wstest::wide(1);
    gpu_ws_set_angle_sites(&kPc, &kAddiu, 1);
    uint32_t out = 0;
    EXPECT_EQ(psx_ws_angle_site(kPc, kAddiu + 1, &out), 0) << "another word";
    // A null result pointer only asks whether this is a site. The call count below is 2, so this
    // query is not counted, nor is the mismatch before it.
    EXPECT_EQ(psx_ws_angle_site(kPc | 0xA0000000u, kAddiu, nullptr), 1);
    ASSERT_EQ(psx_ws_angle_site(kPc, kAddiu, &out), 1);
    EXPECT_EQ(out, 604u);
    EXPECT_EQ(ws_angle_stats()->max_vanilla, 512);
    EXPECT_EQ(ws_angle_stats()->max_widened, 604);
    // The site still answers at 4:3, with the immediate unchanged, and this is counted separately
    // as an identity answer.
    gpu_ws_configure(4, 3, 0, 0, 1);
    ASSERT_EQ(psx_ws_angle_site(kPc, kAddiu, &out), 1);
    EXPECT_EQ(out, 512u) << "4:3 leaves it";
    EXPECT_EQ(ws_angle_stats()->calls, 2u);
    EXPECT_EQ(ws_angle_stats()->identity_43, 1u);
}

// At depth 1000 the native 45 degree cone reaches x 1000 and the margin of 53 widens it to 1000 x
// 213/160 = 1331, so x 1200 is inside only when widened. The vertical cone does not widen: y 1200
// stays outside with the same margin.
TEST(WsCone, TheConeHoldsWhatLiesAheadWithinItsWidenedHalfAngle) {
    struct Case {
        const char *what;
        int32_t x, z, y, t, h;
        int inside;
    };
    // Looking along +z; threshold 724 is a half-angle of about 45 degrees.
    const Case cases[] = {
        {"on the axis", 0, 1000, 0, 724, 0, 1},
        {"on the axis, narrowest cone", 0, 10, 0, 1023, 0, 1},
        {"behind", 0, -1000, 0, 724, 53, 0},
        {"beside, native", 1200, 1000, 0, 724, 0, 0},
        {"beside, widened", 1200, 1000, 0, 724, 53, 1},
        {"above the vertical cone", 0, 1000, 1200, 724, 53, 0},
        {"threshold 0 is never inside", 0, 1000, 0, 0, 53, 0},
        {"negative margin", 0, 1000, 0, 724, -1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(psx_ws_aspect_cone_contains(c.x, c.z, c.y, 0, 4096, 0, c.t, c.h), c.inside) << c.what;
    // The direction is passed as x, z, y like the offset, so here the camera looks straight along
    // y and has no heading to measure the object against.
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 0, 4096, 724, 0), 0) << "no horizontal forward";
}

constexpr uint32_t kSite = 0x80013000u, kObject = 0x80040000u, kForward = 0x80041000u, kQueue = 0x80042000u;

// One cone site at 16:9 in screen mode, the camera looking along +z, an
// object of type 3 in queue 0 (capacity 10, reserve 2), guard 20 pixels
// (margin 73, native cone at 53) and 40 pixels of hysteresis.
void cone_setup(uint32_t queue_guard, uint16_t queued) {
    install();
    wstest::wide(1);
    gpu_ws_set_cull_guard_pixels(20);
    const uint32_t expected = 0x28A20001u, threshold = 724, obj = 4, x = 5, z = 6, y = 7;
    // The forward vector is read as halfwords at these offsets in the order x, z, y, which is why
    // z sits in the high half of the first word written below. The type mask has bit 3 set to
    // match the type stored at object offset 8.
    const uint32_t offsets[3] = {0, 2, 4}, counts[3] = {kQueue, 0, 0}, masks[3] = {1u << 3, 0, 0};
    const int32_t caps[3] = {10, 0, 0};
    gpu_ws_set_aspect_cone(&kSite, &expected, &threshold, &obj, &x, &z, &y, &queue_guard, 1, kForward, offsets, 8,
                           40, 2, counts, caps, masks);
    psx_write_word_raw(kForward & 0x1FFFFFFFu, 4096u << 16); // x 0, z 4096
    psx_write_word_raw((kForward + 4) & 0x1FFFFFFFu, 0);
    psx_write_word_raw((kObject + 8) & 0x1FFFFFFFu, 3);
    psx_write_word_raw(kQueue & 0x1FFFFFFFu, queued);
}

// Depth and height are fixed, so x alone decides. A result of 1 means rejected, and vanilla is the
// game's own answer in the same sense.
uint32_t cone(uint32_t vanilla, int32_t x) {
    return psx_ws_aspect_cone_result(kSite, vanilla, kObject, static_cast<uint32_t>(x), 1000, 0);
}

// Capacity 10 less the reserve of 2 leaves 8 places: at a count of 8 an object that only the guard
// pixels would keep is rejected, at 7 it is kept.
TEST(WsCone, TheQueueGuardRejectsWhenTheGamesQueueWouldOverflow) {
    struct Case {
        uint16_t queued;
        uint32_t result;
    };
    // x 1400 is outside the native cone (1331) but inside the guarded one (1456).
    for (const Case &c : {Case{8, 1}, Case{7, 0}}) {
        // A fresh setup for each count, so that each counter can be expected to be exactly 1.
        cone_setup(1, c.queued);
        EXPECT_EQ(cone(1, 1400), c.result) << "count " << c.queued;
        const uint64_t *n = ws_aspect_cone_find(kSite, 0)->counters;
        EXPECT_EQ(n[c.result ? 7 : 4], 1u) << "queue reject or guard keep";
        EXPECT_EQ(ws_aspect_cone_stats()->queue_highwater[0], c.queued);
    }
    // The queue is just as full as in the rejected case, but this site does not ask for the check.
    cone_setup(0, 8);
    EXPECT_EQ(cone(1, 1400), 0u) << "no queue guard: kept";
    EXPECT_EQ(cone(1, 1000), 0u) << "inside the native cone";
    EXPECT_EQ(cone(1, 3000), 1u) << "outside every cone";
    EXPECT_EQ(cone(0, 3000), 0u) << "what the game keeps stays kept";
}

// With 40 more pixels the margin is 113, and 1000 x 273/160 = 1706. That wider limit counts only
// for an object latched by an earlier keep.
TEST(WsCone, NoMarginClearsEveryLatch) {
    cone_setup(0, 0);
    // x 1600: outside the guarded cone (1456), inside it with hysteresis (1706).
    EXPECT_EQ(cone(0, 1600), 0u) << "kept by the game: latched";
    EXPECT_EQ(cone(1, 1600), 0u) << "hysteresis keeps a latched object";
    EXPECT_EQ(cone(1, 3000), 1u) << "rejected: latch cleared";
    EXPECT_EQ(cone(1, 1600), 1u) << "no latch, no hysteresis";
    // Latches the object again; otherwise the last rejection would prove nothing about the margin
    // clearing it.
    EXPECT_EQ(cone(0, 1600), 0u);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(cone(1, 1600), 1u) << "no margin: the game's answer";
    gpu_ws_set_margin_override(-1);
    EXPECT_EQ(cone(1, 1600), 1u) << "the latch went with the margin";
    const uint64_t *n = ws_aspect_cone_find(kSite, 0)->counters;
    // Seven calls went to cone(). The answer without a margin and the keep by hysteresis each
    // happened once.
    EXPECT_EQ(n[0], 7u);
    EXPECT_EQ(n[1], 1u);
    EXPECT_EQ(n[5], 1u);
    // The site address followed by 64 bytes. It is copied out with memcpy because a byte array
    // need not be aligned for a 32-bit read.
    uint8_t debug[4 + 64];
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, debug), 1);
    uint32_t addr;
    std::memcpy(&addr, debug, 4);
    EXPECT_EQ(addr, 0x80013000u);
}

} // namespace
