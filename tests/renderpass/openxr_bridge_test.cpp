// The headset bridge without a runtime connection: enable fails with
// "not_compiled", the records keep their sizes, sequences and validation,
// and the desktop mirror reads its setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "gl/openxr_bridge.h"

namespace {

PsxOpenXrStats stats() {
    PsxOpenXrStats s;
    // The fill makes a field that psx_openxr_stats leaves unwritten read as 0xEE bytes, so a count
    // or flag found to be 0 was really written as 0 and is not stack memory that happened to be
    // clear.
    std::memset(&s, 0xEE, sizeof s);
    psx_openxr_stats(&s);
    return s;
}

// Each case starts from the bridge as a process starts it, whatever an
// earlier case (a debug command's enable) left.
class OpenXrBridge : public ::testing::Test {
protected:
    void SetUp() override { psx_openxr_reset(); }
};

TEST_F(OpenXrBridge, EnableReportsNotCompiledAndNothingEverRuns) {
    const PsxOpenXrStats before = stats();
    EXPECT_EQ(std::string(psx_openxr_stage_text(&before)), "off") << "before the first enable";
    EXPECT_EQ(before.compiled, 0u);
    EXPECT_EQ(std::string(psx_openxr_failure_text(&before)), "");
    EXPECT_EQ(psx_openxr_enable(1), 0);
    PsxOpenXrStats s = stats();
    EXPECT_EQ(s.compiled, 0u);
    EXPECT_EQ(s.enabled, 0u);
    EXPECT_EQ(std::string(psx_openxr_stage_text(&s)), "not_compiled");
    // Turning the bridge off reports success although turning it on just failed, so the two
    // results differ: 0 for enable(1), 1 for enable(0).
    EXPECT_EQ(psx_openxr_enable(0), 1);
    EXPECT_EQ(psx_openxr_session_active(nullptr, 0), 0);
    EXPECT_EQ(psx_openxr_begin(512, 240, 100.0), 0);
    EXPECT_EQ(psx_openxr_quad(1.0, 1.0, 0.75), 0);
    int called = 0;
    static int *s_called = &called;
    EXPECT_EQ(psx_openxr_end(1, [](unsigned, uint32_t, unsigned, unsigned) { return ++*s_called; }), 0);
    EXPECT_EQ(called, 0) << "the copy callback is never called";
    EXPECT_EQ(psx_openxr_view(0, nullptr), 0);
    EXPECT_EQ(xr_mirror_active(), 0);
    // Every field valid, yet no frame is open: nothing is stored.
    uint8_t px[4 * 4 * 4] = {};
    const PsxOpenXrSurface surf{64, 0, 4, 4, 0, {0, 0, -1}, {0, 0, 0, 1}, 0.5f, 0.5f, px};
    // This has to hold first: with the record known to be valid, the 0 from the next call can't
    // come from a bad field, only from the state of the bridge.
    ASSERT_EQ(psx_openxr_surface_valid(&surf), 1);
    EXPECT_EQ(psx_openxr_surface(&surf), 0);
    PsxOpenXrSurface got{};
    EXPECT_EQ(psx_openxr_surface_get(0, &got), 0);
    EXPECT_EQ(stats().surface_uploads, 0u);
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 1, 1), 1);
    // Only the third argument differs from the call above, so that one alone closes the gate.
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 0, 1), 0);
}

TEST_F(OpenXrBridge, InputAndHandsCountTheirClears) {
    PsxOpenXrInput in{};
    // One byte short of the 96 the call accepts below; the size is the caller's statement of which
    // record it passes.
    in.size = 95;
    EXPECT_EQ(psx_openxr_input(&in), 0);
    EXPECT_EQ(psx_openxr_input(nullptr), 0);
    PsxOpenXrHands h{};
    h.size = 240;
    ASSERT_EQ(psx_openxr_hands(&h), 1);
    const uint64_t hands_before = h.sequence;
    PsxOpenXrInput snap{};
    // The snapshot gives the sequence to count from, and the read below must land exactly one past
    // it.
    psx_openxr_input_snapshot(&snap);
    // Every byte is made nonzero so that the memcmp catches any the call fails to clear. The size
    // goes in afterwards because the fill overwrites it too.
    std::memset(&in, 0x5A, sizeof in);
    in.size = 96;
    ASSERT_EQ(psx_openxr_input(&in), 1);
    PsxOpenXrInput want{};
    want.size = 96;
    want.sequence = snap.sequence + 1;
    EXPECT_EQ(std::memcmp(&in, &want, sizeof in), 0) << "all zero apart from size and sequence";
    h.size = 240;
    ASSERT_EQ(psx_openxr_hands(&h), 1);
    // If the first hands read gave sequence 5, this one gives 6: the input read between them adds
    // the one, and reading the hands adds none.
    EXPECT_EQ(h.sequence, hands_before + 1) << "the input read cleared the hands too";

    const uint64_t seq = psx_openxr_recenter();
    std::memset(&h, 0, sizeof h);
    h.size = 239;
    EXPECT_EQ(psx_openxr_hands(&h), 0);
    h.size = 240;
    ASSERT_EQ(psx_openxr_hands(&h), 1);
    // The largest 32-bit value marks hands without a sample, where an age of 0 would pass for a
    // fresh one.
    EXPECT_EQ(h.age_ms, 4294967295u);
    // The sequence is still the one the recenter returned, so neither the refused read with size
    // 239 nor the accepted one moved it.
    EXPECT_EQ(h.sequence, seq);
}

