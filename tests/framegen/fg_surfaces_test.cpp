// Generation surfaces through fake allocation: made again when the scale or
// the wide width changes, retried after a failure, cleared when new.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framegen/fg_surfaces.h"

namespace {

// Runs fg_surfaces_ensure and fg_surfaces_release against operations that only write down their
// calls, so no GL context is needed. Each test compares the whole log, which makes the order of
// calls part of what is checked. Surfaces get rising fbo numbers from 10, so a release or warm
// entry tells which one was meant. A failing allocation is logged too, but uses up no number.
struct Fake {
    std::vector<std::string> log;
    bool fail = false;
    uint32_t next = 10;
    FgSurfaceOps ops() {
        FgSurfaceOps o{};
        o.user = this;
        o.alloc_hr = [](void *u, int scale, FgSurface *out) {
            auto *f = static_cast<Fake *>(u);
            f->log.push_back("hr " + std::to_string(scale));
            if (f->fail) return 0;
            out->fbo = f->next++;
            return 1;
        };
        o.alloc_wide = [](void *u, int scale, int width, FgSurface *out) {
            auto *f = static_cast<Fake *>(u);
            f->log.push_back("wide " + std::to_string(scale) + " " + std::to_string(width));
            if (f->fail) return 0;
            out->fbo = f->next++;
            return 1;
        };
        o.release = [](void *u, FgSurface *s) {
            static_cast<Fake *>(u)->log.push_back("release " + std::to_string(s->fbo));
        };
        o.warm = [](void *u, uint32_t fbo) { static_cast<Fake *>(u)->log.push_back("warm " + std::to_string(fbo)); };
        return o;
    }
};

using Log = std::vector<std::string>;

TEST(FgSurfaces, AScaleChangeRecreatesTheSurfacesOnTheNextEnsure) {
    Fake f;
    const FgSurfaceOps ops = f.ops();
    FgCost cost;
    fg_cost_init(&cost, 2, 16);
    FgSurfaces s{};
    s.cost = &cost;
    ASSERT_EQ(fg_surfaces_ensure(&s, &ops, 2, 0, 0), 1);
    EXPECT_EQ(f.log, (Log{"hr 2", "warm 10"}));
    EXPECT_EQ(cost.skip, 2);
    ASSERT_EQ(fg_surfaces_ensure(&s, &ops, 2, 0, 0), 1);
    EXPECT_EQ(f.log.size(), 2u) << "an unchanged scale keeps the surface";
    ASSERT_EQ(fg_surfaces_ensure(&s, &ops, 4, 1, 640), 1);
    // The old surface 10 goes before its successor 11 is allocated, and each new surface is warmed
    // before the next is made.
    EXPECT_EQ(f.log, (Log{"hr 2", "warm 10", "release 10", "hr 4", "warm 11", "wide 4 640", "warm 12"}));
    f.log.clear();
    ASSERT_EQ(fg_surfaces_ensure(&s, &ops, 4, 1, 704), 1);
    EXPECT_EQ(f.log, (Log{"release 12", "wide 4 704", "warm 13"})) << "a new wide width remakes only the wide one";
    f.log.clear();
    fg_surfaces_release(&s, &ops);
    EXPECT_EQ(f.log, (Log{"release 11", "release 13"}));
    // A scale of 0 marks a surface that is not there, so both must read 0 after the release.
    EXPECT_EQ(s.hr.scale + s.wide.scale, 0);
}

TEST(FgSurfaces, AFailedAllocationIsRetriedNextTime) {
    Fake f;
    const FgSurfaceOps ops = f.ops();
    // No cost record is attached here: cost stays null, and ensure has to manage without it.
    FgSurfaces s{};
    f.fail = true;
    EXPECT_EQ(fg_surfaces_ensure(&s, &ops, 3, 0, 0), 0);
    EXPECT_EQ(s.hr.scale, 0);
    f.fail = false;
    EXPECT_EQ(fg_surfaces_ensure(&s, &ops, 3, 0, 0), 1);
    // The first "hr 3" is the failed try, with no warm after it; the second succeeds and gets 10.
    EXPECT_EQ(f.log, (Log{"hr 3", "hr 3", "warm 10"}));
    f.fail = true;
    // One missing surface is enough for a result of 0, even though the other is ready.
    EXPECT_EQ(fg_surfaces_ensure(&s, &ops, 3, 1, 512), 0);
    EXPECT_EQ(s.wide.scale, 0);
    EXPECT_EQ(s.hr.scale, 3) << "the high-resolution surface stays";
}

} // namespace
