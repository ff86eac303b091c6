// Guest cycle scale: the divisor and its Q16 reciprocal, the mod gate, the
// RAM gates evaluated at VBlank, and the snapshot record.
#include <gtest/gtest.h>

#include <map>

#include "core/guest_cycle_scale.h"
#include "core/psx_cycles.h"

namespace {

std::map<uint32_t, uint32_t> g_ram; // physical address -> value
uint32_t read_gate(uint32_t address, uint32_t) { return g_ram[address]; }

// Every case starts from, and leaves, the unscaled, ungated state.
class GuestCycleScale : public ::testing::Test {
protected:
    void SetUp() override { psx_guest_cycle_scale_reset(); }
    void TearDown() override { psx_guest_cycle_scale_reset(); }
};

TEST_F(GuestCycleScale, DivisorIsClampedAndItsReciprocalRounded) {
    struct {
        uint32_t asked, divisor, recip;
    } cases[] = {
        {0, 1, 0x10000}, {1, 1, 0x10000}, {2, 2, 32768}, {3, 3, 21845}, {7, 7, 9362},
        {64, 64, 1024},  {100, 64, 1024}, {5, 5, 13107},
    };
    for (const auto &c : cases) {
        psx_guest_cycle_scale_set(c.asked);
        EXPECT_EQ(psx_guest_cycle_scale_config(), c.divisor) << c.asked;
        EXPECT_EQ(psx_guest_cycle_scale(), c.divisor) << c.asked;
        EXPECT_EQ(psx_mod_guest_cycle_scale(), c.divisor) << c.asked;
        // 65536 / d to the nearest integer, computed independently.
        uint32_t nearest = static_cast<uint32_t>(65536.0 / c.divisor + 0.5);
        EXPECT_EQ(g_psx_clock.gcs_recip_q16, c.recip) << c.asked;
        EXPECT_EQ(g_psx_clock.gcs_recip_q16, nearest) << c.asked;
    }
}

TEST_F(GuestCycleScale, ModGateOpensAndClosesTheScale) {
    psx_guest_cycle_scale_set(4);
    psx_guest_cycle_scale_set_gated(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "gated and closed";
    EXPECT_EQ(g_psx_clock.gcs_recip_q16, PSX_GCS_UNSCALED);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 4u);

    g_psx_clock.gcs_frac = 0x1234;
    psx_mod_set_guest_cycle_scale_gate(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    EXPECT_EQ(g_psx_clock.gcs_recip_q16, 16384u);
    EXPECT_EQ(g_psx_clock.gcs_frac, 0u) << "opening starts a fresh fraction";

    g_psx_clock.gcs_frac = 0x55;
    psx_guest_cycle_scale_gate_open(1);
    EXPECT_EQ(g_psx_clock.gcs_frac, 0x55u) << "nothing changes when already right";

    psx_guest_cycle_scale_gate_open(0);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_psx_clock.gcs_frac, 0u);

    psx_guest_cycle_scale_set_gated(0);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u) << "ungated: the gate no longer matters";
}

TEST_F(GuestCycleScale, RamGatesAreCheckedOnAdd) {
    struct {
        const char *what;
        uint32_t address, size;
        int ok;
    } cases[] = {
        {"word in RAM", 0x80001000u, 4, 1},
        {"half at an odd address", 0x80001001u, 2, 0},
        {"byte at an odd address", 0x80001001u, 1, 1},
        {"size 3", 0x80001000u, 3, 0},
        {"scratchpad", 0x1F800000u, 4, 0},
        {"BIOS", 0xBFC00000u, 4, 0},
        {"last word of 8 MiB", 0x807FFFFCu, 4, 1},
    };
    for (const auto &c : cases) {
        psx_guest_cycle_scale_ram_gate_clear();
        EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(c.address, c.size, 0xFFFFFFFFu, 0), c.ok) << c.what;
    }
    psx_guest_cycle_scale_ram_gate_clear();
    for (uint32_t i = 0; i < PSX_GCS_MAX_RAM_GATES; i++)
        EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x1000u + 4 * i, 4, 0xFFFFFFFFu, 0), 1);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x2000u, 4, 0xFFFFFFFFu, 0), 0) << "a ninth gate";
    psx_guest_cycle_scale_ram_gate_clear();
}

TEST_F(GuestCycleScale, RamGatesOpenAtVblankWhenEveryWordMatches) {
    psx_guest_cycle_scale_set(2);
    psx_guest_cycle_scale_set_ram_reader(read_gate);
    g_ram.clear();
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80001000u, 4, 0xFFFFFFFFu, 7), 1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "closed until the next VBlank";
    // The mask is cut to the size: a byte gate compares the low byte only.
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0xA0001004u, 1, 0xFF0Fu, 0x1F05u), 1);

    g_ram[0x1000u] = 7;
    g_ram[0x1004u] = 0xAB05u;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 2u) << "both match (physical addresses)";
    EXPECT_EQ(g_psx_clock.gcs_recip_q16, 32768u);

    g_ram[0x1004u] = 0x06u;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "one gate differs";

    psx_guest_cycle_scale_ram_gate_clear();
    EXPECT_EQ(psx_guest_cycle_scale(), 2u) << "no gates: open";
    psx_guest_cycle_scale_set_ram_reader(nullptr);
}

TEST_F(GuestCycleScale, SnapshotRestoreKeepsTheFractionOnlyWhenScaled) {
    psx_guest_cycle_scale_set(3);
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_gate_open(1);
    g_psx_clock.gcs_frac = 0x4321;
    psx_guest_cycle_scale_state st{};
    psx_guest_cycle_scale_snapshot(&st);
    EXPECT_EQ(st.frac, 0x4321u);
    EXPECT_EQ(st.gate_open, 1u);
    EXPECT_EQ(st.ram_gate_open, 0u);

    psx_guest_cycle_scale_gate_open(0);
    psx_guest_cycle_scale_state in{0x14321u, 5, 0};
    psx_guest_cycle_scale_restore(&in);
    EXPECT_EQ(psx_guest_cycle_scale(), 3u) << "gate flag restored as 1";
    EXPECT_EQ(g_psx_clock.gcs_frac, 0x4321u) << "low 16 bits";

    psx_guest_cycle_scale_state closed{0x4321u, 0, 0};
    psx_guest_cycle_scale_restore(&closed);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_psx_clock.gcs_frac, 0u) << "unscaled: no fraction";
}

} // namespace
