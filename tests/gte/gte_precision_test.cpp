// The GTE's precision timeline: the geometry-correction cache written by
// projections and read by the renderer, its ambiguity and saturation
// rules, speculative sections, the replay sandbox, checkpoints that undo
// exactly what changed, and the foreground-source cells.
#include <gtest/gtest.h>

#include <cstdint>

#include "gte_fixture.h"
#include "diag/debug_server.h"
#include "gte/gte.h"
#include "gte/gte_precision.h"
#include "gte/gte_projection.h"
#include "gte/pgxp.h"
#include "gte/pgxp_lookup.h"
#include "psx_cpu.h"

namespace {

int32_t sxy(int x, int y) { return static_cast<int32_t>((static_cast<uint32_t>(x) & 0xFFFFu) | (static_cast<uint32_t>(y) << 16)); }

void note(int x, int y, int32_t px, int32_t py) { gte_geometry_correction_note(static_cast<uint32_t>(sxy(x, y)), px, py); }

struct Stats {
    uint32_t lookups, hits, unrec, ambig;
};
Stats stats() {
    Stats s{};
    gte_geometry_correction_stats(&s.lookups, &s.hits, &s.unrec, &s.ambig);
    return s;
}

// Each case starts from the GTE modules' start state.
class GteGeometryCorrection : public gtetest::Fresh {};
class GteForegroundSources : public gtetest::Fresh {};

TEST_F(GteGeometryCorrection, TheCacheAnswersOnlyUnambiguousUnsaturatedPositionsOfThisGeneration) {
    int32_t x = 0, y = 0;
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(1, 1), &x, &y), 0); // off
    gte_geometry_correction_set(1);
    ASSERT_EQ(gte_geometry_correction_enabled(), 1);
    EXPECT_EQ(pgxp_enabled(), 1u); // the GPU side switched tracking on

    note(10, 20, (10 << 16) + 5, (20 << 16) + 6);
    ASSERT_EQ(gte_geometry_correction_lookup(sxy(10, 20), &x, &y), 1);
    EXPECT_EQ(x, (10 << 16) + 5);
    EXPECT_EQ(y, (20 << 16) + 6);
    // The same precise position again changes nothing; another makes it ambiguous.
    note(10, 20, (10 << 16) + 5, (20 << 16) + 6);
    EXPECT_EQ(gte_geometry_correction_lookup_probe(sxy(10, 20), &x, &y), 1);
    note(10, 20, (10 << 16) + 7, (20 << 16) + 6);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(10, 20), &x, &y), 0);
    // Saturated positions are never written.
    note(0x3FF, 0, 1 << 26, 0);
    note(-0x400, 0, -(1 << 26), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(0x3FF, 0), &x, &y), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(-0x400, 0), &x, &y), 0);
    const Stats s = stats();
    EXPECT_EQ(s.lookups, 4u);
    EXPECT_EQ(s.hits, 1u);
    EXPECT_EQ(s.ambig, 1u);
    EXPECT_EQ(s.unrec, 2u);
    EXPECT_EQ(gte_geometry_correction_hits(), 1u);

    // A new generation forgets everything until it is projected again.
    note(30, 40, 1, 2);
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(30, 40), &x, &y), 0);
    EXPECT_EQ(stats().unrec, 3u);
    // Without position fallback nothing is recorded.
    pgxp_set_position_fallback(0);
    note(50, 50, 1, 1);
    pgxp_set_position_fallback(1);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(50, 50), &x, &y), 0);

    gte_geometry_correction_set(0);
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    EXPECT_EQ(stats().lookups, 0u);
}

TEST_F(GteGeometryCorrection, SpeculativeSectionsLeaveNoTraceAndDeferTheInvalidation) {
    gte_geometry_correction_set(1);
    const uint32_t gen = gte_geometry_generation();
    gte_precision_speculative_begin();
    gte_precision_speculative_begin();
    EXPECT_EQ(pgxp_active(), 0);
    note(1, 2, 3, 4);
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_generation(), gen);
    int32_t x, y;
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(1, 2), &x, &y), 0);
    EXPECT_EQ(gte_precision_load_word(0x80010000u, 0, nullptr, nullptr, nullptr), 0);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_generation(), gen);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_generation(), gen + 1);
    EXPECT_EQ(pgxp_active(), 1);
    gte_precision_speculative_end(); // none open: ignored
    EXPECT_EQ(gte_precision_speculative_active(), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(1, 2), &x, &y), 0);
}