TEST_F(OpenXrBridge, SurfaceValidityAtItsBounds) {
    static uint8_t px[4];
    // Slot, flags, position and both sizes in metres sit at their limits, so each case below has
    // to push just one field over the edge. One pixel needs the four bytes of px.
    const PsxOpenXrSurface ok{64, 1, 1, 1, 1, {100, -100, 0}, {0, 0, 0, 1}, 2.0f, 0.001f, px};
    ASSERT_EQ(psx_openxr_surface_valid(&ok), 1);
    EXPECT_EQ(psx_openxr_surface_valid(nullptr), 0);
    // Each row changes one field of the good record and names the expected answer. The two rows
    // for w bracket the tolerance on the quaternion's length: with x, y and z at 0 the length is w
    // itself, so 1.004 passes and 1.006 doesn't.
    struct Case {
        const char *what;
        void (*change)(PsxOpenXrSurface &);
        int valid;
    } cases[] = {
        {"width 1024", [](PsxOpenXrSurface &s) { s.width = 1024; }, 1},
        {"width 1025", [](PsxOpenXrSurface &s) { s.width = 1025; }, 0},
        {"height 0", [](PsxOpenXrSurface &s) { s.height = 0; }, 0},
        {"size 63", [](PsxOpenXrSurface &s) { s.size = 63; }, 0},
        {"slot 2", [](PsxOpenXrSurface &s) { s.slot = 2; }, 0},
        {"flags 2", [](PsxOpenXrSurface &s) { s.flags = 2; }, 0},
        {"w 1.004", [](PsxOpenXrSurface &s) { s.orientation_xyzw[3] = 1.004f; }, 1},
        {"w 1.006", [](PsxOpenXrSurface &s) { s.orientation_xyzw[3] = 1.006f; }, 0},
        {"x NaN", [](PsxOpenXrSurface &s) { s.orientation_xyzw[0] = NAN; }, 0},
        {"width_m 2.01", [](PsxOpenXrSurface &s) { s.width_m = 2.01f; }, 0},
        {"height_m 0.0009", [](PsxOpenXrSurface &s) { s.height_m = 0.0009f; }, 0},
        {"position 100.5", [](PsxOpenXrSurface &s) { s.position_m[2] = 100.5f; }, 0},
        {"position infinite", [](PsxOpenXrSurface &s) { s.position_m[0] = INFINITY; }, 0},
        {"no pixels", [](PsxOpenXrSurface &s) { s.pixels = nullptr; }, 0},
    };
    for (const Case &c : cases) {
        // A fresh copy for each row, or an earlier row's bad field would make every later one
        // fail.
        PsxOpenXrSurface s = ok;
        c.change(s);
        EXPECT_EQ(psx_openxr_surface_valid(&s), c.valid) << c.what;
    }
}

TEST_F(OpenXrBridge, TheDesktopMirrorSetting) {
    // Unset, empty and unknown words all give mode 1, "off" and "left" among them. A leading 0 is
    // enough for mode 0, as "0x" shows, while the other modes need the whole word: "2" gives 2 but
    // "22" falls back to 1.
    const struct {
        const char *value;
        int mode;
    } cases[] = {{nullptr, 1}, {"", 1},     {"0", 0},     {"0x", 0}, {"off", 1}, {"sbs", 2}, {"both", 2},
                 {"2", 2},     {"22", 1},   {"right", 3}, {"r", 3},  {"rr", 1},  {"3", 3},   {"left", 1}};
    for (const auto &c : cases)
        EXPECT_EQ(psx_openxr_mirror_parse(c.value), c.mode) << (c.value ? c.value : "(unset)");
}

} // namespace
