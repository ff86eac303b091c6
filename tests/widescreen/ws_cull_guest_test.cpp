// End to end at 16:9 in screen mode (margin 53): a guest program's
// screen-edge culls run by the interpreter. An SLTI 320 at a configured
// site keeps what lies within 53 pixels right of the screen; the pair of
// width and height compares is widened only once automatic detection is
// on; at 4:3 both answer as the hardware does.
#include <gtest/gtest.h>

#include <vector>

#include "guest_harness.h"
#include "support/test_support.h"
#include "support/ws_engine.h"
#include "widescreen/ws_sites.h"

namespace {

const int kXs[] = {-60, -40, 0, 160, 319, 320, 340, 372, 373, 400};
constexpr int kMargin = 53;

struct CullRun {
    uint32_t slti_site = 0, auto_site = 0;
    std::vector<uint32_t> explicit_kept, auto_kept;
};

// Boots, sets the engine up with configure, then runs the program once.
template <typename Configure> CullRun run_culls(Configure configure) {
    qvtest::TempDir tmp;
    static CPUState cpu;
    cpu = CPUState{};
    std::string err;
    const std::string bios = (tmp.path() / "bios.bin").string();
    EXPECT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
    qv_guest_boot(bios, &cpu);
    wstest::reset();
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_auto_hooks(0, 0);
    configure();
    EXPECT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("ws_cull_slti"), &err)) << err;
    const QvGuestRun run = qv_guest_run(&cpu, 10);
    EXPECT_TRUE(run.finished) << run.error;
    const QvGuestResults *r = qv_guest_results();
    CullRun out;
    EXPECT_EQ(r->count, 2u + 2u * std::size(kXs));
    if (r->count < 2u + 2u * std::size(kXs)) return out;
    out.slti_site = r->values[0];
    out.auto_site = r->values[1];
    for (size_t i = 0; i < std::size(kXs); i++) {
        out.explicit_kept.push_back(r->values[2 + 2 * i]);
        out.auto_kept.push_back(r->values[3 + 2 * i]);
    }
    return out;
}

std::vector<uint32_t> kept_below(int edge) {
    std::vector<uint32_t> v;
    for (int x : kXs) v.push_back(x < edge ? 1u : 0u);
    return v;
}

TEST(WsCullGuest, AConfiguredSltiCullKeepsAnObjectAt340ThatTheNativeTestCulls) {
    const CullRun vanilla = run_culls([] {});
    ASSERT_NE(vanilla.slti_site, 0u);
    EXPECT_EQ(vanilla.explicit_kept, kept_below(320));
    EXPECT_EQ(vanilla.auto_kept, kept_below(320));
    const uint32_t site = vanilla.slti_site;

    const CullRun wide = run_culls([site] {
        wstest::wide(1);
        gpu_ws_set_explicit_cull_sites(nullptr, 0, &site, 1, nullptr, 0);
    });
    EXPECT_EQ(wide.explicit_kept, kept_below(320 + kMargin)) << "x = 340 is kept";
    EXPECT_EQ(wide.auto_kept, kept_below(320)) << "not a configured site, no automatic detection";

    const CullRun detected = run_culls([site] {
        wstest::wide(1);
        gpu_ws_set_explicit_cull_sites(nullptr, 0, &site, 1, nullptr, 0);
        gpu_ws_set_auto_hooks(1, 0);
    });
    EXPECT_EQ(detected.explicit_kept, kept_below(320 + kMargin));
    EXPECT_EQ(detected.auto_kept, kept_below(320 + kMargin)) << "the width and height compares are found";

    const CullRun narrow = run_culls([site] {
        wstest::wide(1, 4, 3);
        gpu_ws_set_explicit_cull_sites(nullptr, 0, &site, 1, nullptr, 0);
        gpu_ws_set_auto_hooks(1, 0);
    });
    EXPECT_EQ(narrow.explicit_kept, kept_below(320));
    EXPECT_EQ(narrow.auto_kept, kept_below(320));
}

} // namespace