TEST_F(GteGeometryCorrection, ACheckpointUndoesExactlyTheEntriesItsProjectionsTouched) {
    gte_geometry_correction_set(1);
    note(5, 5, 55, 55);
    const uint32_t gen = gte_geometry_generation();
    gte_precision_checkpoint_begin();
    for (int k = 0; k < 10; ++k)
        note(k, 7, 100 + k, 200 + k);
    note(5, 5, 66, 66); // ambiguous now
    gte_precision_checkpoint_begin(); // nested: nothing of its own
    note(20, 20, 1, 1);
    gte_precision_checkpoint_rollback();
    int32_t x, y;
    EXPECT_EQ(gte_geometry_correction_lookup_probe(sxy(20, 20), &x, &y), 1);
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(gte_geometry_generation(), gen);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(gte_geometry_correction_lookup_probe(sxy(k, 7), &x, &y), 0) << k;
    EXPECT_EQ(gte_geometry_correction_lookup_probe(sxy(20, 20), &x, &y), 0);
    ASSERT_EQ(gte_geometry_correction_lookup_probe(sxy(5, 5), &x, &y), 1);
    EXPECT_EQ(x, 55);

    // Switching correction off is a new generation; a rollback with no
    // checkpoint open changes nothing.
    gte_geometry_correction_set(0);
    gte_precision_checkpoint_rollback(); // none open: nothing
    EXPECT_EQ(gte_geometry_generation(), gen + 1);
}

TEST_F(GteGeometryCorrection, TheReplaySandboxOpensOnceAndPutsTheCallerAddressBack) {
    gte_projection_set_caller_ra(0x80012348u);
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    EXPECT_EQ(gte_replay_sandbox_active(), 1);
    gte_projection_set_caller_ra(0x80099990u);
    EXPECT_EQ(gte_replay_side_effects_end(), 0x80012348u);
    EXPECT_EQ(gte_projection_caller_ra(), 0x80012348u);
    EXPECT_EQ(gte_replay_side_effects_end(), 0u);

    // Inside it an RTPS leaves no shadow behind.
    CPUState cpu{};
    pgxp_set_enabled(1);
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 2, 0x1000);
    gte_write_ctrl(&cpu, 4, 0x1000);
    gte_write_ctrl(&cpu, 7, 1000);
    gte_write_ctrl(&cpu, 26, 500);
    gte_write_data(&cpu, 0, 0x00050005u);
    gte_replay_side_effects_begin();
    gte_execute(&cpu, (1u << 19) | 0x01);
    gte_replay_side_effects_end();
    int32_t x, y;
    EXPECT_EQ(pgxp_get_gte_sxy(2, &x, &y), 0);
    gte_execute(&cpu, (1u << 19) | 0x01);
    EXPECT_EQ(pgxp_get_gte_sxy(2, &x, &y), 1);
}

TEST_F(GteForegroundSources, CellsKeepUpToTwoPointsOfTheLastFourFrames) {
    EXPECT_EQ(gte_fg_source_lookup(static_cast<uint32_t>(sxy(1, 1)), nullptr), 0);
    gte_fg_source_set(1);
    ASSERT_EQ(gte_fg_source_enabled(), 1);
    Quorvalen::GTE::GTEState s{};
    s.RT[0][0] = s.RT[1][1] = s.RT[2][2] = 0x1000;
    s.TR[2] = 1000;
    s.H = 300;
    s_frame_count = 10;
    const uint32_t cell = static_cast<uint32_t>(sxy(16, 8));
    gte_fg_source_note(s, cell, Quorvalen::GTE::GTEVector{1, 2, 3}, 0x1234);
    GteFgSourcePair pair{};
    ASSERT_EQ(gte_fg_source_lookup(cell, &pair), 1);
    EXPECT_EQ(pair.rec[0].f[1], 0x1234u);
    EXPECT_EQ(pair.rec[0].f[2], 1u);
    EXPECT_EQ(pair.rec[0].f[4], 1003u);
    EXPECT_EQ(pair.rec[0].f[5], 300u);
    // FNV-1a over the site and the three components.
    uint32_t h = 0x811C9DC5u;
    for (uint32_t w : {0x1234u, 1u, 2u, 3u})
        for (int b = 0; b < 4; ++b) {
            h ^= (w >> (8 * b)) & 0xFF;
            h *= 0x01000193u;
        }
    EXPECT_EQ(pair.rec[0].f[0], h);
    // A second point in the same frame: two records.
    gte_fg_source_note(s, cell, Quorvalen::GTE::GTEVector{50, 2, 3}, 0x1234);
    EXPECT_EQ(gte_fg_source_lookup(cell, &pair), 2);
    // Four frames later it still answers; five frames later it does not.
    s_frame_count = 14;
    EXPECT_EQ(gte_fg_source_lookup(cell, &pair), 2);
    s_frame_count = 15;
    EXPECT_EQ(gte_fg_source_lookup(cell, &pair), 0);
    // Three distinct points in one frame make the cell ambiguous.
    for (int16_t vx : {100, 200, 300})
        gte_fg_source_note(s, cell, Quorvalen::GTE::GTEVector{vx, 0, 0}, 0x99);
    EXPECT_EQ(gte_fg_source_lookup(cell, &pair), 0);
    gte_fg_source_set(0);
    EXPECT_EQ(gte_fg_source_enabled(), 0);
}

} // namespace
