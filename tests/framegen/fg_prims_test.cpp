// The primitive table, its hash and the forward HUD matcher.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framegen/fg_prims.h"

namespace {

// A HUD triangle (no sources) at (x, y) of size w x h with a key.
FgPrim hud(uint32_t key, float x, float y, float w = 8, float h = 8) {
    FgPrim p{};
    p.key = key;
    p.view = 7;
    p.sx[0] = x, p.sx[1] = x + w, p.sx[2] = x;
    p.sy[0] = y, p.sy[1] = y, p.sy[2] = y + h;
    return p;
}

FgPrim solid(uint32_t key, float x, float y) {
    FgPrim p = hud(key, x, y);
    p.src[0] = p.src[1] = p.src[2] = 100 + key;
    return p;
}

struct Tables {
    FgPrimList newer{}, older{};
    std::vector<float> x, y;
    Tables(std::initializer_list<FgPrim> n, std::initializer_list<FgPrim> o) {
        for (const FgPrim &p : n) fg_prims_add(&newer, &p);
        for (const FgPrim &p : o) fg_prims_add(&older, &p);
        // A mark the matcher never writes unless it interpolates.
        x.assign(3 * newer.count, -1000.0f);
        y.assign(3 * newer.count, -1000.0f);
    }
    ~Tables() {
        fg_prims_free(&newer);
        fg_prims_free(&older);
    }
    bool untouched(uint32_t i) const {
        for (int v = 0; v < 3; v++)
            if (x[3 * i + v] != -1000.0f || y[3 * i + v] != -1000.0f) return false;
        return true;
    }
    void lerp(double t, float dist = 24) { fg_hud_lerp(&newer, &older, t, x.data(), y.data(), dist); }
};

TEST(FgHash, IsFnv1aOverLittleEndianWordsContinuedFromTheSeed) {
    const uint32_t foob = 0x626f6f66; // "foob"
    EXPECT_EQ(fg_hash(FG_HASH_BASIS, &foob, 1), 0x3f5076efu);
    const uint32_t two[] = {0x12345678u, 1u};
    EXPECT_EQ(fg_hash(FG_HASH_BASIS, two, 2), 0xe5a78bc4u);
    EXPECT_EQ(fg_hash(fg_hash(FG_HASH_BASIS, two, 1), two + 1, 1), 0xe5a78bc4u);
    EXPECT_EQ(fg_hash(1234, two, 0), 1234u);
}

TEST(FgPrims, TheTableGrowsByDoublingAndResetKeepsTheStorage) {
    FgPrimList t{};
    for (uint32_t i = 0; i < 1025; i++) {
        FgPrim p = hud(i, static_cast<float>(i), 0);
        p.record = i;
        ASSERT_EQ(fg_prims_add(&t, &p), 1);
        EXPECT_EQ(t.cap, i < 1024 ? 1024u : 2048u);
    }
    for (uint32_t i = 0; i < t.count; i++) ASSERT_EQ(t.p[i].record, i);
    FgPrim *storage = t.p;
    fg_prims_reset(&t);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.p, storage);
    EXPECT_EQ(t.cap, 2048u);
    fg_prims_free(&t);
    EXPECT_EQ(t.p, nullptr);
    EXPECT_EQ(t.count + t.cap, 0u);
}

TEST(FgHudLerp, AMatchedMoverIsPlacedBetweenItsTwoPositions) {
    Tables m({hud(1, 10, 20), hud(2, 100, 100)}, {hud(1, 14, 12), hud(2, 100, 100)});
    m.lerp(0.25);
    const float ex[] = {11, 19, 11}, ey[] = {18, 18, 26};
    for (int v = 0; v < 3; v++) {
        EXPECT_FLOAT_EQ(m.x[v], ex[v]);
        EXPECT_FLOAT_EQ(m.y[v], ey[v]);
    }
    EXPECT_TRUE(m.untouched(1)) << "identical partners stay as they are";
}

