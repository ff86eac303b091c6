// The BIOS backend registry and activation.
#include <gtest/gtest.h>

#include "core/kernel_bless.h"
#include "exec/bios_hle.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "psx_cpu.h"

namespace {

// Backends hold plain function pointers without a user argument, so the counts have to live
// outside the test.
int s_dispatched;
int s_called;
void count_dispatch(CPUState *, uint32_t) { s_dispatched++; }
int count_call(CPUState *, uint32_t, uint32_t) {
    s_called++;
    // An unusual value, so the caller can tell a result passed through from the 0 given when there
    // is nothing to call.
    return 7;
}

const psx_bios_kernel_body kBodies[] = {{0x540u, 0x540u, 0x600u}};
const psx_bios_kernel_patch_range kRanges[] = {{0x580u, 0x590u}, {0x5A0u, 0x5A4u}};

// Ten backends, two more than the registry holds, so it can be overfilled. The backends point into
// the same object's image array, so an Images object must not be copied or moved.
struct Images {
    struct psx_bios_image img[10];
    psx_bios_backend be[10];
    Images() {
        static const char *ids[10] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
        for (int i = 0; i < 10; i++) {
            img[i] = {0x500u, 0x4BA0u, 0x1E4D4u, 0x30000u, 0, 0x80000u, 0, 0, "", ids[i], i == 2 ? 1u : 0u};
            be[i] = {&img[i], count_dispatch, count_call, kBodies, 1, kRanges, 2};
        }
    }
};

// Each case registers backends of its own: the registry starts from the
// built-in list and ends with nothing of the case's left in it.
class BiosRegistry : public ::testing::Test {
protected:
    // The reset must also drop the active backend, since the dispatch case expects to begin with
    // none.
    void SetUp() override { psx_bios_registry_reset(); }
    void TearDown() override { psx_bios_registry_reset(); }
};

TEST_F(BiosRegistry, StartsWithTheBuiltInBackends) {
    EXPECT_EQ(psx_bios_registry_seeded_count(), 0u) << "this build compiles no backend in";
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_find("NOSUCH"), nullptr);
}

TEST_F(BiosRegistry, RegistersEachBackendOnceAndAtMostEight) {
    Images im;
    psx_bios_backend no_image = im.be[0];
    no_image.image = nullptr;
    EXPECT_EQ(psx_bios_register(nullptr), 0);
    EXPECT_EQ(psx_bios_register(&no_image), 0);
    uint32_t base = psx_bios_registry_seeded_count();
    EXPECT_EQ(psx_bios_register(&im.be[0]), 1);
    EXPECT_EQ(psx_bios_register(&im.be[0]), 1) << "the same backend again";
    // Registering the same backend twice succeeds but takes one slot.
    EXPECT_EQ(psx_bios_registry_seeded_count(), base + 1);
    int i = 1;
    while (psx_bios_registry_seeded_count() < PSX_BIOS_REGISTRY_MAX) EXPECT_EQ(psx_bios_register(&im.be[i++]), 1);
    EXPECT_EQ(psx_bios_register(&im.be[i]), 0) << "a ninth backend";
    // A full registry still recognises what it holds, so the check for a known backend has to come
    // before the check for space.
    EXPECT_EQ(psx_bios_register(&im.be[0]), 1) << "a registered one still answers 1";
    EXPECT_EQ(psx_bios_registry_seeded_count(), PSX_BIOS_REGISTRY_MAX);
}

TEST_F(BiosRegistry, FindsByIdentifierAndKind) {
    Images im;
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    psx_bios_register(&im.be[0]);
    EXPECT_EQ(psx_bios_bundled(), nullptr) << "only a user-supplied image so far";
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    psx_bios_register(&im.be[1]);
    psx_bios_register(&im.be[2]);
    EXPECT_EQ(psx_bios_find("B"), &im.be[1]);
    // Lower case does not match, and neither does a longer name that begins with a known one.
    EXPECT_EQ(psx_bios_find("b"), nullptr) << "identifiers compare exactly";
    EXPECT_EQ(psx_bios_find("BB"), nullptr);
    EXPECT_EQ(psx_bios_bundled(), &im.be[2]);
}

TEST_F(BiosRegistry, ActivationCopiesTheImageAndTurnsHleOff) {
    Images im;
    // Without a nonzero anchor the call tier could not come on, and the check that activation
    // turns it off would prove nothing.
    im.img[3].deliver_event_ret = 0x1234u;
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    ASSERT_EQ(psx_bios_activate(&im.be[3]), 1);
    psx_bios_hle_configure(1, 1);
    ASSERT_NE(g_psx_dispatch.bios_hle_hook, nullptr);
    ASSERT_EQ(psx_bios_hle_enabled(), 1);

    // None of these backends was registered, so activation does not depend on the registry.
    ASSERT_EQ(psx_bios_activate(&im.be[4]), 1);
    EXPECT_EQ(psx_bios_active(), &im.be[4]);
    EXPECT_STREQ(psx_bios_image_state()->image.image_id, "E");
    im.img[4].kbless_ram_hi = 0x9999u;
    EXPECT_EQ(psx_bios_image_state()->image.kbless_ram_hi, 0x4BA0u) << "the descriptor is a copy";
    // Unlike the image, the two kernel tables are kept by pointer, so they must outlive the
    // activation.
    EXPECT_EQ(psx_bios_image_state()->kernel_bodies, kBodies);
    EXPECT_EQ(psx_bios_image_state()->kernel_body_count, 1u);
    EXPECT_EQ(psx_bios_image_state()->kernel_patch_ranges, kRanges);
    EXPECT_EQ(psx_bios_image_state()->kernel_patch_range_count, 2u);
    // A switch removes the hook and clears both settings, so HLE has to be configured again for
    // the new image.
    EXPECT_EQ(g_psx_dispatch.bios_hle_hook, nullptr);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
}

TEST_F(BiosRegistry, DispatchGoesToTheActiveBackendOnly) {
    Images im;
    CPUState cpu{};
    // The counts are shared by the whole program, so they are cleared before use.
    s_dispatched = s_called = 0;
    psx_dispatch(&cpu, 0xBFC00000u);
    EXPECT_EQ(psx_dispatch_call(&cpu, 0xBFC00000u, 0x80001000u), 0) << "no backend is active";
    EXPECT_EQ(s_dispatched + s_called, 0);
    psx_bios_activate(&im.be[0]);
    psx_dispatch(&cpu, 0xBFC00000u);
    EXPECT_EQ(psx_dispatch_call(&cpu, 0xBFC00000u, 0x80001000u), 7);
    EXPECT_EQ(s_dispatched, 1);
    EXPECT_EQ(s_called, 1);
    // A backend may lack both functions. Dispatch then does nothing and a call returns 0, as with
    // no active backend, and the count of 1 shows the previous backend is not used instead.
    im.be[1].dispatch = nullptr;
    im.be[1].dispatch_call = nullptr;
    psx_bios_activate(&im.be[1]);
    psx_dispatch(&cpu, 0xBFC00000u);
    EXPECT_EQ(psx_dispatch_call(&cpu, 0xBFC00000u, 0x80001000u), 0);
    EXPECT_EQ(s_dispatched, 1);
}

} // namespace
