// Precise and perspective triangle preparation: precise vertices under the
// drawn position, the native-wide recovery of x past the 11-bit wrap, the
// perspective weights from vertex depths, the texture-correction counters,
// whether precise tracking runs, and the render-pass projective scope.
#include <gtest/gtest.h>

#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "prep_fixture.h"
#include "renderpass/render_pass.h"

namespace {

using gputest::calls_named;
using preptest::install;
using preptest::weights;

constexpr uint32_t kSource = 0x00010000u; // physical, so its packet key is itself

// Masking to 11 bits keeps negative coordinates in two's complement, so vtx(-1024, 10) gives
// 0x000A0400: x in bits 0 to 10, y in bits 16 to 26.
uint32_t vtx(int x, int y) { return (static_cast<uint32_t>(y) & 0x7FFu) << 16 | (static_cast<uint32_t>(x) & 0x7FFu); }

// A shaded triangle (30h): vertices in words 1, 3 and 5.
void load_shaded_triangle(const int dx[3], const int dy[3], uint32_t source = kSource) {
    uint32_t *b = g_gpu.gp0_cmd_buf;
    b[0] = 0x30000000u;
    for (int k = 0; k < 3; k++) {
        b[1 + 2 * k] = vtx(dx[k], dy[k]);
        // The colour of vertex 0 shares word 0 with the opcode, so k = 0 is skipped; writing b[0]
        // here would wipe out the 30h command. Vertices 1 and 2 have theirs in words 2 and 4.
        if (k) b[2 * k] = 0x00808080u;
    }
    g_gpu.gp0_cmd_source_addr = source;
}

// Gives the arguments of the latest "precise" call: a flag, then x and y of the three vertices in
// 16.16 fixed point. Without such a call the result is empty, so a comparison fails cleanly where
// back() on an empty list would be undefined.
std::vector<int> precise_call() {
    const auto c = calls_named("precise");
    return c.empty() ? std::vector<int>{} : c.back().args;
}

TEST(GpuPreciseTriangle, WithoutCorrectionEveryTriangleIsPlainAndNothingIsLookedUp) {
    install();
    const int dx[3] = {10, 20, 30}, dy[3] = {5, 6, 7};
    load_shaded_triangle(dx, dy);
    // A matching record is planted, so the plain result below comes from the correction being off
    // and not from a record that could not be found.
    preptest::plant(kSource + 4, g_gpu.gp0_cmd_buf[1], 10 << 16, 5 << 16, 100);
    const int xs[3] = {10, 20, 30}, ys[3] = {5, 6, 7};
    prepare_precise_triangle(1, 3, 5, xs, ys);
    // The call is still expected, with flag 0 and zero coordinates; an absent call would give an
    // empty vector and fail.
    EXPECT_EQ(precise_call(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(weights().size(), 1u);
    EXPECT_EQ(weights()[0].enabled, 0);
    EXPECT_EQ(preptest::lookups(), 0u);
    EXPECT_EQ(preptest::triangles_noted(), 0u);
}

TEST(GpuPreciseTriangle, GeometryCorrectionPlacesPreciseVerticesUnderTheDrawnOnes) {
    install();
    gte_geometry_correction_set(1);
    const int dx[3] = {10, 20, 30}, dy[3] = {5, 6, 7};
    load_shaded_triangle(dx, dy);
    // Vertices 0 and 2 have precise records; vertex 1 has none.
    const int px0 = (10 << 16) + 0x8000, py0 = (5 << 16) + 0x4000;
    // In 16.16 these are 30.25 and 7.0625; vertex 0 sits at 10.5 and 5.25.
    const int px2 = (30 << 16) + 0x4000, py2 = (7 << 16) + 0x1000;
    // A record is keyed by the address of its vertex word, the packet address plus 4 times the
    // word index: word 1 is at +4 and word 5 at +20.
    preptest::plant(kSource + 4, g_gpu.gp0_cmd_buf[1], px0, py0, 300);
    preptest::plant(kSource + 20, g_gpu.gp0_cmd_buf[5], px2, py2, 310);
    // Drawn with an offset of (100, 50) after the widescreen hooks.
    const int xs[3] = {110, 120, 130}, ys[3] = {55, 56, 57};
    prepare_precise_triangle(1, 3, 5, xs, ys);
    const std::vector<int> got = precise_call();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], 1);
    // The shift from the command's position to the drawn one is added to the precise position.
    // Here 110 - 10 = 100, so x becomes 100 + 10.5 = 110.5, and y becomes 50 + 5.25 = 55.25.
    EXPECT_EQ(got[1], 100 * 65536 + px0);
    EXPECT_EQ(got[2], 50 * 65536 + py0);
    // Without a record the drawn integer position, scaled to 16.16, fills the slot, so one missing
    // vertex does not turn the whole triangle plain.
    EXPECT_EQ(got[3], 120 * 65536);
    EXPECT_EQ(got[4], 56 * 65536);
    EXPECT_EQ(got[5], 100 * 65536 + px2);
    EXPECT_EQ(got[6], 50 * 65536 + py2);
    EXPECT_EQ(preptest::triangles_noted(), 1u);
    EXPECT_EQ(preptest::last_precise_class(), PGXP_STAT_TRI_PARTIAL);
    const PgxpTriangleDetail d = preptest::last_detail();
    EXPECT_EQ(d.source, kSource);
    EXPECT_EQ(d.opcode, 0x30);
    EXPECT_EQ(d.v[0].precise, 1);
    EXPECT_EQ(d.v[1].precise, 0);
    // The detail keeps the packet word of the vertex, not its number in the triangle.
    EXPECT_EQ(d.v[2].word_index, 5);
    EXPECT_EQ(d.v[2].depth, 310.0f);
}

TEST(GpuPreciseTriangle, UnknownSourceMakesNoLookup) {
    install();
    gte_geometry_correction_set(1);
    const int dx[3] = {10, 20, 30}, dy[3] = {5, 6, 7};
    // All ones marks an unknown packet address. Adding word offsets to it would wrap round to
    // small addresses (word 1 would give 3), so the lookups have to be left out, not merely
    // allowed to miss.
    load_shaded_triangle(dx, dy, 0xFFFFFFFFu);
    prepare_precise_triangle(1, 3, 5, dx, dy);
    EXPECT_EQ(preptest::lookups(), 0u);
    EXPECT_EQ(precise_call(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    // With geometry correction on, even a triangle without a lookup is noted, here as native. With
    // it off, as in the first test, none is noted.
    EXPECT_EQ(preptest::last_precise_class(), PGXP_STAT_TRI_NATIVE);
}

// Recovery needs several things at once: a drawn x at the end of the 11-bit range, a precise x
// beyond that same end, a precise y on the command's row, a nonzero depth, a plausible x and a
// configured side margin. Each case marked false breaks one of them.
TEST(GpuPreciseTriangle, NativeWideRecoveryReplacesAWrappedX) {
    struct Case {
        const char *what;
        int dx;
        // Both are 16.16, so 1100 * 65536 + 32768 is x = 1100.5, and 10 << 16 is the row that the
        // command gives vertex 0.
        int32_t x32, y32;
        uint16_t z;
        // The margin follows from the aspect ratio: 28:15 is 1.4 times as wide as 4:3, so 320
        // pixels grow to 448, which leaves (448 - 320) / 2 = 64 on each side. The value here only
        // picks the ratio to set.
        int offset;
        bool recovered;
    };
    const Case cases[] = {
        {"right wrap, precise 1100.5", 1023, 1100 * 65536 + 32768, 10 << 16, 1, 64, true},
        {"left wrap, precise -1100.25", -1024, -(1100 * 65536 + 16384), 10 << 16, 1, 64, true},
        {"right wrap, precise inside the range", 1023, 1000 << 16, 10 << 16, 1, 64, false},
        {"left wrap, precise exactly at the edge", -1024, -1024 * 65536, 10 << 16, 1, 64, false},
        {"precise y on another row", 1023, 1100 << 16, 11 << 16, 1, 64, false},
        {"record without depth", 1023, 1100 << 16, 10 << 16, 0, 64, false},
        {"x beyond the plausible range", 1023, 0x10000000, 10 << 16, 1, 64, false},
        {"no configured margin", 1023, 1100 << 16, 10 << 16, 1, 0, false},
    };
    for (const Case &c : cases) {
        install();
        s_native_wide_projection_correction = 1;
        // 28:15 on a 320-pixel display: 64-pixel margins; 4:3: none.
        if (c.offset)
            wstest::wide(2, 28, 15);
        else
            wstest::wide(2, 4, 3);
        const int dx[3] = {c.dx, 0, 5}, dy[3] = {10, 20, 30};
        load_shaded_triangle(dx, dy);
        preptest::plant(kSource + 4, g_gpu.gp0_cmd_buf[1], c.x32, c.y32, c.z);
        // The counter is compared by its difference, so the check does not depend on install()
        // clearing it.
        const uint64_t before = s_native_wide_projection_vertices;
        // The drawing offset moved everything by (5, 2).
        const int xs[3] = {c.dx + 5, 5, 10}, ys[3] = {12, 22, 32};
        prepare_precise_triangle(1, 3, 5, xs, ys);
        if (c.recovered) {
            EXPECT_EQ(s_native_wide_projection_vertices, before + 1) << c.what;
            // Vertex 0 takes the precise x plus the drawing offset, 5 + 1100.5 = 1105.5 in the
            // first case, with y = 10 + 2 = 12. The other two have no record and go out at their
            // drawn integer positions.
            EXPECT_EQ(precise_call(), (std::vector<int>{1, 5 * 65536 + c.x32, 12 * 65536, 5 * 65536, 22 * 65536,
                                                        10 * 65536, 32 * 65536}))
                << c.what;
        } else {
            EXPECT_EQ(s_native_wide_projection_vertices, before) << c.what;
            EXPECT_EQ(precise_call(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0})) << c.what;
        }
        // Geometry correction is off: nothing goes to the statistics.
        EXPECT_EQ(preptest::triangles_noted(), 0u) << c.what;
    }
}

// A textured triangle (24h): vertices in words 1, 3 and 5.
void load_textured_triangle(uint32_t source) {
    // Words 2, 4 and 6, the texture coordinates, keep whatever the buffer held; the tests that use
    // this triangle look only at weights and counters.
    uint32_t *b = g_gpu.gp0_cmd_buf;
    b[0] = 0x24808080u;
    b[1] = vtx(0, 0);
    b[3] = vtx(64, 0);
    b[5] = vtx(0, 64);
    g_gpu.gp0_cmd_source_addr = source;
}

// Each weight is the smallest depth of the triangle divided by the vertex's own depth, so the
// nearest vertex gets 1. Depths 100, 200 and 400 give 100/100, 100/200 and 100/400.
TEST(GpuPreciseTriangle, PerspectiveWeightsAreInverseDepthsScaledToOne) {
    struct Case {
        uint16_t z[3];
        // Planted with all three records but used only where z is 0xFFFF. In the third case vertex
        // 0 takes 800 and the others keep 200 and 400, so its weight is 200/800 = 0.25. A value of
        // 0 means not known, and 0xFFFF then counts as the depth itself.
        float unclamped;
        float q[3];
    };
    const Case cases[] = {
        {{100, 200, 400}, 0.0f, {1.0f, 0.5f, 0.25f}},
        {{400, 100, 200}, 0.0f, {0.25f, 1.0f, 0.5f}},
        // A clamped depth takes the unclamped one when that is known.
        {{0xFFFF, 200, 400}, 800.0f, {0.25f, 1.0f, 0.5f}},
        {{0xFFFF, 0xFFFF, 0xFFFF}, 0.0f, {1.0f, 1.0f, 1.0f}},
    };
    for (const Case &c : cases) {
        install();
        gpu_texture_correction_set(1);
        load_textured_triangle(kSource);
        for (int k = 0; k < 3; k++)
            preptest::plant(kSource + 4 * (1 + 2 * k), g_gpu.gp0_cmd_buf[1 + 2 * k], 0, 0, c.z[k], c.unclamped);
        uint64_t calls0 = 0, applied0 = 0;
        gpu_texture_correction_stats(&calls0, &applied0, nullptr, nullptr, nullptr);
        prepare_texture_triangle(1, 3, 5);
        // Two calls are expected: the first switches the weights off, the second sets the new
        // ones. Since the reset comes first, a triangle that gives up on the way is left affine.
        ASSERT_EQ(weights().size(), 2u);
        EXPECT_EQ(weights()[0].enabled, 0);
        EXPECT_EQ(weights()[1].enabled, 1);
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(weights()[1].q[k], c.q[k]) << c.z[0] << " vertex " << k;
        uint64_t calls = 0, applied = 0;
        gpu_texture_correction_stats(&calls, &applied, nullptr, nullptr, nullptr);
        EXPECT_EQ(calls - calls0, 1u);
        EXPECT_EQ(applied - applied0, 1u);
    }
}

TEST(GpuPreciseTriangle, TextureCorrectionThatCannotApplyDrawsAffinelyAndIsCounted) {
    enum { kDisabled, kNoSource, kFailed }; // counters 2 to 4 of the statistics
    struct Case {
        const char *what;
        bool on;
        uint32_t source;
        bool record_all;
        // Depth of vertex 1 only; the other recorded vertices get 100. A depth of 0 has no
        // inverse, so the triangle cannot be corrected.
        uint16_t z1;
        int counter;
    };
    const Case cases[] = {
        {"correction off", false, kSource, true, 200, kDisabled},
        {"source unknown", true, 0xFFFFFFFFu, true, 200, kNoSource},
        {"one vertex without record", true, kSource, false, 200, kFailed},
        {"one vertex with depth 0", true, kSource, true, 0, kFailed},
    };
    for (const Case &c : cases) {
        install();
        gpu_texture_correction_set(c.on);
        load_textured_triangle(c.source);
        for (int k = 0; k < 3; k++) {
            if (k == 2 && !c.record_all) continue;
            // The records stay under kSource even when the command's source is unknown, so that
            // case fails for want of an address and not of a record.
            preptest::plant(kSource + 4 * (1 + 2 * k), g_gpu.gp0_cmd_buf[1 + 2 * k], 0, 0, k == 1 ? c.z1 : 100);
        }
        uint64_t n0[5], n[5];
        gpu_texture_correction_stats(&n0[0], &n0[1], &n0[2], &n0[3], &n0[4]);
        prepare_texture_triangle(1, 3, 5);
        // Only the reset call arrives, and no second one with weights follows it.
        ASSERT_EQ(weights().size(), 1u) << c.what;
        EXPECT_EQ(weights()[0].enabled, 0) << c.what;
        gpu_texture_correction_stats(&n[0], &n[1], &n[2], &n[3], &n[4]);
        for (int k = 0; k < 5; k++) n[k] -= n0[k];
        // The call is counted even with the correction off. It is not counted as applied, and
        // exactly one of the three reason counters goes up.
        EXPECT_EQ(n[0], 1u) << c.what;
        EXPECT_EQ(n[1], 0u) << c.what;
        for (int k = 0; k < 3; k++) EXPECT_EQ(n[2 + k], k == c.counter ? 1u : 0u) << c.what << " counter " << k;
    }
}

TEST(GpuPreciseTriangle, PreciseTrackingRunsWhenAnyCorrectionWantsIt) {
    struct Case {
        int texture, nclip, native_wide, geometry;
        int enabled;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0}, {1, 0, 0, 0, 1}, {0, 1, 0, 0, 1}, {0, 0, 1, 0, 1}, {0, 0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        install();
        ws_config.precise_nclip = c.nclip;
        s_native_wide_projection_correction = c.native_wide;
        gte_geometry_correction_set(c.geometry);
        // The texture setter works out the tracking state by itself, while the flags assigned
        // directly above need the explicit call. Either has to come after those flags are set, or
        // it would decide on old values.
        if (c.texture)
            gpu_texture_correction_set(1);
        else
            gpu_pgxp_rederive_enable();
        EXPECT_EQ(static_cast<int>(pgxp_enabled()), c.enabled)
            << c.texture << c.nclip << c.native_wide << c.geometry;
    }
}

TEST(GpuPreciseTriangle, ProjectiveScopeOpensOnceAndClosesOnlyWhenOpen) {
    install();
    // Not wanted: nothing to open, and nothing fails.
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    // Success from begin does not mean that a scope is open: with nothing wanting projection,
    // precise tracking stays off.
    EXPECT_EQ(pgxp_enabled(), 0u);

    s_native_wide_projection_correction = 1;
    EXPECT_EQ(psx_mod_set_render_projective(0), 1); // native-wide correction keeps tracking on
    EXPECT_EQ(pgxp_projection_tracking(), 1);
    s_native_wide_projection_correction = 0;
    psx_mod_set_render_projective(1);
    EXPECT_EQ(pgxp_projection_tracking(), 1);

    // The scope switches precise tracking (and CPU mode) on for its span.
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    // A second begin succeeds without nesting, since the single end below is enough to close the
    // scope.
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(pgxp_enabled(), 1u);
    EXPECT_EQ(pgxp_cpu_mode(), 1u);
    g_psx_render_pass_active = 1;
    EXPECT_EQ(gpu_render_projective_enabled(), 1);
    gpu_render_projective_end();
    // The projective request is still set at this point, so the request alone does not keep
    // precise tracking on; the open scope did.
    EXPECT_EQ(pgxp_enabled(), 0u);
    EXPECT_EQ(pgxp_cpu_mode(), 0u);
    // The render pass is still active here, so it is the closed scope that turns this off.
    EXPECT_EQ(gpu_render_projective_enabled(), 0);
    // A second end finds no scope and changes nothing.
    pgxp_set_cpu_mode(1);
    gpu_render_projective_end();
    // CPU mode was switched on by hand after the scope had closed. An end that restored its saved
    // mode a second time would put it back to 0.
    EXPECT_EQ(pgxp_cpu_mode(), 1u);
    pgxp_set_cpu_mode(0);
    // This flag is a global that outlives the test, so it is put back by hand.
    g_psx_render_pass_active = 0;
    psx_mod_set_render_projective(0); // later cases track no projection
}

TEST(GpuPreciseTriangle, PolygonsThroughTheCommandPortArePreparedBeforeTheyDraw) {
    install();
    gte_geometry_correction_set(1);
    gpu_texture_correction_set(1);
    // Opens the drawing area from (0, 0) to (1023, 511) and sets the drawing offset to (100, 50),
    // with x in the low 11 bits and y from bit 11.
    gputest::gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u | (50u << 11) | 100u});
    // Shaded textured triangle: vertex words 1, 4 and 7.
    const uint32_t words[9] = {0x34808080u, vtx(10, 20), 0, 0x00808080u, vtx(40, 20), 0, 0x00808080u, vtx(10, 60), 0};
    const int idx[3] = {1, 4, 7};
    const int px[3] = {(10 << 16) + 0x4000, (40 << 16) + 0x2000, (10 << 16) + 0x1000};
    const int py[3] = {20 << 16, (20 << 16) + 0x8000, 60 << 16};
    const uint16_t z[3] = {100, 200, 400};
    // The records must be in place before the words are sent, because the ninth word completes the
    // command and the triangle is prepared at once.
    for (int k = 0; k < 3; k++) preptest::plant(kSource + 4 * idx[k], words[idx[k]], px[k], py[k], z[k]);
    gpu_set_gp0_source(kSource);
    for (uint32_t w : words) gpu_write_gp0(w);
    const std::vector<int> got = precise_call();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], 1);
    for (int k = 0; k < 3; k++) {
        // Drawing offset plus precise position: x of vertex 0 is 100 + 10.25 = 110.25.
        EXPECT_EQ(got[1 + 2 * k], 100 * 65536 + px[k]) << k;
        EXPECT_EQ(got[2 + 2 * k], 50 * 65536 + py[k]) << k;
    }
    ASSERT_FALSE(weights().empty());
    EXPECT_EQ(weights().back().enabled, 1);
    // The nearest depth over that of vertex 2, 100 / 400.
    EXPECT_FLOAT_EQ(weights().back().q[2], 0.25f);
    EXPECT_EQ(preptest::last_precise_class(), PGXP_STAT_TRI_PRECISE);
}