TEST(FgHudLerp, TheWeightMustLieStrictlyBetweenTheFrames) {
    for (double t : {0.0, 1.0, -0.5, 1.5}) {
        Tables m({hud(1, 10, 20)}, {hud(1, 14, 12)});
        m.lerp(t);
        EXPECT_TRUE(m.untouched(0)) << t;
    }
    Tables m({hud(1, 10, 20)}, {hud(1, 14, 12)});
    fg_hud_lerp(&m.newer, nullptr, 0.5, m.x.data(), m.y.data(), 24);
    fg_hud_lerp(nullptr, &m.older, 0.5, m.x.data(), m.y.data(), 24);
    EXPECT_TRUE(m.untouched(0));
}

TEST(FgHudLerp, AFarMoverKeepsItsPlaceButTheCursorPassesItsPartner) {
    // Two elements with the same key: the first moved 30 px, the second 4.
    // Had the cursor stayed, the second would pair with the far one.
    Tables m({hud(5, 10, 10), hud(5, 50, 50)}, {hud(5, 40, 10), hud(5, 54, 50)});
    m.lerp(0.5);
    EXPECT_TRUE(m.untouched(0));
    EXPECT_FLOAT_EQ(m.x[3], 52);
    // Exactly the match distance still counts.
    Tables edge({hud(5, 10, 10)}, {hud(5, 34, 10)});
    edge.lerp(0.5);
    EXPECT_FLOAT_EQ(edge.x[0], 22);
}

TEST(FgHudLerp, ThePartnerMustBeWithinEightHudCandidates) {
    struct Case {
        int others, solids;
        bool matched;
    } cases[] = {{0, 0, true}, {7, 0, true}, {8, 0, false}, {9, 0, false}, {7, 40, true}};
    for (const Case &c : cases) {
        Tables m({hud(1, 10, 10)}, {});
        for (int i = 0; i < c.solids; i++) {
            FgPrim p = solid(1, 10, 10); // 3D primitives are passed over uncounted
            fg_prims_add(&m.older, &p);
        }
        for (int i = 0; i < c.others; i++) {
            FgPrim p = hud(50 + i, 10, 10);
            fg_prims_add(&m.older, &p);
        }
        FgPrim partner = hud(1, 12, 10);
        fg_prims_add(&m.older, &partner);
        m.lerp(0.5);
        EXPECT_EQ(!m.untouched(0), c.matched) << c.others << " others, " << c.solids << " 3D";
    }
}

TEST(FgHudLerp, ThreeDimensionalAndOutOfOrderPrimitivesAreNotMatched) {
    Tables solid_case({solid(1, 10, 10)}, {solid(1, 12, 10)});
    solid_case.lerp(0.5);
    EXPECT_TRUE(solid_case.untouched(0));
    // A different view identity is another element.
    FgPrim other_view = hud(1, 12, 10);
    other_view.view = 8;
    Tables view_case({hud(1, 10, 10)}, {other_view});
    view_case.lerp(0.5);
    EXPECT_TRUE(view_case.untouched(0));
    // Drawn in swapped order: the first finds its partner second, which
    // leaves the cursor at the end of the older table for the other.
    Tables swapped({hud(1, 10, 10), hud(2, 60, 60)}, {hud(2, 62, 60), hud(1, 12, 10)});
    swapped.lerp(0.5);
    EXPECT_FLOAT_EQ(swapped.x[0], 11);
    EXPECT_TRUE(swapped.untouched(1));
}

TEST(FgHudMatch, OnlySmallMovedHudElementsAreFlagged) {
    // 0: small mover; 1: small, still; 2: 60 px wide mover; 3: 3D mover.
    Tables m({hud(1, 10, 10), hud(2, 40, 40), hud(3, 100, 100, 60, 10), solid(4, 200, 200)},
             {hud(1, 14, 10), hud(2, 40, 40), hud(3, 104, 100, 60, 10), solid(4, 204, 200)});
    std::vector<uint8_t> flags(4, 9);
    fg_hud_match(&m.newer, &m.older, 24, flags.data());
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0, 0, 0}));
    m.lerp(0.5);
    EXPECT_FALSE(m.untouched(2)) << "the wide mover is still interpolated";
    EXPECT_FLOAT_EQ(m.x[6], 102);

    std::fill(flags.begin(), flags.end(), 9);
    fg_hud_match(&m.newer, nullptr, 24, flags.data());
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 0, 0}));
    fg_hud_match(&m.newer, &m.older, 24, nullptr); // no flags: nothing to do
}

} // namespace