TEST(GpuPreciseTriangle, ASpriteShapedQuadIsDrawnAsTrianglesOnlyWhenAllFourVerticesArePrecise) {
    struct Case {
        int planted;
        bool triangles;
        uint64_t precise_notes, partial_notes;
    };
    // Four records give two triangles and a precise note, three keep the rectangle and note it as
    // not precise, and none keeps the rectangle without a note.
    const Case cases[] = {{4, true, 1, 0}, {3, false, 0, 1}, {0, false, 0, 0}};
    for (const Case &c : cases) {
        install();
        pgxp_invalidate_all(); // nothing left of the case before
        gte_geometry_correction_set(1);
        // Textured quad (2Ch), 16x16 with matching texel corners: words 1, 3, 5, 7.
        const uint32_t words[9] = {0x2C808080u, vtx(0, 0),   0x00000000u, vtx(16, 0), 0x00000010u,
                                   vtx(0, 16),  0x00001000u, vtx(16, 16), 0x00001010u};
        const int at[4] = {1, 3, 5, 7};
        for (int k = 0; k < c.planted; k++) {
            const int x = (words[at[k]] & 0x7FF), y = (words[at[k]] >> 16) & 0x7FF;
            // The eighth and sixteenth of a pixel added here make the precise position differ from
            // the integer one.
            preptest::plant(kSource + 4u * at[k], words[at[k]], (x << 16) + 0x2000, (y << 16) + 0x1000, 100);
        }
        // The probe looks at vertex 0 alone, so it reports 2 for three planted records as well as
        // for four.
        EXPECT_EQ(pgxp_probe_precise_vertex(kSource + 4, words[1], 0, 0), c.planted ? 2 : 0) << c.planted;
        PGXPStats before;
        pgxp_get_stats(&before);
        gputest::calls().clear();
        gpu_set_gp0_source(kSource);
        for (uint32_t w : words) gpu_write_gp0(w);
        EXPECT_EQ(calls_named("tex_rect").empty(), c.triangles) << c.planted;
        // The quad splits into two triangles, whose three vertices each make the six lookups
        // expected below.
        EXPECT_EQ(calls_named("tex_tri").size(), c.triangles ? 2u : 0u) << c.planted;
        PGXPStats after;
        pgxp_get_stats(&after);
        EXPECT_EQ(after.n[PGXP_STAT_RECT_PRECISE] - before.n[PGXP_STAT_RECT_PRECISE], c.precise_notes) << c.planted;
        EXPECT_EQ(after.n[PGXP_STAT_RECT_NOT_PRECISE] - before.n[PGXP_STAT_RECT_NOT_PRECISE], c.partial_notes)
            << c.planted;
        // The probe neither counts nor changes the lookup statistics.
        EXPECT_EQ(after.n[PGXP_STAT_LOOKUPS], before.n[PGXP_STAT_LOOKUPS] + (c.triangles ? 6u : 0u)) << c.planted;
    }
}

} // namespace
